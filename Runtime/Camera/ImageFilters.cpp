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

// Pooled textures the chain uses are held until it ends: a script releasing one must not let a
// request hand it out again while the chain still reads or writes it.
InstanceID TakeTexture(int depthFormat)
{
    RenderBufferManager& pool = GetRenderBufferManager();
    RenderTexture* texture = pool.GetTempBuffer(-1, -1, depthFormat, kRTFormatARGB32, false, false);
    if (texture == nullptr)
        return 0;
    ResetUpsideDown(texture);
    pool.HoldTempBuffer(texture->GetInstanceID());
    return texture->GetInstanceID();
}

void ReturnTexture(InstanceID texture)
{
    if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        pool->ReleaseHeldTempBuffer(texture);
}

RenderTexture* Find(InstanceID texture)
{
    return PPtr<RenderTexture>(texture).Resolve();
}
}

ImageFilters::~ImageFilters()
{
    *m_Alive = false;
    ReturnTexture(m_CameraTexture.GetInstanceID());
}

RenderTexture* ImageFilters::GetCameraTexture() const
{
    return m_CameraTexture.Resolve();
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
        ReturnTexture(m_CameraTexture.GetInstanceID());
        m_CameraTexture.SetInstanceID(TakeTexture(kDepthFormat24));
        return;
    }
    static bool reported = false;
    if (!reported)
    {
        reported = true;
        ErrorString("can't use image filters (npot-RT are not supported or RT are disabled completely)");
    }
}

bool ImageFilters::IsPresent(const ImageFilter& filter) const
{
    for (const ImageFilter& other : m_Filters)
        if (other == filter)
            return true;
    return false;
}

void ImageFilters::Render(RenderTexture* finalTarget)
{
    // The walk owns the textures from here on.
    InstanceID source = m_CameraTexture.GetInstanceID();
    m_CameraTexture.SetInstanceID(0);
    if (!AreSupported())
    {
        ReturnTexture(source);
        return;
    }
    // A filter's script may change the chain, destroy the camera or destroy any texture of the
    // walk: the walk runs over a copy and keeps every texture by ID, looking it up at each use; a
    // texture gone counts as none.
    InstanceID spare = 0;
    const PPtr<RenderTexture> target(finalTarget);
    const std::shared_ptr<bool> alive = m_Alive;
    const dynamic_array<ImageFilter> filters(m_Filters);
    const bool direct3DStyle = IsGfxDevicePresent() && !GetGfxDevice().UsesOpenGLTextureCoords();
    bool wroteTarget = false;
    for (size_t i = 0; i < filters.size() && *alive && !wroteTarget; i++)
    {
        // A filter removed by an earlier one in this walk no longer runs; the next reads on. The
        // last of those still present writes the target.
        if (!IsPresent(filters[i]))
            continue;
        bool last = true;
        for (size_t j = i + 1; j < filters.size() && last; j++)
            last = !IsPresent(filters[j]);
        RenderTexture* destination;
        if (last)
            destination = target.Resolve();
        else
        {
            destination = Find(spare);
            if (destination == nullptr)
            {
                ReturnTexture(spare);
                spare = TakeTexture(kDepthFormatNone);
                destination = Find(spare);
            }
        }
        filters[i].render(filters[i].object, Find(source), destination);
        wroteTarget = last;
        if (direct3DStyle)
            ResetUpsideDown(Find(source));
        std::swap(source, spare);
    }
    // Nothing wrote the target when there were no filters (the deferred path renders into the
    // camera texture all the same) or the chain lost its later ones during the walk: the last
    // result goes there as it is.
    if (!wroteTarget && *alive)
        if (RenderTexture* result = Find(source))
            BlitCopy(result, target.Resolve());
    ReturnTexture(source);
    ReturnTexture(spare);
}
