/*
 * Packs message arguments into tagged machine words and keeps the global list of message
 * definitions. Each identifier built through the constructor adds its own address to that list,
 * which the definitions at the end do during static initialisation. GetSortedMessages later merges
 * the list by name into one of two groups, and MessageHandler::InitializeMessageIDs numbers the
 * ordinary group and writes the IDs back through the stored addresses. Identifiers therefore have
 * to be registered before that numbering runs.
 */
#include "Runtime/BaseClasses/MessageIdentifier.h"

#include <string>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Utilities/LogAssert.h"

// Widens through intptr_t so that the sign survives: -1 becomes a word with all bits set, and
// narrowing it back to int gives -1 again.
MessagePayload MessagePayload::FromInt(int value)
{
    return {MessageIdentifier::kIntParameter, uintptr_t(intptr_t(value))};
}

MessagePayload MessagePayload::FromBool(bool value)
{
    return {MessageIdentifier::kBoolParameter, value ? uintptr_t(1) : uintptr_t(0)};
}

// Stores the bit pattern, not the numeric value: 1.0f travels as 0x3F800000. A plain conversion to
// uintptr_t would cut 1.5f down to 1, so a reader has to copy the bits back into a float.
MessagePayload MessagePayload::FromFloat(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return {MessageIdentifier::kFloatParameter, uintptr_t(bits)};
}

MessageIdentifier::MessageIdentifier(const char* name, int options, int parameterClassID,
                                     const char* scriptParameterClassName)
    : messageName(name), scriptParameterName(scriptParameterClassName), parameterClassID(parameterClassID),
      options(options)
{
    // The list keeps the raw address, so an identifier that dies while the list is still in use
    // has to be taken out first, as MakeUnknownMessage does with its local one.
    GetRegisteredMessageIdentifiers().push_back(this);
}

std::vector<MessageIdentifier*>& MessageIdentifier::GetRegisteredMessageIdentifiers()
{
    // Filled by static initialisers of any translation unit, so it is created on first use and
    // never destroyed.
    static auto* identifiers = new std::vector<MessageIdentifier*>();
    return *identifiers;
}

void MessageIdentifier::FreeRegisteredMessageIdentifiers()
{
    // Swapping with an empty temporary releases the storage, which clear() would keep. The vector
    // object itself remains, so later registrations still work, but GetSortedMessages finds
    // nothing until there are some.
    std::vector<MessageIdentifier*>().swap(GetRegisteredMessageIdentifiers());
}

namespace
{
bool SameText(const char* a, const char* b)
{
    // strcmp must not be given null. Two nulls count as equal, and null against a text as
    // different.
    if (a == nullptr || b == nullptr)
        return a == b;
    return strcmp(a, b) == 0;
}
}

// Returns copies in the set's order, one for each distinct message. No IDs are assigned here; the
// caller numbers the result.
MessageIdentifier::SortedMessages MessageIdentifier::GetSortedMessages(bool notificationGroup)
{
    SortedMessages sorted;
    for (const MessageIdentifier* message : GetRegisteredMessageIdentifiers())
    {
        // Both sides are bools, so a message passes only when its notification flag equals the
        // requested group. With false, kOnDestroyedComponent is skipped and kOnJointBreak is kept.
        if (((message->options & kUseNotificationManager) != 0) != notificationGroup)
            continue;
        // On a duplicate, insert leaves the set unchanged and returns the element already there,
        // which the checks below compare against. Which definition comes first across translation
        // units depends on their initialisation order.
        auto [existing, inserted] = sorted.insert(*message);
        if (inserted)
            continue;

        // The first definition stays; every disagreement of a later one is reported.
        const std::string name = message->messageName;
        const std::string conflictingDefinitions = "There are conflicting definitions of the message: " + name +
                                                   ". The parameter of one message has to be the same across all "
                                                   "definitions of that message.";
        // The checks are independent, so one duplicate can log several errors. If OnJointBreak
        // were defined first with a float and again with an int, the float would stay, both
        // identifiers would get the same ID, and MessageHandler::Initialize would check handlers
        // against the float.
        if (existing->parameterClassID != message->parameterClassID)
            ErrorString(conflictingDefinitions);
        // Compared by text because equal literals in different translation units may have
        // different addresses.
        if (!SameText(existing->scriptParameterName, message->scriptParameterName))
            ErrorString(conflictingDefinitions);
        if (existing->options != message->options)
            ErrorString("There are conflicting options of the message: " + name);
    }
    return sorted;
}

// The built-in messages: name, options, parameter class, managed type of an integer payload.
MessageIdentifier kForceRecreateCollider("ForceRecreateCollider");
// kSendToScripts lets a class that has only a general handler support the message in
// MessageHandler::Initialize.
MessageIdentifier kOnApplicationFocus("OnApplicationFocus", MessageIdentifier::kSendToScripts,
                                      MessageIdentifier::kBoolParameter);
MessageIdentifier kOnApplicationPause("OnApplicationPause", MessageIdentifier::kSendToScripts,
                                      MessageIdentifier::kBoolParameter);
MessageIdentifier kOnApplicationQuit("OnApplicationQuit", MessageIdentifier::kSendToScripts);
MessageIdentifier kOnBecameInvisible("OnBecameInvisible", MessageIdentifier::kSendToScripts);
MessageIdentifier kOnBecameVisible("OnBecameVisible", MessageIdentifier::kSendToScripts);
MessageIdentifier kOnCollisionEnter("OnCollisionEnter", MessageIdentifier::kSendToScripts,
                                    MessageIdentifier::kCollisionParameter);
MessageIdentifier kOnCollisionExit("OnCollisionExit", MessageIdentifier::kSendToScripts,
                                   MessageIdentifier::kCollisionParameter);
MessageIdentifier kOnCollisionStay("OnCollisionStay", MessageIdentifier::kSendToScripts,
                                   MessageIdentifier::kCollisionParameter);
MessageIdentifier kOnConnectedToServer("OnConnectedToServer", MessageIdentifier::kSendToScripts);
MessageIdentifier kOnControllerColliderHit("OnControllerColliderHit", MessageIdentifier::kSendToScripts,
                                           MessageIdentifier::kControllerHitParameter);
// The flag keeps this message out of MessageHandler's numbering: RegisterMessageCallback refuses
// it and SendMessageToObject returns without dispatching.
MessageIdentifier kOnDestroyedComponent("OnDestroyedComponent", MessageIdentifier::kUseNotificationManager);
// The parameter is a class ID here. MessageHandler::Initialize wants an exact match, so a handler
// declares ClassID::Component or 0; declaring a derived class gets it dropped with an error.
MessageIdentifier kOnDidAddComponent("OnDidAddComponent", MessageIdentifier::kDontSendToScripts, ClassID::Component);
MessageIdentifier kOnDidModifyMesh("OnDidModifyMesh");
MessageIdentifier kOnDidModifyMeshBounds("OnDidModifyMeshBounds");
MessageIdentifier kOnDidModifyMeshDelete("OnDidModifyMeshDelete");
MessageIdentifier kOnDidModifyMeshValidity("OnDidModifyMeshValidity");
// The managed type name only describes the integer. Handler matching looks at kIntParameter alone,
// while GetSortedMessages also compares the name between duplicates.
MessageIdentifier kOnDisconnectedFromMasterServer("OnDisconnectedFromMasterServer", MessageIdentifier::kSendToScripts,
                                                  MessageIdentifier::kIntParameter, "NetworkDisconnection");
MessageIdentifier kOnDisconnectedFromServer("OnDisconnectedFromServer", MessageIdentifier::kSendToScripts,
                                            MessageIdentifier::kIntParameter, "NetworkDisconnection");
MessageIdentifier kOnFailedToConnect("OnFailedToConnect", MessageIdentifier::kSendToScripts,
                                     MessageIdentifier::kIntParameter, "NetworkConnectionError");
MessageIdentifier kOnFailedToConnectToMasterServer("OnFailedToConnectToMasterServer",
                                                   MessageIdentifier::kSendToScripts, MessageIdentifier::kIntParameter,
                                                   "NetworkConnectionError");
MessageIdentifier kOnJointBreak("OnJointBreak", MessageIdentifier::kSendToScripts, MessageIdentifier::kFloatParameter);
MessageIdentifier kOnLayersChanged("OnLayersChanged");
MessageIdentifier kOnLevelWasLoaded("OnLevelWasLoaded", MessageIdentifier::kSendToScripts,
                                    MessageIdentifier::kIntParameter);
MessageIdentifier kOnMasterServerEvent("OnMasterServerEvent", MessageIdentifier::kSendToScripts,
                                       MessageIdentifier::kIntParameter, "MasterServerEvent");
MessageIdentifier kOnParticleCollision("OnParticleCollision", MessageIdentifier::kSendToScripts, ClassID::GameObject);
MessageIdentifier kOnPlayerConnected("OnPlayerConnected", MessageIdentifier::kSendToScripts,
                                     MessageIdentifier::kIntParameter, "NetworkPlayer");
MessageIdentifier kOnPlayerDisconnected("OnPlayerDisconnected", MessageIdentifier::kSendToScripts,
                                        MessageIdentifier::kIntParameter, "NetworkPlayer");
// Options are bits tested by mask, so adding kDontSendToDisabled does not hide kSendToScripts from
// the message tables.
MessageIdentifier kOnPostRender("OnPostRender",
                                MessageIdentifier::kSendToScripts | MessageIdentifier::kDontSendToDisabled);
MessageIdentifier kOnPreCull("OnPreCull", MessageIdentifier::kSendToScripts | MessageIdentifier::kDontSendToDisabled);
MessageIdentifier kOnPreRender("OnPreRender",
                               MessageIdentifier::kSendToScripts | MessageIdentifier::kDontSendToDisabled);
MessageIdentifier kOnServerInitialized("OnServerInitialized", MessageIdentifier::kSendToScripts,
                                       MessageIdentifier::kIntParameter, "NetworkPlayer");
MessageIdentifier kOnTerrainChanged("OnTerrainChanged", MessageIdentifier::kSendToScripts,
                                    MessageIdentifier::kIntParameter, "TerrainChangedFlags");
// Without kSendToScripts, a general handler does not make a class support this message; it needs a
// specific handler, its own or inherited.
MessageIdentifier kOnTransformChanged("OnTransformChanged", MessageIdentifier::kDontSendToScripts,
                                      MessageIdentifier::kIntParameter);
MessageIdentifier kOnTriggerEnter("OnTriggerEnter", MessageIdentifier::kSendToScripts, ClassID::Collider);
MessageIdentifier kOnTriggerExit("OnTriggerExit", MessageIdentifier::kSendToScripts, ClassID::Collider);
MessageIdentifier kOnTriggerStay("OnTriggerStay", MessageIdentifier::kSendToScripts, ClassID::Collider);
MessageIdentifier kOnWillRenderObject("OnWillRenderObject",
                                      MessageIdentifier::kSendToScripts | MessageIdentifier::kDontSendToDisabled);
// The position in this list does not affect the ID, which follows the sorted names. Adding a
// message shifts the IDs of those sorted after it, so IDs should not be stored as fixed numbers.
MessageIdentifier kSetLightmapIndex("SetLightmapIndex", MessageIdentifier::kSendToScripts,
                                    MessageIdentifier::kIntParameter);
MessageIdentifier kShiftLightmapIndex("ShiftLightmapIndex", MessageIdentifier::kSendToScripts,
                                      MessageIdentifier::kIntParameter);
