#pragma once
// The cloth solver's state and the scene's cloth step (not for the engine).

#include <vector>

#include "Platform/PhysicsSDK/NxCloth.h"

// A distance kept between two particles: an edge of the mesh (stretching) or the far corners of
// two triangles that share an edge (bending).
struct NxClothLink
{
    NxU32 a;
    NxU32 b;
    NxReal rest;
};

// A particle held by a shape (at a point of the shape's frame) or, without a shape, by a fixed
// world point.
struct NxClothAttachment
{
    NxU32 particle;
    const NxShape* shape;
    NxVec3 local;
    NxU32 flags; // NxClothAttachmentFlag
};

// Where a particle touched a shape during the step, for friction and the two-way response.
struct NxClothContact
{
    NxU32 particle;
    NxShape* shape;
    NxVec3 normal;
};

struct NxClothState
{
    // Coefficients, as the description gives them.
    NxReal thickness = 0;
    NxReal selfCollisionThickness = 0;
    NxReal density = 1;
    NxReal bendingStiffness = 1;
    NxReal stretchingStiffness = 1;
    NxReal dampingCoefficient = 0;
    NxReal friction = 0;
    NxReal pressure = 1;
    NxReal tearFactor = 1.5f;
    NxReal collisionResponse = 0;
    NxReal attachmentResponse = 0;
    NxReal attachmentTearFactor = 1.5f;
    NxU32 solverIterations = 5;
    NxVec3 externalAcceleration;
    NxVec3 windAcceleration;
    NxReal sleepLinearVelocity = -1;
    NxReal wakeUpCounterReset = 0.4f;
    NxReal wakeCounter = 0.4f;
    bool asleep = false;
    NxU32 flags = 0;
    NxCollisionGroup group = 0;
    NxMeshData meshData;

    // Particles. restPositions are the mesh's points (under the creation pose) and give every
    // link its rest length; a torn particle takes its parent's.
    std::vector<NxVec3> positions;
    std::vector<NxVec3> velocities;
    std::vector<NxVec3> normals;
    std::vector<NxVec3> restPositions;
    std::vector<NxReal> masses;
    std::vector<NxReal> inverseMasses; // 0 for attached particles
    std::vector<NxU32> parents;
    std::vector<NxU8> tearable;
    std::vector<NxVec3> pendingAcceleration; // forces over the next step, per unit mass
    NxU32 capacity = 0;                      // the most particles the receive buffers hold
    bool explicitMasses = false;

    // Topology: triangles over the particles and the links made from them.
    std::vector<NxU32> triangles;
    std::vector<NxClothLink> stretchLinks;
    std::vector<NxClothLink> bendLinks;
    bool closed = false;
    NxReal restVolume = 0;

    std::vector<NxClothAttachment> attachments;

    // Skinned cloth constraints (indices below their sizes only).
    std::vector<NxVec3> constrainPositions;
    std::vector<NxVec3> constrainNormals;
    std::vector<NxClothConstrainCoefficients> coefficients;

    // Scratch of the step.
    std::vector<NxVec3> previous;
    std::vector<NxClothContact> contacts;
    std::vector<NxShape*> candidates;
};

// Cooked cloth stream layout.
namespace NxCookedCloth
{
const NxU32 kMagic = 0x534C434B; // "KCLS"
const NxU32 kMaxPoints = 1u << 22;
const NxU32 kMaxTriangles = 1u << 22;
}

// Advances every cloth of the scene by the elapsed time (after its bodies moved).
void NxStepCloths(NxScene& scene, NxReal elapsedTime);
// Writes every cloth's receive buffers.
void NxWriteClothResults(NxScene& scene);
// A shape that goes: cloths let go of it.
void NxClothsForgetShape(NxScene& scene, const NxShape& shape);
