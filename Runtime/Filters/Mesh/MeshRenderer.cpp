/*
 * Draws the mesh it is given by instance ID. UpdateMeshCache turns the ID into the cached pointer
 * that the drawing and bounds code use, and registers the renderer as a user of that mesh. Under a
 * non-uniform scale, drawing uses a private scaled copy instead. Changes of mesh or scale merely
 * set flags, and GetMeshUsedForRendering acts on them at the next draw, so several changes in
 * between cost one rebuild.
 */
#include "Runtime/Filters/Mesh/MeshRenderer.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS_HAS_INIT(MeshRenderer)
IMPLEMENT_OBJECT_SERIALIZE(MeshRenderer)

namespace
{
// Hide flags of the engine's hidden helper objects (the scaled copies).
constexpr int kScaledMeshHideFlags = 13;
// Scale matrices closer than this in every element reuse the scaled copy.
constexpr float kScaleMatrixEpsilon = 0.00001f;

// The cast is unchecked; it holds because InitializeClass registers these handlers for
// MeshRenderer receivers.
MeshRenderer* AsMeshRenderer(Object* receiver)
{
    return static_cast<MeshRenderer*>(receiver);
}
void HandleMeshRendererTransformChanged(Object* receiver, int, const MessagePayload& payload)
{
    AsMeshRenderer(receiver)->OnMeshTransformChanged(payload.GetInt());
}
void HandleDidModifyMeshBounds(Object* receiver, int, const MessagePayload&)
{
    AsMeshRenderer(receiver)->OnDidModifyMeshBounds();
}
void HandleDidModifyMeshDelete(Object* receiver, int, const MessagePayload&)
{
    AsMeshRenderer(receiver)->OnDidModifyMeshDelete();
}
void HandleDidModifyMesh(Object* receiver, int, const MessagePayload&)
{
    AsMeshRenderer(receiver)->OnDidModifyMesh();
}
}

MeshRenderer::MeshRenderer(MemoryLabel& label, CreationMode mode) : Renderer(kRendererMesh, label, mode)
{
}

MeshRenderer::~MeshRenderer()
{
    if (m_PropertyBlock != nullptr)
        m_PropertyBlock->Release();
    DeleteScaledMesh();
    // The node is a member of this renderer, so it has to leave the mesh's user list before its
    // memory goes away.
    m_MeshUserNode.RemoveFromList();
}

void MeshRenderer::InitializeClass()
{
    MessageHandler& handler = GetMessageHandler();
    handler.RegisterMessageCallback(ClassID::MeshRenderer, kOnTransformChanged, &HandleMeshRendererTransformChanged,
                                    MessageIdentifier::kIntParameter);
    handler.RegisterMessageCallback(ClassID::MeshRenderer, kOnDidModifyMeshBounds, &HandleDidModifyMeshBounds,
                                    MessageIdentifier::kNoParameter);
    handler.RegisterMessageCallback(ClassID::MeshRenderer, kOnDidModifyMeshDelete, &HandleDidModifyMeshDelete,
                                    MessageIdentifier::kNoParameter);
    handler.RegisterMessageCallback(ClassID::MeshRenderer, kOnDidModifyMesh, &HandleDidModifyMesh,
                                    MessageIdentifier::kNoParameter);
}

void MeshRenderer::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    UpdateMeshCache();
}

void MeshRenderer::OnMeshTransformChanged(int changeMask)
{
    OnTransformChanged(changeMask);
    // Moving or rotating alone leaves the scaled copy valid, so only a scale change marks it.
    if (changeMask & Transform::kScaleChanged)
        m_ScaledMeshDirty = true;
}

// --- Mesh -----------------------------------------------------------------------------------------------

void MeshRenderer::SetMesh(InstanceID mesh)
{
    m_Mesh = mesh;
    UpdateMeshCache();
}

void MeshRenderer::UpdateMeshCache()
{
    Mesh* mesh = nullptr;
    if (m_Mesh != 0)
    {
        // Looks among the objects already in memory first and loads only on a miss.
        Object* object = Object::FindByInstanceID(m_Mesh);
        if (object == nullptr)
            object = Object::LoadByInstanceID(m_Mesh);
        // Only a mesh is drawn; another object under this ID counts as no mesh.
        if (object != nullptr && object->IsDerivedFrom(ClassID::Mesh))
            mesh = static_cast<Mesh*>(object);
    }
    // Compares the resolved meshes, not the IDs, so setting the same mesh again keeps the scaled
    // copy and the registration.
    if (mesh == m_CachedMesh)
        return;
    m_ScaledMeshDirty = true;
    // Forces a fresh copy even if the scale matrix equals the one the old copy was made with.
    m_MeshChanged = true;
    m_CachedMesh = mesh;
    // Leaves the old mesh's list before joining the new one, so that messages come from the
    // current mesh only.
    m_MeshUserNode.RemoveFromList();
    if (mesh != nullptr)
        mesh->AddObjectUser(m_MeshUserNode);
    // The bounds follow the new mesh.
    UpdateSceneNode();
}

// The copy is an engine object and goes through DeleteObject; the small record around it is plain
// heap memory. Clearing the pointer allows repeated calls.
void MeshRenderer::DeleteScaledMesh()
{
    if (m_ScaledMesh == nullptr)
        return;
    if (m_ScaledMesh->copy != nullptr)
        Object::DeleteObject(m_ScaledMesh->copy);
    delete m_ScaledMesh;
    m_ScaledMesh = nullptr;
}

Mesh* MeshRenderer::GetMeshUsedForRendering()
{
    if (m_CachedMesh == nullptr)
        return nullptr;
    if (!m_ScaledMeshDirty || !m_SubsetIndices.empty())
        return m_ScaledMesh != nullptr ? m_ScaledMesh->copy : m_CachedMesh;

    // Cleared before the work, so each return below leaves the result in force until something
    // marks it dirty again.
    m_ScaledMeshDirty = false;
    Transform* transform = GetRenderTransform();
    Matrix4x4f scaleMatrix = Matrix4x4f::identity;
    int type = transform != nullptr ? transform->GetWorldNonUniformScaleMatrix(scaleMatrix) : 0;
    // Without a transform, or with a uniform scale, the original mesh can be drawn, and a copy
    // left from an earlier scale is dropped.
    if ((type & Transform::kNonUniformScaleTransform) == 0)
    {
        DeleteScaledMesh();
        m_MeshChanged = false;
        return m_CachedMesh;
    }
    // The stored matrix is the one the copy was built with and isn't updated here. Small drifts
    // therefore add up against it and lead to a rebuild once any element is off by more than the
    // epsilon.
    if (m_ScaledMesh != nullptr && !m_MeshChanged &&
        CompareMatrices(m_ScaledMesh->matrix, scaleMatrix, kScaleMatrixEpsilon))
        return m_ScaledMesh->copy;

    // Created once and then refilled by CopyTransformed on later changes. The identity matrix is a
    // placeholder that is overwritten a few lines down.
    if (m_ScaledMesh == nullptr)
    {
        Object* object = Object::CreateByClassID(ClassID::Mesh);
        if (object == nullptr)
        {
            ErrorStringObject("The scaled copy of the mesh could not be created", GetInstanceID());
            return m_CachedMesh;
        }
        Mesh* copy = static_cast<Mesh*>(object);
        copy->Reset();
        copy->AfterLoad(kAfterLoadInstantiate);
        copy->SetHideFlags(kScaledMeshHideFlags);
        m_ScaledMesh = new ScaledMesh{Matrix4x4f::identity, copy};
    }
    m_MeshChanged = false;
    m_ScaledMesh->matrix = scaleMatrix;
    Mesh::CopyTransformed(*m_CachedMesh, scaleMatrix, *m_ScaledMesh->copy);
    return m_ScaledMesh->copy;
}

// --- BaseRenderer operations ---------------------------------------------------------------------------

void MeshRenderer::Render(int subsetIndex, const ChannelAssigns& channels)
{
    if (Mesh* mesh = GetMeshUsedForRendering())
        DrawMeshRaw(channels, *mesh, subsetIndex);
}

bool MeshRenderer::ApplyCustomProperties(int materialIndex)
{
    if (m_PropertyBlock == nullptr)
        return false;
    // Resolved before anything is applied, so a missing material returns false and leaves the
    // device state alone.
    Material* material = ResolveInstanceIDAs<Material>(GetMaterial(materialIndex).GetInstanceID());
    if (material == nullptr)
        return false;
    m_PropertyBlock->ApplyToSheet(*material);
    // The properties were written into the material's sheet behind the device's back, so state it
    // remembers for that material can no longer be relied on.
    GetGfxDevice().InvalidateMaterialState();
    return true;
}

MaterialPropertyBlock& MeshRenderer::GetOrCreatePropertyBlock()
{
    // Made on first use, so a renderer without custom properties carries no block; the destructor
    // releases it.
    if (m_PropertyBlock == nullptr)
        m_PropertyBlock = MaterialPropertyBlock::Create();
    return *m_PropertyBlock;
}

// Uses the cached original mesh, not the scaled copy. No sub-set indices means the whole mesh is
// drawn, so its own bounds are enough.
void MeshRenderer::GetLocalAABB(AABB& result)
{
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr)
    {
        result = AABB::zero;
        return;
    }
    if (m_SubsetIndices.empty())
    {
        result = mesh->GetBounds();
        return;
    }
    // Statically batched: the bounds of the sub-meshes drawn. A sub-set beyond the mesh's
    // sub-meshes is left out.
    const unsigned subMeshCount = mesh->GetSubMeshCount();
    if (m_Materials.size() == 1)
    {
        // A negative index becomes a very large unsigned number and so fails the same range test
        // as one that is too high.
        unsigned subset = unsigned(GetSubsetIndex(0));
        result = subset < subMeshCount ? mesh->GetSubMesh(subset).localAABB : AABB::zero;
        return;
    }
    MinMaxAABB bounds;
    for (size_t i = 0; i < m_Materials.size(); i++)
    {
        unsigned subset = unsigned(GetSubsetIndex(int(i)));
        if (subset < subMeshCount)
            bounds.EncapsulateAABB(mesh->GetSubMesh(subset).localAABB);
    }
    // With no materials, or with all sub-sets out of range, nothing was added and the box is still
    // invalid, so the zero box is returned. With 3 sub-meshes and sub-sets 1 and 5, the result is
    // the box of sub-mesh 1.
    result = bounds.IsValid() ? AABB::FromMinMaxAABB(bounds) : AABB::zero;
}

int MeshRenderer::GetStaticBatchIndex()
{
    if (m_SubsetIndices.empty())
        return 0;
    // Renderers batched into the same combined mesh share its instance ID and so get the same
    // index; 0 stands for not batched or no mesh.
    return m_CachedMesh != nullptr ? int(m_CachedMesh->GetInstanceID()) : 0;
}
