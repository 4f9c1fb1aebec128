#pragma once
// Cooking: turns triangle and convex mesh descriptions into the byte stream that
// NxPhysicsSDK::createTriangleMesh / createConvexMesh read. The cooked format is this layer's
// own, in the machine's byte order, identical for identical input. Cooking keeps no state between
// calls and may run on any thread; NxInitCooking only sets where errors go.

#include "Platform/PhysicsSDK/NxClothMesh.h"
#include "Platform/PhysicsSDK/NxFoundation.h"
#include "Platform/PhysicsSDK/NxMeshes.h"

enum NxPlatform
{
    PLATFORM_PC,
};

class NxCookingParams
{
public:
    NxPlatform targetPlatform = PLATFORM_PC;
    NxReal skinWidth = 0.025f;
    bool hintCollisionSpeed = false;
};

class NxCookingInterface
{
public:
    virtual ~NxCookingInterface() {}
    virtual bool NxSetCookingParams(const NxCookingParams& params) = 0;
    virtual const NxCookingParams& NxGetCookingParams() = 0;
    virtual bool NxPlatformMismatch() = 0;
    // Sets the output stream for cooking errors (allocator unused); always succeeds.
    virtual bool NxInitCooking(NxUserAllocator* allocator = nullptr, NxUserOutputStream* outputStream = nullptr) = 0;
    virtual void NxCloseCooking() = 0;
    // False (reported) for an invalid description, non-finite points, or no triangle; the stream
    // then receives nothing.
    virtual bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream) = 0;
    // Cooks the convex hull of the points (with or without NX_CF_COMPUTE_CONVEX). False
    // (reported) for an invalid description, non-finite points or a flat or degenerate hull.
    virtual bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream) = 0;
    // False (reported) for an invalid description, non-finite points or masses, or a mesh whose
    // triangles are all degenerate (repeated indices or no area).
    virtual bool NxCookClothMesh(const NxClothMeshDesc& desc, NxStream& stream) = 0;
};

// The cooking library of the given SDK version, or null for another version.
NxCookingInterface* NxGetCookingLib(NxU32 sdkVersion);

inline bool NxInitCooking(NxUserAllocator* allocator = nullptr, NxUserOutputStream* outputStream = nullptr)
{
    return NxGetCookingLib(NX_PHYSICS_SDK_VERSION)->NxInitCooking(allocator, outputStream);
}
inline void NxCloseCooking() { NxGetCookingLib(NX_PHYSICS_SDK_VERSION)->NxCloseCooking(); }
inline bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream)
{
    return NxGetCookingLib(NX_PHYSICS_SDK_VERSION)->NxCookTriangleMesh(desc, stream);
}
inline bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream)
{
    return NxGetCookingLib(NX_PHYSICS_SDK_VERSION)->NxCookConvexMesh(desc, stream);
}
inline bool NxCookClothMesh(const NxClothMeshDesc& desc, NxStream& stream)
{
    return NxGetCookingLib(NX_PHYSICS_SDK_VERSION)->NxCookClothMesh(desc, stream);
}
