/*
 * Lends out temporary render textures and keeps returned ones for reuse by a later request with
 * the same properties. Textures are tracked by instance ID, so one destroyed elsewhere is noticed
 * at lookup instead of leaving a dangling pointer. An ID sits in m_Taken while lent and in m_Free
 * after release; m_Held marks lent ones that a plain release must not return yet. GarbageCollect
 * advances the frame counter that dates each release and destroys textures left idle too long.
 */
#include "Runtime/Graphics/RenderBufferManager.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
RenderBufferManager* gRenderBufferManager = nullptr;
RenderBufferManager::CameraPixelRectQuery gCameraPixelRectQuery = nullptr;

// Null both when the object is gone and when the ID belongs to an object of another class, so the
// cast is made only on a matching class.
RenderTexture* FindRenderTexture(InstanceID id)
{
    Object* object = Object::FindByInstanceID(id);
    return object != nullptr && object->GetClassID() == ClassID::RenderTexture ? static_cast<RenderTexture*>(object) : nullptr;
}

void DestroyTexture(InstanceID id)
{
    if (Object* object = Object::FindByInstanceID(id))
        Object::DeleteObject(object);
}
}

void RenderBufferManager::SetCameraPixelRectQuery(CameraPixelRectQuery query)
{
    gCameraPixelRectQuery = query;
}

RenderTexture* RenderBufferManager::GetTempBuffer(int width, int height, int depthFormat, RenderTextureFormat colorFormat, bool isCubemap,
                                                  bool isPowerOfTwo)
{
    // The default is resolved before the search because pooled textures are compared by their
    // concrete format.
    if (colorFormat == kRTFormatDefault)
        colorFormat = IsGfxDevicePresent() ? GetGfxDevice().GetDefaultRenderTextureFormat() : kRTFormatARGB32;
    if (width <= 0 || height <= 0)
    {
        if (isCubemap)
            return nullptr;
        float rect[4];
        if (gCameraPixelRectQuery == nullptr || !gCameraPixelRectQuery(rect))
            return nullptr;
        // A size of -1 takes the camera's, rounded to the nearest pixel: 639.6 gives 640.
        if (width == -1)
            width = int(rect[2] + 0.5f);
        if (height == -1)
            height = int(rect[3] + 0.5f);
    }
    // Cube map faces must be square with a power-of-two side: 256 x 256 passes, 256 x 128 and 300
    // x 300 do not.
    if (isCubemap && (width <= 0 || !IsPowerOfTwo(uint32_t(width)) || width != height))
        return nullptr;

    for (auto it = m_Free.begin(); it != m_Free.end(); ++it)
    {
        RenderTexture* texture = FindRenderTexture(it->texture);
        // Every property must match exactly; a larger texture is not used for a smaller request.
        // Entries whose texture is gone are passed over and stay listed until GarbageCollect ages
        // them out.
        if (texture == nullptr || texture->GetDepthFormat() != depthFormat || texture->GetColorFormat() != colorFormat ||
            texture->GetIsCubemap() != isCubemap || texture->GetIsPowerOfTwo() != isPowerOfTwo || texture->GetWidth() != width ||
            texture->GetHeight() != height)
            continue;
        // The ID is copied into m_Taken first, since erasing the entry invalidates the iterator.
        m_Taken.insert(it->texture);
        m_Free.erase(it);
        // The previous user may have changed the sampling settings, which the match above does not
        // compare, so they are set again.
        GLTextureSettings& settings = texture->GetSettings();
        settings.m_FilterMode = 1;
        settings.m_Aniso = 1;
        settings.m_MipBias = 0.0f;
        settings.m_WrapMode = 1;
        return texture;
    }

    m_TempCounter++;
    RenderTexture* texture = static_cast<RenderTexture*>(Object::CreateByClassID(ClassID::RenderTexture));
    if (texture == nullptr)
        return nullptr;
    texture->Reset();
    texture->SetIsPowerOfTwo(isPowerOfTwo);
    texture->SetHideFlags(Object::kDontSaveHideFlag);
    texture->SetName(Format("TempBuffer %d", m_TempCounter).c_str());
    texture->SetWidth(width);
    texture->SetHeight(height);
    texture->SetColorFormat(colorFormat);
    texture->SetDepthFormat(depthFormat);
    texture->SetIsCubemap(isCubemap);
    texture->AfterLoad(kAfterLoadInstantiate);
    m_Taken.insert(texture->GetInstanceID());
    return texture;
}

void RenderBufferManager::ReleaseTempBuffer(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    const InstanceID id = texture->GetInstanceID();
    // Checked before m_Taken is touched, so a held texture stays taken and cannot be lent to
    // someone else.
    if (m_Held.count(id) != 0)
    {
        DebugStringToFile("Attempting to release RenderTexture that the rendering in progress still uses; it returns to the pool when "
                          "that rendering ends",
                          0, "Runtime/Graphics/RenderBufferManager", __LINE__, kLogModeError, id);
        return;
    }
    // Nothing to erase means the texture was never lent or was already released. Stopping here
    // keeps an ID from entering m_Free twice and being lent to two users.
    if (m_Taken.erase(id) == 0)
    {
        DebugStringToFile("Attempting to release RenderTexture that were not gotten as a temp buffer", 0, "Runtime/Graphics/RenderBufferManager",
                          __LINE__, kLogModeError, id);
        return;
    }
    m_Free.push_back({m_FrameCounter, id});
}

void RenderBufferManager::HoldTempBuffer(InstanceID texture)
{
    // Holds are not counted: holding a texture twice is still ended by one ReleaseHeldTempBuffer.
    if (m_Taken.count(texture) != 0)
        m_Held.insert(texture);
}

void RenderBufferManager::ReleaseHeldTempBuffer(InstanceID texture)
{
    if (texture == 0)
        return;
    // The hold must go first, or ReleaseTempBuffer would refuse the texture. If the texture no
    // longer exists, its ID is just dropped from m_Taken.
    m_Held.erase(texture);
    if (RenderTexture* alive = FindRenderTexture(texture))
        ReleaseTempBuffer(alive);
    else
        m_Taken.erase(texture);
}

void RenderBufferManager::GarbageCollect()
{
    m_FrameCounter++;
    for (auto it = m_Free.begin(); it != m_Free.end();)
    {
        const int unused = m_FrameCounter - it->releaseFrame;
        // A negative age means the stamp is ahead of the counter; such an entry is dropped too, as
        // it could otherwise linger for a long time.
        if (unused > kMaxUnusedFrames || unused < 0)
        {
            const InstanceID id = it->texture;
            it = m_Free.erase(it);
            DestroyTexture(id);
        }
        else
            ++it;
    }
}

void RenderBufferManager::Cleanup()
{
    // The IDs are moved into locals before anything is destroyed, so a call back into the manager
    // during destruction cannot disturb the loop. The clear is needed because a moved-from
    // container has no guaranteed contents.
    const std::set<InstanceID> taken = std::move(m_Taken);
    m_Taken.clear();
    m_Held.clear();
    for (InstanceID id : taken)
        DestroyTexture(id);
    const std::list<FreeEntry> released = std::move(m_Free);
    m_Free.clear();
    for (const FreeEntry& entry : released)
        DestroyTexture(entry.texture);
}

RenderBufferManager* GetRenderBufferManagerPtr()
{
    return gRenderBufferManager;
}

// Creates the manager on first use, whereas GetRenderBufferManagerPtr may return null.
RenderBufferManager& GetRenderBufferManager()
{
    if (gRenderBufferManager == nullptr)
        CreateRenderBufferManager();
    return *gRenderBufferManager;
}

void CreateRenderBufferManager()
{
    if (gRenderBufferManager == nullptr)
        gRenderBufferManager = new RenderBufferManager();
}

void DestroyRenderBufferManager()
{
    delete gRenderBufferManager;
    // Reset so that a later GetRenderBufferManager builds a new manager instead of returning the
    // deleted one.
    gRenderBufferManager = nullptr;
}
