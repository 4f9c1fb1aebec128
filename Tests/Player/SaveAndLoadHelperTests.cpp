#include <gtest/gtest.h>

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Tests/Core/CoreTestSupport.h"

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
        std::vector<Object*> managers;
        Object::FindAllDerivedObjectPointers(ClassID::GameManager, &managers);
        for (Object* manager : managers)
            Object::DeleteObject(manager);
    }
    template<class T>
    T* Make()
    {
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
    // A class without a factory in this build produces nothing.
    EXPECT_EQ(ProduceDefaultManager(ClassID::RenderManager), nullptr);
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
    EXPECT_EQ(GetManagerBySlot(kTimeManagerSlot), time);
    EXPECT_EQ(GetManagerBySlot(kTagManagerSlot), nullptr);
}

TEST_F(ManagerSlotTest, FillingTheTableTakesOnePerClassAndProducesTheMissing)
{
    LogRecorder log;
    TimeManager* first = Make<TimeManager>();
    TimeManager* second = Make<TimeManager>();
    PlayerSettings* settings = Make<PlayerSettings>();
    FillManagerSlotTable({settings->GetInstanceID(), 0});
    EXPECT_EQ(log.Count("manager == NULL"), 1);
    EXPECT_EQ(log.Count("Multiple managers are loaded of type: TimeManager"), 1);
    EXPECT_EQ(GetManagerBySlot(kTimeManagerSlot), std::min(first, second, std::less<TimeManager*>()));
    EXPECT_EQ(GetManagerBySlot(kPlayerSettingsSlot), settings);
    GameManager* delayed = GetManagerBySlot(kDelayedCallManagerSlot);
    ASSERT_NE(delayed, nullptr); // produced with its defaults
    EXPECT_EQ(delayed->GetClassID(), ClassID::DelayedCallManager);
    EXPECT_EQ(GetManagerBySlot(kRenderManagerSlot), nullptr); // cannot be produced in this build
}
