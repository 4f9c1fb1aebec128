#pragma once
// The unused-asset collection: deletes every loaded object that can no longer be reached from the
// scene's game objects, the manager slots, asset bundles, objects flagged to stay (hide flag 4) or
// a managed wrapper that scripts still hold, and logs how many objects went. The level switch runs
// it after every load; scripts ask for it. Main thread only.

#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Runtime/Utilities/dynamic_array.h"

class GameObject;
class Object;

// Objects marked as reached whose references are not followed yet.
typedef dynamic_array<Object*> GarbageCollectStack;

// Marks, follows references, lets the managed runtime collect, then deletes what stayed unmarked
// under the object-creation lock. With managedReferencesAreRoots, an object whose managed wrapper
// survives the managed collection is kept with everything it reaches.
void UnloadUnusedAssets(bool managedReferencesAreRoots);

// Marks a reached object. Objects that answer SkipReferencesInAssetGC (textures, meshes, scripts,
// bundles) are kept without following their references; any other object goes on the stack.
void GarbageCollectMarkObject(Object& object, GarbageCollectStack& stack);

// Deletes the game object's components and then the game object, without callbacks. A component
// entry still holding the instance ID of an object that is not loaded is skipped: nothing is loaded.
// The caller holds the object-creation lock (LockInstanceIDMap).
void DeleteGameObjectAndComponents(GameObject& gameObject);

// Marks every loaded, unmarked object a reference names; never loads and never changes a reference.
class GarbageCollectMarkFunctor : public ReferenceRemapFunctor
{
public:
    explicit GarbageCollectMarkFunctor(GarbageCollectStack& stack) : m_Stack(stack) {}
    InstanceID Remap(InstanceID id, int32_t metaFlags) override;

private:
    GarbageCollectStack& m_Stack;
};
