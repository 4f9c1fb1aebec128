#include "Runtime/BaseClasses/GameManager.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(GameManager)
IMPLEMENT_OBJECT_SERIALIZE(GameManager)
IMPLEMENT_CLASS(LevelGameManager)
IMPLEMENT_CLASS(GlobalGameManager)
IMPLEMENT_OBJECT_SERIALIZE(GlobalGameManager)

namespace
{
constexpr ManagerSlotTable MakeEmptyTable()
{
    ManagerSlotTable table{};
    for (int i = 0; i < kManagerSlotCount; i++)
    {
        table.slots[i] = nullptr;
        table.classIDs[i] = -1;
    }
    return table;
}

// The class expected in each slot, by slot index.
const char* const kManagerSlotClassNames[kManagerSlotCount] = {
    "PlayerSettings",
    "InputManager",
    "TagManager",
    "AudioManager",
    "ScriptMapper",
    "MonoManager",
    "RenderManager",
    "TimeManager",
    "AnimationManager",
    "DelayedCallManager",
    "PhysicsManager",
    "BuildSettings",
    "NotificationManager",
    "QualitySettings",
    "ResourceManager",
    "NetworkManager",
    "MasterServerInterface",
    "Scene",
    "RenderSettings",
    "HaloManager",
    "LightmapSettings",
};
}

// Constant-initialised, so the slots read null before any constructor runs.
constinit ManagerSlotTable gManagerSlotTable = MakeEmptyTable();

GameManager::~GameManager()
{
    for (GameManager*& slot : gManagerSlotTable.slots)
    {
        if (slot == this)
            slot = nullptr;
    }
}

const char* GameManager::GetName() const
{
    return GetClassName().c_str();
}

const char* GetManagerSlotClassName(int slot)
{
    return slot >= 0 && slot < kManagerSlotCount ? kManagerSlotClassNames[slot] : "";
}

void InitManagerSlotClassIDs(ManagerSlotTable& table)
{
    for (int32_t& classID : table.classIDs)
        classID = -1;
    for (int i = 0; i < kManagerSlotCount; i++)
    {
        // A class this build registers without a factory cannot be loaded or produced: its slot
        // stays empty as if the class were not registered.
        int classID = Object::ClassIDFromName(kManagerSlotClassNames[i]);
        const ClassRecord* record = classID == -1 ? nullptr : Object::GetClassRecord(classID);
        table.classIDs[i] = record != nullptr && record->factory != nullptr ? classID : -1;
    }
}
