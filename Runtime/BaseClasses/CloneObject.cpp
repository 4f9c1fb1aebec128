/*
 * Copies objects by serializing them: CollectObjectsToClone lists the sources, ProduceClones
 * creates a new object for each and records the ID pairs, CopyData passes each source's data
 * through a CloneStreamCacher into its copy, and RemapCopies then redirects references among them.
 * The steps share the pair table, which has to be sorted by source ID before it is searched or
 * remapped. CloneObject runs them in that order and stops early when the requested object got no
 * copy. InstantiateObject also renames and awakes the result, while InstantiateObjectAt places it
 * and leaves awaking to its caller.
 */
#include "Runtime/BaseClasses/CloneObject.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/LoadBatch.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"

// ---------------------------------------------------------------------------------------------
// CloneStreamCacher

CloneStreamCacher::CloneStreamCacher(MemoryLabel& label) : m_Label(&label), m_Blocks(label)
{
}

CloneStreamCacher::~CloneStreamCacher()
{
    ResizeBlocks(0);
}

void CloneStreamCacher::ResizeBlocks(size_t count)
{
    while (m_Blocks.size() > count)
    {
        m_Label->Free(m_Blocks.back());
        m_Blocks.resize_uninitialized(m_Blocks.size() - 1);
    }
    if (m_Blocks.size() == count)
        return;
    // Capacity at least doubles, so growing one block at a time does not move the pointer array on
    // each request: going from 8 to 9 reserves 16.
    if (count > m_Blocks.capacity())
        m_Blocks.reserve(std::max(count, m_Blocks.capacity() * 2));
    while (m_Blocks.size() < count)
        m_Blocks.push_back(static_cast<uint8_t*>(m_Label->Allocate(kBlockSize, 16)));
}

void CloneStreamCacher::LockCacheBlock(int block, uint8_t*& begin, uint8_t*& end)
{
    ++m_LockCount;
    int64_t start = int64_t(block) * kBlockSize;
    // Never past the blocks held, whatever the length says.
    int64_t readable = std::min<int64_t>(m_Length, int64_t(m_Blocks.size()) * kBlockSize);
    if (block < 0 || start >= readable)
    {
        begin = end = EmptyBlock();
        return;
    }
    begin = m_Blocks[size_t(block)];
    // With a length of 600, block 2 starts at 512 and ends after 88 bytes.
    end = begin + std::min<int64_t>(kBlockSize, readable - start);
}

void CloneStreamCacher::LockCacheBlockForWriting(int block, uint8_t*& begin, uint8_t*& end)
{
    if (block < 0)
    {
        begin = end = EmptyBlock();
        return;
    }
    ++m_LockCount;
    // Growth may move the array of pointers but not the blocks themselves, so blocks locked
    // earlier stay where they are. The length is left unchanged; only SetFileLength sets it.
    if (m_Blocks.size() < size_t(block) + 1)
        ResizeBlocks(size_t(block) + 1);
    begin = m_Blocks[size_t(block)];
    end = begin + kBlockSize;
}

bool CloneStreamCacher::SetFileLength(int64_t length)
{
    if (length < 0)
        return false;
    m_Length = length;
    // A length of 512 keeps three blocks, one beyond the full two, and a length of 0 still keeps
    // one. Shrinking frees the blocks behind, so pointers into them must no longer be in use.
    ResizeBlocks(size_t(length / kBlockSize) + 1);
    return true;
}

void CloneStreamCacher::DirectRead(void* destination, int64_t position, size_t count)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    int64_t readable = std::min<int64_t>(m_Length, int64_t(m_Blocks.size()) * kBlockSize);
    while (count > 0)
    {
        if (position < 0 || position >= readable)
        {
            std::memset(out, 0, count);
            return;
        }
        size_t offset = size_t(position % kBlockSize);
        // Each piece stops at the end of the request, of the block or of the readable bytes,
        // whichever is nearest: with a length of 600, 20 bytes from 250 are read as 6 from block 0
        // and 14 from block 1.
        size_t piece = std::min<size_t>({count, size_t(kBlockSize) - offset, size_t(readable - position)});
        std::memcpy(out, m_Blocks[size_t(position / kBlockSize)] + offset, piece);
        out += piece;
        position += int64_t(piece);
        count -= piece;
    }
}

// ---------------------------------------------------------------------------------------------
// Cloning

namespace
{
bool IsGameObject(Object* object)
{
    return object != nullptr && object->IsDerivedFrom(ClassID::GameObject);
}

bool IsComponent(Object* object)
{
    return object != nullptr && object->IsDerivedFrom(ClassID::Component);
}

void CollectComponents(GameObject& gameObject, CloneObjectList& objects)
{
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
    {
        if (Component* component = gameObject.GetComponentAtIndex(i))
            objects.push_back(component);
    }
}

// Depth first, parents before children: the explicit stack keeps deep hierarchies off the call
// stack, and the visited set keeps a damaged parent chain from being walked twice.
void CollectHierarchy(Transform& root, CloneObjectList& objects)
{
    std::vector<Transform*> stack{&root};
    std::unordered_set<Transform*> visited;
    while (!stack.empty())
    {
        Transform* transform = stack.back();
        stack.pop_back();
        if (!visited.insert(transform).second)
            continue;
        GameObject* gameObject = transform->GetGameObjectPtr();
        // The children are pushed further down, so a transform without a game object leaves out
        // its whole subtree.
        if (gameObject == nullptr)
            continue;
        objects.push_back(gameObject);
        CollectComponents(*gameObject, objects);
        // Pushed in reverse so that the first child is popped first and its whole subtree is
        // listed before the second child.
        for (int i = transform->GetChildrenCount() - 1; i >= 0; i--)
        {
            if (Transform* child = transform->GetChild(i))
                stack.push_back(child);
        }
    }
}

// Binary search, so the table must be sorted by source. The result points into the table and is
// valid only until that changes.
const ClonePair* FindPair(const ClonePairTable& pairs, InstanceID source)
{
    const ClonePair* found = std::lower_bound(pairs.begin(), pairs.end(), source,
                                              [](const ClonePair& pair, InstanceID id) { return pair.source < id; });
    return found != pairs.end() && found->source == source ? found : nullptr;
}

void CopyData(const ClonePairTable& pairs)
{
    CloneStreamCacher store;
    for (const ClonePair& pair : pairs)
    {
        Object* source = ResolveInstanceID(pair.source);
        Object* copy = ResolveInstanceID(pair.copy);
        if (source == nullptr || copy == nullptr)
            continue;

        // Each source is written from position 0 again, reusing the store's blocks. Writing has to
        // be completed before the read, whose end is the store's length.
        DirectBinaryWrite writer(0);
        writer.GetWriter().Init(store, 0);
        source->VirtualTransfer(writer);
        writer.GetWriter().CompleteWriting();

        DirectBinaryRead reader(0);
        reader.GetReader().InitRead(store, 0, store.GetFileLength());
        copy->VirtualTransfer(reader);
        reader.GetReader().EndRead();

        if (IsGameObject(copy))
            static_cast<GameObject*>(copy)->SetActiveFlag(true);
    }
}

void RemapCopies(const ClonePairTable& pairs)
{
    // The pairs are sorted by source, so every insertion goes at the end.
    InstanceIDRemapTable table;
    for (const ClonePair& pair : pairs)
        table.emplace_hint(table.end(), pair.source, pair.copy);
    // The table has to be complete before the first remap, because a copy may refer to one that
    // comes later.
    for (const ClonePair& pair : pairs)
    {
        if (Object* copy = ResolveInstanceID(pair.copy))
            RemapReferencesOfObject(*copy, table, kClearFlaggedReferences);
    }
}

// Deletes the copies of a clone that cannot give its result: components before game objects, so
// no component outlives the game object it points at.
void DeleteCopies(const ClonePairTable& pairs)
{
    for (int pass = 0; pass < 2; pass++)
    {
        for (const ClonePair& pair : pairs)
        {
            Object* copy = Object::FindByInstanceID(pair.copy);
            if (copy != nullptr && IsGameObject(copy) == (pass == 1))
                Object::DeleteObject(copy);
        }
    }
}

Transform* FindTransformOfCopy(Object* copy)
{
    GameObject* gameObject = nullptr;
    if (IsGameObject(copy))
        gameObject = static_cast<GameObject*>(copy);
    else if (IsComponent(copy))
        gameObject = static_cast<Component*>(copy)->GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetComponent<Transform>() : nullptr;
}
}

void CollectObjectsToClone(Object* object, CloneObjectList& objects)
{
    if (object == nullptr)
        return;
    // Asking for a component means cloning its whole game object; a component without one is
    // copied alone.
    GameObject* root = nullptr;
    if (IsGameObject(object))
        root = static_cast<GameObject*>(object);
    else if (IsComponent(object))
        root = static_cast<Component*>(object)->GetGameObjectPtr();

    if (root == nullptr)
    {
        objects.push_back(object);
        return;
    }
    objects.reserve(64);
    if (Transform* transform = root->GetComponent<Transform>())
        CollectHierarchy(*transform, objects);
    else
    {
        objects.push_back(root);
        CollectComponents(*root, objects);
    }
}

void ProduceClones(const CloneObjectList& objects, ClonePairTable& pairs)
{
    LockInstanceIDMap();
    for (Object* source : objects)
    {
        // The loop already holds the lock, hence the no-lock creation mode. A class that yields no
        // object adds no pair, so the table can be shorter than the list.
        Object* copy = Object::CreateByClassID(source->GetClassID(), 0, nullptr, kCreateObjectDefaultNoLock);
        if (copy != nullptr)
            pairs.push_back(ClonePair{source->GetInstanceID(), copy->GetInstanceID()});
    }
    UnlockInstanceIDMap();
    // FindPair and RemapCopies rely on this order, which also replaces the hierarchy order for the
    // later steps.
    std::sort(pairs.begin(), pairs.end(), [](const ClonePair& a, const ClonePair& b) { return a.source < b.source; });
}

// The table should come in empty: pairs already in it would be copied and remapped again. It is
// emptied when the object gets no copy.
Object* CloneObject(Object* object, ClonePairTable& pairs)
{
    if (object == nullptr)
        return nullptr;
    CloneObjectList objects;
    CollectObjectsToClone(object, objects);
    ProduceClones(objects, pairs);

    // A class that produces no object leaves its source without a copy; when that is the object
    // asked for there is no result, and the other copies would only be orphans.
    if (FindPair(pairs, object->GetInstanceID()) == nullptr)
    {
        DeleteCopies(pairs);
        pairs.clear();
        return nullptr;
    }

    // Data first, references second: the read brings in the source's references, which would undo
    // an earlier remap.
    CopyData(pairs);
    RemapCopies(pairs);
    return ResolveInstanceID(FindPair(pairs, object->GetInstanceID())->copy);
}

void AppendCloneSuffix(Object& object)
{
    std::string name = object.GetName();
    // Suffixes add up: a clone of "Crate(Clone)" becomes "Crate(Clone)(Clone)".
    name += "(Clone)";
    object.SetName(name.c_str());
}

void AwakeClonedObjects(ClonePairTable& pairs)
{
    LoadBatch batch;
    batch.Reserve(pairs.size());
    for (const ClonePair& pair : pairs)
    {
        Object* copy = ResolveInstanceID(pair.copy);
        if (copy == nullptr)
            continue;
        copy->SetHideFlags(0);
        batch.Add(copy, nullptr, false);
    }
    // Started after the loop, so that the hide flags of all copies are cleared before the first
    // after-load call.
    batch.RunAfterLoad(kAfterLoadInstantiate);
}

Object* InstantiateObject(Object* object)
{
    ClonePairTable pairs;
    Object* copy = CloneObject(object, pairs);
    if (copy == nullptr)
        return nullptr;
    // Renamed first, so that after-load code already sees the final name.
    AppendCloneSuffix(*copy);
    AwakeClonedObjects(pairs);
    return copy;
}

Object* InstantiateObjectAt(Object* object, const Vector3f& position, const Quaternionf& rotation,
                            ClonePairTable& pairs)
{
    Object* copy = CloneObject(object, pairs);
    if (copy == nullptr)
        return nullptr;
    // For a component this reaches the copied game object, not the source's, because CloneObject
    // has already remapped the reference. Objects without a transform give null and are not
    // placed.
    Transform* transform = FindTransformOfCopy(copy);
    AppendCloneSuffix(*copy);
    if (transform != nullptr)
    {
        transform->SetPosition(position);
        transform->SetRotation(rotation);
    }
    return copy;
}
