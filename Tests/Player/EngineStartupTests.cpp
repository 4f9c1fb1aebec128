/*
 * Starts the engine on small game folders written for each test, tries folders it must refuse, and
 * shuts it down again. A folder goes from WriteTestGame into the start-up calls, and the outcome
 * is read from the manager slots, the object count and the shared event log. That log keeps
 * growing until it is cleared, so a test that counts the events of one frame empties it first.
 */
#include <gtest/gtest.h>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "PlatformDependent/Win/StartupInfo.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Player/PlayerTestGame.h"

namespace
{
// The outer loop walks the log, so the result keeps log order whatever the order of the prefixes.
// An event matching two prefixes would be picked twice, so the prefixes must not overlap.
std::vector<std::string> EventsStartingWith(const std::vector<std::string>& prefixes)
{
    std::vector<std::string> picked;
    for (const std::string& event : PlayerEvents())
        for (const std::string& prefix : prefixes)
            if (event.rfind(prefix, 0) == 0)
                picked.push_back(event);
    return picked;
}

int CountObjects()
{
    return Object::FindAllDerivedObjects(ClassID::Object, nullptr);
}
}

TEST_F(PlayerGameTest, StartUpLoadsTheManagersAndTheFirstLevel)
{
    // Two levels, "A" and "B", give the level count of 2 below, and level 0 holds the object whose
    // update is counted at the end.
    m_Folder = WriteTestGame({{{"A"}, {"B"}}});
    ASSERT_FALSE(m_Folder.empty());
    m_Services.Install();
    ASSERT_TRUE(StartTestPlayer(m_Folder));

    // The managers stored in "mainData" fill their slots; the others start with defaults.
    ASSERT_NE(GetManagerBySlot(kPlayerSettingsSlot), nullptr);
    EXPECT_EQ(GetManagerBySlot(kPlayerSettingsSlot)->GetClassID(), ClassID::PlayerSettings);
    EXPECT_EQ(GetBuildSettings().GetLevelCount(), 2);
    GameManager* tags = GetManagerBySlot(kTagManagerSlot);
    ASSERT_NE(tags, nullptr);
    EXPECT_STREQ(tags->GetName(), "TagManager");
    ASSERT_NE(GetManagerBySlot(kInputManagerSlot), nullptr);
    EXPECT_TRUE(GetManagerBySlot(kInputManagerSlot)->IsPersistent());
    EXPECT_EQ(GetLoadedLevel(), 0);

    // Instance IDs continue above the floor.
    EXPECT_GE(GetPersistentManager().GetInstanceIDFromPath("some other file", 1), 10002);
    Object* made = Object::CreateByClassID(ClassID::GameObject);
    EXPECT_LE(made->GetInstanceID(), -10002);
    Object::DeleteObject(made);

    // The engine's own steps in start-up order, then the first level's object runs.
    EXPECT_EQ(EventsStartingWith({"textures.", "screen.", "gui.Create", "shaders."}),
              (std::vector<std::string>{"textures.CreatePool", "screen.Create", "gui.CreateDispatcher", "shaders.Start",
                                        "shaders.CreateDefault"}));
    PlayerEvents().clear();
    Frame();
    EXPECT_EQ(CountEvents("A.Update"), 1);
}

TEST_F(PlayerGameTest, StartUpRefusesAFolderWithoutMainDataOrWithAWrongManager)
{
    EnsurePlayerTestClasses();
    std::string empty = WriteTestGame({{{"A"}}});
    ASSERT_FALSE(empty.empty());
    DeletePath(empty + "/mainData");
    EXPECT_FALSE(PlayerInitEngineNoGraphics(empty, empty));
    EXPECT_EQ(GetPersistentManagerPtr(), nullptr);
    // This folder is held in a local variable, not in m_Folder, so the test deletes it itself.
    DeletePath(empty);

    // The version string is spelled out only to reach the third field, whose false makes the start
    // fail at the first manager, index 0.
    m_Folder = WriteTestGame({{{"A"}}, "3.4.0f5", false});
    EXPECT_FALSE(PlayerInitEngineNoGraphics(m_Folder, m_Folder));
    EXPECT_EQ(GetStartupInfoText(), "Could not preload global game manager #0");
}

TEST_F(PlayerGameTest, ShutdownDestroysEveryObjectInReverseOrder)
{
    StartGame();
    GameObject* kept = static_cast<GameObject*>(Object::CreateByClassID(ClassID::GameObject));
    kept->Reset();
    kept->SetHideFlags(Object::kDontSaveHideFlag);
    Object* loose = Object::CreateByClassID(ClassID::Transform);
    loose->SetHideFlags(Object::kDontSaveHideFlag);
    // Checked before the shutdown so that the null result afterwards proves a change.
    ASSERT_NE(GetRendererSharedTransform(), nullptr);

    ShutdownEngine();
    EXPECT_EQ(CountObjects(), 0);
    EXPECT_EQ(GetRendererSharedTransform(), nullptr);
    for (int slot = 0; slot < kManagerSlotCount; slot++)
        EXPECT_EQ(GetManagerBySlot(slot), nullptr) << slot;
    // Compared in log order: the shaders are cleaned up before the texture pool goes, and the
    // screen is released last.
    EXPECT_EQ(EventsStartingWith({"gui.", "textures.", "shaders.", "screen."}),
              (std::vector<std::string>{"gui.FlushTextMeshes", "gui.FlushTextMeshes", "textures.ReleaseAllTemporaries",
                                        "shaders.ClearCurrent", "shaders.Cleanup", "textures.DestroyPool",
                                        "gui.DestroyDispatcher", "screen.Release"}));
    delete GetPersistentManagerPtr();
}

