// Grab passes on the recording device: how often the screen is copied, into what size, how the
// texture is published to later passes, and the conventions of devices that address textures from
// the top.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Shaders/GrabPass.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderService.h"
#include "Tests/Shaders/RuntimeShaderTestSupport.h"

namespace
{
// The query function takes no context argument, so the view it reports is kept in globals that the
// tests can change.
GrabPass::CameraView gView;
bool gHasCamera = true;

bool CurrentView(GrabPass::CameraView& out)
{
    // The view is filled in even when there is no camera; only the return value tells the grab
    // pass whether to use it.
    out = gView;
    return gHasCamera;
}

class GrabPassTest : public ShaderTest
{
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        // The capabilities are global, so they are copied here and put back in TearDown, or the
        // changes would leak into other tests.
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps.hasRenderToTexture = true;
        gGraphicsCaps.maxRenderTextureSize = 2048;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
        CreateRenderBufferManager();
        // Set again for each test because one of them turns it off.
        gHasCamera = true;
        gView.pixelRect = Rectf(0, 0, 799.5f, 300);
        gView.viewportRect = Rectf(10.5f, 20.4f, 799.5f, 300);
        // Sixteen different values, so a transposed matrix or a product taken in the wrong order
        // cannot pass unnoticed.
        for (int i = 0; i < 16; ++i)
            gView.projection[i] = float(i + 1);
        GrabPass::SetCameraViewQuery(&CurrentView);
    }
    // The order matters: the grab state must forget its textures and the active target must be
    // cleared before the pool that owns them is destroyed. The base class goes last, mirroring
    // SetUp.
    void TearDown() override
    {
        GrabPass::SetCameraViewQuery(nullptr);
        GrabPass::ForgetGrabTextures();
        RenderTexture::SetActive(nullptr);
        DestroyRenderBufferManager();
        // The conventions test installs devices of its own, and a failed ASSERT there returns
        // before it switches back.
        SetGfxDevice(&m_Device);
        gGraphicsCaps = m_SavedCaps;
        ShaderTest::TearDown();
    }

    static PassRef NewGrabPass(const char* name)
    {
        PassRef pass(new Tintwork::Pass(Tintwork::Pass::kGrabPass));
        // Without a name the property is left unset, which is what makes the pass an unnamed one
        // that publishes as _GrabTexture.
        if (name != nullptr)
            pass->grabTextureName = FastPropertyName(name);
        return pass;
    }
    static Tintwork::TexEnv* GlobalEnv(const char* name)
    {
        return Tintwork::GetGlobalProperties().FindTexEnv(FastPropertyName(name));
    }
    // The global property holds only a texture ID, so the matching texture is searched for among
    // all live render textures. Returns null if nothing was published under the name or if no live
    // texture has that ID.
    static RenderTexture* Published(const char* name)
    {
        Tintwork::TexEnv* env = GlobalEnv(name);
        if (env == nullptr)
            return nullptr;
        for (RenderTexture* texture : AllRenderTextures())
        {
            if (texture->GetTextureID() == env->textureID)
                return texture;
        }
        return nullptr;
    }
    static std::vector<RenderTexture*> AllRenderTextures()
    {
        std::vector<Object*> objects;
        Object::FindAllDerivedObjectPointers(ClassID::RenderTexture, &objects);
        std::vector<RenderTexture*> textures;
        // The cast is valid because the search above is restricted to render textures.
        for (Object* object : objects)
            textures.push_back(static_cast<RenderTexture*>(object));
        return textures;
    }

    GraphicsCapabilities m_SavedCaps;
};
}

TEST_F(GrabPassTest, ANamedGrabCopiesOncePerCameraRenderAnUnnamedOneForEveryObject)
{
    PassRef named = NewGrabPass("_Background");
    PassRef unnamed = NewGrabPass(nullptr);
    RenderBufferManager& pool = GetRenderBufferManager();

    m_Device.ClearCalls();
    EXPECT_EQ(named->ApplyPass(nullptr), nullptr);
    EXPECT_EQ(named->ApplyPass(nullptr), nullptr);
    // Two applications, one copy: the second finds the name already grabbed for this camera
    // render.
    EXPECT_EQ(m_Device.CountCalls("CopyTargetToSurface"), 1);
    RenderTexture* background = Published("_Background");
    ASSERT_NE(background, nullptr);
    // 799.5 pixels wide grabs 800; the viewport corner rounds half up.
    EXPECT_EQ(background->GetWidth(), 800);
    EXPECT_EQ(background->GetHeight(), 300);
    EXPECT_EQ(background->GetDepthFormat(), kDepthFormat24);
    EXPECT_EQ(background->GetColorFormat(), kRTFormatARGB32);
    EXPECT_EQ(background->GetFilterMode(), 1);
    std::string copy;
    for (const std::string& line : m_Device.GetCalls())
    {
        // With a start position of 0, rfind matches only at the beginning of the line, so this is
        // a prefix test.
        if (line.rfind("CopyTargetToSurface", 0) == 0)
            copy = line;
    }
    // The corner (10.5, 20.4) becomes (11, 20) and the size 799.5 by 300 becomes 800 by 300.
    EXPECT_NE(copy.find(" 11 20 800 300"), std::string::npos) << copy;

    EXPECT_EQ(unnamed->ApplyPass(nullptr), nullptr);
    RenderTexture* firstUnnamed = Published("_GrabTexture");
    EXPECT_EQ(unnamed->ApplyPass(nullptr), nullptr);
    // One copy for the named pass and one for each of the two unnamed applications.
    EXPECT_EQ(m_Device.CountCalls("CopyTargetToSurface"), 3);
    RenderTexture* secondUnnamed = Published("_GrabTexture");
    ASSERT_NE(secondUnnamed, nullptr);
    EXPECT_NE(firstUnnamed, nullptr);
    // The first unnamed copy went back to the pool and was handed out again for the second.
    EXPECT_EQ(pool.GetTakenCount(), 2u);
    // Two taken and none free means the pool made only two textures for three copies: the named
    // one and one shared by both unnamed grabs.
    EXPECT_EQ(pool.GetFreeCount(), 0u);
    EXPECT_EQ(Published("_Background"), background);

    // The camera has finished: everything goes back, and the next render copies again.
    GrabPass::ReleaseGrabTextures();
    EXPECT_EQ(pool.GetTakenCount(), 0u);
    EXPECT_EQ(pool.GetFreeCount(), 2u);
    named->ApplyPass(nullptr);
    EXPECT_EQ(m_Device.CountCalls("CopyTargetToSurface"), 4);
}

// Two signs are checked separately. The texel height is negative on both devices without OpenGL
// conventions, whether or not the projection is flipped, while the Y scale of the texture matrix
// does change with the flip.
TEST_F(GrabPassTest, TexelHeightSignAndTextureMatrixFollowTheDevicesConventions)
{
    struct Case
    {
        const char* what;
        GfxDeviceRenderer renderer;
        bool glConventions;
        bool projectionFlip;
        bool negativeTexelHeight;
        float matrixY;
    };
    const Case cases[] = {
        {"Direct3D 9", 1, false, false, true, -0.5f},
        {"Direct3D 9 drawing into a flipped target", 1, false, true, true, 0.5f},
        {"OpenGL", 0, true, false, false, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RecordingGfxDevice device(c.renderer, c.glConventions);
        SetGfxDevice(&device);
        device.SetProjectionFlip(c.projectionFlip);
        PassRef pass = NewGrabPass(nullptr);
        EXPECT_EQ(pass->ApplyPass(nullptr), nullptr);

        RenderTexture* texture = Published("_GrabTexture");
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetTexelSizeY() < 0, c.negativeTexelHeight);
        // The magnitude is the same on every device, one over the grabbed height of 300; only the
        // sign differs.
        EXPECT_FLOAT_EQ(std::abs(texture->GetTexelSizeY()), 1.0f / 300.0f);
        // The published texel-size vector carries the sign too.
        const Vector4f* texelSize = Tintwork::GetGlobalProperties().FindVector(FastPropertyName("_GrabTexture_TexelSize"));
        ASSERT_NE(texelSize, nullptr);
        EXPECT_EQ(texelSize->y, texture->GetTexelSizeY());

        Tintwork::TexEnv* env = GlobalEnv("_GrabTexture");
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(env->texGen, kTexGenEyeLinear);
        EXPECT_FALSE(env->identityMatrix);
        Matrix4x4f bias;
        bias.SetIdentity();
        bias.Get(0, 0) = 0.5f;
        // The bias maps clip coordinates from -1..1 to 0..1. With a Y scale of -0.5 the top, y =
        // 1, goes to 0 and the bottom, y = -1, goes to 1; with 0.5 it is the other way round.
        bias.Get(1, 1) = c.matrixY;
        bias.Get(2, 2) = 0.5f;
        bias.Get(0, 3) = bias.Get(1, 3) = bias.Get(2, 3) = 0.5f;
        Matrix4x4f expected;
        // The bias is the left operand, so it applies after the projection.
        MultiplyMatrices4x4(bias, gView.projection, expected);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(env->matrix[i], expected[i]) << i;

        // Gives the textures back before the pool is destroyed, so that the grab state keeps no
        // pointers into it.
        GrabPass::ReleaseGrabTextures();
        DestroyRenderBufferManager(); // the surfaces belong to this device
        CreateRenderBufferManager();
        // The device of this case ends with the loop body, so the shared one must be current again
        // before that.
        SetGfxDevice(&m_Device);
    }
}

TEST_F(GrabPassTest, AnActiveRenderTextureSetsTheSizeAndWithoutACameraNothingIsGrabbed)
{
    // 64 by 32 differs from the camera's 800 by 300, so the size of the grab shows which of the
    // two was used.
    RenderTexture* target = GetRenderBufferManager().GetTempBuffer(64, 32, kDepthFormat24, kRTFormatARGB32, false, false);
    ASSERT_NE(target, nullptr);
    RenderTexture::SetActive(target);
    PassRef pass = NewGrabPass("_Sized");
    pass->ApplyPass(nullptr);
    RenderTexture* grabbed = Published("_Sized");
    ASSERT_NE(grabbed, nullptr);
    EXPECT_EQ(grabbed->GetWidth(), 64);
    EXPECT_EQ(grabbed->GetHeight(), 32);
    RenderTexture::SetActive(nullptr);

    gHasCamera = false;
    m_Device.ClearCalls();
    // A name not used before: a missing global property then proves that nothing was published,
    // not merely that nothing changed.
    PassRef other = NewGrabPass("_NoCamera");
    EXPECT_EQ(other->ApplyPass(nullptr), nullptr);
    EXPECT_EQ(GlobalEnv("_NoCamera"), nullptr);
    EXPECT_EQ(m_Device.CountCalls("CopyTargetToSurface"), 0);

    // The pool emptied under the grab state: forgotten textures are not given back again.
    gHasCamera = true;
    PassRef unnamed = NewGrabPass(nullptr);
    unnamed->ApplyPass(nullptr);
    GetRenderBufferManager().Cleanup();
    // Cleanup has already removed the textures, so the grab state must drop its pointers without
    // touching them. The release that follows then finds nothing to hand back, and the free count
    // stays at 0.
    GrabPass::ForgetGrabTextures();
    GrabPass::ReleaseGrabTextures();
    EXPECT_EQ(GetRenderBufferManager().GetFreeCount(), 0u);
}

TEST_F(GrabPassTest, GrabPassesNeedRenderTexturesOfAnySize)
{
    PassRef pass = NewGrabPass(nullptr);
    struct Case
    {
        bool renderTextures;
        int npotRT;
        bool supported;
    };
    // Both conditions are needed: render textures, and a non-zero npotRT. Grabs take the size of
    // the view, such as 800 by 300, which is rarely a power of two.
    for (const Case& c : {Case{true, 1, true}, Case{true, 2, true}, Case{true, 0, false}, Case{false, 2, false}})
    {
        gGraphicsCaps.hasRenderToTexture = c.renderTextures;
        gGraphicsCaps.npotRT = c.npotRT;
        EXPECT_EQ(pass->IsSupported(nullptr), c.supported) << c.renderTextures << " " << c.npotRT;
    }
}

TEST_F(GrabPassTest, TheSceneCleanUpForgetsGrabbedTexturesAndDropsEveryMaterialsSheet)
{
    InstallShaderService();
    Material* material = Keep(Material::CreateWithString("Shader \"Test/CleanUp\" { SubShader { Pass { } } }", 0));
    // Checked first, so that the later false shows the sheet was dropped and not that it had never
    // been built.
    ASSERT_TRUE(material->HasBuiltProperties());
    // A named pass is used on purpose: applied again within the same render it would copy nothing,
    // so the single copy at the end proves that the clean-up made the grab state forget it.
    // ReleaseGrabTextures is not called here and cannot be the cause.
    PassRef pass = NewGrabPass("_Kept");
    pass->ApplyPass(nullptr);
    ASSERT_NE(Published("_Kept"), nullptr);

    // The clean-up empties the pool, then clears the shader system's current state.
    GetRenderBufferManager().Cleanup();
    GetEngineServices().shaders->ClearCurrentShaderState();
    EXPECT_FALSE(material->HasBuiltProperties());
    m_Device.ClearCalls();
    pass->ApplyPass(nullptr); // the next render grabs anew
    EXPECT_EQ(m_Device.CountCalls("CopyTargetToSurface"), 1);
    RemoveShaderService();
}
