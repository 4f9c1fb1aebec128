#pragma once
// Game managers: the engine-wide singletons that keep settings or per-frame state. Each sits in
// a fixed slot of the manager slot table, so code reaches one with a single array read. Global
// managers live for the whole run; level managers are replaced at every level load.

#include <cstdint>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

class Ray;

class GameManager : public Object
{
    REGISTER_DERIVED_ABSTRACT_CLASS(GameManager, Object)
    DECLARE_OBJECT_SERIALIZE()
public:
    GameManager(MemoryLabel& label, CreationMode mode) : Object(label, mode) {}
    // Clears every slot of the table that holds this manager.
    ~GameManager() override;

    // The registered class name.
    const char* GetName() const override;

    // Player-loop hooks; all do nothing unless a manager overrides them.
    virtual void AfterBehaviourUpdate() {}
    virtual void BeforeFixedSteps() {}
    virtual void BeforeRendering() {}
    virtual void FixedStep() {}
    virtual void AfterFixedSteps() {}
    virtual void AfterSceneDestroyed() {}
    // True when the ray hits anything of the masked layers within the distance (physics only).
    virtual bool Query(const Ray& ray, float maxDistance, int layerMask) { return false; }
    // In a frame whose time scale is below 0.000001.
    virtual void ZeroTimeStep() {}
    virtual void ShutdownOnQuit() {}
    virtual void NetworkUpdate() {}
    // After the graphics device was reset: drop whatever points into the device's buffers.
    virtual void AfterGraphicsReset() {}
};

// No serialized fields of its own.
template<class TransferFunction>
void GameManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

// A manager that belongs to one level. It keeps GameManager's transfer: a level manager without
// fields of its own is described as a "GameManager".
class LevelGameManager : public GameManager
{
    REGISTER_DERIVED_ABSTRACT_CLASS(LevelGameManager, GameManager)
public:
    LevelGameManager(MemoryLabel& label, CreationMode mode) : GameManager(label, mode) {}
};

// A manager loaded from the main data file that lives for the whole run.
class GlobalGameManager : public GameManager
{
    REGISTER_DERIVED_ABSTRACT_CLASS(GlobalGameManager, GameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    GlobalGameManager(MemoryLabel& label, CreationMode mode) : GameManager(label, mode) {}
};

template<class TransferFunction>
void GlobalGameManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

// The slots of the manager slot table. Slots 0 to 16 hold global managers, 17 to 20 level
// managers; in the main data file the manager of slot s has path ID s + 1.
enum ManagerSlot
{
    kPlayerSettingsSlot = 0,
    kInputManagerSlot = 1,
    kTagManagerSlot = 2,
    kAudioManagerSlot = 3,
    kScriptMapperSlot = 4,
    kMonoManagerSlot = 5,
    kRenderManagerSlot = 6,
    kTimeManagerSlot = 7,
    kAnimationManagerSlot = 8,
    kDelayedCallManagerSlot = 9,
    kPhysicsManagerSlot = 10,
    kBuildSettingsSlot = 11,
    kNotificationManagerSlot = 12,
    kQualitySettingsSlot = 13,
    kResourceManagerSlot = 14,
    kNetworkManagerSlot = 15,
    kMasterServerInterfaceSlot = 16,
    kSceneSlot = 17,
    kRenderSettingsSlot = 18,
    kHaloManagerSlot = 19,
    kLightmapSettingsSlot = 20,
    kManagerSlotCount = 21,
    kFirstLevelManagerSlot = kSceneSlot,
};

struct ManagerSlotTable
{
    GameManager* slots[kManagerSlotCount];
    // The class expected in each slot; -1 when that class is not registered.
    int32_t classIDs[kManagerSlotCount];
};

// One global record, read many times per frame: the slots start null.
extern ManagerSlotTable gManagerSlotTable;

inline ManagerSlotTable& GetManagerSlotTable()
{
    return gManagerSlotTable;
}
// The caller keeps 0 <= slot < kManagerSlotCount.
inline GameManager* GetManagerBySlot(int slot)
{
    return gManagerSlotTable.slots[slot];
}
inline GameManager* GetManagerSlotPointer(int slot)
{
    return gManagerSlotTable.slots[slot];
}
inline void SetManagerSlot(int slot, GameManager* manager)
{
    gManagerSlotTable.slots[slot] = manager;
}

// The registered class name expected in the slot.
const char* GetManagerSlotClassName(int slot);
// Sets every class ID to -1, then each to the registered ID of its slot's class.
void InitManagerSlotClassIDs(ManagerSlotTable& table);

// The player always runs the simulation.
inline bool IsSimulationRunning()
{
    return true;
}
