// Copies of meshes: the per-filter instance behind MeshFilter.mesh and the scaled copy that mesh
// renderers draw under a non-uniform scale.
#include <string>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/LogAssert.h"

Mesh* Mesh::InstantiateForFilter(Mesh* mesh, Object& filter)
{
    // The owner set further down is what makes repeated calls return the same instance. A mesh
    // owned by another filter doesn't match and is copied.
    if (mesh != nullptr && mesh->m_Owner == filter.GetInstanceID())
        return mesh;
    // Only logs; the instance is still created.
    if (!IsSimulationRunning())
    {
        DebugStringToFile("Instantiating mesh due to calling MeshFilter.mesh during edit mode. This will leak meshes. Please use "
                          "MeshFilter.sharedMesh instead.",
                          0, "Runtime/Filters/Mesh/LodMesh", __LINE__, kLogModeError, filter.GetInstanceID());
    }
    Mesh* instance = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
    if (instance == nullptr)
        return nullptr;
    if (mesh != nullptr)
    {
        CopySerializedObjectState(*mesh, *instance);
        // Name and owner are set after the state copy, so nothing it brings over can replace them.
        // A mesh named "Rock" gives "Rock Instance".
        instance->SetName((std::string(mesh->GetName()) + " Instance").c_str());
        instance->m_Owner = filter.GetInstanceID();
        return instance;
    }
    // With no source to copy, the new object is brought to its starting state by Reset and
    // AfterLoad and takes the filter's name.
    instance->Reset();
    instance->SetName(filter.GetName());
    instance->m_Owner = filter.GetInstanceID();
    instance->AfterLoad(kAfterLoadInstantiate);
    return instance;
}

// Arrays are resized or overwritten, so one destination can be filled again for each new matrix.
// Its name and owner are left alone.
void Mesh::CopyTransformed(const Mesh& source, const Matrix4x4f& matrix, Mesh& destination)
{
    destination.m_Vertices.resize_uninitialized(source.m_Vertices.size());
    TransformPointsAffine(matrix, source.m_Vertices.data(), destination.m_Vertices.data(), source.m_Vertices.size());

    // The inverse transpose keeps normals perpendicular to the surface under uneven scale. With
    // scale (2, 1, 1), the direction (1, 1, 0) becomes (0.5, 1, 0) and is then normalized.
    Matrix3x3f normalMatrix = Matrix3x3f::FromMatrix4x4(matrix);
    normalMatrix.InvertTranspose();
    destination.m_Normals.resize_uninitialized(source.m_Normals.size());
    for (size_t i = 0; i < source.m_Normals.size(); i++)
        destination.m_Normals[i] = NormalizeSafeOrDefault(normalMatrix.MultiplyVector3(source.m_Normals[i]));
    destination.m_Tangents.resize_uninitialized(source.m_Tangents.size());
    for (size_t i = 0; i < source.m_Tangents.size(); i++)
    {
        const Vector4f& t = source.m_Tangents[i];
        const Vector3f direction = NormalizeSafeOrDefault(normalMatrix.MultiplyVector3(Vector3f(t.x, t.y, t.z)));
        destination.m_Tangents[i] = Vector4f(direction.x, direction.y, direction.z, t.w);
    }

    // The flag gives the width of the indices in the buffer, so the two have to be copied
    // together.
    destination.m_Use16BitIndices = source.m_Use16BitIndices;
    destination.m_IndexBuffer = source.m_IndexBuffer;
    destination.m_SubMeshes = source.m_SubMeshes;
    destination.m_Skin = source.m_Skin;
    destination.ClearSkinCaches();
    destination.m_UV = source.m_UV;
    destination.m_UV1 = source.m_UV1;
    destination.m_Colors = source.m_Colors;
    destination.m_LocalAABB = source.m_LocalAABB;
    destination.m_CollisionVertexCount = source.m_CollisionVertexCount;
    destination.m_CollisionTriangles = source.m_CollisionTriangles;

    // Both flags are set before the users are notified, so a user that reacts at once finds the
    // mesh already marked.
    destination.m_VerticesDirty = true;
    destination.m_IndicesDirty = true;
    destination.NotifyObjectUsers(kOnDidModifyMesh);
    destination.MarkCollisionDirtyIfShared();
}
