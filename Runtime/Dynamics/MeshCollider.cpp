/*
 * Builds the collider's shape over a cooked SDK mesh and keeps track of who must release that
 * mesh. Create picks the Mesh's shared SDK mesh or cooks a private one, notes the choice in
 * m_SharedMeshUsed and hands the result to CreateShape. Cleanup reads the same flag to decide
 * whether the SDK mesh goes with the shape, so the flag must describe the live shape until Cleanup
 * has run. Setters, scale changes and loading rebuild through Create, while ReCreate replaces only
 * the shape.
 */
#include "Runtime/Dynamics/MeshCollider.h"

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS_HAS_INIT(MeshCollider)
IMPLEMENT_OBJECT_SERIALIZE(MeshCollider)

MeshCollider::MeshCollider(MemoryLabel& label, CreationMode mode)
    : Collider(label, mode),
      m_SmoothSphereCollisions(false),
      m_Convex(false),
      m_SharedMeshUsed(false),
      m_BuiltFromMesh(0),
      m_MeshUserNode(this)
{
}

MeshCollider::~MeshCollider()
{
    // In a destructor this call reaches this class's Cleanup; the base destructor can no longer do
    // so, so the private SDK mesh has to be released here.
    Cleanup();
}

void MeshCollider::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(ClassID::MeshCollider, kOnDidModifyMeshDelete, &DidDeleteMeshMessage,
                                                MessageIdentifier::kNoParameter);
}

void MeshCollider::DidDeleteMeshMessage(Object* receiver, int, const MessagePayload&)
{
    static_cast<MeshCollider*>(receiver)->Cleanup();
}

void MeshCollider::Reset()
{
    Super::Reset();
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && m_Mesh.GetInstanceID() == 0)
    {
        if (MeshFilter* filter = gameObject->GetComponent<MeshFilter>())
        {
            m_Mesh = PPtr<Mesh>(filter->GetSharedMeshInstanceID());
            if (IsActive() && m_Enabled)
                Create(nullptr);
        }
    }
    m_SmoothSphereCollisions = false;
    m_Convex = false;
}

void MeshCollider::AfterLoad(int loadMode)
{
    if (m_Shape != nullptr)
    {
        if ((m_Shape->getType() == NX_SHAPE_CONVEX) != m_Convex)
            Create(nullptr);
        // Tested again because the Create above may have ended without a shape, for example when
        // cooking failed.
        if (m_Shape != nullptr)
        {
            // The smooth-sphere setting the shape was built with is kept only in the shape itself,
            // so it is read back from its descriptor.
            NxU32 meshFlags = 0;
            if (NxConvexShape* convex = m_Shape->isConvexMesh())
            {
                NxConvexShapeDesc desc;
                convex->saveToDesc(desc);
                meshFlags = desc.meshFlags;
            }
            else if (NxTriangleMeshShape* triangles = m_Shape->isTriangleMesh())
            {
                NxTriangleMeshShapeDesc desc;
                triangles->saveToDesc(desc);
                meshFlags = desc.meshFlags;
            }
            if (((meshFlags & NX_MESH_SMOOTH_SPHERE_COLLISIONS) != 0) != m_SmoothSphereCollisions)
                Create(nullptr);
            if (m_Mesh.GetInstanceID() != m_BuiltFromMesh && IsActive())
                Create(nullptr);
        }
    }
    Super::AfterLoad(loadMode);
}

Mesh* MeshCollider::GetSharedMesh() const
{
    return m_Mesh;
}

void MeshCollider::Create(const Rigidbody* ignoreRigidbody)
{
    // The old shape goes first, while m_SharedMeshUsed still tells whether its SDK mesh is
    // private; the flag is overwritten further down.
    if (m_Shape != nullptr)
        Cleanup();

    Mesh* mesh = m_Mesh;
    if (mesh == nullptr)
    {
        m_BuiltFromMesh = 0;
        return;
    }
    // Recorded before the geometry checks, so a mesh with too little geometry also counts as
    // built, and SetSharedMesh with the same mesh returns early.
    m_BuiltFromMesh = mesh->GetInstanceID();
    if (mesh->GetCollisionTriangles().size() < 3 || mesh->GetCollisionVertexCount() == 0)
        return;

    Matrix4x4f scaleMatrix;
    scaleMatrix.SetIdentity();
    int scaleType = 0;
    if (Transform* transform = GetTransformPtr())
        scaleType = transform->GetWorldScaleMatrix(scaleMatrix);

    void* sdkMesh = nullptr;
    const int scaled = Transform::kUniformScaleTransform | Transform::kNonUniformScaleTransform;
    // The shared SDK mesh carries no scale, so a uniform scale also needs a private mesh with the
    // scale baked in.
    if ((scaleType & scaled) != 0 || mesh->IsCollisionMeshDirty())
    {
        m_SharedMeshUsed = false;
        sdkMesh = mesh->CookCollisionMeshForCollider(m_Convex, scaleMatrix, scaleType);
    }
    else
    {
        m_SharedMeshUsed = true;
        sdkMesh = m_Convex ? static_cast<void*>(mesh->GetSharedConvexMesh())
                           : static_cast<void*>(mesh->GetSharedTriangleMesh());
    }
    // Cooking failures are reported by the SDK itself.
    if (sdkMesh == nullptr)
        return;

    mesh->AddObjectUser(m_MeshUserNode);
    CreateShape(sdkMesh, ignoreRigidbody);
}

// The kind of sdkMesh must agree with m_Convex, because the void pointer is cast by that flag
// alone. Success shows only in m_Shape.
void MeshCollider::CreateShape(void* sdkMesh, const Rigidbody* ignoreRigidbody)
{
    const NxU32 meshFlags = m_SmoothSphereCollisions ? NX_MESH_SMOOTH_SPHERE_COLLISIONS : 0;
    if (m_Convex)
    {
        NxConvexShapeDesc desc;
        desc.meshData = static_cast<NxConvexMesh*>(sdkMesh);
        desc.meshFlags = meshFlags;
        FinalizeCreate(desc, true, ignoreRigidbody);
    }
    else
    {
        NxTriangleMeshShapeDesc desc;
        desc.meshData = static_cast<NxTriangleMesh*>(sdkMesh);
        desc.meshFlags = meshFlags;
        desc.meshPagingMode = NX_MESH_PAGING_MANUAL;
        FinalizeCreate(desc, true, ignoreRigidbody);
    }
    // A private mesh that no shape took would never be released otherwise.
    if (m_Shape == nullptr && !m_SharedMeshUsed)
        ReleasePrivateMesh(sdkMesh, m_Convex);
}

void* MeshCollider::GetShapeMesh(bool& convex) const
{
    convex = false;
    if (m_Shape == nullptr)
        return nullptr;
    if (NxConvexShape* shape = m_Shape->isConvexMesh())
    {
        convex = true;
        return &shape->getConvexMesh();
    }
    if (NxTriangleMeshShape* shape = m_Shape->isTriangleMesh())
        return &shape->getTriangleMesh();
    return nullptr;
}

void MeshCollider::ReleasePrivateMesh(void* sdkMesh, bool convex)
{
    NxPhysicsSDK* sdk = GetPhysicsSDK();
    if (sdk == nullptr || sdkMesh == nullptr)
        return;
    if (convex)
        sdk->releaseConvexMesh(*static_cast<NxConvexMesh*>(sdkMesh));
    else
        sdk->releaseTriangleMesh(*static_cast<NxTriangleMesh*>(sdkMesh));
}

void MeshCollider::Cleanup()
{
    // Done before the shape test, since Create joins the mesh's users before CreateShape, which
    // may leave no shape.
    m_MeshUserNode.RemoveFromList();
    if (m_Shape == nullptr)
        return;
    bool convex;
    // The SDK mesh can be reached only through the shape, so it is fetched before the shape goes.
    // It is released afterwards, because a shape must not outlive the mesh it refers to.
    void* sdkMesh = GetShapeMesh(convex);
    Super::Cleanup();
    if (!m_SharedMeshUsed)
        ReleasePrivateMesh(sdkMesh, convex);
}

void MeshCollider::ReCreate()
{
    if (m_Shape == nullptr)
        return;
    bool convex;
    void* sdkMesh = GetShapeMesh(convex);
    // The base releases the shape only; the SDK mesh and the user-list link stay.
    Collider::Cleanup();
    // If the shape is convex and m_Convex has since become false, CreateShape would cast a convex
    // mesh to a triangle mesh. The field takes the old kind for the call and is then restored, so
    // AfterLoad can still see the difference.
    if (convex != m_Convex)
    {
        // The shape is built as it was, whatever m_Convex says now.
        const bool wanted = m_Convex;
        m_Convex = convex;
        CreateShape(sdkMesh, nullptr);
        m_Convex = wanted;
    }
    else
        CreateShape(sdkMesh, nullptr);
}

void MeshCollider::ScaleChanged()
{
    Create(nullptr);
}

void MeshCollider::TransformChanged(int changeMask)
{
    Super::TransformChanged(changeMask);
    UpdateShapeAfterTransformChange(changeMask);
}

void MeshCollider::SetSharedMesh(Mesh* mesh)
{
    const InstanceID id = mesh != nullptr ? mesh->GetInstanceID() : 0;
    if (id == m_BuiltFromMesh)
        return;
    m_Mesh = mesh;
    if (IsActive() && m_Enabled)
        Create(nullptr);
}

void MeshCollider::SetConvex(bool convex)
{
    // Can be stored before the rebuild because Cleanup takes the old mesh's kind from the live
    // shape, not from m_Convex.
    m_Convex = convex;
    if (m_Shape != nullptr)
        Create(nullptr);
}

void MeshCollider::SetSmoothSphereCollisions(bool smooth)
{
    m_SmoothSphereCollisions = smooth;
    // The flag is part of the shape descriptor, so a live shape changes only by being rebuilt;
    // without one, the value waits for the next Create.
    if (m_Shape != nullptr)
        Create(nullptr);
}
