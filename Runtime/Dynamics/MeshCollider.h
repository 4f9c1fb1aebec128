#pragma once
// MeshCollider: a collision shape made from a Mesh's collision triangles: a triangle-mesh shape,
// or, with m_Convex, a convex shape of the hull of the mesh's points. Unscaled colliders of a mesh
// that was not changed at run time share the Mesh's cached SDK mesh; scaled ones (and those of a
// changed mesh) cook a private SDK mesh with the transform's scale baked in, and release it with
// their shape.

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Mesh;
class NxTriangleMesh;
class NxConvexMesh;

class MeshCollider : public Collider
{
    REGISTER_DERIVED_CLASS(MeshCollider, Collider)
    DECLARE_OBJECT_SERIALIZE()
public:
    MeshCollider(MemoryLabel& label, CreationMode mode);
    // Leaves the mesh's users, releases the shape and a private SDK mesh.
    ~MeshCollider() override;

    // Registers "OnDidModifyMeshDelete" (releases the shape; it is not rebuilt).
    static void InitializeClass();
    static void CleanupClass() {}

    // Rebuilds a live shape whose kind, smooth-sphere flag or mesh no longer match the fields,
    // then the Collider after-load step.
    void AfterLoad(int loadMode) override;
    // Takes the MeshFilter's mesh when m_Mesh is empty (building the shape when enabled on an
    // active game object); then no smooth sphere collisions, not convex.
    void Reset() override;

    void Create(const Rigidbody* ignoreRigidbody) override;
    // A new scale may need a private cooked mesh or allow the shared one again: rebuilds.
    void ScaleChanged() override;
    // Also leaves the mesh's users and releases a private SDK mesh.
    void Cleanup() override;
    // Rebuilds the shape from the same SDK mesh.
    void ReCreate() override;
    void TransformChanged(int changeMask) override;

    Mesh* GetSharedMesh() const;
    PPtr<Mesh> GetSharedMeshReference() const { return m_Mesh; }
    // A mesh other than the one the shape was built from is stored and, when the collider is
    // enabled on an active game object, built.
    void SetSharedMesh(Mesh* mesh);
    bool GetConvex() const { return m_Convex; }
    // Store; a live shape is rebuilt.
    void SetConvex(bool convex);
    bool GetSmoothSphereCollisions() const { return m_SmoothSphereCollisions; }
    void SetSmoothSphereCollisions(bool smooth);

    // Whether the live shape uses the Mesh's cached SDK mesh.
    bool UsesSharedMesh() const { return m_SharedMeshUsed; }
    // Instance ID of the mesh the current shape was built from (0 for none).
    InstanceID GetBuiltFromMesh() const { return m_BuiltFromMesh; }

    static void DidDeleteMeshMessage(Object* receiver, int messageID, const struct MessagePayload& payload);

private:
    // The shape over an SDK mesh (an NxConvexMesh when m_Convex, else an NxTriangleMesh).
    void CreateShape(void* sdkMesh, const Rigidbody* ignoreRigidbody);
    // The SDK mesh of the live shape, and whether it is convex.
    void* GetShapeMesh(bool& convex) const;
    // Releases a private SDK mesh (never the Mesh's shared one).
    static void ReleasePrivateMesh(void* sdkMesh, bool convex);

    bool m_SmoothSphereCollisions;
    bool m_Convex;
    bool m_SharedMeshUsed;
    PPtr<Mesh> m_Mesh;
    InstanceID m_BuiltFromMesh;
    OwnedListNode<Object> m_MeshUserNode;
};

// Class version 2: after the Collider fields m_SmoothSphereCollisions, m_Convex, alignment to 4
// bytes, m_Mesh.
template<class TransferFunction>
void MeshCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_SmoothSphereCollisions, "m_SmoothSphereCollisions");
    transfer.Transfer(m_Convex, "m_Convex");
    transfer.Align();
    transfer.Transfer(m_Mesh, "m_Mesh");
}
