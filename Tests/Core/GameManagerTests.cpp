/*
 * Tests the manager slots of the process and what managers take from the class registry: slot
 * class IDs, names and the serialization of classes without fields. Two small subclasses report
 * whatever class ID they are built with, so a test can pose as a given manager without creating
 * the real one. The check of the start-up state runs in its own process, since the other tests
 * fill the registry. The test that fills slots destroys its managers before it ends, which leaves
 * the slots empty again.
 */
#include <memory>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
// Managers of a chosen class ID that keep their base's (empty) serialization.
class TestGlobalManager : public GlobalGameManager
{
public:
    explicit TestGlobalManager(int classID = ClassID::GlobalGameManager)
        : GlobalGameManager(DefaultMemoryLabel(), kCreateObjectDefault), m_ClassID(classID)
    {
    }
    // The ID belongs to the instance, not to the C++ type, so GetName finds the registered name of
    // the class that the test chose.
    int GetClassID() const override { return m_ClassID; }

private:
    int m_ClassID;
};

class TestLevelManager : public LevelGameManager
{
public:
    explicit TestLevelManager(int classID = ClassID::LevelGameManager)
        : LevelGameManager(DefaultMemoryLabel(), kCreateObjectDefault), m_ClassID(classID)
    {
    }
    int GetClassID() const override { return m_ClassID; }

private:
    int m_ClassID;
};

// Run in a fresh process: the registry and the slots as start-up finds them.
bool CheckSlotClassIDsFromTheRegistry()
{
    // Before the classes are registered every slot keeps -1.
    ManagerSlotTable table{};
    InitManagerSlotClassIDs(table);
    // Results are joined with &=, which does not short-circuit, so a failed check does not stop
    // the later ones from running.
    bool ok = true;
    for (int32_t classID : table.classIDs)
        ok &= FreshProcessCheck(classID == -1, "unregistered slot is -1");

    EnsureClassRegistry();
    // The second call must overwrite the -1 entries that the first one left in the same table.
    InitManagerSlotClassIDs(table);
    // The index is the slot number, so Scene at index 17 opens the level managers. The list has 21
    // entries; a larger slot count would silently fill the rest with 0.
    const int expected[kManagerSlotCount] = {
        ClassID::PlayerSettings,      ClassID::InputManager,          ClassID::TagManager,
        ClassID::AudioManager,        ClassID::ScriptMapper,          ClassID::MonoManager,
        ClassID::RenderManager,       ClassID::TimeManager,           ClassID::AnimationManager,
        ClassID::DelayedCallManager,  ClassID::PhysicsManager,        ClassID::BuildSettings,
        ClassID::NotificationManager, ClassID::QualitySettings,       ClassID::ResourceManager,
        ClassID::NetworkManager,      ClassID::MasterServerInterface, ClassID::Scene,
        ClassID::RenderSettings,      ClassID::HaloManager,           ClassID::LightmapSettings,
    };
    for (int slot = 0; slot < kManagerSlotCount; slot++)
    {
        // A class this build registers without a factory leaves its slot at -1.
        const ClassRecord* record = Object::GetClassRecord(expected[slot]);
        if (record == nullptr || record->factory == nullptr)
        {
            ok &= FreshProcessCheck(table.classIDs[slot] == -1, GetManagerSlotClassName(slot));
            continue;
        }
        ok &= FreshProcessCheck(table.classIDs[slot] == expected[slot], GetManagerSlotClassName(slot));
        // Slots up to 16 hold global managers, the rest level managers.
        int base = slot < kFirstLevelManagerSlot ? ClassID::GlobalGameManager : ClassID::LevelGameManager;
        ok &= FreshProcessCheck(Object::IsClassDerivedFrom(table.classIDs[slot], base), "global or level manager");
    }
    ok &= FreshProcessCheck(ClassID::Scene == 29, "slot 17 is Scene (29)");
    // Filling the table only finds class IDs; the slots themselves stay null.
    for (int slot = 0; slot < kManagerSlotCount; slot++)
        ok &= FreshProcessCheck(GetManagerBySlot(slot) == nullptr, "slot starts null");
    return ok;
}
}

TEST(GameManager, SlotClassIDsComeFromTheRegistry)
{
    // In a shared process an earlier test may already have registered the classes, and the first
    // check for -1 would fail.
    EXPECT_IN_FRESH_PROCESS({ return CheckSlotClassIDsFromTheRegistry(); });
}

TEST(GameManager, DestroyedManagerLeavesNoDanglingSlot)
{
    EnsureClassRegistry();
    auto delayedCalls = std::make_unique<TestGlobalManager>(ClassID::DelayedCallManager);
    auto notifications = std::make_unique<TestGlobalManager>(ClassID::NotificationManager);
    auto time = std::make_unique<TestGlobalManager>(ClassID::TimeManager);
    SetManagerSlot(kDelayedCallManagerSlot, delayedCalls.get());
    SetManagerSlot(kNotificationManagerSlot, notifications.get());
    SetManagerSlot(kTimeManagerSlot, time.get());
    SetManagerSlot(kAudioManagerSlot, time.get()); // one manager in two slots
    EXPECT_EQ(GetManagerBySlot(kDelayedCallManagerSlot), delayedCalls.get());
    EXPECT_EQ(GetManagerSlotPointer(kNotificationManagerSlot), notifications.get());

    // Clearing cannot go by class ID alone: this TimeManager also sits in the audio slot, and both
    // slots have to become null while the other two managers stay.
    time.reset();
    EXPECT_EQ(GetManagerBySlot(kTimeManagerSlot), nullptr);
    EXPECT_EQ(GetManagerBySlot(kAudioManagerSlot), nullptr);
    EXPECT_EQ(GetManagerBySlot(kDelayedCallManagerSlot), delayedCalls.get());
    EXPECT_EQ(GetManagerBySlot(kNotificationManagerSlot), notifications.get());

    // A manager in no slot changes nothing when destroyed.
    TestGlobalManager* unslotted = new TestGlobalManager(ClassID::RenderManager);
    delete unslotted;
    EXPECT_EQ(GetManagerBySlot(kDelayedCallManagerSlot), delayedCalls.get());

    delayedCalls.reset();
    notifications.reset();
    for (int slot = 0; slot < kManagerSlotCount; slot++)
        EXPECT_EQ(GetManagerBySlot(slot), nullptr);
}

TEST(GameManager, NameIsTheRegisteredClassName)
{
    EnsureClassRegistry();
    // The temporary lives until the end of the full expression, so the name is compared before the
    // manager is destroyed.
    EXPECT_STREQ(TestGlobalManager(ClassID::DelayedCallManager).GetName(), "DelayedCallManager");
    EXPECT_STREQ(TestGlobalManager().GetName(), "GlobalGameManager");
    EXPECT_STREQ(TestLevelManager(ClassID::HaloManager).GetName(), "HaloManager");
}

TEST(GameManager, ManagersWithoutFieldsKeepTheirBaseTransfer)
{
    EnsureClassRegistry();
    TestGlobalManager global(ClassID::RenderManager);
    TestLevelManager level(ClassID::HaloManager);
    struct Case
    {
        Object* manager;
        const char* rootType;
    };
    // The root type does not follow GetClassID: the manager with the RenderManager ID still gives
    // "GlobalGameManager".
    const Case cases[] = {{&global, "GlobalGameManager"}, {&level, "GameManager"}};
    for (const Case& c : cases)
    {
        TypeTree tree;
        GenerateTypeTreeOfObject(*c.manager, tree);
        EXPECT_EQ(tree.m_Name, "Base");
        EXPECT_EQ(tree.m_Type, c.rootType);
        EXPECT_TRUE(tree.m_Children.empty());
        EXPECT_EQ(tree.m_ByteSize, 0);

        // The buffer starts filled, so an empty result proves that the write discarded the old
        // contents.
        std::vector<uint8_t> bytes = {1, 2, 3};
        WriteObjectToMemory(*c.manager, bytes);
        EXPECT_TRUE(bytes.empty()) << c.rootType;
    }
    EXPECT_TRUE(IsSimulationRunning());
}
