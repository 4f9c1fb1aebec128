#pragma once
// Tag and layer names, and the queries over all active game objects.
//
// The names live in process-wide tables: the built-in tags and layers, registered at start-up,
// plus the game's own, which the TagManager (a global manager in the main data file) reads into
// them. Built-in tags: 0 "Untagged", 1 "Respawn", 2 "Finish", 3 "EditorOnly", 5 "MainCamera",
// 6 "Player", 7 "GameController"; the game's tags are 20000, 20001, ... Built-in layers: 0
// "Default", 1 "TransparentFX", 2 "Ignore Raycast", 4 "Water"; layers 8 to 31 are the game's.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"

class Component;
class GameObject;

enum BuiltinTag : uint32_t
{
    kUntagged = 0,
    kRespawnTag = 1,
    kFinishTag = 2,
    kEditorOnlyTag = 3,
    kMainCameraTag = 5,
    kPlayerTag = 6,
    kGameControllerTag = 7,
    kFirstUserTag = 20000,
    kLastUserTag = 30000,
};

constexpr int kLayerCount = 32;
constexpr int kFirstUserLayer = 8;

// Meta flags of the TagManager's name fields; the built-in layer names are also not editable.
constexpr int32_t kTagManagerNameFieldFlags = 0x800;
constexpr int32_t kTagManagerBuiltinLayerFieldFlags = 0x810;

// Holds no data of its own: its transfer reads into and writes from the process-wide tables.
class TagManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(TagManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    TagManager(MemoryLabel& label, CreationMode mode) : GlobalGameManager(label, mode) {}

private:
    struct Fields
    {
        std::vector<std::string> tags; // the game's tags from 20000 on, ending with an empty name
        std::string layers[kLayerCount];
    };
    // The fields as the current tables give them.
    static void GetFields(Fields& fields);
    // Replaces the tables: the built-in names, then the game's tags and layers 8 to 31.
    static void SetFields(const Fields& fields);
    // "Builtin Layer %d" for layers 0 to 7, "User Layer %d" for the others.
    static const char* GetLayerFieldName(int layer);
};

// Empties the tables, then registers the built-in tags and layers.
void RegisterDefaultTagsAndLayers();
// The first registration of a name and of a tag wins; repeats are logged and ignored.
void RegisterTag(const std::string& name, uint32_t tag);
// The first registration of a name wins; a layer keeps the first non-empty name it was given.
void RegisterLayer(uint32_t layer, const std::string& name);

// The tag's name, empty for a tag that was never registered.
std::string TagToString(uint32_t tag);
// The tag of the name, or -1.
int StringToTag(const std::string& name);
// The layer of the name, or -1.
int LayerNameToNumber(const std::string& name);
// The layer's name in the table; an empty name for a layer outside 0 to 31.
const std::string& LayerToString(uint32_t layer);

// The first active game object with the tag, in tagged-list order; null when there is none. Only
// tagged game objects are searched, so tag 0 finds nothing.
GameObject* FindGameObjectWithTag(uint32_t tag);
// Appends every active game object with the tag, in tagged-list order.
void FindGameObjectsWithTag(uint32_t tag, std::vector<GameObject*>& result);

// Answers whether a camera component is enabled. Cameras are behaviours: the behaviour code
// installs the query. Without one every camera counts as enabled.
typedef bool (*CameraEnabledQuery)(Component& camera);
void SetCameraEnabledQuery(CameraEnabledQuery query);
// The first camera (class 20) among the "MainCamera"-tagged game objects, in tagged-list order,
// that is enabled; null when there is none.
Component* FindMainCamera();

// Sends the message to every game object that is active when the call begins, in ascending
// instance-ID order. Game objects destroyed or deactivated by an earlier receiver are skipped.
void SendMessageToActiveGameObjects(const MessageIdentifier& message, const MessagePayload& payload);

// Every visitor starts from the current tables, so a field that the checked reader does not find
// keeps its present value. Remapping references has nothing to visit.
template<class TransferFunction>
void TagManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, ReferenceRemapTransfer>)
        return;
    else
    {
        Fields fields;
        GetFields(fields);
        transfer.Transfer(fields.tags, "tags", kTagManagerNameFieldFlags);
        for (int layer = 0; layer < kLayerCount; layer++)
            transfer.Transfer(fields.layers[layer], GetLayerFieldName(layer),
                              layer < kFirstUserLayer ? kTagManagerBuiltinLayerFieldFlags : kTagManagerNameFieldFlags);
        if (transfer.IsReading())
            SetFields(fields);
    }
}
