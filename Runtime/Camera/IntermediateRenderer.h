#pragma once
// Immediate mesh drawing: the two functions that draw one sub-mesh of a mesh from its vertex
// buffer (every mesh-drawing renderer ends in them), the one-frame renderers that scripts queue
// with Graphics.DrawMesh, and Graphics.DrawMeshNow, which draws at once with the pass set up last.
//
// An IntermediateRenderer has no component and no game object. It is culled and drawn by the
// cameras like a scene renderer, through a VisibleRecord of its own that its SceneNode points at
// for its whole life, and is destroyed when the queue holding it is released: a camera's queue at
// the end of that camera's render, the scene's queue once per frame after every camera rendered.

#include <cstdint>

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class ChannelAssigns;
class Mesh;
class VBO;

// Draws one sub-mesh of the mesh with the channels the current pass reads: the mesh uploads what
// the pass needs; a mesh without index data draws nothing.
void DrawMeshRaw(const ChannelAssigns& channels, Mesh& mesh, int subMeshIndex);
// Draws one sub-mesh from the mesh's buffer. An index above the last sub-mesh (compared unsigned,
// so a negative one too) draws the last; a mesh without sub-meshes draws nothing. uploadedMask -1
// takes the mesh's mask of uploaded channels.
void DrawVBOSubMesh(VBO& vbo, Mesh& mesh, const ChannelAssigns& channels, int subMeshIndex, uint32_t missingMask,
                    uint32_t uploadedMask);

class IntermediateRenderer : public BaseRenderer
{
public:
    // A layer outside 0..31 is taken as 0; with a mesh, a sub-mesh index outside the mesh as 0.
    IntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, InstanceID material, int layer, bool castShadows,
                         bool receiveShadows, int subMeshIndex);
    // Leaves the mesh's list.
    ~IntermediateRenderer() override;

    // Queued renderers come from the "IntermediateRenderer" pool; new gives null when the pool
    // cannot grow.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    void Render(int subsetIndex, const ChannelAssigns& channels) override;
    bool ApplyCustomProperties(int materialIndex) override;
    void GetWorldMatrixAndInverse(Matrix4x4f& world, Matrix4x4f& inverse) override;
    void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) override;
    void GetWorldMatrix(Matrix4x4f& matrix) override;
    void GetWorldAABB(AABB& result) override;
    void GetLocalAABB(AABB& result) override;
    void UpdateTransformInfo(VisibleRecord& record, int flags) override;
    void BecameVisible() override {}
    void BecameInvisible() override {}
    int GetLayer() override { return m_Layer; }
    int GetMaterialCount() override { return 1; }
    PPtr<Material> GetMaterial(int) override;
    int GetSubsetIndex(int index) override { return index; }
    int GetStaticBatchIndex() override { return 0; }
    uint32_t GetLayerMask() const { return 1u << m_Layer; }

    VisibleRecord& GetVisibleRecord() { return m_VisibleRecord; }
    // Null once the mesh was destroyed.
    Mesh* GetMesh() const { return m_Mesh; }
    InstanceID GetMaterialInstanceID() const { return m_Material; }
    int GetSubMeshIndex() const { return m_SubMeshIndex; }
    // Keeps its own copy of the block's records: the script may change or release the block
    // before the frame draws.
    void SetPropertyBlock(const MaterialPropertyBlock& block);
    void SetPropertyRecords(const MaterialPropertyRecords& records);
    // Bounds in place of the mesh's, for a mesh that its shader scales or moves.
    void SetLocalBounds(const AABB& bounds);

private:
    VisibleRecord m_VisibleRecord;
    // In the mesh's list of one-frame renderers; the mesh clears m_Mesh through it.
    OwnedListNode<Mesh*> m_MeshNode{&m_Mesh};
    InstanceID m_Material;
    Mesh* m_Mesh;
    int m_Layer;
    int m_SubMeshIndex;
    bool m_HasPropertyBlock = false;
    bool m_HasLocalBounds = false;
    AABB m_LocalBounds;
    MaterialPropertyRecords m_Properties;
};

// A queue of one-frame renderers: a camera's own, or the scene's for every camera. Destroying the
// queue releases what it holds.
class IntermediateRenderers
{
public:
    IntermediateRenderers() = default;
    IntermediateRenderers(const IntermediateRenderers&) = delete;
    IntermediateRenderers& operator=(const IntermediateRenderers&) = delete;
    ~IntermediateRenderers() { Release(0); }

    void Add(IntermediateRenderer* renderer) { m_Renderers.push_back(renderer); }
    // Destroys every renderer from the index to the end and leaves the queue exactly that long
    // (a shorter queue is extended with null entries). Shadow-map rendering releases only what
    // was queued while it ran.
    void Release(size_t first);
    size_t size() const { return m_Renderers.size(); }
    IntermediateRenderer* operator[](size_t index) const { return m_Renderers[index]; }
    IntermediateRenderer* const* begin() const { return m_Renderers.begin(); }
    IntermediateRenderer* const* end() const { return m_Renderers.end(); }

private:
    dynamic_array<IntermediateRenderer*> m_Renderers;
};

// Appends the renderer to the camera's queue; without one (null) to the scene's, so that every
// camera rendering this frame may draw it. Without a scene the renderer is destroyed: nothing
// would draw or release it.
void QueueIntermediateRenderer(IntermediateRenderer* renderer, IntermediateRenderers* cameraQueue);

// Graphics.DrawMesh: queues the mesh (null: none) for one frame with the material (0: none) and a
// copy of the property block (null: none).
void DrawMeshQueued(const Matrix4x4f& matrix, Mesh* mesh, InstanceID material, int layer, IntermediateRenderers* cameraQueue,
                    int subMeshIndex, const MaterialPropertyBlock* properties, bool castShadows, bool receiveShadows);

// Graphics.DrawMeshNow: draws at once with the channels of the pass set up last, under the view
// matrix of the current camera (when the caller gives one) and the object matrix of the position
// and rotation (transform type 1) or of the matrix (transform type 2). Sub-mesh -1 draws every
// sub-mesh. The device's view and world matrices are restored afterwards.
void DrawMeshNow(const ChannelAssigns& channels, Mesh& mesh, const Vector3f& position, const Quaternionf& rotation,
                 int subMeshIndex, const Matrix4x4f* currentCameraWorldToCamera);
void DrawMeshNow(const ChannelAssigns& channels, Mesh& mesh, const Matrix4x4f& matrix, int subMeshIndex,
                 const Matrix4x4f* currentCameraWorldToCamera);
