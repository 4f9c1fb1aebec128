// Render surfaces of the OpenGL ES 2.0 device on a recording table: what they allocate, how targets
// switch, and what happens when the framebuffer or a current surface goes.
#include <gtest/gtest.h>

#include "Tests/OpenGLES/GLESTestSupport.h"

namespace
{
// Color() and Depth() create surfaces and note each valid one in m_Made with its size, so that
// TearDown can destroy whatever a test leaves behind. A test that destroys a surface itself has to
// take its entry out first, or the same surface would be destroyed twice.
class GLES20SurfaceTest : public GLES20RecordingTest
{
protected:
    void SetUp() override
    {
        GLES20RecordingTest::SetUp();
        StartDevice();
    }
    void TearDown() override
    {
        // The window becomes the target first, because destroying a current surface logs a warning
        // and switches the target by itself.
        m_Device->SetRenderTargetFace(RenderSurface(), RenderSurface(), -1);
        for (auto& [surface, size] : m_Made)
            m_Device->DestroySurface(surface, size);
        GLES20RecordingTest::TearDown();
    }

public:
    // Public because the case table below calls it through a GLES20SurfaceTest reference: a TEST_F
    // body is a derived class and may not reach protected members that way.
    RenderSurface Color(int width, int height, int format = kRTFormatARGB32, bool powerOfTwo = true, bool cube = false)
    {
        int size = 0;
        RenderSurface surface = m_Device->CreateColorSurface(m_Device->CreateTextureID(), width, height, format, powerOfTwo, cube, false, size);
        // The size is kept even when the surface is refused, but only valid surfaces join m_Made.
        m_LastSize = size;
        if (surface.IsValid())
            m_Made.emplace_back(surface, size);
        return surface;
    }
    RenderSurface Depth(int width, int height, int depthFormat = kDepthFormat16, bool texture = false)
    {
        int size = 0;
        // A default TextureID puts the depth in a renderbuffer, a created one in a texture; the
        // allocation cases below tell the two apart.
        RenderSurface surface = m_Device->CreateDepthSurface(texture ? m_Device->CreateTextureID() : TextureID(), width, height, depthFormat,
                                                             true, false, size);
        m_LastSize = size;
        if (surface.IsValid())
            m_Made.emplace_back(surface, size);
        return surface;
    }

protected:
    int m_LastSize = 0;
    std::vector<std::pair<RenderSurface, int>> m_Made;
};
}

TEST_F(GLES20SurfaceTest, SurfacesAllocateWhatTheirFormatNeeds)
{
    struct Case
    {
        const char* name;
        std::function<RenderSurface(GLES20SurfaceTest&)> make;
        // Width times height times bytes per pixel: 16 x 8 at four bytes is 512, the same at
        // 16-bit depth is 256, and the cube is 64 x 64 x 4 over six faces, 98304.
        int bytes;
        std::vector<std::string> allocations;
    };
    const Case cases[] = {
        {"cube colour", [](GLES20SurfaceTest& t) { return t.Color(64, 64, kRTFormatARGB32, true, true); }, 98304,
         {"glTexImage2D", "glTexImage2D", "glTexImage2D", "glTexImage2D", "glTexImage2D", "glTexImage2D"}},
        {"colour", [](GLES20SurfaceTest& t) { return t.Color(16, 8); }, 512, {"glTexImage2D"}},
        {"colour half of a depth texture", [](GLES20SurfaceTest& t) { return t.Color(16, 8, kRTFormatDepth); }, 512,
         {"glRenderbufferStorage"}},
        {"16-bit depth buffer", [](GLES20SurfaceTest& t) { return t.Depth(16, 8); }, 256, {"glRenderbufferStorage"}},
        {"no depth", [](GLES20SurfaceTest& t) { return t.Depth(16, 8, kDepthFormatNone); }, 0, {}},
        {"depth texture", [](GLES20SurfaceTest& t) { return t.Depth(16, 8, kDepthFormat16, true); }, 256, {"glTexImage2D"}},
    };
    for (const Case& c : cases)
    {
        m_GL->Clear();
        // Depth without a format still has to give a valid surface, though it takes no bytes and
        // allocates nothing.
        EXPECT_TRUE(c.make(*this).IsValid()) << c.name;
        EXPECT_EQ(m_LastSize, c.bytes) << c.name;
        // Only the two allocating calls are compared, so other calls made during creation do not
        // matter. A cube shows one glTexImage2D per face.
        std::vector<std::string> allocations;
        for (const std::string& name : m_GL->Names())
            if (name == "glTexImage2D" || name == "glRenderbufferStorage")
                allocations.push_back(name);
        EXPECT_EQ(allocations, c.allocations) << c.name;
    }
    // 24-bit depth with stencil takes the packed format where there is one.
    gGraphicsCaps.hasPackedDepthStencil = true;
    m_GL->Clear();
    Depth(4, 4, kDepthFormat24);
    EXPECT_EQ(m_GL->Find("glRenderbufferStorage").at(0).args[1], double(GL_DEPTH24_STENCIL8_OES));
    // Sixteen pixels at four bytes each, depth and stencil together.
    EXPECT_EQ(m_LastSize, 64);
}

TEST_F(GLES20SurfaceTest, SizesThatAreNoPowerOfTwoNeedTheCapability)
{
    gGraphicsCaps.npotRT = 0;
    EXPECT_FALSE(Color(100, 100, kRTFormatARGB32, false).IsValid());
    EXPECT_TRUE(Color(128, 128, kRTFormatARGB32, true).IsValid());
    gGraphicsCaps.npotRT = 1;
    EXPECT_TRUE(Color(100, 100, kRTFormatARGB32, false).IsValid());
    // The size is a power of two here, so it is the format that gets this surface refused.
    EXPECT_FALSE(Color(16, 16, kRTFormatARGBHalf).IsValid());
}

TEST_F(GLES20SurfaceTest, SwitchingToTheCurrentTargetSendsNothing)
{
    RenderSurface color = Color(16, 16);
    RenderSurface depth = Depth(16, 16);
    // Drops the calls made while creating the surfaces, so that the counts below belong to the
    // switch alone.
    m_GL->Clear();
    EXPECT_TRUE(m_Device->SetRenderTargetFace(color, depth, -1));
    EXPECT_EQ(m_GL->Count("glBindFramebuffer"), 1);
    EXPECT_EQ(m_GL->Count("glFramebufferTexture2D"), 1);
    EXPECT_EQ(m_GL->Count("glFramebufferRenderbuffer"), 1);
    m_GL->Clear();
    // The result tells whether the target changed: false means the pair was already current.
    EXPECT_FALSE(m_Device->SetRenderTargetFace(color, depth, -1));
    EXPECT_TRUE(m_GL->Calls().empty());
    // Back to the window: the attachments leave the framebuffer.
    EXPECT_TRUE(m_Device->SetRenderTargetFace(RenderSurface(), RenderSurface(), -1));
    // The order matters: attachments can only be changed while the framebuffer is bound, so both
    // are taken off before framebuffer 0, the window, is bound.
    EXPECT_EQ(m_GL->Names(), std::vector<std::string>({"glFramebufferTexture2D", "glFramebufferRenderbuffer", "glBindFramebuffer"}));
    EXPECT_EQ(m_GL->Find("glBindFramebuffer")[0].args[1], 0.0);
}

TEST_F(GLES20SurfaceTest, AfterTheFramebufferIsDeletedTheTargetIsAttachedAgain)
{
    RenderSurface color = Color(16, 16);
    RenderSurface depth = Depth(16, 16);
    ASSERT_TRUE(m_Device->SetRenderTargetFace(color, depth, -1));
    const GLuint first = m_Device->GetFramebufferObject();
    // Invalidating the state deletes the framebuffer (as destroying any surface does): OpenGL draws
    // into the window from then on, and so does the device's idea of the target.
    m_Device->InvalidateState();
    EXPECT_EQ(m_GL->Count("glDeleteFramebuffers"), 1);
    // If the device still held the old surface as current, the next switch to it would count as no
    // change and send nothing, leaving the drawing in the window.
    EXPECT_FALSE(m_Device->GetCurrentColorSurface().IsValid());
    m_GL->Clear();
    EXPECT_TRUE(m_Device->SetRenderTargetFace(color, depth, -1));
    ASSERT_EQ(m_GL->Count("glGenFramebuffers"), 1);
    ASSERT_EQ(m_GL->Count("glBindFramebuffer"), 1);
    EXPECT_EQ(m_GL->Find("glBindFramebuffer")[0].args[1], double(m_Device->GetFramebufferObject()));
    EXPECT_NE(m_Device->GetFramebufferObject(), first);
    EXPECT_EQ(m_GL->Count("glFramebufferTexture2D"), 1);
    EXPECT_EQ(m_Device->GetCurrentColorSurface(), color);
}

TEST_F(GLES20SurfaceTest, DestroyingTheCurrentSurfaceWarnsAndGoesBackToTheWindow)
{
    RenderSurface color = Color(16, 16);
    RenderSurface depth = Depth(16, 16);
    ASSERT_TRUE(m_Device->SetRenderTargetFace(color, depth, -1));
    LogRecorder errors;
    const int size = m_Made.front().second;
    // The colour surface was made first, so it is the front entry. It goes because the test
    // destroys it itself, which leaves the depth surface at the front.
    m_Made.erase(m_Made.begin());
    m_Device->DestroySurface(color, size);
    EXPECT_EQ(errors.Count("RenderTexture warning: Destroying active render texture. Switching to main context."), 1);
    EXPECT_FALSE(color.IsValid());
    EXPECT_FALSE(m_Device->GetCurrentColorSurface().IsValid());
    EXPECT_FALSE(m_Device->GetCurrentDepthSurface().IsValid());
    // A surface that is not current goes without a word.
    RenderSurface other = Color(8, 8);
    m_Made.pop_back();
    m_Device->DestroySurface(other, m_LastSize);
    // Still one: the count from the first destruction has not grown. The shorter text matches as
    // part of the message.
    EXPECT_EQ(errors.Count("Destroying active render texture"), 1);
    // Only the depth surface is left, 16 x 16 at two bytes, so 512. Both colour surfaces must have
    // taken their own sizes, 1024 and 256, off the total.
    EXPECT_EQ(m_Device->GetMemoryStats().renderTextureBytes, m_Made.front().second);
}

TEST_F(GLES20SurfaceTest, ACubeFaceIsAttachedAsItsTarget)
{
    RenderSurface cube = Color(8, 8, kRTFormatARGB32, true, true);
    RenderSurface depth = Depth(8, 8);
    // The surfaces stay the same from one pass to the next and only the face differs, so a change
    // of face alone has to count as a new target. The six face targets are consecutive values
    // starting at positive X.
    for (int face = 0; face < 6; ++face)
    {
        m_GL->Clear();
        EXPECT_TRUE(m_Device->SetRenderTargetFace(cube, depth, face));
        ASSERT_EQ(m_GL->Count("glFramebufferTexture2D"), 1);
        EXPECT_EQ(m_GL->Find("glFramebufferTexture2D")[0].args[2], double(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face));
    }
}
