#pragma once
// Run-time copies of objects. A single object (a material, a mesh) is copied alone; a game object,
// or a component of one, is copied with every component and the whole hierarchy below its
// transform. Every source is written with the streamed writer into one in-memory block store and
// read back into a new object of the same class; then every reference inside the copies that
// points at a copied source is redirected to its copy, so the copy is self-contained while
// references to anything outside (assets, other scene objects) are kept.

#include <cstdint>
#include <string>

#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Utilities/MemoryLabel.h"
#include "Runtime/Utilities/dynamic_array.h"

class Object;

// One copy made by cloning: the source's instance ID and its copy's.
struct ClonePair
{
    InstanceID source;
    InstanceID copy;
};
// The copies of one clone, sorted by source instance ID ascending once they are all made.
typedef dynamic_array<ClonePair> ClonePairTable;

// The sources of one clone, in copy order.
typedef dynamic_array<Object*> CloneObjectList;

// A growable store of separately allocated 256-byte blocks: what the sources of one clone are
// written into and read back from. Blocks come from the memory label given.
class CloneStreamCacher : public BlockCacher
{
public:
    enum { kBlockSize = 256 };

    explicit CloneStreamCacher(MemoryLabel& label = DefaultMemoryLabel());
    // Frees every block, last first.
    ~CloneStreamCacher() override;
    CloneStreamCacher(const CloneStreamCacher&) = delete;
    CloneStreamCacher& operator=(const CloneStreamCacher&) = delete;

    // [begin, end) is the block clipped to the length; an empty block when it lies past it.
    void LockCacheBlock(int block, uint8_t*& begin, uint8_t*& end) override;
    // Grows the store to at least block + 1 blocks; the whole block is writable.
    void LockCacheBlockForWriting(int block, uint8_t*& begin, uint8_t*& end) override;
    void UnlockCacheBlock(int block) override { --m_LockCount; }
    // Keeps length / 256 + 1 blocks.
    bool SetFileLength(int64_t length) override;
    int64_t GetFileLength() const override { return m_Length; }
    // Copies across block boundaries; bytes outside the length are given as zeros.
    void DirectRead(void* destination, int64_t position, size_t count) override;
    int GetBlockSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "MemoryStream"; }

    int GetLockCount() const { return m_LockCount; }
    size_t GetBlockCount() const { return m_Blocks.size(); }

private:
    // Frees blocks from the last down to index count, or allocates new ones up to it.
    void ResizeBlocks(size_t count);

    int64_t m_Length = 0;
    int m_LockCount = 0;
    MemoryLabel* m_Label;
    dynamic_array<uint8_t*> m_Blocks;
};

// The sources of a clone of the object: the object alone, unless it is a game object or a
// component on one; then that game object's hierarchy, depth first, each game object before its
// components (in component-list order) and parents before children. Ancestors are never included.
void CollectObjectsToClone(Object* object, CloneObjectList& objects);

// Creates an object of each source's class with a new run-time instance ID (under the
// object-creation lock), appends the pairs to the table and sorts it by source ID.
void ProduceClones(const CloneObjectList& objects, ClonePairTable& pairs);

// Copies the object (and, for game objects and components, the hierarchy described above): the
// copies hold the sources' data, with references between copied sources redirected to the copies
// and the copied root detached from any parent. Copies of game objects are always active. Neither
// renames nor runs after-load calls. Returns the copy of the object, null when there is none.
Object* CloneObject(Object* object, ClonePairTable& pairs);

// CloneObject, then the copy's name gets "(Clone)" appended, then AwakeClonedObjects.
Object* InstantiateObject(Object* object);

// CloneObject; then the copy gets "(Clone)" appended and, when it is a game object or a component
// on one with a transform, the transform is moved to the world position and then turned to the
// world rotation. No after-load calls: the caller runs AwakeClonedObjects on the same table.
// Null when the clone gives none.
Object* InstantiateObjectAt(Object* object, const Vector3f& position, const Quaternionf& rotation,
                            ClonePairTable& pairs);

// Clears the hide flags of every copy and runs their after-load calls with kAfterLoadInstantiate
// through a load batch: by class (others, rigid bodies, scene objects, terrain data, scripts),
// within a class in table order.
void AwakeClonedObjects(ClonePairTable& pairs);

// Appends "(Clone)" to the object's name (a component's name is its game object's).
void AppendCloneSuffix(Object& object);
