#pragma once
// Culler: one camera's culling pass. It hands the camera's frustum, culling mask and per-layer far
// distances to the scene, refreshes the visible records of what passes, collects them in the
// camera's VisibleNodeList and sends "OnWillRenderObject" once the pass is over.
//
// RenderingCounter counts the camera renders and cullings in progress. Visible records that the
// scene destroys lose their node at once but stay out of the pool until no render is in progress;
// they then leave every culler's last visible list before the pool may hand them out again, so no
// visible list or queue entry points at freed memory or at another renderer's record. A camera's
// cull and the render that reads its visible list run inside one RenderingScope: scripts called
// while culling may destroy records that the list already holds.

#include <cstdint>

#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

// The records found visible by a camera's last culling.
typedef dynamic_array<VisibleRecord*> VisibleNodeList;

struct CullingParameters
{
    // Looks up the occlusion cell.
    Vector3f position;
    // Null takes the camera's world-to-clip matrix.
    const Matrix4x4f* cullingMatrix = nullptr;
    bool useOcclusion = false;
    // Culls also a disabled camera or one on an inactive game object.
    bool force = false;
};

// --- Renders and cullings in progress ----------------------------------------------------------------
int GetRenderingCounter();
void IncrementRenderingCounter();
// Back at zero, the records destroyed meanwhile are freed.
void DecrementRenderingCounter();

// Keeps the rendering counter raised for its lifetime.
class RenderingScope
{
public:
    RenderingScope() { IncrementRenderingCounter(); }
    ~RenderingScope() { DecrementRenderingCounter(); }
    RenderingScope(const RenderingScope&) = delete;
    RenderingScope& operator=(const RenderingScope&) = delete;
};

class Culler
{
public:
    Culler();
    ~Culler();
    Culler(const Culler&) = delete;
    Culler& operator=(const Culler&) = delete;

    // Fills the list with the records of the renderers that pass the mask, their layer's far
    // distance (far plane + offset) and the frustum; refused while this culler is culling.
    void Cull(const CullingParameters& parameters, const Matrix4x4f& cullingMatrix, uint32_t cullingMask,
              const float layerFarOffsets[kLayerCount], const IntermediateRenderers* extra, VisibleNodeList& visibleList,
              bool useOcclusion, int frame);
    // Empties the last list filled (with a message while a render is in progress).
    void Flush();
    bool IsInUse() const { return m_InUse; }

private:
    friend void DropRecordsFromVisibleLists(VisibleRecord* const* sortedFirst, VisibleRecord* const* sortedLast);
    static void NodeVisible(void* userData, SceneNode& node, const Plane* planes, int frame, bool oneFrame);

    // The list filled last; its owner keeps it alive as long as the culler (the camera owns both).
    VisibleNodeList* m_VisibleList = nullptr;
    dynamic_array<VisibleRecord*>* m_WillRenderList = nullptr;
    bool m_InUse = false;
};

// Every culler's last visible list drops the given records (sorted by address).
void DropRecordsFromVisibleLists(VisibleRecord* const* sortedFirst, VisibleRecord* const* sortedLast);

// Flushes every culler and destroys every visible record of the scene (with "OnBecameInvisible");
// the level switch calls it before the old scene's objects go.
void FlushAllCullers();
