#pragma once
// The pool of temporary render textures: image effects, shadows, grab passes and scripts take a
// render texture of a shape for a short while and give it back; a texture given back is handed out
// again for the same shape and destroyed once unused for more than 15 frames. One instance exists
// between engine start-up and shutdown.

#include <list>
#include <set>

#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class RenderTexture;

class RenderBufferManager
{
public:
    // Frames a released texture may stay unused before GarbageCollect destroys it.
    static constexpr int kMaxUnusedFrames = 15;

    RenderBufferManager() = default;
    ~RenderBufferManager() { Cleanup(); }
    RenderBufferManager(const RenderBufferManager&) = delete;
    RenderBufferManager& operator=(const RenderBufferManager&) = delete;

    // A released texture of exactly this shape (oldest first, its sampling settings reset and
    // clamped), else a new one named "TempBuffer <n>". A side of -1 (or 0) takes the current
    // camera's pixel rectangle: null without a camera, and for cube maps. A cube map must be a
    // power-of-two square, else null. Colour format 7 is the device's default.
    RenderTexture* GetTempBuffer(int width, int height, int depthFormat, RenderTextureFormat colorFormat, bool isCubemap, bool isPowerOfTwo);
    // Gives a texture back for reuse; one that the pool did not hand out is refused with an error,
    // and so is one held (below), which stays taken.
    void ReleaseTempBuffer(RenderTexture* texture);
    // Holds a texture handed out while scripts run with it: their releases of it are refused, so
    // that no request hands it out a second time before its user is done with it.
    void HoldTempBuffer(InstanceID texture);
    // Ends the hold and gives the texture back. A texture destroyed meanwhile only leaves the
    // taken set.
    void ReleaseHeldTempBuffer(InstanceID texture);
    // Once per frame: destroys the released textures unused for more than kMaxUnusedFrames.
    void GarbageCollect();
    // Destroys every texture handed out or released.
    void Cleanup();

    int GetFrameCounter() const { return m_FrameCounter; }
    size_t GetFreeCount() const { return m_Free.size(); }
    size_t GetTakenCount() const { return m_Taken.size(); }
    size_t GetHeldCount() const { return m_Held.size(); }

    // The current camera's pixel rectangle (x, y, width, height) for sides of -1; false when there
    // is no current camera. Installed by the rendering code; none means no camera.
    typedef bool (*CameraPixelRectQuery)(float rect[4]);
    static void SetCameraPixelRectQuery(CameraPixelRectQuery query);

private:
    struct FreeEntry
    {
        int releaseFrame;
        InstanceID texture;
    };
    std::list<FreeEntry> m_Free;
    std::set<InstanceID> m_Taken;
    std::set<InstanceID> m_Held;
    int m_TempCounter = 0;
    int m_FrameCounter = 0;
};

// The single instance; null before engine start-up and after shutdown.
RenderBufferManager* GetRenderBufferManagerPtr();
RenderBufferManager& GetRenderBufferManager();
void CreateRenderBufferManager();
void DestroyRenderBufferManager();
