#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameTime.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
// What ran, in order: "<label>" for a function, "~<label>" for a clean-up.
std::vector<std::string>& CallEvents()
{
    static std::vector<std::string> events;
    return events;
}

// The user data of a test call: its label and an optional action run inside the function.
struct Label
{
    std::string name;
    std::function<void()> action;
};

void RecordCall(Object*, void* userData)
{
    Label& label = *static_cast<Label*>(userData);
    CallEvents().push_back(label.name);
    if (label.action)
        label.action();
}

void RecordOther(Object* object, void* userData)
{
    RecordCall(object, userData);
}

void Cleanup(void* userData)
{
    CallEvents().push_back("~" + static_cast<Label*>(userData)->name);
}

bool NameIs(void* userData, void* wanted)
{
    return static_cast<Label*>(userData)->name == static_cast<const char*>(wanted);
}

typedef std::vector<std::string> Strings;
typedef DelayedCallManager DCM;

class DelayedCallTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        EnsureMessageTables();
        SetGameTimeSource(&m_Time);
        m_Manager = static_cast<DelayedCallManager*>(Object::CreateByClassID(ClassID::DelayedCallManager));
        m_Target = static_cast<GameObject*>(Object::CreateByClassID(ClassID::GameObject));
        CallEvents().clear();
    }
    void TearDown() override
    {
        if (m_Manager != nullptr)
            Object::DeleteObject(m_Manager);
        if (m_Target != nullptr)
            Object::DeleteObject(m_Target);
        SetGameTimeSource(nullptr);
    }

    // A call on the target whose user data is a label kept by the fixture.
    Label& Add(const std::string& name, float delay, int mode = DCM::kRunDynamicAndFixed, float repeatRate = 0.0f,
               std::function<void()> action = nullptr)
    {
        m_Labels.push_back(std::make_unique<Label>(Label{name, std::move(action)}));
        m_Manager->AddDelayedCall(&RecordCall, m_Target, delay, m_Labels.back().get(), repeatRate, &Cleanup, mode);
        return *m_Labels.back();
    }
    Strings Update(int mask)
    {
        CallEvents().clear();
        m_Manager->Update(mask);
        return CallEvents();
    }

    ManualGameTime m_Time;
    DelayedCallManager* m_Manager = nullptr;
    GameObject* m_Target = nullptr;
    std::vector<std::unique_ptr<Label>> m_Labels;
};
}

TEST_F(DelayedCallTest, DueCallsRunByTimeThenByAddition)
{
    m_Time.SetTime(100.0);
    Add("later", 0.5f);
    Add("zero", 0.0f); // due at once: a zero delay is -1
    Add("zero again", 0.0f);
    Add("start", -10.0f); // added last, runs first
    Add("awake", -1000.0f);
    Add("far", 5.0f);

    // At 99.5 the calls made with a zero delay are already due.
    m_Time.SetTime(99.5);
    EXPECT_EQ(Update(DCM::kRunDynamicFrameRate), (Strings{"awake", "~awake", "start", "~start", "zero", "~zero",
                                                          "zero again", "~zero again"}));
    m_Time.SetTime(100.5);
    EXPECT_EQ(Update(DCM::kRunDynamicFrameRate), (Strings{"later", "~later"}));
    EXPECT_EQ(m_Manager->GetCallCount(), 1u);
}

TEST_F(DelayedCallTest, ModeMaskCallIndexAndNextFrameGateDueCalls)
{
    struct Case
    {
        const char* name;
        int mode;
        // The masks of the updates run in frame 10 (same update counter as the add) and frame 11.
        std::vector<int> frame10Masks;
        int frame11Mask;
        Strings frame10;
        Strings frame11;
    };
    const Case cases[] = {
        {"matching mask runs", 2, {2}, 2, {"c", "~c"}, {}},
        {"other passes wait", 2, {1, 4, 16, 32}, 2, {}, {"c", "~c"}},
        {"destroy and start modes match fixed and dynamic", 7, {4}, 2, {"c", "~c"}, {}},
        {"next-frame call waits for the next frame", 10, {2, 2}, 2, {}, {"c", "~c"}},
        {"next-frame call still needs its pass", 10, {2}, 1, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Time.SetFrameCount(10);
        Add("c", -1.0f, c.mode);
        Strings seen;
        for (int mask : c.frame10Masks)
            for (const std::string& event : Update(mask))
                seen.push_back(event);
        EXPECT_EQ(seen, c.frame10);
        m_Time.SetFrameCount(11);
        EXPECT_EQ(Update(c.frame11Mask), c.frame11);
        m_Manager->CancelAllDelayedCalls(m_Target->GetInstanceID());
    }
}

TEST_F(DelayedCallTest, CallAddedDuringUpdateWaitsForTheNextMatchingUpdate)
{
    Add("outer", -1.0f, DCM::kRunDynamicFrameRate, 0.0f, [this] { Add("inner", 0.0f, DCM::kRunDynamicFrameRate); });
    // The inner call is due and lies ahead of the walk, yet was added during this update.
    EXPECT_EQ(Update(DCM::kRunDynamicFrameRate), (Strings{"outer", "~outer"}));
    EXPECT_EQ(Update(DCM::kRunFixedFrameRate), (Strings{}));
    EXPECT_EQ(Update(DCM::kRunDynamicFrameRate), (Strings{"inner", "~inner"}));
}

TEST_F(DelayedCallTest, RepeatingCallsRunAtMostOncePerUpdateUnlessOvertakingADueEntry)
{
    // Far behind and alone: one run per update, the time advancing one rate per run.
    m_Time.SetTime(10.0);
    Add("repeat", -10.0f, DCM::kRunDynamicFrameRate, 1.0f); // due at 0
    for (int run = 0; run < 3; run++)
        EXPECT_EQ(Update(DCM::kRunDynamicFrameRate), (Strings{"repeat"}));
    // Now due at 3: cancelling it runs its clean-up once.
    m_Manager->CancelDelayedCalls(m_Target->GetInstanceID(), &RecordCall);
    EXPECT_EQ(CallEvents(), (Strings{"repeat", "~repeat"}));
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);

    // Another due entry ahead: the re-armed copy lands behind it and is still due, so it runs
    // again after it in the same update.
    Add("repeat", -10.0f, DCM::kRunDynamicFrameRate, 1.0f); // due at 0, then 1
    Add("ahead", -9.5f, DCM::kRunDynamicFrameRate);        // due at 0.5
    EXPECT_EQ(Update(DCM::kRunDynamicFrameRate), (Strings{"repeat", "ahead", "~ahead", "repeat"}));
    m_Manager->CancelAllDelayedCalls(m_Target->GetInstanceID());

    // A negative rate with the next-frame bit: once per frame until cancelled.
    m_Time.SetFrameCount(1);
    Add("coroutine", -1.0f, DCM::kRunDynamicFrameRate | DCM::kWaitForNextFrame, -1.0f);
    Strings seen;
    for (int frame = 2; frame <= 4; frame++)
    {
        m_Time.SetFrameCount(frame);
        for (int pass = 0; pass < 2; pass++)
            for (const std::string& event : Update(DCM::kRunDynamicFrameRate))
                seen.push_back(event);
    }
    EXPECT_EQ(seen, (Strings{"coroutine", "coroutine", "coroutine"}));
}

TEST_F(DelayedCallTest, RepeatingCallsWhoseTimeCannotAdvanceRunOncePerUpdate)
{
    // Two copies of a behaviour invoking repeatedly at a rate below the float spacing of the game
    // time (2^-11 s here): the re-armed time equals the old one, behind the other call's.
    m_Time.SetTime(5000.0);
    int runs = 0;
    const auto bound = [this, &runs] {
        // Ends a runaway walk by cancelling both calls, so the test fails instead of hanging.
        if (++runs > 100)
            m_Manager->CancelAllDelayedCalls(m_Target->GetInstanceID());
    };
    Add("a", 0.0f, DCM::kRunDynamicAndFixed, 0.0001f, bound);
    Add("b", 0.0f, DCM::kRunDynamicAndFixed, 0.0001f, bound);
    for (int update = 0; update < 3; update++)
    {
        SCOPED_TRACE(update);
        runs = 0;
        EXPECT_EQ(Update(update == 1 ? DCM::kRunFixedFrameRate : DCM::kRunDynamicFrameRate), (Strings{"a", "b"}));
    }
    EXPECT_EQ(m_Manager->GetCallCount(), 2u);
}

TEST_F(DelayedCallTest, FunctionsMayCancelCallsDuringTheWalk)
{
    struct Case
    {
        const char* name;
        std::function<void(DelayedCallTest&)> cancel;
        Strings events;
    };
    const Case cases[] = {
        {"the next call", [](DelayedCallTest& t) {
             t.m_Manager->CancelDelayedCalls(t.m_Target->GetInstanceID(), &RecordCall, &NameIs, (void*)"b");
         }, {"a", "~b", "~a", "c", "~c"}},
        {"every call of the object, itself included", [](DelayedCallTest& t) {
             t.m_Manager->CancelAllDelayedCalls(t.m_Target->GetInstanceID());
         }, {"a", "~b", "~c", "~a"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Add("a", -3.0f, DCM::kRunDynamicFrameRate, 0.0f, [this, &c] { c.cancel(*this); });
        Add("b", -2.0f);
        Add("c", -1.0f);
        EXPECT_EQ(Update(DCM::kRunDynamicFrameRate), c.events);
        EXPECT_EQ(m_Manager->GetCallCount(), 0u);
    }
}

TEST_F(DelayedCallTest, CallsWithoutTheirObjectAreDroppedWithTheirCleanup)
{
    Label gone{"gone", nullptr};
    Label none{"none", nullptr};
    m_Manager->AddDelayedCall(&RecordCall, m_Target, -1.0f, &gone, 0.0f, &Cleanup, DCM::kRunDynamicFrameRate);
    m_Manager->AddDelayedCall(&RecordCall, nullptr, -1.0f, &none, 1.0f, &Cleanup, DCM::kRunDynamicFrameRate);
    Object::DeleteObject(m_Target);
    m_Target = nullptr;
    EXPECT_EQ(Update(DCM::kRunDynamicFrameRate), (Strings{"~gone", "~none"}));
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
}

TEST_F(DelayedCallTest, CancellingAndQueryingMatchObjectFunctionAndPredicate)
{
    GameObject* other = static_cast<GameObject*>(Object::CreateByClassID(ClassID::GameObject));
    InstanceID target = m_Target->GetInstanceID();
    Label x{"x", nullptr}, y{"y", nullptr}, z{"z", nullptr}, w{"w", nullptr};
    m_Manager->AddDelayedCall(&RecordCall, m_Target, 1.0f, &x, 0.0f, &Cleanup);
    m_Manager->AddDelayedCall(&RecordCall, m_Target, 2.0f, &y, 0.0f, &Cleanup);
    m_Manager->AddDelayedCall(&RecordOther, m_Target, 3.0f, &z, 0.0f, &Cleanup);
    m_Manager->AddDelayedCall(&RecordCall, other, 4.0f, &w, 0.0f, nullptr); // no clean-up

    EXPECT_TRUE(m_Manager->HasDelayedCall(target, &RecordCall, &NameIs, (void*)"y"));
    EXPECT_FALSE(m_Manager->HasDelayedCall(target, &RecordCall, &NameIs, (void*)"z"));
    EXPECT_TRUE(m_Manager->HasDelayedCall(other->GetInstanceID(), &RecordCall));
    EXPECT_EQ(m_Manager->GetCallCount(), 4u);

    m_Manager->CancelDelayedCalls(target, &RecordCall, &NameIs, (void*)"y");
    EXPECT_EQ(CallEvents(), (Strings{"~y"}));
    CallEvents().clear();
    m_Manager->CancelDelayedCallsOfEither(target, &RecordCall, &RecordOther);
    EXPECT_EQ(CallEvents(), (Strings{"~x", "~z"}));
    CallEvents().clear();
    m_Manager->CancelAllDelayedCalls(other->GetInstanceID());
    EXPECT_TRUE(CallEvents().empty());
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
    Object::DeleteObject(other);
}

TEST_F(DelayedCallTest, DestroyingTheManagerRunsOnlyTheCleanups)
{
    Add("b", 2.0f);
    Add("a", 1.0f);
    m_Manager->AddDelayedCall(&RecordCall, m_Target, 3.0f, nullptr, 0.0f, &Cleanup); // no user data: skipped
    Object::DeleteObject(m_Manager);
    m_Manager = nullptr;
    EXPECT_EQ(CallEvents(), (Strings{"~a", "~b"}));
}

TEST_F(DelayedCallTest, NotANumberTimesNeverRunAndNeverBlockOthers)
{
    Add("nan", std::numeric_limits<float>::quiet_NaN());
    Add("first", -2.0f);
    Add("second", -1.0f);
    Add("infinite", std::numeric_limits<float>::infinity());
    EXPECT_EQ(Update(DCM::kRunDynamicFrameRate), (Strings{"first", "~first", "second", "~second"}));
    EXPECT_EQ(m_Manager->GetCallCount(), 2u);
    EXPECT_TRUE(m_Manager->HasDelayedCall(m_Target->GetInstanceID(), &RecordCall, &NameIs, (void*)"nan"));
}

TEST_F(DelayedCallTest, ManagerLivesInItsSlotAndTakesNodesFromThePool)
{
    SetManagerSlot(kDelayedCallManagerSlot, m_Manager);
    EXPECT_EQ(GetDelayedCallManager(), m_Manager);
    Add("a", 1.0f);
    const NodePoolSet& pools = DelayedCallManager::GetNodePools();
    ASSERT_EQ(pools.GetPoolCount(), 1u);
    EXPECT_STREQ(pools.GetPool(0).GetName(), "mempoolalloc");
    EXPECT_EQ(pools.GetPool(0).GetAllocationSize(), 32768u);
    // Deleting the manager clears its slot.
    Object::DeleteObject(m_Manager);
    m_Manager = nullptr;
    EXPECT_EQ(GetDelayedCallManager(), nullptr);
}
