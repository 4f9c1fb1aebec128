#pragma once
// The physics SDK layer, all of it: foundation types, SDK, scenes, actors, shapes, materials,
// meshes, height fields and joints. Cooking is in NxCooking.h.

#include "Platform/PhysicsSDK/NxActor.h"
#include "Platform/PhysicsSDK/NxFoundation.h"
#include "Platform/PhysicsSDK/NxHeightField.h"
#include "Platform/PhysicsSDK/NxJoint.h"
#include "Platform/PhysicsSDK/NxMaterial.h"
#include "Platform/PhysicsSDK/NxMeshes.h"
#include "Platform/PhysicsSDK/NxPhysicsSDK.h"
#include "Platform/PhysicsSDK/NxScene.h"
#include "Platform/PhysicsSDK/NxShapes.h"

// Cloths and their meshes.
#include "Platform/PhysicsSDK/NxCloth.h"
#include "Platform/PhysicsSDK/NxClothMesh.h"
