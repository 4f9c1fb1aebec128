/*
 * Holds a render texture's shape and turns it into device surfaces only when they are needed.
 * Loading and the setters fix the shape, Create checks it and makes the surfaces, and SetActive
 * and GrabPixels call Create when there are none. Binding goes through SetRenderTargetSurfaces,
 * which also records the active texture in a global that Release consults before it destroys
 * anything. Valid surface handles are the sole sign of being created, so each path that destroys
 * surfaces resets the handles too. The texture list, the active pointer and the on/off switch are
 * shared by all render textures.
 */
#include "Runtime/Graphics/RenderTexture.h"

#include <cmath>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(RenderTexture)
IMPLEMENT_OBJECT_SERIALIZE(RenderTexture)

namespace
{
const char kRenderTextureLogSource[] = "Runtime/Graphics/RenderTexture";

RenderTexture* gActiveRenderTexture = nullptr;
IntrusiveList<RenderTexture> gRenderTextures;
bool gRenderTexturesEnabled = true;

// The nearer of the two powers of two around value (ties go up).
int NearestPowerOfTwo(int value)
{
    // The cap keeps the next power of two within int. For 90 the neighbours are 64 and 128, and 26
    // < 38 picks 64; for 100, 36 < 28 fails and 128 is picked.
    value = std::min(value, 1 << 30);
    const int upper = int(NextPowerOfTwo(uint32_t(value)));
    const int lower = upper / 2;
    return value - lower < upper - value ? lower : upper;
}

bool IsPOT(int value)
{
    // The sign test must come before the cast: the lowest int would turn into 2^31, which is a
    // power of two as an unsigned number.
    return value > 0 && IsPowerOfTwo(uint32_t(value));
}
}

// Works only inside member functions, because it calls GetInstanceID. As a macro it logs the line
// of the place where it is used.
#define RT_ERROR(message) DebugStringToFile(message, 0, kRenderTextureLogSource, __LINE__, kLogModeError, GetInstanceID())

bool IsDepthRenderTextureFormat(RenderTextureFormat format)
{
    return format == kRTFormatDepth || format == kRTFormatShadowMap;
}

// The texture is not in the global list yet; AfterLoad adds it, so ReleaseAll does not reach a
// texture before that.
RenderTexture::RenderTexture(MemoryLabel& label, CreationMode mode)
    : Texture(label, mode), m_ListNode(this)
{
    if (IsGfxDevicePresent())
        m_SecondaryTexID = GetGfxDevice().CreateTextureID();
    m_TextureSettings.m_WrapMode = 1;
}

// Release comes first because it may have to unbind this texture, which needs the object still
// intact.
RenderTexture::~RenderTexture()
{
    Release();
    m_ListNode.RemoveFromList();
}

void RenderTexture::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    m_Width = std::max(m_Width, 1);
    m_Height = std::max(m_Height, 1);
    // Rounding comes before the cube rule below, so a cube's height copies the rounded width: 300
    // x 100 becomes 256 x 128 and then 256 x 256.
    if (m_IsPowerOfTwo)
    {
        m_Width = NearestPowerOfTwo(m_Width);
        m_Height = NearestPowerOfTwo(m_Height);
    }
    if (IsDepthRenderTextureFormat(m_ColorFormat))
        m_MipMap = false;
    if (m_IsCubemap)
        m_Height = m_Width;
    // Wrap mode 0 survives only on power-of-two textures with a colour format; the others are
    // clamped.
    if ((!m_IsPowerOfTwo && m_TextureSettings.m_WrapMode == 0) || IsDepthRenderTextureFormat(m_ColorFormat))
        m_TextureSettings.m_WrapMode = 1;
    // AfterLoad may run again on a texture that is already listed, and a node must not be linked
    // twice.
    if (!m_ListNode.IsInList())
        gRenderTextures.PushBack(m_ListNode);
    UpdateTexelSize();
}

void RenderTexture::UpdateTexelSize()
{
    SetUVScale(1.0f, 1.0f);
    NotifyUVScaleChanged();
    // The setters store sizes unchecked, so zero can arrive here; the old texel size then stays. A
    // width of 256 gives 1/256.
    if (m_Width != 0 && m_Height != 0)
        SetTexelSize(1.0f / float(m_Width), 1.0f / float(m_Height));
}

bool RenderTexture::RefuseWhileCreated(const char* message)
{
    if (!IsCreated())
        return false;
    RT_ERROR(message);
    return true;
}

void RenderTexture::SetWidth(int width)
{
    if (RefuseWhileCreated("Resizing of render texture that is loaded not supported!"))
        return;
    m_Width = width;
    UpdateTexelSize();
}

void RenderTexture::SetHeight(int height)
{
    if (RefuseWhileCreated("Resizing of render texture that is loaded not supported!"))
        return;
    m_Height = height;
    UpdateTexelSize();
}

void RenderTexture::SetDepthFormat(int depthFormat)
{
    if (RefuseWhileCreated("Setting depth of render texture that is loaded not supported!"))
        return;
    m_DepthFormat = depthFormat;
}

void RenderTexture::SetColorFormat(RenderTextureFormat format)
{
    if (RefuseWhileCreated("Changing format of render texture that is loaded not supported!"))
        return;
    // The default is resolved when it is set, so the stored format is the concrete one that later
    // support checks and surface creation see.
    if (format == kRTFormatDefault)
        format = IsGfxDevicePresent() ? GetGfxDevice().GetDefaultRenderTextureFormat() : kRTFormatARGB32;
    m_ColorFormat = format;
    if (IsDepthRenderTextureFormat(format))
        m_TextureSettings.m_Aniso = 0;
}

void RenderTexture::SetIsCubemap(bool cubemap)
{
    if (RefuseWhileCreated("Setting cubemap mode of render texture that is loaded not supported!"))
        return;
    m_IsCubemap = cubemap;
}

void RenderTexture::SetMipMap(bool mipMap)
{
    // Lowering the request before the comparison makes asking for mipmaps a silent no-op on a
    // device that cannot generate them, even while the surfaces exist.
    if (!gGraphicsCaps.hasAutoMipMapGeneration)
        mipMap = false;
    if (mipMap == m_MipMap)
        return;
    if (RefuseWhileCreated("Setting mipmap mode of render texture that is loaded not supported!"))
        return;
    m_MipMap = mipMap;
}

void RenderTexture::SetIsPowerOfTwo(bool powerOfTwo)
{
    if (powerOfTwo == m_IsPowerOfTwo)
        return;
    // For a texture flagged as created from script this value does not last: Create works the flag
    // out again from the size.
    m_IsPowerOfTwo = powerOfTwo;
    if (IsCreated())
    {
        Release();
        Create();
    }
}

// Old surfaces go before the checks, so a failure further down leaves the texture without surfaces
// and IsCreated false. With render textures disabled or no device it returns early, logs nothing
// and keeps what exists.
bool RenderTexture::Create()
{
    if (!IsEnabled() || !IsGfxDevicePresent())
        return false;
    GfxDevice& device = GetGfxDevice();
    if (m_ColorHandle.IsValid())
        device.DestroySurface(m_ColorHandle, m_ColorSurfaceSize);
    if (m_DepthHandle.IsValid())
        device.DestroySurface(m_DepthHandle, m_DepthSurfaceSize);
    m_ColorHandle = RenderSurface();
    m_DepthHandle = RenderSurface();
    m_ColorSurfaceSize = 0;
    m_DepthSurfaceSize = 0;

    // Script textures take the flag from their sides: 256 x 128 sets it, 256 x 100 clears it. The
    // power-of-two check below therefore cannot fail for them.
    if (m_CreatedFromScript)
        m_IsPowerOfTwo = IsPOT(m_Width) && IsPOT(m_Height);
    if (m_IsPowerOfTwo && (!IsPOT(m_Width) || !IsPOT(m_Height)))
    {
        RT_ERROR("RenderTexture.Create failed: width or height is not a power of two");
        return false;
    }
    if (m_Width < 1 || m_Height < 1)
    {
        RT_ERROR("RenderTexture.Create failed: width & height must be larger than 0");
        return false;
    }
    if (m_IsCubemap && (!IsPOT(m_Width) || m_Width != m_Height))
    {
        RT_ERROR("RenderTexture.Create failed: cube maps must be power of two and width must match height");
        return false;
    }

    // Only power-of-two textures are shrunk to fit; others fail, since their exact size matters to
    // the caller's request.
    if (!device.IsTargetSizeSupported(m_Width, m_Height, m_ColorFormat, m_DepthFormat))
    {
        if (!m_IsPowerOfTwo)
        {
            RT_ERROR("RenderTexture.Create failed: requested size is too large.");
            return false;
        }
        if (gGraphicsCaps.maxRenderTextureSize < 4)
        {
            RT_ERROR("RenderTexture.Create failed: maxRenderTextureSize is too small");
            return false;
        }
        int width = m_Width;
        int height = m_Height;
        while (!device.IsTargetSizeSupported(width, height, m_ColorFormat, m_DepthFormat))
        {
            // A device that refuses even the smallest size would otherwise be asked for ever.
            if (width <= 4 && height <= 4)
            {
                RT_ERROR("RenderTexture.Create failed: requested size is too large.");
                return false;
            }
            // Halving with a floor of 4 keeps both sides powers of two and a cube square. If 2048
            // is the largest side accepted, 8192 x 16 goes to 4096 x 8 and then 2048 x 4.
            width = std::max(width / 2, 4);
            height = std::max(height / 2, 4);
        }
        // The reduced size replaces the requested one, so GetWidth, the viewport and the texel
        // size follow the real surfaces.
        m_Width = width;
        m_Height = height;
    }

    if (!gGraphicsCaps.SupportsRenderTextureFormat(m_ColorFormat))
    {
        RT_ERROR("RenderTexture.Create failed: format unsupported.");
        return false;
    }

    // Decides which surface is sampled through the texture's main ID. An ID left at its default
    // marks a surface that gets no texture ID of ours.
    TextureID colorID, depthID;
    if ((m_ColorFormat == kRTFormatDepth && gGraphicsCaps.hasNativeDepthTexture) ||
        (m_ColorFormat == kRTFormatShadowMap && gGraphicsCaps.hasNativeShadowMap))
    {
        // The depth buffer is the texture.
        depthID = m_TexID;
        m_DepthTextureCreated = false;
    }
    else
    {
        colorID = m_TexID;
        // Beside a colour texture, the depth surface can be sampled through the secondary ID, but
        // not for cube maps or without a depth format.
        m_DepthTextureCreated = !m_IsCubemap && m_DepthFormat != kDepthFormatNone && gGraphicsCaps.hasStencilInDepthTexture;
        if (m_DepthTextureCreated)
            depthID = m_SecondaryTexID;
    }

    m_ColorHandle = device.CreateColorSurface(colorID, m_Width, m_Height, m_ColorFormat, m_IsPowerOfTwo, m_IsCubemap, m_MipMap,
                                              m_ColorSurfaceSize);
    m_DepthHandle = device.CreateDepthSurface(depthID, m_Width, m_Height, m_DepthFormat, m_IsPowerOfTwo, m_ColorFormat == kRTFormatShadowMap,
                                              m_DepthSurfaceSize);
    // One valid surface is enough, which matches IsCreated.
    if (!m_ColorHandle.IsValid() && !m_DepthHandle.IsValid())
    {
        RT_ERROR("RenderTexture.Create failed");
        return false;
    }
    // Settings depend on m_DepthTextureCreated, decided above, and the texel size on a possibly
    // reduced size, so both come last.
    ApplySettings();
    UpdateTexelSize();
    return true;
}

void RenderTexture::ApplySettings()
{
    if (IsDepthRenderTextureFormat(m_ColorFormat) || m_DepthTextureCreated)
        m_TextureSettings.m_Aniso = 0;
    m_TextureSettings.Apply(m_TexID, GetDimension(), m_MipMap);
    if (m_DepthTextureCreated)
        m_TextureSettings.Apply(m_SecondaryTexID, GetDimension(), m_MipMap);
    ApplyMipBiasToUsers();
}

void RenderTexture::Release()
{
    // Checked before IsCreated, so the global pointer is cleared even when this texture has no
    // surfaces.
    if (gActiveRenderTexture == this)
    {
        RT_ERROR("Releasing render texture that is set to be RenderTexture.active!");
        // The device must not keep drawing into surfaces that are about to be destroyed.
        SetActive(nullptr);
        // SetActive leaves the pointer alone when there is no device or the back buffer is already
        // bound, so it is cleared here explicitly.
        gActiveRenderTexture = nullptr;
    }
    if (!IsCreated())
        return;
    // Without a device the handles are simply forgotten below.
    if (IsGfxDevicePresent())
    {
        GfxDevice& device = GetGfxDevice();
        if (m_ColorHandle.IsValid())
            device.DestroySurface(m_ColorHandle, m_ColorSurfaceSize);
        if (m_DepthHandle.IsValid())
            device.DestroySurface(m_DepthHandle, m_DepthSurfaceSize);
    }
    m_ColorHandle = RenderSurface();
    m_DepthHandle = RenderSurface();
    m_ColorSurfaceSize = 0;
    m_DepthSurfaceSize = 0;
}

void RenderTexture::GrabPixels(int x, int y, int width, int height)
{
    if (!IsCreated())
        Create();
    // Also catches a failed Create above, whose result is not tested.
    if (!m_ColorHandle.IsValid() || !IsGfxDevicePresent())
        return;
    // A negative origin is cut off the size: x = -10 with width 100 becomes x = 0 with width 90.
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    width = std::min(width, m_Width);
    height = std::min(height, m_Height);
    GfxDevice& device = GetGfxDevice();
    device.CopyTargetToSurface(m_ColorHandle, m_DepthHandle, x, y, width, height);
    if (device.IsFrameStatisticsEnabled())
        device.GetFrameStats().renderTargetChanges++;
}

bool RenderTexture::SetActive(RenderTexture* texture, int face, int flags)
{
    // Disabled render textures and a failed Create both fall back to the back buffer instead of
    // keeping the previous target.
    if (!IsEnabled())
        texture = nullptr;
    else if (texture != nullptr && !texture->IsCreated() && !texture->Create())
        texture = nullptr;
    if (texture != nullptr)
        return SetRenderTargetSurfaces(texture->m_ColorHandle, texture->m_DepthHandle, texture, texture->m_Width, texture->m_Height, face,
                                       flags);
    return SetRenderTargetSurfaces(RenderSurface(), RenderSurface(), nullptr, 0, 0, face, flags);
}

RenderTexture* RenderTexture::GetActive()
{
    return gActiveRenderTexture;
}

void RenderTexture::ReleaseAll()
{
    // Unbinding first keeps Release from reporting the active texture as an error. Release does
    // not unlink list nodes, so the loop may call it while iterating.
    SetActive(nullptr, -1, 0);
    for (RenderTexture* texture : gRenderTextures)
        texture->Release();
}

void RenderTexture::SetEnabled(bool enabled)
{
    if (!enabled)
    {
        SetActive(nullptr, -1, 0);
        ReleaseAll();
    }
    // Switching on creates nothing; surfaces return when a texture is next used.
    gRenderTexturesEnabled = enabled;
}

bool RenderTexture::IsEnabled()
{
    return gGraphicsCaps.hasRenderToTexture && gRenderTexturesEnabled;
}

bool SetRenderTargetSurfaces(RenderSurface color, RenderSurface depth, RenderTexture* texture, int width, int height, int face, int flags)
{
    if (!IsGfxDevicePresent())
        return false;
    if (!RenderTexture::IsEnabled())
    {
        color = RenderSurface();
        depth = RenderSurface();
    }
    GfxDevice& device = GetGfxDevice();
    // Read before the switch, which replaces them.
    const RenderSurface previousColor = device.GetCurrentColorSurface();
    const RenderSurface previousDepth = device.GetCurrentDepthSurface();
    // Called even for an unchanged pair, so a new cube face still reaches the device. Bits 1 and 2
    // of flags form a value from 0 to 3: flags 5 passes 2, and its bit 0 leaves the viewport
    // alone.
    device.SetRenderTarget(color, depth, face, (flags >> 1) & 3);
    if (color == previousColor && depth == previousDepth)
        return false;

    gActiveRenderTexture = texture;
    const bool hasTarget = color.IsValid() || depth.IsValid();
    if ((flags & 1) == 0)
    {
        if (hasTarget)
            device.SetViewport(0, 0, width, height);
        else
        {
            float rect[4];
            GetEngineServices().rendering->GetWindowRect(rect);
            device.SetViewport(int(std::lround(rect[0])), int(std::lround(rect[1])), int(std::lround(rect[2])), int(std::lround(rect[3])));
        }
    }
    // The flip applies only when drawing into surfaces on a device without OpenGL texture
    // coordinates, never for the back buffer.
    device.SetProjectionFlip(hasTarget && !device.UsesOpenGLTextureCoords());
    return true;
}

