/*
 * Runs level loads to their end by stepping player frames, then checks which objects exist, which
 * level counts as loaded and what engine state was reset. The game of these tests has three
 * levels: level 0 holds object "A", level 1 "B" and level 2 "C". The recorded player events show
 * which objects got the level message and which are still updated.
 */
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Player/PlayerTestGame.h"

namespace
{
class LevelLoadingTest : public PlayerGameTest
{
protected:
    // Runs frames until the queued loads are done, giving the loading thread real time; at most
    // about 20 seconds.
    void FramesUntilLoaded()
    {
        for (int i = 0; i < 4000 && IsLoadingLevel(); i++)
        {
            Frame();
            Thread::Sleep(0.005);
        }
        // A fatal assertion leaves only this helper, so after a time-out Load carries on and its
        // own checks on the operation fail as well.
        ASSERT_FALSE(IsLoadingLevel());
    }
    // Takes either a name with index -1 or an empty name with an index. The operation is released
    // last because its state is read after the load has finished.
    void Load(const std::string& name, int index, bool additive = false, bool mustComplete = false)
    {
        AsyncOperation* operation = LoadLevelAsyncByNameOrIndex(name, index, additive, mustComplete);
        ASSERT_NE(operation, nullptr);
        FramesUntilLoaded();
        EXPECT_TRUE(operation->IsDone());
        EXPECT_EQ(operation->GetProgress(), 1.0f);
        operation->Release();
    }
};
}

TEST_F(LevelLoadingTest, ALevelSwitchReplacesTheSceneAndResetsTheEngineState)
{
    StartGame();
    Frame();
    // Moves generators 0 to 2 away from their starting state, so that a switch which failed to
    // reseed them would be caught below.
    for (int i = 0; i < 3; i++)
        GetEngineRandom(i).Next();
    testing::internal::CaptureStdout();
    Load("", 1);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(GetLoadedLevel(), 1);
    EXPECT_EQ(GetLoadedLevelName(), "Level1");
    EXPECT_EQ(GameObjectNames(), std::vector<std::string>{"B"});
    EXPECT_EQ(CountEvents("B.OnLevelWasLoaded 1"), 1);
    EXPECT_NE(printed.find("\nUnloading "), std::string::npos) << printed;
    // The generators start over as after start-up.
    for (int i = 0; i < 5; i++)
    {
        // Generator i is seeded with i + 1, so generator 0 must match a fresh one with seed 1 and
        // generator 4 one with seed 5.
        XorshiftRandom fresh(uint32_t(i + 1));
        EXPECT_EQ(GetEngineRandom(i).Next(), fresh.Next()) << i;
    }
    // The time since level load restarted at the switch, frames after the first one.
    EXPECT_LT(GetTimeManager().GetTimeSinceLevelLoad(), GetTimeManager().GetCurTime() - 0.01);
}

TEST_F(LevelLoadingTest, LevelsResolveByNameAndUnknownLevelsAreRefused)
{
    StartGame();
    Load("level2", -1, false, true); // the name compares without case
    EXPECT_EQ(GetLoadedLevel(), 2);
    EXPECT_EQ(GameObjectNames(), std::vector<std::string>{"C"});
    EXPECT_TRUE(CanStreamedLevelBeLoaded(2));
    // Levels 0 to 2 exist, which makes 3 the first index out of range.
    EXPECT_FALSE(CanStreamedLevelBeLoaded(3));
    EXPECT_TRUE(CanStreamedLevelBeLoadedByName("Level0"));

    LogRecorder log;
    // A refused load returns null, so there is no operation to release; the log line quotes both
    // the name and the index as given.
    EXPECT_EQ(LoadLevelAsyncByNameOrIndex("", 3, false, false), nullptr);
    EXPECT_EQ(log.Count("Level '' (3) couldn't be loaded because it has not been added to the build settings.\n"
                        "To add a level to the build settings use the menu File->Build Settings..."),
              1);
    EXPECT_EQ(LoadLevelAsyncByNameOrIndex("Nowhere", -1, false, false), nullptr);
    EXPECT_EQ(log.Count("Level 'Nowhere' (-1) couldn't be loaded"), 1);
}

TEST_F(LevelLoadingTest, KeptObjectsSurviveAndAreActiveBeforeTheLevelMessage)
{
    StartGame();
    // The pointer is used again after the switch, which is valid only because the object is kept.
    GameObject* a = FindGameObject("A");
    ASSERT_NE(a, nullptr);
    DontDestroyOnLoad(a);
    DontDestroyOnLoad(nullptr); // a null object is harmless
    Load("", 1);
    EXPECT_EQ(GameObjectNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(a->IsActive());
    EXPECT_EQ(a->GetHideFlags() & Object::kDontSaveHideFlag, 0); // the switch's mark is gone
    EXPECT_EQ(CountEvents("A.OnLevelWasLoaded 1"), 1);
    EXPECT_EQ(CountEvents("B.OnLevelWasLoaded 1"), 1);
    // Its components came along.
    EXPECT_EQ(a->GetComponentCount(), 2);
    EXPECT_NE(a->GetComponentAtIndex(1), nullptr);
    PlayerEvents().clear();
    Frame();
    EXPECT_EQ(CountEvents("A.Update"), 1);
}

TEST_F(LevelLoadingTest, AnAdditiveLoadKeepsTheSceneAndTheLoadedLevel)
{
    StartGame();
    Load("", 2, true);
    EXPECT_EQ(GameObjectNames(), (std::vector<std::string>{"A", "C"}));
    // An additive load leaves level 0 as the loaded one, and "C" gets no level message although it
    // has just arrived.
    EXPECT_EQ(GetLoadedLevel(), 0);
    EXPECT_EQ(CountEvents("C.OnLevelWasLoaded 2"), 0);
    PlayerEvents().clear();
    Frame();
    EXPECT_EQ(CountEvents("A.Update"), 1);
    EXPECT_EQ(CountEvents("C.Update"), 1);
}
