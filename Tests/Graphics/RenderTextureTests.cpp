// Render textures (against the recording device and the null device) and the temporary pool.

#include <gtest/gtest.h>

#include <functional>

#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/GfxDevice/GfxNullDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Tests/Graphics/TextureTestSupport.h"

namespace
{
// Shared by all the tests below. It widens the global device capabilities and the window rectangle
// for one test at a time, and undoes that and RenderTexture's static state afterwards. Tests may
// therefore change gGraphicsCaps, the active texture or the enabled switch freely.
class RenderTextureTest : public TextureTest
{
protected:
    void SetUp() override
    {
        // The base runs first, then the copy of the capabilities is taken before the first
        // override, so TearDown can put back the whole struct, including fields that single tests
        // change later.
        TextureTest::SetUp();
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps.hasRenderToTexture = true;
        gGraphicsCaps.maxRenderTextureSize = 2048;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatDepth] = true;
        // Activating the back buffer takes its viewport from this rectangle;
        // SetActiveSwitchesTargetsViewportsAndTheProjectionFlip expects exactly 640 by 480.
        GetEngineServices().rendering->SetWindowRect(0, 0, 640, 480);
    }
    void TearDown() override
    {
        // Leaves no texture active before the objects go, because releasing the active one logs a
        // complaint. The enabled switch is static too, so a test that stops early with it off
        // would otherwise spoil the next one.
        RenderTexture::SetActive(nullptr);
        RenderTexture::SetEnabled(true);
        TextureTest::TearDown();
        gGraphicsCaps = m_SavedCaps;
        GetEngineServices().rendering->SetWindowRect(0, 0, 0, 0);
    }
    // Builds a texture as loading would: the setters come before AfterLoad, since that step
    // adjusts the sizes, so the result may differ from the arguments. No surfaces exist yet; they
    // appear on Create, SetActive or GrabPixels, and until then the format and shape can still be
    // set.
    RenderTexture* NewRT(int width, int height, bool powerOfTwo = false)
    {
        RenderTexture* texture = static_cast<RenderTexture*>(Object::CreateByClassID(ClassID::RenderTexture));
        m_Objects.push_back(texture);
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->SetIsPowerOfTwo(powerOfTwo);
        texture->AfterLoad(kAfterLoadInstantiate);
        return texture;
    }
    GraphicsCapabilities m_SavedCaps;
};

// Gives the message when exactly one entry was logged. Otherwise it gives a text such as "<0
// entries>", which matches no expected message, so the failed comparison also shows how many
// entries there were.
std::string Only(const SourcedLogCapture& log)
{
    return log.entries().size() == 1 ? log.entries()[0].message : "<" + std::to_string(log.entries().size()) + " entries>";
}
}

TEST_F(RenderTextureTest, TheSerializedLayout)
{
    // The field order, names and types are compared as one list, so an added, moved or renamed
    // field fails here. The size is irrelevant. After the mask, m_IsPowerOfTwo is the one field
    // that keeps a nonzero value, 16.
    RenderTexture* texture = NewRT(8, 8);
    EXPECT_EQ(texture->GetClassID(), 84);
    TypeTree tree;
    GenerateTypeTreeOfObject(*texture, tree);
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Name + ":" + child.m_Type + ":" + std::to_string(child.m_MetaFlag & 0x10));
    // Counting from 0, m_MipMap is child 7 and the last of the three bools, which is why the
    // alignment flag is looked for on that child.
    const std::vector<std::string> expected = {"m_Name:string:0",        "m_Width:int:0",       "m_Height:int:0",
                                               "m_DepthFormat:int:0",    "m_ColorFormat:int:0", "m_IsPowerOfTwo:bool:16",
                                               "m_IsCubemap:bool:0",     "m_MipMap:bool:0",     "m_TextureSettings:GLTextureSettings:0"};
    EXPECT_EQ(fields, expected);
    // The alignment after the three bools.
    EXPECT_NE(std::next(tree.m_Children.begin(), 7)->m_MetaFlag & 0x4000, 0u);
}

TEST_F(RenderTextureTest, LoadingRoundsToTheNearerPowerOfTwoAndClampsWhereNeeded)
{
    // 300 is 44 away from 256 and 212 from 512, so it goes down; 100 is 28 away from 128 and 36
    // from 64, so it goes up.
    RenderTexture* texture = NewRT(300, 100, true);
    EXPECT_EQ(texture->GetWidth(), 256);
    EXPECT_EQ(texture->GetHeight(), 128);
    // 384 lies exactly halfway between 256 and 512, and a tie goes up. A height of 0 becomes 1, so
    // rounding does not leave an empty texture.
    EXPECT_EQ(NewRT(384, 0, true)->GetWidth(), 512);
    EXPECT_EQ(NewRT(384, 0, true)->GetHeight(), 1);
    // The texel size follows the rounded width, 256, and not the requested 300.
    EXPECT_FLOAT_EQ(texture->GetTexelSizeX(), 1.0f / 256);

    // Made without NewRT so that the defaults can be read before a setter or AfterLoad touches
    // them.
    RenderTexture* plain = static_cast<RenderTexture*>(Object::CreateByClassID(ClassID::RenderTexture));
    m_Objects.push_back(plain);
    EXPECT_EQ(plain->GetWidth(), 256);
    EXPECT_EQ(plain->GetDepthFormat(), kDepthFormat24);
    EXPECT_EQ(plain->GetWrapMode(), 1);
    // Wrap mode 0 is set on purpose so that the change made by AfterLoad shows. The height keeps
    // its default of 256 until AfterLoad copies the width of 100 into it for the cube map.
    plain->GetSettings().m_WrapMode = 0;
    plain->SetWidth(100);
    plain->SetIsCubemap(true);
    plain->AfterLoad(kAfterLoadFromDisk);
    EXPECT_EQ(plain->GetWrapMode(), 1); // not a power of two
    EXPECT_EQ(plain->GetHeight(), 100); // cube maps are square
    EXPECT_EQ(plain->GetDimension(), kTexDimCUBE);
}

TEST_F(RenderTextureTest, CreateRefusesBadShapesAndHalvesPowerOfTwoTexturesTooLargeForTheDevice)
{
    struct Case
    {
        int width, height;
        bool pot, cube;
        const char* message;
    };
    // Each row is meant to trip a single check. 32 by 16 has two powers of two and fails only for
    // not being square, and 4096 fails only against the limit of 2048 because it is not marked as
    // power of two; a marked one would be halved instead.
    const Case cases[] = {
        {300, 256, true, false, "RenderTexture.Create failed: width or height is not a power of two"},
        {0, 16, false, false, "RenderTexture.Create failed: width & height must be larger than 0"},
        {32, 16, false, true, "RenderTexture.Create failed: cube maps must be power of two and width must match height"},
        {4096, 16, false, false, "RenderTexture.Create failed: requested size is too large."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        // NewRT would not do here: its AfterLoad would round 300 to 256 and make the cube map
        // square, and Create would then find nothing to refuse.
        RenderTexture* texture = static_cast<RenderTexture*>(Object::CreateByClassID(ClassID::RenderTexture));
        m_Objects.push_back(texture);
        texture->SetWidth(c.width);
        texture->SetHeight(c.height);
        texture->SetIsPowerOfTwo(c.pot);
        texture->SetIsCubemap(c.cube);
        SourcedLogCapture log;
        EXPECT_FALSE(texture->Create());
        EXPECT_EQ(Only(log), c.message);
        EXPECT_FALSE(texture->IsCreated());
    }

    // Both sides are halved together until the larger one fits, which keeps the proportions: 4096
    // by 256, then 2048 by 128, then 1024 by 64. The texture's own width and height change as
    // well, not just the surface.
    gGraphicsCaps.maxRenderTextureSize = 1024;
    RenderTexture* big = NewRT(4096, 256, true);
    EXPECT_TRUE(big->Create());
    EXPECT_EQ(big->GetWidth(), 1024);
    EXPECT_EQ(big->GetHeight(), 64);
    EXPECT_EQ(m_Device.CountCalls("CreateColorSurface " + std::to_string(big->GetTextureID().m_ID) + " 1024 64 0 1 0 0"), 1);

    // Shrinking has a lower end: with a limit of 2 even a power-of-two texture is refused, with a
    // message of its own.
    gGraphicsCaps.maxRenderTextureSize = 2;
    RenderTexture* tiny = NewRT(16, 16, true);
    SourcedLogCapture log;
    EXPECT_FALSE(tiny->Create());
    EXPECT_EQ(Only(log), "RenderTexture.Create failed: maxRenderTextureSize is too small");

    // The limit goes back up first, so that the format is the only thing left to refuse. SetUp
    // switches on just the ARGB32 and depth formats.
    gGraphicsCaps.maxRenderTextureSize = 2048;
    RenderTexture* half = NewRT(16, 16);
    half->SetColorFormat(kRTFormatARGBHalf);
    SourcedLogCapture formatLog;
    EXPECT_FALSE(half->Create());
    EXPECT_EQ(Only(formatLog), "RenderTexture.Create failed: format unsupported.");
}

TEST_F(RenderTextureTest, DepthFormatsDecideWhichSurfaceIsTheTexture)
{
    // With a depth colour format the roles swap: the colour surface is made with texture ID 0 and
    // the depth surface carries the texture's own ID. IsDepthTextureCreated stays false because it
    // reports a separate depth texture under the secondary ID, which this texture does not have.
    gGraphicsCaps.hasNativeDepthTexture = true;
    RenderTexture* depth = NewRT(32, 32);
    depth->SetColorFormat(kRTFormatDepth);
    EXPECT_EQ(depth->GetAnisoLevel(), 0);
    ASSERT_TRUE(depth->Create());
    EXPECT_EQ(m_Device.CountCalls("CreateColorSurface 0 32 32 1"), 1);
    EXPECT_EQ(m_Device.CountCalls("CreateDepthSurface " + std::to_string(depth->GetTextureID().m_ID) + " 32 32 2 0 0"), 1);
    EXPECT_FALSE(depth->IsDepthTextureCreated());

    // Depth textures of the INTZ kind: the depth surface is sampled under the second ID.
    gGraphicsCaps.hasStencilInDepthTexture = true;
    RenderTexture* color = NewRT(32, 32);
    ASSERT_TRUE(color->Create());
    EXPECT_EQ(m_Device.CountCalls("CreateDepthSurface " + std::to_string(color->GetSecondaryTextureID().m_ID) + " 32 32 2"), 1);
    EXPECT_TRUE(color->IsDepthTextureCreated());
    EXPECT_EQ(color->GetAnisoLevel(), 0);

    // The capabilities still allow a sampled depth surface here, so the missing depth format alone
    // decides that there is none.
    RenderTexture* noDepth = NewRT(32, 32);
    noDepth->SetDepthFormat(kDepthFormatNone);
    ASSERT_TRUE(noDepth->Create());
    EXPECT_FALSE(noDepth->IsDepthTextureCreated());
}

TEST_F(RenderTextureTest, CreatedTexturesRefuseShapeChangesWithTheirMessages)
{
    RenderTexture* texture = NewRT(64, 64);
    ASSERT_TRUE(texture->Create());
    struct Case
    {
        std::function<void()> set;
        const char* message;
    };
    // Needed for the last row: without this capability SetMipMap(true) is dropped silently before
    // it gets as far as the refusal, as the end of this test shows.
    gGraphicsCaps.hasAutoMipMapGeneration = true;
    const Case cases[] = {
        {[&] { texture->SetWidth(32); }, "Resizing of render texture that is loaded not supported!"},
        {[&] { texture->SetHeight(32); }, "Resizing of render texture that is loaded not supported!"},
        {[&] { texture->SetDepthFormat(kDepthFormat16); }, "Setting depth of render texture that is loaded not supported!"},
        {[&] { texture->SetColorFormat(kRTFormatDepth); }, "Changing format of render texture that is loaded not supported!"},
        {[&] { texture->SetIsCubemap(true); }, "Setting cubemap mode of render texture that is loaded not supported!"},
        {[&] { texture->SetMipMap(true); }, "Setting mipmap mode of render texture that is loaded not supported!"},
    };
    for (const Case& c : cases)
    {
        SourcedLogCapture log;
        c.set();
        EXPECT_EQ(Only(log), c.message);
        EXPECT_EQ(log.entries()[0].file, "Runtime/Graphics/RenderTexture");
    }
    // A refused setter must leave the old value in place, otherwise the description would no
    // longer fit the surfaces already created.
    EXPECT_EQ(texture->GetWidth(), 64);
    EXPECT_EQ(texture->GetDepthFormat(), kDepthFormat24);
    EXPECT_EQ(texture->GetColorFormat(), kRTFormatARGB32);
    // Setting the value it has is no change; without device support mip maps stay off silently.
    SourcedLogCapture log;
    texture->SetMipMap(false);
    gGraphicsCaps.hasAutoMipMapGeneration = false;
    texture->SetMipMap(true);
    EXPECT_TRUE(log.entries().empty());
    // The colour format 7 is the device's default.
    RenderTexture* other = NewRT(4, 4);
    // The default is resolved when it is set, so GetColorFormat returns the concrete format and
    // not kRTFormatDefault.
    other->SetColorFormat(kRTFormatDefault);
    EXPECT_EQ(other->GetColorFormat(), kRTFormatARGB32);
}

TEST_F(RenderTextureTest, SetActiveSwitchesTargetsViewportsAndTheProjectionFlip)
{
    RenderTexture* a = NewRT(64, 32);
    RenderTexture* b = NewRT(16, 16);
    m_Device.ClearCalls();
    // SetActive creates the surfaces of a texture that has none, so no Create call is needed
    // before it. The return value tells whether the target changed.
    EXPECT_TRUE(RenderTexture::SetActive(a));
    EXPECT_TRUE(a->IsCreated());
    EXPECT_EQ(RenderTexture::GetActive(), a);
    EXPECT_EQ(m_Device.CountCalls("SetViewport 0 0 64 32"), 1);
    EXPECT_TRUE(m_Device.GetProjectionFlip());

    m_Device.ClearCalls();
    // Activating the texture that is already active returns false and leaves the viewport alone,
    // so a viewport set in between would survive.
    EXPECT_FALSE(RenderTexture::SetActive(a));
    EXPECT_EQ(m_Device.CountCalls("SetViewport"), 0);

    EXPECT_TRUE(RenderTexture::SetActive(b, -1, 1)); // bit 0: keep the viewport
    EXPECT_EQ(m_Device.CountCalls("SetViewport"), 0);
    EXPECT_EQ(RenderTexture::GetActive(), b);

    EXPECT_TRUE(RenderTexture::SetActive(nullptr));
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    // rfind with position 0 can match only at the start, so npos means that the last recorded call
    // is not the viewport call. Something is still sent to the device after it.
    EXPECT_EQ(m_Device.LastCall().rfind("SetViewport 0 0 640 480", 0), std::string::npos);
    EXPECT_EQ(m_Device.CountCalls("SetViewport 0 0 640 480"), 1);
    EXPECT_FALSE(m_Device.GetProjectionFlip());

    // Releasing the active texture complains and the back buffer becomes active.
    RenderTexture::SetActive(a);
    SourcedLogCapture log;
    a->Release();
    EXPECT_EQ(log.Count("Releasing render texture that is set to be RenderTexture.active!"), 1);
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_FALSE(a->IsCreated());
    // The device must let go of the surface too; checking GetActive alone would miss a target that
    // still points to the released one.
    EXPECT_FALSE(m_Device.GetCurrentColorSurface().IsValid());
}

TEST_F(RenderTextureTest, ReleaseAllAndSwitchingRenderTexturesOff)
{
    // One texture is created but idle, the other is created by being activated. ReleaseAll has to
    // reach both, and the live surface count of 0 shows that no colour or depth surface is left
    // behind.
    RenderTexture* a = NewRT(8, 8);
    RenderTexture* b = NewRT(8, 8);
    ASSERT_TRUE(a->Create());
    RenderTexture::SetActive(b);
    RenderTexture::ReleaseAll();
    EXPECT_FALSE(a->IsCreated());
    EXPECT_FALSE(b->IsCreated());
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_EQ(m_Device.GetLiveSurfaceCount(), 0);

    // Recreated on the next activation.
    EXPECT_TRUE(RenderTexture::SetActive(a));
    EXPECT_TRUE(a->IsCreated());

    // Switching off releases the existing textures as well as refusing new ones. Create and
    // SetActive then return false, and the back buffer stays the target.
    RenderTexture::SetEnabled(false);
    EXPECT_FALSE(RenderTexture::IsEnabled());
    EXPECT_FALSE(a->IsCreated());
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_FALSE(a->Create());
    EXPECT_FALSE(RenderTexture::SetActive(a));
    EXPECT_FALSE(a->IsCreated());
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);

    // The switch goes back on first, so that the missing capability is the only reason left for
    // IsEnabled to be false. Both are required.
    RenderTexture::SetEnabled(true);
    gGraphicsCaps.hasRenderToTexture = false;
    EXPECT_FALSE(RenderTexture::IsEnabled());
}

TEST_F(RenderTextureTest, OnTheNullDeviceNothingIsCreatedAndTheBackBufferStays)
{
    // The recording device is taken out before the null device goes in. The null device lives on
    // this function's stack, so it must be replaced again before the test returns.
    SetGfxDevice(nullptr);
    NullGfxDevice nullDevice;
    SetGfxDevice(&nullDevice);
    RenderTexture* texture = NewRT(16, 16);
    SourcedLogCapture log;
    EXPECT_FALSE(texture->Create());
    EXPECT_EQ(Only(log), "RenderTexture.Create failed");
    EXPECT_FALSE(RenderTexture::SetActive(texture));
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    // The textures are deleted while the device they were used with is still installed. Clearing
    // the list afterwards keeps dangling pointers from TearDown.
    for (Object* object : m_Objects)
        Object::DeleteObject(object);
    m_Objects.clear();
    SetGfxDevice(&m_Device);
}

TEST_F(RenderTextureTest, GrabPixelsCreatesOnDemandAndClipsToTheTexture)
{
    RenderTexture* texture = NewRT(32, 16);
    m_Device.SetFrameStatisticsEnabled(true);
    // The copy is recorded with 0 2 32 16 at its end: the left edge moves from -4 to 0, the 2
    // stays, and the size of 100 by 100 is cut to the texture's 32 by 16.
    texture->GrabPixels(-4, 2, 100, 100);
    EXPECT_TRUE(texture->IsCreated());
    EXPECT_EQ(m_Device.LastCall(), "CopyTargetToSurface 1 2 0 2 32 16");
    EXPECT_EQ(m_Device.GetFrameStats().renderTargetChanges, 1);
    m_Device.SetFrameStatisticsEnabled(false);
}

// --- The temporary pool ---------------------------------------------------------------------------

namespace
{
// Adds a pool that belongs to the test. Its textures are not in m_Objects: the pool owns them,
// whether handed out or released, and destroys them itself.
class RenderBufferManagerTest : public RenderTextureTest
{
protected:
    void TearDown() override
    {
        // The pool is emptied first, while the device and the changed capabilities are still in
        // place.
        m_Pool.Cleanup();
        RenderTextureTest::TearDown();
    }
    RenderBufferManager m_Pool;
};

// Looks the object up by ID because a pointer to a collected texture dangles and must not be read.
// Tests therefore fetch the ID while the texture still exists.
bool Alive(InstanceID id)
{
    return Object::FindByInstanceID(id) != nullptr;
}
}

TEST_F(RenderBufferManagerTest, TheSameTextureComesBackWithinAFrameClamped)
{
    // Asked for with the default format here and with ARGB32 below, and both requests get the same
    // texture, so the pool resolves the default before it compares.
    RenderTexture* first = m_Pool.GetTempBuffer(256, 256, kDepthFormat24, kRTFormatDefault, false, false);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetName(), "TempBuffer 1");
    EXPECT_EQ(first->GetHideFlags(), Object::kDontSaveHideFlag);
    // A user's sampler settings must not leak to the next one: wrap mode 0 and filter mode 2 are
    // both back at 1 when the texture is handed out again.
    first->GetSettings().m_WrapMode = 0;
    first->GetSettings().m_FilterMode = 2;
    m_Pool.ReleaseTempBuffer(first);
    RenderTexture* again = m_Pool.GetTempBuffer(256, 256, kDepthFormat24, kRTFormatARGB32, false, false);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->GetWrapMode(), 1);
    EXPECT_EQ(again->GetFilterMode(), 1);

    // Equal sizes with other depth formats are never swapped.
    m_Pool.ReleaseTempBuffer(again);
    // The free texture fits in everything but depth, so a second one is made and the first stays
    // on the free list, hence the count of 1.
    RenderTexture* noDepth = m_Pool.GetTempBuffer(256, 256, kDepthFormatNone, kRTFormatARGB32, false, false);
    EXPECT_NE(noDepth, first);
    EXPECT_STREQ(noDepth->GetName(), "TempBuffer 2");
    EXPECT_EQ(m_Pool.GetFreeCount(), 1u);
}

TEST_F(RenderBufferManagerTest, AReleasedTextureLivesFifteenIdleFramesAndDiesOnTheSixteenth)
{
    RenderTexture* texture = m_Pool.GetTempBuffer(64, 64, kDepthFormat16, kRTFormatARGB32, false, true);
    ASSERT_NE(texture, nullptr);
    const InstanceID id = texture->GetInstanceID();
    // Each GarbageCollect advances the frame counter by one. Two calls before the release show
    // that the age counts from the release and not from 0: released at 2, the texture is still
    // there at 17 and gone at 18.
    m_Pool.GarbageCollect();
    m_Pool.GarbageCollect();
    const int releasedAt = m_Pool.GetFrameCounter();
    m_Pool.ReleaseTempBuffer(texture);
    while (m_Pool.GetFrameCounter() < releasedAt + 15)
        m_Pool.GarbageCollect();
    EXPECT_TRUE(Alive(id));
    m_Pool.GarbageCollect();
    EXPECT_EQ(m_Pool.GetFrameCounter(), releasedAt + 16);
    EXPECT_FALSE(Alive(id));
    EXPECT_EQ(m_Pool.GetFreeCount(), 0u);

    // A texture handed out is never collected.
    RenderTexture* held = m_Pool.GetTempBuffer(64, 64, kDepthFormat16, kRTFormatARGB32, false, true);
    for (int i = 0; i < 40; i++)
        m_Pool.GarbageCollect();
    EXPECT_TRUE(Alive(held->GetInstanceID()));
}

TEST_F(RenderBufferManagerTest, ReleasesAndRequestsThePoolRefuses)
{
    RenderTexture* texture = m_Pool.GetTempBuffer(32, 32, kDepthFormat24, kRTFormatARGB32, false, false);
    m_Pool.ReleaseTempBuffer(texture);
    {
        SourcedLogCapture log;
        // A second release is refused with an error that carries the texture's ID. Were it
        // accepted, the texture would be on the free list twice and could go to two users at once;
        // the count of 1 below rules that out.
        m_Pool.ReleaseTempBuffer(texture);
        EXPECT_EQ(Only(log), "Attempting to release RenderTexture that were not gotten as a temp buffer");
        EXPECT_EQ(log.entries()[0].instanceID, texture->GetInstanceID());
    }
    EXPECT_EQ(m_Pool.GetFreeCount(), 1u);
    m_Pool.ReleaseTempBuffer(nullptr);

    // Sizes from the camera: none here.
    EXPECT_EQ(m_Pool.GetTempBuffer(-1, -1, kDepthFormat24, kRTFormatARGB32, false, false), nullptr);
    // A size of -1 takes the camera's pixel rectangle, rounded to the nearest whole number: 99.6
    // becomes 100 and 50.2 becomes 50.
    RenderBufferManager::SetCameraPixelRectQuery([](float rect[4]) {
        rect[0] = 0, rect[1] = 0, rect[2] = 99.6f, rect[3] = 50.2f;
        return true;
    });
    RenderTexture* sized = m_Pool.GetTempBuffer(-1, -1, kDepthFormat24, kRTFormatARGB32, false, false);
    // The query is static and would outlive this test, so it is removed before the ASSERT below
    // can end the function.
    RenderBufferManager::SetCameraPixelRectQuery(nullptr);
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(sized->GetWidth(), 100);
    EXPECT_EQ(sized->GetHeight(), 50);
    // Bad cube shapes.
    EXPECT_EQ(m_Pool.GetTempBuffer(-1, -1, kDepthFormat24, kRTFormatARGB32, true, false), nullptr);
    // 48 by 48 is square but not a power of two, and 64 by 32 is the reverse. A cube map needs
    // both, as 64 by 64 has.
    EXPECT_EQ(m_Pool.GetTempBuffer(48, 48, kDepthFormat24, kRTFormatARGB32, true, false), nullptr);
    EXPECT_EQ(m_Pool.GetTempBuffer(64, 32, kDepthFormat24, kRTFormatARGB32, true, false), nullptr);
    EXPECT_NE(m_Pool.GetTempBuffer(64, 64, kDepthFormat24, kRTFormatARGB32, true, false), nullptr);

    // Cleanup destroys what is handed out and what is released.
    const InstanceID released = texture->GetInstanceID();
    const InstanceID taken = sized->GetInstanceID();
    m_Pool.Cleanup();
    EXPECT_FALSE(Alive(released));
    EXPECT_FALSE(Alive(taken));
}

TEST_F(RenderBufferManagerTest, AHeldTextureStaysTakenUntilItsHolderGivesItBack)
{
    RenderTexture* held = m_Pool.GetTempBuffer(32, 32, kDepthFormat24, kRTFormatARGB32, false, false);
    ASSERT_NE(held, nullptr);
    const InstanceID id = held->GetInstanceID();
    // A hold is set by ID and outranks the user's release: the attempt below is logged and the
    // texture stays in the taken set, so an equal request gets a different texture.
    m_Pool.HoldTempBuffer(id);
    {
        SourcedLogCapture log;
        m_Pool.ReleaseTempBuffer(held);
        EXPECT_EQ(Only(log), "Attempting to release RenderTexture that the rendering in progress still uses; it returns to the "
                             "pool when that rendering ends");
        EXPECT_EQ(log.entries()[0].instanceID, id);
    }
    EXPECT_EQ(m_Pool.GetTakenCount(), 1u);
    RenderTexture* other = m_Pool.GetTempBuffer(32, 32, kDepthFormat24, kRTFormatARGB32, false, false);
    EXPECT_NE(other, held);
    m_Pool.ReleaseTempBuffer(other);

    {
        SourcedLogCapture log;
        // Ends the hold and moves the texture to the free list in one step, without a log entry.
        // With the other texture released above, that makes two free ones.
        m_Pool.ReleaseHeldTempBuffer(id);
        EXPECT_TRUE(log.entries().empty());
    }
    EXPECT_EQ(m_Pool.GetHeldCount(), 0u);
    EXPECT_EQ(m_Pool.GetTakenCount(), 0u);
    EXPECT_EQ(m_Pool.GetFreeCount(), 2u);

    // One destroyed while held only leaves the taken set; none of it reaches the free list.
    RenderTexture* doomed = m_Pool.GetTempBuffer(16, 16, kDepthFormatNone, kRTFormatARGB32, false, false);
    const InstanceID doomedID = doomed->GetInstanceID();
    m_Pool.HoldTempBuffer(doomedID);
    // Deletes the object without telling the pool, which still lists its ID as taken and held.
    // Ending the hold must cope with an ID that no longer finds an object, and the free count
    // stays at 2.
    Object::DeleteObject(doomed);
    {
        SourcedLogCapture log;
        m_Pool.ReleaseHeldTempBuffer(doomedID);
        EXPECT_TRUE(log.entries().empty());
    }
    EXPECT_EQ(m_Pool.GetTakenCount(), 0u);
    EXPECT_EQ(m_Pool.GetHeldCount(), 0u);
    EXPECT_EQ(m_Pool.GetFreeCount(), 2u);

    // A texture the pool did not hand out cannot be held.
    RenderTexture* foreign = NewRT(8, 8);
    m_Pool.HoldTempBuffer(foreign->GetInstanceID());
    EXPECT_EQ(m_Pool.GetHeldCount(), 0u);
}

TEST_F(RenderTextureTest, AGlobalShaderPropertyHoldsTheTextureWithAResetTransform)
{
    RenderTexture* texture = NewRT(16, 16);
    // Creates the property beforehand with a scale of 3, so that a scale of 1 at the end proves a
    // reset and not merely a fresh default.
    Tintwork::TexEnv* env = Tintwork::GetGlobalProperties().SetTexture(FastPropertyName("_GrabTexture"), nullptr);
    ASSERT_NE(env, nullptr);
    env->SetScale(3, 3);
    texture->SetGlobalShaderProperty("_GrabTexture");
    // Looked up again, so that the check reads what the property sheet holds now and not what the
    // earlier pointer refers to.
    env = Tintwork::GetGlobalProperties().FindTexEnv(FastPropertyName("_GrabTexture"));
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->textureID, texture->GetTextureID());
    EXPECT_EQ(env->GetScale().x, 1.0f);
}

TEST_F(RenderBufferManagerTest, TheEngineReachesThePoolThroughTheTextureService)
{
    InstallTextureService();
    TextureService& service = *GetEngineServices().textures;
    // The pool used here is the one the service creates, reached through
    // GetRenderBufferManagerPtr, and not the fixture's m_Pool.
    service.CreateTemporaryRenderTexturePool();
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    ASSERT_NE(pool, nullptr);
    RenderTexture* texture = pool->GetTempBuffer(8, 8, kDepthFormat16, kRTFormatARGB32, false, false);
    const InstanceID id = texture->GetInstanceID();
    pool->ReleaseTempBuffer(texture);
    // Released at frame 0 with 15 idle frames allowed, the texture goes on the sixteenth call, the
    // same limit as when the pool is driven directly.
    for (int frame = 0; frame < 16; frame++)
        service.GarbageCollectTemporaryRenderTextures(15);
    EXPECT_FALSE(Alive(id));
    EXPECT_EQ(pool->GetFrameCounter(), 16);

    RenderTexture* active = NewRT(8, 8);
    RenderTexture::SetActive(active);
    service.ReleaseAllRenderTextures();
    EXPECT_FALSE(active->IsCreated());
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);

    // The pool is destroyed through the service, so this has to come before the service is
    // removed. The global pointer must be null afterwards and not dangle.
    service.DestroyTemporaryRenderTexturePool();
    EXPECT_EQ(GetRenderBufferManagerPtr(), nullptr);
    RemoveTextureService();
}
