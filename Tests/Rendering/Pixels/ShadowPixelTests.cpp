// A spot light's shadow map on the OpenGL device (Mesa llvmpipe, no display): a cube over a plane
// is drawn into the map with its caster pass, then both are drawn from the camera with a receiver
// program that compares against the map. The window is compared with a golden image.
//
// The golden image is Tests/Rendering/Pixels/Golden/SpotShadow.png. To regenerate it after an
// intended change, run
//     KORVU_WRITE_GOLDEN=1 EGL_PLATFORM=surfaceless build/Tests/Rendering/RenderingPixelTests --gtest_filter='ShadowPixel*'
// (EGL_PLATFORM=surfaceless as ctest sets it) and have a person review the
// new image before committing it.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

#include "Runtime/Camera/Light.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ShadowReceiving.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Fixtures/BuiltinResourcesWriter.h"
#include "Runtime/Camera/Shadows.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImagePNG.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "External/tintwork/Library/PropertySheet.h"
#include "Tests/Meshes/MeshTestSupport.h"
#include "Tests/Rendering/CameraTestSupport.h"

namespace
{
// Lit surfaces white, shadowed ones a quarter grey; the map's own depth with a small bias.
const char kReceiverShader[] = R"(Shader "Test/ShadowReceiver" {
    SubShader {
        Pass {
            Cull Off
            Program "vp" { SubProgram "opengl " { "!!GLSL
#ifdef VERTEX
uniform mat4 _World2Shadow;
varying vec4 shadowCoord;
void main() {
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    shadowCoord = _World2Shadow * gl_Vertex;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _ShadowMapTexture;
varying vec4 shadowCoord;
void main() {
    vec3 c = shadowCoord.xyz / shadowCoord.w;
    float stored = texture2D(_ShadowMapTexture, c.xy).r;
    float lit = c.z - 0.002 > stored ? 0.25 : 1.0;
    gl_FragColor = vec4(lit, lit, lit, 1.0);
}
#endif
" } }
            Program "fp" { SubProgram "opengl " { "!!GLSL" } }
        }
        Pass { Tags { "LightMode" = "ShadowCaster" } Cull Off }
    }
})";

// Runs each test on a real OpenGL device with a window context, instead of only the objects the
// base fixture provides. SetUp registers the device, the render settings and the quality settings
// in global slots, and TearDown takes them out again, so no test leaves state for the next. The
// helpers build box renderers and turn the window and the golden image into the same RGBA byte
// layout, so that a test can compare them byte by byte.
class ShadowPixelTest : public CameraTestBase
{
protected:
    void SetUp() override
    {
        // The base comes first because it provides m_RenderManager, used below. A failed ASSERT
        // here ends SetUp, and googletest then skips the test body but still calls TearDown.
        CameraTestBase::SetUp();
        gGraphicsCaps = GraphicsCapabilities();
        GfxDevice* device = CreateGfxDeviceGL();
        ASSERT_NE(device, nullptr) << "no OpenGL through EGL on this machine";
        SetGfxDevice(device);
        m_Device = static_cast<GfxDeviceGL*>(device);
        ASSERT_TRUE(GetEngineServices().glContext->CreateWindowContext(nullptr, kWidth, kHeight, 0));
        m_RenderManager->SetWindowRect(Rectf(0, 0, kWidth, kHeight));
        m_Settings = static_cast<RenderSettings*>(Object::CreateByClassID(ClassID::RenderSettings));
        m_Settings->Reset();
        SetManagerSlot(kRenderSettingsSlot, m_Settings);
        m_Quality = static_cast<QualitySettings*>(Object::CreateByClassID(ClassID::QualitySettings));
        m_Quality->Reset();
        SetManagerSlot(kQualitySettingsSlot, m_Quality);
        // The farthest plane corner is just over 20 units from the test camera at (0, 9, -11), so
        // a distance of 50 keeps the whole scene within shadow range.
        m_Quality->GetLevel(m_Quality->GetCurrentIndex()).shadowDistance = 50.0f;
    }
    void TearDown() override
    {
        // Order matters: scene objects go first, then the pooled render textures while their
        // device still exists, and the device last.
        CameraTestBase::TearDown();
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            pool->Cleanup();
        // Each slot is emptied before its object is deleted, so the global slot never points at a
        // deleted manager.
        SetManagerSlot(kQualitySettingsSlot, nullptr);
        Object::DeleteObject(m_Quality);
        SetManagerSlot(kRenderSettingsSlot, nullptr);
        Object::DeleteObject(m_Settings);
        DestroyGfxDevice();
        gGraphicsCaps = GraphicsCapabilities();
    }

    // A mesh of the box between the corners, in world coordinates (its game object stays at the origin).
    Mesh* NewBoxMesh(const Vector3f& lo, const Vector3f& hi)
    {
        Mesh* mesh = Track(static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh)));
        FillBoxMesh(*mesh, lo, hi);
        return mesh;
    }
    MeshRenderer& NewMeshRenderer(Mesh* mesh, Material& material)
    {
        GameObject& gameObject = NewGameObject({"MeshFilter", "MeshRenderer"});
        gameObject.GetComponent<MeshFilter>()->SetSharedMesh(mesh);
        MeshRenderer& renderer = *gameObject.GetComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterialAt(PPtr<Material>(&material), 0);
        return renderer;
    }
    std::vector<uint8_t> ReadWindow()
    {
        // Four bytes per pixel, 96 * 72 * 4 = 27648 in all. The capture reads the active target,
        // so the window must be active when this is called.
        std::vector<uint8_t> rgba(size_t(kWidth * kHeight * 4));
        m_Device->CaptureScreenshot(0, 0, kWidth, kHeight, rgba.data());
        return rgba;
    }
    static std::string GoldenPath() { return std::string(KORVU_SOURCE_DIR) + "/Tests/Rendering/Pixels/Golden/SpotShadow.png"; }
    // The golden image's pixels, bottom row first as the window reads back; empty when missing.
    std::vector<uint8_t> ReadGolden()
    {
        std::ifstream file(GoldenPath(), std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function instead of a vector.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (bytes.empty())
            return {};
        Texture2D* texture = Track(static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D)));
        // An undecodable file or one of another size gives the same empty result as a missing
        // file, which the caller notices by comparing sizes.
        if (!texture->LoadImage(bytes.data(), bytes.size(), 0) || texture->GetDataWidth() != kWidth ||
            texture->GetDataHeight() != kHeight)
            return {};
        std::vector<Color32> colors(size_t(kWidth * kHeight));
        texture->GetPixels32(0, colors.data());
        std::vector<uint8_t> rgba(colors.size() * 4);
        for (size_t i = 0; i < colors.size(); i++)
        {
            rgba[i * 4 + 0] = colors[i].r;
            rgba[i * 4 + 1] = colors[i].g;
            rgba[i * 4 + 2] = colors[i].b;
            // Alpha is filled in only to match the window's layout; the comparison looks at the
            // first three channels.
            rgba[i * 4 + 3] = 255;
        }
        return rgba;
    }

    // Buffer sizes, the golden image's expected size and the 1 % limit all follow from these two,
    // so changing either one calls for a new golden image.
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 72;

    // SetUp fills all three. The device is destroyed through DestroyGfxDevice, while the two
    // settings objects are deleted by TearDown.
    GfxDeviceGL* m_Device = nullptr;
    RenderSettings* m_Settings = nullptr;
    QualitySettings* m_Quality = nullptr;
};
}

// Draws the shadow map and the camera's view by hand rather than through a camera render, so the
// test itself must set the target, the matrices and the shadow parameters. The light sits 9 above
// the plane and 5 above the cube's top, which magnifies the top face's shadow by 9 / 5: its edge
// at x -1 lands at 1.5 - 2.5 * 1.8 = -3, well inside the plane's 6 units. The result is checked by
// counting grey and white pixels, then against the golden image.
TEST_F(ShadowPixelTest, ACubeOverAPlaneShadowsItUnderASpotLight)
{
    Material* material = Material::CreateWithString(kReceiverShader, 0);
    ASSERT_NE(material, nullptr);
    ASSERT_TRUE(material->GetShader()->IsSupported());
    // The caster pass is the shader's second one; pass 0 is the receiver used for the window.
    ASSERT_NE(material->GetShader()->GetShadowCasterPass(), nullptr);
    MeshRenderer& plane = NewMeshRenderer(NewBoxMesh(Vector3f(-6, -0.1f, -6), Vector3f(6, 0, 6)), *material);
    MeshRenderer& cube = NewMeshRenderer(NewBoxMesh(Vector3f(-1, 2, -1), Vector3f(1, 4, 1)), *material);

    GameObject& lightObject = NewGameObject({"Light"});
    lightObject.GetComponent<Transform>()->SetPosition(Vector3f(1.5f, 9, 0));
    lightObject.GetComponent<Transform>()->SetRotation(Quaternionf(0.70710678f, 0, 0, 0.70710678f)); // facing down
    Light& light = *lightObject.GetComponent<Light>();
    light.SetType(kLightSpot);
    light.SetRange(20.0f);
    light.SetSpotAngle(100.0f);
    light.SetShadows(kShadowHard);

    Camera& camera = NewCamera("Cam", Vector3f(0, 9, -11));
    camera.GetGameObject().GetComponent<Transform>()->SetRotation(Quaternionf(0.3420201f, 0, 0, 0.9396926f)); // 40 degrees down
    camera.SetFieldOfView(60.0f);
    Renderer::UpdateQueuedRenderers();

    ShadowCullData data;
    // The position passed here has to match the one the camera was created with.
    SetupShadowCullData(camera, Vector3f(0, 9, -11), data, false);
    MinMaxAABB receivers;
    receivers.EncapsulateAABB(plane.GetSceneNode().worldAABB);
    receivers.EncapsulateAABB(cube.GetSceneNode().worldAABB);
    Matrix4x4f worldToShadow[4];
    RenderTexture* map = RenderShadowMap(data, receivers, light, worldToShadow);
    ASSERT_NE(map, nullptr);

    // From here on the window is the target, with viewport, clear and matrices set explicitly so
    // that nothing left by the shadow map pass matters.
    RenderTexture::SetActive(nullptr);
    m_Device->SetViewport(0, 0, kWidth, kHeight);
    const float black[4] = {0, 0, 0, 1};
    m_Device->Clear(kGfxClearColor | kGfxClearDepth, black, 1.0f, 0);
    m_Device->SetProjectionMatrix(camera.GetProjectionMatrix(), false);
    m_Device->SetViewMatrix(camera.GetWorldToCameraMatrix());
    int slot = -1;
    ASSERT_TRUE(FindBuiltinMatrixParam("_World2Shadow", &slot));
    // Set before SetPass so that the receiver program finds it. The shader multiplies it with the
    // raw vertex, which works because the box vertices are already in world coordinates.
    Tintwork::GetBuiltinParamValuesForShaders().GetMatrixParam(slot) = worldToShadow[0];
    map->SetGlobalShaderProperty("_ShadowMapTexture");
    for (MeshRenderer* renderer : {&plane, &cube})
    {
        const ChannelAssigns* channels = material->SetPass(0);
        ASSERT_NE(channels, nullptr);
        // Identity, since both game objects stay at the origin.
        SetupObjectMatrix(Matrix4x4f::identity, 0);
        renderer->Render(0, *channels);
    }
    const std::vector<uint8_t> window = ReadWindow();
    // Released after the draws that sample it, as the pool may hand the buffer out again.
    GetRenderBufferManager().ReleaseTempBuffer(map);

    // The shadow itself: grey pixels on the plane below the cube, white ones beside it.
    int grey = 0, white = 0;
    for (size_t i = 0; i < window.size(); i += 4)
    {
        // The shader's 0.25 is about 64 of 255, inside the grey range. The black background falls
        // in neither count. Red alone is enough because the shader writes equal channels.
        grey += window[i] > 40 && window[i] < 90;
        white += window[i] > 240;
    }
    EXPECT_GT(grey, 100);
    EXPECT_GT(white, 1000);

    // Being set is enough, whatever the value. The return skips comparing the new image with
    // itself.
    if (std::getenv("KORVU_WRITE_GOLDEN") != nullptr)
    {
        ImageView image(kWidth, kHeight, kWidth * 4, kTexFormatRGBA32, const_cast<uint8_t*>(window.data()));
        ASSERT_TRUE(EncodeImageToPNGFile(image, GoldenPath()));
        return;
    }
    const std::vector<uint8_t> golden = ReadGolden();
    ASSERT_EQ(golden.size(), window.size()) << "missing or unreadable golden image " << GoldenPath();
    // Within 8 per channel on all but 1 % of the pixels (rasterisation differences at edges).
    int differing = 0;
    for (size_t i = 0; i < window.size(); i += 4)
        for (int c = 0; c < 3; c++)
            if (std::abs(int(window[i + c]) - int(golden[i + c])) > 8)
            {
                // The break counts a pixel once however many channels differ. The limit is 6912 /
                // 100 = 69 pixels; a channel of 72 against 64 still passes, 73 does not.
                differing++;
                break;
            }
    EXPECT_LE(differing, kWidth * kHeight / 100);
}

// Feeds a hard black and white edge to the blur and reads one row back. The built-in resources are
// written to a temporary file first, and the path remap must be in place before the resource
// manager initialises from it.
TEST_F(ShadowPixelTest, TheBuiltinBlurSoftensTheEdgeOfCollectedShadows)
{
    const std::string folder = MakeTemporaryFolder("korvu_shadow_blur");
    auto persistent = std::make_unique<StandalonePersistentManager>(2);
    const std::string path = folder + "/korvu default resources";
    ASSERT_TRUE(WriteBuiltinResources(path));
    GetPersistentManager().SetPathRemap("library/korvu default resources", path);
    GetBuiltinResourceManager().InitializeResources();

    // Collected shadows: lit (white) on the left half, shadowed (black) on the right.
    RenderTexture* collected = GetRenderBufferManager().GetTempBuffer(64, 64, kDepthFormatNone, kRTFormatARGB32, false, false);
    ASSERT_NE(collected, nullptr);
    ASSERT_TRUE(collected->Create());
    RenderTexture::SetActive(collected);
    const float black[4] = {0, 0, 0, 1};
    const float white[4] = {1, 1, 1, 1};
    m_Device->Clear(kGfxClearColor, black, 1.0f, 0);
    m_Device->SetViewport(0, 0, 32, 64);
    // The scissor is what confines the white clear to columns 0 to 31, since a GL clear ignores
    // the viewport. It is disabled afterwards so that it does not clip the blur's drawing.
    m_Device->SetScissorRect(0, 0, 32, 64);
    m_Device->Clear(kGfxClearColor, white, 1.0f, 0);
    m_Device->DisableScissor();
    collected->SetFilterMode(0);

    RenderTexture* blurred = BlurScreenSpaceShadows(collected, 100.0f, 4.0f, 1.0f);
    ASSERT_NE(blurred, nullptr);
    ASSERT_NE(blurred, collected);
    RenderTexture::SetActive(blurred);
    uint8_t row[64 * 4];
    // One row from the middle of the texture, where column n's red value is row[n * 4].
    m_Device->CaptureScreenshot(0, 32, 64, 1, row);
    EXPECT_EQ(row[0], 255) << "far inside the lit half";
    EXPECT_EQ(row[63 * 4], 0) << "far inside the shadow";
    // Unblurred, column 31 would read 255 and column 32 would read 0, so both pairs of bounds fail
    // unless the edge is mixed.
    EXPECT_GT(row[31 * 4], 60) << "the edge is softened";
    EXPECT_LT(row[31 * 4], 250);
    EXPECT_GT(row[32 * 4], 5);
    EXPECT_LT(row[32 * 4], 200);
    RenderTexture::SetActive(nullptr);
    GetRenderBufferManager().ReleaseTempBuffer(blurred);

    // Entries without a live object are skipped. The loaded objects go before the persistent
    // manager, and the folder holding the file goes last.
    for (const BuiltinResourceManager::Entry& entry : GetBuiltinResourceManager().GetEntries())
        if (Object* object = Object::FindByInstanceID(entry.instanceID))
            Object::DeleteObject(object);
    persistent.reset();
    DeletePath(folder);
}
