#pragma once
// Named messages that engine code and scripts send to the components of a game object. Each
// message is declared once as a global MessageIdentifier; engine start-up numbers them in
// sorted-name order (MessageHandler::InitializeMessageIDs). Messages of the notification group
// are numbered by the NotificationManager instead.

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

class Object;

// The data of a message: a class ID and one pointer-sized word (an object pointer for class IDs
// below 100000, else the integer, boolean or float value or a pointer to a record).
struct MessagePayload
{
    int classID = 0;
    uintptr_t data = 0;

    static MessagePayload FromObject(int classID, Object* object) { return {classID, reinterpret_cast<uintptr_t>(object)}; }
    static MessagePayload FromInt(int value);
    static MessagePayload FromBool(bool value);
    static MessagePayload FromFloat(float value);
    static MessagePayload FromRecord(int classID, void* record) { return {classID, reinterpret_cast<uintptr_t>(record)}; }

    Object* GetObject() const { return reinterpret_cast<Object*>(data); }
    int GetInt() const { return int(intptr_t(data)); }
    bool GetBool() const { return data != 0; }
    float GetFloat() const
    {
        uint32_t bits = uint32_t(data);
        float value;
        memcpy(&value, &bits, 4);
        return value;
    }
    void* GetRecord() const { return reinterpret_cast<void*>(data); }
};

class MessageIdentifier
{
public:
    enum Options
    {
        kDontSendToScripts = 0,
        kSendToScripts = 1 << 0,
        kUseNotificationManager = 1 << 1, // numbered and delivered by the NotificationManager
        kDontSendToDisabled = 1 << 2,     // scripts get it only while their behaviour is enabled
    };
    // Parameter kinds that are not class IDs.
    enum
    {
        kNoParameter = 0,
        kIntParameter = 100000,
        kBoolParameter = 100001,
        kFloatParameter = 100002,
        kControllerHitParameter = 100003,
        kCollisionParameter = 100004,
    };

    // Adds itself to the global list (GetRegisteredMessageIdentifiers) in construction order.
    MessageIdentifier(const char* name, int options = kDontSendToScripts, int parameterClassID = kNoParameter,
                      const char* scriptParameterClassName = nullptr);

    const char* messageName;
    const char* scriptParameterName; // or null
    int messageID = -1;
    int parameterClassID;
    int options;

    struct NameLess
    {
        bool operator()(const MessageIdentifier& a, const MessageIdentifier& b) const
        {
            return strcmp(a.messageName, b.messageName) < 0;
        }
    };
    typedef std::set<MessageIdentifier, NameLess> SortedMessages;

    static std::vector<MessageIdentifier*>& GetRegisteredMessageIdentifiers();
    // Engine shutdown: frees the list's storage; the records themselves are globals.
    static void FreeRegisteredMessageIdentifiers();
    // Copies of the messages of one group, unique by name, in sorted-name order; conflicting
    // declarations of one name are reported and the first one stays.
    static SortedMessages GetSortedMessages(bool notificationGroup);
};

// The built-in messages.
extern MessageIdentifier kForceRecreateCollider;
extern MessageIdentifier kOnApplicationFocus;
extern MessageIdentifier kOnApplicationPause;
extern MessageIdentifier kOnApplicationQuit;
extern MessageIdentifier kOnBecameInvisible;
extern MessageIdentifier kOnBecameVisible;
extern MessageIdentifier kOnCollisionEnter;
extern MessageIdentifier kOnCollisionExit;
extern MessageIdentifier kOnCollisionStay;
extern MessageIdentifier kOnConnectedToServer;
extern MessageIdentifier kOnControllerColliderHit;
extern MessageIdentifier kOnDestroyedComponent; // notification
extern MessageIdentifier kOnDidAddComponent;
extern MessageIdentifier kOnDidModifyMesh;
extern MessageIdentifier kOnDidModifyMeshBounds;
extern MessageIdentifier kOnDidModifyMeshDelete;
extern MessageIdentifier kOnDidModifyMeshValidity;
extern MessageIdentifier kOnDisconnectedFromMasterServer;
extern MessageIdentifier kOnDisconnectedFromServer;
extern MessageIdentifier kOnFailedToConnect;
extern MessageIdentifier kOnFailedToConnectToMasterServer;
extern MessageIdentifier kOnJointBreak;
extern MessageIdentifier kOnLayersChanged;
extern MessageIdentifier kOnLevelWasLoaded;
extern MessageIdentifier kOnMasterServerEvent;
extern MessageIdentifier kOnParticleCollision;
extern MessageIdentifier kOnPlayerConnected;
extern MessageIdentifier kOnPlayerDisconnected;
extern MessageIdentifier kOnPostRender;
extern MessageIdentifier kOnPreCull;
extern MessageIdentifier kOnPreRender;
extern MessageIdentifier kOnServerInitialized;
extern MessageIdentifier kOnTerrainChanged;
extern MessageIdentifier kOnTransformChanged;
extern MessageIdentifier kOnTriggerEnter;
extern MessageIdentifier kOnTriggerExit;
extern MessageIdentifier kOnTriggerStay;
extern MessageIdentifier kOnWillRenderObject;
extern MessageIdentifier kSetLightmapIndex;
extern MessageIdentifier kShiftLightmapIndex;
