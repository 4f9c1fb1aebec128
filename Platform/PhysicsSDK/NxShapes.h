#pragma once
// Shapes: the collision geometry of an actor, each with a pose local to its actor. Created by
// NxActor::createShape or inside an NxActorDesc from a shape description of the same kind.

#include "Platform/PhysicsSDK/NxFoundation.h"
#include "Platform/PhysicsSDK/NxMaterial.h"
#include "Platform/PhysicsSDK/NxMeshes.h"

class NxActor;
class NxShape;
class NxBoxShape;
class NxSphereShape;
class NxCapsuleShape;
class NxConvexShape;
class NxTriangleMeshShape;
class NxWheelShape;
class NxHeightFieldShape;
class btCollisionObject;
class btCollisionShape;
struct NxLocalRayHit;

enum NxShapeType
{
    NX_SHAPE_PLANE = 0,
    NX_SHAPE_SPHERE = 1,
    NX_SHAPE_BOX = 2,
    NX_SHAPE_CAPSULE = 3,
    NX_SHAPE_WHEEL = 4,
    NX_SHAPE_CONVEX = 5,
    NX_SHAPE_MESH = 6,
    NX_SHAPE_HEIGHTFIELD = 7,
    NX_SHAPE_RAW_MESH = 8,
    NX_SHAPE_COMPOUND = 9,
    NX_SHAPE_COUNT,
};

enum NxShapeFlag
{
    NX_TRIGGER_ON_ENTER = 1 << 0,
    NX_TRIGGER_ON_LEAVE = 1 << 1,
    NX_TRIGGER_ON_STAY = 1 << 2,
    NX_TRIGGER_ENABLE = NX_TRIGGER_ON_ENTER | NX_TRIGGER_ON_LEAVE | NX_TRIGGER_ON_STAY,
    NX_SF_VISUALIZATION = 1 << 3,
    NX_SF_DISABLE_COLLISION = 1 << 4,
    NX_SF_FEATURE_INDICES = 1 << 5,
    NX_SF_DISABLE_RAYCASTING = 1 << 6, // scene and shape ray casts ignore the shape
    NX_SF_POINT_CONTACT_FORCE = 1 << 7,
    NX_SF_DISABLE_RESPONSE = 1 << 12,
    NX_SF_DYNAMIC_DYNAMIC_CCD = 1 << 13,
    NX_SF_DISABLE_SCENE_QUERIES = 1 << 14, // overlap and sweep queries ignore the shape
};

enum NxMeshShapeFlag
{
    NX_MESH_SMOOTH_SPHERE_COLLISIONS = 1 << 0,
    NX_MESH_DOUBLE_SIDED = 1 << 1, // ray casts hit back faces too
};

enum NxMeshPagingMode
{
    NX_MESH_PAGING_MANUAL = 0,
    NX_MESH_PAGING_FALLBACK = 1,
    NX_MESH_PAGING_AUTO = 2,
};

// What a ray cast fills; every query fills all fields and sets all bits that apply.
enum NxRaycastBit
{
    NX_RAYCAST_SHAPE = 1 << 0,
    NX_RAYCAST_IMPACT = 1 << 1,
    NX_RAYCAST_NORMAL = 1 << 2,
    NX_RAYCAST_FACE_INDEX = 1 << 3,
    NX_RAYCAST_DISTANCE = 1 << 4,
    NX_RAYCAST_UV = 1 << 5,
    NX_RAYCAST_FACE_NORMAL = 1 << 6,
    NX_RAYCAST_MATERIAL = 1 << 7,
};

// One ray hit. For triangle meshes faceID is the cooked triangle's index and (u, v) the
// barycentric coordinates: impact = (1 - u - v) p0 + u p1 + v p2; height fields likewise with
// their triangle index (NxHeightField.h). Other shapes report face 0 and u = v = 0. The normal is
// the world surface normal facing the ray; the material is the face's.
class NxRaycastHit
{
public:
    NxShape* shape = nullptr;
    NxVec3 worldImpact;
    NxVec3 worldNormal;
    NxU32 faceID = 0;
    NxU32 internalFaceID = 0;
    NxReal distance = 0;
    NxReal u = 0;
    NxReal v = 0;
    NxMaterialIndex materialIndex = 0;
    NxU32 flags = 0;
};

// ---------------------------------------------------------------------------------------------
// Descriptions

class NxShapeDesc
{
public:
    NxMat34 localPose;
    NxU32 shapeFlags;
    NxCollisionGroup group;
    NxMaterialIndex materialIndex;
    NxCCDSkeleton* ccdSkeleton;
    NxReal density;
    NxReal mass;
    NxReal skinWidth; // -1: the SDK's NX_SKIN_WIDTH
    void* userData;
    const char* name;

    virtual ~NxShapeDesc() {}
    NxShapeType getType() const { return m_Type; }
    // Identity pose, NX_SF_VISUALIZATION, group 0, material 0, no skeleton, density 1, mass -1,
    // skin width -1, no user data or name.
    virtual void setToDefault();
    // Finite rotation-and-translation pose, group below 32, density > 0 or mass > 0, skin width
    // -1 or not negative.
    virtual bool isValid() const;

protected:
    explicit NxShapeDesc(NxShapeType type) : m_Type(type) { NxShapeDesc::setToDefault(); }
    NxShapeDesc(const NxShapeDesc&) = default;
    NxShapeDesc& operator=(const NxShapeDesc&) = default;

private:
    NxShapeType m_Type;
};

class NxBoxShapeDesc : public NxShapeDesc
{
public:
    NxVec3 dimensions; // half extents; each finite and not negative

    NxBoxShapeDesc() : NxShapeDesc(NX_SHAPE_BOX) { setToDefault(); }
    void setToDefault() override;
    bool isValid() const override;
};

class NxSphereShapeDesc : public NxShapeDesc
{
public:
    NxReal radius; // finite and above 0

    NxSphereShapeDesc() : NxShapeDesc(NX_SHAPE_SPHERE) { setToDefault(); }
    void setToDefault() override;
    bool isValid() const override;
};

enum NxCapsuleShapeFlag
{
    NX_SWEPT_SHAPE = 1 << 0,
};

// A capsule along the local Y axis: the segment of length height between the cap centres, which
// lie at (0, +-height / 2, 0).
class NxCapsuleShapeDesc : public NxShapeDesc
{
public:
    NxReal radius; // finite and above 0
    NxReal height; // finite and not negative
    NxU32 flags;

    NxCapsuleShapeDesc() : NxShapeDesc(NX_SHAPE_CAPSULE) { setToDefault(); }
    void setToDefault() override;
    bool isValid() const override;
};

class NxConvexShapeDesc : public NxShapeDesc
{
public:
    NxConvexMesh* meshData; // required
    NxU32 meshFlags;

    NxConvexShapeDesc() : NxShapeDesc(NX_SHAPE_CONVEX) { setToDefault(); }
    void setToDefault() override;
    bool isValid() const override;
};

class NxTriangleMeshShapeDesc : public NxShapeDesc
{
public:
    NxTriangleMesh* meshData; // required
    NxU32 meshFlags;          // NxMeshShapeFlag
    NxMeshPagingMode meshPagingMode;

    NxTriangleMeshShapeDesc() : NxShapeDesc(NX_SHAPE_MESH) { setToDefault(); }
    void setToDefault() override;
    bool isValid() const override;
};

// A tire force over slip: rising linearly to the extremum, then to the asymptote, then flat;
// scaled by the stiffness factor.
class NxTireFunctionDesc
{
public:
    NxReal extremumSlip = 1.0f;
    NxReal extremumValue = 0.02f;
    NxReal asymptoteSlip = 2.0f;
    NxReal asymptoteValue = 0.01f;
    NxReal stiffnessFactor = 1000000.0f;

    // Finite, not negative, the asymptote's slip beyond the extremum's.
    bool isValid() const;
    // The force at the slip (its sign follows the slip's).
    NxReal evaluate(NxReal slip) const;
};

enum NxWheelShapeFlags
{
    NX_WF_WHEEL_AXIS_CONTACT_NORMAL = 1 << 0,
    NX_WF_INPUT_LAT_SLIPVELOCITY = 1 << 1,
    NX_WF_INPUT_LNG_SLIPVELOCITY = 1 << 2,
};

// A wheel: a ray along the shape's -Y through the suspension travel and the radius, with a spring
// pushing the body up from the ground and tire forces along and across the wheel.
class NxWheelShapeDesc : public NxShapeDesc
{
public:
    NxReal radius;
    NxReal suspensionTravel;
    NxSpringDesc suspension;
    NxTireFunctionDesc longitudalTireForceFunction;
    NxTireFunctionDesc lateralTireForceFunction;
    NxReal inverseWheelMass;
    NxU32 wheelFlags;
    NxReal motorTorque;
    NxReal brakeTorque;
    NxReal steerAngle;

    NxWheelShapeDesc() : NxShapeDesc(NX_SHAPE_WHEEL) { setToDefault(); }
    void setToDefault() override;
    bool isValid() const override;
};

// The ground under a wheel after the last step.
class NxWheelContactData
{
public:
    NxVec3 contactPoint;
    NxVec3 contactNormal;
    NxVec3 longitudalDirection;
    NxVec3 lateralDirection;
    NxReal contactForce = 0;
    NxReal longitudalSlip = 0;
    NxReal lateralSlip = 0;
    NxReal longitudalImpulse = 0;
    NxReal lateralImpulse = 0;
    NxMaterialIndex otherShapeMaterialIndex = 0;
    NxReal contactPosition = 0;
};

// ---------------------------------------------------------------------------------------------
// Shapes

class NxShape
{
    friend class NxSceneQueries;
public:
    void* userData = nullptr;
    const char* name = nullptr;

    NxActor& getActor() const { return *m_Actor; }
    NxShapeType getType() const { return m_Type; }
    // This shape when it is of the given kind, else null.
    void* is(NxShapeType type) { return type == m_Type ? this : nullptr; }
    const void* is(NxShapeType type) const { return type == m_Type ? this : nullptr; }
    NxBoxShape* isBox() { return static_cast<NxBoxShape*>(is(NX_SHAPE_BOX)); }
    NxSphereShape* isSphere() { return static_cast<NxSphereShape*>(is(NX_SHAPE_SPHERE)); }
    NxCapsuleShape* isCapsule() { return static_cast<NxCapsuleShape*>(is(NX_SHAPE_CAPSULE)); }
    NxConvexShape* isConvexMesh() { return static_cast<NxConvexShape*>(is(NX_SHAPE_CONVEX)); }
    NxTriangleMeshShape* isTriangleMesh() { return static_cast<NxTriangleMeshShape*>(is(NX_SHAPE_MESH)); }
    NxWheelShape* isWheel() { return static_cast<NxWheelShape*>(is(NX_SHAPE_WHEEL)); }
    NxHeightFieldShape* isHeightField() { return static_cast<NxHeightFieldShape*>(is(NX_SHAPE_HEIGHTFIELD)); }

    // Collision group 0..31 (others are reported and ignored).
    void setGroup(NxCollisionGroup group);
    NxCollisionGroup getGroup() const { return m_Group; }
    void setFlag(NxShapeFlag flag, bool value);
    bool getFlag(NxShapeFlag flag) const { return (m_Flags & flag) != 0; }
    NxU32 getFlags() const { return m_Flags; }
    void setMaterial(NxMaterialIndex index) { m_Material = index; }
    NxMaterialIndex getMaterial() const { return m_Material; }
    // The material of one face of the shape (a ray hit's or a contact's); the shape's own unless
    // the shape's faces carry materials.
    virtual NxMaterialIndex getMaterialOfFace(NxU32) const { return m_Material; }
    void setSkinWidth(NxReal skinWidth);
    NxReal getSkinWidth() const;
    void setCCDSkeleton(NxCCDSkeleton* skeleton);
    NxCCDSkeleton* getCCDSkeleton() const { return m_Skeleton; }

    // Poses. A non-finite or non-rigid pose is reported and ignored. Setting the global pose sets
    // the local pose that gives it under the actor's current pose.
    void setLocalPose(const NxMat34& pose);
    void setLocalPosition(const NxVec3& position);
    void setLocalOrientation(const NxMat33& orientation);
    NxMat34 getLocalPose() const { return m_LocalPose; }
    NxVec3 getLocalPosition() const { return m_LocalPose.t; }
    NxMat33 getLocalOrientation() const { return m_LocalPose.M; }
    void setGlobalPose(const NxMat34& pose);
    void setGlobalPosition(const NxVec3& position);
    void setGlobalOrientation(const NxMat33& orientation);
    NxMat34 getGlobalPose() const;
    NxVec3 getGlobalPosition() const { return getGlobalPose().t; }
    NxMat33 getGlobalOrientation() const { return getGlobalPose().M; }

    // Exact world bounds of the geometry (meshes: their local bounds' box, transformed).
    void getWorldBounds(NxBounds3& dest) const;

    // Volume, centre and inertia per unit mass (about the centre) in the shape's own frame; false
    // for shapes without a volume.
    virtual bool getMassProperties(NxReal& volume, NxVec3& centre, NxMat33& unitInertia) const = 0;

    // The world's geometry of this shape, and its own object (null for a body's solid shapes);
    // for this layer's own use.
    btCollisionShape* bulletShape() const { return m_BulletShape; }
    btCollisionObject* bulletObject() const { return m_BulletObject; }

    // Exact overlap tests of this shape with a sphere or a capsule (segment p0-p1, radius).
    bool checkOverlapSphere(const NxSphere& sphere) const;
    bool checkOverlapCapsule(const NxVec3& p0, const NxVec3& p1, NxReal radius) const;

    // Ray against this shape alone; the distance is along the normalised direction and must be
    // above 0. Honours NX_SF_DISABLE_RAYCASTING. A ray starting inside a solid shape (box,
    // sphere, capsule, convex) does not hit it; a triangle mesh is hit on its front faces only,
    // unless the shape is NX_MESH_DOUBLE_SIDED. firstHit: any hit will do, not only the nearest.
    bool raycast(const NxRay& worldRay, NxReal maxDist, NxU32 hintFlags, NxRaycastHit& hit, bool firstHit) const;

protected:
    friend class NxActor;
    friend class NxScene;
    friend class NxSceneInternals;
    NxShape(NxActor& actor, const NxShapeDesc& desc);
    virtual ~NxShape();
    NxShape(const NxShape&) = delete;
    NxShape& operator=(const NxShape&) = delete;

    // Geometry in the shape's frame. The ray runs from orig along a unit dir for t in [0, maxT].
    virtual bool raycastLocal(const NxVec3& orig, const NxVec3& dir, NxReal maxT, bool firstHit, NxLocalRayHit& hit) const = 0;
    virtual void getLocalBounds(const NxMat34& pose, NxBounds3& dest) const = 0;
    // A new collision shape for the current geometry (owned by this shape unless sharedShape()).
    virtual btCollisionShape* createBulletShape() = 0;
    virtual bool sharedBulletShape() const { return false; }
    void saveCommonToDesc(NxShapeDesc& desc) const;
    // Builds the shape's geometry for the world and, when the actor wants one, its own collision
    // object (called by the actor).
    void attach();
    void createObject();

    // Rebuilds the collision shape after a change of dimensions.
    void geometryChanged();
    // Called by the actor when the actor's pose moved.
    void syncWorldTransform();
    void report(NxErrorCode code, const char* message) const;

    NxActor* m_Actor;
    NxShapeType m_Type;
    NxMat34 m_LocalPose;
    NxU32 m_Flags;
    NxCollisionGroup m_Group;
    NxMaterialIndex m_Material;
    NxReal m_SkinWidth;
    NxReal m_Density;
    NxReal m_Mass;
    NxCCDSkeleton* m_Skeleton = nullptr;
    btCollisionShape* m_BulletShape = nullptr;
    btCollisionObject* m_BulletObject = nullptr;
    bool m_OwnsBulletShape = false;
};

class NxBoxShape : public NxShape
{
public:
    void setDimensions(const NxVec3& halfExtents); // finite, not negative
    NxVec3 getDimensions() const { return m_Dimensions; }
    void saveToDesc(NxBoxShapeDesc& desc) const;

private:
    friend class NxActor;
    NxBoxShape(NxActor& actor, const NxBoxShapeDesc& desc);
    bool raycastLocal(const NxVec3& orig, const NxVec3& dir, NxReal maxT, bool firstHit, NxLocalRayHit& hit) const override;
    void getLocalBounds(const NxMat34& pose, NxBounds3& dest) const override;
    btCollisionShape* createBulletShape() override;
    bool getMassProperties(NxReal& volume, NxVec3& centre, NxMat33& unitInertia) const override;
    NxVec3 m_Dimensions;
};

class NxSphereShape : public NxShape
{
public:
    void setRadius(NxReal radius); // finite, above 0
    NxReal getRadius() const { return m_Radius; }
    void saveToDesc(NxSphereShapeDesc& desc) const;

private:
    friend class NxActor;
    NxSphereShape(NxActor& actor, const NxSphereShapeDesc& desc);
    bool raycastLocal(const NxVec3& orig, const NxVec3& dir, NxReal maxT, bool firstHit, NxLocalRayHit& hit) const override;
    void getLocalBounds(const NxMat34& pose, NxBounds3& dest) const override;
    btCollisionShape* createBulletShape() override;
    bool getMassProperties(NxReal& volume, NxVec3& centre, NxMat33& unitInertia) const override;
    NxReal m_Radius;
};

class NxCapsuleShape : public NxShape
{
public:
    void setRadius(NxReal radius); // finite, above 0
    NxReal getRadius() const { return m_Radius; }
    void setHeight(NxReal height); // finite, not negative
    NxReal getHeight() const { return m_Height; }
    void setDimensions(NxReal radius, NxReal height);
    // NxCapsuleShapeFlag.
    NxU32 getCapsuleFlags() const { return m_CapsuleFlags; }
    void saveToDesc(NxCapsuleShapeDesc& desc) const;

private:
    friend class NxActor;
    NxCapsuleShape(NxActor& actor, const NxCapsuleShapeDesc& desc);
    bool raycastLocal(const NxVec3& orig, const NxVec3& dir, NxReal maxT, bool firstHit, NxLocalRayHit& hit) const override;
    void getLocalBounds(const NxMat34& pose, NxBounds3& dest) const override;
    btCollisionShape* createBulletShape() override;
    bool getMassProperties(NxReal& volume, NxVec3& centre, NxMat33& unitInertia) const override;
    NxReal m_Radius;
    NxReal m_Height;
    NxU32 m_CapsuleFlags;
};

class NxConvexShape : public NxShape
{
public:
    NxConvexMesh& getConvexMesh() const { return *m_Mesh; }
    void saveToDesc(NxConvexShapeDesc& desc) const;

private:
    friend class NxActor;
    NxConvexShape(NxActor& actor, const NxConvexShapeDesc& desc);
    ~NxConvexShape() override;
    bool raycastLocal(const NxVec3& orig, const NxVec3& dir, NxReal maxT, bool firstHit, NxLocalRayHit& hit) const override;
    void getLocalBounds(const NxMat34& pose, NxBounds3& dest) const override;
    btCollisionShape* createBulletShape() override;
    bool getMassProperties(NxReal& volume, NxVec3& centre, NxMat33& unitInertia) const override;
    NxConvexMesh* m_Mesh;
    NxU32 m_MeshFlags;
};

class NxTriangleMeshShape : public NxShape
{
public:
    NxTriangleMesh& getTriangleMesh() const { return *m_Mesh; }
    void saveToDesc(NxTriangleMeshShapeDesc& desc) const;

private:
    friend class NxActor;
    NxTriangleMeshShape(NxActor& actor, const NxTriangleMeshShapeDesc& desc);
    ~NxTriangleMeshShape() override;
    bool raycastLocal(const NxVec3& orig, const NxVec3& dir, NxReal maxT, bool firstHit, NxLocalRayHit& hit) const override;
    void getLocalBounds(const NxMat34& pose, NxBounds3& dest) const override;
    btCollisionShape* createBulletShape() override;
    bool getMassProperties(NxReal& volume, NxVec3& centre, NxMat33& unitInertia) const override;
    NxTriangleMesh* m_Mesh;
    NxU32 m_MeshFlags;
    NxMeshPagingMode m_PagingMode;
};

class NxWheelShape : public NxShape
{
public:
    void setRadius(NxReal radius);
    NxReal getRadius() const { return m_Desc.radius; }
    void setSuspensionTravel(NxReal travel);
    NxReal getSuspensionTravel() const { return m_Desc.suspensionTravel; }
    void setSuspension(const NxSpringDesc& spring) { m_Desc.suspension = spring; }
    NxSpringDesc getSuspension() const { return m_Desc.suspension; }
    void setLongitudalTireForceFunction(const NxTireFunctionDesc& function);
    void setLateralTireForceFunction(const NxTireFunctionDesc& function);
    NxTireFunctionDesc getLongitudalTireForceFunction() const { return m_Desc.longitudalTireForceFunction; }
    NxTireFunctionDesc getLateralTireForceFunction() const { return m_Desc.lateralTireForceFunction; }
    void setInverseWheelMass(NxReal inverseMass);
    NxReal getInverseWheelMass() const { return m_Desc.inverseWheelMass; }
    void setMotorTorque(NxReal torque) { m_Desc.motorTorque = torque; }
    NxReal getMotorTorque() const { return m_Desc.motorTorque; }
    void setBrakeTorque(NxReal torque) { m_Desc.brakeTorque = torque; }
    NxReal getBrakeTorque() const { return m_Desc.brakeTorque; }
    void setSteerAngle(NxReal radians) { m_Desc.steerAngle = radians; }
    NxReal getSteerAngle() const { return m_Desc.steerAngle; }
    void setWheelFlags(NxU32 flags) { m_Desc.wheelFlags = flags; }
    NxU32 getWheelFlags() const { return m_Desc.wheelFlags; }
    // Radians per second of the wheel about its axle.
    NxReal getAxleSpeed() const { return m_AxleSpeed; }
    void setAxleSpeed(NxReal speed) { m_AxleSpeed = speed; }
    // The shape the wheel stands on (null in the air) and the contact.
    NxShape* getContact(NxWheelContactData& contact) const;
    bool getMassProperties(NxReal&, NxVec3&, NxMat33&) const override { return false; }

    // One step of suspension and tire forces on the body (called by the scene before it steps).
    void simulate(NxReal dt, int groundedWheels);
    // Whether the ray reaches ground now (for sharing the body's mass between the wheels).
    bool touchesGround();
    // Drops the contact with a shape that goes.
    void forgetContact(const NxShape& shape)
    {
        if (m_ContactShape == &shape)
            m_ContactShape = nullptr;
    }

private:
    friend class NxActor;
    NxWheelShape(NxActor& actor, const NxWheelShapeDesc& desc);
    bool raycastLocal(const NxVec3&, const NxVec3&, NxReal, bool, NxLocalRayHit&) const override { return false; }
    void getLocalBounds(const NxMat34& pose, NxBounds3& dest) const override;
    btCollisionShape* createBulletShape() override;
    // The nearest ground along the suspension ray (other actors' solid shapes only).
    NxShape* castSuspensionRay(NxRaycastHit& hit);

    NxWheelShapeDesc m_Desc;
    NxReal m_AxleSpeed = 0;
    NxReal m_Compression = 0;
    NxShape* m_ContactShape = nullptr;
    NxWheelContactData m_Contact;
};
