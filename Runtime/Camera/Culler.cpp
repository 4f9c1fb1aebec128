/*
 * Collects visible records for a camera and keeps those lists valid while records are being
 * destroyed. Cull points the culler at the caller's list, the scene calls NodeVisible back for
 * what passes, and messages go out after that walk. A file-wide counter brackets the work, and its
 * moves from and to zero free deferred records. Every live culler sits in one set, through which
 * records are dropped or lists flushed.
 */
#include "Runtime/Camera/Culler.h"

#include <algorithm>
#include <functional>
#include <set>

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
int gRenderingCounter = 0;

// Built on first use, so a culler constructed during static initialization finds the set ready.
std::set<Culler*>& GetCullerSet()
{
    static std::set<Culler*> cullers;
    return cullers;
}

constexpr const char* kFlushWhileRendering =
    "Flushing Culler but we havent completed rendering. Are you setting material.shader inside of a Render call?";
}

int GetRenderingCounter()
{
    return gRenderingCounter;
}

void IncrementRenderingCounter()
{
    // Records destroyed since the last render leave the visible lists before this one reads them.
    if (gRenderingCounter++ == 0)
        Scene::FreeDeferredVisibleRecords();
}

// Calls must pair up with IncrementRenderingCounter. With a RenderingScope around Cull the count
// goes 1, 2, 1, 0, so the end of the cull frees nothing and the list is intact for the render.
void DecrementRenderingCounter()
{
    if (--gRenderingCounter == 0)
        Scene::FreeDeferredVisibleRecords();
}

Culler::Culler()
{
    GetCullerSet().insert(this);
}

Culler::~Culler()
{
    GetCullerSet().erase(this);
}

void Culler::Cull(const CullingParameters& parameters, const Matrix4x4f& cullingMatrix, uint32_t cullingMask,
                  const float layerFarOffsets[kLayerCount], const IntermediateRenderers* extra,
                  VisibleNodeList& visibleList, bool useOcclusion, int frame)
{
    // Refused before the counter is raised, so this return leaves it balanced. Scripts run by the
    // messages below can get here.
    if (m_InUse)
    {
        ErrorString("Recursive culling with the same camera is not possible");
        return;
    }
    IncrementRenderingCounter();
    // The pointer outlives this call so that later drops and flushes reach the list. Records are
    // appended; the list is not emptied here.
    m_VisibleList = &visibleList;
    m_InUse = true;
    dynamic_array<VisibleRecord*> willRender;
    m_WillRenderList = &willRender;

    Scene* scene = GetScene();
    if (cullingMask != 0 && scene != nullptr)
    {
        Plane planes[kPlaneFrustumCount];
        ExtractProjectionPlanes(cullingMatrix, planes);
        // A far plane d of 1000 with a layer offset of -900 gives that layer 100; offset 0 keeps
        // the far plane.
        float farDistances[kLayerCount];
        for (int i = 0; i < kLayerCount; i++)
            farDistances[i] = planes[kPlaneFrustumFar].d + layerFarOffsets[i];
        scene->CullRendererNodes(parameters, &Culler::NodeVisible, this, planes, cullingMask, farDistances, extra,
                                 useOcclusion, frame);
    }

    // The records stay alive while the counter is raised, but their renderers may be gone.
    for (size_t i = 0; i < willRender.size(); i++)
    {
        SceneNode* node = willRender[i]->node;
        if (node == nullptr)
            continue;
        if (Renderer* renderer = Scene::GetRendererComponent(*node))
            renderer->SendMessageToGameObject(kOnWillRenderObject, MessagePayload());
    }

    DecrementRenderingCounter();
    m_WillRenderList = nullptr;
    m_InUse = false;
}

void Culler::NodeVisible(void* userData, SceneNode& node, const Plane*, int frame, bool oneFrame)
{
    Culler& culler = *static_cast<Culler*>(userData);
    if (!oneFrame)
    {
        if (Scene* scene = GetScene())
            scene->RefreshVisibleRecord(node, frame);
        if (node.visibleRecord != nullptr && node.visibleRecord->willRenderObject != 0)
            culler.m_WillRenderList->push_back(node.visibleRecord);
    }
    if (node.visibleRecord != nullptr)
        culler.m_VisibleList->push_back(node.visibleRecord);
}

void DropRecordsFromVisibleLists(VisibleRecord* const* sortedFirst, VisibleRecord* const* sortedLast)
{
    // By address alone: a list may also hold records of one-frame renderers already deleted.
    auto dropped = [sortedFirst, sortedLast](VisibleRecord* record) {
        // std::less orders unrelated pointers totally; the range must be sorted by that same
        // order.
        return std::binary_search(sortedFirst, sortedLast, record, std::less<VisibleRecord*>());
    };
    for (Culler* culler : GetCullerSet())
    {
        VisibleNodeList* list = culler->m_VisibleList;
        if (list == nullptr)
            continue;
        VisibleRecord** kept = std::remove_if(list->begin(), list->end(), dropped);
        list->resize_uninitialized(size_t(kept - list->begin()));
    }
}

void Culler::Flush()
{
    if (GetRenderingCounter() != 0 && m_VisibleList != nullptr && !m_VisibleList->empty())
        ErrorString(kFlushWhileRendering);
    if (m_VisibleList != nullptr)
        m_VisibleList->clear();
}

void FlushAllCullers()
{
    if (GetRenderingCounter() != 0)
        ErrorString(kFlushWhileRendering);
    // Lists are emptied before the records go, so none keeps a pointer to a destroyed one.
    for (Culler* culler : GetCullerSet())
        culler->Flush();
    if (Scene* scene = GetScene())
        scene->DestroyAllVisibleRecords();
}
