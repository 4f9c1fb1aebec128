#include "Runtime/Camera/ImageFilters.h"

#include <utility>

#include "Runtime/Camera/ImageBlits.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// A texture grabbed on a Direct3D-style device may be marked upside down; a pooled texture
// handed out again must read the right way up.
void ResetUpsideDown(RenderTexture* texture)
{
    if (texture == nullptr || !IsGfxDevicePresent() || GetGfxDevice().UsesOpenGLTextureCoords())
        return;
    if (texture->GetTexelSizeY() < 0.0f)
        texture->SetTexelSize(texture->GetTexelSizeX(), -texture->GetTexelSizeY());
}

RenderTexture* TakeTexture(int depthFormat)
{
    RenderTexture* texture = GetRenderBufferManager().GetTempBuffer(-1, -1, depthFormat, kRTFormatARGB32, false, false);
    ResetUpsideDown(texture);
    return texture;
}

void ReturnTexture(RenderTexture* texture)
{
    if (texture != nullptr)
        GetRenderBufferManager().ReleaseTempBuffer(texture);
}
}

ImageFilters::~ImageFilters()
{
    *m_Alive = false;
    ReturnTexture(m_CameraTexture);
}

bool ImageFilters::AreSupported()
{
    return gGraphicsCaps.SupportsRenderTextures() && RenderTexture::IsEnabled() && gGraphicsCaps.npotRT > 0;
}

void ImageFilters::AddImageFilter(const ImageFilter& filter)
{
    const int order = filter.order != nullptr ? filter.order(filter.object) : 0;
    size_t at = 0;
    for (size_t i = m_Filters.size(); i > 0; i--)
    {
        const ImageFilter& other = m_Filters[i - 1];
        const int otherOrder = other.order != nullptr ? other.order(other.object) : 0;
        if (otherOrder <= order)
        {
            at = i;
            break;
        }
    }
    m_Filters.insert(at, filter);
}

void ImageFilters::RemoveImageFilter(const ImageFilter& filter)
{
    size_t kept = 0;
    for (size_t i = 0; i < m_Filters.size(); i++)
        if (!(m_Filters[i] == filter))
            m_Filters[kept++] = m_Filters[i];
    m_Filters.resize_uninitialized(kept);
}

void ImageFilters::Prepare(bool forceIntoTexture)
{
    if (m_Filters.empty() && !forceIntoTexture)
        return;
    if (AreSupported())
    {
        // A texture left by a render that never finished goes back first.
        ReturnTexture(m_CameraTexture);
        m_CameraTexture = TakeTexture(kDepthFormat24);
        return;
    }
    static bool reported = false;
    if (!reported)
    {
        reported = true;
        ErrorString("can't use image filters (npot-RT are not supported or RT are disabled completely)");
    }
}

void ImageFilters::Render(RenderTexture* finalTarget, bool forceCopy)
{
    if (!AreSupported())
        return;
    // A filter's script may change the chain or destroy the camera: the walk runs over a copy and
    // owns the textures from here on.
    RenderTexture* source = m_CameraTexture;
    m_CameraTexture = nullptr;
    RenderTexture* spare = nullptr;
    const std::shared_ptr<bool> alive = m_Alive;
    const dynamic_array<ImageFilter> filters(m_Filters);
    const bool direct3DStyle = IsGfxDevicePresent() && !GetGfxDevice().UsesOpenGLTextureCoords();
    const size_t count = filters.size();
    for (size_t i = 0; i < count && *alive; i++)
    {
        // A filter removed by an earlier one in this walk no longer runs; the next reads on.
        bool present = false;
        for (size_t j = 0; j < m_Filters.size() && !present; j++)
            present = m_Filters[j] == filters[i];
        if (!present)
            continue;
        RenderTexture* destination;
        if (i + 1 == count)
            destination = finalTarget;
        else
        {
            if (spare == nullptr)
                spare = TakeTexture(kDepthFormatNone);
            destination = spare;
        }
        filters[i].render(filters[i].object, source, destination);
        if (direct3DStyle)
            ResetUpsideDown(source);
        std::swap(source, spare);
    }
    if (count == 0 && forceCopy)
        BlitCopy(source, finalTarget);
    ReturnTexture(source);
    ReturnTexture(spare);
}
