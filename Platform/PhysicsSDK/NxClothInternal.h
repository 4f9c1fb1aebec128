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

// A shape as the cloth step sees it: its world pose and geometry, and for triangle meshes the
// triangles near the cloth (in the shape's frame).
struct NxClothCollider
{
    NxShape* shape = nullptr;
    NxShapeType type = NX_SHAPE_SPHERE;
    NxMat34 pose;
    NxBounds3 bounds; // world bounds, grown by the cloth's thickness
    NxReal radius = 0;
    NxReal halfHeight = 0;
    NxVec3 halfExtents;
    const std::vector<NxVec3>* planeNormals = nullptr;
    const std::vector<NxReal>* planeDistances = nullptr;
    std::vector<NxVec3> triangles;        // three corners per triangle
    std::vector<NxBounds3> triangleBounds; // each triangle's, grown by the cloth's thickness
    bool dynamic = false;          // a dynamic (not kinematic) body that collisions may push
};

// Where a particle touched a shape in the last iteration of a step.
struct NxClothContact
{
    NxU32 particle;
    NxU32 collider;
    NxVec3 normal;
    NxReal depth;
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
    bool sleptByOwner = false; // asleep from putToSleep (or created so): only wakeUp wakes it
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
    std::vector<NxReal> inverseMasses; // 0 for particles held by an attachment or a constraint
    std::vector<NxU32> parents;
    std::vector<NxU8> tearable;
    std::vector<NxU8> attached; // NxClothAttachmentFlag bits | kNxClothAttached, per particle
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
    // From each free particle to the nearest particle held by an attachment that does not tear,
    // at most the rest distance along the cloth: a hanging cloth does not stretch with the few
    // iterations a step has. Not for tearable cloths, which must stretch to tear.
    std::vector<NxClothLink> tethers;
    bool tethersStale = true;

    // Skinned cloth constraints (for the particles below their sizes).
    std::vector<NxVec3> constrainPositions;
    std::vector<NxVec3> constrainNormals;
    std::vector<NxClothConstrainCoefficients> coefficients;

    // Scratch of the step, kept to reuse its memory.
    std::vector<NxVec3> previous;
    std::vector<NxVec3> incoming;
    std::vector<NxClothCollider> colliders;
    std::vector<NxClothContact> contacts;
    std::vector<NxVec3> attachmentPull;
    std::vector<NxVec3> gradients;
};

// Marks an attached particle in NxClothState::attached (beside its attachment's flags).
const NxU8 kNxClothAttached = 1 << 7;

// Cooked cloth stream layout.
namespace NxCookedCloth
{
const NxU32 kMagic = 0x534C434B; // "KCLS"
const NxU32 kMaxPoints = 1u << 22;
const NxU32 kMaxTriangles = 1u << 22;
}

// The most particles the receive buffers hold (all when there are none).
NxU32 NxClothBufferLimit(const NxMeshData& data);
// Valid buffers that hold this many particles and indices.
bool NxClothBuffersHold(const NxMeshData& data, NxU32 particles, NxU32 indices);

// The links, closedness and rest volume from the triangles and rest positions.
void NxClothBuildTopology(NxClothState& state);
// Masses from the density and the rest areas (unless the mesh gave them), and the inverse
// masses from them, the attachments and the constraints.
void NxClothUpdateMasses(NxClothState& state);
void NxClothUpdateInverseMasses(NxClothState& state);
// Vertex normals from the triangles around each particle (area weighted).
void NxClothUpdateNormals(NxClothState& state);
// The tethers from the stretch links and the attachments.
void NxClothBuildTethers(NxClothState& state);
// Splits particles along the edges stretched past the tear factor while there is room.
// Answers whether anything tore.
bool NxClothTear(NxClothState& state);

// A collider for a shape of the cloth's scene, with the mesh triangles within region (world);
// false for shapes a cloth ignores (triggers, wheels, shapes without collision).
bool NxClothMakeCollider(NxShape& shape, const NxBounds3& region, NxReal thickness, NxClothCollider& collider);
// Moves p out of the collider to at least thickness from its surface (previous: where the
// particle was before the step, which side of a mesh it came from). False when p was far enough.
bool NxClothPushOut(const NxClothCollider& collider, const NxVec3& previous, NxVec3& p, NxReal thickness,
                    NxVec3& normal, NxReal& depth);

// Advances every cloth of the scene by the elapsed time (after its bodies moved).
void NxStepCloths(NxScene& scene, NxReal elapsedTime);
// Writes every cloth's receive buffers.
void NxWriteClothResults(NxScene& scene);
// A shape that goes: cloths let go of it, and one that fell asleep hanging on it wakes (inverse
// masses are then stale for one cloth).
void NxClothForgetShape(NxClothState& state, const NxShape& shape);
void NxClothsForgetShape(NxScene& scene, const NxShape& shape);
