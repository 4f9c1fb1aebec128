// Image filters and blits on the OpenGL device: a camera's filter chain ping-pongs between its
// texture and one intermediate texture and ends in the camera's target; Graphics.Blit flips a
// source stored upside down.
#include <memory>
#include <string>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Camera/ImageBlits.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Fixtures/BuiltinResourcesWriter.h"
#include "Tests/Rendering/Pixels/CameraPixelTestSupport.h"

namespace
{
// Adds a fixed amount to every channel of what it reads.
const char kAddShader[] =
    "Shader \"Test/Add\" {\n"
    "Properties { _MainTex (\"Base\", 2D) = \"white\" {} }\n"
    "SubShader { Pass {\n"
    "    ZTest Always Cull Off ZWrite Off Fog { Mode Off }\n"
    "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
    "#ifdef VERTEX\n"
    "varying vec2 uv;\n"
    "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; uv = gl_MultiTexCoord0.xy; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "varying vec2 uv;\n"
    "void main() { gl_FragColor = texture2D(_MainTex, uv) + vec4(0.2, 0.2, 0.2, 0.0); }\n"
    "#endif\n"
    "\" } }\n"
    "    Program \"fp\" { SubProgram \"opengl \" { \"!!GLSL\" } }\n"
    "} } }\n";

struct FilterCall
{
    RenderTexture* source;
    RenderTexture* destination;
    size_t texturesTaken;
};

std::vector<FilterCall>* gCalls = nullptr;
Material* gAddMaterial = nullptr;

void AddFilter(Object*, RenderTexture* source, RenderTexture* destination)
{
    gCalls->push_back({source, destination, GetRenderBufferManager().GetTakenCount()});
    BlitWithMaterial(source, destination, *gAddMaterial, -1);
}

int gOrders[4] = {};
int OrderOf(Object* object)
{
    return gOrders[reinterpret_cast<intptr_t>(object) - 1];
}

ImageFilter FilterNumber(int n)
{
    return ImageFilter{reinterpret_cast<Object*>(intptr_t(n)), &AddFilter, &OrderOf};
}
} // namespace

class ImageFilterPixelTest : public CameraPixelTest
{
protected:
    void SetUp() override
    {
        CameraPixelTest::SetUp();
        gGraphicsCaps.npotRT = 2;
        // The screen's viewport when a blit makes the back buffer current again.
        if (GetEngineServices().rendering != nullptr)
            GetEngineServices().rendering->SetWindowRect(0, 0, kWidth, kHeight);
        gCalls = &m_Calls;
        gAddMaterial = Material::CreateWithString(kAddShader, 0);
    }
    void TearDown() override
    {
        // Pooled textures belong to this test's device.
        GetRenderBufferManager().Cleanup();
        gCalls = nullptr;
        gAddMaterial = nullptr;
        CameraPixelTest::TearDown();
    }
    std::vector<FilterCall> m_Calls;
};

TEST_F(ImageFilterPixelTest, AChainOfThreeFiltersPingPongsAndEndsOnTheScreen)
{
    Camera& camera = SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
    ImageFilters& filters = camera.GetImageFilters();
    // Orders 0, 1, 1 added as C, A, B: equal orders keep their insertion order.
    gOrders[0] = 0;
    gOrders[1] = 1;
    gOrders[2] = 1;
    filters.AddImageFilter(FilterNumber(2));
    filters.AddImageFilter(FilterNumber(1));
    filters.AddImageFilter(FilterNumber(3));
    ASSERT_EQ(filters.GetFilters().size(), 3u);
    EXPECT_EQ(filters.GetFilters()[0], FilterNumber(1));
    EXPECT_EQ(filters.GetFilters()[1], FilterNumber(2));
    EXPECT_EQ(filters.GetFilters()[2], FilterNumber(3));

    RenderFrame();
    ASSERT_EQ(m_Calls.size(), 3u);
    RenderTexture* cameraTexture = m_Calls[0].source;
    RenderTexture* intermediate = m_Calls[0].destination;
    ASSERT_NE(cameraTexture, nullptr);
    ASSERT_NE(intermediate, nullptr);
    EXPECT_NE(cameraTexture, intermediate);
    EXPECT_EQ(m_Calls[1].source, intermediate);
    EXPECT_EQ(m_Calls[1].destination, cameraTexture);
    EXPECT_EQ(m_Calls[2].source, cameraTexture);
    EXPECT_EQ(m_Calls[2].destination, nullptr);
    EXPECT_EQ(m_Calls[2].texturesTaken, 2u);
    // Black plus three times 0.2.
    const Pixel p = At(32, 24);
    EXPECT_NEAR(p.r, 153, 1);
    EXPECT_NEAR(p.g, 153, 1);
    EXPECT_NEAR(p.b, 153, 1);
    EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 0u);
    EXPECT_EQ(filters.GetCameraTexture(), nullptr);

    // Removing the middle filter leaves one step of the chain out.
    filters.RemoveImageFilter(FilterNumber(2));
    m_Calls.clear();
    RenderFrame();
    ASSERT_EQ(m_Calls.size(), 2u);
    EXPECT_NEAR(At(32, 24).r, 102, 1);
}

TEST_F(ImageFilterPixelTest, OneFilterReadsTheCameraTextureAndWritesTheTargetDirectly)
{
    Camera& camera = SolidCamera("Cam", ColorRGBA(0.2f, 0, 0, 1));
    gOrders[0] = 0;
    camera.GetImageFilters().AddImageFilter(FilterNumber(1));
    RenderFrame();
    ASSERT_EQ(m_Calls.size(), 1u);
    EXPECT_NE(m_Calls[0].source, nullptr);
    EXPECT_EQ(m_Calls[0].destination, nullptr);
    EXPECT_EQ(m_Calls[0].texturesTaken, 1u) << "no intermediate texture";
    EXPECT_EQ(At(10, 10), (Pixel{102, 51, 51}));

    // A camera that clears depth only draws on the back buffer and grabs it for its filters.
    m_Calls.clear();
    SolidCamera("Under", ColorRGBA(0, 0.4f, 0, 1), -1);
    camera.SetClearFlags(kCameraClearDepth);
    RenderFrame();
    ASSERT_EQ(m_Calls.size(), 1u);
    EXPECT_EQ(At(10, 10), (Pixel{51, 153, 51}));
}

TEST_F(ImageFilterPixelTest, TheGUILayerDrawsAfterTheFiltersIntoTheCameraTarget)
{
    struct GUIDraw
    {
        size_t filtersRun;
        RenderTexture* active;
    };
    static std::vector<GUIDraw>* draws;
    std::vector<GUIDraw> seen;
    draws = &seen;
    const Camera::GUILayerRenderer installed = Camera::GetGUILayerRenderer();
    Camera::SetGUILayerRenderer([](Camera&) { draws->push_back({gCalls->size(), RenderTexture::GetActive()}); });

    Camera& camera = SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
    gOrders[0] = 0;
    camera.GetImageFilters().AddImageFilter(FilterNumber(1));
    RenderFrame();
    Camera::SetGUILayerRenderer(installed);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].filtersRun, 1u) << "the filter has already run";
    EXPECT_EQ(seen[0].active, nullptr) << "the screen, not the filters' camera texture";
}

TEST_F(ImageFilterPixelTest, BlitCopyFlipsASourceStoredUpsideDown)
{
    const std::string folder = MakeTemporaryFolder("korvu_blit_copy");
    auto persistent = std::make_unique<StandalonePersistentManager>(2);
    const std::string path = folder + "/korvu default resources";
    ASSERT_TRUE(WriteBuiltinResources(path));
    GetPersistentManager().SetPathRemap("library/korvu default resources", path);
    GetBuiltinResourceManager().InitializeResources();

    // Red in the bottom half of the texture, blue in the top.
    RenderTexture* source = GetRenderBufferManager().GetTempBuffer(kWidth, kHeight, kDepthFormatNone, kRTFormatARGB32, false, false);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->Create());
    source->SetFilterMode(0);
    RenderTexture::SetActive(source);
    const float red[4] = {1, 0, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    m_Device->SetViewport(0, 0, kWidth, kHeight);
    m_Device->Clear(kGfxClearColor, red, 1.0f, 0);
    m_Device->SetScissorRect(0, kHeight / 2, kWidth, kHeight / 2);
    m_Device->Clear(kGfxClearColor, blue, 1.0f, 0);
    m_Device->DisableScissor();

    RenderTexture::SetActive(nullptr);
    m_Device->SetViewport(0, 0, kWidth, kHeight);
    BlitCopy(source, nullptr);
    EXPECT_EQ(At(32, 5), (Pixel{255, 0, 0}));
    EXPECT_EQ(At(32, 42), (Pixel{0, 0, 255}));

    source->SetTexelSize(source->GetTexelSizeX(), -source->GetTexelSizeY());
    BlitCopy(source, nullptr);
    EXPECT_EQ(At(32, 5), (Pixel{0, 0, 255}));
    EXPECT_EQ(At(32, 42), (Pixel{255, 0, 0}));

    source->SetTexelSize(source->GetTexelSizeX(), -source->GetTexelSizeY());
    GetRenderBufferManager().ReleaseTempBuffer(source);
    for (const BuiltinResourceManager::Entry& entry : GetBuiltinResourceManager().GetEntries())
        if (Object* object = Object::FindByInstanceID(entry.instanceID))
            Object::DeleteObject(object);
    persistent.reset();
    DeletePath(folder);
}
