/*
 * Keeps the process-wide tables that translate tag and layer names to numbers and back, and
 * answers queries over active game objects. All registration and lookup functions share the one
 * TagTables object. SetFields rebuilds it from the built-in names followed by the stored ones, and
 * GetFields reads the stored part back out, so the two must number tags the same way. The queries
 * at the end walk the tagged-object list or all game objects; the main camera search also uses a
 * callback that tells whether a camera is enabled.
 */
#include "Runtime/BaseClasses/Tags.h"

#include <map>
#include <set>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(TagManager)
IMPLEMENT_OBJECT_SERIALIZE(TagManager)

namespace
{
// The process-wide name tables; they live until exit. Names compare byte-wise.
struct TagTables
{
    // The two tag maps are filled independently, so they need not mirror each other: a name used
    // for two tags has one entry here and two in nameByTag.
    std::map<std::string, uint32_t> tagByName;
    std::map<uint32_t, std::string> nameByTag;
    std::map<std::string, uint32_t> layerByName;
    std::string layerNames[kLayerCount];
};

TagTables& Tables()
{
    // Created on first use and never deleted, so it works whichever static initialiser asks first
    // and stays valid while other statics are destroyed at exit.
    static TagTables* tables = new TagTables();
    return *tables;
}

CameraEnabledQuery gCameraEnabledQuery = nullptr;

// Repeated registrations are plain log messages that name the tag manager when it exists.
void LogAlreadyRegistered(const std::string& message)
{
    GameManager* manager = GetManagerBySlot(kTagManagerSlot);
    DebugStringToFile(message, 0, __FILE__, __LINE__, kLogModeLog, manager != nullptr ? manager->GetInstanceID() : 0);
}
}

// --- Tables -------------------------------------------------------------------------------------------

void RegisterDefaultTagsAndLayers()
{
    // The clearing must come first: registration keeps the first entry, so names left from an
    // earlier load would win over the new ones.
    TagTables& tables = Tables();
    tables.tagByName.clear();
    tables.nameByTag.clear();
    tables.layerByName.clear();
    for (std::string& name : tables.layerNames)
        name.clear();

    RegisterTag("Untagged", kUntagged);
    RegisterTag("Respawn", kRespawnTag);
    RegisterTag("Finish", kFinishTag);
    RegisterTag("EditorOnly", kEditorOnlyTag);
    RegisterTag("MainCamera", kMainCameraTag);
    RegisterTag("GameController", kGameControllerTag);
    RegisterTag("Player", kPlayerTag);

    RegisterLayer(0, "Default");
    RegisterLayer(1, "TransparentFX");
    RegisterLayer(2, "Ignore Raycast");
    RegisterLayer(4, "Water");
}

// Example: registering "Player" for tag 20003 is logged, StringToTag("Player") stays 6, yet
// TagToString(20003) gives "Player". The tag keeps its place in the list that GetFields writes.
// Repeated empty names pass without a message, as unused entries share them.
void RegisterTag(const std::string& name, uint32_t tag)
{
    TagTables& tables = Tables();
    if (!tables.tagByName.emplace(name, tag).second && !name.empty())
        LogAlreadyRegistered("Default GameObject Tag: " + name + " already registered");
    if (!tables.nameByTag.emplace(tag, name).second)
        LogAlreadyRegistered("Default GameObject Tag for name: " + name + " already registered");
}

void RegisterLayer(uint32_t layer, const std::string& name)
{
    if (layer >= uint32_t(kLayerCount))
    {
        AssertString(Format("Layer %u is out of range [0...31]", layer));
        return;
    }
    TagTables& tables = Tables();
    // As with tags, the name lookup and the per-layer name are separate: "Water" given to layer 9
    // still looks up as 4, while layer 9 shows the name "Water".
    if (!tables.layerByName.emplace(name, layer).second && !name.empty())
        LogAlreadyRegistered("Default GameObject BitMask: " + name + " already registered");
    std::string& entry = tables.layerNames[layer];
    if (entry.empty())
        entry = name;
    else
        LogAlreadyRegistered("Default GameObject BitMask for name: " + name + " already registered");
}

std::string TagToString(uint32_t tag)
{
    const auto& nameByTag = Tables().nameByTag;
    auto it = nameByTag.find(tag);
    return it != nameByTag.end() ? it->second : std::string();
}

int StringToTag(const std::string& name)
{
    const auto& tagByName = Tables().tagByName;
    auto it = tagByName.find(name);
    return it != tagByName.end() ? int(it->second) : -1;
}

int LayerNameToNumber(const std::string& name)
{
    const auto& layerByName = Tables().layerByName;
    auto it = layerByName.find(name);
    return it != layerByName.end() ? int(it->second) : -1;
}

const std::string& LayerToString(uint32_t layer)
{
    // Scripts pass any number here: outside the table there is no name.
    static const std::string empty;
    return layer < uint32_t(kLayerCount) ? Tables().layerNames[layer] : empty;
}

// --- TagManager -----------------------------------------------------------------------------------------

void TagManager::GetFields(Fields& fields)
{
    const TagTables& tables = Tables();
    fields.tags.clear();
    // The map is ordered by tag, so entry j of the list is tag 20000 + j, the numbering SetFields
    // uses. One tag "Enemy" is written as "Enemy" and an empty name; reading that back gives tag
    // 20001 the empty name, so the next write adds no further one.
    for (auto it = tables.nameByTag.lower_bound(kFirstUserTag);
         it != tables.nameByTag.end() && it->first <= kLastUserTag; ++it)
        fields.tags.push_back(it->second);
    // The stored list always ends with an empty name.
    if (fields.tags.empty() || !fields.tags.back().empty())
        fields.tags.emplace_back();
    for (int layer = 0; layer < kLayerCount; layer++)
        fields.layers[layer] = tables.layerNames[layer];
}

void TagManager::SetFields(const Fields& fields)
{
    // Built-in names go in before the stored ones, so a stored tag called "Player" cannot take
    // that name away from tag 6.
    RegisterDefaultTagsAndLayers();
    for (size_t j = 0; j < fields.tags.size(); j++)
        RegisterTag(fields.tags[j], kFirstUserTag + uint32_t(j));
    // The names stored for the built-in layers are not taken.
    for (int layer = kFirstUserLayer; layer < kLayerCount; layer++)
        RegisterLayer(uint32_t(layer), fields.layers[layer]);
}

const char* TagManager::GetLayerFieldName(int layer)
{
    // Built once and never changed afterwards, so the returned pointers stay valid. The index is
    // not checked: callers must pass 0 to 31. Layer 7 gives "Builtin Layer 7" and layer 8 "User
    // Layer 8".
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result;
        for (int i = 0; i < kLayerCount; i++)
            result.push_back(Format(i < kFirstUserLayer ? "Builtin Layer %d" : "User Layer %d", i));
        return result;
    }();
    return names[size_t(layer)].c_str();
}

// --- Queries over active game objects ---------------------------------------------------------------------

GameObject* FindGameObjectWithTag(uint32_t tag)
{
    for (GameObject* gameObject : GameObject::GetTaggedList())
    {
        if (gameObject->GetTag() == tag)
            return gameObject;
    }
    return nullptr;
}

void FindGameObjectsWithTag(uint32_t tag, std::vector<GameObject*>& result)
{
    for (GameObject* gameObject : GameObject::GetTaggedList())
    {
        if (gameObject->GetTag() == tag)
            result.push_back(gameObject);
    }
}

void SetCameraEnabledQuery(CameraEnabledQuery query)
{
    gCameraEnabledQuery = query;
}

Component* FindMainCamera()
{
    std::vector<GameObject*> candidates;
    FindGameObjectsWithTag(kMainCameraTag, candidates);
    for (GameObject* gameObject : candidates)
    {
        Component* camera = gameObject->GetComponentOfClass(ClassID::Camera);
        if (camera != nullptr && (gCameraEnabledQuery == nullptr || gCameraEnabledQuery(*camera)))
            return camera;
    }
    return nullptr;
}

void SendMessageToActiveGameObjects(const MessageIdentifier& message, const MessagePayload& payload)
{
    // Collected first, so receivers that create, destroy or (de)activate game objects do not
    // disturb the walk; run-time objects (negative IDs) come before loaded ones.
    std::vector<Object*> gameObjects;
    Object::FindAllDerivedObjectPointers(ClassID::GameObject, &gameObjects);
    // IDs are stored instead of pointers, because a receiver may delete an object whose turn is
    // still to come; the set also supplies the ascending order.
    std::set<InstanceID> activeIDs;
    for (Object* object : gameObjects)
    {
        if (static_cast<GameObject*>(object)->IsActive())
            activeIDs.insert(object->GetInstanceID());
    }

    for (InstanceID id : activeIDs)
    {
        // Each ID is resolved again just before sending, and activity is tested a second time,
        // since earlier receivers may have changed both.
        Object* object = Object::FindByInstanceID(id);
        if (object == nullptr || !object->IsDerivedFrom(ClassID::GameObject))
            continue;
        GameObject* gameObject = static_cast<GameObject*>(object);
        if (gameObject->IsActive())
            gameObject->SendMessageToComponents(message, payload);
    }
}
