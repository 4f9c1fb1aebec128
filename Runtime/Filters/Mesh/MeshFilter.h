#pragma once
// MeshFilter: holds the reference to a game object's mesh and hands it to the drawing component on
// the same game object (the mesh renderer and the mesh particle emitter). The mesh is
// handed over when the filter is loaded, when the shared mesh is set, and when a component is
// added to the game object.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"

class Mesh;

class MeshFilter : public Component
{
    REGISTER_DERIVED_CLASS(MeshFilter, Component)
    DECLARE_OBJECT_SERIALIZE()
public:
    MeshFilter(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}

    // Registers the old field and type names of the checked reader and the "OnDidAddComponent"
    // handler.
    static void InitializeClass();
    static void CleanupClass() {}

    // The Component part's after-load, then AssignMeshToRenderer.
    void AfterLoad(int loadMode) override;

    // Stores the mesh, then hands it to the game object's mesh renderer.
    void SetSharedMesh(InstanceID mesh);
    void SetSharedMesh(Mesh* mesh);
    InstanceID GetSharedMeshInstanceID() const { return m_Mesh.GetInstanceID(); }
    // Resolves the mesh, loading it when needed; null when it does not resolve.
    Mesh* GetSharedMesh() const;
    // MeshFilter.mesh: the filter's own copy of its mesh (an empty mesh without one), made on the
    // first call and handed to the renderer; later calls return it.
    Mesh* GetInstantiatedMesh();
    // Hands the mesh to the renderer when the renderer holds another one; nothing without a game
    // object.
    void AssignMeshToRenderer();

private:
    // The mesh particle emitter of the game object takes the filter's mesh when it differs.
    void AssignMeshToParticleEmitter(GameObject& gameObject);

    PPtr<Mesh> m_Mesh;
};

// Meta flags of "m_Mesh".
constexpr int32_t kMeshFilterMeshFlags = 2050;

template<class TransferFunction>
void MeshFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Mesh, "m_Mesh", kMeshFilterMeshFlags);
}
