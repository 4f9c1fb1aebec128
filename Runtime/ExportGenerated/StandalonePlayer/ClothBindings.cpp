// The cloth members of the NewDynamics module: KorvuEngine.Cloth (valid on both cloth kinds),
// InteractiveCloth, SkinnedCloth and ClothRenderer. Values are checked by the components' setters,
// which log and clamp or refuse them; the registration is compiled with the module's other bodies.

#include <vector>

#include "Runtime/Dynamics/ClothRenderer.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingSupport.h"
#include "Runtime/ExportGenerated/StandalonePlayer/NewDynamicsBindings.gen.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"

// SkinnedCloth_get_coefficients hands the engine's records over as the contents of a managed
// array, so both types must have the same size. Adding a field to only one of them normally stops
// the build here. The check compares sizes only: two fields swapped on one side would pass it and
// come out exchanged in scripts.
static_assert(sizeof(ScriptRecords::ClothSkinningCoefficient) == sizeof(ClothConstrainCoefficients),
              "the managed coefficients are the engine's records");

namespace
{
// Resolves the wrapper to the component type named by the caller and raises if it cannot, so the
// returned reference needs no null test. The Cloth members ask for the base type, which lets one
// binding serve both cloth kinds. Members of a single kind ask for that kind.
template<class T>
T& SelfCloth(MonoObject* self)
{
    return *ResolveWrapperOrThrow<T>(self);
}
}

// --- KorvuEngine.Cloth ---------------------------------------------------------------------------

float Cloth_get_bendingStiffness(MonoObject* self) { return SelfCloth<Cloth>(self).GetBendingStiffness(); }
void Cloth_set_bendingStiffness(MonoObject* self, float value) { SelfCloth<Cloth>(self).SetBendingStiffness(value); }
float Cloth_get_stretchingStiffness(MonoObject* self) { return SelfCloth<Cloth>(self).GetStretchingStiffness(); }
void Cloth_set_stretchingStiffness(MonoObject* self, float value) { SelfCloth<Cloth>(self).SetStretchingStiffness(value); }
float Cloth_get_damping(MonoObject* self) { return SelfCloth<Cloth>(self).GetDamping(); }
void Cloth_set_damping(MonoObject* self, float value) { SelfCloth<Cloth>(self).SetDamping(value); }
float Cloth_get_thickness(MonoObject* self) { return SelfCloth<Cloth>(self).GetThickness(); }
void Cloth_set_thickness(MonoObject* self, float value) { SelfCloth<Cloth>(self).SetThickness(value); }

// Vectors are returned through the caller's pointer, which is not tested for null. The setters
// read theirs the same way.
void Cloth_INTERNAL_get_externalAcceleration(MonoObject* self, Vector3f* value)
{
    *value = SelfCloth<Cloth>(self).GetExternalAcceleration();
}

void Cloth_INTERNAL_set_externalAcceleration(MonoObject* self, Vector3f* value)
{
    SelfCloth<Cloth>(self).SetExternalAcceleration(*value);
}

void Cloth_INTERNAL_get_randomAcceleration(MonoObject* self, Vector3f* value)
{
    *value = SelfCloth<Cloth>(self).GetRandomAcceleration();
}

void Cloth_INTERNAL_set_randomAcceleration(MonoObject* self, Vector3f* value)
{
    SelfCloth<Cloth>(self).SetRandomAcceleration(*value);
}

// Flags cross the boundary as ScriptingBool. Getters convert with ToScriptingBool, and setters
// compare with zero, so a nonzero value of any kind counts as true.
ScriptingBool Cloth_get_useGravity(MonoObject* self) { return ToScriptingBool(SelfCloth<Cloth>(self).GetUseGravity()); }
void Cloth_set_useGravity(MonoObject* self, ScriptingBool value) { SelfCloth<Cloth>(self).SetUseGravity(value != 0); }
ScriptingBool Cloth_get_selfCollision(MonoObject* self) { return ToScriptingBool(SelfCloth<Cloth>(self).GetSelfCollision()); }
void Cloth_set_selfCollision(MonoObject* self, ScriptingBool value) { SelfCloth<Cloth>(self).SetSelfCollision(value != 0); }
// Cloth has its own pair of enabled bindings, which resolve self as a Cloth. The pair for
// Behaviour resolves self as a Behaviour and is not involved here.
ScriptingBool Cloth_get_enabled(MonoObject* self) { return ToScriptingBool(SelfCloth<Cloth>(self).GetEnabled()); }
void Cloth_set_enabled(MonoObject* self, ScriptingBool value) { SelfCloth<Cloth>(self).SetEnabled(value != 0); }

// The whole simulated arrays, room for torn particles included.
MonoArray* Cloth_get_vertices(MonoObject* self)
{
    // Bound by reference, so no second native vector is made on the way to the managed array. The
    // length is the size of the simulated array, which need not equal the vertex count of the
    // source mesh.
    const std::vector<Vector3f>& positions = SelfCloth<Cloth>(self).GetSimulatedPositions();
    return ValuesToManagedArray(positions.data(), positions.size(), kCommonClass_Vector3);
}

MonoArray* Cloth_get_normals(MonoObject* self)
{
    // Sized from the normals' own vector and not from the positions, so each getter is correct on
    // its own.
    const std::vector<Vector3f>& normals = SelfCloth<Cloth>(self).GetSimulatedNormals();
    return ValuesToManagedArray(normals.data(), normals.size(), kCommonClass_Vector3);
}

// --- KorvuEngine.InteractiveCloth ----------------------------------------------------------------

MonoObject* InteractiveCloth_get_mesh(MonoObject* self)
{
    // Reading goes through the mesh object, whereas the setter stores only an ID. An assignment
    // that names a missing mesh therefore raises nothing in the setter and shows up only when the
    // mesh is looked up.
    return GetOrCreateManagedPeer(SelfCloth<InteractiveCloth>(self).GetMeshObject());
}

// Stores the instance ID the wrapper names; the mesh is not looked up here.
void InteractiveCloth_set_mesh(MonoObject* self, MonoObject* value)
{
    SelfCloth<InteractiveCloth>(self).SetMesh(PPtr<Mesh>(WrapperInstanceIDOrZero(value)));
}

float InteractiveCloth_get_friction(MonoObject* self) { return SelfCloth<InteractiveCloth>(self).GetFriction(); }
void InteractiveCloth_set_friction(MonoObject* self, float value) { SelfCloth<InteractiveCloth>(self).SetFriction(value); }
float InteractiveCloth_get_density(MonoObject* self) { return SelfCloth<InteractiveCloth>(self).GetDensity(); }
void InteractiveCloth_set_density(MonoObject* self, float value) { SelfCloth<InteractiveCloth>(self).SetDensity(value); }
float InteractiveCloth_get_pressure(MonoObject* self) { return SelfCloth<InteractiveCloth>(self).GetPressure(); }
void InteractiveCloth_set_pressure(MonoObject* self, float value) { SelfCloth<InteractiveCloth>(self).SetPressure(value); }
float InteractiveCloth_get_collisionResponse(MonoObject* self) { return SelfCloth<InteractiveCloth>(self).GetCollisionResponse(); }
void InteractiveCloth_set_collisionResponse(MonoObject* self, float value)
{
    SelfCloth<InteractiveCloth>(self).SetCollisionResponse(value);
}
float InteractiveCloth_get_tearFactor(MonoObject* self) { return SelfCloth<InteractiveCloth>(self).GetTearFactor(); }
void InteractiveCloth_set_tearFactor(MonoObject* self, float value) { SelfCloth<InteractiveCloth>(self).SetTearFactor(value); }
float InteractiveCloth_get_attachmentTearFactor(MonoObject* self)
{
    return SelfCloth<InteractiveCloth>(self).GetAttachmentTearFactor();
}
void InteractiveCloth_set_attachmentTearFactor(MonoObject* self, float value)
{
    SelfCloth<InteractiveCloth>(self).SetAttachmentTearFactor(value);
}
float InteractiveCloth_get_attachmentResponse(MonoObject* self)
{
    return SelfCloth<InteractiveCloth>(self).GetAttachmentResponse();
}
void InteractiveCloth_set_attachmentResponse(MonoObject* self, float value)
{
    SelfCloth<InteractiveCloth>(self).SetAttachmentResponse(value);
}
// The script name is isTeared while the native query is IsTorn; both refer to the same state.
ScriptingBool InteractiveCloth_get_isTeared(MonoObject* self) { return ToScriptingBool(SelfCloth<InteractiveCloth>(self).IsTorn()); }

void InteractiveCloth_INTERNAL_CALL_AddForceAtPosition(MonoObject* self, Vector3f* force, Vector3f* position, float radius,
                                                       int32_t mode)
{
    // The mode is passed on as the plain integer the script sent, with no range check at this
    // level.
    SelfCloth<InteractiveCloth>(self).AddForceAtPosition(*force, *position, radius, mode);
}

void InteractiveCloth_AttachToCollider(MonoObject* self, MonoObject* collider, ScriptingBool tearable,
                                       ScriptingBool twoWayInteraction)
{
    // The cloth is resolved first, so a dead cloth raises before the collider is examined.
    InteractiveCloth& cloth = SelfCloth<InteractiveCloth>(self);
    // A null or destroyed collider reaches the component as a null pointer and is not refused
    // here, so AttachToCollider has to cope with null.
    cloth.AttachToCollider(ResolveArgument<Collider>(collider), tearable != 0, twoWayInteraction != 0);
}

void InteractiveCloth_DetachFromCollider(MonoObject* self, MonoObject* collider)
{
    InteractiveCloth& cloth = SelfCloth<InteractiveCloth>(self);
    // Null can arrive here too, under the same rule as when attaching.
    cloth.DetachFromCollider(ResolveArgument<Collider>(collider));
}

// --- KorvuEngine.SkinnedCloth --------------------------------------------------------------------

MonoArray* SkinnedCloth_get_coefficients(MonoObject* self)
{
    const std::vector<ClothConstrainCoefficients>& coefficients = SelfCloth<SkinnedCloth>(self).GetCoefficients();
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager != nullptr ? manager->GetEngineClass("ClothSkinningCoefficient") : nullptr;
    // One message covers both a missing script manager and a missing class. Raising at this point
    // keeps a null class from reaching the array creation.
    if (klass == nullptr)
        RaiseKorvuException("The managed class ClothSkinningCoefficient is missing");
    // The engine's records are passed as they lie in memory, without a copy field by field. This
    // is the use that relies on the size check at the top.
    return CreateMonoArrayFromBuffer(coefficients.data(), coefficients.size(), klass);
}

void SkinnedCloth_set_coefficients(MonoObject* self, MonoArray* value)
{
    // Resolved before the array is read, because the number of coefficients it already holds
    // decides whether the new ones are accepted.
    SkinnedCloth& cloth = SelfCloth<SkinnedCloth>(self);
    std::span<ScriptRecords::ClothSkinningCoefficient> values =
        BindingArrayElements<ScriptRecords::ClothSkinningCoefficient>(value);
    // SetCoefficients is given a pointer without a count, so the lengths must agree before the
    // call. For a cloth with 100 coefficients, an array of 99 or 101 is logged against that cloth
    // and its present coefficients stay as they are. Nothing is raised, so the script continues
    // after the assignment.
    if (values.size() != cloth.GetCoefficients().size())
    {
        ErrorStringObject("Number of coefficients must match number of vertices!", cloth.GetInstanceID());
        return;
    }
    // The values are copied field by field into the engine's own type, so this direction does not
    // depend on the order of the fields. A field added to the record has to be added to the loop
    // too, or it will keep its initial value here whatever the script set.
    std::vector<ClothConstrainCoefficients> copy(values.size());
    for (size_t i = 0; i < values.size(); i++)
    {
        copy[i].maxDistance = values[i].maxDistance;
        copy[i].maxDistanceBias = values[i].maxDistanceBias;
        copy[i].collisionSphereRadius = values[i].collisionSphereRadius;
        copy[i].collisionSphereDistance = values[i].collisionSphereDistance;
    }
    // The vector is freed when this function returns, so the pointer is valid only for the
    // duration of the call.
    cloth.SetCoefficients(copy.data());
}

float SkinnedCloth_get_worldVelocityScale(MonoObject* self) { return SelfCloth<SkinnedCloth>(self).GetWorldVelocityScale(); }
void SkinnedCloth_set_worldVelocityScale(MonoObject* self, float value) { SelfCloth<SkinnedCloth>(self).SetWorldVelocityScale(value); }
float SkinnedCloth_get_worldAccelerationScale(MonoObject* self)
{
    return SelfCloth<SkinnedCloth>(self).GetWorldAccelerationScale();
}
void SkinnedCloth_set_worldAccelerationScale(MonoObject* self, float value)
{
    SelfCloth<SkinnedCloth>(self).SetWorldAccelerationScale(value);
}

void SkinnedCloth_SetEnabledFading(MonoObject* self, ScriptingBool enabled, float interpolationTime)
{
    // The time is forwarded unchanged, with no check for zero or negative values at this level.
    SelfCloth<SkinnedCloth>(self).SetEnabledFading(enabled != 0, interpolationTime);
}

// --- KorvuEngine.ClothRenderer -------------------------------------------------------------------

ScriptingBool ClothRenderer_get_pauseWhenNotVisible(MonoObject* self)
{
    // Self is a ClothRenderer here, a different component from the cloths above, so a cloth's
    // wrapper does not serve for this pair.
    return ToScriptingBool(SelfCloth<ClothRenderer>(self).GetPauseWhenNotVisible());
}

void ClothRenderer_set_pauseWhenNotVisible(MonoObject* self, ScriptingBool value)
{
    SelfCloth<ClothRenderer>(self).SetPauseWhenNotVisible(value != 0);
}
