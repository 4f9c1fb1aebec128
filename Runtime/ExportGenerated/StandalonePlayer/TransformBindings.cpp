// KorvuEngine.Transform: positions, rotations and scales in world and local space, the hierarchy,
// and conversions between spaces.

#include "Runtime/ExportGenerated/StandalonePlayer/TransformBindings.gen.h"
#include "Runtime/ExportGenerated/StandalonePlayer/ScriptingBool.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// Moves poses, matrices and hierarchy links between scripts and native transforms. Vectors,
// quaternions and matrices cross by pointer, with results written through the last argument, while
// related transforms are returned as managed peers. Each call resolves its own object again
// through this helper, whose result is dereferenced untested, so it depends on
// ResolveWrapperOrThrow raising for a dead object. A parent argument is resolved without raising,
// and each caller decides what null means.
Transform& SelfTransform(MonoObject* self)
{
    return *ResolveWrapperOrThrow<Transform>(self);
}
}

void Transform_INTERNAL_get_position(MonoObject* self, Vector3f* value)
{
    *value = SelfTransform(self).GetPosition();
}

void Transform_INTERNAL_set_position(MonoObject* self, Vector3f* value)
{
    SelfTransform(self).SetPosition(*value);
}

void Transform_INTERNAL_get_localPosition(MonoObject* self, Vector3f* value)
{
    *value = SelfTransform(self).GetLocalPosition();
}

void Transform_INTERNAL_set_localPosition(MonoObject* self, Vector3f* value)
{
    SelfTransform(self).SetLocalPosition(*value);
}

void Transform_INTERNAL_get_localEulerAngles(MonoObject* self, Vector3f* value)
{
    *value = SelfTransform(self).GetLocalEulerAngles();
}

void Transform_INTERNAL_set_localEulerAngles(MonoObject* self, Vector3f* value)
{
    SelfTransform(self).SetLocalEulerAngles(*value);
}

void Transform_INTERNAL_get_rotation(MonoObject* self, Quaternionf* value)
{
    *value = SelfTransform(self).GetRotation();
}

void Transform_INTERNAL_set_rotation(MonoObject* self, Quaternionf* value)
{
    SelfTransform(self).SetRotation(*value);
}

void Transform_INTERNAL_get_localRotation(MonoObject* self, Quaternionf* value)
{
    *value = SelfTransform(self).GetLocalRotation();
}

void Transform_INTERNAL_set_localRotation(MonoObject* self, Quaternionf* value)
{
    SelfTransform(self).SetLocalRotation(*value);
}

void Transform_INTERNAL_get_localScale(MonoObject* self, Vector3f* value)
{
    *value = SelfTransform(self).GetLocalScale();
}

void Transform_INTERNAL_set_localScale(MonoObject* self, Vector3f* value)
{
    SelfTransform(self).SetLocalScale(*value);
}

MonoObject* Transform_get_parent(MonoObject* self)
{
    return GetOrCreateManagedPeer(SelfTransform(self).GetParent());
}

// A null or dead parent detaches; the world pose is kept either way.
void Transform_set_parent(MonoObject* self, MonoObject* parent)
{
    Transform& transform = SelfTransform(self);
    // The static_cast is unchecked and relies on the class ID given to ResolveWrapper to keep out
    // other kinds of object.
    transform.SetParent(static_cast<Transform*>(ResolveWrapper(parent, ClassID::Transform)), true);
}

void Transform_INTERNAL_get_worldToLocalMatrix(MonoObject* self, Matrix4x4f* value)
{
    *value = SelfTransform(self).GetWorldToLocalMatrix();
}

void Transform_INTERNAL_get_localToWorldMatrix(MonoObject* self, Matrix4x4f* value)
{
    *value = SelfTransform(self).GetLocalToWorldMatrix();
}

// Without a usable up vector the forward axis is still turned to the target; a target at the
// transform's own position leaves the rotation alone.
void Transform_INTERNAL_CALL_LookAt(MonoObject* self, Vector3f* worldPosition, Vector3f* worldUp)
{
    Transform& transform = SelfTransform(self);
    // Points from the transform to the target: from (1, 0, 0) to (1, 0, 5) it is (0, 0, 5). It is
    // not normalized yet.
    Vector3f direction = *worldPosition - transform.GetPosition();
    Quaternionf rotation;
    // A false result means no rotation could be built from the direction and the up vector
    // together, so the code below goes on with the direction alone.
    if (LookRotation(direction, *worldUp, rotation))
    {
        transform.SetRotation(rotation);
        return;
    }
    float length = Magnitude(direction);
    // Must come before the division below, which would otherwise divide by zero or blow up a tiny,
    // meaningless direction.
    if (length <= 0.00001f)
        return;
    Matrix3x3f matrix;
    // Turns the local forward axis onto the unit direction. For a target straight above, (0, 5, 0)
    // becomes (0, 1, 0) and z is turned onto y. The up vector plays no part, so the roll is
    // whatever this shortest description of the turn yields.
    matrix.SetFromToRotation(Vector3f(0.0f, 0.0f, 1.0f), direction / length);
    transform.SetRotation(MatrixToQuaternion(matrix));
}

void Transform_INTERNAL_CALL_TransformDirection(MonoObject* self, Vector3f* direction, Vector3f* result)
{
    *result = SelfTransform(self).TransformDirection(*direction);
}

void Transform_INTERNAL_CALL_InverseTransformDirection(MonoObject* self, Vector3f* direction, Vector3f* result)
{
    *result = SelfTransform(self).InverseTransformDirection(*direction);
}

void Transform_INTERNAL_CALL_TransformPoint(MonoObject* self, Vector3f* position, Vector3f* result)
{
    *result = SelfTransform(self).TransformPoint(*position);
}

void Transform_INTERNAL_CALL_InverseTransformPoint(MonoObject* self, Vector3f* position, Vector3f* result)
{
    *result = SelfTransform(self).InverseTransformPoint(*position);
}

MonoObject* Transform_get_root(MonoObject* self)
{
    return GetOrCreateManagedPeer(SelfTransform(self).GetRoot());
}

int32_t Transform_get_childCount(MonoObject* self)
{
    return SelfTransform(self).GetChildrenCount();
}

int32_t Transform_GetChildCount(MonoObject* self)
{
    return SelfTransform(self).GetChildrenCount();
}

// Children that cannot be re-parented stay; one pass over the children present at the start.
void Transform_DetachChildren(MonoObject* self)
{
    Transform& transform = SelfTransform(self);
    // The children are listed before any is detached, because detaching changes the list being
    // indexed: with A, B and C, removing A at index 0 moves B there, and index 1 would then be C.
    std::vector<InstanceID> children;
    for (int i = 0; i < transform.GetChildrenCount(); ++i)
        if (Transform* child = transform.GetChild(i))
            children.push_back(child->GetInstanceID());
    // IDs are kept instead of pointers so that a child destroyed while its siblings are being
    // detached is simply not found. The dynamic_cast passes null through and filters out anything
    // that is not a Transform.
    for (InstanceID id : children)
        if (Transform* child = dynamic_cast<Transform*>(Object::FindByInstanceID(id)))
            child->SetParent(nullptr, true);
}

MonoObject* Transform_Find(MonoObject* self, MonoString* name)
{
    Transform& transform = SelfTransform(self);
    // The temporary UTF-8 string lives until the end of the full expression, so the pointer stays
    // valid for the whole search.
    return GetOrCreateManagedPeer(transform.Find(BindingStringToUtf8(name).c_str()));
}

void Transform_INTERNAL_get_lossyScale(MonoObject* self, Vector3f* value)
{
    *value = SelfTransform(self).GetLossyScale();
}

ScriptingBool Transform_IsChildOf(MonoObject* self, MonoObject* parent)
{
    Transform& transform = SelfTransform(self);
    Transform* other = static_cast<Transform*>(ResolveWrapper(parent, ClassID::Transform));
    // Null is an error here, whereas Transform_set_parent takes it as a request to detach.
    if (other == nullptr)
        ThrowNullReferenceEmpty();
    return transform.IsChildOf(other) ? 1 : 0;
}

void Transform_INTERNAL_CALL_RotateAround(MonoObject* self, Vector3f* axis, float angle)
{
    SelfTransform(self).RotateAround(*axis, angle);
}

void Transform_INTERNAL_CALL_RotateAroundLocal(MonoObject* self, Vector3f* axis, float angle)
{
    SelfTransform(self).RotateAroundLocal(*axis, angle);
}

MonoObject* Transform_GetChild(MonoObject* self, int32_t index)
{
    Transform& transform = SelfTransform(self);
    // With three children the valid indices are 0 to 2; with none, every index raises. The test
    // stands before GetChild so that no index outside the list reaches it.
    if (index < 0 || index >= transform.GetChildrenCount())
        RaiseKorvuException("Transform child out of bounds");
    return GetOrCreateManagedPeer(transform.GetChild(index));
}

// The module's registration, compiled with the bodies so that each boundary inlines the body it calls.
#include "Runtime/ExportGenerated/StandalonePlayer/TransformRegistration.gen.h"
