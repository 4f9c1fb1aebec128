#include "Platform/PhysicsSDK/NxActor.h"

#include <algorithm>
#include <cmath>

#include "Platform/PhysicsSDK/NxInternal.h"

void NxBodyDesc::setToDefault()
{
    massLocalPose.id();
    massSpaceInertia.zero();
    mass = 0;
    linearVelocity.zero();
    angularVelocity.zero();
    wakeUpCounter = 20.0f * 0.02f;
    linearDamping = 0;
    angularDamping = 0.05f;
    maxAngularVelocity = -1;
    CCDMotionThreshold = 0;
    flags = NX_BF_VISUALIZATION;
    sleepLinearVelocity = -1;
    sleepAngularVelocity = -1;
    solverIterationCount = 4;
}

bool NxBodyDesc::isValid() const
{
    if (!massLocalPose.isFinite() || !massSpaceInertia.isFinite() || !linearVelocity.isFinite() ||
        !angularVelocity.isFinite())
        return false;
    if (!std::isfinite(mass) || mass < 0 || massSpaceInertia.x < 0 || massSpaceInertia.y < 0 || massSpaceInertia.z < 0)
        return false;
    if (!(linearDamping >= 0) || !(angularDamping >= 0) || !(wakeUpCounter >= 0) || !(CCDMotionThreshold >= 0))
        return false;
    return solverIterationCount >= 1 && solverIterationCount <= 255;
}

void NxActorDesc::setToDefault()
{
    shapes.clear();
    globalPose.id();
    body = nullptr;
    density = 0;
    flags = 0;
    group = 0;
    contactReportFlags = 0;
    userData = nullptr;
    name = nullptr;
}

bool NxActorDesc::isValid() const
{
    if (!NxIsRigidPose(globalPose) || !std::isfinite(density) || density < 0)
        return false;
    if (body != nullptr && !body->isValid())
        return false;
    if (body == nullptr && shapes.isEmpty())
        return false;
    for (const NxShapeDesc* shape : shapes)
        if (shape == nullptr || !shape->isValid())
            return false;
    return true;
}

NxActor::NxActor(NxScene& scene, const NxActorDesc& desc)
    : userData(desc.userData),
      name(desc.name),
      m_Scene(&scene),
      m_Pose(desc.globalPose),
      m_Group(desc.group),
      m_Flags(desc.flags),
      m_ContactReportFlags(desc.contactReportFlags)
{
}

NxActor::~NxActor()
{
    while (!m_ShapeList.empty())
    {
        NxShape* shape = m_ShapeList.back();
        m_ShapeList.pop_back();
        m_Scene->forgetShape(*shape);
        delete shape;
    }
}

void NxActor::report(NxErrorCode code, const char* message) const
{
    m_Scene->getPhysicsSDK().report(code, message, __FILE__, __LINE__);
}

void NxActor::setGlobalPose(const NxMat34& pose)
{
    if (!NxIsRigidPose(pose))
    {
        report(NXE_INVALID_PARAMETER, "NxActor::setGlobalPose: the pose is not a finite rotation and translation");
        return;
    }
    m_Pose = pose;
    for (NxShape* shape : m_ShapeList)
        shape->syncWorldTransform();
}

void NxActor::setGlobalPosition(const NxVec3& position)
{
    setGlobalPose(NxMat34(m_Pose.M, position));
}

void NxActor::setGlobalOrientation(const NxMat33& orientation)
{
    setGlobalPose(NxMat34(orientation, m_Pose.t));
}

void NxActor::setGlobalOrientationQuat(const NxQuat& orientation)
{
    if (!orientation.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxActor::setGlobalOrientationQuat: the rotation is not finite");
        return;
    }
    NxQuat q = orientation;
    q.normalize();
    setGlobalOrientation(NxMat33(q));
}

NxQuat NxActor::getGlobalOrientationQuat() const
{
    NxQuat q;
    m_Pose.M.toQuat(q);
    return q;
}

NxShape* NxActor::addShape(const NxShapeDesc& desc)
{
    if (!desc.isValid())
        return nullptr;
    NxShape* shape = nullptr;
    switch (desc.getType())
    {
    case NX_SHAPE_BOX:
        shape = new NxBoxShape(*this, static_cast<const NxBoxShapeDesc&>(desc));
        break;
    case NX_SHAPE_SPHERE:
        shape = new NxSphereShape(*this, static_cast<const NxSphereShapeDesc&>(desc));
        break;
    case NX_SHAPE_CAPSULE:
        shape = new NxCapsuleShape(*this, static_cast<const NxCapsuleShapeDesc&>(desc));
        break;
    case NX_SHAPE_CONVEX:
        shape = new NxConvexShape(*this, static_cast<const NxConvexShapeDesc&>(desc));
        break;
    case NX_SHAPE_MESH:
        shape = new NxTriangleMeshShape(*this, static_cast<const NxTriangleMeshShapeDesc&>(desc));
        break;
    default:
        return nullptr;
    }
    shape->attach();
    m_ShapeList.push_back(shape);
    return shape;
}

NxShape* NxActor::createShape(const NxShapeDesc& desc)
{
    NxShape* shape = addShape(desc);
    if (shape == nullptr)
        report(NXE_INVALID_PARAMETER, "NxActor::createShape: invalid or unsupported shape description");
    return shape;
}

void NxActor::releaseShape(NxShape& shape)
{
    auto it = std::find(m_ShapeList.begin(), m_ShapeList.end(), &shape);
    if (it == m_ShapeList.end())
    {
        report(NXE_INVALID_OPERATION, "NxActor::releaseShape: not a shape of this actor");
        return;
    }
    m_ShapeList.erase(it);
    m_Scene->forgetShape(shape);
    delete &shape;
}

bool NxActor::updateMassFromShapes(NxReal, NxReal)
{
    return false;
}
