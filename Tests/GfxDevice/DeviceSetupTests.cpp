#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/Direct3D11/D3D11Interfaces.h"
#include "Platform/Direct3D9/D3D9Interfaces.h"
#include "Platform/Windows/Library.h"
#include "PlatformDependent/Win/StartupInfo.h"
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "Runtime/GfxDevice/GfxDeviceFrameService.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxNullDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace
{
// Parses a player command line; the argument strings live for the process, as the argument
// store needs.
void ParseCommandLine(const std::vector<std::string>& args)
{
    // The pointers taken below lead into the strings held here. When the outer vector grows it
    // moves the inner vectors, whose strings stay where they are, so pointers from earlier calls
    // stay valid.
    static std::vector<std::vector<std::string>> kept;
    static std::vector<std::vector<const char*>> pointers;
    kept.push_back(args);
    // The program path goes in before any pointer is taken, because inserting at the front shifts
    // the strings.
    kept.back().insert(kept.back().begin(), "/games/Player");
    pointers.emplace_back();
    for (const std::string& arg : kept.back())
        pointers.back().push_back(arg.c_str());
    // Clears the switches of an earlier call, which would otherwise still count in this one.
    ResetPlayerCommandLineOptions();
    ParsePlayerCommandLine(int(pointers.back().size()), pointers.back().data());
}

// Stand-in back-ends: each call is recorded by name; a kind listed as available gives a
// recording device of that kind, the others give null.
std::vector<std::string> gCalls;
std::vector<int> gAvailable;
std::vector<int> gDestroyed;

class StandInDevice : public RecordingGfxDevice
{
public:
    explicit StandInDevice(int kind) : RecordingGfxDevice(kind) {}
    ~StandInDevice() override { gDestroyed.push_back(GetRenderer()); }
};

// Notes the name before looking the kind up, so a failed attempt appears in the order too. The
// caller takes over the new device.
GfxDevice* MakeStandIn(const char* name, int kind)
{
    gCalls.push_back(name);
    for (int available : gAvailable)
        if (available == kind)
            return new StandInDevice(kind);
    return nullptr;
}

// The entries are matched by position, so their order must be that of the struct's members.
const GfxDeviceBackends kStandIns = {
    [](bool reference) { return MakeStandIn(reference ? "D3D9 REF" : "D3D9", kGfxDeviceD3D9); },
    [] { return MakeStandIn("D3D11", kGfxDeviceD3D11); },
    [] { return MakeStandIn("Null", kGfxDeviceNull); },
    [] { return MakeStandIn("OpenGL", kGfxDeviceOpenGL); },
    [] { return MakeStandIn("GLES11", kGfxDeviceGLES11); },
    [] { return MakeStandIn("GLES20", kGfxDeviceGLES20); },
};

// Every test starts without a device, with the default services and back-ends, and leaves it so.
class DeviceSetupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedCaps = gGraphicsCaps;
        gCalls.clear();
        gAvailable.clear();
        gDestroyed.clear();
    }
    // The device goes first, while the back-ends and services it was made with are still set; the
    // capability record comes back last, so changes made on the way are undone too.
    void TearDown() override
    {
        ShutdownGfxDevice();
        ResetGfxDeviceBackends();
        ResetEngineServices();
        ResetPlayerCommandLineOptions();
        UnregisterVirtualLibrary("d3d9.dll");
        UnregisterVirtualLibrary("d3d11.dll");
        gGraphicsCaps = m_SavedCaps;
    }
    // Initializes with the command line and returns what was printed.
    std::string Initialize(const std::vector<std::string>& args, bool expectDevice)
    {
        // Parsed before the capture starts, so the returned text holds what starting the device
        // prints and nothing from the parser.
        ParseCommandLine(args);
        PrintedLog log;
        EXPECT_EQ(InitializeGfxDevice(), expectDevice);
        EXPECT_EQ(IsGfxDevicePresent(), expectDevice);
        return log.Finish();
    }
    int CurrentKind() { return IsGfxDevicePresent() ? GetGfxDevice().GetRenderer() : -1; }

    GraphicsCapabilities m_SavedCaps;
};

// Makes a list comparable as one string: {"D3D9", "OpenGL"} gives "D3D9, OpenGL" and an empty list
// an empty string.
std::string Joined(const std::vector<std::string>& calls)
{
    std::string text;
    for (const std::string& call : calls)
        text += (text.empty() ? "" : ", ") + call;
    return text;
}

void* NoExports(const char*, void*)
{
    return nullptr;
}

IDirect3D9* NoDirect3D9(UINT)
{
    return nullptr;
}

HRESULT RefusingD3D11CreateDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT, ID3D11Device**,
                                  D3D_FEATURE_LEVEL*, ID3D11DeviceContext**)
{
    return E_FAIL;
}

// A Direct3D 9 runtime whose creation function answers null (no 9.0c), and a Direct3D 11
// runtime whose device creation fails.
void* ExportsCreateFunctions(const char* name, void*)
{
    if (std::strcmp(name, "Direct3DCreate9") == 0)
        return reinterpret_cast<void*>(&NoDirect3D9);
    if (std::strcmp(name, "D3D11CreateDevice") == 0)
        return reinterpret_cast<void*>(&RefusingD3D11CreateDevice);
    return nullptr;
}
}

// The creation order with stand-in back-ends: which constructors run, in which order, what
// device results and which "Forcing" line is printed.
TEST_F(DeviceSetupTest, ChoosesTheBackEndFromTheCommandLineInAFixedOrder)
{
    struct Case
    {
        std::vector<std::string> args;
        std::vector<int> available;
        std::string calls;
        int kind; // -1: no device
        const char* forcing;
    };
    // The order of the switches does not decide: OpenGL ES 1.1 wins over OpenGL either way round.
    // With -force-d3d11 and OpenGL alone available, Direct3D 11 and then Direct3D 9 answer null
    // before OpenGL is made. In the last case the forced OpenGL device is made first and the
    // reference device then takes over; the upper-case switch is accepted too.
    const Case cases[] = {
        {{}, {kGfxDeviceD3D9, kGfxDeviceOpenGL}, "D3D9", kGfxDeviceD3D9, nullptr},
        {{}, {kGfxDeviceOpenGL}, "D3D9, OpenGL", kGfxDeviceOpenGL, nullptr},
        {{}, {}, "D3D9, OpenGL", -1, nullptr},
        {{"-batchmode"}, {kGfxDeviceNull}, "Null", kGfxDeviceNull, "Forcing null graphics device\n"},
        {{"-batchmode", "-force-opengl"}, {kGfxDeviceNull, kGfxDeviceOpenGL}, "Null", kGfxDeviceNull,
         "Forcing null graphics device\n"},
        {{"-force-opengl"}, {kGfxDeviceOpenGL}, "OpenGL", kGfxDeviceOpenGL, "Forcing OpenGL graphics device\n"},
        {{"-force-d3d11"}, {kGfxDeviceD3D11}, "D3D11", kGfxDeviceD3D11, "Forcing Direct3D 11 graphics device\n"},
        // A forced kind that cannot be made falls back to Direct3D 9, then OpenGL, unreported.
        {{"-force-d3d11"}, {kGfxDeviceD3D9}, "D3D11, D3D9", kGfxDeviceD3D9, "Forcing Direct3D 11 graphics device\n"},
        {{"-force-d3d11"}, {kGfxDeviceOpenGL}, "D3D11, D3D9, OpenGL", kGfxDeviceOpenGL, "Forcing Direct3D 11 graphics device\n"},
        {{"-force-opengl", "-force-d3d11"}, {kGfxDeviceD3D11, kGfxDeviceOpenGL}, "D3D11", kGfxDeviceD3D11,
         "Forcing Direct3D 11 graphics device\n"},
        {{"-force-gles11", "-force-opengl"}, {kGfxDeviceGLES11, kGfxDeviceOpenGL}, "GLES11", kGfxDeviceGLES11,
         "Forcing OpenGL ES 1.1 graphics device\n"},
        {{"-force-opengl", "-force-gles11"}, {kGfxDeviceGLES11, kGfxDeviceOpenGL}, "GLES11", kGfxDeviceGLES11,
         "Forcing OpenGL ES 1.1 graphics device\n"},
        {{"-force-gles20", "-force-gles11"}, {kGfxDeviceGLES11, kGfxDeviceGLES20}, "GLES20", kGfxDeviceGLES20,
         "Forcing OpenGL ES 2.0 graphics device\n"},
        {{"-force-d3d9-ref"}, {kGfxDeviceD3D9}, "D3D9 REF", kGfxDeviceD3D9, nullptr},
        {{"-force-d3d9"}, {kGfxDeviceD3D9, kGfxDeviceOpenGL}, "D3D9", kGfxDeviceD3D9, nullptr},
        {{"-force-d3d9"}, {kGfxDeviceOpenGL}, "D3D9, OpenGL", kGfxDeviceOpenGL, nullptr},
        {{"-force-opengl", "-force-d3d9"}, {kGfxDeviceD3D9, kGfxDeviceOpenGL}, "D3D9", kGfxDeviceD3D9, nullptr},
        {{"-force-d3d9", "-force-opengl"}, {kGfxDeviceD3D9, kGfxDeviceOpenGL}, "D3D9", kGfxDeviceD3D9, nullptr},
        {{"-FORCE-OPENGL", "-force-d3d9-ref"}, {kGfxDeviceOpenGL, kGfxDeviceD3D9}, "OpenGL, D3D9 REF", kGfxDeviceD3D9,
         "Forcing OpenGL graphics device\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Joined(c.args));
        SetGfxDeviceBackends(kStandIns);
        gCalls.clear();
        gAvailable = c.available;
        std::string printed = Initialize(c.args, c.kind != -1);
        EXPECT_EQ(Joined(gCalls), c.calls);
        EXPECT_EQ(CurrentKind(), c.kind);
        // Prefixes that tell the five lines apart; "Forcing OpenGL graphics" does not match the ES
        // lines. Testing all five means an unexpected line fails as well as a missing one.
        const char* const kForcing[] = {"Forcing Direct3D 11", "Forcing null", "Forcing OpenGL ES 1.1", "Forcing OpenGL ES 2.0",
                                        "Forcing OpenGL graphics"};
        for (const char* forcing : kForcing)
        {
            const bool expected = c.forcing != nullptr && std::strncmp(c.forcing, forcing, std::strlen(forcing)) == 0;
            EXPECT_EQ(printed.find(forcing) != std::string::npos, expected) << forcing;
        }
        if (c.forcing != nullptr)
        {
            EXPECT_NE(printed.find(c.forcing), std::string::npos);
        }
        // Derived from the expected calls: OpenGL tried right after Direct3D 9 is the fallback,
        // even when it fails too. "OpenGL, D3D9 REF" does not contain the pair, so no fallback
        // line is expected.
        const bool fellBack = c.calls.find("D3D9, OpenGL") != std::string::npos;
        EXPECT_EQ(printed.find("D3D9 initialization failed, using OpenGL\n") != std::string::npos, fellBack) << printed;
        // A device left alive would be kept by the next start and no back-end would be called.
        ShutdownGfxDevice();
    }
}

// The reference device takes the place of a forced device, which is destroyed rather than
// leaked; when the reference device is missing the start-up fails with its message.
TEST_F(DeviceSetupTest, TheReferenceDeviceReplacesAForcedDeviceAndDestroysIt)
{
    SetGfxDeviceBackends(kStandIns);
    gAvailable = {kGfxDeviceOpenGL, kGfxDeviceD3D9};
    Initialize({"-force-opengl", "-force-d3d9-ref"}, true);
    EXPECT_EQ(CurrentKind(), kGfxDeviceD3D9);
    // One entry alone: the forced device is gone and the reference device that replaced it is
    // still alive.
    EXPECT_EQ(gDestroyed, std::vector<int>{kGfxDeviceOpenGL});
    ShutdownGfxDevice();

    // Emptied after the shutdown, so that a device destroyed by it does not count for the second
    // half.
    gDestroyed.clear();
    // Without Direct3D 9 the forced OpenGL device is still made first, and it must be destroyed
    // even though the start then fails.
    gAvailable = {kGfxDeviceOpenGL};
    const std::string message = "Failed to initialize Direct3D 9 REF device.\r\nMake sure you have DX9 SDK installed.";
    std::string printed = Initialize({"-force-opengl", "-force-d3d9-ref"}, false);
    EXPECT_EQ(gDestroyed, std::vector<int>{kGfxDeviceOpenGL});
    EXPECT_NE(printed.find(message + "\n"), std::string::npos);
    const std::string& info = GetStartupInfoText();
    EXPECT_EQ(info.substr(info.size() - message.size()), message);
    EXPECT_EQ(printed.find("D3D9 initialization failed"), std::string::npos);
    EXPECT_FALSE(IsGfxDeviceFrameServiceInstalled());
}

// On this host: no Direct3D runtime, so the fallback ends at the OpenGL kind, whose device draws
// nothing yet; only the reference rasterizer, which never falls back, gets no device.
TEST_F(DeviceSetupTest, WithoutADirect3DRuntimeTheFallbackEndsAtTheOpenGLDevice)
{
    // The OpenGL device starts by describing the driver it found.
    const char* blank = "OpenGL:\n    Version:  OpenGL ";
    std::string printed = Initialize({}, true);
    // Searching backwards from position 0 can match at the start only, so this is a prefix test;
    // the driver's own description follows and is left open.
    EXPECT_EQ(printed.rfind(std::string("d3d: no D3D9 installed\n"
                                        "D3D9 initialization failed, using OpenGL\n") + blank, 0), 0u) << printed;
    EXPECT_EQ(CurrentKind(), kGfxDeviceOpenGL);
    EXPECT_TRUE(IsGfxDeviceFrameServiceInstalled());
    ShutdownGfxDevice();

    printed = Initialize({"-force-d3d11"}, true);
    EXPECT_EQ(printed.rfind(std::string("Forcing Direct3D 11 graphics device\n"
                                        "d3d: no D3D11 installed\n"
                                        "d3d: no D3D9 installed\n"
                                        "D3D9 initialization failed, using OpenGL\n") + blank, 0), 0u) << printed;
    ShutdownGfxDevice();

    printed = Initialize({"-force-d3d9-ref"}, false);
    EXPECT_EQ(printed, "d3d: no D3D9 installed\n"
                       "Failed to initialize Direct3D 9 REF device.\r\nMake sure you have DX9 SDK installed.\n");

    // Batch mode wins over the forced Direct3D 11, so no line about a missing runtime comes before
    // the null device's.
    printed = Initialize({"-batchmode", "-force-d3d11"}, true);
    EXPECT_EQ(printed.rfind("Forcing null graphics device\nNullGfxDevice:\n", 0), 0u) << printed;
    EXPECT_EQ(CurrentKind(), kGfxDeviceNull);
    EXPECT_EQ(gGraphicsCaps.rendererString, "Null Device");
}

// Stand-in runtime modules registered with the Windows layer: a module without its creation
// function, and one whose creation function gives nothing.
TEST_F(DeviceSetupTest, Direct3DRuntimeModulesAreLoadedAndCheckedThroughTheWindowsLayer)
{
    struct Case
    {
        VirtualLibraryLookup lookup;
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        {&NoExports, {}, "d3d: Direct3DCreate9 not found\n"},
        {&ExportsCreateFunctions, {}, "d3d: no 9.0c available\n"},
        {&ExportsCreateFunctions, {"-force-d3d9-ref"}, "d3d: no 9.0c available\n"},
        {&NoExports, {"-force-d3d11"}, "d3d: D3D11CreateDevice not found\n"},
        {&ExportsCreateFunctions, {"-force-d3d11"}, "d3d: no d3d11 available\n"},
    };
    for (const Case& c : cases)
    {
        // Both modules get the same lookup, so a failed Direct3D 11 start falls back to a Direct3D
        // 9 that fails too; hence the search for one line among several.
        RegisterVirtualLibrary("d3d9.dll", c.lookup, nullptr);
        RegisterVirtualLibrary("d3d11.dll", c.lookup, nullptr);
        // Everything but the reference rasterizer falls back to the blank OpenGL device.
        const bool reference = !c.args.empty() && c.args[0] == "-force-d3d9-ref";
        std::string printed = Initialize(c.args, !reference);
        EXPECT_NE(printed.find(c.expected), std::string::npos) << printed;
        EXPECT_EQ(printed.find("no D3D9 installed"), std::string::npos) << printed;
        ShutdownGfxDevice();
    }
}

TEST_F(DeviceSetupTest, TheAdapterSwitchIsKeptForTheDirect3DContext)
{
    // A missing or non-numeric value gives adapter 0, the same as no switch.
    const std::pair<std::vector<std::string>, unsigned int> cases[] = {
        {{"-adapter", "2"}, 2u}, {{"-adapter"}, 0u}, {{"-adapter", "x"}, 0u}, {{}, 0u}};
    SetGfxDeviceBackends(kStandIns);
    gAvailable = {kGfxDeviceD3D9};
    for (const auto& [args, index] : cases)
    {
        Initialize(args, true);
        EXPECT_EQ(GetGfxDeviceAdapterIndex(), index) << Joined(args);
        ShutdownGfxDevice();
    }
}

TEST_F(DeviceSetupTest, ASecondInitializationKeepsTheDevice)
{
    SetGfxDeviceBackends(kStandIns);
    gAvailable = {kGfxDeviceD3D9, kGfxDeviceOpenGL};
    Initialize({}, true);
    GfxDevice* first = &GetGfxDevice();
    gCalls.clear();
    LogRecorder log;
    // The second start counts as a success although nothing is made and the switch has no effect
    // on the device.
    Initialize({"-force-opengl"}, true);
    EXPECT_EQ(&GetGfxDevice(), first);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(log.Count("a graphics device exists already"), 1);
}

// The player loop reaches the device through the frame service that creation installs and the
// shutdown removes again.
TEST_F(DeviceSetupTest, TheFrameServiceForwardsToTheDeviceWhileItExists)
{
    // Stands for the service in place before the device, so the end of the test can show that the
    // shutdown puts it back.
    GraphicsFrameService previous;
    EngineServices services = {};
    services.graphics = &previous;
    SetEngineServices(services);

    SetGfxDeviceBackends(kStandIns);
    gAvailable = {kGfxDeviceD3D9};
    Initialize({}, true);
    GraphicsFrameService& graphics = *GetEngineServices().graphics;
    ASSERT_EQ(&graphics, &GetGfxDeviceFrameService());
    RecordingGfxDevice& device = static_cast<RecordingGfxDevice&>(GetGfxDevice());
    device.ClearCalls();

    EXPECT_TRUE(graphics.IsDevicePresent());
    graphics.BeginFrame();
    graphics.EndFrame();
    graphics.PresentFrame();
    graphics.InvalidateState();
    EXPECT_EQ(Joined(device.GetCalls()), "BeginFrame, EndFrame, PresentFrame, InvalidateState");
    // Gives the counters something to lose, so zeros afterwards prove the reset.
    device.GetFrameStats().AddDrawCall(12, 36);
    graphics.ResetFrameStatistics();
    EXPECT_EQ(device.GetFrameStats().drawCalls, 0);
    EXPECT_EQ(device.GetFrameStats().triangles, 0);
    EXPECT_TRUE(graphics.IsDeviceUsable());
    device.SetDeviceLost(true);
    EXPECT_FALSE(graphics.IsDeviceUsable());

    // Destroyed behind the service's back: it answers as having no device.
    DestroyGfxDevice();
    // From here the device reference is dead and must not be used. Without a device the service
    // still answers usable, so a caller must ask IsDevicePresent to tell the two apart; the calls
    // below have to return without touching a device.
    EXPECT_FALSE(graphics.IsDevicePresent());
    EXPECT_TRUE(graphics.IsDeviceUsable());
    graphics.BeginFrame();
    graphics.ResetFrameStatistics();
    graphics.InvalidateState();

    ShutdownGfxDevice();
    EXPECT_EQ(GetEngineServices().graphics, &previous);
}
