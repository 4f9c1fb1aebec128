/*
 * Steps the player loop with recording services and managers in place of real ones, and checks
 * what each frame did. The recorders add "label.call" strings to one shared list, so a test can
 * compare the order of a whole frame or count single calls. Events add up over frames, so tests
 * that look at particular frames run some first and then clear the list. Delayed calls serve to
 * mark the passes of a frame and to act from inside one.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Player/PlayerTestGame.h"

namespace
{
// The user data is a C string that must still exist when the pass runs.
void RecordDelayedCall(Object*, void* userData)
{
    RecordPlayerEvent(static_cast<const char*>(userData));
}

// The recording managers in the physics, network and master-server slots.
void InstallRecordingManagers()
{
    const std::pair<int, const char*> slots[] = {{kPhysicsManagerSlot, "physics"},
                                                 {kNetworkManagerSlot, "network"},
                                                 {kMasterServerInterfaceSlot, "master"}};
    for (auto [slot, label] : slots)
    {
        PlayerTestManager* manager = static_cast<PlayerTestManager*>(Object::CreateByClassID(PlayerTestManager::kClassID));
        // One class fills all three slots; the label is what tells its events apart, as in
        // "physics.FixedStep" and "network.NetworkUpdate".
        manager->m_Label = label;
        SetManagerSlot(slot, manager);
    }
}

// One call per delayed-call pass, due at once; each runs in the first pass of its mode.
void QueueDelayedCalls(Object& owner)
{
    // Static, because the queued calls keep bare pointers to these names and run after this
    // function has returned.
    static const char* const kNames[] = {"delayed.startup", "delayed.fixed", "delayed.dynamic", "delayed.endOfFrame"};
    const int modes[] = {DelayedCallManager::kRunStartupFrame, DelayedCallManager::kRunFixedFrameRate,
                         DelayedCallManager::kRunDynamicFrameRate, DelayedCallManager::kEndOfFrame};
    for (int i = 0; i < 4; i++)
        GetDelayedCallManager()->AddDelayedCall(&RecordDelayedCall, PPtr<Object>(&owner), 0.0f,
                                                const_cast<char*>(kNames[i]), 0.0f, nullptr, modes[i]);
}

// Throws when no recorder has the label, since callers use the reference at once and have no null
// to test for.
Object& RecorderOf(const char* label)
{
    std::vector<Object*> recorders;
    Object::FindAllDerivedObjectPointers(PlayerTestRecorder::kClassID, &recorders);
    for (Object* recorder : recorders)
        if (static_cast<PlayerTestRecorder*>(recorder)->m_Label == label)
            return *recorder;
    throw std::runtime_error("no recorder");
}
}

TEST_F(PlayerGameTest, AFrameRunsItsStepsInOrder)
{
    StartGame();
    InstallRecordingManagers();
    Frame();
    Frame();
    // A frame with exactly one fixed step.
    PlayerEvents().clear();
    // Queued after the list is cleared, so that the four markers fall into the one frame being
    // compared.
    QueueDelayedCalls(RecorderOf("A"));
    Frame();
    // The whole list is compared, so a step added to or moved in the loop has to be changed here
    // too. "animation.Update" is expected twice: once in the fixed step and once after the dynamic
    // delayed calls.
    std::vector<std::string> expected = {
        "procedural.Update", "screen.SetAllowCursorHide", "gfx.PresentFrame", "gfx.ResetFrameStatistics",
        "gfx.BeginFrame", "rendering.BeginSceneFrame",
        "textures.GarbageCollectTemporaries", "gui.GarbageCollectTextMeshes", "input.ProcessInput", "delayed.startup",
        "physics.BeforeFixedSteps", "audio.FixedUpdate", "A.FixedUpdate", "animation.Update", "physics.FixedStep",
        "delayed.fixed", "physics.AfterFixedSteps", "gui.DoGUIEvents", "scripting.SendMouseEvents.DoSendMouseEvents",
        "A.Update", "delayed.dynamic", "animation.Update", "physics.AfterBehaviourUpdate", "network.NetworkUpdate",
        "master.NetworkUpdate", "A.LateUpdate", "audio.Update", "meshes.UpdateParticles", "physics.BeforeRendering",
        "rendering.UpdateQueuedRenderers", "meshes.Skin", "textures.UpdateVideos",
        "rendering.RenderCamerasWithTargets", "rendering.RenderScreenCameras", "gui.Repaint", "delayed.endOfFrame",
        "rendering.DeleteOneFrameRenderers", "screenshots.Capture", "gfx.EndFrame", "screen.ApplyPendingChanges",
        "input.EndFrame"};
    EXPECT_EQ(PlayerEvents(), expected);
    // The two frames before the clear count as well: 2 + 1 = 3.
    EXPECT_EQ(GetPlayerFrameCount(), 3);
}

TEST_F(PlayerGameTest, TheFirstFramePresentsNothingAndBatchModeNeitherPresentsNorRenders)
{
    StartGame();
    Frame(true);
    Frame(true);
    EXPECT_EQ(CountEvents("gfx.PresentFrame"), 0);
    // Two frames have run, and only the second resets the statistics.
    EXPECT_EQ(CountEvents("gfx.ResetFrameStatistics"), 1); // not on the first frame
    EXPECT_EQ(CountEvents("screen.SetAllowCursorHide"), 0);
    EXPECT_EQ(CountEvents("rendering.RenderScreenCameras"), 0);
    QueueDelayedCalls(RecorderOf("A"));
    Frame(true);
    // End-of-frame calls still run in a frame that renders nothing, so work queued for that pass
    // is not held up by batch mode.
    EXPECT_EQ(CountEvents("delayed.endOfFrame"), 1);
}

TEST_F(PlayerGameTest, ANestedFrameIsRefused)
{
    StartGame();
    LogRecorder log;
    // The delayed call runs inside the frame's start-up pass, so its own PlayerLoop call is
    // nested. That call must be turned away with a log line; the single "A.Update" shows that it
    // ran no second update.
    GetDelayedCallManager()->AddDelayedCall([](Object*, void*) { PlayerLoop(true, true); }, PPtr<Object>(&RecorderOf("A")),
                                            0.0f, nullptr, 0.0f, nullptr, DelayedCallManager::kRunStartupFrame);
    Frame();
    EXPECT_EQ(log.Count("PlayerLoop called recursively!"), 1);
    EXPECT_EQ(CountEvents("A.Update"), 1);
}

TEST_F(PlayerGameTest, ALostDeviceSkipsRenderingWhileTheGameGoesOn)
{
    StartGame();
    InstallRecordingManagers();
    m_Services.graphics.usable = false;
    LogRecorder log;
    for (int i = 0; i < 3; i++)
        Frame();
    EXPECT_EQ(log.Count("Skipped rendering frame because GfxDevice is in invalid state (device lost)"), 3);
    EXPECT_EQ(CountEvents("A.Update"), 3);
    // How many fixed steps fall into three frames depends on their length, so only a minimum is
    // checked.
    EXPECT_GE(CountEvents("physics.FixedStep"), 1);
    for (const char* skipped : {"rendering.RenderScreenCameras", "gui.Repaint", "meshes.Skin", "physics.BeforeRendering",
                                "textures.UpdateVideos"})
        EXPECT_EQ(CountEvents(skipped), 0) << skipped;
}

TEST_F(PlayerGameTest, TheTargetFrameRateFollowsVSyncRefreshAndTarget)
{
    StartGame();
    // A reference to the current level's settings, so that writing vSyncCount below changes what
    // GetTargetFrameRate reads.
    QualitySetting& level = GetQualitySettingsPtr()->GetLevel(GetQualitySettingsPtr()->GetCurrentIndex());
    struct Case
    {
        int target, vSync, refresh, expected;
    };
    // Without vSync the target counts: -1 and 5000 both give 1000, while 30 and 0 pass through.
    // With vSync the refresh rate is divided by the count and the target is ignored: 60 / 2 = 30.
    // A refresh rate of 0 or below is taken as 60, so 0 with count 2 gives 30 and -5 with count 1
    // gives 60.
    const Case cases[] = {
        {-1, 0, 60, 1000}, {5000, 0, 60, 1000}, {30, 0, 60, 30}, {0, 0, 60, 0},
        {-1, 2, 60, 30},   {-1, 2, 0, 30},      {-1, 1, 75, 75}, {200, 1, -5, 60},
    };
    for (const Case& c : cases)
    {
        SetScriptTargetFrameRate(c.target);
        level.vSyncCount = c.vSync;
        m_Services.screen.refreshRate = c.refresh;
        EXPECT_EQ(GetTargetFrameRate(), c.expected) << c.target << " " << c.vSync << " " << c.refresh;
    }
}

TEST_F(PlayerGameTest, TimeScaleZeroRunsTheZeroStepAndNoFixedSteps)
{
    StartGame();
    InstallRecordingManagers();
    Frame();
    Frame();
    GetTimeManager().SetTimeScale(0.0f);
    Frame(); // catches up with the time already due
    PlayerEvents().clear();
    Frame();
    Frame();
    // Each paused frame takes one zero step in place of the fixed steps, while behaviours go on
    // being updated.
    EXPECT_EQ(CountEvents("physics.ZeroTimeStep"), 2);
    EXPECT_EQ(CountEvents("physics.FixedStep"), 0);
    EXPECT_EQ(CountEvents("A.Update"), 2);
}

TEST_F(PlayerGameTest, FocusingATextFieldResetsTheAxesOnce)
{
    StartGame();
    // A lambda passed as a plain function pointer cannot capture, so it reaches the recording
    // input through the engine services. The flag is set during the first frame's dynamic pass and
    // stays set.
    GetDelayedCallManager()->AddDelayedCall([](Object*, void*) {
        static_cast<RecordingInput*>(GetEngineServices().input)->textFieldInput = true;
    }, PPtr<Object>(&RecorderOf("A")), 0.0f, nullptr, 0.0f, nullptr, DelayedCallManager::kRunDynamicFrameRate);
    Frame();
    Frame();
    // The reset follows the change to text input, not the state itself: the field keeps its focus
    // through the second frame without another reset.
    EXPECT_EQ(CountEvents("input.ResetInputAxes"), 1);
}
