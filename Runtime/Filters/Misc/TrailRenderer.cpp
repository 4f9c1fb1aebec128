/*
 * Keeps an object's recent world positions and their time stamps in two parallel queues, newest at
 * the front, and turns them into a ribbon for drawing. The transform message only sets a flag;
 * UpdateSceneRegistration later expires points at the back, may add one at the front, and decides
 * on visibility and autodestruction. Render passes BuildStrip as the callback that fills the
 * vertices. BuildStrip recomputes the bounds from the points, while updates in between only
 * enlarge them.
 */
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Filters/Misc/LineRenderer.h"

#include <algorithm>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/GameTime.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS_HAS_INIT(TrailRenderer)
IMPLEMENT_OBJECT_SERIALIZE(TrailRenderer)

namespace
{
constexpr int kTrailStackPoints = 166;

void HandleTrailTransformChanged(Object* receiver, int, const MessagePayload& payload)
{
    // The cast relies on the registration for ClassID::TrailRenderer below, and GetInt on the
    // integer parameter kind given there.
    static_cast<TrailRenderer*>(receiver)->OnTransformChanged(payload.GetInt());
}
}

TrailRenderer::TrailRenderer(MemoryLabel& label, CreationMode mode) : Renderer(kRendererTrail, label, mode)
{
    // The last key is transparent, so by default the ribbon fades out towards its oldest point.
    for (int i = 0; i < 5; i++)
        m_Colors[i] = Color32(255, 255, 255, i < 4 ? 255 : 0);
}

void TrailRenderer::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(ClassID::TrailRenderer, kOnTransformChanged, &HandleTrailTransformChanged,
                                                MessageIdentifier::kIntParameter);
}

void TrailRenderer::OnTransformChanged(int changeMask)
{
    // The renderer's own bookkeeping of a moved transform, then the trail's.
    Renderer::OnTransformChanged(changeMask);
    m_Moved = true;
}

void TrailRenderer::Reset()
{
    Super::Reset();
    m_Time = 5.0f;
    m_MinVertexDistance = 0.1f;
    for (int i = 0; i < 5; i++)
        m_Colors[i] = Color32(255, 255, 255, i < 4 ? 255 : 0);
    // Lets the next update record a first point even if the object has not moved since.
    m_Moved = true;
    m_Points.clear();
    m_Times.clear();
}

void TrailRenderer::UpdateSceneRegistration()
{
    Super::UpdateSceneRegistration();
    const float now = float(GetGameTime());
    // Stamps grow older towards the back, so the loop can stop at the first live one. With a
    // lifetime of 5, a point stamped 2 goes once the time passes 7. Both queues are popped
    // together to stay the same length.
    while (!m_Times.empty() && m_Times.back() + m_Time < now)
    {
        m_Times.pop_back();
        m_Points.pop_back();
    }
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
    if (m_Moved && transform != nullptr)
    {
        const Vector3f p = transform->GetPosition();
        // Distance is measured from the last stored point, not from the last frame, so slow
        // movement adds up until it exceeds the minimum.
        if (m_Points.empty() || SqrMagnitude(m_Points.front() - p) > m_MinVertexDistance * m_MinVertexDistance)
        {
            m_Points.push_front(p);
            m_Times.push_front(now);
        }
        MinMaxAABB box = MinMaxAABB::FromAABB(m_Bounds);
        box.Encapsulate(m_Points.front());
        m_Bounds = AABB(box.GetCenter(), box.GetExtent());
    }
    UpdateSceneNode();
    if (m_Points.size() >= 3)
    {
        UpdateVisibility(true);
        // State 1 means armed and 2 means the trail has been long enough to show. Only state 2
        // leads to destruction, so a new object whose trail has not formed yet survives.
        if (m_AutodestructState != 0)
            m_AutodestructState = 2;
    }
    else
    {
        if (m_AutodestructState == 2 && IsSimulationRunning() && gameObject != nullptr)
            DestroyObjectDelayed(gameObject, -100.0f);
        UpdateVisibility(false);
    }
    SetInUpdateList(true);
    m_Moved = false;
}

bool TrailRenderer::BuildStrip(const Matrix4x4f& worldToCamera, LineVertex* out)
{
    const int n = int(m_Points.size());
    if (n < 2)
        return false;
    // Trails of up to kTrailStackPoints points need no allocation. The vector is declared outside
    // the branch because points may refer to its storage until the strip is built.
    Vector3f stackPoints[kTrailStackPoints];
    std::vector<Vector3f> heapPoints;
    Vector3f* points = stackPoints;
    if (n > kTrailStackPoints)
    {
        heapPoints.resize(size_t(n));
        points = heapPoints.data();
    }
    // Works on a copy, so moving the first point to the object does not alter the recorded trail.
    std::copy(m_Points.begin(), m_Points.end(), points);
    // The ribbon starts exactly at the object.
    if (GameObject* gameObject = GetGameObjectPtr())
        if (Transform* transform = gameObject->GetComponent<Transform>())
            points[0] = transform->GetPosition();
    m_Parameters.outVertices = out;
    m_Parameters.gradient = m_Colors;
    m_Parameters.cameraTransform = worldToCamera;
    m_Parameters.bounds.Init();
    BuildLineStrip(m_Parameters, points, n);
    // The buffer belongs to the caller, so the pointer is not kept beyond this call.
    m_Parameters.outVertices = nullptr;
    // The box so far comes from the strip builder; the larger of the two widths is added to its
    // extent on every axis to make room for the ribbon's breadth.
    const float grow = std::max(m_Parameters.startWidth, m_Parameters.endWidth);
    m_Bounds = AABB(m_Parameters.bounds.GetCenter(), m_Parameters.bounds.GetExtent() + Vector3f(grow, grow, grow));
    return true;
}

void TrailRenderer::Render(int, const ChannelAssigns& channels)
{
    DrawCameraSpaceLineStrip(int(m_Points.size()), channels,
                             [this](const Matrix4x4f& worldToCamera, LineVertex* out) { BuildStrip(worldToCamera, out); });
}

void TrailRenderer::GetLocalAABB(AABB& result)
{
    // Without a transform the world box is returned unchanged.
    result = m_Bounds;
    if (GameObject* gameObject = GetGameObjectPtr())
        if (Transform* transform = gameObject->GetComponent<Transform>())
            InverseTransformAABB(m_Bounds, transform->GetRotation(), transform->GetPosition(), result);
}
