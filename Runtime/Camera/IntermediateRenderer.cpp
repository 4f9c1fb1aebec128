/*
 * Turns a mesh, a matrix and a material into draw calls, either at once or later through a queued
 * renderer. The queued path allocates a renderer from a pool, copies the property block into it
 * and hands it to a camera's or the scene's queue, which owns it from then on and deletes it in
 * Release. The immediate path swaps the device's view and world matrices, draws and puts them
 * back. Both paths end in DrawVBOSubMesh, which brings the sub-mesh index into range and has the
 * vertex buffer draw.
 */
#include "Runtime/Camera/IntermediateRenderer.h"

#include "External/tintwork/Library/ChannelBindings.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/MemoryPool.h"

namespace
{
MemoryPool& IntermediateRendererPool()
{
    // Blocks have the size of this one class; a subclass with fields of its own would ask operator
    // new for more than a block.
    static MemoryPool pool(true, "IntermediateRenderer", sizeof(IntermediateRenderer), 64 * 1024);
    return pool;
}

// Draws the sub-mesh, or every sub-mesh for -1, with the channels of the pass set up last.
void DrawMeshNowSubMeshes(const ChannelAssigns& channels, Mesh& mesh, int subMeshIndex)
{
    if (subMeshIndex != -1)
    {
        DrawMeshRaw(channels, mesh, subMeshIndex);
        return;
    }
    for (unsigned i = 0; i < mesh.GetSubMeshCount(); i++)
    {
        uint32_t missing = 0;
        // The uploaded mask is read after the buffer was fetched, because the fetch may upload
        // channels. A sub-mesh that gets no buffer is skipped and the loop goes on.
        if (VBO* vbo = mesh.GetVertexBuffer(channels.GetSourceMask(), missing))
            DrawVBOSubMesh(*vbo, mesh, channels, int(i), missing, mesh.GetUploadedChannels());
    }
}

void DrawMeshNowWithMatrix(const ChannelAssigns& channels, Mesh& mesh, const Matrix4x4f& matrix, int transformType, int subMeshIndex,
                           const Matrix4x4f* currentCameraWorldToCamera)
{
    GfxDevice& device = GetGfxDevice();
    // Held by value, so the matrices set below cannot change what is restored at the end.
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    if (currentCameraWorldToCamera != nullptr)
        device.SetViewMatrix(*currentCameraWorldToCamera);
    // Comes after the view matrix, since setting the view would reset the object matrix again.
    SetupObjectMatrix(matrix, transformType);
    DrawMeshNowSubMeshes(channels, mesh, subMeshIndex);
    // Setting the view matrix resets the world matrix: the view goes back first.
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}
} // namespace

// --- Drawing one sub-mesh -------------------------------------------------------------------------------

void DrawMeshRaw(const ChannelAssigns& channels, Mesh& mesh, int subMeshIndex)
{
    uint32_t missing = 0;
    VBO* vbo = mesh.GetVertexBuffer(channels.GetSourceMask(), missing);
    if (vbo == nullptr)
        return;
    // The -1 defers reading the uploaded mask to DrawVBOSubMesh, which runs after the buffer fetch
    // above and so sees the channels it uploaded.
    DrawVBOSubMesh(*vbo, mesh, channels, subMeshIndex, missing, uint32_t(-1));
}

void DrawVBOSubMesh(VBO& vbo, Mesh& mesh, const ChannelAssigns& channels, int subMeshIndex, uint32_t missingMask, uint32_t uploadedMask)
{
    const unsigned count = mesh.GetSubMeshCount();
    if (count == 0)
        return;
    // Relies on the zero check above: with no sub-meshes the unsigned subtraction would wrap and
    // let every index through.
    const unsigned last = count - 1;
    // With 3 sub-meshes, index 1 draws 1 and index 5 draws 2. Index -1 becomes 4294967295 and also
    // draws 2, so at this level it does not mean every sub-mesh.
    const unsigned drawn = uint32_t(subMeshIndex) <= last ? unsigned(subMeshIndex) : last;
    if (uploadedMask == uint32_t(-1))
        uploadedMask = mesh.GetUploadedChannels();
    const SubMesh& sub = mesh.GetSubMesh(drawn);
    vbo.DrawVBO(channels, mesh.GetDeviceFirstIndexByte(sub), sub.indexCount, sub.isTriStrip != 0, sub.triangleCount, sub.firstVertex,
                sub.vertexCount, missingMask, uploadedMask);
}

// --- IntermediateRenderer --------------------------------------------------------------------------------

void* IntermediateRenderer::operator new(size_t size) noexcept
{
    // As operator new is noexcept, a null from the pool makes the new expression skip the
    // constructor and yield null, which DrawMeshQueued tests for.
    return IntermediateRendererPool().Allocate(size);
}

void IntermediateRenderer::operator delete(void* block)
{
    IntermediateRendererPool().Deallocate(block);
}

IntermediateRenderer::IntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, InstanceID material, int layer, bool castShadows,
                                           bool receiveShadows, int subMeshIndex)
    : BaseRenderer(kRendererIntermediate), m_Material(material), m_Mesh(mesh), m_Layer(layer), m_SubMeshIndex(subMeshIndex)
{
    m_CastShadows = castShadows;
    m_ReceiveShadows = receiveShadows;
    // Keeps the shift in GetLayerMask defined: 1u may only be shifted by 0 to 31.
    if (m_Layer < 0 || m_Layer > 31)
        m_Layer = 0;
    if (mesh != nullptr)
    {
        mesh->AddIntermediateUser(m_MeshNode);
        // With 2 sub-meshes, index 2 and index -1 both become 0, so a queued renderer draws a
        // single sub-mesh. Without a mesh the index stays as given, and Render never uses it.
        if (subMeshIndex < 0 || unsigned(subMeshIndex) >= mesh->GetSubMeshCount())
            m_SubMeshIndex = 0;
    }

    // The getters and SetLocalBounds read the matrix back from this record; the renderer has no
    // other field for it.
    m_VisibleRecord.worldMatrix = matrix;
    m_VisibleRecord.invScale = 1.0f;
    m_VisibleRecord.transformType = 1;
    m_VisibleRecord.willRenderObject = 0;
    m_VisibleRecord.flags = 0;
    m_VisibleRecord.lastVisibleFrame = 0;
    m_VisibleRecord.node = &m_SceneNode;

    // The record keeps the box in local space and the node keeps it in world space. No bounds of
    // its own are set yet, so this is the mesh's box, or the zero box without a mesh.
    AABB local;
    GetLocalAABB(local);
    TransformAABB(local, matrix, m_SceneNode.worldAABB);
    // Record and node point at each other inside the same object, so a copied renderer would still
    // point into the one it was copied from.
    m_SceneNode.visibleRecord = &m_VisibleRecord;
    m_SceneNode.renderer = this;
    m_SceneNode.layer = m_Layer;
    m_VisibleRecord.bounds = local;
}

IntermediateRenderer::~IntermediateRenderer()
{
    // Unlinks before the memory goes back to the pool; otherwise the mesh would later clear m_Mesh
    // through a freed node.
    m_MeshNode.RemoveFromList();
    // The node is in no scene list; its record is this renderer's own.
    m_SceneNode.visibleRecord = nullptr;
}

void IntermediateRenderer::Render(int, const ChannelAssigns& channels)
{
    // Tested at draw time, because the mesh may have been destroyed after the renderer was queued.
    if (m_Mesh != nullptr)
        DrawMeshRaw(channels, *m_Mesh, m_SubMeshIndex);
}

void IntermediateRenderer::SetPropertyBlock(const MaterialPropertyBlock& block)
{
    SetPropertyRecords(block);
}

void IntermediateRenderer::SetPropertyRecords(const MaterialPropertyRecords& records)
{
    m_Properties = records;
    // Set for an empty block too, so ApplyCustomProperties still reports that it applied
    // something.
    m_HasPropertyBlock = true;
}

void IntermediateRenderer::SetLocalBounds(const AABB& bounds)
{
    m_LocalBounds = bounds;
    m_HasLocalBounds = true;
    // The constructor already filled the record and the node from the mesh's box, so both are
    // replaced along with the field.
    m_VisibleRecord.bounds = bounds;
    TransformAABB(bounds, m_VisibleRecord.worldMatrix, m_SceneNode.worldAABB);
}

bool IntermediateRenderer::ApplyCustomProperties(int)
{
    if (!m_HasPropertyBlock)
        return false;
    Material* material = ResolveInstanceIDAs<Material>(m_Material);
    if (material == nullptr)
        return false;
    m_Properties.ApplyToSheet(*material);
    // Follows the write, so that the device does not go on with state set up from the earlier
    // values.
    GetGfxDevice().InvalidateMaterialState();
    return true;
}

void IntermediateRenderer::GetWorldMatrixAndInverse(Matrix4x4f& world, Matrix4x4f& inverse)
{
    world = m_VisibleRecord.worldMatrix;
    Matrix4x4f::InvertAffine(world, inverse);
}

void IntermediateRenderer::GetPositionAndRotation(Vector3f& position, Quaternionf& rotation)
{
    const Matrix4x4f& m = m_VisibleRecord.worldMatrix;
    position = m.GetPosition();
    rotation = Matrix4x4fToQuaternion(m);
}

void IntermediateRenderer::GetWorldMatrix(Matrix4x4f& matrix)
{
    matrix = m_VisibleRecord.worldMatrix;
}

void IntermediateRenderer::GetWorldAABB(AABB& result)
{
    AABB local;
    GetLocalAABB(local);
    TransformAABB(local, m_VisibleRecord.worldMatrix, result);
}

void IntermediateRenderer::GetLocalAABB(AABB& result)
{
    // Bounds set by the caller win over the mesh's, even after the mesh is gone.
    if (m_HasLocalBounds)
        result = m_LocalBounds;
    else
        result = m_Mesh != nullptr ? m_Mesh->GetBounds() : AABB::zero;
}

void IntermediateRenderer::UpdateTransformInfo(VisibleRecord& record, int flags)
{
    // Matrix, scale and type were fixed when it was made; no "OnWillRenderObject" is ever sent.
    record.willRenderObject = 0;
    // The mesh's bounds may have changed since the constructor read them, so the local box is
    // fetched again on request.
    if (flags & VisibleRecord::kBoundsOutOfDate)
        GetLocalAABB(record.bounds);
}

PPtr<Material> IntermediateRenderer::GetMaterial(int)
{
    PPtr<Material> material;
    material.SetInstanceID(m_Material);
    return material;
}

// --- Queues ------------------------------------------------------------------------------------------------

void IntermediateRenderers::Release(size_t first)
{
    for (size_t i = first; i < m_Renderers.size(); i++)
        delete m_Renderers[i];
    const size_t old = m_Renderers.size();
    m_Renderers.resize_uninitialized(first);
    // Growing leaves the new slots without a value, hence the nulls. With 5 entries, Release(3)
    // deletes entries 3 and 4; with 2 entries, Release(4) deletes nothing and sets slots 2 and 3
    // to null. A later Release may delete those nulls harmlessly.
    for (size_t i = old; i < first; i++)
        m_Renderers[i] = nullptr;
}

void QueueIntermediateRenderer(IntermediateRenderer* renderer, IntermediateRenderers* cameraQueue)
{
    // Ownership passes here on every path. The caller must not use the renderer afterwards, as it
    // may already be deleted.
    if (cameraQueue != nullptr)
    {
        cameraQueue->Add(renderer);
        return;
    }
    if (Scene* scene = GetScene())
        scene->GetIntermediateRenderers().Add(renderer);
    else
        delete renderer;
}

void DrawMeshQueued(const Matrix4x4f& matrix, Mesh* mesh, InstanceID material, int layer, IntermediateRenderers* cameraQueue,
                    int subMeshIndex, const MaterialPropertyBlock* properties, bool castShadows, bool receiveShadows)
{
    IntermediateRenderer* renderer =
        new IntermediateRenderer(matrix, mesh, material, layer, castShadows, receiveShadows, subMeshIndex);
    if (renderer == nullptr)
        return;
    // Has to happen before queueing, which may destroy the renderer.
    if (properties != nullptr)
        renderer->SetPropertyBlock(*properties);
    QueueIntermediateRenderer(renderer, cameraQueue);
}

// --- Graphics.DrawMeshNow ----------------------------------------------------------------------------------

void DrawMeshNow(const ChannelAssigns& channels, Mesh& mesh, const Vector3f& position, const Quaternionf& rotation, int subMeshIndex,
                 const Matrix4x4f* currentCameraWorldToCamera)
{
    Matrix4x4f matrix;
    QuaternionToMatrix4x4(rotation, matrix);
    // Written after the rotation, which fills the matrix and would overwrite a position set
    // earlier.
    matrix.SetPosition(position);
    DrawMeshNowWithMatrix(channels, mesh, matrix, 1, subMeshIndex, currentCameraWorldToCamera);
}

void DrawMeshNow(const ChannelAssigns& channels, Mesh& mesh, const Matrix4x4f& matrix, int subMeshIndex,
                 const Matrix4x4f* currentCameraWorldToCamera)
{
    DrawMeshNowWithMatrix(channels, mesh, matrix, 2, subMeshIndex, currentCameraWorldToCamera);
}
