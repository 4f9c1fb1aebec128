// EGL contexts on Mesa's surfaceless platform: every drawable is a pbuffer, so no display server is
// needed.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

#include "Platform/GLContext/GLContextPlatform.h"

namespace
{
// eglGetError also resets the stored error, so this must run once, right after the failed call and
// before any other EGL call.
std::string EGLErrorText(const char* what)
{
    char text[128];
    std::snprintf(text, sizeof(text), "%s failed (EGL error 0x%04x)", what, (unsigned)eglGetError());
    return text;
}

// Initialize must succeed before anything else is used: it sets the display and the base config
// without multisampling. Master and window contexts both come from Create, which pairs each with a
// pbuffer of its own; DestroyContext releases such a pair. Failures after Initialize leave their
// text in m_Error, and a later success does not clear it.
class EGLPlatform : public GLContextPlatform
{
public:
    // The display is the process's one EGL display: it stays initialised (and the driver loaded)
    // so that a device made again later finds it ready.
    ~EGLPlatform() override
    {
        if (m_Display != EGL_NO_DISPLAY)
            eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }

    bool Initialize(std::string& error)
    {
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        // The function comes from an extension and may be absent, or may return no display;
        // testing m_Display afterwards sends both cases to the default display.
        if (getPlatformDisplay != nullptr)
            m_Display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (m_Display == EGL_NO_DISPLAY)
            m_Display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (m_Display == EGL_NO_DISPLAY)
        {
            error = "no EGL display";
            return false;
        }
        EGLint major = 0, minor = 0;
        if (!eglInitialize(m_Display, &major, &minor))
        {
            error = EGLErrorText("eglInitialize");
            // Keeps the destructor from making EGL calls on a display that was not initialised.
            m_Display = EGL_NO_DISPLAY;
            return false;
        }
        // EGL starts out with OpenGL ES as the current API, so without this call eglCreateContext
        // would not make desktop OpenGL contexts. The setting belongs to the calling thread.
        if (!eglBindAPI(EGL_OPENGL_API))
        {
            error = EGLErrorText("eglBindAPI(OpenGL)");
            return false;
        }
        if (!ChooseConfig(0, m_Config))
        {
            error = EGLErrorText("eglChooseConfig");
            return false;
        }
        return true;
    }

    const char* GetName() const override { return "EGL"; }

    GLPlatformContext* CreateMasterContext() override
    {
        // The master asks for no multisampling, so the reported count is dropped.
        int samples = 0;
        return Create(32, 32, 0, nullptr, samples);
    }

    // The window pointer is ignored: drawing goes to a pbuffer of the given size.
    GLPlatformContext* CreateWindowContext(void*, int width, int height, int samples, GLPlatformContext* share, int& outSamples) override
    {
        return Create(width, height, samples, share, outSamples);
    }

    bool MakeCurrent(GLPlatformContext* context) override
    {
        const bool ok = context == nullptr ? eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT)
                                           : eglMakeCurrent(m_Display, context->drawable, context->drawable, context->context);
        if (!ok)
            m_Error = EGLErrorText("eglMakeCurrent");
        return ok;
    }

    void DestroyContext(GLPlatformContext* context) override
    {
        if (context == nullptr)
            return;
        // EGL puts off destroying a context or surface while it is current, so it is released
        // first. This sees only the calling thread's current context.
        if (eglGetCurrentContext() == context->context)
            eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_Display, context->context);
        eglDestroySurface(m_Display, context->drawable);
        delete context;
    }

    bool Present(GLPlatformContext* context) override
    {
        if (context == nullptr)
            return true;
        // A pbuffer has nothing to swap, so the queued commands are only sent off. The pointer is
        // tested because the function table may not be loaded yet.
        if (gGL.glFlush != nullptr)
            gGL.glFlush();
        return true;
    }

    bool SetSwapInterval(int interval) override { return eglSwapInterval(m_Display, interval) == EGL_TRUE; }

    void* GetProcAddress(const char* name) override { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

    void GetDrawableSize(GLPlatformContext* context, int& width, int& height) override
    {
        // Gives the size recorded at creation without asking EGL, and 0 x 0 for null.
        width = context ? context->width : 0;
        height = context ? context->height : 0;
    }

    std::string GetLastError() const override { return m_Error; }

private:
    // The sizes are minimums, and only the first config in EGL's order is taken. eglChooseConfig
    // also succeeds when nothing matches, hence the test of count.
    bool ChooseConfig(int samples, EGLConfig& config)
    {
        const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8,
                                     EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8,
                                     EGL_SAMPLE_BUFFERS, samples > 0 ? 1 : 0, EGL_SAMPLES, samples, EGL_NONE};
        EGLint count = 0;
        return eglChooseConfig(m_Display, attributes, &config, 1, &count) && count > 0;
    }

    GLPlatformContext* Create(int width, int height, int samples, GLPlatformContext* share, int& outSamples)
    {
        outSamples = 0;
        EGLConfig config = m_Config;
        // A count of 1 is treated as none. If no config offers the wanted samples, the base config
        // is used instead of failing: asking for 4 then reports 0 in outSamples.
        if (samples > 1 && ChooseConfig(samples, config))
            outSamples = samples;
        else
            config = m_Config;
        // Sizes of zero or less become 1, so that the pbuffer has at least one pixel.
        const EGLint surfaceAttributes[] = {EGL_WIDTH, width > 0 ? width : 1, EGL_HEIGHT, height > 0 ? height : 1, EGL_NONE};
        EGLSurface surface = eglCreatePbufferSurface(m_Display, config, surfaceAttributes);
        if (surface == EGL_NO_SURFACE)
        {
            m_Error = EGLErrorText("eglCreatePbufferSurface");
            return nullptr;
        }
        // Uses the same config as the surface, which keeps the two compatible for eglMakeCurrent.
        EGLContext context = eglCreateContext(m_Display, config, share ? share->context : EGL_NO_CONTEXT, nullptr);
        if (context == EGL_NO_CONTEXT)
        {
            // The text is taken before eglDestroySurface, which would replace the error code.
            m_Error = EGLErrorText("eglCreateContext");
            eglDestroySurface(m_Display, surface);
            return nullptr;
        }
        return new GLPlatformContext{context, surface, width, height};
    }

    EGLDisplay m_Display = EGL_NO_DISPLAY;
    EGLConfig m_Config = nullptr;
    std::string m_Error;
};
}

std::unique_ptr<GLContextPlatform> CreateGLContextPlatformEGL(std::string& outError)
{
    auto platform = std::make_unique<EGLPlatform>();
    if (!platform->Initialize(outError))
        return nullptr;
    return platform;
}
