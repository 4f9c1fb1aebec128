// Image filters and blits on the OpenGL device: a camera's filter chain ping-pongs between its
// texture and one intermediate texture and ends in the camera's target; Graphics.Blit flips a
// source stored upside down. A camera whose texture a script destroys while it renders goes on with
// the back buffer.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Camera/ImageBlits.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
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

// What a filter does after its blit, as a script's OnRenderImage might.
enum Misdeed
{
    kBehaves,
    kDestroysSource,
    kDestroysDestination,
    kRemovesTheLast,
    kRemovesAllLater,
    kReleasesSource,
    kTakesATemporary,
};

struct FilterCall
{
    RenderTexture* source;
    RenderTexture* destination;
    size_t texturesTaken;
    // By ID: a texture destroyed in the chain may have its address reused by the next one.
    InstanceID sourceID;
    InstanceID destinationID;
    // What a request for a temporary of the camera texture's shape gave during the call.
    InstanceID temporaryID;
};

std::vector<FilterCall>* gCalls = nullptr;
Material* gAddMaterial = nullptr;
ImageFilters* gChain = nullptr;
const int kMaxFilters = 4;
int gOrders[kMaxFilters] = {};
Misdeed gMisdeeds[kMaxFilters] = {};
int gChainLength = 0;

InstanceID IDOf(const Object* object)
{
    return object != nullptr ? object->GetInstanceID() : 0;
}

ImageFilter FilterNumber(int n);

void AddFilter(Object* object, RenderTexture* source, RenderTexture* destination)
{
    const int n = int(reinterpret_cast<intptr_t>(object));
    FilterCall call{source, destination, GetRenderBufferManager().GetTakenCount(), IDOf(source), IDOf(destination), 0};
    // Without a source the destination keeps what it holds.
    if (source != nullptr)
        BlitWithMaterial(source, destination, *gAddMaterial, -1);
    RenderBufferManager& pool = GetRenderBufferManager();
    switch (gMisdeeds[n - 1])
    {
    case kBehaves:
        break;
    case kDestroysSource:
        DestroyObjectImmediately(source);
        break;
    case kDestroysDestination:
        RenderTexture::SetActive(nullptr);
        DestroyObjectImmediately(destination);
        break;
    case kRemovesTheLast:
        gChain->RemoveImageFilter(FilterNumber(gChainLength));
        break;
    case kRemovesAllLater:
        for (int later = n + 1; later <= gChainLength; later++)
            gChain->RemoveImageFilter(FilterNumber(later));
        break;
    case kReleasesSource:
        pool.ReleaseTempBuffer(source);
        break;
    case kTakesATemporary:
        RenderTexture* temporary = pool.GetTempBuffer(kWidth, kHeight, kDepthFormat24, kRTFormatARGB32, false, false);
        call.temporaryID = IDOf(temporary);
        pool.ReleaseTempBuffer(temporary);
        break;
    }
    gCalls->push_back(call);
}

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
        for (Misdeed& misdeed : gMisdeeds)
            misdeed = kBehaves;
    }
    void TearDown() override
    {
        // Pooled textures belong to this test's device.
        GetRenderBufferManager().Cleanup();
        gCalls = nullptr;
        gAddMaterial = nullptr;
        gChain = nullptr;
        if (m_Persistent != nullptr)
        {
            for (const BuiltinResourceManager::Entry& entry : GetBuiltinResourceManager().GetEntries())
                if (Object* object = Object::FindByInstanceID(entry.instanceID))
                    Object::DeleteObject(object);
            m_Persistent.reset();
            DeletePath(m_Folder);
        }
        CameraPixelTest::TearDown();
    }
    // The built-in resources, for the copy shader.
    void LoadBuiltinResources()
    {
        m_Folder = MakeTemporaryFolder("korvu_image_filters");
        m_Persistent = std::make_unique<StandalonePersistentManager>(2);
        const std::string path = m_Folder + "/korvu default resources";
        ASSERT_TRUE(WriteBuiltinResources(path));
        GetPersistentManager().SetPathRemap("library/korvu default resources", path);
        GetBuiltinResourceManager().InitializeResources();
    }
    std::vector<FilterCall> m_Calls;
    std::string m_Folder;
    std::unique_ptr<StandalonePersistentManager> m_Persistent;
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
    LoadBuiltinResources();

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
}

namespace
{
// Which texture a filter got: the camera's, the chain's intermediate one (the first filter's
// destination), another one from the pool, or none (the screen as a destination).
enum Got
{
    kCameraTexture,
    kIntermediate,
    kFresh,
    kNone,
};

struct MisbehavingChain
{
    const char* name;
    int filters;
    Misdeed misdeeds[kMaxFilters];
    std::vector<std::pair<Got, Got>> calls;
    int red;
    // Textures back in the pool after the frame: every live one the chain used, no dead one.
    size_t free;
    int refusedReleases;
};
} // namespace

// Filters destroy, release or unhook what the chain works with, as scripts may; the chain goes on
// with what is left, always ends in the camera's target and leaves the pool whole.
TEST_F(ImageFilterPixelTest, AChainSurvivesFiltersThatDestroyReleaseOrRemoveWhatItUses)
{
    LoadBuiltinResources();
    const MisbehavingChain cases[] = {
        {"the first destroys the camera texture it read", 3, {kDestroysSource},
         {{kCameraTexture, kIntermediate}, {kIntermediate, kFresh}, {kFresh, kNone}}, 153, 2, 0},
        {"the first destroys the intermediate texture it wrote", 4, {kDestroysDestination},
         {{kCameraTexture, kIntermediate}, {kNone, kCameraTexture}, {kCameraTexture, kFresh}, {kFresh, kNone}}, 102, 2, 0},
        {"the last destroys the texture it read", 2, {kBehaves, kDestroysSource},
         {{kCameraTexture, kIntermediate}, {kIntermediate, kNone}}, 102, 1, 0},
        {"the first removes the last", 3, {kRemovesTheLast}, {{kCameraTexture, kIntermediate}, {kIntermediate, kNone}}, 102, 2, 0},
        {"the first removes all after it", 3, {kRemovesAllLater}, {{kCameraTexture, kIntermediate}}, 51, 2, 0},
        {"the first releases its source, the second asks for one of its shape", 3, {kReleasesSource, kTakesATemporary},
         {{kCameraTexture, kIntermediate}, {kIntermediate, kCameraTexture}, {kCameraTexture, kNone}}, 153, 3, 1},
    };
    // Read from the back buffer: a chain that went wrong may leave a texture of its own current.
    auto ScreenRed = [this] {
        RenderTexture::SetActive(nullptr);
        return At(32, 24).r;
    };
    Camera& camera = SolidCamera("Cam", ColorRGBA(0, 0, 0, 1));
    gChain = &camera.GetImageFilters();
    for (const MisbehavingChain& test : cases)
    {
        SCOPED_TRACE(test.name);
        GetRenderBufferManager().Cleanup();
        m_Calls.clear();
        for (int n = 1; n <= kMaxFilters; n++)
            gChain->RemoveImageFilter(FilterNumber(n));
        gChainLength = test.filters;
        for (int n = 1; n <= test.filters; n++)
        {
            gOrders[n - 1] = n;
            gMisdeeds[n - 1] = kBehaves;
            gChain->AddImageFilter(FilterNumber(n));
        }
        // A frame of the whole chain first: the screen then holds what a frame missing its last
        // step would leave there.
        RenderFrame();
        ASSERT_EQ(m_Calls.size(), size_t(test.filters));
        EXPECT_NEAR(ScreenRed(), 51 * test.filters, 1);

        m_Calls.clear();
        std::copy(std::begin(test.misdeeds), std::end(test.misdeeds), gMisdeeds);
        SourcedLogCapture log;
        RenderFrame();
        ASSERT_EQ(m_Calls.size(), test.calls.size());
        const InstanceID cameraTexture = m_Calls[0].sourceID;
        const InstanceID intermediate = m_Calls[0].destinationID;
        ASSERT_NE(cameraTexture, 0);
        ASSERT_NE(intermediate, 0);
        auto matches = [&](InstanceID got, Got expected) {
            switch (expected)
            {
            case kCameraTexture:
                return got == cameraTexture;
            case kIntermediate:
                return got == intermediate;
            case kFresh:
                return got != 0 && got != cameraTexture && got != intermediate;
            case kNone:
                return got == 0;
            }
            return false;
        };
        for (size_t i = 0; i < m_Calls.size(); i++)
        {
            EXPECT_TRUE(matches(m_Calls[i].sourceID, test.calls[i].first)) << "source of call " << i;
            EXPECT_TRUE(matches(m_Calls[i].destinationID, test.calls[i].second)) << "destination of call " << i;
            if (m_Calls[i].temporaryID != 0)
            {
                EXPECT_TRUE(matches(m_Calls[i].temporaryID, kFresh)) << "the temporary of call " << i << " is one the chain uses";
            }
        }
        EXPECT_NEAR(ScreenRed(), test.red, 1);
        EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 0u);
        EXPECT_EQ(GetRenderBufferManager().GetHeldCount(), 0u);
        EXPECT_EQ(GetRenderBufferManager().GetFreeCount(), test.free);
        EXPECT_EQ(log.Count("that the rendering in progress still uses"), test.refusedReleases);
        EXPECT_EQ(log.Count("not gotten as a temp buffer"), 0);
        EXPECT_EQ(gChain->GetCameraTexture(), nullptr);
    }
}

// A script destroys the texture its camera draws into while the camera renders, then clears the
// camera: from then on the camera has no texture, so that clear and the rest of the render cover
// the whole back buffer.
TEST_F(ImageFilterPixelTest, ATextureDestroyedWhileItsCameraRendersLeavesTheCameraOnTheBackBuffer)
{
    struct DestroyedWhileRendering
    {
        const char* name;
        bool filtersTexture; // else the camera's target
        const char* message;
    };
    const DestroyedWhileRendering cases[] = {
        {"the target, from OnWillRenderObject", false, kHeardWillRender},
        {"the target, from OnPreRender", false, kHeardPreRender},
        {"the target, from OnPostRender", false, kHeardPostRender},
        {"the filters' texture, from OnPreRender", true, kHeardPreRender},
        {"the filters' texture, from OnPostRender", true, kHeardPostRender},
    };
    const Pixel green{0, 102, 0};
    Camera& camera = SolidCamera("Cam", ColorRGBA(0, 0.4f, 0, 1));
    NewRendererAt("Seen", Vector3f(0, 0, 10));
    ImageFilters& filters = camera.GetImageFilters();
    gOrders[0] = 0;
    for (const DestroyedWhileRendering& test : cases)
    {
        SCOPED_TRACE(test.name);
        filters.RemoveImageFilter(FilterNumber(1));
        RenderTexture* target = nullptr;
        if (test.filtersTexture)
            filters.AddImageFilter(FilterNumber(1));
        else
        {
            // Smaller than the window: a clear of its rectangle leaves most of the screen alone.
            target = static_cast<RenderTexture*>(Object::CreateByClassID(ClassID::RenderTexture));
            target->SetWidth(16);
            target->SetHeight(16);
            target->SetDepthFormat(kDepthFormat24);
            ASSERT_TRUE(target->Create());
        }
        camera.SetTargetTexture(target);
        const InstanceID targetID = IDOf(target);
        // A frame as usual first: the next one starts with the camera's last target still set.
        RenderFrame();
        RenderTexture::SetActive(nullptr);
        const float black[4] = {0, 0, 0, 1};
        m_Device->Clear(kGfxClearAll, black, 1.0f, 0);

        InstanceID destroyed = 0;
        bool noneAfterwards = false;
        VisibilityProbe::onMessage = [&](Component&, const char* what) {
            if (what != test.message || destroyed != 0)
                return;
            RenderTexture* doomed = test.filtersTexture ? filters.GetCameraTexture() : camera.GetTargetTexture();
            if (doomed == nullptr)
                return;
            destroyed = doomed->GetInstanceID();
            DestroyObjectImmediately(doomed);
            noneAfterwards = camera.GetCurrentTargetTexture() == nullptr;
            camera.DoClear();
        };
        m_Calls.clear();
        RenderFrame();
        VisibilityProbe::onMessage = nullptr;

        ASSERT_NE(destroyed, 0) << "the script found the texture";
        EXPECT_EQ(Object::FindByInstanceID(destroyed), nullptr);
        EXPECT_TRUE(noneAfterwards);
        EXPECT_EQ(camera.GetCurrentTargetTexture(), nullptr);
        EXPECT_EQ(At(4, 4), green);
        EXPECT_EQ(At(kWidth - 4, kHeight - 4), green);
        if (test.filtersTexture)
        {
            ASSERT_EQ(m_Calls.size(), 1u);
            EXPECT_EQ(m_Calls[0].source, nullptr) << "the scene's texture is gone";
            EXPECT_EQ(m_Calls[0].destination, nullptr);
        }
        EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 0u);
        EXPECT_EQ(GetRenderBufferManager().GetHeldCount(), 0u);
        if (Object* left = Object::FindByInstanceID(targetID))
            Object::DeleteObject(left);
    }
}
