// Curve binding: turns the named targets of the clips' curves (path, class, attribute, script)
// into direct targets once, so that sampling writes without lookups.

#include <google/dense_hash_map>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>

#include "Runtime/Animation/Animation.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoBehaviourSerialization.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"

namespace
{
// The hash is worked out once by TransformKey or FloatKey and stored in the key, so a lookup here
// costs no pass over the path and attribute texts.
struct KeyHash
{
    size_t operator()(const CurveBindingKey& key) const { return key.hash; }
};

// Compares the texts themselves and not their addresses, so equal paths held by two different
// clips meet in one map entry. The cheap fields go first and settle most mismatches before a
// string is read.
struct KeyEqual
{
    bool operator()(const CurveBindingKey& a, const CurveBindingKey& b) const
    {
        if (a.hash != b.hash || a.classID != b.classID || a.script != b.script)
            return false;
        // The two marker keys have no texts.
        if (a.path == nullptr || b.path == nullptr)
            return a.path == b.path;
        return *a.path == *b.path && *a.attribute == *b.attribute;
    }
};

// The value changes meaning during a rebuild: first it is an index into the list of distinct keys,
// then the index of the binding, or -1 where the key could not be bound.
typedef google::dense_hash_map<CurveBindingKey, int, KeyHash, KeyEqual> BindingMap;

// One type tree per built-in class ID, made from the first object of that class to be bound.
// Script components do not use it, as their layouts differ under one class ID.
std::map<int, std::unique_ptr<TypeTree>> gBindingTypeTreeCache;

// Keys keep the addresses of these strings, so they need static lifetime; a temporary passed to
// TransformKey would leave the key dangling.
const std::string kRotationAttribute = "m_LocalRotation";
const std::string kPositionAttribute = "m_LocalPosition";
const std::string kScaleAttribute = "m_LocalScale";

template<class Record>
CurveBindingKey TransformKey(Record& record, const std::string& attribute)
{
    // A hash of 0 means not computed yet. The result is kept in the clip's own record, so later
    // rebuilds and samples skip the hashing.
    if (record.hash == 0)
        record.hash = CurveKeyHash(record.path, attribute, ClassID::Transform);
    CurveBindingKey key;
    // The key borrows the record's path and does not copy it. The clip's curve lists must
    // therefore stay unchanged while the key, or a map holding it, is in use.
    key.path = &record.path;
    key.classID = ClassID::Transform;
    key.attribute = &attribute;
    key.hash = record.hash;
    return key;
}

CurveBindingKey FloatKey(FloatCurve& record)
{
    if (record.hash == 0)
        record.hash = CurveKeyHash(record.path, record.attribute, record.classID);
    CurveBindingKey key;
    key.path = &record.path;
    key.classID = record.classID;
    key.attribute = &record.attribute;
    // The script is part of the key's identity: two scripts on one game object that both have a
    // "speed" field get separate bindings.
    key.script = record.script.Resolve();
    key.hash = record.hash;
    return key;
}

// Calls visit(key, curve pointer, key count) for every curve of the clip, in binding order:
// rotations, positions, scales, floats.
template<class Visit>
void ForEachClipCurve(AnimationClip& clip, Visit visit)
{
    // The curve goes out as an untyped pointer, so a reader must take its type from the binding it
    // is stored under: quaternion for rotations, vector for positions and scales, float for the
    // rest.
    for (QuaternionCurve& record : clip.GetRotationCurves())
        visit(TransformKey(record, kRotationAttribute), static_cast<void*>(&record.curve), record.curve.GetKeyCount());
    for (Vector3Curve& record : clip.GetPositionCurves())
        visit(TransformKey(record, kPositionAttribute), static_cast<void*>(&record.curve), record.curve.GetKeyCount());
    for (Vector3Curve& record : clip.GetScaleCurves())
        visit(TransformKey(record, kScaleAttribute), static_cast<void*>(&record.curve), record.curve.GetKeyCount());
    for (FloatCurve& record : clip.GetFloatCurves())
        visit(FloatKey(record), static_cast<void*>(&record.curve), record.curve.GetKeyCount());
}

// dense_hash_map needs an empty key before its first insert, and a deleted key that differs from
// it. The two differ by hash, and their null path keeps them apart from real keys, which point at
// a record's path.
void MakeMap(BindingMap& map)
{
    CurveBindingKey empty;
    empty.hash = 0;
    CurveBindingKey deleted;
    deleted.hash = 1;
    map.set_empty_key(empty);
    map.set_deleted_key(deleted);
    map.resize(1024);
}

GameObject* FindTargetGameObject(const std::string& path, Transform& root)
{
    if (path.empty())
        return root.GetGameObjectPtr();
    Transform* found = root.Find(path.c_str());
    return found != nullptr ? found->GetGameObjectPtr() : nullptr;
}

// A material is no component, so its renderer is returned and becomes the owner of the binding.
// For scripts the first component with the same script wins; a second copy on the same game object
// is not reached.
Object* FindTargetComponent(GameObject& gameObject, int classID, MonoScript* script)
{
    if (classID == ClassID::Material)
        return gameObject.GetComponentOfClass(ClassID::Renderer);
    if (classID == ClassID::MonoBehaviour)
    {
        for (int i = 0; i < gameObject.GetComponentCount(); i++)
        {
            if (gameObject.GetComponentClassIDAtIndex(i) != ClassID::MonoBehaviour)
                continue;
            MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(gameObject.GetComponentAtIndex(i));
            if (behaviour != nullptr && behaviour->GetScript() == script)
                return behaviour;
        }
        return nullptr;
    }
    if (classID < 0)
        return nullptr;
    return gameObject.GetComponentOfClass(classID);
}

// Follows a dotted name down the tree, one segment per level. For "inner.speed" the first pass
// takes "inner" and moves start to 6, the second takes "speed" and stops. A segment without a
// match makes the node null, which ends the walk and is the result.
const TypeTree* FindField(const TypeTree& root, const std::string& attribute)
{
    const TypeTree* node = &root;
    size_t start = 0;
    while (node != nullptr)
    {
        const size_t dot = attribute.find('.', start);
        const std::string segment = attribute.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        const TypeTree* child = nullptr;
        for (const TypeTree& candidate : node->m_Children)
        {
            if (candidate.m_Name == segment)
            {
                child = &candidate;
                break;
            }
        }
        node = child;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return node;
}

// 1 (float) or 5 (bool) for a bindable field, else 0.
uint32_t FieldKind(const TypeTree& node)
{
    if (node.m_Type == "float")
        return kBindFloat;
    // A UInt8 without this flag stays unbound, so an ordinary byte number is not overwritten with
    // 0 or 1.
    if (node.m_Type == "bool" || (node.m_Type == "UInt8" && (node.m_MetaFlag & 0x100) != 0))
        return kBindBool;
    return kUnbound;
}

size_t FieldSize(uint32_t kind)
{
    return kind == kBindFloat ? sizeof(float) : 1;
}

// An instance field of the class or of one of its bases.
MonoClassField* ScriptField(MonoClass* klass, const std::string& name)
{
    // A static field has no place inside an instance, so a match of that sort does not end the
    // search; it goes on with the base class.
    for (; klass != nullptr; klass = MonoEntryPoints.mono_class_get_parent(klass))
    {
        MonoClassField* field = MonoEntryPoints.mono_class_get_field_from_name(klass, name.c_str());
        if (field != nullptr && (MonoEntryPoints.mono_field_get_flags(field) & kMonoFieldAttributeStatic) == 0)
            return field;
    }
    return nullptr;
}

// The written range [offset, offset + size) must lie inside the object.
bool RangeInside(int64_t offset, size_t size, int64_t objectSize)
{
    // The sum is made in 64 bits, so a large offset cannot wrap round. With an object of 24 bytes
    // a float at offset 20 fits (24 <= 24), while one at 21 does not (25 > 24).
    return offset >= 0 && objectSize > 0 && offset + int64_t(size) <= objectSize;
}

// The offset of the value a script field path names ("speed", "position.y", "inner.leaf.weight"),
// starting at the script class's field: members of math values add their place inside the value;
// a nested object's field adds a hop through the reference that holds the object. Each reference
// and the value itself must lie inside the object that holds them.
bool ResolveScriptFieldPath(MonoClass* scriptClass, MonoClassField* field, const std::string& attribute, size_t dot,
                            size_t valueSize, int64_t& offset, ManagedFieldPath* managedPath)
{
    // Cleared first, because a path without nested objects must end with no hops even if the
    // caller passes a used record.
    if (managedPath != nullptr)
        managedPath->count = 0;
    // Mono counts the object header in both the instance size and the field offset, so the two can
    // be compared directly.
    int64_t objectSize = MonoEntryPoints.mono_class_instance_size(scriptClass);
    offset = MonoEntryPoints.mono_field_get_offset(field);
    MonoClass* valueClass = MonoEntryPoints.mono_class_from_mono_type(MonoEntryPoints.mono_field_get_type(field));
    // A name without a dot skips the loop. For "inner.leaf.weight" the first pass stores the
    // offset of inner as hop 0 and moves to leaf, the second stores the offset of leaf as hop 1
    // and moves to weight. The result is two hops and the offset of weight inside the leaf object.
    while (dot != std::string::npos)
    {
        const size_t start = dot + 1;
        dot = attribute.find('.', start);
        const std::string segment = attribute.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // Reached with null when a name goes on below a float, as in "position.y.z".
        if (valueClass == nullptr)
            return false;
        // A struct lies inside the object that holds it, so its member just adds to the offset and
        // needs no hop: with position at 24 and y 4 bytes into it, "position.y" gives 28.
        if (MonoEntryPoints.mono_class_is_valuetype(valueClass))
        {
            const int member = ScriptValueMemberOffset(valueClass, segment.c_str());
            if (member < 0)
                return false;
            offset += member;
            valueClass = nullptr; // a float: nothing lies below it
            continue;
        }
        // The reference is checked against the size of the object that holds it, so this must come
        // before objectSize changes to that of the nested class.
        if (managedPath == nullptr || managedPath->count == ManagedFieldPath::kMaxHops ||
            !RangeInside(offset, sizeof(MonoObject*), objectSize))
            return false;
        managedPath->hops[managedPath->count++] = int32_t(offset);
        MonoClassField* inner = ScriptField(valueClass, segment);
        if (inner == nullptr)
            return false;
        objectSize = MonoEntryPoints.mono_class_instance_size(valueClass);
        offset = MonoEntryPoints.mono_field_get_offset(inner);
        valueClass = MonoEntryPoints.mono_class_from_mono_type(MonoEntryPoints.mono_field_get_type(inner));
    }
    return RangeInside(offset, valueSize, objectSize);
}
} // namespace

// Finished bindings hold addresses and offsets, not trees, so they outlast this call. The next
// bind of a class generates its tree again.
void ClearBindingTypeTreeCache()
{
    gBindingTypeTreeCache.clear();
}

bool BindCurveTarget(int classID, Object& component, const std::string& attribute, void*& target, uint32_t& kind,
                     ManagedFieldPath* managedPath)
{
    // Other attributes of a transform are not refused here; they fall through to the type tree
    // lookup at the end.
    if (classID == ClassID::Transform)
    {
        Transform& transform = static_cast<Transform&>(component);
        if (attribute == kPositionAttribute)
        {
            // The address is that of the stored value itself. Writing through it passes by the
            // setters, so whoever writes must tell the transform of the change, as
            // SampleAnimationClip does with AfterLoad.
            target = const_cast<Vector3f*>(&transform.GetLocalPosition());
            kind = kBindTransformPosition;
            return true;
        }
        if (attribute == kScaleAttribute)
        {
            target = const_cast<Vector3f*>(&transform.GetLocalScale());
            kind = kBindTransformScale;
            return true;
        }
        if (attribute == kRotationAttribute)
        {
            target = const_cast<Quaternionf*>(&transform.GetLocalRotation());
            kind = kBindTransformRotation;
            return true;
        }
    }
    if (classID == ClassID::Material)
    {
        int materialIndex = 0;
        uint32_t kindWord = 0;
        if (!BindMaterialCurveTarget(attribute, materialIndex, kindWord))
            return false;
        // This is a number stored in a pointer and must not be dereferenced. BindCurves later
        // replaces it with an index into m_MaterialBindings.
        target = reinterpret_cast<void*>(intptr_t(materialIndex));
        kind = kindWord;
        return true;
    }

    // The cast to void* gives the start of the most derived object, from which the tree's byte
    // offsets are counted. The Object reference alone could point elsewhere under multiple
    // inheritance.
    char* base = static_cast<char*>(dynamic_cast<void*>(&component));
    if (classID == ClassID::MonoBehaviour)
    {
        // Script fields live in the managed object, which the collector may move: the binding keeps
        // the field's offset inside it and finds the object again at every write. The stored layout
        // says whether the field is serialized and of an animatable type; the runtime gives its
        // offset, which must leave the whole value inside the object.
        MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(component);
        MonoClass* scriptClass = behaviour.GetScriptClass();
        if (behaviour.GetInstance() == nullptr || scriptClass == nullptr)
            return false;
        TypeTree tree;
        GenerateTypeTreeOfObject(component, tree);
        const TypeTree* node = FindField(tree, attribute);
        // A missing node counts as unbound, so the node can be used without a null check after the
        // return below.
        const uint32_t fieldKind = node != nullptr ? FieldKind(*node) : kUnbound;
        if (fieldKind == kUnbound)
            return false;
        const size_t firstDot = attribute.find('.');
        // Only the part before the first dot is a field of the script class: "position" for
        // "position.y". Without a dot substr gives the whole name.
        MonoClassField* field = ScriptField(scriptClass, attribute.substr(0, firstDot));
        if (field == nullptr)
        {
            // A field of the native component (its enabled flag).
            const ClassRecord* record = Object::GetClassRecord(component.GetClassID());
            if (firstDot != std::string::npos || node->m_ByteOffset == -1 || record == nullptr ||
                !RangeInside(node->m_ByteOffset, FieldSize(fieldKind), record->size))
                return false;
            target = base + node->m_ByteOffset;
            kind = fieldKind;
            return true;
        }
        int64_t offset = 0;
        if (!ResolveScriptFieldPath(scriptClass, field, attribute, firstDot, FieldSize(fieldKind), offset, managedPath))
            return false;
        // For a managed field the target is an offset, and the flag added to the kind is what
        // tells ResolveBindingTarget to add it to the object's current address.
        target = reinterpret_cast<void*>(intptr_t(offset));
        kind = fieldKind | kBindManagedField;
        return true;
    }

    auto cached = gBindingTypeTreeCache.find(classID);
    if (cached == gBindingTypeTreeCache.end())
    {
        auto tree = std::make_unique<TypeTree>();
        GenerateTypeTreeOfObject(component, *tree);
        cached = gBindingTypeTreeCache.emplace(classID, std::move(tree)).first;
    }
    const TypeTree* node = FindField(*cached->second, attribute);
    if (node == nullptr || node->m_ByteOffset == -1)
        return false;
    const uint32_t fieldKind = FieldKind(*node);
    const ClassRecord* record = Object::GetClassRecord(component.GetClassID());
    // The tree was made from the first object of the class; the field must also fit this one.
    if (fieldKind == kUnbound || record == nullptr ||
        !RangeInside(node->m_ByteOffset, FieldSize(fieldKind), record->size))
        return false;
    target = base + node->m_ByteOffset;
    kind = fieldKind;
    return true;
}

// The path and attribute are dereferenced unchecked, so the map's two marker keys must not be
// passed in. The owner is set only on success.
bool BindCurve(const CurveBindingKey& key, Transform& root, void*& target, uint32_t& kind, Object*& owner,
               ManagedFieldPath* managedPath)
{
    GameObject* gameObject = FindTargetGameObject(*key.path, root);
    if (gameObject == nullptr)
        return false;
    Object* component = FindTargetComponent(*gameObject, key.classID, key.script);
    if (component == nullptr || !BindCurveTarget(key.classID, *component, *key.attribute, target, kind, managedPath))
        return false;
    owner = component;
    return true;
}

// With one hop of 16 and a target of 24, it reads the reference at byte 16 of the script object
// and returns byte 24 of the object found there. The address is into managed memory that may move,
// so use it at once and do not store it. Null means that the instance or a nested object is gone.
// For material kinds the result is an index, not an address.
void* ResolveBindingTarget(const CurveBinding& binding)
{
    if ((binding.kind & kBindManagedField) == 0)
        return binding.target;
    char* object = reinterpret_cast<char*>(static_cast<MonoBehaviour*>(binding.owner)->GetInstance());
    // Nested objects are followed afresh: a script may have replaced or cleared one.
    for (int i = 0; i < binding.managedPath.count && object != nullptr; i++)
        memcpy(&object, object + binding.managedPath.hops[i], sizeof(object));
    return object != nullptr ? object + intptr_t(binding.target) : nullptr;
}

// --- The component's bindings --------------------------------------------------------------------

void Animation::RebuildCurveBindings()
{
    // Works in two passes over the clips. The first collects the distinct keys, which are then
    // bound once each; the second fills every state's curve table, where a slot number equals the
    // index of a binding.
    BindingMap map;
    MakeMap(map);
    std::vector<CurveBindingKey> keys;
    Transform* root = GetGameObjectPtr() != nullptr ? GetGameObject().GetComponent<Transform>() : nullptr;
    // Must come before the new registrations below, which set the same flag again.
    WithdrawDestroyedNotifications();
    m_CurveBindings.clear();
    m_MaterialBindings.clear();
    m_BoundTransforms.clear();
    m_NotifyMask = 0;
    if (root != nullptr)
    {
        for (AnimationState* state : m_AnimationStates)
        {
            AnimationClip* clip = state->GetClip();
            if (clip == nullptr)
                continue;
            ForEachClipCurve(*clip, [&](const CurveBindingKey& key, void*, int) {
                // A key already in the map is not added again. If two clips rotate the same bone,
                // both meet in one entry and later share one binding.
                if (map.insert(std::make_pair(key, int(keys.size()))).second)
                    keys.push_back(key);
            });
        }
        std::vector<int> keyToBinding;
        BindCurves(keys, keyToBinding, *root);
        // Turns key indexes into binding indexes. With three keys of which the second cannot be
        // bound, the values 0, 1, 2 become 0, -1, 1.
        for (auto& entry : map)
            entry.second = keyToBinding[size_t(entry.second)];

        if (NotificationManager* notifications = GetNotificationManager())
        {
            // Bindings hold raw pointers to components, so the component has to hear of a
            // destruction in order to drop them in time.
            for (const CurveBinding& binding : m_CurveBindings)
                if (binding.owner != nullptr)
                    notifications->AddNotification(kOnDestroyedComponent, &OnBoundComponentDestroyed, this,
                                                   binding.owner);
            m_RegisteredForDestroyNotification = !m_CurveBindings.empty();
        }

        for (AnimationState* state : m_AnimationStates)
        {
            // Done before the clip check, so a state without a clip also has a table that matches
            // the binding count.
            state->AllocateCurveTable(int(m_CurveBindings.size()));
            AnimationClip* clip = state->GetClip();
            if (clip == nullptr)
                continue;
            AnimationState::Curve* table = state->GetCurveTable();
            ForEachClipCurve(*clip, [&](const CurveBindingKey& key, void* curve, int keyCount) {
                // A curve with fewer than two keys gets no table entry, although the first pass
                // did make a binding for its key.
                if (keyCount < 2)
                    return;
                auto found = map.find(key);
                if (found == map.end() || found->second < 0)
                    return;
                const CurveBinding& binding = m_CurveBindings[size_t(found->second)];
                const uint32_t kind = GetBindingKind(binding.kind);
                // The range test relies on the three transform kinds being consecutive, and it
                // makes the cast to Transform valid. A transform that the state does not mix loses
                // its entry for this state alone; other states may still drive the binding.
                if (kind >= kBindTransformRotation && kind <= kBindTransformScale &&
                    !state->ShouldMixTransform(*static_cast<Transform*>(binding.owner)))
                    return;
                table[found->second] = curve;
            });
        }
    }
    m_DirtyMask &= ~kRebuildBindings;
    // New bindings start with a stateMask of 0, which no longer fits the blend cache, so the cache
    // has to be filled again.
    m_CachedCount = 0;
}

// Appends to lists that the caller has already emptied. A key that fails to bind is skipped and
// keeps -1 in keyToBinding, while the others get consecutive binding indexes.
void Animation::BindCurves(std::vector<CurveBindingKey>& keys, std::vector<int>& keyToBinding, Transform& root)
{
    std::unordered_set<Transform*> marked;
    keyToBinding.assign(keys.size(), -1);
    for (size_t i = 0; i < keys.size(); i++)
    {
        CurveBinding binding;
        if (!BindCurve(keys[i], root, binding.target, binding.kind, binding.owner, &binding.managedPath))
            continue;
        // Kept beside the pointer so that BoundOwnersAlive can check the owner without touching
        // its memory.
        binding.ownerID = binding.owner->GetInstanceID();
        if (keys[i].classID == ClassID::Transform)
        {
            Transform* transform = static_cast<Transform*>(binding.owner);
            marked.insert(transform);
            // One mask serves the whole component: if one curve rotates a bone and another moves a
            // different one, it holds both bits.
            const std::string& attribute = *keys[i].attribute;
            if (attribute == kRotationAttribute)
                m_NotifyMask |= Transform::kRotationChanged;
            else if (attribute == kPositionAttribute)
                m_NotifyMask |= Transform::kPositionChanged;
            else if (attribute == kScaleAttribute)
                m_NotifyMask |= Transform::kScaleChanged;
        }
        const uint32_t kind = GetBindingKind(binding.kind);
        if (kind >= kBindMaterialFloat && kind <= kBindMaterialScaleOffset)
        {
            const int materialIndex = int(intptr_t(binding.target));
            Renderer* renderer = static_cast<Renderer*>(binding.owner);
            // Curves on the same material of the same renderer share one entry, for example four
            // curves that each drive one channel of a colour.
            auto found = std::find_if(m_MaterialBindings.begin(), m_MaterialBindings.end(), [&](const MaterialBinding& m) {
                return m.materialIndex == materialIndex && m.renderer == renderer;
            });
            if (found == m_MaterialBindings.end())
                found = m_MaterialBindings.insert(m_MaterialBindings.end(), MaterialBinding{materialIndex, renderer});
            binding.target = reinterpret_cast<void*>(intptr_t(found - m_MaterialBindings.begin()));
        }
        keyToBinding[i] = int(m_CurveBindings.size());
        m_CurveBindings.push_back(binding);
    }
    if (m_CurveBindings.empty())
        return;

    // The top-most marked transforms, in hierarchy order.
    std::vector<Transform*> pending{&root};
    // The stack gives back the last transform pushed, so children go on in reverse: for children A
    // and B it pushes B, then A, and visits A with its subtree first. A marked transform ends its
    // branch, so no listed transform lies below another.
    while (!pending.empty())
    {
        Transform* transform = pending.back();
        pending.pop_back();
        if (marked.count(transform) != 0)
        {
            m_BoundTransforms.push_back(transform);
            continue;
        }
        for (int i = transform->GetChildrenCount() - 1; i >= 0; i--)
            if (Transform* child = transform->GetChild(i))
                pending.push_back(child);
    }
}

void Animation::WithdrawDestroyedNotifications()
{
    // The flag makes a repeated call return at once. It is reset below even when there is no
    // notification manager.
    if (!m_RegisteredForDestroyNotification)
        return;
    if (NotificationManager* notifications = GetNotificationManager())
        notifications->RemoveNotification(kOnDestroyedComponent, this);
    m_RegisteredForDestroyNotification = false;
}

void Animation::OnBoundComponentDestroyed(Object* sender, Object* receiver)
{
    static_cast<Animation*>(receiver)->ClearCurveBindings();
    // Only the first receiver of a sender is called: pass the notice on to the next animation that
    // bound the same component, now that this one has withdrawn.
    if (NotificationManager* notifications = GetNotificationManager())
    {
        // ClearCurveBindings returns early when there are no bindings and then withdraws nothing.
        // Removing the receiver here as well keeps the post below from reaching it again and
        // repeating without end.
        notifications->RemoveNotification(kOnDestroyedComponent, receiver);
        notifications->PostNotification(kOnDestroyedComponent, sender);
    }
}

// The states' curve tables are not touched and still index the old bindings, so kRebuildBindings
// must be acted on before those tables are used again. With nothing bound, the flag is not set.
void Animation::ClearCurveBindings()
{
    if (m_CurveBindings.empty())
        return;
    WithdrawDestroyedNotifications();
    m_CurveBindings.clear();
    m_MaterialBindings.clear();
    m_BoundTransforms.clear();
    m_DirtyMask |= kRebuildBindings;
}

bool Animation::BoundOwnersAlive() const
{
    // The stored pointer is compared but not dereferenced, so the test also works after the owner
    // has been freed. A new object at the same address does not pass for the old one, as the
    // lookup goes by the old instance ID.
    for (const CurveBinding& binding : m_CurveBindings)
        if (binding.owner != nullptr && Object::FindByInstanceID(binding.ownerID) != binding.owner)
            return false;
    return true;
}

// --- Sampling one clip without a component -------------------------------------------------------

void WriteMaterialValue(Renderer& renderer, int materialIndex, uint32_t kindWord, float value);

// Binds each curve anew on every call and keeps no bindings, which suits single samples more than
// playback. Curves whose target is not found are skipped and the rest still apply.
void SampleAnimationClip(GameObject& gameObject, AnimationClip& clip, float time, int wrapMode)
{
    Transform* root = gameObject.GetComponent<Transform>();
    if (root == nullptr)
        return;
    // The time is wrapped once by the range of the whole clip, so that curves of different length
    // stay in step; EvaluateClamp then holds a shorter curve at its end.
    const float w = WrapTime(time, clip.GetRange(), wrapMode);
    void* target;
    uint32_t kind;
    Object* owner;
    for (QuaternionCurve& record : clip.GetRotationCurves())
    {
        // The key count is tested first, which saves the lookup for curves that would not be
        // applied.
        if (record.curve.GetKeyCount() < 2 || !BindCurve(TransformKey(record, kRotationAttribute), *root, target, kind, owner))
            continue;
        *static_cast<Quaternionf*>(target) = QuaternionNormalizeSafe(record.curve.EvaluateClamp(w));
        // The value was written straight into the component, so AfterLoad lets the owner react to
        // it.
        owner->AfterLoad(kAfterLoadDefault);
    }
    for (auto* records : {&clip.GetPositionCurves(), &clip.GetScaleCurves()})
    {
        // Tells the two lists apart by address, which works because the getters return references
        // to the clip's own lists.
        const std::string& attribute = records == &clip.GetPositionCurves() ? kPositionAttribute : kScaleAttribute;
        for (Vector3Curve& record : *records)
        {
            if (record.curve.GetKeyCount() < 2 || !BindCurve(TransformKey(record, attribute), *root, target, kind, owner))
                continue;
            *static_cast<Vector3f*>(target) = record.curve.EvaluateClamp(w);
            owner->AfterLoad(kAfterLoadDefault);
        }
    }
    for (FloatCurve& record : clip.GetFloatCurves())
    {
        // A fresh record for each curve, so no hops of an earlier script field carry over. It
        // gathers what ResolveBindingTarget needs.
        CurveBinding binding;
        if (record.curve.GetKeyCount() < 2 ||
            !BindCurve(FloatKey(record), *root, target, kind, owner, &binding.managedPath))
            continue;
        const float value = record.curve.EvaluateClamp(w);
        binding.target = target;
        binding.kind = kind;
        binding.owner = owner;
        // The kind may carry kBindManagedField, so the comparisons use the base kind. The material
        // writer below gets the full word.
        const uint32_t baseKind = GetBindingKind(kind);
        if (baseKind == kBindFloat || baseKind == kBindBool)
        {
            // Looked up right before the write, since the managed object can move. When a nested
            // object is null, the curve is skipped and AfterLoad is not called.
            void* address = ResolveBindingTarget(binding);
            if (address == nullptr)
                continue;
            // A bool is set when the curve's distance from zero exceeds 0.001: -0.5 gives 1 and
            // 0.0005 gives 0.
            if (baseKind == kBindFloat)
                memcpy(address, &value, sizeof(value));
            else
                *static_cast<uint8_t*>(address) = std::fabs(value) > 0.001f ? 1 : 0;
            owner->AfterLoad(kAfterLoadDefault);
        }
        else if (baseKind >= kBindMaterialFloat && baseKind <= kBindMaterialScaleOffset)
            WriteMaterialValue(*static_cast<Renderer*>(owner), int(intptr_t(target)), kind, value);
    }
}
