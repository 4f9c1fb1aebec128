/*
 * Keeps each transform's position, rotation and scale relative to its parent and derives world
 * values by walking up the father links. Setters store the local value, then SendTransformChanged
 * clears the cached matrix, tells the game object and goes on down through the children.
 * CalculateLocalToWorldMatrix fills the cache again on demand, from the top of the chain down.
 * Receivers may destroy transforms during a notification, so code that goes on after one first
 * asks whether its transform is still alive. The father link and the child list record the same
 * hierarchy twice; SetParent updates both, and CheckConsistency brings them back into agreement.
 */
#include "Runtime/Graphics/Transform.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "Runtime/BaseClasses/ObjectSurvival.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(Transform)
IMPLEMENT_OBJECT_SERIALIZE(Transform)

namespace
{
// Float value of 0.0001 (9.9999997e-05); each difference is rounded to float before the test.
constexpr float kScaleEpsilon = 0.0001f;
// Components with a smaller magnitude have the inverse 0.
constexpr float kInverseScaleEpsilon = 0.00001f;
// Axes with a smaller squared length do not rotate.
constexpr float kAxisEpsilon = 0.00001f;
constexpr float kDegreesToRadians = 0.017453292f;
// One float step below the float nearest 180 / pi.
constexpr float kRadiansToDegrees = 57.2957763671875f;
// The cached computation fills at most this many transforms in one pass (this transform and 30
// ancestors).
constexpr int kMaxCachedChain = 31;

// Depth of nested Transform::Find calls in the process.
int gFindNesting = 0;

// The transforms whose children are being walked down (notifications, messages to the
// hierarchy), innermost last. Receivers may destroy any of them; each gets its survival check just
// before the first receiver below it runs, so walks that reach no receiver look nothing up. The
// transforms with a check are always the outermost ones. Main thread only.
struct ChildWalk
{
    // Not owned. Once a receiver has run it may dangle, and the survival check tells whether it
    // does.
    Transform* transform;
    std::optional<ObjectSurvivalCheck> survival;
};
std::vector<ChildWalk> gChildWalks;

// Holds one entry of gChildWalks for the length of a walk. Scopes nest strictly, so pop_back
// removes the scope's own entry; a copy would pop a second one.
struct ChildWalkScope
{
    explicit ChildWalkScope(Transform* transform) : index(gChildWalks.size())
    {
        gChildWalks.push_back({transform, std::nullopt});
    }
    ~ChildWalkScope() { gChildWalks.pop_back(); }
    ChildWalkScope(const ChildWalkScope&) = delete;
    ChildWalkScope& operator=(const ChildWalkScope&) = delete;
    // Null while no receiver has run below the transform.
    const ObjectSurvivalCheck* Survival() const
    {
        // The pointer is good until the next push or pop, since the entries lie in a vector, so
        // WalkChildren fetches it anew after each call.
        const std::optional<ObjectSurvivalCheck>& survival = gChildWalks[index].survival;
        return survival ? &*survival : nullptr;
    }

    // An index rather than a pointer to the entry: nested walks push onto gChildWalks, which may
    // move its entries.
    size_t index;
};

struct FindNestingScope
{
    // Counts before Find tests the limit, so the destructor's decrement matches on the early
    // return too.
    FindNestingScope() { gFindNesting++; }
    ~FindNestingScope() { gFindNesting--; }
    FindNestingScope(const FindNestingScope&) = delete;
    FindNestingScope& operator=(const FindNestingScope&) = delete;
};

// 0.5 gives 2, while 0.000001 gives 0 instead of a huge factor. Not-a-number fails the comparison
// and gives 0 as well.
float InverseSafe(float s)
{
    return std::fabs(s) > kInverseScaleEpsilon ? 1.0f / s : 0.0f;
}

Vector3f InverseSafe(const Vector3f& s)
{
    return Vector3f(InverseSafe(s.x), InverseSafe(s.y), InverseSafe(s.z));
}

// Rotation of angle radians about a unit axis.
Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle)
{
    // A rotation quaternion holds the sine and cosine of half its angle: a half turn about y
    // becomes roughly (0, 1, 0, 0).
    float half = angle / 2.0f;
    float s = std::sin(half);
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
}

// Returns the first match, or -1. CheckConsistency relies on getting the first one to recognise a
// second entry of the same child.
int FindChildIndex(const Transform::TransformComList& list, InstanceID id)
{
    for (size_t i = 0; i < list.size(); i++)
    {
        if (list[i].GetInstanceID() == id)
            return int(i);
    }
    return -1;
}

// Closes the gap by shifting, so the order of the children stays: erasing index 0 of a, b, c
// leaves b, c. The index must lie within the list. Loops that erase stay at the same index to
// reach the entry that moved in.
void EraseChildAt(Transform::TransformComList& list, size_t index)
{
    for (size_t i = index + 1; i < list.size(); i++)
        list[i - 1] = list[i];
    list.resize_uninitialized(list.size() - 1);
}

LazyObjectRef<Transform> MakeRef(Transform* transform)
{
    LazyObjectRef<Transform> ref;
    ref.SetObject(transform);
    return ref;
}

bool IsTransform(Object* object)
{
    return object != nullptr && object->IsDerivedFrom(ClassID::Transform);
}
}

Transform::Transform(MemoryLabel& label, CreationMode mode)
    : Component(label, mode)
    , m_InternalTransformType(kNoScaleTransform)
    , m_Children(label)
    , m_CachedTransformType(kNoScaleTransform)
    , m_HasCachedTransformMatrix(false)
{
}

Transform::~Transform() = default;

void Transform::Reset()
{
    Super::Reset();
    m_LocalRotation = Quaternionf::identity;
    m_LocalPosition = Vector3f::zero;
    m_LocalScale = Vector3f::one;
    // The scale mode is derived from m_LocalScale and has to follow each change of it, because
    // GetLocalMatrix leaves the scale out when the mode says there is none.
    UpdateScaleMode();
}

// Sorts a scale into a mode: (1, 1, 1) has no scale, (2, 2, 2) is uniform, (1, 2, 1) is
// non-uniform. Zero or negative components add the odd-negative flag, whatever their number.
int Transform::CalculateScaleMode(const Vector3f& scale)
{
    // A not-a-number difference fails the comparison: the scale counts as not uniform.
    float dxy = scale.x - scale.y;
    float dyz = scale.y - scale.z;
    bool uniform = std::fabs(dxy) < kScaleEpsilon && std::fabs(dyz) < kScaleEpsilon;
    // In the sign tests a not-a-number component counts as positive.
    auto positive = [](float v) { return !(v <= 0.0f); };
    if (uniform)
    {
        float dx1 = scale.x - 1.0f;
        if (std::fabs(dx1) < kScaleEpsilon)
            return kNoScaleTransform;
        // Equal negative components, such as (-1, -1, -1), mirror the object, so they take the
        // non-uniform path although all three agree. (0, 0, 0) ends up here too.
        return positive(scale.x) ? kUniformScaleTransform : kNonUniformScaleTransform | kOddNegativeScaleTransform;
    }
    if (positive(scale.x) && positive(scale.y) && positive(scale.z))
        return kNonUniformScaleTransform;
    // The flag is provisional: (-1, -2, 1) gets it with two negative components.
    // PostProcessTransformType drops it when the world scale has an even number of negative axes.
    return kNonUniformScaleTransform | kOddNegativeScaleTransform;
}

// --- Notification ----------------------------------------------------------------------------

template<class Call>
bool Transform::WalkChildren(Call call)
{
    // Returns false when a receiver destroyed this transform; the caller must then leave without
    // touching a member.
    if (m_Children.empty())
        return true;
    ChildWalkScope walk(this);
    for (size_t i = 0; i < m_Children.size();)
    {
        Transform* child = m_Children[i].Resolve();
        if (child == nullptr)
        {
            // An entry that does not resolve is passed over and stays in the list; removing it is
            // left to CheckConsistency.
            i++;
            continue;
        }
        call(*child);
        // Set during the call as soon as a receiver ran somewhere below. From then on neither this
        // transform nor its child list can be taken for granted.
        const ObjectSurvivalCheck* self = walk.Survival();
        if (self == nullptr)
        {
            i++; // no receiver ran: the hierarchy is as it was
            continue;
        }
        // The transform is gone, and m_Children with it. Leaving is still possible because the
        // scope's destructor touches gChildWalks and not the transform.
        if (!self->Alive())
            return false;
        // Unless the entry still holds the child just called, that one went away and the next
        // child moved into its index.
        if (i < m_Children.size() && m_Children[i].GetWord() == reinterpret_cast<uintptr_t>(child))
            i++;
    }
    return true;
}

// Returns false when a receiver destroyed this transform. Without a game object nobody is called,
// which counts as success.
bool Transform::SendToGameObject(const MessageIdentifier& message, const MessagePayload& payload)
{
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr)
        return true;
    // Goes from the innermost walk outwards and stops at the first that has a check, as those
    // further out have theirs already. This must happen before the message is sent, while the
    // walked transforms still exist.
    for (auto walk = gChildWalks.rbegin(); walk != gChildWalks.rend() && !walk->survival; ++walk)
        walk->survival.emplace(*walk->transform);
    ObjectSurvivalCheck self(*this);
    go->SendMessageToComponents(message, payload);
    return self.Alive();
}

bool Transform::SendTransformChanged(int mask)
{
    // Cleared before the message goes out, so a receiver that asks for this matrix has it built
    // from the new values.
    m_HasCachedTransformMatrix = false;
    if (GameObject* go = GetGameObjectPtr())
    {
        // -1 means the set of supported messages has not been collected yet. Without the
        // transform-changed bit the send is skipped, and the walks above need no survival checks.
        int supported = go->GetSupportedMessages();
        if (supported == -1)
            supported = go->CollectSupportedMessages();
        if ((supported & kSupportsTransformChanged) &&
            !SendToGameObject(kOnTransformChanged, MessagePayload::FromInt(mask)))
            return false;
    }
    // A change of the parent always moves the children.
    return WalkChildren([mask](Transform& child) { child.SendTransformChanged(mask | kPositionChanged); });
}

// Clears the whole subtree without sending a message. No receiver can run here, so the loop does
// without the survival checks of WalkChildren.
void Transform::InvalidateTransformCache()
{
    m_HasCachedTransformMatrix = false;
    for (size_t i = 0; i < m_Children.size(); i++)
    {
        if (Transform* child = m_Children[i].Resolve())
            child->InvalidateTransformCache();
    }
}

int Transform::GetSupportedMessages()
{
    GameObject* go = GetGameObjectPtr();
    return go != nullptr && go->HasMessageReceiver(kOnTransformChanged) ? kSupportsTransformChanged : 0;
}

void Transform::SendMessageToHierarchy(const MessageIdentifier& message, const MessagePayload& payload)
{
    // This object hears the message before its children do. If a receiver destroys the transform,
    // m_Children is gone and the walk must not start.
    if (!SendToGameObject(message, payload))
        return;
    WalkChildren([&message, &payload](Transform& child) { child.SendMessageToHierarchy(message, payload); });
}

// --- Local values ----------------------------------------------------------------------------

void Transform::SetLocalPosition(const Vector3f& position)
{
    m_LocalPosition = position;
    SendTransformChanged(kPositionChanged);
}

void Transform::SetLocalRotation(const Quaternionf& rotation)
{
    // Stored at unit length, because Conjugate serves as the inverse rotation throughout and is
    // one for unit quaternions alone.
    m_LocalRotation = QuaternionNormalizeSafe(rotation);
    SendTransformChanged(kRotationChanged);
}

void Transform::SetLocalScale(const Vector3f& scale)
{
    m_LocalScale = scale;
    // Ahead of the notification, since a receiver may ask for the matrix, and that depends on the
    // scale mode.
    UpdateScaleMode();
    SendTransformChanged(kPositionChanged | kRotationChanged | kScaleChanged);
}

void Transform::SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    // All three values are in place before the single notification, so a receiver does not see a
    // half-changed pose.
    m_LocalPosition = position;
    m_LocalRotation = QuaternionNormalizeSafe(rotation);
    m_LocalScale = scale;
    UpdateScaleMode();
    SendTransformChanged(kPositionChanged | kRotationChanged | kScaleChanged);
}

void Transform::SetLocalEulerAngles(const Vector3f& degrees)
{
    Quaternionf rotation = EulerToQuaternion(degrees * kDegreesToRadians);
    m_LocalRotation = QuaternionNormalizeSafe(rotation);
    SendTransformChanged(kRotationChanged);
}

Vector3f Transform::GetLocalEulerAngles() const
{
    return QuaternionToEuler(QuaternionNormalizeSafe(m_LocalRotation)) * kRadiansToDegrees;
}

// --- World values ----------------------------------------------------------------------------

void Transform::GetPositionAndRotation(Vector3f& position, Quaternionf& rotation)
{
    Vector3f p = m_LocalPosition;
    Quaternionf r = m_LocalRotation;
    // Each ancestor applies its scale, then its rotation, then its position. With a parent at (10,
    // 0, 0) of scale 2 and no rotation, a local position of (1, 0, 0) becomes (12, 0, 0). The
    // rotation is a plain product in which scale, and so any mirroring, plays no part.
    for (Transform* a = GetParent(); a != nullptr; a = a->GetParent())
    {
        p = a->m_LocalPosition + RotateVector(a->m_LocalRotation, Scale(a->m_LocalScale, p));
        r = QuaternionMultiply(a->m_LocalRotation, r);
    }
    position = p;
    rotation = r;
}

Vector3f Transform::GetPosition()
{
    Vector3f p = m_LocalPosition;
    for (Transform* a = GetParent(); a != nullptr; a = a->GetParent())
        p = a->m_LocalPosition + RotateVector(a->m_LocalRotation, Scale(a->m_LocalScale, p));
    return p;
}

Quaternionf Transform::GetRotation()
{
    Quaternionf r = m_LocalRotation;
    for (Transform* a = GetParent(); a != nullptr; a = a->GetParent())
        r = QuaternionMultiply(a->m_LocalRotation, r);
    return r;
}

// Takes the parent's rotation off from the left: under a parent turned 90 degrees about y, a world
// rotation of 90 degrees about y becomes the identity. At a root the world rotation is already the
// local one.
Quaternionf Transform::WorldToLocalRotation(const Quaternionf& rotation)
{
    Transform* parent = GetParent();
    return parent != nullptr ? QuaternionMultiply(Conjugate(parent->GetRotation()), rotation) : rotation;
}

Vector3f Transform::TransformPoint(const Vector3f& point)
{
    Vector3f p = point;
    for (Transform* t = this; t != nullptr; t = t->GetParent())
        p = t->m_LocalPosition + RotateVector(t->m_LocalRotation, Scale(t->m_LocalScale, p));
    return p;
}

// The exact steps of TransformPoint in reverse. The recursion reaches the root first, because the
// outermost transform was applied last and has to be undone first.
Vector3f Transform::InverseTransformPoint(const Vector3f& point)
{
    Vector3f q = point;
    if (Transform* parent = GetParent())
        q = parent->InverseTransformPoint(q);
    q = RotateVector(Conjugate(m_LocalRotation), q - m_LocalPosition);
    // An axis with a scale near 0 has the inverse 0, so the point's coordinate on it becomes 0 and
    // cannot be recovered.
    if (m_InternalTransformType != kNoScaleTransform)
        q = Scale(q, InverseSafe(m_LocalScale));
    return q;
}

// Applies rotation alone: position and scale of the chain have no effect, and unit rotations keep
// the length of the direction.
Vector3f Transform::TransformDirection(const Vector3f& direction)
{
    return RotateVector(GetRotation(), direction);
}

Vector3f Transform::InverseTransformDirection(const Vector3f& direction)
{
    return RotateVector(Conjugate(GetRotation()), direction);
}

void Transform::SetPosition(const Vector3f& position)
{
    SetPositionSilently(position);
    SendTransformChanged(kPositionChanged);
}

// Tells no receiver and leaves the cached matrix as it was. The caller has to follow with a
// notification or InvalidateTransformCache, as SetPosition does.
void Transform::SetPositionSilently(const Vector3f& position)
{
    Transform* parent = GetParent();
    m_LocalPosition = parent != nullptr ? parent->InverseTransformPoint(position) : position;
}

void Transform::SetRotation(const Quaternionf& rotation)
{
    m_LocalRotation = QuaternionNormalizeSafe(WorldToLocalRotation(rotation));
    SendTransformChanged(kRotationChanged);
}

void Transform::SetRotationUnnormalized(const Quaternionf& rotation)
{
    // Stores the length as given, so the caller should pass a unit quaternion; the inverses made
    // with Conjugate depend on it.
    m_LocalRotation = WorldToLocalRotation(rotation);
    SendTransformChanged(kRotationChanged);
}

void Transform::SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation)
{
    SetPositionAndRotationSilently(position, rotation);
    SendTransformChanged(kPositionChanged | kRotationChanged);
}

void Transform::SetPositionAndRotationSilently(const Vector3f& position, const Quaternionf& rotation)
{
    SetPositionSilently(position);
    m_LocalRotation = QuaternionNormalizeSafe(WorldToLocalRotation(rotation));
}

void Transform::RotateAround(const Vector3f& worldAxis, float angle)
{
    // The axis is brought into this transform's own space and the turn multiplied on the right,
    // which equals turning the world rotation about the world axis.
    Vector3f axis = RotateVector(Conjugate(GetRotation()), worldAxis);
    // Written as a negation so that a not-a-number axis is turned away too. The limit applies to
    // the squared length, so axes shorter than about 0.003 do nothing.
    if (!(SqrMagnitude(axis) > kAxisEpsilon))
        return;
    // Normalised each time, or the rounding errors of many small turns would add up in the length.
    m_LocalRotation = QuaternionNormalize(QuaternionMultiply(m_LocalRotation, AxisAngleToQuaternion(Normalize(axis), angle)));
    SendTransformChanged(kRotationChanged);
}

void Transform::RotateAroundLocal(const Vector3f& localAxis, float angle)
{
    if (!(SqrMagnitude(localAxis) > kAxisEpsilon))
        return;
    // Multiplied on the left, so the axis is taken in the parent's space and not in the space of
    // the rotated transform.
    Quaternionf r = QuaternionMultiply(AxisAngleToQuaternion(Normalize(localAxis), angle), m_LocalRotation);
    m_LocalRotation = QuaternionNormalize(r);
    SendTransformChanged(kRotationChanged);
}

// Multiplies rotation times scale from the root down to here. Below a non-uniformly scaled parent,
// a rotated child gets shear, which no rotation with three scale factors can express.
Matrix3x3f Transform::GetWorldRotationAndScale()
{
    Matrix3x3f local;
    QuaternionToMatrix3x3(m_LocalRotation, local);
    Matrix3x3f scale;
    scale.SetScale(m_LocalScale);
    local.MultiplyInPlace(scale);
    Transform* parent = GetParent();
    if (parent == nullptr)
        return local;
    Matrix3x3f world = parent->GetWorldRotationAndScale();
    world.MultiplyInPlace(local);
    return world;
}

Matrix3x3f Transform::GetWorldScale()
{
    Matrix3x3f scale;
    // Taking the world rotation off from the left leaves the scale: its factors on the diagonal,
    // shear in the other elements.
    QuaternionToMatrix3x3(Conjugate(GetRotation()), scale);
    scale.MultiplyInPlace(GetWorldRotationAndScale());
    return scale;
}

// Keeps the diagonal and drops the shear. Unrotated scales of 2 and 3 on parent and child give 6.
Vector3f Transform::GetLossyScale()
{
    Matrix3x3f scale = GetWorldScale();
    return Vector3f(scale[0], scale[4], scale[8]);
}

void Transform::SetWorldRotationAndScale(const Matrix3x3f& worldRotationAndScale)
{
    // With the own scale at one, the matrix below holds the parents' part and the own rotation,
    // and its inverse times the wanted matrix leaves the local scale. Under a parent of scale 2, a
    // wanted 6 gives 0.5 * 6 = 3. The rotation must therefore be final before this call.
    m_LocalScale = Vector3f::one;
    Matrix3x3f inverse = GetWorldRotationAndScale();
    inverse.Invert();
    inverse.MultiplyInPlace(worldRotationAndScale);
    // Shear in the wanted matrix falls away here, so the world result can differ from the request
    // under a rotated, non-uniformly scaled parent.
    m_LocalScale = Vector3f(inverse[0], inverse[4], inverse[8]);
    UpdateScaleMode();
    SendTransformChanged(kPositionChanged | kRotationChanged | kScaleChanged);
}

// --- Matrices --------------------------------------------------------------------------------

Matrix4x4f Transform::GetLocalMatrix() const
{
    Matrix4x4f m;
    if (m_InternalTransformType == kNoScaleTransform)
        m.SetTR(m_LocalPosition, m_LocalRotation);
    else
        m.SetTRS(m_LocalPosition, m_LocalRotation, m_LocalScale);
    return m;
}

// Expects the ORed modes of a whole chain and settles contradictions between them: non-uniform
// outranks uniform, and the odd-negative flag is checked against the real world scale.
int Transform::PostProcessTransformType(int type)
{
    if (type & kNonUniformScaleTransform)
        type &= ~kUniformScaleTransform;
    if (type & kOddNegativeScaleTransform)
    {
        // A diagonal element of exactly 0 does not count as negative.
        Matrix3x3f scale = GetWorldScale();
        // Two unrotated transforms of scale (-1, 1, 1) both bring the flag, but together they have
        // no negative axis, so it goes. A single (-1, -1, -1) has three and keeps it.
        int negative = (scale[0] < 0.0f) + (scale[4] < 0.0f) + (scale[8] < 0.0f);
        if (negative % 2 == 0)
            type &= ~kOddNegativeScaleTransform;
    }
    return type;
}

int Transform::CalculateLocalToWorldMatrix(Matrix4x4f& matrix)
{
    if (!m_HasCachedTransformMatrix)
    {
        // Collect this transform and its uncached ancestors, up to the first cached one (the
        // anchor). A longer uncached chain gets the ancestor beyond it computed and cached first,
        // by the same pass, so every transform of the chain ends up cached.
        Transform* chain[kMaxCachedChain];
        int count = 0;
        // Index 0 is this transform and higher indices lie further up, so the fill loop runs
        // backwards.
        chain[count++] = this;
        Transform* anchor = GetParent();
        while (anchor != nullptr && !anchor->m_HasCachedTransformMatrix)
        {
            // In a chain of 40 uncached transforms, the call below caches the 9 topmost, and this
            // pass then fills the remaining 31. The recursion goes one level deeper per 31
            // transforms.
            if (count == kMaxCachedChain)
            {
                Matrix4x4f ignored;
                // The copy is not needed; the call is made for the cache it leaves in the anchor.
                anchor->CalculateLocalToWorldMatrix(ignored);
                break;
            }
            chain[count++] = anchor;
            anchor = anchor->GetParent();
        }

        // From the top down, each entry is the anchor of the next one below.
        int accumulated = anchor != nullptr ? anchor->m_CachedTransformType : 0;
        for (int i = count - 1; i >= 0; i--)
        {
            Transform& entry = *chain[i];
            Matrix4x4f local = entry.GetLocalMatrix();
            // The parent's matrix stands on the left, so a point goes through the local matrix
            // first.
            if (anchor != nullptr)
                MultiplyMatrices4x4(anchor->m_CachedTransformMatrix, local, entry.m_CachedTransformMatrix);
            else
                entry.m_CachedTransformMatrix = local;
            // Collects the raw modes, which can bring back an odd-negative flag already dropped
            // further up. Each entry therefore judges the flag anew by its own world scale.
            accumulated |= entry.m_InternalTransformType;
            int type = accumulated | (anchor != nullptr ? anchor->m_CachedTransformType : 0);
            entry.m_CachedTransformType = entry.PostProcessTransformType(type);
            // Set after matrix and type are both stored, as the next entry below reads them
            // through the anchor.
            entry.m_HasCachedTransformMatrix = true;
            anchor = &entry;
        }
    }
    matrix = m_CachedTransformMatrix;
    return m_CachedTransformType;
}

Matrix4x4f Transform::GetLocalToWorldMatrix()
{
    Matrix4x4f m;
    CalculateLocalToWorldMatrix(m);
    return m;
}

Matrix4x4f Transform::GetWorldToLocalMatrix()
{
    Matrix4x4f m;
    // Inverts rotation and position together. The inverse scale goes on the left below because it
    // has to act last. This matrix is not cached; each call walks up to the root.
    m.SetTRInverse(m_LocalPosition, m_LocalRotation);
    if (m_InternalTransformType != kNoScaleTransform)
    {
        Matrix4x4f scale;
        scale.SetScale(InverseSafe(m_LocalScale));
        MultiplyMatrices4x4(scale, m, m);
    }
    if (Transform* parent = GetParent())
    {
        Matrix4x4f parentMatrix = parent->GetWorldToLocalMatrix();
        // A world point passes through the parent's inverse first, so that one stands on the
        // right.
        MultiplyMatrices4x4(m, parentMatrix, m);
    }
    return m;
}

// Scale is missing from the axes, not from the position: under a parent of scale 2 at the origin,
// a local position of (1, 0, 0) still lands at (2, 0, 0).
Matrix4x4f Transform::GetLocalToWorldMatrixNoScale()
{
    Vector3f p;
    Quaternionf r;
    GetPositionAndRotation(p, r);
    Matrix4x4f m;
    m.SetTR(p, r);
    return m;
}

Matrix4x4f Transform::GetWorldToLocalMatrixNoScale()
{
    Vector3f p;
    Quaternionf r;
    GetPositionAndRotation(p, r);
    Matrix4x4f m;
    m.SetTRInverse(p, r);
    return m;
}

int Transform::CalculateTransformMatrix(Matrix4x4f& matrix, float& uniformScale)
{
    matrix = GetLocalMatrix();
    int type = m_InternalTransformType;
    // Multiplying the x factors is enough for uniform scales, where 2 and 3 give 6. If a
    // non-uniform scale turns up in the chain, the product is discarded below.
    float scale = m_LocalScale.x;
    for (Transform* a = GetParent(); a != nullptr; a = a->GetParent())
    {
        MultiplyMatrices4x4(a->GetLocalMatrix(), matrix, matrix);
        type |= a->m_InternalTransformType;
        scale *= a->m_LocalScale.x;
    }
    uniformScale = scale;
    // Mirrored scales come here as well, since CalculateScaleMode sets the odd-negative flag
    // together with the non-uniform one. Other types need no further processing.
    if (type & kNonUniformScaleTransform)
    {
        // Scale must be applied separately: return the rotation-translation matrix.
        type = PostProcessTransformType(type);
        matrix = GetLocalToWorldMatrixNoScale();
        uniformScale = 1.0f;
    }
    return type;
}

int Transform::CalculateTransformMatrixNoScale(Matrix4x4f& matrix)
{
    int type = 0;
    for (Transform* t = this; t != nullptr; t = t->GetParent())
        type |= t->m_InternalTransformType;
    matrix = GetLocalToWorldMatrixNoScale();
    return PostProcessTransformType(type);
}

int Transform::GetWorldScaleMatrix(Matrix4x4f& matrix)
{
    Matrix4x4f localToWorld;
    int type = CalculateLocalToWorldMatrix(localToWorld);
    // Without scale in the chain the result would be the identity apart from rounding, so it is
    // set directly.
    if (!(type & (kUniformScaleTransform | kNonUniformScaleTransform)))
    {
        matrix.SetIdentity();
        return type;
    }
    // The inverse of position and rotation cancels those parts of the full matrix and leaves scale
    // and shear.
    Matrix4x4f inverse = GetWorldToLocalMatrixNoScale();
    MultiplyMatrices4x4(inverse, localToWorld, matrix);
    // Elements 12 to 14 are the translation. Both matrices share the same position, so what stands
    // here is rounding error.
    matrix[12] = matrix[13] = matrix[14] = 0.0f;
    return type;
}

int Transform::GetWorldNonUniformScaleMatrix(Matrix4x4f& matrix)
{
    Matrix4x4f localToWorld;
    int type = CalculateLocalToWorldMatrix(localToWorld);
    // A uniform scale gives the identity too; the caller learns of it from the returned type.
    if (!(type & kNonUniformScaleTransform))
    {
        matrix.SetIdentity();
        return type;
    }
    Matrix4x4f inverse = GetWorldToLocalMatrixNoScale();
    MultiplyMatrices4x4(inverse, localToWorld, matrix);
    matrix[12] = matrix[13] = matrix[14] = 0.0f;
    return type;
}

// --- Hierarchy -------------------------------------------------------------------------------

void Transform::RemoveChild(Transform* child)
{
    // Changes this list alone. The child's father link stays as it is, and a child that is not
    // listed is ignored.
    int index = FindChildIndex(m_Children, child->GetInstanceID());
    if (index >= 0)
        EraseChildAt(m_Children, size_t(index));
}

// Returns false when the move is refused and nothing has changed, true once the parent is set. The
// child goes to the end of the new parent's list, even when that is the old parent.
bool Transform::SetParent(Transform* newParent, bool keepWorldPose)
{
    // A transform cannot become its own descendant.
    for (Transform* t = newParent; t != nullptr; t = t->GetParent())
    {
        if (t == this)
            return false;
    }
    if (IsPrefabObject() || (newParent != nullptr && newParent->IsPrefabObject()))
    {
        ErrorStringObject("Setting the parent of a transform which resides in a prefab is disabled to prevent data corruption.",
                          GetInstanceID());
        return false;
    }

    // The world pose must be read before the links change, as afterwards it would be computed
    // through the new parent.
    Vector3f position;
    Quaternionf rotation;
    GetPositionAndRotation(position, rotation);
    Matrix3x3f rotationAndScale = GetWorldRotationAndScale();

    // Child lists and father link all change before the first message, so receivers see a
    // hierarchy that agrees with itself.
    if (Transform* oldParent = GetParent())
        oldParent->RemoveChild(this);
    if (newParent != nullptr)
        newParent->m_Children.push_back(MakeRef(this));
    m_Father.SetObject(newParent);

    // A receiver of the notifications may destroy this transform: the parent was set all the same.
    ObjectSurvivalCheck self(*this);
    if (keepWorldPose)
    {
        // Rotation comes before scale, because SetWorldRotationAndScale measures the local scale
        // against the current rotation. Each of these setters sends its own notification, hence
        // the survival check after each.
        SetRotation(rotation);
        if (!self.Alive())
            return true;
        SetPosition(position);
        if (!self.Alive())
            return true;
        SetWorldRotationAndScale(rotationAndScale);
        if (!self.Alive() || !SendTransformChanged(kParentingChanged))
            return true;
    }
    else if (!SendTransformChanged(kPositionChanged | kRotationChanged | kScaleChanged | kParentingChanged))
    {
        return true;
    }
    // Drops matrices that receivers had cached during the notifications, so the next request
    // builds them from the final values.
    InvalidateTransformCache();
    return true;
}

void Transform::RemoveFromParent()
{
    Transform* father = GetParent();
    if (father == nullptr)
        return;
    TransformComList& siblings = father->m_Children;
    // Shortcut without a search when this is the last child. Either way the father link of this
    // transform stays set.
    if (!siblings.empty() && siblings.back().GetInstanceID() == GetInstanceID())
        siblings.resize_uninitialized(siblings.size() - 1);
    else
        father->RemoveChild(this);
}

Transform* Transform::GetRoot()
{
    Transform* root = this;
    while (Transform* parent = root->GetParent())
        root = parent;
    return root;
}

// A transform counts as a child of itself.
bool Transform::IsChildOf(const Transform* other)
{
    if (other == nullptr)
        return false;
    for (Transform* t = this; t != nullptr; t = t->GetParent())
    {
        if (t == other)
            return true;
    }
    return false;
}

int Transform::CountAncestors()
{
    int count = 0;
    for (Transform* t = GetParent(); t != nullptr; t = t->GetParent())
        count++;
    return count;
}

// Resolves one path segment and leaves the rest to a nested call, so a path with more segments
// than kMaxFindNesting gives null. The path must not be null.
Transform* Transform::Find(const char* path)
{
    FindNestingScope scope;
    if (gFindNesting > kMaxFindNesting)
        return nullptr;

    if (path[0] == '/')
        return FindFromRoot(path);

    if (path[0] == '.' && path[1] == '.')
    {
        if (path[2] == '/')
        {
            // "../Arm" goes to the parent and looks for "Arm" there; at a root there is nothing
            // above and the search fails.
            Transform* parent = GetParent();
            return parent != nullptr ? parent->Find(path + 3) : nullptr;
        }
        if (path[2] == '\0')
            return GetParent();
        // Two dots followed by other characters: an ordinary name.
    }

    const char* slash = strchr(path, '/');
    // For "Arm/Hand" the segment is the first 3 characters. Lengths are compared as well, so a
    // child named "Ar" does not match.
    size_t segmentLength = slash != nullptr ? size_t(slash - path) : strlen(path);
    for (size_t i = 0; i < m_Children.size(); i++)
    {
        Transform* child = m_Children[i].Resolve();
        if (child == nullptr)
            continue;
        GameObject* go = child->GetGameObjectPtr();
        if (go == nullptr)
            continue;
        const char* name = go->GetName();
        if (strlen(name) != segmentLength || memcmp(name, path, segmentLength) != 0)
            continue;
        // The first matching child decides, even when the rest of the path is not found below it.
        return slash != nullptr ? child->Find(slash + 1) : child;
    }
    return nullptr;
}

Transform* Transform::FindFromRoot(const char* path)
{
    bool absolute = false;
    if (path[0] == '/')
    {
        path++;
        absolute = true;
    }
    if (path[0] == '\0')
        return nullptr;

    size_t pathLength = strlen(path);
    // Tagged objects are searched first, so among equal matches a tagged one wins.
    IntrusiveList<GameObject>* lists[2] = {&GameObject::GetTaggedList(), &GameObject::GetUntaggedList()};
    for (IntrusiveList<GameObject>* list : lists)
    {
        for (GameObject* go : *list)
        {
            // A candidate's name is a prefix of the path.
            const char* name = go->GetName();
            size_t nameLength = strlen(name);
            if (nameLength > pathLength || memcmp(name, path, nameLength) != 0)
                continue;
            Transform* transform = go->GetComponent<Transform>();
            if (transform == nullptr)
                continue;
            // A leading slash restricts the search to transforms without a parent; otherwise any
            // depth will do as a starting point.
            if (absolute && transform->GetParent() != nullptr)
                continue;
            // With the path "Arm/Hand" and a candidate "Arm", "/Hand" is left; the slash is
            // skipped and Find looks for "Hand" below it.
            const char* rest = path + nameLength;
            if (rest[0] == '/')
                rest++;
            if (rest[0] == '\0' && go->IsActive())
                return transform;
            Transform* found = transform->Find(rest);
            // An inactive hit does not end the search; the next candidate gets its turn.
            if (found != nullptr && found->IsActive())
                return found;
        }
    }
    return nullptr;
}

// --- Load ------------------------------------------------------------------------------------

void Transform::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    InvalidateTransformCache();
    // A load from disk sends no notification. Otherwise false means that a receiver destroyed this
    // transform, and no member may be touched afterwards.
    if (!(loadMode & kAfterLoadFromDisk) && !SendTransformChanged(kPositionChanged | kRotationChanged | kScaleChanged))
        return;
    UpdateScaleMode();
}

namespace
{
// The father of a transform read from a file, or null when it is missing or not a transform.
Transform* ResolveFatherChecked(LazyObjectRef<Transform>& father)
{
    Transform* t = father.Resolve();
    return IsTransform(t) ? t : nullptr;
}
}

void Transform::CheckConsistency()
{
    Super::CheckConsistency();

    float* values[10] = {&m_LocalRotation.x, &m_LocalRotation.y, &m_LocalRotation.z, &m_LocalRotation.w,
                         &m_LocalPosition.x, &m_LocalPosition.y, &m_LocalPosition.z,
                         &m_LocalScale.x,    &m_LocalScale.y,    &m_LocalScale.z};
    for (float* value : values)
    {
        // Not-a-number and infinity become 0 before the rotation is normalised and the scale mode
        // derived, so neither works on a broken value.
        if (!std::isfinite(*value))
            *value = 0.0f;
    }
    m_LocalRotation = QuaternionNormalizeSafe(m_LocalRotation);
    UpdateScaleMode();

    // A father that is not a transform, or a father chain that leads back here, would send every
    // upward walk astray or around forever: the link is cut.
    Transform* father = m_Father.Resolve();
    if (father != nullptr && !IsTransform(father))
    {
        ErrorStringObject("CheckConsistency: Transform parent is not a transform", GetInstanceID());
        m_Father.SetObject(nullptr);
        father = nullptr;
    }
    if (father != nullptr)
    {
        // Two walkers, one twice as fast, meet inside any cycle; the fast one passes every
        // transform of the cycle before they meet.
        Transform* slow = father;
        Transform* fast = father;
        bool cyclic = false;
        while (fast != nullptr && !cyclic)
        {
            if (fast == this)
            {
                cyclic = true;
                break;
            }
            // A father that is missing or not a transform ends the chain here, so the walk does
            // not follow a link of the wrong type.
            fast = ResolveFatherChecked(fast->m_Father);
            if (fast == nullptr)
                break;
            if (fast == this)
            {
                cyclic = true;
                break;
            }
            fast = ResolveFatherChecked(fast->m_Father);
            slow = ResolveFatherChecked(slow->m_Father);
            if (fast != nullptr && fast == slow)
            {
                // The walkers met in a cycle further up. Unless this transform stands on it, its
                // own father link is not at fault and stays.
                cyclic = fast == this;
                break;
            }
        }
        if (cyclic)
        {
            ErrorStringObject("CheckConsistency: Transform is its own ancestor", GetInstanceID());
            // Both sides of the link are cut, or the former father would still list this transform
            // as a child.
            father->RemoveChild(this);
            m_Father.SetObject(nullptr);
            father = nullptr;
        }
    }
    // The father link is taken as right, and a missing entry in the father's list is added.
    if (father != nullptr && FindChildIndex(father->m_Children, GetInstanceID()) < 0)
        father->m_Children.push_back(MakeRef(this));

    // The index moves on for entries that are kept; after an erase the next entry already stands
    // at i.
    for (size_t i = 0; i < m_Children.size();)
    {
        Transform* child = m_Children[i].Resolve();
        if (!IsTransform(child))
        {
            ErrorStringObject("CheckConsistency: Transform child can't be loaded", GetInstanceID());
            EraseChildAt(m_Children, i);
            continue;
        }
        // The child's own father link decides: when two transforms list the same child, the one it
        // names keeps it.
        if (child->m_Father.GetInstanceID() != GetInstanceID())
        {
            ErrorStringObject("CheckConsistency: Transform child has another parent", child->GetInstanceID());
            EraseChildAt(m_Children, i);
            continue;
        }
        // A second entry of the same child would outlive the first one's removal.
        if (FindChildIndex(m_Children, child->GetInstanceID()) != int(i))
        {
            ErrorStringObject("CheckConsistency: Transform child is listed twice", child->GetInstanceID());
            EraseChildAt(m_Children, i);
            continue;
        }
        i++;
    }
}
