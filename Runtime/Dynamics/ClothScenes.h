#pragma once
// The physics manager's cloth scenes: slots of scenes that hold only skinned cloths, each stepped
// by a job of its own before rendering. The scene life cycle the manager drives at its own
// creation, level changes and shut-down.

class NxSceneDesc;

// The description of the main scene and of every cloth scene (defined by the manager).
NxSceneDesc MakePhysicsSceneDescription();

// Slots for the machine: 1 on a single processor, else 4 per processor up to 32.
int ClothSceneSlotCount(int processorCount);
// Brings the slots to the machine's count; scenes still in use keep their slots.
void ResizeClothSceneSlots();
// Releases the cloth scenes (with keepUsed, only those that hold no cloth) and clears their slots.
void ReleaseClothScenes(bool keepUsed);
// Every cloth component releases its SDK cloth (before the SDK goes away).
void ReleaseAllClothObjects();
