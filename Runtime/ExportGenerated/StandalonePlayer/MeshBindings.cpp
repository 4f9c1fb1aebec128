// The Graphics module's meshes: KorvuEngine.Mesh, MeshFilter and SkinnedMeshRenderer. Channel arrays are copied between
// managed arrays and the mesh; the mesh operations check lengths and indices and log their refusals.

#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.gen.h"

#include <vector>

#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingRecords.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingSupport.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshCombiner.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoManager.h"

namespace
{
// Resolves the wrapper for the mesh bindings below. As with SelfFilter and SelfSkin, the result is
// dereferenced unchecked, so a missing object has to surface as an exception in
// ResolveWrapperOrThrow.
Mesh& SelfMesh(MonoObject* self)
{
    return *ResolveWrapperOrThrow<Mesh>(self);
}

MeshFilter& SelfFilter(MonoObject* self)
{
    return *ResolveWrapperOrThrow<MeshFilter>(self);
}

// A channel as a new managed array: the vertex count of elements, or none for an empty channel.
template<class T>
MonoArray* ChannelToArray(const dynamic_array<T>& channel, int commonClass)
{
    return ValuesToManagedArray(channel.data(), channel.size(), commonClass);
}

// Copies the indices, so script can change the array it gets without touching the mesh.
MonoArray* IndicesToArray(const std::vector<int32_t>& indices)
{
    return ValuesToManagedArray(indices.data(), indices.size(), kCommonClass_Int32);
}

// Common path of the index setters, which differ only in the flags they pass. It copies nothing
// itself: the mesh receives a view of the managed array's own elements.
void SetIndicesFromScript(Mesh& mesh, MonoArray* triangles, int32_t submesh, int flags)
{
    std::span<int32_t> indices = BindingArrayElements<int32_t>(triangles);
    // A null array is refused, while an empty one goes through with a count of 0.
    if (triangles == nullptr)
        ThrowNullReferenceEmpty();
    // A negative sub-mesh is out of range as an unsigned index; the mesh refuses it.
    mesh.SetIndices(indices.data(), uint32_t(indices.size()), unsigned(submesh), flags);
}
}

void Mesh_Internal_Create(MonoObject* mono)
{
    // Checked before the native mesh is created, so a null wrapper leaves no mesh without an owner
    // behind.
    if (mono == nullptr)
        ThrowNullReferenceEmpty();
    // The cast is unchecked and relies on the class ID to produce a Mesh.
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
    if (mesh == nullptr)
        RaiseKorvuException("Failed to create the mesh");
    // The order matters: the mesh gets its default state first, then its peer, and only then the
    // after-load step, which therefore runs on a mesh that is complete and already tied to its
    // wrapper.
    mesh->Reset();
    AttachManagedPeer(mono, *mesh);
    mesh->AfterLoad(kAfterLoadInstantiate);
}

void Mesh_INTERNAL_CALL_Clear(MonoObject* self) { SelfMesh(self).Clear(); }

MonoArray* Mesh_get_vertices(MonoObject* self) { return ChannelToArray(SelfMesh(self).GetVertices(), kCommonClass_Vector3); }

void Mesh_set_vertices(MonoObject* self, MonoArray* value)
{
    Mesh& mesh = SelfMesh(self);
    // A null array throws here and in Mesh_set_tangents. The normals, uv, colour, bone weight and
    // bind pose setters make no such test.
    if (value == nullptr)
        ThrowNullReferenceEmpty();
    std::span<Vector3f> values = BindingArrayElements<Vector3f>(value);
    mesh.SetVertices(values.data(), values.size());
}

MonoArray* Mesh_get_normals(MonoObject* self) { return ChannelToArray(SelfMesh(self).GetNormals(), kCommonClass_Vector3); }

void Mesh_set_normals(MonoObject* self, MonoArray* value)
{
    // A null array is not refused: it gives an empty span, so the mesh is called with a count of
    // 0.
    std::span<Vector3f> values = BindingArrayElements<Vector3f>(value);
    SelfMesh(self).SetNormals(values.data(), values.size());
}

MonoArray* Mesh_get_tangents(MonoObject* self) { return ChannelToArray(SelfMesh(self).GetTangents(), kCommonClass_Vector4); }

void Mesh_set_tangents(MonoObject* self, MonoArray* value)
{
    Mesh& mesh = SelfMesh(self);
    if (value == nullptr)
        ThrowNullReferenceEmpty();
    std::span<Vector4f> values = BindingArrayElements<Vector4f>(value);
    mesh.SetTangents(values.data(), values.size());
}

MonoArray* Mesh_get_uv(MonoObject* self) { return ChannelToArray(SelfMesh(self).GetUV(), kCommonClass_Vector2); }

void Mesh_set_uv(MonoObject* self, MonoArray* value)
{
    std::span<Vector2f> values = BindingArrayElements<Vector2f>(value);
    SelfMesh(self).SetUV(values.data(), values.size());
}

// Script's uv2 is the channel the mesh calls UV1, so the numbers differ by one between the two
// sides.
MonoArray* Mesh_get_uv2(MonoObject* self) { return ChannelToArray(SelfMesh(self).GetUV1(), kCommonClass_Vector2); }

void Mesh_set_uv2(MonoObject* self, MonoArray* value)
{
    std::span<Vector2f> values = BindingArrayElements<Vector2f>(value);
    SelfMesh(self).SetUV1(values.data(), values.size());
}

void Mesh_INTERNAL_get_bounds(MonoObject* self, AABB* value) { *value = SelfMesh(self).GetBounds(); }
// The structure crosses by pointer and is copied, so later changes on the script side do not reach
// the mesh.
void Mesh_INTERNAL_set_bounds(MonoObject* self, AABB* value) { SelfMesh(self).SetBounds(*value); }

MonoArray* Mesh_get_colors(MonoObject* self)
{
    const dynamic_array<Color32>& colors = SelfMesh(self).GetColors();
    // The mesh keeps 8 bits per component while script expects floats, so the colours are widened
    // into a temporary buffer first. Byte 255 becomes 1.0 and 128 about 0.502; an exact 0.5 can
    // never come back, as no byte divided by 255 gives it.
    std::vector<ColorRGBA> wide(colors.size());
    for (size_t i = 0; i < colors.size(); ++i)
        wide[i] = ColorRGBA(colors[i].r / 255.0f, colors[i].g / 255.0f, colors[i].b / 255.0f, colors[i].a / 255.0f);
    return ValuesToManagedArray(wide.data(), wide.size(), kCommonClass_Color);
}

void Mesh_set_colors(MonoObject* self, MonoArray* value)
{
    std::span<ColorRGBA> values = BindingArrayElements<ColorRGBA>(value);
    SelfMesh(self).SetColors(values.data(), values.size());
}

void Mesh_INTERNAL_CALL_RecalculateBounds(MonoObject* self) { SelfMesh(self).RecalculateBounds(); }
void Mesh_INTERNAL_CALL_RecalculateNormals(MonoObject* self) { SelfMesh(self).RecalculateNormals(); }
void Mesh_INTERNAL_CALL_Optimize(MonoObject* self) { SelfMesh(self).Optimize(); }

MonoArray* Mesh_get_triangles(MonoObject* self)
{
    std::vector<int32_t> triangles;
    SelfMesh(self).GetTriangles(triangles);
    return IndicesToArray(triangles);
}

void Mesh_set_triangles(MonoObject* self, MonoArray* value)
{
    Mesh& mesh = SelfMesh(self);
    // Assigning the whole triangle list leaves a single sub-mesh, so that index 0 holds everything
    // and no earlier sub-mesh stays beside it.
    mesh.SetSubMeshCount(1);
    SetIndicesFromScript(mesh, value, 0, Mesh::kRebuildCollisionTriangles);
}

MonoArray* Mesh_GetTriangles(MonoObject* self, int32_t submesh)
{
    std::vector<int32_t> triangles;
    // A negative sub-mesh turns into a very large unsigned index, -1 becoming 4294967295, so the
    // mesh's own range check covers it.
    SelfMesh(self).GetSubMeshTriangles(triangles, unsigned(submesh));
    return IndicesToArray(triangles);
}

void Mesh_SetTriangles(MonoObject* self, MonoArray* triangles, int32_t submesh)
{
    // Replaces one sub-mesh and leaves the sub-mesh count alone, unlike Mesh_set_triangles.
    SetIndicesFromScript(SelfMesh(self), triangles, submesh, Mesh::kRebuildCollisionTriangles);
}

void Mesh_SetTrianglesDontRebuildCollisionTriangles(MonoObject* self, MonoArray* triangles, ScriptingBool isStrip, int32_t submesh)
{
    // Neither choice includes kRebuildCollisionTriangles, so a caller that changes several
    // sub-meshes can put off that work. The strip flag says how the indices are to be read.
    SetIndicesFromScript(SelfMesh(self), triangles, submesh, isStrip != 0 ? Mesh::kTriangleStrip : 0);
}

int32_t Mesh_get_vertexCount(MonoObject* self) { return int32_t(SelfMesh(self).GetVertexCount()); }
int32_t Mesh_get_subMeshCount(MonoObject* self) { return int32_t(SelfMesh(self).GetSubMeshCount()); }

// A negative count leaves the mesh as it is.
void Mesh_set_subMeshCount(MonoObject* self, int32_t value)
{
    Mesh& mesh = SelfMesh(self);
    // Tested before the cast, since a negative count would otherwise become a huge unsigned one.
    if (value >= 0)
        mesh.SetSubMeshCount(unsigned(value));
}

void Mesh_SetTriangleStrip(MonoObject* self, MonoArray* triangles, int32_t submesh)
{
    // The indices form a strip, and the collision triangles are rebuilt too; both flags are
    // combined in one call.
    SetIndicesFromScript(SelfMesh(self), triangles, submesh, Mesh::kTriangleStrip | Mesh::kRebuildCollisionTriangles);
}

MonoArray* Mesh_GetTriangleStrip(MonoObject* self, int32_t submesh)
{
    std::vector<int32_t> strip;
    SelfMesh(self).GetTriangleStrip(strip, unsigned(submesh));
    return IndicesToArray(strip);
}

void Mesh_CombineMeshes(MonoObject* self, MonoArray* combine, ScriptingBool mergeSubMeshes, ScriptingBool useMatrices)
{
    // Views the managed array's memory directly as records, so CombineInstanceRecord must keep the
    // same layout as the managed structure.
    std::span<CombineInstanceRecord> entries = BindingArrayElements<CombineInstanceRecord>(combine);
    // One input per entry in the same order, so the parts reach CombineMeshes in the order script
    // gave them.
    std::vector<MeshCombineInput> inputs(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        inputs[i].transform = entries[i].transform;
        inputs[i].subMeshIndex = entries[i].subMeshIndex;
        // The record holds a managed reference, which is resolved to a native mesh here. The
        // result is not tested, and the entry keeps its slot whatever comes back.
        inputs[i].mesh = ResolveArgument<Mesh>(entries[i].mesh);
    }
    // This mesh is the destination and is resolved only now, after every source has been resolved.
    CombineMeshes(inputs, SelfMesh(self), mergeSubMeshes != 0, useMatrices != 0);
}

MonoArray* Mesh_get_boneWeights(MonoObject* self)
{
    const dynamic_array<BoneInfluence>& skin = SelfMesh(self).GetSkin();
    MonoManager* manager = GetMonoManagerPtr();
    // The manager's class is tried first. RequireCommonClass is the fallback when there is no
    // manager or it has no such class, so the copy below always has a class to work with.
    MonoClass* klass = manager != nullptr ? manager->GetCommonClass(kCommonClass_BoneWeight) : nullptr;
    if (klass == nullptr)
        klass = RequireCommonClass(kCommonClass_BoneWeight);
    // Copies the skin as raw memory, which needs BoneInfluence and the managed BoneWeight to have
    // the same size and field order.
    return CreateMonoArrayFromBuffer(skin.data(), skin.size(), klass);
}

void Mesh_set_boneWeights(MonoObject* self, MonoArray* value)
{
    // Reads the managed elements directly as BoneInfluence, the same layout match that
    // Mesh_get_boneWeights depends on in the other direction.
    std::span<BoneInfluence> values = BindingArrayElements<BoneInfluence>(value);
    SelfMesh(self).SetBoneWeights(values.data(), values.size());
}

MonoArray* Mesh_get_bindposes(MonoObject* self)
{
    return ChannelToArray(SelfMesh(self).GetBindposes(), kCommonClass_Matrix4x4);
}

void Mesh_set_bindposes(MonoObject* self, MonoArray* value)
{
    std::span<Matrix4x4f> values = BindingArrayElements<Matrix4x4f>(value);
    SelfMesh(self).SetBindposes(values.data(), values.size());
}

// --- MeshFilter -----------------------------------------------------------------------------------

MonoObject* MeshFilter_get_mesh(MonoObject* self) { return GetOrCreateManagedPeer(SelfFilter(self).GetInstantiatedMesh()); }

void MeshFilter_set_mesh(MonoObject* self, MonoObject* value)
{
    MeshFilter& filter = SelfFilter(self);
    // Resolves the wrapper to a mesh first, where MeshFilter_set_sharedMesh stores just the ID.
    filter.SetSharedMesh(ResolveArgument<Mesh>(value));
}

// Asks for the shared mesh, where MeshFilter_get_mesh asks for the instantiated one.
MonoObject* MeshFilter_get_sharedMesh(MonoObject* self) { return GetOrCreateManagedPeer(SelfFilter(self).GetSharedMesh()); }

// Stores the instance ID the wrapper names; the mesh is not looked up here.
void MeshFilter_set_sharedMesh(MonoObject* self, MonoObject* value)
{
    SelfFilter(self).SetSharedMesh(WrapperInstanceIDOrZero(value));
}

// --- SkinnedMeshRenderer --------------------------------------------------------------------------

namespace
{
SkinnedMeshRenderer& SelfSkin(MonoObject* self)
{
    return *ResolveWrapperOrThrow<SkinnedMeshRenderer>(self);
}
}

// Null stays null; other bones are found by instance ID, loaded when needed.
MonoArray* SkinnedMeshRenderer_get_bones(MonoObject* self)
{
    const dynamic_array<PPtr<Transform>>& bones = SelfSkin(self).GetBones();
    // One slot per bone, filled by index, so a bone that cannot be resolved leaves a null in place
    // and does not shift those after it.
    std::vector<Object*> objects(bones.size(), nullptr);
    for (size_t i = 0; i < bones.size(); ++i)
        objects[i] = bones[i].Resolve();
    return ObjectsToManagedArray(objects, ClassID::Transform);
}

// Each element's instance ID as it is (0 for null); a null array leaves no bones.
void SkinnedMeshRenderer_set_bones(MonoObject* self, MonoArray* value)
{
    SkinnedMeshRenderer& renderer = SelfSkin(self);
    // The array holds references, so its elements are wrapper pointers and not bone data.
    std::span<MonoObject*> wrappers = BindingArrayElements<MonoObject*>(value);
    // Sized to the incoming array so that every bone keeps its index, null entries included.
    std::vector<PPtr<Transform>> bones(wrappers.size());
    for (size_t i = 0; i < wrappers.size(); ++i)
        bones[i].SetInstanceID(WrapperInstanceIDOrZero(wrappers[i]));
    // The whole list is replaced in one call, after every ID has been read.
    renderer.SetBones(bones);
}

int32_t SkinnedMeshRenderer_get_quality(MonoObject* self) { return SelfSkin(self).GetQuality(); }
void SkinnedMeshRenderer_set_quality(MonoObject* self, int32_t value) { SelfSkin(self).SetQuality(value); }
MonoObject* SkinnedMeshRenderer_get_sharedMesh(MonoObject* self) { return GetOrCreateManagedPeer(SelfSkin(self).GetMesh()); }
// Resolves the mesh from its wrapper on assignment, whereas the bones above are kept as bare IDs.
void SkinnedMeshRenderer_set_sharedMesh(MonoObject* self, MonoObject* value) { SelfSkin(self).SetMesh(ResolveArgument<Mesh>(value)); }
ScriptingBool SkinnedMeshRenderer_get_updateWhenOffscreen(MonoObject* self) { return ToScriptingBool(SelfSkin(self).GetUpdateWhenOffscreen()); }
// Any non-zero value from script counts as true.
void SkinnedMeshRenderer_set_updateWhenOffscreen(MonoObject* self, ScriptingBool value) { SelfSkin(self).SetUpdateWhenOffscreen(value != 0); }
// GetLocalAABB fills the caller's structure directly through the pointer instead of returning a
// box.
void SkinnedMeshRenderer_INTERNAL_get_localBounds(MonoObject* self, AABB* value) { SelfSkin(self).GetLocalAABB(*value); }
void SkinnedMeshRenderer_INTERNAL_set_localBounds(MonoObject* self, AABB* value) { SelfSkin(self).SetLocalAABB(*value); }
