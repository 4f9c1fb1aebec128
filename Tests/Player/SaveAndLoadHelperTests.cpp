/*
 * Checks how the table of global game managers gets its entries: from instances already in memory,
 * from defaults, and from a serialized "mainData" file. The in-memory tests create managers by
 * class ID, run a check or a fill over them and then read single slots back. The file tests first
 * write chosen managers to disk and then load them through the player's entry points. Both groups
 * work on one shared slot table, so its class IDs must be set before slots are read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Player/MainDataFileTest.h"

namespace
{
class ManagerSlotTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureMessageTables();
        InitManagerSlotClassIDs(GetManagerSlotTable());
    }
    void TearDown() override
    {
        // The pointers are gathered before the first deletion, so the search does not run over
        // objects that are going away. Managers produced as defaults derive from GameManager too
        // and are caught here.
        std::vector<Object*> managers;
        Object::FindAllDerivedObjectPointers(ClassID::GameManager, &managers);
        for (Object* manager : managers)
            Object::DeleteObject(manager);
    }
    template<class T>
    T* Make()
    {
        // The cast is unchecked; it holds because the object is created from T's own class ID.
        return static_cast<T*>(Object::CreateByClassID(T::kClassID));
    }
};
}

TEST_F(ManagerSlotTest, DefaultManagersAreNamedAfterTheirClass)
{
    GameManager* manager = ProduceDefaultManager(ClassID::DelayedCallManager);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetClassID(), ClassID::DelayedCallManager);
    EXPECT_STREQ(manager->GetName(), "DelayedCallManager");
}

TEST_F(ManagerSlotTest, CheckGlobalManagersReportsMissingAndDuplicateManagers)
{
    TimeManager* time = Make<TimeManager>();
    Make<TagManager>();
    Make<TagManager>();
    std::string error = CheckGlobalManagers();
    EXPECT_NE(error.find(" Missing PlayerSettings"), std::string::npos) << error;
    EXPECT_NE(error.find(" Too many instances of TagManager"), std::string::npos) << error;
    EXPECT_EQ(error.find("Scene"), std::string::npos) << error; // level slots may stay empty
    // After the check a single TimeManager sits in its slot, while two TagManagers leave theirs
    // null instead of one being chosen.
    EXPECT_EQ(GetManagerBySlot(kTimeManagerSlot), time);
    EXPECT_EQ(GetManagerBySlot(kTagManagerSlot), nullptr);
}

TEST_F(ManagerSlotTest, FillingTheTableTakesOnePerClassAndProducesTheMissing)
{
    LogRecorder log;
    TimeManager* first = Make<TimeManager>();
    TimeManager* second = Make<TimeManager>();
    PlayerSettings* settings = Make<PlayerSettings>();
    // The zero ID resolves to no manager: it is logged once and the fill goes on.
    FillManagerSlotTable({settings->GetInstanceID(), 0});
    EXPECT_EQ(log.Count("manager == NULL"), 1);
    EXPECT_EQ(log.Count("Multiple managers are loaded of type: TimeManager"), 1);
    // Of two instances the one at the lower address is kept, whichever was created first.
    // std::less gives unrelated pointers a total order, which a plain < does not promise.
    EXPECT_EQ(GetManagerBySlot(kTimeManagerSlot), std::min(first, second, std::less<TimeManager*>()));
    EXPECT_EQ(GetManagerBySlot(kPlayerSettingsSlot), settings);
    GameManager* delayed = GetManagerBySlot(kDelayedCallManagerSlot);
    ASSERT_NE(delayed, nullptr); // produced with its defaults
    EXPECT_EQ(delayed->GetClassID(), ClassID::DelayedCallManager);
    EXPECT_NE(GetManagerBySlot(kMasterServerInterfaceSlot), nullptr);
}

// A data folder with a "mainData" holding the given managers at path ID slot + 1.
typedef MainDataFileTest GlobalManagerFileTest;

TEST_F(GlobalManagerFileTest, PreloadRefusesAManagerOfTheWrongClass)
{
    WriteMainData({{kPlayerSettingsSlot, Make<BuildSettings>()}});
    EXPECT_EQ(PreloadGlobalManagers("mainData"), "Could not preload global game manager #0");
}

TEST_F(GlobalManagerFileTest, GlobalManagersLoadMissingOnesGetDefaultsAndTheFloorIsRaised)
{
    // Slots whose classes this build cannot produce count as unregistered.
    ManagerSlotTable& table = GetManagerSlotTable();
    for (int slot = 0; slot < kManagerSlotCount; slot++)
    {
        const ClassRecord* record = Object::GetClassRecord(table.classIDs[slot]);
        // The null test has to come first, since the factory is read through the record.
        if (record == nullptr || record->factory == nullptr)
            table.classIDs[slot] = -1;
    }
    PlayerSettings* settings = static_cast<PlayerSettings*>(Make<PlayerSettings>());
    settings->SetCompanyName("Stored Company");
    // Only these four managers are stored, so another slot that is still registered has to be
    // filled from defaults.
    WriteMainData({{kPlayerSettingsSlot, settings}, {kBuildSettingsSlot, Make<BuildSettings>()},
                   {kQualitySettingsSlot, Make<QualitySettings>()}, {kTimeManagerSlot, Make<TimeManager>()}});

    EXPECT_EQ(PlayerLoadGlobalManagers("mainData"), "");
    ASSERT_NE(GetPlayerSettingsPtr(), nullptr);
    EXPECT_EQ(GetPlayerSettings().GetCompanyName(), "Stored Company");
    // IsPersistent tells the two sources apart: a manager read from the file is persistent, a
    // produced one is not.
    EXPECT_TRUE(GetManagerBySlot(kTimeManagerSlot)->IsPersistent());
    ASSERT_NE(GetManagerBySlot(kTagManagerSlot), nullptr); // not stored: produced with defaults
    EXPECT_FALSE(GetManagerBySlot(kTagManagerSlot)->IsPersistent());
    ASSERT_NE(GetManagerBySlot(kInputManagerSlot), nullptr);
    EXPECT_FALSE(GetManagerBySlot(kInputManagerSlot)->IsPersistent());
    // File objects continue from 10002, run-time objects from -10002 or lower.
    EXPECT_EQ(m_Manager->GetInstanceIDFromPath("mainData", 99), 10002);
    Object* runtime = Object::CreateByClassID(ClassID::EditorExtension);
    EXPECT_LE(runtime->GetInstanceID(), -10002);
}
