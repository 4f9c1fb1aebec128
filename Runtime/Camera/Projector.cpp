/*
 * Redraws the scene objects inside a projector's frustum with the projector's own material.
 * Registration puts the projector among the render manager's custom renderables at a queue taken
 * from that material. Render then builds the projector's matrices and planes once into a
 * ProjectorRenderData and culls the scene against the projector's frustum, with
 * RenderProjectedObject as the callback for the nodes found. The callback tests a node against the
 * camera, completes the three matrices with the node's world matrix and draws its subsets.
 */
#include "Runtime/Camera/Projector.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "External/tintwork/Library/PropertySheet.h"

IMPLEMENT_CLASS_HAS_INIT(Projector)
IMPLEMENT_OBJECT_SERIALIZE(Projector)

namespace
{
// What one render of a projector hands to each receiver.
struct ProjectorRenderData
{
    Material* material;
    Shader* shader;
    int passCount;
    // The untouched distance of the camera's far plane. The callback overwrites that plane's d for
    // each receiver, so it must start from this copy or the layer offsets would add up from one
    // receiver to the next.
    float cameraFar;
    float layerOffsets[kLayerCount];
    Plane cameraPlanes[kPlaneFrustumCount];
    // These start from world space; the callback multiplies each receiver's world matrix in on the
    // right.
    Matrix4x4f projectorMatrix, distanceMatrix, clipMatrix;
};

// Writes into the built-in parameter values shared by the shaders; a name without a slot is
// ignored.
void SetBuiltinMatrix(const char* name, const Matrix4x4f& value)
{
    int slot = -1;
    if (FindBuiltinMatrixParam(name, &slot))
        Tintwork::GetBuiltinParamValuesForShaders().GetMatrixParam(slot) = value;
}

Matrix4x4f Multiply(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f out;
    MultiplyMatrices4x4(a, b, out);
    return out;
}

Matrix4x4f Scale(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(x, y, z));
    return m;
}

Matrix4x4f Translate(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

// Copies the third coordinate into the first.
Matrix4x4f DepthToX()
{
    // Storage is column by column, so element 8 is row 0, column 2: x takes z while the rest
    // passes through, and (3, 4, 7) becomes (7, 4, 7).
    Matrix4x4f m;
    m.SetIdentity();
    m.m_Data[0] = 0.0f;
    m.m_Data[8] = 1.0f;
    return m;
}

// A missing material, shader or parsed form counts as not ignoring, so such a subset is still
// drawn.
bool IgnoresProjector(Material* material)
{
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    Tintwork::IntShader* parsed = shader != nullptr ? shader->GetRunTimeForm() : nullptr;
    return parsed != nullptr && parsed->GetIgnoreProjector();
}

void RenderProjectedObject(void* userData, SceneNode& node, const Plane*, int frame, bool oneFrame)
{
    ProjectorRenderData& data = *static_cast<ProjectorRenderData*>(userData);
    // Receivers the camera does not see (at the cull distance of their layer) are skipped.
    data.cameraPlanes[kPlaneFrustumFar].d = data.cameraFar + data.layerOffsets[node.layer & 31];
    if (!IntersectAABBFrustum(node.worldAABB, data.cameraPlanes))
        return;
    // The transform type is read from the visible record below, so the record is refreshed for
    // this frame first unless the node is a one-frame node. A node still without a record is
    // skipped.
    if (!oneFrame)
        if (Scene* scene = GetScene())
            scene->RefreshVisibleRecord(node, frame);
    if (node.visibleRecord == nullptr)
        return;
    BaseRenderer& renderer = *node.renderer;
    Matrix4x4f world;
    renderer.GetWorldMatrix(world);
    SetBuiltinMatrix("_Projector", Multiply(data.projectorMatrix, world));
    SetBuiltinMatrix("_ProjectorDistance", Multiply(data.distanceMatrix, world));
    SetBuiltinMatrix("_ProjectorClip", Multiply(data.clipMatrix, world));
    SetupObjectMatrix(world, node.visibleRecord->transformType);
    // Each pass is bound once and then draws the receiver's subsets with the projector's material;
    // the receiver's own materials are consulted just for their ignore flag.
    for (int pass = 0; pass < data.passCount; pass++)
    {
        const ChannelAssigns* channels = data.material->SetPassWithShader(pass, data.shader, 0);
        if (channels == nullptr)
            continue;
        for (int i = 0; i < renderer.GetMaterialCount(); i++)
        {
            if (IgnoresProjector(renderer.GetMaterial(i).Resolve()))
                continue;
            renderer.Render(renderer.GetSubsetIndex(i), *channels);
        }
    }
}
}

// The manager's map holds a bare pointer to this object, so the entry has to go before the memory
// does.
Projector::~Projector()
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveCustomRenderable(this);
}

void Projector::InitializeClass()
{
    RegisterOldFieldName("Projector", "m_IsOrthoGraphic", "m_Orthographic");
    RegisterOldFieldName("Projector", "m_OrthoGraphicSize", "m_OrthographicSize");
}

void Projector::Reset()
{
    Super::Reset();
    m_NearClipPlane = 0.1f;
    m_FarClipPlane = 100.0f;
    m_FieldOfView = 60.0f;
    m_AspectRatio = 1.0f;
    m_Orthographic = false;
    m_OrthographicSize = 10.0f;
    m_IgnoreLayers.m_Bits = 0;
}

Material* Projector::GetMaterial() const
{
    return m_Material.Resolve();
}

void Projector::SetMaterial(Material* material)
{
    m_Material = PPtr<Material>(material);
}

void Projector::RegisterForUpdates()
{
    RenderManager* manager = GetRenderManagerPtr();
    if (manager == nullptr)
        return;
    // Removing first keeps a repeated registration from leaving two entries, which would draw the
    // projection twice.
    manager->RemoveCustomRenderable(this);
    Material* material = GetMaterial();
    int queue = material != nullptr ? material->GetRenderQueue() : 2501;
    if (queue == 2000)
        queue = 2501;
    manager->AddCustomRenderable(this, queue);
}

void Projector::UnregisterFromUpdates()
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveCustomRenderable(this);
}

Matrix4x4f Projector::GetProjectionMatrix() const
{
    Matrix4x4f m;
    // The orthographic size is half the height: size 10 with aspect 2 spans -20 to 20 across and
    // -10 to 10 up.
    if (m_Orthographic)
        m.SetOrtho(-m_OrthographicSize * m_AspectRatio, m_OrthographicSize * m_AspectRatio, -m_OrthographicSize,
                   m_OrthographicSize, m_NearClipPlane, m_FarClipPlane);
    else
        m.SetPerspective(m_FieldOfView, m_AspectRatio, m_NearClipPlane, m_FarClipPlane);
    return m;
}

void Projector::Render(int)
{
    Material* material = GetMaterial();
    Camera* camera = GetCurrentCamera();
    Scene* scene = GetScene();
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
    if (material == nullptr || camera == nullptr || scene == nullptr || transform == nullptr)
        return;
    // The projector's own layer decides whether this camera draws it; the receivers' layers are
    // filtered by the ignore mask further down.
    if ((camera->GetCullingMask() & (1u << (gameObject->GetLayer() & 31))) == 0)
        return;
    ProjectorRenderData data;
    data.material = material;
    data.shader = material->GetShader();
    if (data.shader == nullptr)
        return;
    data.passCount = data.shader->GetPassCount(0);

    const Matrix4x4f projection = GetProjectionMatrix();
    const Matrix4x4f worldToProjector = transform->GetWorldToLocalMatrixNoScale();
    // The projector looks along its local +z while the projection expects -z ahead, hence the
    // flip.
    const Matrix4x4f frustum = Multiply(projection, Multiply(Scale(1, 1, -1), worldToProjector));
    Plane projectorPlanes[kPlaneFrustumCount];
    ExtractProjectionPlanes(frustum, projectorPlanes);
    ExtractProjectionPlanes(camera->GetWorldToClipMatrix(), data.cameraPlanes);
    camera->GetLayerCullDistanceOffsets(data.layerOffsets);
    data.cameraFar = data.cameraPlanes[kPlaneFrustumFar].d;

    // Halving x and y before the projection and adding 0.5 after it turns the range -1 to 1 into
    // texture coordinates 0 to 1: the left edge gives -0.5 + 0.5 = 0, the right edge 0.5 + 0.5 =
    // 1. The translation is scaled by w, so this still holds after the perspective divide.
    data.projectorMatrix = Multiply(Translate(0.5f, 0.5f, 0),
                                    Multiply(projection, Multiply(Scale(1, 1, -1), Multiply(Scale(0.5f, 0.5f, 1), worldToProjector))));
    // x becomes depth / far: with the far plane at 100, a point 50 units ahead gets 0.5.
    data.distanceMatrix = Multiply(DepthToX(), Multiply(Scale(1.0f / m_FarClipPlane, 1.0f / m_FarClipPlane, 1.0f / m_FarClipPlane), worldToProjector));
    const float range = 1.0f / (m_FarClipPlane - m_NearClipPlane);
    // x becomes (depth - near) / (far - near), which is 0 on the near plane and 1 on the far
    // plane.
    data.clipMatrix = Multiply(DepthToX(), Multiply(Scale(range, range, range),
                                                    Multiply(Translate(-m_NearClipPlane, -m_NearClipPlane, -m_NearClipPlane), worldToProjector)));
    TimeManager* time = GetTimeManagerPtr();
    const int frame = time != nullptr ? time->GetLoopFrameCount() : 0;

    GfxDevice& device = GetGfxDevice();
    // Drawing receivers changes the device's world matrix, so both matrices are put back at the
    // end for whatever is drawn next.
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    // Layer distances play no part: every layer ends at the projector's far plane.
    float farDistances[kLayerCount];
    for (float& distance : farDistances)
        distance = projectorPlanes[kPlaneFrustumFar].d;
    CullingParameters parameters;
    scene->CullRendererNodes(parameters, &RenderProjectedObject, &data, projectorPlanes, ~m_IgnoreLayers.m_Bits,
                             farDistances, &camera->GetIntermediateRenderers(), false, frame);
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}
