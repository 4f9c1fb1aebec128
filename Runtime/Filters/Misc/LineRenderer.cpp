/*
 * Keeps a list of points and turns it into a strip at draw time. Render passes a callback to
 * DrawCameraSpaceLineStrip, which locks transient vertex memory and has BuildStrip fill it: the
 * points go to world space, then through BuildLineStrip with the current camera's matrix. Since no
 * vertices are kept between draws, the setters only store values, and most also raise
 * m_GeometryChanged, which UpdateSceneRegistration consumes to refresh the scene node. Visibility
 * follows the point count, as a line needs at least two points.
 */
#include "Runtime/Filters/Misc/LineRenderer.h"

#include <algorithm>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/TransientVertexBuffer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS_HAS_INIT(LineRenderer)
IMPLEMENT_OBJECT_SERIALIZE(LineRenderer)

namespace
{
// Position, colour, first texture coordinates.
constexpr uint32_t kLineChannels = 1 | 4 | 8;
// Points of a draw that fit the stack buffer (under 2000 bytes).
constexpr int kLineStackPoints = 166;
}

// The point list is still empty, so the line starts hidden until loading, Reset or SetVertexCount
// supplies two points.
LineRenderer::LineRenderer(MemoryLabel& label, CreationMode mode) : Renderer(kRendererLine, label, mode)
{
    UpdateVisibility(false);
}

void LineRenderer::InitializeClass()
{
    // Data stored under the old name still reaches the field that Transfer now calls
    // m_UseWorldSpace.
    RegisterOldFieldName("LineRenderer", "m_WorldSpace", "m_UseWorldSpace");
}

void LineRenderer::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    UpdateVisibility(m_Positions.size() >= 2);
    if ((loadMode & 1) == 0)
        m_GeometryChanged = true;
}

void LineRenderer::Reset()
{
    Super::Reset();
    m_UseWorldSpace = true;
    // Two points one unit apart along z, which is why the line can be made visible without a size
    // check.
    m_Positions = {Vector3f(0, 0, 0), Vector3f(0, 0, 1)};
    m_Parameters.startColor = m_Parameters.endColor = Color32(255, 255, 255, 255);
    UpdateVisibility(true);
}

void LineRenderer::UpdateSceneRegistration()
{
    Super::UpdateSceneRegistration();
    // However many setters ran since the last call, the node is updated once and the flag is then
    // cleared.
    if (m_GeometryChanged)
    {
        UpdateSceneNode();
        m_GeometryChanged = false;
    }
}

void LineRenderer::SetPosition(int index, const Vector3f& position)
{
    m_GeometryChanged = true;
    SetInUpdateList(true);
    if (index < 0 || size_t(index) >= m_Positions.size())
    {
        ErrorString("LineRenderer.SetPosition index out of bounds!");
        return;
    }
    m_Positions[size_t(index)] = position;
}

void LineRenderer::SetVertexCount(int count)
{
    m_GeometryChanged = true;
    SetInUpdateList(true);
    // The clamp comes before the cast: -1 converted straight to size_t would ask for an enormous
    // list. Points below the new count keep their positions.
    m_Positions.resize(size_t(std::max(count, 0)));
    UpdateVisibility(m_Positions.size() >= 2);
}

void LineRenderer::SetUseWorldSpace(bool worldSpace)
{
    m_UseWorldSpace = worldSpace;
    m_GeometryChanged = true;
    SetInUpdateList(true);
}

void LineRenderer::SetWidth(float start, float end)
{
    m_Parameters.startWidth = start;
    m_Parameters.endWidth = end;
    m_GeometryChanged = true;
}

// The geometry flag is left alone because both bounding boxes depend on positions only, and the
// next draw reads the new colours anyway.
void LineRenderer::SetColors(const ColorRGBA& start, const ColorRGBA& end)
{
    m_Parameters.startColor = Color32::FromColorRGBA(start);
    m_Parameters.endColor = Color32::FromColorRGBA(end);
}

// out needs room for every point. The transform stays null for world-space points or without a
// game object, and the points are then copied unchanged.
void LineRenderer::GetWorldPoints(Vector3f* out)
{
    Transform* transform = m_UseWorldSpace || GetGameObjectPtr() == nullptr ? nullptr : GetGameObject().GetComponent<Transform>();
    for (size_t i = 0; i < m_Positions.size(); i++)
        out[i] = transform != nullptr ? transform->TransformPoint(m_Positions[i]) : m_Positions[i];
}

bool LineRenderer::BuildStrip(const Matrix4x4f& worldToCamera, LineVertex* out)
{
    const int n = int(m_Positions.size());
    if (n < 2)
        return false;
    Vector3f stackPoints[kLineStackPoints];
    std::vector<Vector3f> heapPoints;
    Vector3f* points = stackPoints;
    // 166 points of 12 bytes take 1992 bytes of stack; from 167 on the heap vector is used. It is
    // declared outside this block so that the pointer stays valid through BuildLineStrip.
    if (n > kLineStackPoints)
    {
        heapPoints.resize(size_t(n));
        points = heapPoints.data();
    }
    GetWorldPoints(points);
    m_Parameters.outVertices = out;
    m_Parameters.bounds = MinMaxAABB(Vector3f::zero, Vector3f::zero);
    // Without a gradient, BuildLineStrip blends startColor into endColor.
    m_Parameters.gradient = nullptr;
    m_Parameters.cameraTransform = worldToCamera;
    BuildLineStrip(m_Parameters, points, n);
    // The memory is only borrowed for this call while m_Parameters lives on, so the pointer is not
    // kept.
    m_Parameters.outVertices = nullptr;
    return true;
}

void DrawCameraSpaceLineStrip(int pointCount, const ChannelAssigns& channels,
                              const std::function<void(const Matrix4x4f& worldToCamera, LineVertex* out)>& build)
{
    const int n = pointCount;
    if (n < 2)
        return;
    RenderManager* renderManager = GetRenderManagerPtr();
    Camera* camera = renderManager != nullptr ? renderManager->GetCurrentCamera() : nullptr;
    if (camera == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    TransientVertexBuffer* buffer = device.GetTransientVertexBuffer();
    void* vertices = nullptr;
    // Asks for two vertices per point and no indices. The channels must match LineVertex, since
    // the locked memory is written through that type: 12 bytes of position, 4 of colour and 8 of
    // texture coordinates.
    if (buffer == nullptr || !buffer->Lock(kLineChannels, 2 * n, 0, kTransientTriangleStrip, &vertices, nullptr))
        return;
    build(camera->GetWorldToCameraMatrix(), static_cast<LineVertex*>(vertices));
    buffer->Unlock(2 * n, 0);
    // The vertices are already in camera space, so the device's own view matrix would transform
    // them a second time. It is saved here before being replaced, and put back after the draw for
    // whatever is drawn next.
    const Matrix4x4f view = device.GetViewMatrix();
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetViewMatrix(identity);
    // A strip has two triangles fewer than vertices: 5 points make 10 vertices and 8 triangles.
    buffer->Draw(channels, 2 * n - 2);
    device.SetViewMatrix(view);
}

void LineRenderer::Render(int, const ChannelAssigns& channels)
{
    // BuildStrip's result can be ignored, because the callback runs only after the same point
    // count has passed the test for two.
    DrawCameraSpaceLineStrip(int(m_Positions.size()), channels,
                             [this](const Matrix4x4f& worldToCamera, LineVertex* out) { BuildStrip(worldToCamera, out); });
}

void LineRenderer::GetWorldAABB(AABB& result)
{
    MinMaxAABB box;
    Transform* transform = m_UseWorldSpace || GetGameObjectPtr() == nullptr ? nullptr : GetGameObject().GetComponent<Transform>();
    const Matrix4x4f toWorld = transform != nullptr ? transform->GetLocalToWorldMatrix() : Matrix4x4f().SetIdentity();
    for (const Vector3f& p : m_Positions)
        box.Encapsulate(transform != nullptr ? toWorld.MultiplyPoint3(p) : p);
    // With no points the box has enclosed nothing, so a zero box is returned instead of its centre
    // and extent.
    result = m_Positions.empty() ? AABB::zero : AABB(box.GetCenter(), box.GetExtent());
}

// Mirrors GetWorldAABB with the opposite test: here world-space points are the ones that need a
// transform, into the object's local space, while local points are used as they are.
void LineRenderer::GetLocalAABB(AABB& result)
{
    MinMaxAABB box;
    Transform* transform = !m_UseWorldSpace || GetGameObjectPtr() == nullptr ? nullptr : GetGameObject().GetComponent<Transform>();
    const Matrix4x4f toLocal = transform != nullptr ? transform->GetWorldToLocalMatrix() : Matrix4x4f().SetIdentity();
    for (const Vector3f& p : m_Positions)
        box.Encapsulate(transform != nullptr ? toLocal.MultiplyPoint3(p) : p);
    result = m_Positions.empty() ? AABB::zero : AABB(box.GetCenter(), box.GetExtent());
}
