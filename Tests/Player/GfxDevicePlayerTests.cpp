#include <gtest/gtest.h>

#include <string>

#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceFrameService.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Player/PlayerTestGame.h"

// The player started as in batch mode: the device is created between the two halves of the
// engine start-up, and the frames run on the null device through its frame service.
TEST_F(PlayerGameTest, BatchModeRunsFramesOnTheNullDevice)
{
    TestGameOptions options;
    options.levels = {{"A"}};
    m_Folder = WriteTestGame(options);
    ASSERT_FALSE(m_Folder.empty());
    m_Services.Install();
    UseTestClock();

    static const char* const kArgs[] = {"/games/Player", "-batchmode", "-force-opengl"};
    ResetPlayerCommandLineOptions();
    ParsePlayerCommandLine(3, kArgs);
    ASSERT_TRUE(PlayerInitEngineNoGraphics(m_Folder, m_Folder));
    ASSERT_TRUE(InitializeGfxDevice());
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstLevel();

    ASSERT_TRUE(IsGfxDevicePresent());
    GfxDevice& device = GetGfxDevice();
    EXPECT_EQ(device.GetRenderer(), kGfxDeviceNull);
    ASSERT_EQ(GetEngineServices().graphics, &GetGfxDeviceFrameService());

    PlayerEvents().clear();
    LogRecorder log;
    Frame(true);
    Frame(true);
    device.GetFrameStats().AddDrawCall(2, 6);
    Frame(true); // presenting the previous frame resets the counters
    EXPECT_EQ(device.GetFrameStats().drawCalls, 0);
    EXPECT_EQ(CountEvents("A.Update"), 3);
    EXPECT_EQ(CountEvents("A.LateUpdate"), 3);
    // The device is usable, so the frame's rendering-side steps run; the recording graphics
    // service is no longer the one called.
    EXPECT_EQ(CountEvents("meshes.Skin"), 3);
    EXPECT_EQ(CountEvents("textures.UpdateVideos"), 3);
    EXPECT_EQ(CountEvents("gfx.BeginFrame"), 0);
    EXPECT_EQ(log.Count("Skipped rendering frame"), 0);
    EXPECT_EQ(GetPlayerFrameCount(), 3);

    ShutdownGfxDevice();
    EXPECT_FALSE(IsGfxDevicePresent());
    EXPECT_EQ(GetEngineServices().graphics, &m_Services.graphics);
    ResetPlayerCommandLineOptions();
}
