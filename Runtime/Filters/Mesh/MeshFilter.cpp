/*
 * Keeps the mesh renderer and the mesh particle emitter of a game object on the same mesh as the
 * filter. m_Mesh is the one stored reference: SetSharedMesh changes it and pushes it on, while
 * loading and added components go through AssignMeshToRenderer, which pushes only a difference.
 * Both paths end in AssignMeshToParticleEmitter. GetInstantiatedMesh replaces the reference with
 * the filter's own copy by the same route.
 */
#include "Runtime/Filters/Mesh/MeshFilter.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"

IMPLEMENT_CLASS_HAS_INIT(MeshFilter)
IMPLEMENT_OBJECT_SERIALIZE(MeshFilter)

namespace
{
// A renderer or emitter added after the mesh was set has missed the hand-over and gets it here.
// The cast relies on the callback being registered for MeshFilter receivers.
void HandleDidAddComponent(Object* receiver, int, const MessagePayload&)
{
    static_cast<MeshFilter*>(receiver)->AssignMeshToRenderer();
}

MeshRenderer* FindMeshRenderer(GameObject& gameObject)
{
    return static_cast<MeshRenderer*>(gameObject.GetComponentOfClass(ClassID::MeshRenderer));
}
}

void MeshFilter::InitializeClass()
{
    // Old data stored the mesh as a level-of-detail mesh.
    RegisterOldFieldName("MeshFilter", "m_LodMesh", "m_Mesh");
    RegisterTypeNameAlias("PPtr<LodMesh>", "PPtr<Mesh>");
    GetMessageHandler().RegisterMessageCallback(ClassID::MeshFilter, kOnDidAddComponent, &HandleDidAddComponent,
                                                ClassID::Component);
}

void MeshFilter::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    AssignMeshToRenderer();
}

void MeshFilter::SetSharedMesh(InstanceID mesh)
{
    m_Mesh.SetInstanceID(mesh);
    GameObject* gameObject = GetGameObjectPtr();
    // The reference is already stored at this point, so a later AssignMeshToRenderer can still
    // pass it on.
    if (gameObject == nullptr)
        return;
    // Handed over even when the ID is unchanged, unlike in AssignMeshToRenderer.
    if (MeshRenderer* renderer = FindMeshRenderer(*gameObject))
        renderer->SetMesh(m_Mesh.GetInstanceID());
    AssignMeshToParticleEmitter(*gameObject);
}

void MeshFilter::AssignMeshToParticleEmitter(GameObject& gameObject)
{
    MeshParticleEmitter* emitter = gameObject.GetComponent<MeshParticleEmitter>();
    if (emitter != nullptr && emitter->GetMesh().GetInstanceID() != m_Mesh.GetInstanceID())
        emitter->SetMesh(m_Mesh);
}

void MeshFilter::SetSharedMesh(Mesh* mesh)
{
    SetSharedMesh(mesh != nullptr ? mesh->GetInstanceID() : InstanceID(0));
}

Mesh* MeshFilter::GetSharedMesh() const
{
    return m_Mesh.Resolve();
}

Mesh* MeshFilter::GetInstantiatedMesh()
{
    Mesh* instance = Mesh::InstantiateForFilter(GetSharedMesh(), *this);
    // The IDs differ only when a new instance was made. Storing it lets the next call find a mesh
    // it owns; otherwise each call would create another.
    if (instance != nullptr && instance->GetInstanceID() != m_Mesh.GetInstanceID())
        SetSharedMesh(instance->GetInstanceID());
    return instance;
}

void MeshFilter::AssignMeshToRenderer()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    MeshRenderer* renderer = FindMeshRenderer(*gameObject);
    if (renderer != nullptr && renderer->GetMesh() != m_Mesh.GetInstanceID())
        renderer->SetMesh(m_Mesh.GetInstanceID());
    AssignMeshToParticleEmitter(*gameObject);
}
