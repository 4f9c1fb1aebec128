// Distant trees and grass quads drawn with the built-in terrain shaders on every device the player
// runs here (Mesa llvmpipe through EGL, no display): desktop OpenGL with and without programs, and
// OpenGL ES 2.0 and 1.1. Without a vertex program (the fixed-function fallbacks) the renderers set
// the quads' corners themselves, so the trees and the grass still cover the screen where they stand,
// and nothing shows the error shader's colour.

#include <memory>
#include <string>

#include "Platform/Windows/Window.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengles/GLESEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Terrain/DetailRenderer.h"
#include "Runtime/Terrain/TerrainShaderLookup.h"
#include "Runtime/Terrain/TreeRenderer.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Rendering/Pixels/CameraPixelTestSupport.h"
#include "Tests/Terrain/TerrainRenderingTestSupport.h"

namespace
{
enum class TestDevice
{
    kOpenGL,
    kOpenGLWithoutPrograms,
    kOpenGLES20,
    kOpenGLES11,
};

std::string DeviceName(const ::testing::TestParamInfo<TestDevice>& info)
{
    switch (info.param)
    {
    case TestDevice::kOpenGL: return "OpenGL";
    case TestDevice::kOpenGLWithoutPrograms: return "OpenGLWithoutPrograms";
    case TestDevice::kOpenGLES20: return "OpenGLES20";
    case TestDevice::kOpenGLES11: return "OpenGLES11";
    }
    return "Unknown";
}

constexpr int kShotWidth = 128;
constexpr int kShotHeight = 96;

// The camera tests' scene on the device of the parameter, drawing into a window of the shot's size.
class DeviceCameraTest : public CameraTestBase, public ::testing::WithParamInterface<TestDevice>
{
protected:
    void SetUp() override
    {
        CameraTestBase::SetUp();
        gGraphicsCaps = GraphicsCapabilities();
        const TestDevice device = GetParam();
        if (device == TestDevice::kOpenGL || device == TestDevice::kOpenGLWithoutPrograms)
        {
            GfxDevice* gl = CreateGfxDeviceGL();
            ASSERT_NE(gl, nullptr) << "no OpenGL through EGL on this machine";
            SetGfxDevice(gl);
            ASSERT_TRUE(GetEngineServices().glContext->CreateWindowContext(nullptr, kShotWidth, kShotHeight, 0));
            // The device then runs no program: every shader draws through its fixed-function fallback.
            if (device == TestDevice::kOpenGLWithoutPrograms)
                gGraphicsCaps.hasGLSL = false;
        }
        else
        {
            // Both OpenGL ES devices call through one table: each test loads its own device's entries.
            const bool es11 = device == TestDevice::kOpenGLES11;
            GfxDevice* es = nullptr;
            StdoutCapture capture;
            ResetGLESExtensionCache();
            if (es11 ? LoadGLES11EntryPoints() : LoadGLES20EntryPoints())
                es = es11 ? CreateGfxDeviceGLES() : CreateGfxDeviceGLES20();
            const std::string log = capture.Finish();
            ASSERT_NE(es, nullptr) << "no OpenGL ES through EGL on this machine: " << log;
            SetGfxDevice(es);
            WNDCLASSEXW windowClass = {0, DefWindowProcW, 0, GetModuleHandleW(nullptr), L"KorvuTerrainDeviceTestClass"};
            RegisterClassExW(&windowClass);
            m_Window = CreateWindowExW(0, L"KorvuTerrainDeviceTestClass", L"Terrain", WS_POPUP, 0, 0, kShotWidth, kShotHeight,
                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            ASSERT_NE(m_Window, nullptr);
            ASSERT_TRUE(GetEngineServices().glContext->RecreateSurface(m_Window));
        }
        m_RenderManager->SetWindowRect(Rectf(0, 0, kShotWidth, kShotHeight));
        m_Settings = static_cast<RenderSettings*>(Object::CreateByClassID(ClassID::RenderSettings));
        m_Settings->Reset();
        SetManagerSlot(kRenderSettingsSlot, m_Settings);
    }
    void TearDown() override
    {
        CameraTestBase::TearDown();
        SetManagerSlot(kRenderSettingsSlot, nullptr);
        Object::DeleteObject(m_Settings);
        if (IsGfxDevicePresent())
            DestroyGfxDevice();
        if (m_Window != nullptr)
        {
            DestroyWindow(m_Window);
            ResetWindowLayer();
        }
        gGraphicsCaps = GraphicsCapabilities();
    }
    void RenderFrame()
    {
        Renderer::UpdateQueuedRenderers();
        NextFrame();
        m_RenderManager->RenderCamerasWithTargets();
        m_RenderManager->RenderScreenCameras();
    }
    std::vector<uint8_t> Shot()
    {
        std::vector<uint8_t> rgba(size_t(kShotWidth) * kShotHeight * 4);
        EXPECT_TRUE(GetGfxDevice().CaptureScreenshot(0, 0, kShotWidth, kShotHeight, rgba.data()));
        return rgba;
    }

    RenderSettings* m_Settings = nullptr;
    HWND m_Window = nullptr;
};

// The tree's own look does not matter here: the imposter draws it in pure green.
const char kFixedFunctionTreeShader[] = R"(Shader "Test/Fixed Tree" {
    Properties { _Color ("Colour", Color) = (1,1,1,1) }
    SubShader { Tags { "BillboardShader" = "Test/Tree Imposter" } Pass { Cull Off Color (1, 1, 0, 1) } }
})";

// The error shader's magenta; the imposter's green; the grass texture's red, however lit.
bool IsErrorColour(const uint8_t* p)
{
    return p[0] == 255 && p[1] == 0 && p[2] == 255;
}
bool IsTree(const uint8_t* p)
{
    return p[1] >= 128 && p[0] <= 64 && p[2] <= 64;
}
bool IsGrass(const uint8_t* p)
{
    return p[0] >= 100 && p[1] <= 60 && p[2] <= 60;
}
int CountPixels(const std::vector<uint8_t>& rgba, bool (*kind)(const uint8_t*))
{
    int count = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        count += kind(&rgba[i]);
    return count;
}

// Flat ground 64 x 64 units wide at height 5; four trees 12 high, one 17 units ahead of the camera's
// start, three 50 to 58 units ahead, all drawn into the imposter atlas in green; red grass quads
// 1.5 units wide and high on every sample of two patches, 6 to 14 units ahead.
class TerrainDeviceTest : public TerrainDrawingTest<DeviceCameraTest>
{
protected:
    void SetUp() override
    {
        TerrainDrawingTest<DeviceCameraTest>::SetUp();
        if (HasFatalFailure())
            return;
        RegisterTerrainShaders();
        m_Settings->SetAmbientLight(ColorRGBA(1, 1, 1, 1));
        RegisterShader("Test/Tree Imposter", kTreeImposterShader);
        m_Data = &MakeTerrain(33, Vector3f(64, 10, 64));
        MakeFlat(*m_Data);

        Material& bark = *Material::CreateMaterialFromShader(&RegisterShader("Test/Fixed Tree", kFixedFunctionTreeShader), 0);
        SetTreePrototypes(*m_Data, {&MakeTreePrefab(6, 12, {&bark})});
        TreeDatabase& trees = m_Data->GetTreeDatabase();
        trees.GetInstances() = {MakeTree(Vector3f(0.3f, 0, 0.8f), 0), MakeTree(Vector3f(0.5f, 0, 0.92f), 0),
                                MakeTree(Vector3f(0.7f, 0, 0.8f), 0), MakeTree(Vector3f(0.6f, 0, 0.3f), 0)};
        trees.SetTreeInstances();

        DetailDatabase& details = m_Data->GetDetailDatabase();
        details.SetDetailResolution(64, 8);
        DetailPrototype grass;
        grass.renderMode = kDetailBillboard;
        grass.prototypeTexture = &SolidTexture(ColorRGBA(1, 0, 0, 1), 16);
        grass.healthyColor = grass.dryColor = ColorRGBA(1, 1, 1, 1);
        grass.minWidth = grass.maxWidth = grass.minHeight = grass.maxHeight = 1.5f;
        details.SetDetailPrototypes({grass});
        const std::vector<int> ones(16 * 8, 1);
        details.SetLayer(24, 8, 16, 8, 0, ones.data(), ones.size());
        // Still grass: the programs would bend it, the fixed-function passes cannot.
        details.SetWavingGrassAmount(0);

        m_Camera = &NewCamera("Eye");
        m_Camera->SetClearFlags(kCameraClearSolidColor);
        m_Camera->SetBackgroundColor(ColorRGBA(0, 0, 1, 1));
        m_Camera->SetRenderingPath(kRenderPathForward);
        m_Camera->SetFar(500);
    }
    void TearDown() override
    {
        m_Trees.reset();
        m_Details.reset();
        TerrainDrawingTest<DeviceCameraTest>::TearDown();
    }

    // The grass and the trees drawn for the camera: with leaf true the partition's leaf is drawn
    // whole as one billboard mesh (every tree beyond the mesh distance), else every tree as a single
    // billboard (the near one too: no mesh trees allowed). The window's pixels, read back.
    std::vector<uint8_t> DrawDetailsAndTrees(bool leaf)
    {
        if (m_Trees == nullptr)
        {
            m_Trees = std::make_unique<TreeRenderer>(*m_Data, Vector3f(0, 0, 0), -1);
            m_Details = std::make_unique<DetailRenderer>(PPtr<TerrainData>(m_Data), Vector3f(0, 0, 0), -1);
        }
        m_Details->Render(m_Camera, 100, 0, 1.0f);
        m_Trees->Render(*m_Camera, nullptr, 0, leaf ? 10 : 30, 300, 0, leaf ? 10 : 0, 0);
        EXPECT_TRUE(m_Trees->GetMeshTrees().empty());
        EXPECT_EQ(m_Trees->GetBillboardLeaves().size(), leaf ? 1u : 0u);
        EXPECT_EQ(m_Trees->GetSingleBillboards().size(), leaf ? 0u : 4u);
        RenderFrame();
        return Shot();
    }

    TerrainData* m_Data = nullptr;
    Camera* m_Camera = nullptr;
    std::unique_ptr<TreeRenderer> m_Trees;
    std::unique_ptr<DetailRenderer> m_Details;
};

// The same scene drawn by the programs and, on the same device, by the fixed-function fallbacks.
class TerrainFallbackTest : public TerrainDeviceTest
{
};
} // namespace

TEST_P(TerrainDeviceTest, DistantTreesAndGrassQuadsDrawWithTheBuiltInShaders)
{
    // Devices that run programs run the shaders' own (no fixed-function stand-in for grass that
    // waves and fades); the others draw through the fallbacks.
    const bool programs = GetParam() != TestDevice::kOpenGLWithoutPrograms && GetParam() != TestDevice::kOpenGLES11;
    for (const char* name : {"Hidden/TerrainEngine/BillboardTree", "Hidden/TerrainEngine/Details/Vertexlit",
                             "Hidden/TerrainEngine/Details/WavingDoublePass",
                             "Hidden/TerrainEngine/Details/BillboardWavingDoublePass"})
    {
        Shader* shader = GetScriptMapper()->FindShader(name);
        ASSERT_NE(shader, nullptr) << name;
        EXPECT_TRUE(shader->IsSupported()) << name;
        EXPECT_NE(TerrainShaderDrawsWithoutVertexProgram(shader), programs) << name;
    }
    // At the grass's height, looking along +z over the ground.
    m_Camera->GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(32, 6.5f, 2));
    for (bool leaf : {true, false})
    {
        SCOPED_TRACE(leaf ? "leaf" : "single billboards");
        const std::vector<uint8_t> shot = DrawDetailsAndTrees(leaf);
        EXPECT_EQ(CountPixels(shot, IsErrorColour), 0);
        // The trees stand above the grass, in the upper half of the shot (read back from the bottom).
        EXPECT_GT(CountPixels(std::vector<uint8_t>(shot.begin() + std::ptrdiff_t(shot.size() / 2), shot.end()), IsTree), 60);
        EXPECT_GT(CountPixels(shot, IsGrass), 1000);
    }
}

// Seen from above and to the side, the quads whose corners the renderers spread cover what the
// programs' quads cover: they face the camera and lean back alike.
TEST_P(TerrainFallbackTest, SpreadCornersCoverWhatTheProgramsCover)
{
    Transform& eye = *m_Camera->GetGameObject().GetComponent<Transform>();
    eye.SetPosition(Vector3f(20, 10, 0));
    eye.SetLocalEulerAngles(Vector3f(20, 20, 0));
    std::vector<uint8_t> programs[2];
    for (bool leaf : {true, false})
        programs[leaf] = DrawDetailsAndTrees(leaf);
    // The device now runs no program: the shaders parse again into their fixed-function fallbacks.
    m_Trees.reset();
    m_Details.reset();
    gGraphicsCaps.hasGLSL = false;
    Shader::ReloadAllShaders();
    for (bool leaf : {true, false})
    {
        SCOPED_TRACE(leaf ? "leaf" : "single billboards");
        const std::vector<uint8_t> spread = DrawDetailsAndTrees(leaf);
        for (bool (*kind)(const uint8_t*) : {IsTree, IsGrass})
        {
            int covered = 0, differing = 0;
            for (size_t i = 0; i + 3 < spread.size(); i += 4)
            {
                covered += kind(&programs[leaf][i]);
                differing += kind(&programs[leaf][i]) != kind(&spread[i]);
            }
            EXPECT_GT(covered, 100);
            EXPECT_LE(differing, covered / 200) << "of " << covered << (kind == IsTree ? " tree pixels" : " grass pixels");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryDevice, TerrainDeviceTest,
                         ::testing::Values(TestDevice::kOpenGL, TestDevice::kOpenGLWithoutPrograms, TestDevice::kOpenGLES20,
                                           TestDevice::kOpenGLES11),
                         DeviceName);
INSTANTIATE_TEST_SUITE_P(OpenGL, TerrainFallbackTest, ::testing::Values(TestDevice::kOpenGL), DeviceName);
