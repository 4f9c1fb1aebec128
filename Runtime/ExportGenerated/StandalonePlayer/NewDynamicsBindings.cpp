// The physics members of the NewDynamics module: the Physics settings and scene queries, Rigidbody,
// ConstantForce and the Collider base, and the managed Collision that contact messages carry.
// Casts with a direction normalise it here and refuse a near-zero one; hits leave with the native
// collider replaced by its managed wrapper.

#include <cmath>
#include <cstdint>
#include <vector>

#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Export/BindingHelpers.h"
#include "Runtime/ExportGenerated/StandalonePlayer/DynamicsRecordConversions.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/ExportGenerated/StandalonePlayer/NewDynamicsBindings.gen.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// Turns the wrapper handed over by the script side into the native object of type T. The resolved
// pointer is dereferenced at once, so a wrapper that can't be resolved has to leave
// ResolveWrapperOrThrow by exception. That is why the bindings below use the reference without a
// null test of their own.
template<class T>
T& SelfPhysics(MonoObject* self)
{
    return *ResolveWrapperOrThrow<T>(self);
}

// A limit on the length of a cast direction, compared strictly. A vector exactly this long is
// refused, while (0, 0, 0.5) is well above it and becomes (0, 0, 1).
constexpr float kMinimumDirection = 0.00001f;

// The managed hit: the same layout with the collider slot holding the wrapper.
void ToManagedHit(RaycastHit& hit)
{
    // The native pointer is read before its slot is overwritten. From then on the field still has
    // the type Collider* but holds a MonoObject*, so native code must not dereference it, and
    // converting the same hit twice would hand a wrapper to a lookup that expects a collider.
    Collider* collider = hit.collider;
    hit.collider = reinterpret_cast<Collider*>(GetOrCreateManagedPeer(collider));
}

// A new managed array of hits in the engine's order.
MonoArray* ManagedHits(const std::vector<RaycastHit>& hits)
{
    // The size comes from the vector, so no hits give an array of length zero and not a null
    // reference. The callers use this for their refused queries too, by passing an empty vector.
    MonoArray* array = NewManagedArray(RequireCommonClass(kCommonClass_RaycastHit), hits.size());
    for (size_t i = 0; i < hits.size(); ++i)
    {
        // A working copy, because the vector is const and the conversion overwrites the collider
        // slot.
        RaycastHit hit = hits[i];
        ToManagedHit(hit);
        // The element is filled from the address of a loop local, so the struct contents have to
        // be copied into the array here and not referred to later.
        SetManagedArrayStructElement(array, i, &hit);
    }
    return array;
}

// Unit direction or false for a near-zero one.
bool UnitDirection(const Vector3f& direction, Vector3f& unit)
{
    // Example: (3, 0, 4) has length 5 and leaves as (0.6, 0, 0.8).
    const float length = Magnitude(direction);
    // The test is negated instead of written as length <= limit so that a NaN length is refused as
    // well: any comparison with NaN is false, and the plain form would let it through. On refusal
    // unit is not written, so callers must not read it.
    if (!(length > kMinimumDirection))
        return false;
    unit = direction / length;
    return true;
}

// Looked up again at each use and not cached. The result may be null, and the callers test for
// that before using it.
PhysicsManager* ThePhysicsManager()
{
    return GetPhysicsManagerPtr();
}

// --- The managed Collision -------------------------------------------------------------------

// The managed contact point: point, normal, this collider, other collider.
struct ManagedContactPoint
{
    // Instances are written as raw struct data into the elements of the managed ContactPoint
    // array. The order, types and sizes of these fields therefore have to match the managed
    // struct; adding or moving one here without the other side shifts what scripts read.
    Vector3f point;
    Vector3f normal;
    // Both collider slots hold managed references, possibly null, and not native pointers.
    MonoObject* thisCollider;
    MonoObject* otherCollider;
};

// value points at a value type's data; a reference is passed as the reference itself.
void SetField(MonoObject* object, MonoClass* klass, const char* name, void* value)
{
    // The field is looked up by name at run time. If the managed class has no field of that name
    // the write is skipped silently and the field keeps its initial value, so renaming a managed
    // field compiles here but loses its data.
    if (MonoClassField* field = MonoEntryPoints.mono_class_get_field_from_name(klass, name))
        MonoEntryPoints.mono_field_set_value(object, field, value);
}

// Contact and controller records name objects by instance ID. An ID of 0 means no object and gives
// a null reference without a lookup.
MonoObject* WrapperOf(InstanceID id)
{
    return id != 0 ? GetOrCreateManagedPeerFromInstanceID(id) : nullptr;
}

// The Collision one side of a contact record sees: the other side's body and collider, the
// relative velocity and normals turned towards the receiving side.
MonoObject* ConvertCollision(void* data)
{
    // The converter signature passes the record as an untyped pointer, so this cast is right only
    // while the converter is called with a ContactRecord. The record is read and not changed,
    // which lets the same one be converted once for each side.
    const ContactRecord& record = *static_cast<const ContactRecord*>(data);
    MonoManager* manager = GetMonoManagerPtr();
    // Without the manager, or if either class is not found, the function returns null before it
    // allocates anything.
    MonoClass* collisionClass = manager != nullptr ? manager->GetCommonClass(kCommonClass_Collision) : nullptr;
    MonoClass* pointClass = manager != nullptr ? manager->GetEngineClass("ContactPoint", true) : nullptr;
    if (collisionClass == nullptr || pointClass == nullptr)
        return nullptr;
    // This flag decides which half of the record counts as the other one. For side 0 the other
    // side is body1 and collider1; for side 1 it is body0 and collider0. Every swap and sign
    // change below follows from it.
    const bool side1 = record.side != 0;
    // Everything the Collision refers to is made first; nothing is allocated once it exists.
    MonoArray* contacts = NewManagedArray(pointClass, record.points.size());
    // The managed array keeps the order of the recorded points, one element for each.
    for (size_t i = 0; i < record.points.size(); ++i)
    {
        const ContactPointRecord& point = record.points[i];
        ManagedContactPoint managed;
        managed.point = point.point;
        // The recorded normal is used as it stands for side 0 and negated for side 1, so the two
        // receivers see opposite vectors. A recorded (0, 1, 0) reaches side 1 as (0, -1, 0).
        managed.normal = side1 ? -point.normal : point.normal;
        // The receiver's own collider comes first. Side 0 gets collider0 here and collider1 as the
        // other; side 1 gets them the other way round.
        managed.thisCollider = WrapperOf(side1 ? point.collider1 : point.collider0);
        managed.otherCollider = WrapperOf(side1 ? point.collider0 : point.collider1);
        SetManagedArrayStructElement(contacts, i, &managed);
    }
    // The sign rule is the reverse of the one for normals: the velocity is negated for side 0 and
    // kept for side 1. A recorded (0, -3, 0) gives (0, 3, 0) to side 0 and (0, -3, 0) to side 1.
    // It is a local because SetField needs the address of the value's data.
    Vector3f relativeVelocity = side1 ? record.relativeVelocity : -record.relativeVelocity;
    // A body ID of 0 on the other side leaves this null, and m_Rigidbody is then set to null while
    // the collider is still filled in.
    MonoObject* body = WrapperOf(side1 ? record.body0 : record.body1);
    MonoObject* collider = WrapperOf(side1 ? record.collider0 : record.collider1);
    // mono_object_new only allocates and does not run a constructor, so the object starts with
    // zeroed fields and its contents come from the SetField calls that follow.
    MonoObject* collision = MonoEntryPoints.mono_object_new(MonoEntryPoints.mono_domain_get(), collisionClass);
    SetField(collision, collisionClass, "m_RelativeVelocity", &relativeVelocity);
    // References are passed directly, unlike the velocity above, whose address is passed. Writing
    // &body here would store the address of a local as if it were an object.
    SetField(collision, collisionClass, "m_Rigidbody", body);
    SetField(collision, collisionClass, "m_Collider", collider);
    SetField(collision, collisionClass, "m_Contacts", contacts);
    return collision;
}

// The comma expression runs the setter for its side effect and yields true for the constant. This
// happens while the static objects of this translation unit are initialised, so no explicit call
// is needed to install the converter. Deleting the constant because nothing reads it would also
// remove the registration. The setter must not rely on another unit's dynamically initialised
// statics, whose order is not fixed.
const bool gCollisionConverterInstalled = (SetCollisionArgumentConverter(&ConvertCollision), true);

// The managed ControllerColliderHit of a hit record.
void* ConvertControllerHit(CharacterController& controller, const ControllerHitRecord& hit)
{
    // As with ConvertCollision, a missing manager or class gives null. The caller receives an
    // untyped pointer to a managed object.
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* hitClass = manager != nullptr ? manager->GetEngineClass("ControllerColliderHit", true) : nullptr;
    if (hitClass == nullptr)
        return nullptr;
    // Both wrappers are obtained before the hit object is created, because making a wrapper may
    // allocate. The new object is then filled without another wrapper being made in between.
    MonoObject* controllerWrapper = GetOrCreateManagedPeer(&controller);
    MonoObject* collider = WrapperOf(hit.collider);
    MonoObject* managed = MonoEntryPoints.mono_object_new(MonoEntryPoints.mono_domain_get(), hitClass);
    // Copies, because the record is const and SetField takes a pointer to non-const data.
    Vector3f point = hit.point, normal = hit.normal, direction = hit.moveDirection;
    float length = hit.moveLength;
    // Not taken from the record: each converted hit starts with m_Push at zero.
    int32_t push = 0;
    SetField(managed, hitClass, "m_Controller", controllerWrapper);
    SetField(managed, hitClass, "m_Collider", collider);
    SetField(managed, hitClass, "m_Point", &point);
    SetField(managed, hitClass, "m_Normal", &normal);
    SetField(managed, hitClass, "m_MoveDirection", &direction);
    SetField(managed, hitClass, "m_MoveLength", &length);
    SetField(managed, hitClass, "m_Push", &push);
    return managed;
}

// Installed during static initialisation in the same way as the collision converter, and for the
// same reason it must stay although nothing reads the constant.
const bool gControllerHitConverterInstalled = (SetControllerHitConverter(&ConvertControllerHit), true);
} // namespace

// --- KorvuEngine.Physics -------------------------------------------------------------------------

void Physics_INTERNAL_get_gravity(Vector3f* value)
{
    *value = ThePhysicsManager() != nullptr ? ThePhysicsManager()->GetGravity() : Vector3f(0.0f, 0.0f, 0.0f);
}

// The vector arrives by address, as structs do in these bindings, and is dereferenced only when
// there is a manager.
void Physics_INTERNAL_set_gravity(Vector3f* value)
{
    // The pattern of the settings that follow: without a manager a write is dropped silently, and
    // a later read gives the getter's fixed fallback and not the value that was written.
    if (PhysicsManager* manager = ThePhysicsManager())
        manager->SetGravity(*value);
}

// The fallback without a manager is 1 here, while the other settings fall back to 0 or a zero
// vector.
float Physics_get_minPenetrationForPenalty()
{
    return ThePhysicsManager() != nullptr ? ThePhysicsManager()->GetMinPenetrationForPenalty() : 1.0f;
}

void Physics_set_minPenetrationForPenalty(float value)
{
    if (PhysicsManager* manager = ThePhysicsManager())
        manager->SetMinPenetrationForPenalty(value);
}

// Reads 0 when there is no manager, which a script can't tell apart from a threshold that was set
// to 0.
float Physics_get_bounceThreshold()
{
    return ThePhysicsManager() != nullptr ? ThePhysicsManager()->GetBounceThreshold() : 0.0f;
}

void Physics_set_bounceThreshold(float value)
{
    if (PhysicsManager* manager = ThePhysicsManager())
        manager->SetBounceThreshold(value);
}

// This is the global value held by the manager. A single body has its own accessor,
// Rigidbody_get_sleepVelocity, which does not go through here.
float Physics_get_sleepVelocity()
{
    return ThePhysicsManager() != nullptr ? ThePhysicsManager()->GetSleepVelocity() : 0.0f;
}

void Physics_set_sleepVelocity(float value)
{
    if (PhysicsManager* manager = ThePhysicsManager())
        manager->SetSleepVelocity(value);
}

float Physics_get_sleepAngularVelocity()
{
    return ThePhysicsManager() != nullptr ? ThePhysicsManager()->GetSleepAngularVelocity() : 0.0f;
}

void Physics_set_sleepAngularVelocity(float value)
{
    if (PhysicsManager* manager = ThePhysicsManager())
        manager->SetSleepAngularVelocity(value);
}

// Global like the sleep settings; the accessor of the same name in the Rigidbody section reads the
// value from one body.
float Physics_get_maxAngularVelocity()
{
    return ThePhysicsManager() != nullptr ? ThePhysicsManager()->GetMaxAngularVelocity() : 0.0f;
}

void Physics_set_maxAngularVelocity(float value)
{
    if (PhysicsManager* manager = ThePhysicsManager())
        manager->SetMaxAngularVelocity(value);
}

// Falls back to an integer 0 without a manager.
int32_t Physics_get_solverIterationCount()
{
    return ThePhysicsManager() != nullptr ? ThePhysicsManager()->GetSolverIterationCount() : 0;
}

void Physics_set_solverIterationCount(int32_t value)
{
    if (PhysicsManager* manager = ThePhysicsManager())
        manager->SetSolverIterationCount(value);
}

// A constant that is not backed by the manager. Together with the empty setter below, writing 5
// and reading back gives 0.
float Physics_get_penetrationPenaltyForce()
{
    return 0.0f;
}

// Accepts the value and discards it; the parameter is unnamed because nothing uses it.
void Physics_set_penetrationPenaltyForce(float)
{
}

ScriptingBool Physics_INTERNAL_CALL_Internal_Raycast(Vector3f* origin, Vector3f* direction, RaycastHit* hitInfo,
                                                      float distance, int32_t layermask)
{
    // Cleared before anything can fail, so a caller whose cast is refused sees no collider left
    // over from an earlier query. The other fields of the hit are not cleared here.
    hitInfo->collider = nullptr;
    Vector3f unit;
    // The manager is tested first, and unit is filled only if the second test is reached and
    // passes. After this line both the manager and the direction can be used.
    if (ThePhysicsManager() == nullptr || !UnitDirection(*direction, unit))
        return ToScriptingBool(false);
    // Passing the unit vector keeps the length of the caller's direction out of the query: (0, 0,
    // 10) and (0, 0, 1) with a distance of 5 ask for exactly the same cast.
    if (!ThePhysicsManager()->Raycast(Ray(*origin, unit), distance, *hitInfo, layermask))
        return ToScriptingBool(false);
    // Only a successful cast is converted, since the slot must hold a native collider for the
    // wrapper lookup.
    ToManagedHit(*hitInfo);
    return ToScriptingBool(true);
}

// Follows the same steps as the ray version: clear, normalise, cast, convert. The two points and
// the radius pass through unchanged.
ScriptingBool Physics_INTERNAL_CALL_Internal_CapsuleCast(Vector3f* point1, Vector3f* point2, float radius,
                                                          Vector3f* direction, RaycastHit* hitInfo, float distance,
                                                          int32_t layermask)
{
    hitInfo->collider = nullptr;
    Vector3f unit;
    if (ThePhysicsManager() == nullptr || !UnitDirection(*direction, unit))
        return ToScriptingBool(false);
    // The order differs from Raycast: here the hit comes before the distance, and the layer mask
    // is last in both.
    if (!ThePhysicsManager()->CapsuleCast(*point1, *point2, radius, unit, *hitInfo, distance, layermask))
        return ToScriptingBool(false);
    ToManagedHit(*hitInfo);
    return ToScriptingBool(true);
}

// The yes-or-no form of the cast. There is no hit record, so nothing has to be cleared or
// converted, and a refused direction reads the same as a miss.
ScriptingBool Physics_INTERNAL_CALL_Internal_RaycastTest(Vector3f* origin, Vector3f* direction, float distance,
                                                          int32_t layermask)
{
    Vector3f unit;
    if (ThePhysicsManager() == nullptr || !UnitDirection(*direction, unit))
        return ToScriptingBool(false);
    return ToScriptingBool(ThePhysicsManager()->RaycastTest(Ray(*origin, unit), distance, layermask));
}

MonoArray* Physics_INTERNAL_CALL_RaycastAll(Ray* ray, float distance, int32_t layermask)
{
    Vector3f unit;
    // Scripts get an empty array and not null when there is no manager or the direction is too
    // short, so they can loop over the result without a test.
    if (ThePhysicsManager() == nullptr || !UnitDirection(ray->GetDirection(), unit))
        return ManagedHits({});
    // A new ray is built from the caller's origin and the unit direction; the caller's own ray is
    // left unchanged.
    return ManagedHits(ThePhysicsManager()->RaycastAll(Ray(ray->GetOrigin(), unit), distance, layermask));
}

// As with RaycastAll, a refused query and one that hits nothing both return an array of length
// zero.
MonoArray* Physics_INTERNAL_CALL_CapsuleCastAll(Vector3f* point1, Vector3f* point2, float radius, Vector3f* direction,
                                                float distance, int32_t layermask)
{
    Vector3f unit;
    if (ThePhysicsManager() == nullptr || !UnitDirection(*direction, unit))
        return ManagedHits({});
    return ManagedHits(ThePhysicsManager()->CapsuleCastAll(*point1, *point2, radius, unit, distance, layermask));
}

MonoArray* Physics_INTERNAL_CALL_OverlapSphere(Vector3f* position, float radius, int32_t layerMask)
{
    // Stays empty when there is no manager, so the code below still returns a valid array of
    // length zero.
    std::vector<Collider*> colliders;
    if (ThePhysicsManager() != nullptr)
        colliders = ThePhysicsManager()->OverlapSphere(*position, radius, layerMask);
    MonoArray* array = NewManagedArray(RequireCommonClass(kCommonClass_Collider), colliders.size());
    // The elements are references to wrappers, so the plain element setter is used and not the
    // struct one that ManagedHits needs. The order is the one the manager returned.
    for (size_t i = 0; i < colliders.size(); ++i)
        SetManagedArrayElement(array, i, GetOrCreateManagedPeer(colliders[i]));
    return array;
}

// The && stops before the manager is used if it is null, so the answer is then false: nothing
// overlaps.
ScriptingBool Physics_INTERNAL_CALL_CheckSphere(Vector3f* position, float radius, int32_t layerMask)
{
    return ToScriptingBool(ThePhysicsManager() != nullptr && ThePhysicsManager()->CheckSphere(*position, radius, layerMask));
}

// The two end points have the same type, as have those of the capsule casts, and are passed on in
// the order given.
ScriptingBool Physics_INTERNAL_CALL_CheckCapsule(Vector3f* start, Vector3f* end, float radius, int32_t layermask)
{
    return ToScriptingBool(ThePhysicsManager() != nullptr && ThePhysicsManager()->CheckCapsule(*start, *end, radius, layermask));
}

void Physics_IgnoreCollision(MonoObject* collider1, MonoObject* collider2, ScriptingBool ignore)
{
    // Both wrappers are resolved before the manager is looked up, so an invalid collider raises an
    // exception even when there is no manager to record the pair.
    Collider& a = SelfPhysics<Collider>(collider1);
    Collider& b = SelfPhysics<Collider>(collider2);
    // A ScriptingBool is compared with zero and not cast, so any non-zero value counts as true.
    // The other boolean setters do the same.
    if (PhysicsManager* manager = ThePhysicsManager())
        manager->IgnoreCollision(a, b, ignore != 0);
}

void Physics_IgnoreLayerCollision(int32_t layer1, int32_t layer2, ScriptingBool ignore)
{
    if (PhysicsManager* manager = ThePhysicsManager())
        manager->IgnoreLayerCollision(layer1, layer2, ignore != 0);
}

// False without a manager, the same answer as for two layers that are not ignored.
ScriptingBool Physics_GetIgnoreLayerCollision(int32_t layer1, int32_t layer2)
{
    return ToScriptingBool(ThePhysicsManager() != nullptr && ThePhysicsManager()->GetIgnoreLayerCollision(layer1, layer2));
}

// --- KorvuEngine.Rigidbody -----------------------------------------------------------------------

void Rigidbody_INTERNAL_get_velocity(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<Rigidbody>(self).GetVelocity();
}

// The pattern of the Rigidbody bindings: resolve self, which throws on failure, then forward one
// call. They don't ask for the physics manager, so whatever the engine does with a value happens
// inside the Rigidbody method.
void Rigidbody_INTERNAL_set_velocity(MonoObject* self, Vector3f* value)
{
    SelfPhysics<Rigidbody>(self).SetVelocity(*value);
}

void Rigidbody_INTERNAL_get_angularVelocity(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<Rigidbody>(self).GetAngularVelocity();
}

void Rigidbody_INTERNAL_set_angularVelocity(MonoObject* self, Vector3f* value)
{
    SelfPhysics<Rigidbody>(self).SetAngularVelocity(*value);
}

// Plain numbers are returned by value; the vector and quaternion getters write through a pointer
// supplied by the caller instead.
float Rigidbody_get_drag(MonoObject* self)
{
    return SelfPhysics<Rigidbody>(self).GetDrag();
}

void Rigidbody_set_drag(MonoObject* self, float value)
{
    SelfPhysics<Rigidbody>(self).SetDrag(value);
}

float Rigidbody_get_angularDrag(MonoObject* self)
{
    return SelfPhysics<Rigidbody>(self).GetAngularDrag();
}

void Rigidbody_set_angularDrag(MonoObject* self, float value)
{
    SelfPhysics<Rigidbody>(self).SetAngularDrag(value);
}

float Rigidbody_get_mass(MonoObject* self)
{
    return SelfPhysics<Rigidbody>(self).GetMass();
}

void Rigidbody_set_mass(MonoObject* self, float value)
{
    SelfPhysics<Rigidbody>(self).SetMass(value);
}

// Booleans are converted both ways at this border: ToScriptingBool on the way out and a comparison
// with zero on the way in.
ScriptingBool Rigidbody_get_useGravity(MonoObject* self)
{
    return ToScriptingBool(SelfPhysics<Rigidbody>(self).GetUseGravity());
}

void Rigidbody_set_useGravity(MonoObject* self, ScriptingBool value)
{
    SelfPhysics<Rigidbody>(self).SetUseGravity(value != 0);
}

ScriptingBool Rigidbody_get_isKinematic(MonoObject* self)
{
    return ToScriptingBool(SelfPhysics<Rigidbody>(self).GetIsKinematic());
}

void Rigidbody_set_isKinematic(MonoObject* self, ScriptingBool value)
{
    SelfPhysics<Rigidbody>(self).SetIsKinematic(value != 0);
}

ScriptingBool Rigidbody_get_freezeRotation(MonoObject* self)
{
    return ToScriptingBool(SelfPhysics<Rigidbody>(self).GetFreezeRotation());
}

void Rigidbody_set_freezeRotation(MonoObject* self, ScriptingBool value)
{
    SelfPhysics<Rigidbody>(self).SetFreezeRotation(value != 0);
}

// Constraints cross as a bare integer without translation, so the numbers of the managed
// enumeration have to agree with those Rigidbody uses.
int32_t Rigidbody_get_constraints(MonoObject* self)
{
    return SelfPhysics<Rigidbody>(self).GetConstraints();
}

// A whole new set replaces the old one through SetConstraints; to change a single constraint a
// caller has to read, combine and write back.
void Rigidbody_set_constraints(MonoObject* self, int32_t value)
{
    SelfPhysics<Rigidbody>(self).SetConstraints(value);
}

int32_t Rigidbody_get_collisionDetectionMode(MonoObject* self)
{
    return SelfPhysics<Rigidbody>(self).GetCollisionDetectionMode();
}

// The mode is also an untranslated integer, and its value is not tested here.
void Rigidbody_set_collisionDetectionMode(MonoObject* self, int32_t value)
{
    SelfPhysics<Rigidbody>(self).SetCollisionDetectionMode(value);
}

void Rigidbody_INTERNAL_get_centerOfMass(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<Rigidbody>(self).GetCenterOfMass();
}

void Rigidbody_INTERNAL_set_centerOfMass(MonoObject* self, Vector3f* value)
{
    SelfPhysics<Rigidbody>(self).SetCenterOfMass(*value);
}

// Read only in this set of bindings: the centre of mass is changed through the setter above.
void Rigidbody_INTERNAL_get_worldCenterOfMass(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<Rigidbody>(self).GetWorldCenterOfMass();
}

void Rigidbody_INTERNAL_get_inertiaTensorRotation(MonoObject* self, Quaternionf* value)
{
    *value = SelfPhysics<Rigidbody>(self).GetInertiaTensorRotation();
}

// The inertia tensor and its rotation are set by separate calls, so changing both takes two calls,
// and the body holds one new and one old value in between.
void Rigidbody_INTERNAL_set_inertiaTensorRotation(MonoObject* self, Quaternionf* value)
{
    SelfPhysics<Rigidbody>(self).SetInertiaTensorRotation(*value);
}

void Rigidbody_INTERNAL_get_inertiaTensor(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<Rigidbody>(self).GetInertiaTensor();
}

void Rigidbody_INTERNAL_set_inertiaTensor(MonoObject* self, Vector3f* value)
{
    SelfPhysics<Rigidbody>(self).SetInertiaTensor(*value);
}

ScriptingBool Rigidbody_get_detectCollisions(MonoObject* self)
{
    return ToScriptingBool(SelfPhysics<Rigidbody>(self).GetDetectCollisions());
}

// Acts on this one body; the ignore functions in the Physics section deal with pairs of colliders
// or layers instead.
void Rigidbody_set_detectCollisions(MonoObject* self, ScriptingBool value)
{
    SelfPhysics<Rigidbody>(self).SetDetectCollisions(value != 0);
}

ScriptingBool Rigidbody_get_useConeFriction(MonoObject* self)
{
    return ToScriptingBool(SelfPhysics<Rigidbody>(self).GetUseConeFriction());
}

void Rigidbody_set_useConeFriction(MonoObject* self, ScriptingBool value)
{
    SelfPhysics<Rigidbody>(self).SetUseConeFriction(value != 0);
}

void Rigidbody_INTERNAL_get_position(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<Rigidbody>(self).GetPosition();
}

// Forwards to SetPosition, a different engine call from the MovePosition binding further down. The
// two take the same arguments, so exchanging them would compile.
void Rigidbody_INTERNAL_set_position(MonoObject* self, Vector3f* value)
{
    SelfPhysics<Rigidbody>(self).SetPosition(*value);
}

void Rigidbody_INTERNAL_get_rotation(MonoObject* self, Quaternionf* value)
{
    *value = SelfPhysics<Rigidbody>(self).GetRotation();
}

// Paired with MoveRotation in the same way as the position setter is with MovePosition.
void Rigidbody_INTERNAL_set_rotation(MonoObject* self, Quaternionf* value)
{
    SelfPhysics<Rigidbody>(self).SetRotation(*value);
}

// An untranslated enumeration value, like the collision detection mode.
int32_t Rigidbody_get_interpolation(MonoObject* self)
{
    return SelfPhysics<Rigidbody>(self).GetInterpolation();
}

void Rigidbody_set_interpolation(MonoObject* self, int32_t value)
{
    SelfPhysics<Rigidbody>(self).SetInterpolation(value);
}

int32_t Rigidbody_get_solverIterationCount(MonoObject* self)
{
    return SelfPhysics<Rigidbody>(self).GetSolverIterationCount();
}

// Sets the count for this body only; the global setting of the same name is held by the physics
// manager.
void Rigidbody_set_solverIterationCount(MonoObject* self, int32_t value)
{
    SelfPhysics<Rigidbody>(self).SetSolverIterationCount(value);
}

float Rigidbody_get_sleepVelocity(MonoObject* self)
{
    return SelfPhysics<Rigidbody>(self).GetSleepVelocity();
}

// Written to the body itself and not to the manager, so it works without the null test that the
// global setting needs.
void Rigidbody_set_sleepVelocity(MonoObject* self, float value)
{
    SelfPhysics<Rigidbody>(self).SetSleepVelocity(value);
}

float Rigidbody_get_sleepAngularVelocity(MonoObject* self)
{
    return SelfPhysics<Rigidbody>(self).GetSleepAngularVelocity();
}

void Rigidbody_set_sleepAngularVelocity(MonoObject* self, float value)
{
    SelfPhysics<Rigidbody>(self).SetSleepAngularVelocity(value);
}

float Rigidbody_get_maxAngularVelocity(MonoObject* self)
{
    return SelfPhysics<Rigidbody>(self).GetMaxAngularVelocity();
}

void Rigidbody_set_maxAngularVelocity(MonoObject* self, float value)
{
    SelfPhysics<Rigidbody>(self).SetMaxAngularVelocity(value);
}

// Density can only be written: no binding here reads it back.
void Rigidbody_INTERNAL_CALL_SetDensity(MonoObject* self, float density)
{
    SelfPhysics<Rigidbody>(self).SetDensity(density);
}

// The force mode is passed on as a bare integer, as it is in the other force and torque calls, so
// its numbering must match on both sides.
void Rigidbody_INTERNAL_CALL_AddForce(MonoObject* self, Vector3f* force, int32_t mode)
{
    SelfPhysics<Rigidbody>(self).AddForce(*force, mode);
}

// Has the same signature as AddForce; only the engine method called makes the vector relative.
void Rigidbody_INTERNAL_CALL_AddRelativeForce(MonoObject* self, Vector3f* force, int32_t mode)
{
    SelfPhysics<Rigidbody>(self).AddRelativeForce(*force, mode);
}

void Rigidbody_INTERNAL_CALL_AddTorque(MonoObject* self, Vector3f* torque, int32_t mode)
{
    SelfPhysics<Rigidbody>(self).AddTorque(*torque, mode);
}

void Rigidbody_INTERNAL_CALL_AddRelativeTorque(MonoObject* self, Vector3f* torque, int32_t mode)
{
    SelfPhysics<Rigidbody>(self).AddRelativeTorque(*torque, mode);
}

// The force comes first and the position second. Both are Vector3f, so the compiler would not
// notice if they were exchanged.
void Rigidbody_INTERNAL_CALL_AddForceAtPosition(MonoObject* self, Vector3f* force, Vector3f* position, int32_t mode)
{
    SelfPhysics<Rigidbody>(self).AddForceAtPosition(*force, *position, mode);
}

void Rigidbody_INTERNAL_CALL_AddExplosionForce(MonoObject* self, float explosionForce, Vector3f* explosionPosition,
                                               float explosionRadius, float upwardsModifier, int32_t mode)
{
    // Radius and upwards modifier are neighbouring floats, and the order here has to stay that of
    // the engine method.
    SelfPhysics<Rigidbody>(self).AddExplosionForce(explosionForce, *explosionPosition, explosionRadius, upwardsModifier, mode);
}

void Rigidbody_INTERNAL_CALL_ClosestPointOnBounds(MonoObject* self, Vector3f* position, Vector3f* value)
{
    // The engine method also reports a squared distance through this argument. The managed call
    // has no place for it, so it is received and dropped.
    float squaredDistance;
    *value = SelfPhysics<Rigidbody>(self).ClosestPointOnBounds(*position, squaredDistance);
}

// Takes its point relative to the body, while the next binding takes a world point. Their
// signatures are the same, so only the name tells a caller which kind of point to pass.
void Rigidbody_INTERNAL_CALL_GetRelativePointVelocity(MonoObject* self, Vector3f* relativePoint, Vector3f* value)
{
    *value = SelfPhysics<Rigidbody>(self).GetRelativePointVelocity(*relativePoint);
}

void Rigidbody_INTERNAL_CALL_GetPointVelocity(MonoObject* self, Vector3f* worldPoint, Vector3f* value)
{
    *value = SelfPhysics<Rigidbody>(self).GetPointVelocity(*worldPoint);
}

// Self is resolved first, then the target position is handed to the body; nothing is returned
// about whether it was reached.
void Rigidbody_INTERNAL_CALL_MovePosition(MonoObject* self, Vector3f* position)
{
    SelfPhysics<Rigidbody>(self).MovePosition(*position);
}

void Rigidbody_INTERNAL_CALL_MoveRotation(MonoObject* self, Quaternionf* rot)
{
    SelfPhysics<Rigidbody>(self).MoveRotation(*rot);
}

void Rigidbody_INTERNAL_CALL_Sleep(MonoObject* self)
{
    SelfPhysics<Rigidbody>(self).Sleep();
}

// Reports the state that the Sleep and WakeUp bindings beside it act on.
ScriptingBool Rigidbody_INTERNAL_CALL_IsSleeping(MonoObject* self)
{
    return ToScriptingBool(SelfPhysics<Rigidbody>(self).IsSleeping());
}

void Rigidbody_INTERNAL_CALL_WakeUp(MonoObject* self)
{
    SelfPhysics<Rigidbody>(self).WakeUp();
}

ScriptingBool Rigidbody_INTERNAL_CALL_SweepTest(MonoObject* self, Vector3f* direction, RaycastHit* hitInfo,
                                                float distance)
{
    // Self is resolved before the hit is touched, so an invalid wrapper throws and leaves the
    // caller's record unchanged.
    Rigidbody& body = SelfPhysics<Rigidbody>(self);
    // From here on a failure is reported with a null collider, as in the Physics casts.
    hitInfo->collider = nullptr;
    Vector3f unit;
    // The sweep runs only if the direction was accepted, because || stops at the first true
    // operand and unit would otherwise be unset. A refused direction and a sweep without a hit
    // both return false.
    if (!UnitDirection(*direction, unit) || !body.SweepTest(unit, distance, *hitInfo))
        return ToScriptingBool(false);
    ToManagedHit(*hitInfo);
    return ToScriptingBool(true);
}

MonoArray* Rigidbody_INTERNAL_CALL_SweepTestAll(MonoObject* self, Vector3f* direction, float distance)
{
    Rigidbody& body = SelfPhysics<Rigidbody>(self);
    Vector3f unit;
    // A refused direction gives an empty array, in line with RaycastAll. The sweep starts from the
    // body, so it takes neither an origin nor a layer mask.
    if (!UnitDirection(*direction, unit))
        return ManagedHits({});
    return ManagedHits(body.SweepTestAll(unit, distance));
}

// --- KorvuEngine.ConstantForce -------------------------------------------------------------------

void ConstantForce_INTERNAL_get_force(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<ConstantForce>(self).GetForce();
}

// Force, relative force, torque and relative torque are four separate values. Each setter makes
// one engine call and does not reset the other three.
void ConstantForce_INTERNAL_set_force(MonoObject* self, Vector3f* value)
{
    SelfPhysics<ConstantForce>(self).SetForce(*value);
}

void ConstantForce_INTERNAL_get_relativeForce(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<ConstantForce>(self).GetRelativeForce();
}

void ConstantForce_INTERNAL_set_relativeForce(MonoObject* self, Vector3f* value)
{
    SelfPhysics<ConstantForce>(self).SetRelativeForce(*value);
}

void ConstantForce_INTERNAL_get_torque(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<ConstantForce>(self).GetTorque();
}

void ConstantForce_INTERNAL_set_torque(MonoObject* self, Vector3f* value)
{
    SelfPhysics<ConstantForce>(self).SetTorque(*value);
}

void ConstantForce_INTERNAL_get_relativeTorque(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<ConstantForce>(self).GetRelativeTorque();
}

// The vector is passed on as given; unlike a cast direction it is not normalised, since its length
// is the strength of the torque.
void ConstantForce_INTERNAL_set_relativeTorque(MonoObject* self, Vector3f* value)
{
    SelfPhysics<ConstantForce>(self).SetRelativeTorque(*value);
}

// --- KorvuEngine.Collider ------------------------------------------------------------------------

ScriptingBool Collider_get_enabled(MonoObject* self)
{
    return ToScriptingBool(SelfPhysics<Collider>(self).GetEnabled());
}

void Collider_set_enabled(MonoObject* self, ScriptingBool value)
{
    SelfPhysics<Collider>(self).SetEnabled(value != 0);
}

// The body is returned as its managed wrapper. The pointer is passed on without a test here, so a
// collider without a body is left to GetOrCreateManagedPeer.
MonoObject* Collider_get_attachedRigidbody(MonoObject* self)
{
    return GetOrCreateManagedPeer(SelfPhysics<Collider>(self).GetAttachedRigidbody());
}

ScriptingBool Collider_get_isTrigger(MonoObject* self)
{
    return ToScriptingBool(SelfPhysics<Collider>(self).GetIsTrigger());
}

void Collider_set_isTrigger(MonoObject* self, ScriptingBool value)
{
    SelfPhysics<Collider>(self).SetIsTrigger(value != 0);
}

void Collider_INTERNAL_CALL_ClosestPointOnBounds(MonoObject* self, Vector3f* position, Vector3f* value)
{
    // Needed only to satisfy the engine method, as in the Rigidbody version; the squared distance
    // does not reach the script.
    float squaredDistance;
    *value = SelfPhysics<Collider>(self).ClosestPointOnBounds(*position, squaredDistance);
}

// The box is copied out in world space, so the caller holds a snapshot that does not follow the
// collider.
void Collider_INTERNAL_get_bounds(MonoObject* self, AABB* value)
{
    *value = SelfPhysics<Collider>(self).GetWorldBounds();
}

// Tests one collider, so there is no layer mask and no use of the physics manager. The ray is
// passed on as the caller built it, without the UnitDirection step of the Physics casts.
ScriptingBool Collider_INTERNAL_CALL_Internal_Raycast(MonoObject* col, Ray* ray, RaycastHit* hitInfo, float distance)
{
    Collider& collider = SelfPhysics<Collider>(col);
    hitInfo->collider = nullptr;
    if (!collider.Raycast(*ray, distance, *hitInfo))
        return ToScriptingBool(false);
    // The collider called is the one hit: its own wrapper, no new lookup.
    hitInfo->collider = reinterpret_cast<Collider*>(col);
    return ToScriptingBool(true);
}

// Returns what GetSharedMaterial holds, whereas the material getter below may create an instance
// and assign it. Use this one to look at a collider without changing it.
MonoObject* Collider_get_sharedMaterial(MonoObject* self)
{
    return GetOrCreateManagedPeer(SelfPhysics<Collider>(self).GetSharedMaterial());
}

MonoObject* Collider_get_material(MonoObject* self)
{
    // The collider's own instance, made and assigned on first use.
    return GetOrCreateManagedPeer(SelfPhysics<Collider>(self).GetMaterial());
}

void Collider_set_material(MonoObject* self, MonoObject* value)
{
    // Self must resolve or an exception is raised, while the value goes through ResolveWrapper,
    // which is given the expected class. The static_cast relies on that ClassID agreeing with the
    // type it casts to, so the two must be changed together.
    Collider& collider = SelfPhysics<Collider>(self);
    collider.SetMaterial(static_cast<PhysicMaterial*>(ResolveWrapper(value, ClassID::PhysicMaterial)));
}

void Collider_set_sharedMaterial(MonoObject* self, MonoObject* value)
{
    // Both setters assign through SetMaterial in the same way; the shared and own forms differ
    // only when they are read.
    Collider_set_material(self, value);
}

// --- KorvuEngine.PhysicMaterial ------------------------------------------------------------------

void PhysicMaterial_Internal_CreateDynamicsMaterial(MonoObject* mat, MonoString* name)
{
    PhysicMaterial* material = static_cast<PhysicMaterial*>(Object::CreateByClassID(ClassID::PhysicMaterial));
    // The pointer is used on the next line, so the raise has to leave this function and not
    // return.
    if (material == nullptr)
        RaiseKorvuException("Failed to create the physic material");
    // A material made from code gets the same start-up steps in a fixed order: default values
    // first, then AfterLoad on those values, then the name. Calling Reset later could undo what
    // was set before it.
    material->Reset();
    material->ResetFromContext();
    material->AfterLoad(kAfterLoadDefault);
    // The temporary UTF-8 string lives until the end of this statement, so the pointer from c_str
    // is valid during SetName but must not be kept.
    material->SetName(BindingStringToUtf8(name).c_str());
    // Done last, so the wrapper is tied to a material that is already set up. After this the
    // accessors below can resolve mat through SelfPhysics.
    AttachManagedPeer(mat, *material);
}

float PhysicMaterial_get_dynamicFriction(MonoObject* self)
{
    return SelfPhysics<PhysicMaterial>(self).GetDynamicFriction();
}

// Changes the native material itself, so each collider that shares this material is affected.
void PhysicMaterial_set_dynamicFriction(MonoObject* self, float value)
{
    SelfPhysics<PhysicMaterial>(self).SetDynamicFriction(value);
}

float PhysicMaterial_get_staticFriction(MonoObject* self)
{
    return SelfPhysics<PhysicMaterial>(self).GetStaticFriction();
}

void PhysicMaterial_set_staticFriction(MonoObject* self, float value)
{
    SelfPhysics<PhysicMaterial>(self).SetStaticFriction(value);
}

float PhysicMaterial_get_bounciness(MonoObject* self)
{
    return SelfPhysics<PhysicMaterial>(self).GetBounciness();
}

void PhysicMaterial_set_bounciness(MonoObject* self, float value)
{
    SelfPhysics<PhysicMaterial>(self).SetBounciness(value);
}

void PhysicMaterial_INTERNAL_get_frictionDirection2(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<PhysicMaterial>(self).GetFrictionDirection2();
}

// Direction and strength of the second friction axis are separate: this sets the vector, and the
// two accessors ending in 2 set the friction values.
void PhysicMaterial_INTERNAL_set_frictionDirection2(MonoObject* self, Vector3f* value)
{
    SelfPhysics<PhysicMaterial>(self).SetFrictionDirection2(*value);
}

float PhysicMaterial_get_dynamicFriction2(MonoObject* self)
{
    return SelfPhysics<PhysicMaterial>(self).GetDynamicFriction2();
}

// Stored apart from dynamicFriction; setting one does not call the setter of the other.
void PhysicMaterial_set_dynamicFriction2(MonoObject* self, float value)
{
    SelfPhysics<PhysicMaterial>(self).SetDynamicFriction2(value);
}

float PhysicMaterial_get_staticFriction2(MonoObject* self)
{
    return SelfPhysics<PhysicMaterial>(self).GetStaticFriction2();
}

void PhysicMaterial_set_staticFriction2(MonoObject* self, float value)
{
    SelfPhysics<PhysicMaterial>(self).SetStaticFriction2(value);
}

// The combine mode crosses as a bare integer. Friction and bounce have one each, so they can
// differ.
int32_t PhysicMaterial_get_frictionCombine(MonoObject* self)
{
    return SelfPhysics<PhysicMaterial>(self).GetFrictionCombine();
}

void PhysicMaterial_set_frictionCombine(MonoObject* self, int32_t value)
{
    SelfPhysics<PhysicMaterial>(self).SetFrictionCombine(value);
}

int32_t PhysicMaterial_get_bounceCombine(MonoObject* self)
{
    return SelfPhysics<PhysicMaterial>(self).GetBounceCombine();
}

void PhysicMaterial_set_bounceCombine(MonoObject* self, int32_t value)
{
    SelfPhysics<PhysicMaterial>(self).SetBounceCombine(value);
}

// --- KorvuEngine.BoxCollider, SphereCollider, CapsuleCollider, MeshCollider ---------------------

void BoxCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<BoxCollider>(self).GetCenter();
}

// The shape setters hand their value straight to the collider, and any limit or rebuild of the
// physics shape is the engine method's work.
void BoxCollider_INTERNAL_set_center(MonoObject* self, Vector3f* value)
{
    SelfPhysics<BoxCollider>(self).SetCenter(*value);
}

void BoxCollider_INTERNAL_get_size(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<BoxCollider>(self).GetSize();
}

// The size is one vector, so changing a single axis means reading it, altering that component and
// writing all three back.
void BoxCollider_INTERNAL_set_size(MonoObject* self, Vector3f* value)
{
    SelfPhysics<BoxCollider>(self).SetSize(*value);
}

void SphereCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<SphereCollider>(self).GetCenter();
}

void SphereCollider_INTERNAL_set_center(MonoObject* self, Vector3f* value)
{
    SelfPhysics<SphereCollider>(self).SetCenter(*value);
}

float SphereCollider_get_radius(MonoObject* self)
{
    return SelfPhysics<SphereCollider>(self).GetRadius();
}

// The radius is a value of the collider and is not combined with anything here.
void SphereCollider_set_radius(MonoObject* self, float value)
{
    SelfPhysics<SphereCollider>(self).SetRadius(value);
}

void CapsuleCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<CapsuleCollider>(self).GetCenter();
}

void CapsuleCollider_INTERNAL_set_center(MonoObject* self, Vector3f* value)
{
    SelfPhysics<CapsuleCollider>(self).SetCenter(*value);
}

float CapsuleCollider_get_radius(MonoObject* self)
{
    return SelfPhysics<CapsuleCollider>(self).GetRadius();
}

void CapsuleCollider_set_radius(MonoObject* self, float value)
{
    SelfPhysics<CapsuleCollider>(self).SetRadius(value);
}

float CapsuleCollider_get_height(MonoObject* self)
{
    return SelfPhysics<CapsuleCollider>(self).GetHeight();
}

// Height and radius are set by separate calls, and this binding does not compare them.
void CapsuleCollider_set_height(MonoObject* self, float value)
{
    SelfPhysics<CapsuleCollider>(self).SetHeight(value);
}

// The axis is a plain integer without translation, so scripts and engine have to number the axes
// alike.
int CapsuleCollider_get_direction(MonoObject* self)
{
    return SelfPhysics<CapsuleCollider>(self).GetDirection();
}

void CapsuleCollider_set_direction(MonoObject* self, int value)
{
    SelfPhysics<CapsuleCollider>(self).SetDirection(value);
}

// Returns the wrapper of the mesh that the collider refers to and makes no copy, so changes made
// through it reach the shared mesh.
MonoObject* MeshCollider_get_sharedMesh(MonoObject* self)
{
    return GetOrCreateManagedPeer(SelfPhysics<MeshCollider>(self).GetSharedMesh());
}

void MeshCollider_set_sharedMesh(MonoObject* self, MonoObject* value)
{
    MeshCollider& collider = SelfPhysics<MeshCollider>(self);
    // The mesh is resolved with its ClassID, as in Collider_set_material, and the cast to Mesh*
    // depends on that check.
    collider.SetSharedMesh(static_cast<Mesh*>(ResolveWrapper(value, ClassID::Mesh)));
}

ScriptingBool MeshCollider_get_convex(MonoObject* self)
{
    return ToScriptingBool(SelfPhysics<MeshCollider>(self).GetConvex());
}

// Forwards a single flag; the mesh itself is not passed again.
void MeshCollider_set_convex(MonoObject* self, ScriptingBool value)
{
    SelfPhysics<MeshCollider>(self).SetConvex(value != 0);
}

ScriptingBool MeshCollider_get_smoothSphereCollisions(MonoObject* self)
{
    return ToScriptingBool(SelfPhysics<MeshCollider>(self).GetSmoothSphereCollisions());
}

void MeshCollider_set_smoothSphereCollisions(MonoObject* self, ScriptingBool value)
{
    SelfPhysics<MeshCollider>(self).SetSmoothSphereCollisions(value != 0);
}

// --- KorvuEngine.RaycastCollider and RaycastHit --------------------------------------------------

void RaycastCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<RaycastCollider>(self).GetCenter();
}

void RaycastCollider_INTERNAL_set_center(MonoObject* self, Vector3f* value)
{
    SelfPhysics<RaycastCollider>(self).SetCenter(*value);
}

float RaycastCollider_get_length(MonoObject* self)
{
    return SelfPhysics<RaycastCollider>(self).GetLength();
}

// The length is passed on as a plain number, separate from the centre that the accessors above
// handle.
void RaycastCollider_set_length(MonoObject* self, float value)
{
    SelfPhysics<RaycastCollider>(self).SetLength(value);
}

void RaycastHit_INTERNAL_CALL_CalculateRaycastTexCoord(Vector2f* output, MonoObject* col, Vector2f* uv,
                                                       Vector3f* point, int32_t face, int32_t index)
{
    // Uses ResolveWrapper and not the throwing helper, so this binding itself raises nothing for
    // the collider, and the result is passed on untested. The face number is then cast to
    // unsigned: 7 stays 7, while -1 becomes 4294967295. The index stays signed.
    Collider* collider = static_cast<Collider*>(ResolveWrapper(col, ClassID::Collider));
    *output = CalculateRaycastTexCoord(collider, *uv, *point, uint32_t(face), index);
}

// --- KorvuEngine.WheelCollider ------------------------------------------------------------------

void WheelCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<WheelCollider>(self).GetCenter();
}

// Goes to the wheel's own SetCenter; the wheel section resolves self as WheelCollider throughout
// and not as the Collider base.
void WheelCollider_INTERNAL_set_center(MonoObject* self, Vector3f* value)
{
    SelfPhysics<WheelCollider>(self).SetCenter(*value);
}

float WheelCollider_get_radius(MonoObject* self)
{
    return SelfPhysics<WheelCollider>(self).GetRadius();
}

void WheelCollider_set_radius(MonoObject* self, float value)
{
    SelfPhysics<WheelCollider>(self).SetRadius(value);
}

float WheelCollider_get_suspensionDistance(MonoObject* self)
{
    return SelfPhysics<WheelCollider>(self).GetSuspensionDistance();
}

void WheelCollider_set_suspensionDistance(MonoObject* self, float value)
{
    SelfPhysics<WheelCollider>(self).SetSuspensionDistance(value);
}

// The script record and the engine's spring are different types, so Converted translates between
// them. The overload is chosen by the argument type: engine to script here and script to engine in
// the setter.
void WheelCollider_INTERNAL_get_suspensionSpring(MonoObject* self, ScriptRecords::JointSpring* value)
{
    *value = Converted(SelfPhysics<WheelCollider>(self).GetSuspensionSpring());
}

// The whole record is replaced. To change one member a script has to read the spring, alter it and
// assign it again, because the getter hands out a copy.
void WheelCollider_INTERNAL_set_suspensionSpring(MonoObject* self, ScriptRecords::JointSpring* value)
{
    SelfPhysics<WheelCollider>(self).SetSuspensionSpring(Converted(*value));
}

float WheelCollider_get_mass(MonoObject* self)
{
    return SelfPhysics<WheelCollider>(self).GetMass();
}

void WheelCollider_set_mass(MonoObject* self, float value)
{
    SelfPhysics<WheelCollider>(self).SetMass(value);
}

void WheelCollider_INTERNAL_get_forwardFriction(MonoObject* self, ScriptRecords::WheelFrictionCurve* value)
{
    *value = Converted(SelfPhysics<WheelCollider>(self).GetForwardFriction());
}

// Forward and sideways friction use the same curve type but are kept apart, so both have to be set
// for a change to apply in both directions.
void WheelCollider_INTERNAL_set_forwardFriction(MonoObject* self, ScriptRecords::WheelFrictionCurve* value)
{
    SelfPhysics<WheelCollider>(self).SetForwardFriction(Converted(*value));
}

void WheelCollider_INTERNAL_get_sidewaysFriction(MonoObject* self, ScriptRecords::WheelFrictionCurve* value)
{
    *value = Converted(SelfPhysics<WheelCollider>(self).GetSidewaysFriction());
}

void WheelCollider_INTERNAL_set_sidewaysFriction(MonoObject* self, ScriptRecords::WheelFrictionCurve* value)
{
    SelfPhysics<WheelCollider>(self).SetSidewaysFriction(Converted(*value));
}

float WheelCollider_get_motorTorque(MonoObject* self)
{
    return SelfPhysics<WheelCollider>(self).GetMotorTorque();
}

// Motor and brake torque are set independently; neither binding clears the other.
void WheelCollider_set_motorTorque(MonoObject* self, float value)
{
    SelfPhysics<WheelCollider>(self).SetMotorTorque(value);
}

float WheelCollider_get_brakeTorque(MonoObject* self)
{
    return SelfPhysics<WheelCollider>(self).GetBrakeTorque();
}

void WheelCollider_set_brakeTorque(MonoObject* self, float value)
{
    SelfPhysics<WheelCollider>(self).SetBrakeTorque(value);
}

float WheelCollider_get_steerAngle(MonoObject* self)
{
    return SelfPhysics<WheelCollider>(self).GetSteerAngle();
}

void WheelCollider_set_steerAngle(MonoObject* self, float value)
{
    SelfPhysics<WheelCollider>(self).SetSteerAngle(value);
}

ScriptingBool WheelCollider_get_isGrounded(MonoObject* self)
{
    return ToScriptingBool(SelfPhysics<WheelCollider>(self).IsGrounded());
}

// Read only: no binding here sets the speed of the wheel.
float WheelCollider_get_rpm(MonoObject* self)
{
    return SelfPhysics<WheelCollider>(self).GetRpm();
}

ScriptingBool WheelCollider_GetGroundHit(MonoObject* self, WheelHit* hit)
{
    // The engine writes into this local and not into the caller's record, which is what keeps that
    // record untouched on failure.
    WheelHit found;
    // Without a contact the caller's hit is left as it was.
    if (!SelfPhysics<WheelCollider>(self).GetGroundHit(found))
        return ToScriptingBool(false);
    Collider* collider = found.collider;
    // The same exchange as in ToManagedHit, done by hand because WheelHit is another type. It
    // happens before the copy, so the caller's record at no point holds a native pointer.
    found.collider = reinterpret_cast<Collider*>(GetOrCreateManagedPeer(collider));
    *hit = found;
    return ToScriptingBool(true);
}

// --- KorvuEngine.CharacterController -------------------------------------------------------------

ScriptingBool CharacterController_INTERNAL_CALL_SimpleMove(MonoObject* self, Vector3f* speed)
{
    // Returns only a yes or no, while Move below returns an integer of flags.
    return ToScriptingBool(SelfPhysics<CharacterController>(self).SimpleMove(*speed));
}

// The motion is passed on unchanged and is not scaled by time here. The engine's collision flags
// come back untranslated, so their bits have to match the managed enumeration.
int32_t CharacterController_INTERNAL_CALL_Move(MonoObject* self, Vector3f* motion)
{
    return SelfPhysics<CharacterController>(self).Move(*motion);
}

ScriptingBool CharacterController_get_isGrounded(MonoObject* self)
{
    return ToScriptingBool(SelfPhysics<CharacterController>(self).IsGrounded());
}

// Read only among these bindings; a script moves the controller through SimpleMove or Move and
// reads the velocity afterwards.
void CharacterController_INTERNAL_get_velocity(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<CharacterController>(self).GetVelocity();
}

// Asks the controller for its flags without moving it, so a script need not keep the value that
// Move returned.
int32_t CharacterController_get_collisionFlags(MonoObject* self)
{
    return SelfPhysics<CharacterController>(self).GetCollisionFlags();
}

float CharacterController_get_radius(MonoObject* self)
{
    return SelfPhysics<CharacterController>(self).GetRadius();
}

void CharacterController_set_radius(MonoObject* self, float value)
{
    SelfPhysics<CharacterController>(self).SetRadius(value);
}

float CharacterController_get_height(MonoObject* self)
{
    return SelfPhysics<CharacterController>(self).GetHeight();
}

// Sets the height alone; radius and centre have their own setters and are not adjusted here.
void CharacterController_set_height(MonoObject* self, float value)
{
    SelfPhysics<CharacterController>(self).SetHeight(value);
}

void CharacterController_INTERNAL_get_center(MonoObject* self, Vector3f* value)
{
    *value = SelfPhysics<CharacterController>(self).GetCenter();
}

void CharacterController_INTERNAL_set_center(MonoObject* self, Vector3f* value)
{
    SelfPhysics<CharacterController>(self).SetCenter(*value);
}

float CharacterController_get_slopeLimit(MonoObject* self)
{
    return SelfPhysics<CharacterController>(self).GetSlopeLimit();
}

// The limit is passed through without a change of unit, so script and engine have to use the same
// one.
void CharacterController_set_slopeLimit(MonoObject* self, float value)
{
    SelfPhysics<CharacterController>(self).SetSlopeLimit(value);
}

float CharacterController_get_stepOffset(MonoObject* self)
{
    return SelfPhysics<CharacterController>(self).GetStepOffset();
}

void CharacterController_set_stepOffset(MonoObject* self, float value)
{
    SelfPhysics<CharacterController>(self).SetStepOffset(value);
}

ScriptingBool CharacterController_get_detectCollisions(MonoObject* self)
{
    return ToScriptingBool(SelfPhysics<CharacterController>(self).GetDetectCollisions());
}

// A flag of the controller itself, separate from the one that Rigidbody_set_detectCollisions sets
// on a body.
void CharacterController_set_detectCollisions(MonoObject* self, ScriptingBool value)
{
    SelfPhysics<CharacterController>(self).SetDetectCollisions(value != 0);
}

#include "Runtime/ExportGenerated/StandalonePlayer/NewDynamicsRegistration.gen.h"
