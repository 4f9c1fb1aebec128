// Render surfaces of the OpenGL ES 1.1 device on a recording table: what is made for each request,
// the framebuffer calls of target switches, and what the device's framebuffer leaves behind.
#include <gtest/gtest.h>

#include <deque>

#include "Tests/OpenGLES/GLES11TestSupport.h"

namespace
{
// Makes color and depth surfaces on a recording GL table and checks the calls, byte counts and
// current targets that result, not pixels. Color and Depth store each result in m_Surfaces with
// the byte count the device reported, and TearDown gives the surfaces that are still valid back
// with that same count. Tests clear the recording just before the step they measure, then read its
// arguments through Args. Those that bind surfaces return to the window or destroy the bound one
// before they end, so that TearDown does not meet an active target.
class GLES11SurfaceTest : public GLES11RecordingTest
{
protected:
    void SetUp() override
    {
        GLES11RecordingTest::SetUp();
        StartDevice();
    }
    void TearDown() override
    {
        // Has to come before the base TearDown, which destroys the device that DestroySurface is
        // called on. Surfaces that were refused or already destroyed are not valid and are
        // skipped.
        for (auto& [surface, bytes] : m_Surfaces)
            if (surface.IsValid())
                m_Device->DestroySurface(surface, bytes);
        GLES11RecordingTest::TearDown();
    }
    // The reference points into m_Surfaces, so destroying the surface through it also marks the
    // stored entry invalid. A test that keeps a copy leaves the entry for TearDown to destroy.
    RenderSurface& Color(int id, int size, RenderTextureFormat format = kRTFormatARGB32, bool powerOfTwo = true, bool cube = false)
    {
        int bytes = 0;
        RenderSurface surface = m_Device->CreateColorSurface(TextureID(id), size, size, format, powerOfTwo, cube, false, bytes);
        m_Surfaces.push_back({surface, bytes});
        return m_Surfaces.back().first;
    }
    RenderSurface& Depth(int size, int format)
    {
        int bytes = 0;
        RenderSurface surface = m_Device->CreateDepthSurface(TextureID(), size, size, format, true, false, bytes);
        m_Surfaces.push_back({surface, bytes});
        return m_Surfaces.back().first;
    }
    // Returns the arguments of the call at that index among the calls of that name, or an empty
    // vector if there are fewer. A missing call thus shows up as a failed comparison instead of a
    // read out of range.
    std::vector<double> Args(const char* name, int index = 0)
    {
        const std::vector<RecordedGLESCall> calls = m_GL->Find(name);
        return index < int(calls.size()) ? calls[size_t(index)].args : std::vector<double>();
    }

    // A deque, because push_back leaves references to its elements intact; with a vector, the
    // reference from Color could dangle once Depth adds its entry.
    std::deque<std::pair<RenderSurface, int>> m_Surfaces;
};
}

TEST_F(GLES11SurfaceTest, SurfacesAreMadeOnlyWhereTheDeviceCanRenderThem)
{
    // Overrides the 2 that SetTypicalGLES11Caps sets, so that the 12 x 12 row is refused. It is
    // set after the device has started, so the row relies on the value being read when a surface
    // is made.
    gGraphicsCaps.npotRT = 0;
    const struct
    {
        int id, size;
        RenderTextureFormat format;
        bool powerOfTwo, cube, made;
        int bytes;
    } cases[] = {
        {7, 16, kRTFormatARGB32, true, false, true, 16 * 16 * 4},
        {8, 16, kRTFormatRGB565, true, false, true, 16 * 16 * 2},
        {9, 16, kRTFormatARGB4444, true, false, false, 0}, // the probe said no
        {10, 16, kRTFormatDepth, true, false, false, 0},   // no depth textures
        {11, 16, kRTFormatARGB32, true, true, false, 0},   // no cube maps
        {12, 12, kRTFormatARGB32, false, false, false, 0}, // no non-power-of-two targets
        {0, 16, kRTFormatARGB32, true, false, true, 16 * 16 * 4}, // never sampled: a renderbuffer
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        m_GL->Clear();
        // Surfaces of earlier rows live until TearDown, so the total keeps growing and only the
        // difference belongs to this row: 1024 bytes for row 7, then 512 for row 8.
        const int before = m_Device->GetMemoryStats().renderTextureBytes;
        RenderSurface& surface = Color(c.id, c.size, c.format, c.powerOfTwo, c.cube);
        EXPECT_EQ(surface.IsValid(), c.made);
        // A refused surface is stored too, with the 0 that the byte count started from.
        EXPECT_EQ(m_Surfaces.back().second, c.bytes);
        EXPECT_EQ(m_Device->GetMemoryStats().renderTextureBytes - before, c.bytes);
        if (c.made && c.id != 0)
        {
            // The id given to TextureID is the GL texture name itself, so row 7 has to end up
            // binding texture 7.
            EXPECT_EQ(m_GL->Find("glBindTexture").back().args, (std::vector<double>{GL_TEXTURE_2D, double(c.id)}));
            const std::vector<double> image = Args("glTexImage2D");
            // The nine parameters of glTexImage2D. Stopping here keeps the indices below in range
            // if no image was sent.
            ASSERT_EQ(image.size(), 9u);
            EXPECT_EQ(image[2], image[6]); // internal format = pixel format
            EXPECT_EQ(image[3], c.size);
        }
        if (c.made && c.id == 0)
        {
            EXPECT_EQ(Args("glRenderbufferStorageOES"), (std::vector<double>{GL_RENDERBUFFER_OES, GL_RGBA8_OES, 16, 16}));
        }
    }
}

TEST_F(GLES11SurfaceTest, DepthSurfacesAreRenderbuffersOfTheFormatsTheContextHas)
{
    const struct
    {
        bool depth24;
        int format;
        GLenum storage; // 0: none made
        // Bytes per pixel: an 8 x 8 surface counts 256 bytes with 24-bit depth and 128 with 16-bit
        // depth.
        int bytes;
    } cases[] = {{true, kDepthFormat24, GL_DEPTH_COMPONENT24_OES, 4}, {false, kDepthFormat24, GL_DEPTH_COMPONENT16_OES, 2},
                 {true, kDepthFormat16, GL_DEPTH_COMPONENT16_OES, 2}, {true, kDepthFormatNone, 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        // The second row asks for 24 bits without the capability and gets 16-bit storage, with the
        // byte count of what was made, not of what was asked for.
        gGraphicsCaps.hasDepth24 = c.depth24;
        m_GL->Clear();
        RenderSurface& depth = Depth(8, c.format);
        // Holds for kDepthFormatNone too: that surface is valid although it has no renderbuffer
        // and takes no bytes.
        ASSERT_TRUE(depth.IsValid());
        EXPECT_EQ(m_Surfaces.back().second, 8 * 8 * c.bytes);
        if (c.storage != 0)
            EXPECT_EQ(Args("glRenderbufferStorageOES"), (std::vector<double>{GL_RENDERBUFFER_OES, double(c.storage), 8, 8}));
        else
            EXPECT_EQ(m_GL->Count("glGenRenderbuffersOES"), 0);
    }
}

TEST_F(GLES11SurfaceTest, SwitchingAttachesTheSurfacesAndGoingBackDetachesThem)
{
    RenderSurface color = Color(7, 16);
    RenderSurface depth = Depth(16, kDepthFormat24);
    m_GL->Clear();
    ASSERT_TRUE(m_Device->SetRenderTarget(color, depth, -1, 0));
    // The hook hands out names from 1000 upwards, so 0, the window's framebuffer, can only mean
    // that none was made.
    const GLuint framebuffer = m_Device->GetFramebufferObject();
    ASSERT_NE(framebuffer, 0u);
    EXPECT_EQ(Args("glBindFramebufferOES"), (std::vector<double>{GL_FRAMEBUFFER_OES, double(framebuffer)}));
    EXPECT_EQ(Args("glFramebufferTexture2DOES"), (std::vector<double>{GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, 7, 0}));
    // The depth attachment is the one renderbuffer call expected; a further attachment would fail
    // here.
    EXPECT_EQ(m_GL->Find("glFramebufferRenderbufferOES").size(), 1u);
    for (const char* es2 : {"glBindFramebuffer", "glFramebufferTexture2D", "glFramebufferRenderbuffer"})
        EXPECT_EQ(m_GL->Count(es2), 0) << es2;
    // The same pair again changes nothing.
    m_GL->Clear();
    // False means that no switch took place, and the empty recording shows that not even a bind
    // was repeated.
    EXPECT_FALSE(m_Device->SetRenderTarget(color, depth, -1, 0));
    EXPECT_TRUE(m_GL->Calls().empty());

    // Back to the window while the framebuffer is bound: both attachments leave it.
    m_GL->Driver().integers[GL_FRAMEBUFFER_BINDING_OES] = GLint(framebuffer);
    // The attachment hook answers 0 for a name that is not scripted, which reads as nothing
    // attached. It ignores which attachment is asked about, so color and depth both report
    // GL_TEXTURE here.
    m_GL->Driver().integers[GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_OES] = GL_TEXTURE;
    m_GL->Clear();
    ASSERT_TRUE(m_Device->SetRenderTarget(RenderSurface(), RenderSurface(), -1, 0));
    EXPECT_EQ(Args("glFramebufferTexture2DOES"), (std::vector<double>{GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, 0, 0}));
    EXPECT_EQ(Args("glFramebufferRenderbufferOES"), (std::vector<double>{GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, 0}));
    // The last bind counts, since the detaching calls act on the framebuffer that is bound and so
    // need the old one until they are done.
    EXPECT_EQ(m_GL->Find("glBindFramebufferOES").back().args, (std::vector<double>{GL_FRAMEBUFFER_OES, 0}));
    EXPECT_FALSE(m_Device->GetCurrentColorSurface().IsValid());
}

TEST_F(GLES11SurfaceTest, DestroyingTheActiveSurfaceGoesBackToTheWindow)
{
    // A reference, unlike the copy of the depth surface: DestroySurface resets the entry in
    // m_Surfaces through it, and TearDown does not destroy it a second time.
    RenderSurface& color = Color(7, 16);
    RenderSurface depth = Depth(16, kDepthFormat16);
    m_Device->SetRenderTarget(color, depth, -1, 0);
    const std::string log = CaptureGLESLog([&] { m_Device->DestroySurface(color, m_Surfaces.front().second); });
    EXPECT_NE(log.find("RenderTexture warning: Destroying active render texture. Switching to main context."), std::string::npos) << log;
    EXPECT_FALSE(color.IsValid());
    EXPECT_FALSE(m_Device->GetCurrentColorSurface().IsValid());
    EXPECT_EQ(m_GL->Find("glBindFramebufferOES").back().args, (std::vector<double>{GL_FRAMEBUFFER_OES, 0}));
    // Just the color texture goes; the depth surface is a renderbuffer and stays until TearDown.
    EXPECT_EQ(m_GL->Find("glDeleteTextures").size(), 1u);
}

TEST_F(GLES11SurfaceTest, ADeviceWhoseFramebufferWentLeavesTheWindowAsTheTarget)
{
    RenderSurface color = Color(7, 16);
    RenderSurface depth = Depth(16, kDepthFormat24);
    ASSERT_TRUE(m_Device->SetRenderTarget(color, depth, -1, 0));
    // The device goes with its framebuffer (the surfaces outlive it, as a render texture may).
    DestroyGfxDevice();
    // The fixture's pointer has to follow the new device, because TearDown destroys the surviving
    // surfaces through it.
    m_Device = new GfxDeviceGLES();
    SetGfxDevice(m_Device);
    EXPECT_FALSE(m_Device->GetCurrentColorSurface().IsValid());
    EXPECT_FALSE(m_Device->GetCurrentDepthSurface().IsValid());
    // The same pair is a new target for the new device: its framebuffer gets them attached.
    m_GL->Clear();
    // True tells a real switch from a repeated one. Had the old targets carried over, this would
    // return false as for an unchanged pair, and nothing would be attached.
    EXPECT_TRUE(m_Device->SetRenderTarget(color, depth, -1, 0));
    EXPECT_EQ(Args("glBindFramebufferOES"), (std::vector<double>{GL_FRAMEBUFFER_OES, double(m_Device->GetFramebufferObject())}));
    EXPECT_EQ(m_GL->Count("glFramebufferTexture2DOES"), 1);
    m_Device->SetRenderTarget(RenderSurface(), RenderSurface(), -1, 0);
}

TEST_F(GLES11SurfaceTest, TheDefaultFormatIsTheTargetsWhenItIsSupported)
{
    // GL_RGBA4_OES falls back to ARGB32 because SetTypicalGLES11Caps does not mark ARGB4444 as
    // supported, whereas RGB565 is marked and is kept.
    const struct
    {
        GLint renderbufferFormat;
        RenderTextureFormat expected;
    } cases[] = {{GL_RGB565_OES, kRTFormatRGB565}, {GL_RGBA4_OES, kRTFormatARGB32}, {GL_RGBA8_OES, kRTFormatARGB32}};
    for (const auto& c : cases)
    {
        m_GL->Driver().integers[GL_RENDERBUFFER_INTERNAL_FORMAT_OES] = c.renderbufferFormat;
        EXPECT_EQ(m_Device->GetDefaultRenderTextureFormat(), c.expected) << c.renderbufferFormat;
    }
    RenderSurface color = Color(7, 16, kRTFormatRGB565);
    RenderSurface depth = Depth(16, kDepthFormat16);
    m_Device->SetRenderTarget(color, depth, -1, 0);
    // The scripted answer contradicts the bound surface on purpose: RGB565 can then only come from
    // the surface itself.
    m_GL->Driver().integers[GL_RENDERBUFFER_INTERNAL_FORMAT_OES] = GL_RGBA8_OES;
    EXPECT_EQ(m_Device->GetDefaultRenderTextureFormat(), kRTFormatRGB565);
    m_Device->SetRenderTarget(RenderSurface(), RenderSurface(), -1, 0);
}

TEST_F(GLES11SurfaceTest, WithoutTheFramebufferExtensionTheWindowStaysTheTarget)
{
    gGraphicsCaps.hasRenderToTexture = false;
    // With these entries null, calling one would crash the test, so it also shows that the device
    // checks before it uses them. Other entries still record, which the empty call list below
    // covers.
    gGLES.glBindFramebufferOES = nullptr;
    gGLES.glGenFramebuffersOES = nullptr;
    gGLES.glGetFramebufferAttachmentParameterivOES = nullptr;
    EXPECT_FALSE(Color(7, 16).IsValid());
    EXPECT_FALSE(Depth(16, kDepthFormat16).IsValid());
    m_GL->Clear();
    // Two empty surfaces stand for the window. The switch reports success without a GL call, and
    // the framebuffer name stays 0.
    EXPECT_TRUE(m_Device->SetRenderTargetFace(RenderSurface(), RenderSurface(), 0));
    EXPECT_EQ(m_Device->GetFramebufferObject(), 0u);
    EXPECT_TRUE(m_GL->Calls().empty());
}
