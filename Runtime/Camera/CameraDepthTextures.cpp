// The camera's depth and depth-normals textures, drawn with the hidden replacement shaders before
// the scene, for the scene's shaders to read ("_CameraDepthTexture", "_CameraDepthNormalsTexture").
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderQueue.h"
#include "Runtime/Camera/ShadowReceiving.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "External/tintwork/Library/PropertySheet.h"

namespace
{
constexpr int kDepthTextureBit = 1;
constexpr int kDepthNormalsTextureBit = 2;

// Null covers both a shader that was not found and one the device can't run; RenderDepthTexture
// then skips that texture.
Shader* SupportedHiddenShader(const char* name, const char* resourceName)
{
    Shader* shader = FindHiddenShader(name, resourceName);
    return shader != nullptr && shader->IsSupported() ? shader : nullptr;
}
}

// Settles the soft particles keyword first, then reduces the requested mode to the textures this
// path and device need, and draws each of those through RenderDepthTexture.
void Camera::RenderDepthTextures()
{
    static const int softParticlesKeyword = ShaderKeyword::Create("SOFTPARTICLES_ON");
    // The keyword is global, so it is cleared first; otherwise the state left by an earlier camera
    // would carry over into this one.
    DisableGlobalShaderKeyword(softParticlesKeyword);
    QualitySettings* quality = GetQualitySettingsPtr();
    const bool soft = quality != nullptr && quality->GetCurrent().softParticles;
    const int path = GetActualRenderingPath();
    // Enabled before the early returns below, since the pre-pass path can end up with mode 0 and
    // still want soft particles.
    if (soft && path == kRenderPathPrePass)
        EnableGlobalShaderKeyword(softParticlesKeyword);

    // Works on a copy, so the camera's own setting survives. On the pre-pass path a request of 3
    // (both bits) becomes 0 with a native depth texture and 1 without one.
    int mode = m_DepthTextureMode;
    if (path == kRenderPathPrePass)
    {
        // The deferred path reads the depth it draws anyway where the device keeps it as a texture,
        // and makes the depth-normals texture itself.
        if (gGraphicsCaps.hasNativeDepthTexture)
            mode &= ~kDepthTextureBit;
        else
            mode |= kDepthTextureBit;
        mode &= ~kDepthNormalsTextureBit;
    }
    const GraphicsCapabilities& caps = gGraphicsCaps;
    if (mode == 0 || !RenderTexture::IsEnabled() || caps.shaderCaps < 20 || !caps.supportsRenderTextureFormat[kRTFormatDepth])
        return;
    // On the other paths soft particles depend on the depth texture, so the keyword waits until
    // that bit is set and the device checks have passed.
    if (soft && (mode & kDepthTextureBit) != 0)
        EnableGlobalShaderKeyword(softParticlesKeyword);
    if (!IsValidForRendering())
        return;
    if ((mode & kDepthTextureBit) != 0)
        RenderDepthTexture(m_DepthTexture, kRTFormatDepth, SupportedHiddenShader("Hidden/Camera-DepthTexture", "Camera-DepthTexture.shader"),
                           ColorRGBA(1, 1, 1, 1), "_CameraDepthTexture");
    if ((mode & kDepthNormalsTextureBit) != 0)
        RenderDepthTexture(m_DepthNormalsTexture, kRTFormatARGB32,
                           SupportedHiddenShader("Hidden/Camera-DepthNormalTexture", "Camera-DepthNormalTexture.shader"),
                           ColorRGBA(0.5f, 0.5f, 1, 1), "_CameraDepthNormalsTexture");
}

// The slot is a reference to the camera's member, which keeps the buffer until
// ReleaseDepthTextures or the next call. The new buffer is still the active render target on
// return, so the caller has to select its own target before drawing the scene.
void Camera::RenderDepthTexture(RenderTexture*& slot, int format, Shader* shader, const ColorRGBA& clear, const char* name)
{
    if (shader == nullptr)
        return;
    RenderBufferManager& pool = GetRenderBufferManager();
    // Gives back a buffer from an earlier call, which would otherwise be lost when the slot is
    // overwritten.
    if (slot != nullptr)
    {
        pool.ReleaseTempBuffer(slot);
        slot = nullptr;
    }
    const Rectf pixels = GetPixelRect();
    // Adding 0.5 before truncating rounds the size to whole pixels: a width of 799.6 gives 800.
    slot = pool.GetTempBuffer(int(pixels.width + 0.5f), int(pixels.height + 0.5f), kDepthFormat16, RenderTextureFormat(format), false, false);
    if (slot == nullptr)
        return;
    RenderTexture::SetActive(slot, -1, 0);
    GfxDevice& device = GetGfxDevice();
    const float colour[4] = {clear.r, clear.g, clear.b, clear.a};
    device.Clear(kGfxClearAll, colour, 1.0f, 0);
    PrepareForRender(0);
    IncrementRenderingCounter();
    // Nothing is culled here: the nodes drawn are those m_VisibleNodes already holds.
    RenderVisibleWithReplacement(m_VisibleNodes, shader, "RenderType");
    DecrementRenderingCounter();
    device.SetNormalizationMode(0, false);
    Tintwork::GetGlobalProperties().SetTexture(FastPropertyName(name), slot);
}

void Camera::ReleaseDepthTextures()
{
    // Pointers to the members are looped over so that the members themselves become null, which
    // makes a second call harmless.
    for (RenderTexture** slot : {&m_DepthTexture, &m_DepthNormalsTexture})
    {
        if (*slot != nullptr)
            GetRenderBufferManager().ReleaseTempBuffer(*slot);
        *slot = nullptr;
    }
}
