#pragma once
// Cloths: particles over a cooked cloth mesh, simulated by the scene that created them
// (NxScene::createCloth) with this layer's own position-based solver. Each scene steps its cloths
// on the thread that calls NxScene::simulate, sharing no state with other scenes, so different
// scenes may be stepped on different threads at once. The engine's receive buffers
// (NxMeshData) are written by NxScene::fetchResults.
//
// Units: positions in metres (world space, or whatever space the constrain positions use),
// accelerations in m/s^2, densities in kg/m^2, forces in newtons.

#include <memory>

#include "Platform/PhysicsSDK/NxActor.h"
#include "Platform/PhysicsSDK/NxClothMesh.h"
#include "Platform/PhysicsSDK/NxFoundation.h"
#include "Platform/PhysicsSDK/NxShapes.h"

class NxScene;
struct NxClothState;

// Flags without a comment are accepted and change nothing.
enum NxClothFlag
{
    NX_CLF_PRESSURE = 1 << 0,          // closed meshes keep pressure times their rest volume
    NX_CLF_STATIC = 1 << 1,            // the particles do not move
    NX_CLF_DISABLE_COLLISION = 1 << 2, // no collision with the scene's shapes
    NX_CLF_SELFCOLLISION = 1 << 3,     // particles keep selfCollisionThickness apart
    NX_CLF_VISUALIZATION = 1 << 4,
    NX_CLF_GRAVITY = 1 << 5,           // the scene's gravity acts
    NX_CLF_BENDING = 1 << 6,           // bending resistance by bendingStiffness
    NX_CLF_BENDING_ORTHO = 1 << 7,     // accepted; bending is always by distance
    NX_CLF_DAMPING = 1 << 8,           // dampingCoefficient: edges' relative motion, and all of it per second
    NX_CLF_COLLISION_TWOWAY = 1 << 9,  // collisions push dynamic bodies (collisionResponseCoefficient)
    NX_CLF_TRIANGLE_COLLISION = 1 << 11,
    NX_CLF_TEARABLE = 1 << 12,         // edges stretched past tearFactor split (tearable meshes only)
    NX_CLF_HARDWARE = 1 << 13,         // refused: there is no hardware
    NX_CLF_COMDAMPING = 1 << 14,
    NX_CLF_VALIDBOUNDS = 1 << 15,
    NX_CLF_FLUID_COLLISION = 1 << 16,
    NX_CLF_DISABLE_DYNAMIC_CCD = 1 << 17,
    NX_CLF_ADHERE = 1 << 18,
};

enum NxClothAttachmentFlag
{
    NX_CLOTH_ATTACHMENT_TWOWAY = 1 << 0,   // the cloth pulls the body (attachmentResponseCoefficient)
    NX_CLOTH_ATTACHMENT_TEARABLE = 1 << 1, // lets go when pulled past attachmentTearFactor
};

enum NxMeshDataFlags
{
    NX_MDF_16_BIT_INDICES = 1 << 0, // indices and nothing else are 16-bit
};

enum NxMeshDataDirtyBufferFlags
{
    NX_MDF_VERTICES_POS_DIRTY = 1 << 0,
    NX_MDF_VERTICES_NORMAL_DIRTY = 1 << 1,
    NX_MDF_INDICES_DIRTY = 1 << 2,
    NX_MDF_PARENT_INDICES_DIRTY = 1 << 3,
};

// The caller's receive buffers, written after every step: positions and normals (three floats
// each, up to maxVertices), triangle indices (up to maxIndices, 16 or 32 bits), the parent of
// every particle (32 bits, up to maxParentIndices: a particle's own index, or for a particle made
// by tearing the index of the particle it was split from), and the counts written. Any buffer
// may be null. A cloth never writes past a maximum; it stops tearing when a buffer is full or
// when a new particle's index would not fit 16-bit indices.
class NxMeshData
{
public:
    void* verticesPosBegin;
    void* verticesNormalBegin;
    NxU32 verticesPosByteStride;
    NxU32 verticesNormalByteStride;
    NxU32 maxVertices;
    NxU32* numVerticesPtr;
    void* indicesBegin;
    NxU32 indicesByteStride;
    NxU32 maxIndices;
    NxU32* numIndicesPtr;
    void* parentIndicesBegin;
    NxU32 parentIndicesByteStride;
    NxU32 maxParentIndices;
    NxU32* numParentIndicesPtr;
    NxU32* dirtyBufferFlagsPtr;
    NxU32 flags; // NxMeshDataFlags
    const char* name;

    NxMeshData() { setToDefault(); }
    void setToDefault();
    // Strides at least the element's size where a buffer is given.
    bool isValid() const;
};

// Per-particle limits of a constrained (skinned) cloth, against its constrain positions and
// normals. maxDistance: how far the particle may move from its constrain position (0: held
// there); maxDistanceBias (-1..1) moves that sphere along the constrain normal by bias times
// maxDistance; the particle also stays outside the sphere of collisionSphereRadius whose centre
// lies collisionSphereDistance behind the constrain position along the normal (when both are
// above 0).
class NxClothConstrainCoefficients
{
public:
    NxReal maxDistance = 0;
    NxReal maxDistanceBias = 0;
    NxReal collisionSphereRadius = 0;
    NxReal collisionSphereDistance = 0;
};
static_assert(sizeof(NxClothConstrainCoefficients) == 16, "callers pass records of four floats");

class NxClothDesc
{
public:
    NxClothMesh* clothMesh;
    NxMat34 globalPose; // places the mesh's points
    NxReal thickness;   // collision distance of the particles from shapes
    NxReal selfCollisionThickness;
    NxReal density;
    NxReal bendingStiffness;    // 0..1
    NxReal stretchingStiffness; // above 0, at most 1
    NxReal hardStretchLimitationFactor; // at least 1; kept, not used
    NxReal dampingCoefficient;  // 0..1
    NxReal friction;            // 0..1
    NxReal pressure;            // not negative; the volume kept, relative to the rest volume
    NxReal tearFactor;          // at least 1: an edge tears when longer than this times its rest length
    NxReal collisionResponseCoefficient;  // not negative
    NxReal attachmentResponseCoefficient; // 0..1
    NxReal attachmentTearFactor;          // at least 1
    NxReal toFluidResponseCoefficient; // the fluid values are kept, not used
    NxReal fromFluidResponseCoefficient;
    NxReal minAdhereVelocity;
    NxU32 solverIterations; // 1..255
    NxVec3 externalAcceleration;
    NxVec3 windAcceleration; // acts along each particle's normal
    NxReal wakeUpCounter;       // seconds of rest before sleeping; 0: created asleep
    NxReal sleepLinearVelocity; // -1: the SDK's NX_DEFAULT_SLEEP_LIN_VEL_SQUARED
    NxMeshData meshData;
    NxCollisionGroup collisionGroup; // shapes of groups that do not collide with it are ignored
    NxBounds3 validBounds; // kept, not used
    NxReal relativeGridSpacing;
    NxU32 flags; // NxClothFlag
    void* userData;
    const char* name;

    NxClothDesc() { setToDefault(); }
    // No mesh, identity pose, thickness 0.01, self-collision thickness 0, density 1, bending and
    // stretching 1, damping 0.5, friction 0.5, pressure 1, tear factor 1.5, collision response
    // 0.2, attachment response 0.2, attachment tear factor 1.5, 5 solver iterations, no
    // acceleration, wake-up counter 0.4, sleep velocity -1, group 0, flags NX_CLF_GRAVITY.
    void setToDefault();
    // A mesh, a rigid finite pose, values finite and within the ranges above, valid mesh data.
    bool isValid() const;
};

class NxCloth
{
public:
    void* userData = nullptr;
    const char* name = nullptr;

    NxScene& getScene() const { return *m_Scene; }
    NxClothMesh* getClothMesh() const { return m_Mesh; }

    // Coefficients; a value outside the description's range is reported and ignored.
    void setBendingStiffness(NxReal stiffness);
    NxReal getBendingStiffness() const;
    void setStretchingStiffness(NxReal stiffness);
    NxReal getStretchingStiffness() const;
    void setDampingCoefficient(NxReal coefficient);
    NxReal getDampingCoefficient() const;
    void setFriction(NxReal friction);
    NxReal getFriction() const;
    void setPressure(NxReal pressure);
    NxReal getPressure() const;
    void setTearFactor(NxReal factor);
    NxReal getTearFactor() const;
    void setAttachmentTearFactor(NxReal factor);
    NxReal getAttachmentTearFactor() const;
    void setThickness(NxReal thickness);
    NxReal getThickness() const;
    void setSelfCollisionThickness(NxReal thickness);
    NxReal getSelfCollisionThickness() const;
    void setCollisionResponseCoefficient(NxReal coefficient);
    NxReal getCollisionResponseCoefficient() const;
    void setAttachmentResponseCoefficient(NxReal coefficient);
    NxReal getAttachmentResponseCoefficient() const;
    NxReal getDensity() const;
    void setSolverIterations(NxU32 iterations);
    NxU32 getSolverIterations() const;
    void setExternalAcceleration(const NxVec3& acceleration);
    NxVec3 getExternalAcceleration() const;
    void setWindAcceleration(const NxVec3& acceleration);
    NxVec3 getWindAcceleration() const;
    void setGroup(NxCollisionGroup group);
    NxCollisionGroup getGroup() const;
    // NxClothFlag. NX_CLF_TEARABLE on a mesh cooked without NX_CLOTH_MESH_TEARABLE, and
    // NX_CLF_HARDWARE, are reported and left off.
    void setFlags(NxU32 flags);
    NxU32 getFlags() const;

    // The receive buffers (replacing those of the description); invalid data is reported and
    // ignored.
    void setMeshData(const NxMeshData& meshData);
    NxMeshData getMeshData() const;

    // Particles. The buffers hold getNumberOfParticles() elements at the stride (at least 12).
    NxU32 getNumberOfParticles() const;
    // Moves every particle (velocities kept); non-finite values are reported and nothing moves.
    void setPositions(const void* buffer, NxU32 byteStride = sizeof(NxVec3));
    void getPositions(void* buffer, NxU32 byteStride = sizeof(NxVec3)) const;
    void setVelocities(const void* buffer, NxU32 byteStride = sizeof(NxVec3));
    void getVelocities(void* buffer, NxU32 byteStride = sizeof(NxVec3)) const;
    NxBounds3 getWorldBounds() const;

    // Skinned cloth: the targets the particles are held to by their coefficients. Copied at the
    // call; constraints act once coefficients were set. Non-finite input is reported and ignored.
    void setConstrainPositions(const void* buffer, NxU32 byteStride = sizeof(NxVec3));
    void setConstrainNormals(const void* buffer, NxU32 byteStride = sizeof(NxVec3));
    void setConstrainCoefficients(const NxClothConstrainCoefficients* coefficients,
                                  NxU32 byteStride = sizeof(NxClothConstrainCoefficients));

    // Attachments. attachToShape fixes every particle inside the shape (or within the thickness
    // of its surface) to it (NxClothAttachmentFlag); a shape of another scene, a wheel or a
    // trigger is reported and ignored. detachFromShape frees them again. Releasing the shape or
    // its actor frees them too.
    void attachToShape(const NxShape* shape, NxU32 attachmentFlags);
    void detachFromShape(const NxShape* shape);
    // One particle to a point of a shape given in the shape's frame, or to a fixed world point.
    void attachVertexToShape(NxU32 vertexId, const NxShape* shape, const NxVec3& localPos, NxU32 attachmentFlags);
    void attachVertexToGlobalPosition(NxU32 vertexId, const NxVec3& position);
    void freeVertex(NxU32 vertexId);
    // Whether the particle is attached to a shape or a point.
    bool isVertexAttached(NxU32 vertexId) const;

    // Forces on the particles within radius of position, fading with the distance (NxForceMode:
    // force and acceleration over the next step, impulse and velocity change at once). They do
    // not wake a sleeping cloth: they act once it is woken.
    void addDirectedForceAtPos(const NxVec3& position, const NxVec3& force, NxReal radius,
                               NxForceMode mode = NX_FORCE);
    void addForceAtVertex(const NxVec3& force, NxU32 vertexId, NxForceMode mode = NX_FORCE);

    // Sleeping: a cloth sleeps after its particles stayed slower than the sleep velocity for the
    // wake-up counter's time; an asleep cloth is not simulated.
    bool isSleeping() const;
    void wakeUp(NxReal wakeCounterValue = 20.0f * 0.02f);
    void putToSleep();
    void setSleepLinearVelocity(NxReal threshold);
    NxReal getSleepLinearVelocity() const;

    // The solver's state, for this layer's own use.
    NxClothState& state() const { return *m_State; }

private:
    friend class NxScene;
    NxCloth(NxScene& scene, const NxClothDesc& desc);
    ~NxCloth();
    NxCloth(const NxCloth&) = delete;
    NxCloth& operator=(const NxCloth&) = delete;
    void report(NxErrorCode code, const char* message) const;
    // False (reported with the message) for no shape or a shape of another scene.
    bool checkAttachableShape(const NxShape* shape, const char* message) const;
    // Drops the particle's attachments.
    void freeParticle(NxU32 particle);
    void addForce(NxU32 particle, const NxVec3& force, NxForceMode mode);

    NxScene* m_Scene;
    NxClothMesh* m_Mesh;
    std::unique_ptr<NxClothState> m_State;
};
