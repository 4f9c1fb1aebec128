#include "Platform/PhysicsSDK/NxJoint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include "Platform/PhysicsSDK/NxInternal.h"
#include "Platform/PhysicsSDK/NxPhysicsSDK.h"
#include "Platform/PhysicsSDK/NxScene.h"

// Bodies of a joint: the constraint's body A is actor[0]'s side, body B actor[1]'s (the world for
// none). The six-degree-of-freedom constraint measures its angles as the rotation of A's frame
// in B's frame (a revolute joint's angle), and its linear coordinates as the position of B's
// anchor in A's frame (a D6 joint's drive position).

namespace
{
const btScalar kPi = btScalar(3.14159265358979);
// Share of a held anchor's separation taken back in each step: a body swinging on a lever drifts
// outwards a little in every step, and the solver's usual fifth would let it hang visibly long.
const btScalar kPointCorrection = btScalar(0.5);
// Share of the distance to a limit (or past it) taken in a step.
const btScalar kLimitCorrection = btScalar(1.0);
// Swing about the middle axis of the angle decomposition stays short of a quarter turn.
const btScalar kMaxMiddleAngle = btScalar(1.5533); // 89 degrees
// A swing limit stays short of a half turn, where the swing's direction is lost.
const btScalar kMaxSwing = btScalar(3.1241); // 179 degrees
// A swing limit below this is held as locked.
const btScalar kTinyAngle = btScalar(1e-3);
// Slower approaches to a limit do not bounce, so that a body resting on it stays at rest.
const btScalar kBounceThreshold = btScalar(0.05);

// A body that joints keep awake or wake: dynamic and not kinematic.
bool WakeableBody(const NxActor* actor)
{
    return actor != nullptr && actor->isDynamic() && !actor->readBodyFlag(NX_BF_KINEMATIC);
}

btVector3 Bt(const NxVec3& v)
{
    return btVector3(v.x, v.y, v.z);
}

// A joint frame in an actor's frame: columns axis, normal, axis x normal; origin the anchor.
NxMat34 JointFrame(const NxVec3& anchor, const NxVec3& axis, const NxVec3& normal)
{
    NxVec3 x = axis;
    x.normalize();
    NxVec3 y = normal - x * normal.dot(x);
    y.normalize();
    NxMat33 m;
    m.setColumn(0, x);
    m.setColumn(1, y);
    m.setColumn(2, x.cross(y));
    return NxMat34(m, anchor);
}

btScalar ClampAngle(btScalar angle, btScalar limit)
{
    return std::max(-limit, std::min(limit, angle));
}

// The velocities a body would have after the step without constraints.
btVector3 FreeLinearVelocity(const btRigidBody& body, btScalar dt)
{
    return body.getLinearVelocity() + body.getTotalForce() * (body.getInvMass() * dt) * body.getLinearFactor();
}

btVector3 FreeAngularVelocity(const btRigidBody& body, btScalar dt)
{
    return body.getAngularVelocity() + (body.getInvInertiaTensorWorld() * body.getTotalTorque()) * dt * body.getAngularFactor();
}

// One row of a constraint: the directions it pulls body A and body B along and turns them about.
struct Row
{
    btVector3 linearA, angularA, linearB, angularB;

    Row operator-(const Row& r) const
    {
        return {linearA - r.linearA, angularA - r.angularA, linearB - r.linearB, angularB - r.angularB};
    }
    Row operator*(btScalar f) const { return {linearA * f, angularA * f, linearB * f, angularB * f}; }
};

// The rows' bodies as the solver sees them: their inverse masses and velocities.
struct RowBodies
{
    const btRigidBody& a;
    const btRigidBody& b;
    btVector3 linearA, angularA, linearB, angularB; // velocities after the step without constraints

    RowBodies(const btRigidBody& bodyA, const btRigidBody& bodyB, btScalar dt)
        : a(bodyA), b(bodyB), linearA(FreeLinearVelocity(a, dt)), angularA(FreeAngularVelocity(a, dt)),
          linearB(FreeLinearVelocity(b, dt)), angularB(FreeAngularVelocity(b, dt))
    {
    }
    // How much an impulse along s changes the rate of r.
    btScalar coupling(const Row& r, const Row& s) const
    {
        return r.linearA.dot(s.linearA * a.getLinearFactor()) * a.getInvMass() +
               r.angularA.dot(a.getInvInertiaTensorWorld() * (s.angularA * a.getAngularFactor())) +
               r.linearB.dot(s.linearB * b.getLinearFactor()) * b.getInvMass() +
               r.angularB.dot(b.getInvInertiaTensorWorld() * (s.angularB * b.getAngularFactor()));
    }
    btScalar rate(const Row& r) const
    {
        return r.linearA.dot(linearA) + r.angularA.dot(angularA) + r.linearB.dot(linearB) + r.angularB.dot(angularB);
    }
};

// What a drive row asks of one coordinate of the joint.
struct Drive
{
    bool on = false;
    bool rigid = false;        // a motor: reach targetVelocity with at most forceLimit
    btScalar spring = 0;       // towards target
    btScalar damping = 0;      // towards targetVelocity
    btScalar target = 0;
    btScalar targetVelocity = 0;
    NxReal forceLimit = NX_MAX_REAL;
    int sign = 0;              // > 0: only pushes forwards, < 0: only backwards
};

// The row's target rate after the step: exact for a rigid motor, implicit Euler for a spring and
// damper acting on an effective mass (stable however stiff the spring).
btScalar DriveRate(const Drive& drive, btScalar rate, btScalar error, btScalar inverseMass, btScalar dt)
{
    if (drive.rigid)
        return drive.targetVelocity;
    if (inverseMass <= 0)
        return rate;
    const btScalar mass = 1 / inverseMass;
    return (mass * rate - dt * drive.spring * error + dt * drive.damping * drive.targetVelocity) /
           (mass + dt * drive.damping + dt * dt * drive.spring);
}

void WriteRow(btTypedConstraint::btConstraintInfo2* info, int row, const Row& r, btScalar rate, btScalar lower,
              btScalar upper)
{
    const int s = row * info->rowskip;
    for (int k = 0; k < 3; ++k)
    {
        info->m_J1linearAxis[s + k] = r.linearA[k];
        info->m_J1angularAxis[s + k] = r.angularA[k];
        info->m_J2linearAxis[s + k] = r.linearB[k];
        info->m_J2angularAxis[s + k] = r.angularB[k];
    }
    info->m_constraintError[s] = rate;
    info->cfm[s] = 0;
    info->m_lowerLimit[s] = lower;
    info->m_upperLimit[s] = upper;
}

Row ReadRow(const btTypedConstraint::btConstraintInfo2* info, int row)
{
    const int s = row * info->rowskip;
    Row r;
    r.linearA.setValue(info->m_J1linearAxis[s], info->m_J1linearAxis[s + 1], info->m_J1linearAxis[s + 2]);
    r.angularA.setValue(info->m_J1angularAxis[s], info->m_J1angularAxis[s + 1], info->m_J1angularAxis[s + 2]);
    r.linearB.setValue(info->m_J2linearAxis[s], info->m_J2linearAxis[s + 1], info->m_J2linearAxis[s + 2]);
    r.angularB.setValue(info->m_J2angularAxis[s], info->m_J2angularAxis[s + 1], info->m_J2angularAxis[s + 2]);
    return r;
}

// The angles of the decomposition that the constraint uses (rotation about x, then y, then z).
btVector3 EulerXYZ(const btMatrix3x3& m)
{
    const btScalar s = m[0][2];
    if (s >= 1)
        return btVector3(btAtan2(m[2][1], m[1][1]), kPi / 2, 0);
    if (s <= -1)
        return btVector3(-btAtan2(m[2][1], m[1][1]), -kPi / 2, 0);
    return btVector3(btAtan2(-m[1][2], m[2][2]), btAsin(s), btAtan2(-m[0][1], m[0][0]));
}

// A's rotation in B's frame as a twist about the x axis followed by a swing that carries B's x
// axis onto A's, with the world directions along which the angular velocity of A against B
// changes each part.
struct SwingTwist
{
    btScalar twist = 0;
    btScalar swing[2] = {0, 0}; // rotation vector of the swing: about B's y and z axes
    btVector3 twistAxis;        // the twist's rate is (wA - wB) along this
    btVector3 radial, sideways; // rates of the swing angle and of its direction (times the angle)
    btScalar cosPhi = 1, sinPhi = 0;

    SwingTwist(const btMatrix3x3& basisA, const btMatrix3x3& basisB)
    {
        btQuaternion qa, qb;
        basisA.getRotation(qa);
        basisB.getRotation(qb);
        const btQuaternion q = qb.inverse() * qa;
        btQuaternion t(q.x(), 0, 0, q.w());
        const btScalar length = t.length();
        t = length > btScalar(1e-6) ? t / length : btQuaternion::getIdentity();
        if (t.w() < 0)
            t = -t;
        twist = 2 * btAtan2(t.x(), t.w());
        btQuaternion s = q * t.inverse();
        if (s.w() < 0)
            s = -s;
        const btScalar across = btSqrt(s.y() * s.y() + s.z() * s.z());
        const btScalar angle = 2 * btAtan2(across, s.w());
        if (across > btScalar(1e-9))
        {
            cosPhi = s.y() / across;
            sinPhi = s.z() / across;
        }
        swing[0] = angle * cosPhi;
        swing[1] = angle * sinPhi;
        const btVector3 xA = basisA.getColumn(0), xB = basisB.getColumn(0);
        twistAxis = (xA + xB) / std::max(1 + xA.dot(xB), btScalar(1e-3));
        radial = basisB * btVector3(0, cosPhi, sinPhi);
        const btScalar stretch = angle > btScalar(1e-4) ? std::min(angle / btSin(angle), btScalar(100)) : 1;
        sideways = xA.cross(radial) * stretch;
    }

    // The world direction whose angular rate is the swing vector's rate along (uy, uz).
    btVector3 swingAxis(btScalar uy, btScalar uz) const
    {
        return radial * (uy * cosPhi + uz * sinPhi) + sideways * (uz * cosPhi - uy * sinPhi);
    }
};

// The point of the ellipse with half-axes a and b nearest to (y, z), which lies outside it.
void NearestOnEllipse(double a, double b, double y, double z, double& py, double& pz)
{
    // The nearest point is (a^2 y / (t + a^2), b^2 z / (t + b^2)) for the t > 0 that puts it on
    // the ellipse; the ellipse's equation falls with t.
    const double ay = a * y, bz = b * z;
    double lo = 0, hi = std::sqrt(ay * ay + bz * bz);
    for (int i = 0; i < 60; ++i)
    {
        const double t = (lo + hi) / 2;
        const double u = ay / (t + a * a), v = bz / (t + b * b);
        (u * u + v * v > 1 ? lo : hi) = t;
    }
    const double t = (lo + hi) / 2;
    py = a * a * y / (t + a * a);
    pz = b * b * z / (t + b * b);
}

btQuaternion UnitOrIdentity(const NxQuat& q)
{
    btQuaternion r(q.x, q.y, q.z, q.w);
    const btScalar length = r.length();
    return length > btScalar(1e-5) && std::isfinite(length) ? r / length : btQuaternion::getIdentity();
}

// ---------------------------------------------------------------------------------------------
// Revolute, fixed, spherical and D6 joints: the six-degree-of-freedom constraint locks and limits,
// and our own rows drive: motors, springs and drives towards targets.

class NxSixDofConstraint : public btGeneric6DofSpring2Constraint
{
public:
    NxSixDofConstraint(btRigidBody& a, btRigidBody& b, const btTransform& frameA, const btTransform& frameB)
        : btGeneric6DofSpring2Constraint(a, b, frameA, frameB, RO_XYZ)
    {
    }

    // Up to two drives on each angle (a revolute joint's spring and motor), one on each linear
    // coordinate, and the slerp drive that turns all three angles at once (towards B's target
    // orientation in A's frame, at B's target angular velocity there).
    Drive angular[3][2];
    Drive linear[3];
    bool slerp = false;
    Drive slerpDrive;
    btQuaternion slerpTarget = btQuaternion::getIdentity();
    btVector3 slerpVelocity = btVector3(0, 0, 0);
    // All linear motions locked: the anchors are held together by rows of ours, and angular
    // drives turn the bodies about the anchor.
    bool pointLock = true;
    // The anchors are solved with the others of their tree (AnchorTrees), which also closes
    // their gap: the rows only keep them together.
    bool anchorsInTree = false;
    // The impulse the tree put on the anchors in the step: part of the joint's force.
    btVector3 treeImpulse = btVector3(0, 0, 0);
    // The force of the tree's last step on body A's anchor, for the stiffness it gives the next.
    btVector3 treeForce = btVector3(0, 0, 0);
    // Restitution of each angle's low and high limit (the constraint keeps one per angle).
    btScalar lowBounce[3] = {0, 0, 0};
    btScalar highBounce[3] = {0, 0, 0};

    // Limits held by rows of ours: a spring past them (when it has one) or a bounce off them.
    struct Limit
    {
        btScalar value = 0, bounce = 0, spring = 0, damping = 0;
    };
    // The angles of spherical and D6 joints on the swing-twist decomposition: the twist apart,
    // the swing in an ellipse with the two swing limits as half-axes (each swing part limited
    // alone when the other is free).
    bool swingTwist = false;
    NxD6JointMotion twistMotion = NX_D6JOINT_MOTION_FREE;
    NxD6JointMotion swingMotion[2] = {NX_D6JOINT_MOTION_FREE, NX_D6JOINT_MOTION_FREE};
    Limit twistLow, twistHigh, swingLimit[2];
    // Limited linear coordinates.
    bool linearLimited[3] = {false, false, false};
    Limit linearLimit;
    // A's turn about its axis held at gearRatio times B's.
    bool gear = false;
    btScalar gearRatio = 1;

    void clearDrives()
    {
        for (auto& pair : angular)
            pair[0] = pair[1] = Drive();
        for (Drive& drive : linear)
            drive = Drive();
        slerp = false;
        slerpDrive = Drive();
        swingTwist = false;
        twistMotion = swingMotion[0] = swingMotion[1] = NX_D6JOINT_MOTION_FREE;
        for (bool& limited : linearLimited)
            limited = false;
        gear = false;
    }

    // Both swing parts limited (or one locked), in an ellipse rather than apart.
    bool swingCone() const
    {
        return swingMotion[0] != NX_D6JOINT_MOTION_FREE && swingMotion[1] != NX_D6JOINT_MOTION_FREE &&
               swingHalfAxis(0) > kTinyAngle && swingHalfAxis(1) > kTinyAngle;
    }

    btScalar swingHalfAxis(int i) const
    {
        return swingMotion[i] == NX_D6JOINT_MOTION_LOCKED ? 0 : std::min(swingLimit[i].value, kMaxSwing);
    }

    // The joint's hard angular limits as they stand, for the anchor trees' position passes: for
    // each of its angular limit rows, in their fixed order (the twist, then the swing cone or
    // each swing part), the direction along which A turning against B goes further past it, and
    // how far past it the joint is (radians; a locked angle is held both ways). Limits with a
    // spring may be passed and are left out.
    template <class Visit>
    void visitHardAngularLimits(Visit visit)
    {
        if (!hasAngularLimits())
            return;
        calculateTransforms();
        int index = 0;
        auto row = [&](const btVector3& axis, btScalar past, const Limit* limit) {
            const int at = index++;
            if (limit != nullptr && limit->spring > 0)
                return;
            if (limit == nullptr && past < 0)
                visit(at, -axis, -past);
            else
                visit(at, axis, past);
        };
        swingTwistRows(row);
    }

    bool hasAngularLimits() const { return swingTwistRowCount() > 0; }

    // The hard angular limit rows of the step (as the solver has them, without the anchor rows'
    // part): the direction A turns against B along, the rate the row holds it to at most, and
    // whether it holds it there both ways.
    struct HardLimitRow
    {
        btVector3 axis;
        btScalar target;
        bool bothWays;
    };
    HardLimitRow hardLimit[3];
    int hardLimits = 0;

    // Whether the anchors are held together (by the rows of pointRows).
    bool holdsAnchors() const { return pointLock && isEnabled(); }
    btVector3 pivotA() const { return m_rbA.getCenterOfMassTransform() * getFrameOffsetA().getOrigin(); }
    btVector3 pivotB() const { return m_rbB.getCenterOfMassTransform() * getFrameOffsetB().getOrigin(); }

    void getInfo1(btConstraintInfo1* info) override
    {
        for (int i = 0; i < 3; ++i)
        {
            btRotationalLimitMotor2& limit = m_angularLimits[i];
            const btScalar middle = (limit.m_loLimit + limit.m_hiLimit) / 2;
            limit.m_bounce = m_calculatedAxisAngleDiff[i] < middle ? lowBounce[i] : highBounce[i];
        }
        btGeneric6DofSpring2Constraint::getInfo1(info);
        m_BaseRows = info->m_numConstraintRows;
        info->m_numConstraintRows += extraRows();
    }

    void getInfo2(btConstraintInfo2* info) override
    {
        btGeneric6DofSpring2Constraint::getInfo2(info);
        const btScalar dt = 1 / info->fps;
        const RowBodies bodies(m_rbA, m_rbB, dt);
        const btVector3 pivotA = m_calculatedTransformA.getOrigin();
        const btVector3 pivotB = m_calculatedTransformB.getOrigin();
        const btVector3 rA = pivotA - m_rbA.getCenterOfMassPosition();
        const btVector3 rB = pivotB - m_rbB.getCenterOfMassPosition();
        int row = m_BaseRows;
        if (pointLock)
        {
            row = pointRows(info, row, bodies, pivotA, pivotB, rA, rB);
            for (int i = 0; i < m_BaseRows; ++i)
            {
                Row r = ReadRow(info, i);
                btScalar& target = info->m_constraintError[i * info->rowskip];
                target -= project(bodies, r);
                WriteRow(info, i, r, target, info->m_lowerLimit[i * info->rowskip], info->m_upperLimit[i * info->rowskip]);
            }
        }

        // A drive row: its coordinate's rate after the anchors are held, then the target.
        auto driveRow = [&](Row r, btScalar error, const Drive& drive) {
            const btScalar held = pointLock ? project(bodies, r) : 0;
            const btScalar rate = DriveRate(drive, bodies.rate(r) + held, error, bodies.coupling(r, r), dt);
            const btScalar limit = std::min(btScalar(drive.forceLimit) * dt, btScalar(BT_LARGE_FLOAT));
            WriteRow(info, row++, r, rate - held, drive.sign > 0 ? 0 : -limit, drive.sign < 0 ? 0 : limit);
        };
        // Angles are A's rotation in B's frame: their rate is (wA - wB) along the axis.
        const btVector3 zero(0, 0, 0);
        auto angularRow = [&](const btVector3& axis, btScalar error, const Drive& drive) {
            driveRow(Row{zero, axis, zero, -axis}, error, drive);
        };
        for (int i = 0; i < 3; ++i)
            for (const Drive& drive : angular[i])
                if (drive.on)
                    angularRow(getAxis(i), btNormalizeAngle(getAngle(i) - drive.target), drive);

        if (slerp)
        {
            // The turn that carries B's frame to its target, in A's frame; B turning against A
            // is A turning the other way.
            const btQuaternion current = m_calculatedTransformA.getRotation().inverse() * m_calculatedTransformB.getRotation();
            btQuaternion error = slerpTarget * current.inverse();
            if (error.w() < 0)
                error = -error;
            const btScalar angle = error.getAngle();
            const btVector3 turn = angle > btScalar(1e-6) ? error.getAxis() * angle : zero;
            const btMatrix3x3& basis = m_calculatedTransformA.getBasis();
            for (int i = 0; i < 3; ++i)
            {
                Drive drive = slerpDrive;
                drive.targetVelocity = -slerpVelocity[i];
                angularRow(basis.getColumn(i), turn[i], drive);
            }
        }

        // A limit row: r's rate is the rate of past, how far the joint is past the limit; no limit
        // holds it at zero both ways. Answers the rate the row holds r's rate to.
        auto limitRow = [&](Row r, btScalar past, const Limit* limit) {
            const btScalar held = pointLock ? project(bodies, r) : 0;
            const btScalar rate = bodies.rate(r) + held;
            if (limit == nullptr)
            {
                WriteRow(info, row++, r, -past * kLimitCorrection / dt - held, -BT_LARGE_FLOAT, BT_LARGE_FLOAT);
                return -past * kLimitCorrection / dt;
            }
            btScalar target = BT_LARGE_FLOAT;
            if (limit->spring > 0)
            {
                if (past > 0)
                {
                    Drive soft;
                    soft.spring = limit->spring;
                    soft.damping = limit->damping;
                    target = DriveRate(soft, rate, past, bodies.coupling(r, r), dt);
                }
            }
            else
            {
                // Always there, so that the limit holds however the joint comes to it in the
                // step: also through the solver's other rows (a limb held up by its limit, above
                // the ground, as the body it hangs from comes to rest on it), which the velocities
                // before the step do not show. Short of the limit, the row lets the joint reach it.
                target = -past * kLimitCorrection / dt;
                if (limit->bounce > 0 && rate > kBounceThreshold && past + rate * dt > 0)
                    target = std::min(target, -limit->bounce * rate);
            }
            WriteRow(info, row++, r, target - held, -BT_LARGE_FLOAT, 0);
            return target;
        };
        hardLimits = 0;
        auto angularLimitRow = [&](const btVector3& axis, btScalar past, const Limit* limit) {
            const btScalar target = limitRow(Row{zero, axis, zero, -axis}, past, limit);
            if (limit == nullptr || limit->spring <= 0)
                hardLimit[hardLimits++] = {axis, target, limit == nullptr};
        };
        if (swingTwist)
            swingTwistRows(angularLimitRow);
        for (int i = 0; i < 3; ++i)
            if (linearLimited[i])
            {
                const btVector3 n = m_calculatedTransformA.getBasis().getColumn(i);
                const btScalar at = m_calculatedLinearDiff[i];
                const btScalar side = at >= 0 ? 1 : -1;
                limitRow(Row{-n, -rA.cross(n), n, rB.cross(n)} * side, side * at - linearLimit.value, &linearLimit);
            }
        if (gear)
        {
            const btVector3 xA = m_calculatedTransformA.getBasis().getColumn(0);
            const btVector3 xB = m_calculatedTransformB.getBasis().getColumn(0);
            Row r{zero, xA, zero, -xB * gearRatio};
            const btScalar held = pointLock ? project(bodies, r) : 0;
            WriteRow(info, row++, r, -held, -BT_LARGE_FLOAT, BT_LARGE_FLOAT);
        }

        // Linear coordinates are B's anchor in A's frame.
        for (int i = 0; i < 3; ++i)
            if (linear[i].on)
            {
                const btVector3 n = m_calculatedTransformA.getBasis().getColumn(i);
                driveRow(Row{-n, -rA.cross(n), n, rB.cross(n)}, m_calculatedLinearDiff[i] - linear[i].target, linear[i]);
            }
    }

private:
    template <class LimitRow>
    void swingTwistRows(LimitRow& row) const
    {
        const SwingTwist angles(m_calculatedTransformA.getBasis(), m_calculatedTransformB.getBasis());
        const btScalar twist = angles.twist;
        if (twistMotion == NX_D6JOINT_MOTION_LOCKED)
            row(angles.twistAxis, twist, nullptr);
        else if (twistMotion == NX_D6JOINT_MOTION_LIMITED)
        {
            if (twist < (twistLow.value + twistHigh.value) / 2)
                row(-angles.twistAxis, twistLow.value - twist, &twistLow);
            else
                row(angles.twistAxis, twist - twistHigh.value, &twistHigh);
        }
        if (swingCone())
        {
            const double a = swingHalfAxis(0), b = swingHalfAxis(1);
            const double y = angles.swing[0], z = angles.swing[1];
            const double f = (y / a) * (y / a) + (z / b) * (z / b);
            double uy = 1, uz = 0, past = -std::min(a, b);
            if (f > 1)
            {
                double py = 0, pz = 0;
                NearestOnEllipse(a, b, y, z, py, pz);
                past = std::sqrt((y - py) * (y - py) + (z - pz) * (z - pz));
                if (past > 1e-12)
                {
                    uy = (y - py) / past;
                    uz = (z - pz) / past;
                }
            }
            else if (f > 0)
            {
                // Inside: along the ellipse's normal, as far as the boundary is along the ray.
                const double gy = y / (a * a), gz = z / (b * b), g = std::sqrt(gy * gy + gz * gz);
                uy = gy / g;
                uz = gz / g;
                past = -std::sqrt(y * y + z * z) * (1 / std::sqrt(f) - 1);
            }
            const Limit& limit = std::fabs(uy) >= std::fabs(uz) ? swingLimit[0] : swingLimit[1];
            row(angles.swingAxis(btScalar(uy), btScalar(uz)), btScalar(past), &limit);
            return;
        }
        for (int i = 0; i < 2; ++i)
        {
            if (swingMotion[i] == NX_D6JOINT_MOTION_FREE)
                continue;
            const btVector3 axis = angles.swingAxis(btScalar(i == 0), btScalar(i == 1));
            const btScalar at = angles.swing[i];
            if (swingHalfAxis(i) <= kTinyAngle && swingLimit[i].spring <= 0)
                row(axis, at, nullptr);
            else
            {
                const btScalar side = at >= 0 ? 1 : -1;
                row(axis * side, side * at - swingHalfAxis(i), &swingLimit[i]);
            }
        }
    }

    int swingTwistRowCount() const
    {
        if (!swingTwist)
            return 0;
        const int twist = twistMotion != NX_D6JOINT_MOTION_FREE ? 1 : 0;
        if (swingCone())
            return twist + 1;
        return twist + int(swingMotion[0] != NX_D6JOINT_MOTION_FREE) + int(swingMotion[1] != NX_D6JOINT_MOTION_FREE);
    }

    int extraRows() const
    {
        int rows = (slerp ? 3 : 0) + (pointLock ? 3 : 0) + swingTwistRowCount() + (gear ? 1 : 0);
        for (bool limited : linearLimited)
            rows += int(limited);
        for (const auto& pair : angular)
            rows += int(pair[0].on) + int(pair[1].on);
        for (const Drive& drive : linear)
            rows += int(drive.on);
        return rows;
    }

    // The anchors together, along the line from a body's centre of mass to the anchor and two
    // directions across it.
    int pointRows(btConstraintInfo2* info, int row, const RowBodies& bodies, const btVector3& pivotA,
                  const btVector3& pivotB, const btVector3& rA, const btVector3& rB)
    {
        const bool movesA = m_rbA.getInvMass() > 0, movesB = m_rbB.getInvMass() > 0;
        const btVector3 lever = movesA && (!movesB || rA.length2() >= rB.length2()) ? rA : rB;
        btVector3 u[3];
        if (lever.length2() > btScalar(1e-8))
        {
            u[0] = lever.normalized();
            btPlaneSpace1(u[0], u[1], u[2]);
        }
        else
        {
            u[0] = btVector3(1, 0, 0);
            u[1] = btVector3(0, 1, 0);
            u[2] = btVector3(0, 0, 1);
        }
        const btVector3 error = pivotB - pivotA;
        const btScalar correction = anchorsInTree ? 0 : kPointCorrection * info->fps;
        btMatrix3x3 gram;
        for (int k = 0; k < 3; ++k)
        {
            m_Point[k] = Row{u[k], rA.cross(u[k]), -u[k], -rB.cross(u[k])};
            m_PointTarget[k] = error.dot(u[k]) * correction;
            WriteRow(info, row++, m_Point[k], m_PointTarget[k], -BT_LARGE_FLOAT, BT_LARGE_FLOAT);
        }
        for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 3; ++l)
                gram[k][l] = bodies.coupling(m_Point[k], m_Point[l]);
        m_PointProjection = std::fabs(gram.determinant()) > btScalar(1e-12);
        if (m_PointProjection)
            m_PointInverse = gram.inverse();
        return row;
    }

    // Takes out of r what the anchor rows already do, so that the solver meets each motion once:
    // a body on a long lever then turns about the anchor rather than about its centre of mass,
    // and a few iterations hold it. Answers what the removed part asks of the rate.
    btScalar project(const RowBodies& bodies, Row& r) const
    {
        if (!m_PointProjection)
            return 0;
        const btVector3 g(bodies.coupling(r, m_Point[0]), bodies.coupling(r, m_Point[1]), bodies.coupling(r, m_Point[2]));
        const btVector3 beta = m_PointInverse * g;
        btScalar target = 0;
        for (int k = 0; k < 3; ++k)
        {
            r = r - m_Point[k] * beta[k];
            target += beta[k] * m_PointTarget[k];
        }
        return target;
    }

    Row m_Point[3];
    btScalar m_PointTarget[3] = {0, 0, 0};
    bool m_PointProjection = false;
    btMatrix3x3 m_PointInverse;
    int m_BaseRows = 0;
};

// ---------------------------------------------------------------------------------------------
// Distance joints: one row along the line between the anchors for each bound in reach; with the
// spring on, the bounds are springs.

class NxDistanceConstraint : public btTypedConstraint
{
public:
    NxDistanceConstraint(btRigidBody& a, btRigidBody& b, const btVector3& pivotA, const btVector3& pivotB)
        : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b), m_PivotA(pivotA), m_PivotB(pivotB)
    {
    }

    void setPivots(const btVector3& pivotA, const btVector3& pivotB)
    {
        m_PivotA = pivotA;
        m_PivotB = pivotB;
    }

    btScalar minDistance = 0;
    btScalar maxDistance = 0;
    bool useMin = false;
    bool useMax = false;
    bool useSpring = false;
    btScalar spring = 0;
    btScalar damper = 0;
    btScalar springTarget = 0;

    btScalar distance() const
    {
        return (m_rbB.getCenterOfMassTransform() * m_PivotB - m_rbA.getCenterOfMassTransform() * m_PivotA).length();
    }

    void buildJacobian() override {}

    void getInfo1(btConstraintInfo1* info) override
    {
        const btScalar d = distance();
        int rows = 0;
        if (useSpring && !useMin && !useMax)
            rows = 1;
        else if (useSpring)
            rows = int(useMax && d > maxDistance) + int(useMin && d < minDistance);
        else
            rows = int(useMax) + int(useMin);
        info->m_numConstraintRows = rows;
        info->nub = 0;
    }

    void getInfo2(btConstraintInfo2* info) override
    {
        const btScalar dt = 1 / info->fps;
        const RowBodies bodies(m_rbA, m_rbB, dt);
        const btVector3 pA = m_rbA.getCenterOfMassTransform() * m_PivotA;
        const btVector3 pB = m_rbB.getCenterOfMassTransform() * m_PivotB;
        const btVector3 rA = pA - m_rbA.getCenterOfMassPosition();
        const btVector3 rB = pB - m_rbB.getCenterOfMassPosition();
        btVector3 n = pB - pA;
        const btScalar d = n.length();
        n = d > btScalar(1e-6) ? n / d : btVector3(0, 1, 0);
        // The row's rate is the rate of the distance.
        const Row r{-n, -rA.cross(n), n, rB.cross(n)};
        const btScalar rate = bodies.rate(r);
        const btScalar inverse = bodies.coupling(r, r);
        int row = 0;
        Drive soft;
        soft.spring = spring;
        soft.damping = damper;
        if (useSpring && !useMin && !useMax)
        {
            WriteRow(info, row++, r, DriveRate(soft, rate, d - springTarget, inverse, dt), -BT_LARGE_FLOAT, BT_LARGE_FLOAT);
            return;
        }
        if (useSpring)
        {
            if (useMax && d > maxDistance)
                WriteRow(info, row++, r, DriveRate(soft, rate, d - maxDistance, inverse, dt), -BT_LARGE_FLOAT, 0);
            if (useMin && d < minDistance)
                WriteRow(info, row++, r, DriveRate(soft, rate, d - minDistance, inverse, dt), 0, BT_LARGE_FLOAT);
            return;
        }
        // Hard bounds: reach the bound within the step but not past it; one already passed is
        // taken back like a held anchor.
        const btScalar correction = kPointCorrection / dt;
        if (useMax)
        {
            const btScalar gap = maxDistance - d;
            WriteRow(info, row++, r, gap >= 0 ? gap / dt : gap * correction, -BT_LARGE_FLOAT, 0);
        }
        if (useMin)
        {
            const btScalar gap = minDistance - d;
            WriteRow(info, row++, r, gap <= 0 ? gap / dt : gap * correction, 0, BT_LARGE_FLOAT);
        }
    }

    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

private:
    btVector3 m_PivotA;
    btVector3 m_PivotB;
};

std::unique_ptr<NxJointDesc> CloneDesc(const NxJointDesc& desc)
{
    switch (desc.getType())
    {
    case NX_JOINT_REVOLUTE:
        return std::make_unique<NxRevoluteJointDesc>(static_cast<const NxRevoluteJointDesc&>(desc));
    case NX_JOINT_FIXED:
        return std::make_unique<NxFixedJointDesc>(static_cast<const NxFixedJointDesc&>(desc));
    case NX_JOINT_DISTANCE:
        return std::make_unique<NxDistanceJointDesc>(static_cast<const NxDistanceJointDesc&>(desc));
    case NX_JOINT_SPHERICAL:
        return std::make_unique<NxSphericalJointDesc>(static_cast<const NxSphericalJointDesc&>(desc));
    case NX_JOINT_D6:
        return std::make_unique<NxD6JointDesc>(static_cast<const NxD6JointDesc&>(desc));
    default:
        return nullptr;
    }
}
}

// ---------------------------------------------------------------------------------------------
// The simulated side of a joint

class NxJointInternals
{
public:
    NxJointInternals(NxJoint& joint, std::unique_ptr<NxJointDesc> description)
        : m_Joint(joint), desc(std::move(description))
    {
    }
    ~NxJointInternals() { detach(); }

    NxJoint& m_Joint;
    std::unique_ptr<NxJointDesc> desc;
    NxJointState state = NX_JS_SIMULATING;
    std::unique_ptr<btTypedConstraint> constraint;
    btJointFeedback feedback;
    // The actor-side poses the constraint's frames were made with (mass frame or static pose).
    NxMat34 madeWith[2];

    NxSceneInternals& scene() const { return NxSceneInternals::of(m_Joint.getScene()); }
    template <class T>
    T& descAs() const
    {
        return static_cast<T&>(*desc);
    }

    // The pose that turns actor i's joint frame into the frame of its side's Bullet body.
    static NxMat34 sidePose(const NxActor* actor)
    {
        if (actor == nullptr)
            return NxMat34();
        if (!actor->isDynamic())
            return actor->getGlobalPose();
        NxMat34 inverse;
        actor->getCMassLocalPose().getInverseRT(inverse);
        return inverse;
    }

    btRigidBody& bodyOf(const NxActor* actor) const
    {
        return actor != nullptr && actor->isDynamic() ? *actor->bodyInternals()->rigidBody : scene().worldBody();
    }

    btTransform frameOf(int i) const
    {
        return NxToBullet(madeWith[i] * JointFrame(desc->localAnchor[i], desc->localAxis[i], desc->localNormal[i]));
    }

    // Removes the constraint from the world and forgets it.
    void detach()
    {
        if (constraint == nullptr)
            return;
        scene().world().removeConstraint(constraint.get());
        constraint.reset();
        setStaticPair(false);
    }

    // A joint without collision between a body and a static actor keeps the pair apart itself.
    void setStaticPair(bool add)
    {
        NxActor* a = desc->actor[0];
        NxActor* b = desc->actor[1];
        if (a == nullptr || b == nullptr || (a->isDynamic() && b->isDynamic()) || (desc->jointFlags & NX_JF_COLLISION_ENABLED))
            return;
        auto& pairs = scene().jointedStaticPairs;
        const auto key = NxSceneInternals::orderedPair(a, b);
        if (add)
            ++pairs[key];
        else if (auto it = pairs.find(key); it != pairs.end() && --it->second == 0)
            pairs.erase(it);
    }

    // A new constraint from the description, in the world.
    void build()
    {
        detach();
        if (state == NX_JS_BROKEN)
            return;
        madeWith[0] = sidePose(desc->actor[0]);
        madeWith[1] = sidePose(desc->actor[1]);
        btRigidBody& a = bodyOf(desc->actor[0]);
        btRigidBody& b = bodyOf(desc->actor[1]);
        if (desc->getType() == NX_JOINT_DISTANCE)
            constraint.reset(new NxDistanceConstraint(a, b, frameOf(0).getOrigin(), frameOf(1).getOrigin()));
        else
            constraint.reset(new NxSixDofConstraint(a, b, frameOf(0), frameOf(1)));
        configure();
        feedback.m_appliedForceBodyA.setZero();
        feedback.m_appliedForceBodyB.setZero();
        feedback.m_appliedTorqueBodyA.setZero();
        feedback.m_appliedTorqueBodyB.setZero();
        constraint->setJointFeedback(&feedback);
        constraint->enableFeedback(true);
        scene().world().addConstraint(constraint.get(), (desc->jointFlags & NX_JF_COLLISION_ENABLED) == 0);
        setStaticPair(true);
        wake();
    }

    void wake()
    {
        for (NxActor* actor : desc->actor)
            if (WakeableBody(actor))
                actor->wakeUp();
    }

    // Limits, motors, springs and drives from the description into the constraint.
    void configure()
    {
        if (constraint == nullptr)
            return;
        if (desc->getType() == NX_JOINT_DISTANCE)
        {
            const NxDistanceJointDesc& d = descAs<NxDistanceJointDesc>();
            NxDistanceConstraint& c = static_cast<NxDistanceConstraint&>(*constraint);
            c.minDistance = d.minDistance;
            c.maxDistance = d.maxDistance;
            c.useMin = (d.flags & NX_DJF_MIN_DISTANCE_ENABLED) != 0;
            c.useMax = (d.flags & NX_DJF_MAX_DISTANCE_ENABLED) != 0;
            c.useSpring = (d.flags & NX_DJF_SPRING_ENABLED) != 0;
            c.spring = d.spring.spring;
            c.damper = d.spring.damper;
            c.springTarget = d.spring.targetValue;
            return;
        }
        NxSixDofConstraint& c = static_cast<NxSixDofConstraint&>(*constraint);
        c.clearDrives();
        for (int i = 0; i < 3; ++i)
            c.lowBounce[i] = c.highBounce[i] = 0;
        // Locked anchors are held by rows of ours; the constraint's own linear rows are free.
        c.setLinearLowerLimit(btVector3(1, 1, 1));
        c.setLinearUpperLimit(btVector3(-1, -1, -1));
        c.pointLock = true;
        for (int i = 0; i < 3; ++i)
            setAngle(c, i, NX_D6JOINT_MOTION_LOCKED, 0, 0);
        // Limits are met within the step that reaches them instead of being crept up to.
        for (int axis = 0; axis < 6; ++axis)
            c.setParam(BT_CONSTRAINT_STOP_ERP, kLimitCorrection, axis);
        switch (desc->getType())
        {
        case NX_JOINT_REVOLUTE:
            configureRevolute(c, descAs<NxRevoluteJointDesc>());
            break;
        case NX_JOINT_SPHERICAL:
            configureSpherical(c, descAs<NxSphericalJointDesc>());
            break;
        case NX_JOINT_D6:
            configureD6(c, descAs<NxD6JointDesc>());
            break;
        default: // fixed: all locked
            break;
        }
    }

    static void setAngle(NxSixDofConstraint& c, int i, NxD6JointMotion motion, btScalar low, btScalar high)
    {
        btRotationalLimitMotor2& limit = *c.getRotationalLimitMotor(i);
        if (motion == NX_D6JOINT_MOTION_FREE)
        {
            limit.m_loLimit = 1;
            limit.m_hiLimit = -1;
            return;
        }
        if (motion == NX_D6JOINT_MOTION_LOCKED)
            low = high = 0;
        const btScalar range = i == 1 ? kMaxMiddleAngle : kPi;
        limit.m_loLimit = ClampAngle(low, range);
        limit.m_hiLimit = ClampAngle(high, range);
    }

    static btScalar Bounce(NxReal restitution)
    {
        return std::max(0.0f, std::min(1.0f, restitution));
    }

    static Drive SpringDrive(const NxSpringDesc& spring)
    {
        Drive drive;
        drive.on = spring.spring > 0 || spring.damper > 0;
        drive.spring = spring.spring;
        drive.damping = spring.damper;
        drive.target = spring.targetValue;
        return drive;
    }

    static Drive JointDrive(const NxJointDriveDesc& desc, btScalar target, btScalar targetVelocity)
    {
        Drive drive;
        drive.on = desc.driveType != 0;
        drive.spring = (desc.driveType & NX_D6JOINT_DRIVE_POSITION) ? desc.spring : 0;
        drive.damping = desc.damping;
        drive.target = target;
        drive.targetVelocity = (desc.driveType & NX_D6JOINT_DRIVE_VELOCITY) ? targetVelocity : 0;
        drive.forceLimit = desc.forceLimit;
        return drive;
    }

    void configureRevolute(NxSixDofConstraint& c, const NxRevoluteJointDesc& d)
    {
        if (d.flags & NX_RJF_LIMIT_ENABLED)
        {
            setAngle(c, 0, NX_D6JOINT_MOTION_LIMITED, d.limit.low.value, d.limit.high.value);
            c.lowBounce[0] = Bounce(d.limit.low.restitution);
            c.highBounce[0] = Bounce(d.limit.high.restitution);
        }
        else
            setAngle(c, 0, NX_D6JOINT_MOTION_FREE, 0, 0);
        if (d.flags & NX_RJF_SPRING_ENABLED)
            c.angular[0][0] = SpringDrive(d.spring);
        if (d.flags & NX_RJF_MOTOR_ENABLED)
        {
            Drive& motor = c.angular[0][1];
            motor.rigid = true;
            motor.targetVelocity = d.motor.velTarget;
            motor.forceLimit = d.motor.maxForce;
            motor.sign = d.motor.freeSpin ? (d.motor.velTarget > 0 ? 1 : -1) : 0;
            // A free-spinning motor aiming at standing still has nothing to push.
            motor.on = !(d.motor.freeSpin && d.motor.velTarget == 0);
        }
    }

    static NxSixDofConstraint::Limit HardLimit(const NxJointLimitDesc& desc)
    {
        return {desc.value, Bounce(desc.restitution), 0, 0};
    }

    static NxSixDofConstraint::Limit SoftLimit(const NxJointLimitSoftDesc& desc)
    {
        return {desc.value, Bounce(desc.restitution), desc.spring, desc.damping};
    }

    void configureSpherical(NxSixDofConstraint& c, const NxSphericalJointDesc& d)
    {
        for (int i = 0; i < 3; ++i)
            setAngle(c, i, NX_D6JOINT_MOTION_FREE, 0, 0);
        c.swingTwist = true;
        if (d.flags & NX_SJF_TWIST_LIMIT_ENABLED)
        {
            c.twistMotion = NX_D6JOINT_MOTION_LIMITED;
            c.twistLow = HardLimit(d.twistLimit.low);
            c.twistHigh = HardLimit(d.twistLimit.high);
        }
        for (int i = 0; i < 2; ++i)
        {
            if (d.flags & NX_SJF_SWING_LIMIT_ENABLED)
            {
                c.swingMotion[i] = NX_D6JOINT_MOTION_LIMITED;
                c.swingLimit[i] = HardLimit(d.swingLimit);
            }
            if (d.flags & NX_SJF_SWING_SPRING_ENABLED)
                c.angular[i + 1][0] = SpringDrive(d.swingSpring);
        }
        if (d.flags & NX_SJF_TWIST_SPRING_ENABLED)
            c.angular[0][0] = SpringDrive(d.twistSpring);
        if (d.flags & NX_SJF_JOINT_SPRING_ENABLED)
        {
            // The anchors are pulled together by the spring instead of held.
            c.pointLock = false;
            for (Drive& drive : c.linear)
            {
                drive.on = true;
                drive.spring = d.jointSpring.spring;
                drive.damping = d.jointSpring.damper;
            }
        }
    }

    void configureD6(NxSixDofConstraint& c, const NxD6JointDesc& d)
    {
        const NxD6JointMotion linearMotion[3] = {d.xMotion, d.yMotion, d.zMotion};
        const NxJointDriveDesc* linearDrive[3] = {&d.xDrive, &d.yDrive, &d.zDrive};
        btTranslationalLimitMotor2& limits = *c.getTranslationalLimitMotor();
        c.pointLock = linearMotion[0] == NX_D6JOINT_MOTION_LOCKED && linearMotion[1] == NX_D6JOINT_MOTION_LOCKED &&
                      linearMotion[2] == NX_D6JOINT_MOTION_LOCKED;
        for (int i = 0; i < 3 && !c.pointLock; ++i)
        {
            switch (linearMotion[i])
            {
            case NX_D6JOINT_MOTION_LOCKED:
                limits.m_lowerLimit[i] = limits.m_upperLimit[i] = 0;
                break;
            default: // free, or limited by a row of ours
                c.linearLimited[i] = linearMotion[i] == NX_D6JOINT_MOTION_LIMITED;
                limits.m_lowerLimit[i] = 1;
                limits.m_upperLimit[i] = -1;
                break;
            }
            if (linearMotion[i] != NX_D6JOINT_MOTION_LOCKED)
                c.linear[i] = JointDrive(*linearDrive[i], d.drivePosition[i], d.driveLinearVelocity[i]);
        }

        c.linearLimit = SoftLimit(d.linearLimit);

        const NxD6JointMotion angularMotion[3] = {d.twistMotion, d.swing1Motion, d.swing2Motion};
        // Locked and free angles are the constraint's; with any angle limited, all of them are
        // held on the swing-twist decomposition, which stays whole past a quarter turn.
        c.swingTwist = std::find(std::begin(angularMotion), std::end(angularMotion), NX_D6JOINT_MOTION_LIMITED) !=
                       std::end(angularMotion);
        for (int i = 0; i < 3; ++i)
            setAngle(c, i, c.swingTwist ? NX_D6JOINT_MOTION_FREE : angularMotion[i], 0, 0);
        if (c.swingTwist)
        {
            c.twistMotion = d.twistMotion;
            c.twistLow = SoftLimit(d.twistLimit.low);
            c.twistHigh = SoftLimit(d.twistLimit.high);
            c.swingMotion[0] = d.swing1Motion;
            c.swingMotion[1] = d.swing2Motion;
            c.swingLimit[0] = SoftLimit(d.swing1Limit);
            c.swingLimit[1] = SoftLimit(d.swing2Limit);
        }
        c.gear = (d.flags & NX_D6JOINT_GEAR_ENABLED) && d.twistMotion != NX_D6JOINT_MOTION_LOCKED;
        c.gearRatio = d.gearRatio;

        const btQuaternion target = UnitOrIdentity(d.driveOrientation);
        const bool anyAngular = angularMotion[0] != NX_D6JOINT_MOTION_LOCKED || angularMotion[1] != NX_D6JOINT_MOTION_LOCKED ||
                                angularMotion[2] != NX_D6JOINT_MOTION_LOCKED;
        if (d.flags & NX_D6JOINT_SLERP_DRIVE)
        {
            c.slerpDrive = JointDrive(d.slerpDrive, 0, 0);
            c.slerp = anyAngular && c.slerpDrive.on;
            c.slerpTarget = target;
            c.slerpVelocity = (d.slerpDrive.driveType & NX_D6JOINT_DRIVE_VELOCITY) ? Bt(d.driveAngularVelocity) : btVector3(0, 0, 0);
            return;
        }
        // The constraint's angles turn actor 0 in actor 1's frame: the other way round.
        const btVector3 angles = EulerXYZ(btMatrix3x3(target.inverse()));
        for (int i = 0; i < 3; ++i)
            if (angularMotion[i] != NX_D6JOINT_MOTION_LOCKED)
                c.angular[i][0] = JointDrive(i == 0 ? d.twistDrive : d.swingDrive, angles[i], -d.driveAngularVelocity[i]);
    }

    // Frames follow a changed mass frame or a moved static actor.
    void refreshFrames()
    {
        if (constraint == nullptr)
            return;
        const NxMat34 now[2] = {sidePose(desc->actor[0]), sidePose(desc->actor[1])};
        if (now[0] == madeWith[0] && now[1] == madeWith[1])
            return;
        madeWith[0] = now[0];
        madeWith[1] = now[1];
        if (desc->getType() == NX_JOINT_DISTANCE)
            static_cast<NxDistanceConstraint&>(*constraint).setPivots(frameOf(0).getOrigin(), frameOf(1).getOrigin());
        else
            static_cast<NxSixDofConstraint&>(*constraint).setFrames(frameOf(0), frameOf(1));
    }

    // Moves actor 0's body (actor 1's when actor 0's cannot move) back onto the joint when the
    // anchors are further apart than the projection distance, or its held axes turned further
    // than the projection angle: the solver's gradual correction would let a body on a long
    // chain hang visibly off its joint.
    void project()
    {
        if (constraint == nullptr || state != NX_JS_SIMULATING || desc->getType() == NX_JOINT_DISTANCE)
            return;
        NxJointProjectionMode mode = NX_JPM_NONE;
        NxReal distance = 0, angle = -1; // angle below 0: the rotation is not projected
        bool axisOnly = false;
        switch (desc->getType())
        {
        case NX_JOINT_REVOLUTE:
        {
            const NxRevoluteJointDesc& d = descAs<NxRevoluteJointDesc>();
            mode = d.projectionMode;
            distance = d.projectionDistance;
            angle = d.projectionAngle;
            axisOnly = true;
            break;
        }
        case NX_JOINT_SPHERICAL:
            mode = descAs<NxSphericalJointDesc>().projectionMode;
            distance = descAs<NxSphericalJointDesc>().projectionDistance;
            break;
        case NX_JOINT_D6:
        {
            const NxD6JointDesc& d = descAs<NxD6JointDesc>();
            mode = d.projectionMode;
            distance = d.projectionDistance;
            if (d.twistMotion == NX_D6JOINT_MOTION_LOCKED && d.swing1Motion == NX_D6JOINT_MOTION_LOCKED &&
                d.swing2Motion == NX_D6JOINT_MOTION_LOCKED)
                angle = d.projectionAngle;
            if (d.xMotion != NX_D6JOINT_MOTION_LOCKED || d.yMotion != NX_D6JOINT_MOTION_LOCKED ||
                d.zMotion != NX_D6JOINT_MOTION_LOCKED)
                distance = -1;
            break;
        }
        default:
            return;
        }
        if (mode == NX_JPM_NONE)
            return;
        NxSixDofConstraint& c = static_cast<NxSixDofConstraint&>(*constraint);
        auto movable = [](const NxActor* actor) {
            return actor != nullptr && actor->isDynamic() && !actor->readBodyFlag(NX_BF_KINEMATIC);
        };
        const bool movesA = movable(desc->actor[0]);
        if (!movesA && !movable(desc->actor[1]))
            return;
        btRigidBody& body = movesA ? c.getRigidBodyA() : c.getRigidBodyB();
        c.calculateTransforms();
        const btTransform& own = movesA ? c.getCalculatedTransformA() : c.getCalculatedTransformB();
        const btTransform& other = movesA ? c.getCalculatedTransformB() : c.getCalculatedTransformA();
        btTransform pose = body.getCenterOfMassTransform();
        bool moved = false;
        if (angle >= 0)
        {
            btQuaternion turn = axisOnly ? shortestArcQuat(own.getBasis().getColumn(0), other.getBasis().getColumn(0))
                                         : other.getRotation() * own.getRotation().inverse();
            if (turn.w() < 0)
                turn = -turn;
            if (turn.getAngle() > angle)
            {
                // About the anchor, so that the anchor stays where it is.
                const btVector3 anchor = own.getOrigin();
                pose.setOrigin(anchor + quatRotate(turn, pose.getOrigin() - anchor));
                pose.setRotation(turn * pose.getRotation());
                moved = true;
            }
        }
        if (distance >= 0)
        {
            const btVector3 anchor = pose * (body.getCenterOfMassTransform().inverse() * own.getOrigin());
            const btVector3 error = other.getOrigin() - anchor;
            if (error.length() > distance)
            {
                pose.setOrigin(pose.getOrigin() + error);
                moved = true;
            }
        }
        if (moved)
            body.setCenterOfMassTransform(pose);
    }

    // The constraint when it holds its anchors together (distance joints never do).
    NxSixDofConstraint* anchorConstraint() const
    {
        if (constraint == nullptr || state != NX_JS_SIMULATING || desc->getType() == NX_JOINT_DISTANCE)
            return nullptr;
        NxSixDofConstraint& c = static_cast<NxSixDofConstraint&>(*constraint);
        return c.holdsAnchors() ? &c : nullptr;
    }

    // After a step of length dt: the force and torque the constraint applied, against the limits.
    bool checkBreak(btScalar dt, NxReal& impulse)
    {
        if (constraint == nullptr || dt <= 0)
            return false;
        if (NxSixDofConstraint* c = anchorConstraint(); c != nullptr && !c->treeImpulse.isZero())
        {
            // The anchor trees pushed before the solver, which starts the feedback afresh.
            const btVector3 force = c->treeImpulse / dt;
            c->treeImpulse.setZero();
            feedback.m_appliedForceBodyA += force;
            feedback.m_appliedTorqueBodyA += (c->pivotA() - c->getRigidBodyA().getCenterOfMassPosition()).cross(force);
            feedback.m_appliedForceBodyB -= force;
            feedback.m_appliedTorqueBodyB -= (c->pivotB() - c->getRigidBodyB().getCenterOfMassPosition()).cross(force);
        }
        const NxReal maxForce = desc->maxForce, maxTorque = desc->maxTorque;
        const btJointFeedback applied = feedback;
        feedback.m_appliedForceBodyA.setZero();
        feedback.m_appliedForceBodyB.setZero();
        feedback.m_appliedTorqueBodyA.setZero();
        feedback.m_appliedTorqueBodyB.setZero();
        if (maxForce >= NX_MAX_REAL && maxTorque >= NX_MAX_REAL)
            return false;
        // Torque about the anchor, not about the centre of mass.
        const btVector3 anchor = constraint->getRigidBodyA().getCenterOfMassTransform() * frameOf(0).getOrigin();
        btScalar force = 0, torque = 0;
        const btRigidBody* bodies[2] = {&constraint->getRigidBodyA(), &constraint->getRigidBodyB()};
        const btVector3 forces[2] = {applied.m_appliedForceBodyA, applied.m_appliedForceBodyB};
        const btVector3 torques[2] = {applied.m_appliedTorqueBodyA, applied.m_appliedTorqueBodyB};
        for (int i = 0; i < 2; ++i)
        {
            if (bodies[i]->getInvMass() <= 0)
                continue;
            const btVector3 r = anchor - bodies[i]->getCenterOfMassPosition();
            force = std::max(force, forces[i].length());
            torque = std::max(torque, (torques[i] - r.cross(forces[i])).length());
        }
        if (force > maxForce)
            impulse = force;
        else if (torque > maxTorque)
            impulse = torque;
        else
            return false;
        state = NX_JS_BROKEN;
        constraint->setEnabled(false);
        return true;
    }
};

// ---------------------------------------------------------------------------------------------
// Anchor trees: the anchors of jointed bodies solved together, exactly, before the iterative
// solver runs. The solver starts every step's rows from nothing, and its few iterations carry a
// load only a few links along a chain, so links further down would fall away from each other.
// The block system of bodies and joints, [M J^T; J 0], is a tree when the joints are, and block
// elimination from the leaves up solves it in time linear in the number of links. Joints that
// close a loop (through each other or through the world) are left to the iterative solver.

namespace
{
// Position passes of the anchor trees after a step, at most, and after a part of a step cut for
// fast-turning bodies (each pass's move is held to a small turn, so the gaps of fast-turning
// links close only over more passes); gaps within this part of their link's levers are left;
// and how far one pass may move a body, as a part of its longest lever and in radians.
const int kPositionPasses = 5;
const int kTurningPositionPasses = 10;
const btScalar kGapTolerance = btScalar(1e-3);
const btScalar kPassShift = btScalar(0.1);
const btScalar kPassTurn = btScalar(0.1);
// Hard angular limits passed by more than this (radians) are taken back by the position passes.
// The solver holds a resting joint within it; taking smaller overshoots back would move resting
// bodies against their contacts.
const btScalar kLimitTolerance = btScalar(0.07); // 4 degrees
// Solving from the solver's velocities, limit rows are held once the velocities take them past
// what they allow by more than this (radians per second); the rows held are settled in at most
// so many rounds.
const btScalar kLimitRateTolerance = btScalar(1e-3);
const int kLimitRounds = 3;
// The most a jointed body turns in one part of a step (radians), and the most parts of a step.
const btScalar kTurnPerStepPart = btScalar(0.25);
const int kMaxStepParts = 8;

// Dense blocks in double: a body's unknowns are 6 (velocity, angular velocity), a joint's 3 (its
// anchor impulse). Their sizes are fixed so that the products unroll.
template <int R, int C>
struct Mat
{
    double a[R][C] = {};
};

// Aᵀ B
template <int K, int R, int C>
Mat<R, C> TransposeTimes(const Mat<K, R>& a, const Mat<K, C>& b)
{
    Mat<R, C> r;
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j)
        {
            double sum = 0;
            for (int k = 0; k < K; ++k)
                sum += a.a[k][i] * b.a[k][j];
            r.a[i][j] = sum;
        }
    return r;
}

template <int R, int K, int C>
Mat<R, C> Times(const Mat<R, K>& a, const Mat<K, C>& b)
{
    Mat<R, C> r;
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j)
        {
            double sum = 0;
            for (int k = 0; k < K; ++k)
                sum += a.a[i][k] * b.a[k][j];
            r.a[i][j] = sum;
        }
    return r;
}

// Inverts a symmetric definite block in place, reading only its lower half, through its factors
// L D Lᵀ (L unit lower); false when a pivot is (nearly) zero. A body's block is positive definite
// and a joint's negative definite, so neither needs pivoting. The inverse is applied many times
// (once per position pass), where a product is quicker than solving with the factors.
template <int N>
bool InvertDefinite(Mat<N, N>& m)
{
    double scale = 0;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j <= i; ++j)
            scale = std::max(scale, std::fabs(m.a[i][j]));
    if (!(scale > 0) || !std::isfinite(scale))
        return false;
    Mat<N, N> f = m;
    double reciprocal[N];
    for (int j = 0; j < N; ++j)
    {
        double d = f.a[j][j];
        for (int k = 0; k < j; ++k)
            d -= f.a[j][k] * f.a[j][k] * f.a[k][k];
        if (!(std::fabs(d) > scale * 1e-12))
            return false;
        f.a[j][j] = d;
        reciprocal[j] = 1 / d;
        for (int i = j + 1; i < N; ++i)
        {
            double v = f.a[i][j];
            for (int k = 0; k < j; ++k)
                v -= f.a[i][k] * f.a[j][k] * f.a[k][k];
            f.a[i][j] = v * reciprocal[j];
        }
    }
    // Column c of the inverse from L D Lᵀ x = e_c; it is symmetric, so rows from c down suffice.
    for (int c = 0; c < N; ++c)
    {
        double x[N] = {};
        x[c] = 1;
        for (int i = c + 1; i < N; ++i)
            for (int k = c; k < i; ++k)
                x[i] -= f.a[i][k] * x[k];
        for (int i = c; i < N; ++i)
            x[i] *= reciprocal[i];
        for (int i = N - 1; i-- > c;)
            for (int k = i + 1; k < N; ++k)
                x[i] -= f.a[k][i] * x[k];
        for (int r = c; r < N; ++r)
            m.a[r][c] = m.a[c][r] = x[r];
    }
    return true;
}

// Folds an eliminated node into its parent: the parent's diagonal block (when factoring) loses
// Bᵀ D⁻¹ B and its right-hand side Bᵀ D⁻¹ x, for the node's inverted diagonal D⁻¹ and its
// coupling B to the parent.
template <int N, int P>
void FoldIntoParent(const Mat<N, N>& inverse, const Mat<N, P>& up, const double* x, double* parentX,
                    Mat<P, P>* parentDiagonal)
{
    if (parentDiagonal != nullptr)
    {
        const Mat<P, P> schur = TransposeTimes(up, Times(inverse, up));
        for (int r = 0; r < P; ++r)
            for (int c = 0; c <= r; ++c)
                parentDiagonal->a[r][c] -= schur.a[r][c];
    }
    double carriedX[N];
    for (int k = 0; k < N; ++k)
    {
        double sum = 0;
        for (int l = 0; l < N; ++l)
            sum += inverse.a[k][l] * x[l];
        carriedX[k] = sum;
    }
    for (int r = 0; r < P; ++r)
    {
        double sum = 0;
        for (int k = 0; k < N; ++k)
            sum += up.a[k][r] * carriedX[k];
        parentX[r] -= sum;
    }
}

// The node's unknowns from its folded right-hand side x and its parent's solved unknowns.
template <int N, int P>
void SolveNode(const Mat<N, N>& inverse, const Mat<N, P>& up, const double* parentX, double* x)
{
    double y[N];
    for (int r = 0; r < N; ++r)
        y[r] = x[r];
    if (parentX != nullptr)
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < P; ++c)
                y[r] -= up.a[r][c] * parentX[c];
    for (int r = 0; r < N; ++r)
    {
        double sum = 0;
        for (int c = 0; c < N; ++c)
            sum += inverse.a[r][c] * y[c];
        x[r] = sum;
    }
}

// A body the anchor trees move: dynamic, awake, free along every axis, with a finite inertia.
bool TreeBody(const btRigidBody& body)
{
    if (body.getInvMass() <= 0 || body.isStaticOrKinematicObject() || !body.isActive())
        return false;
    const btVector3& inertia = body.getInvInertiaDiagLocal();
    return body.getLinearFactor() == btVector3(1, 1, 1) && body.getAngularFactor() == btVector3(1, 1, 1) &&
           inertia.x() > 0 && inertia.y() > 0 && inertia.z() > 0;
}

// A body that stays where it is for the anchor trees: static, kinematic or asleep.
bool TreeGround(const btRigidBody& body)
{
    return body.getInvMass() <= 0 || body.isStaticOrKinematicObject() || !body.isActive();
}

// How the anchor of a joint moves with a body: the joint's 3 x 6 block of J, for the side whose
// anchor is at r from the body's centre of mass (sign +1 for body A, -1 for body B).
Mat<3, 6> AnchorBlock(const btVector3& r, double sign)
{
    Mat<3, 6> b;
    for (int k = 0; k < 3; ++k)
    {
        btVector3 e(0, 0, 0);
        e[k] = 1;
        const btVector3 turn = r.cross(e);
        for (int j = 0; j < 3; ++j)
        {
            b.a[k][j] = sign * e[j];
            b.a[k][3 + j] = sign * turn[j];
        }
    }
    return b;
}

// The same for a joint that also holds angular limits: rows 3 on are the limits' directions, along
// which the body turns (against the other side); rows past the joint's limits stay empty.
Mat<6, 6> AnchorAndLimitsBlock(const btVector3& r, double sign, const btVector3* axes, int limits)
{
    Mat<6, 6> b;
    const Mat<3, 6> anchor = AnchorBlock(r, sign);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 6; ++j)
            b.a[k][j] = anchor.a[k][j];
    for (int k = 0; k < limits; ++k)
        for (int j = 0; j < 3; ++j)
            b.a[3 + k][3 + j] = sign * axes[k][j];
    return b;
}

template <int R, int C>
Mat<C, R> Transposed(const Mat<R, C>& m)
{
    Mat<C, R> t;
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c)
            t.a[c][r] = m.a[r][c];
    return t;
}

// Kept per thread and reused, so that a step allocates nothing once the lists have grown.
class AnchorTrees
{
    // What a solve of the trees aims at: closing the anchors' gaps, or bringing their relative
    // velocities to zero, from the velocities before the step or from the solver's.
    enum class Goal
    {
        Gaps,
        Velocities,
        SolverVelocities
    };

public:
    static AnchorTrees& forThisThread()
    {
        thread_local AnchorTrees trees;
        return trees;
    }

    // Velocities: gives the bodies the velocities that bring the anchors' relative velocities to
    // zero for the step (the joints' rows are told to keep them there), and the joints' feedback
    // the anchor impulses. Positions (after the step): moves the bodies by a velocity
    // of the same kind that closes the anchors' gaps and takes joints back to hard angular limits
    // they went far past, and is then forgotten; closing the gaps
    // through the bodies' own velocities would add energy, which down a long whipping chain
    // compounds until the links come apart. The move is linearised, so it is solved again from
    // where it led, a few times, each move held to a small part of a link: a whipping link turns
    // far in a step, and one large linear move would open as much gap as it closes.
    void solve(const std::vector<NxJoint*>& joints, btScalar dt, bool positions)
    {
        m_Step = 0;
        if (!(dt > 0))
            return;
        for (NxJoint* joint : joints)
            if (NxSixDofConstraint* c = joint->internals().anchorConstraint(); c != nullptr && !positions)
            {
                // A joint that was not in a tree in the last step carries no load from it.
                if (!c->anchorsInTree)
                    c->treeForce.setZero();
                c->anchorsInTree = false;
                c->treeImpulse.setZero();
            }
        collect(joints);
        if (m_Links.empty())
            return;
        order();
        if (!positions)
        {
            addStiffness();
            m_Refactored.assign(m_TreeStarts.size(), 0);
            solveTrees(dt, Goal::Velocities);
            m_Step = dt;
            for (const Link& link : m_Links)
            {
                const btVector3 impulse = impulseOf(link);
                if (!std::isfinite(impulse.length2()))
                    continue;
                link.constraint->anchorsInTree = true;
                link.constraint->treeImpulse = impulse;
                link.constraint->treeForce = impulse / dt;
            }
            // The bodies take the velocities of the solution, which for a body under load
            // differ from what the impulses alone would give it.
            for (const Node& node : m_Nodes)
            {
                if (node.body == nullptr || !std::isfinite(node.x[0]))
                    continue;
                btRigidBody& body = *node.body;
                body.setLinearVelocity(body.getLinearVelocity() + btVector3(btScalar(node.x[0]), btScalar(node.x[1]), btScalar(node.x[2])));
                body.setAngularVelocity(body.getAngularVelocity() + btVector3(btScalar(node.x[3]), btScalar(node.x[4]), btScalar(node.x[5])));
            }
            return;
        }
        for (int pass = 0; pass < (m_PartedStep ? kTurningPositionPasses : kPositionPasses); ++pass)
        {
            if (pass > 0)
                for (Link& link : m_Links)
                {
                    link.pivotA = link.constraint->pivotA();
                    link.pivotB = link.constraint->pivotB();
                }
            bool limitsHeld = false;
            const bool limitsPast = measureLimits(pass == 0, limitsHeld);
            if (!gapsOpen() && !limitsPast)
                break;
            // The limits' directions turn with the bodies: the trees that hold them are factored
            // again in each pass.
            solveTrees(dt, Goal::Gaps, pass == 0 || limitsHeld);
            move(dt);
        }
    }

    // Whether the steps are parts of a step cut for fast-turning bodies.
    void setPartedStep(bool parted) { m_PartedStep = parted; }

    // One of the solver's iterations is done: the trees that touch something in the solver's
    // group of bodies are solved again from the solver's velocities. The solver meets contacts
    // and anchors in turns, and its few iterations would otherwise leave a body that rests on
    // others through its joints sagging between them. The hard angular limits that the
    // velocities go past are held in the same solve: a tree solved for its anchors alone would
    // undo them where a load comes through the limits, as when a falling body lands on its legs.
    void solverIteration(btAlignedObjectArray<btSolverBody>& pool, btPersistentManifold* const* manifolds, int count)
    {
        if (!(m_Step > 0))
            return;
        m_Touched.assign(m_TreeStarts.size(), 0);
        bool any = false;
        for (int i = 0; i < count; ++i)
        {
            if (manifolds[i]->getNumContacts() == 0)
                continue;
            for (const btCollisionObject* object : {manifolds[i]->getBody0(), manifolds[i]->getBody1()})
                if (const int node = nodeOf(object); node >= 0)
                {
                    m_Touched[size_t(m_TreeOf[size_t(node)])] = 1;
                    any = true;
                }
        }
        if (!any)
            return;
        m_Linear.resize(m_Nodes.size());
        m_Angular.resize(m_Nodes.size());
        m_WideJointBlocks.clear();
        m_WideUps.clear();
        for (size_t t = 0; t + 1 < m_TreeStarts.size(); ++t)
        {
            if (!m_Touched[t] || m_Singular[t] || !inPool(t, pool))
                continue;
            for (size_t i = m_TreeStarts[t]; i < m_TreeStarts[t + 1]; ++i)
                if (const Node& node = m_Nodes[size_t(m_Order[i])]; node.body != nullptr)
                {
                    const btSolverBody& b = pool[node.body->getCompanionId()];
                    m_Linear[size_t(m_Order[i])] = b.m_linearVelocity + b.m_externalForceImpulse + b.m_deltaLinearVelocity;
                    m_Angular[size_t(m_Order[i])] = b.m_angularVelocity + b.m_externalTorqueImpulse + b.m_deltaAngularVelocity;
                }
            const size_t start = m_TreeStarts[t], end = m_TreeStarts[t + 1];
            bool limits = chooseSolverLimits(start, end, false);
            bool solved = false;
            for (int round = 0; round < kLimitRounds; ++round)
            {
                const bool factor = limits || m_Refactored[t];
                if (factor)
                {
                    m_Refactored[t] = 1;
                    widen(start, end, false);
                }
                solved = eliminate(start, end, m_Step, Goal::SolverVelocities, factor);
                if (!solved && limits)
                {
                    widen(start, end, true);
                    limits = false;
                    solved = eliminate(start, end, m_Step, Goal::SolverVelocities, true);
                }
                if (!solved || !limits || !chooseSolverLimits(start, end, true))
                    break;
            }
            if (!solved)
                continue;
            for (size_t i = m_TreeStarts[t]; i < m_TreeStarts[t + 1]; ++i)
            {
                const Node& node = m_Nodes[size_t(m_Order[i])];
                if (node.body != nullptr)
                {
                    btSolverBody& b = pool[node.body->getCompanionId()];
                    b.m_deltaLinearVelocity += btVector3(btScalar(node.x[0]), btScalar(node.x[1]), btScalar(node.x[2]));
                    b.m_deltaAngularVelocity += btVector3(btScalar(node.x[3]), btScalar(node.x[4]), btScalar(node.x[5]));
                }
                else
                    m_Links[size_t(node.link)].constraint->treeImpulse += impulseOf(m_Links[size_t(node.link)]);
            }
        }
    }

private:
    struct Link
    {
        NxSixDofConstraint* constraint;
        btVector3 pivotA, pivotB;
        int bodies[2]; // body nodes, -1 for a side that stays
        int node;
        // Whether the joint has angular limits; how many of them a solve holds besides the
        // anchors, and which of the joint's limit rows (one bit each; more in LinkLimits).
        bool limited;
        std::uint8_t limits, held;
    };
    // Of a link's limits held in a solve: their directions, and how far past them the joint is
    // (the position passes) or the change of their rate needed (the solver's iterations). Apart
    // from the links, which the passes go through often.
    struct LinkLimits
    {
        btVector3 axis[3];
        btScalar past[3];
        btScalar rate[3];
    };
    struct Node
    {
        btRigidBody* body = nullptr; // a body node, or a joint node of link
        int link = -1;
        int blocks = -1; // in m_BodyBlocks or m_JointBlocks
        // A joint node with limits: in m_WideJointBlocks; a body node below one: in m_WideUps.
        int wide = -1;
        int parent = -1;
        double x[6] = {};
    };
    // The diagonal block until it is eliminated, then its inverse; and the coupling to the parent.
    struct BodyBlocks
    {
        Mat<6, 6> inverse;
        Mat<6, 3> up;
    };
    struct JointBlocks
    {
        Mat<3, 3> inverse;
        Mat<3, 6> up;
    };
    struct WideJointBlocks
    {
        Mat<6, 6> inverse;
        Mat<6, 6> up;
    };
    struct Candidate
    {
        NxSixDofConstraint* constraint;
        int bodies[2];
    };

    std::vector<Link> m_Links;
    std::vector<LinkLimits> m_LinkLimits; // of each link
    std::vector<Node> m_Nodes;
    std::vector<BodyBlocks> m_BodyBlocks;
    std::vector<JointBlocks> m_JointBlocks;
    std::vector<WideJointBlocks> m_WideJointBlocks;
    std::vector<Mat<6, 6>> m_WideUps;
    std::vector<std::pair<int, int>> m_Edges; // body node, joint node
    std::vector<int> m_NeighbourStarts;       // of each node in m_Neighbours, then the end
    std::vector<int> m_Neighbours;
    std::vector<int> m_Placed; // of each node's neighbours, while they are gathered
    std::vector<int> m_Sets;
    std::vector<int> m_Order;
    std::vector<size_t> m_TreeStarts; // where each tree starts in m_Order, then its end
    std::vector<char> m_Singular;     // of each tree
    std::vector<char> m_Seen;
    std::vector<Candidate> m_Grounded;
    std::vector<char> m_Held;
    std::vector<btVector3> m_Shift, m_Turn;
    std::vector<btScalar> m_Reach;
    std::vector<btMatrix3x3> m_Stiffness; // of each body node
    std::vector<int> m_TreeOf;            // of each node
    std::vector<char> m_Touched;          // of each tree
    std::vector<char> m_Refactored;       // of each tree, by the solver's iterations with limits
    std::vector<btVector3> m_Linear, m_Angular; // of each body node, in the solver
    btScalar m_Step = 0; // of the velocity solve the trees are factored for, while they are
    bool m_PartedStep = false;

    // The body node of an object, or -1.
    int nodeOf(const btCollisionObject* object) const
    {
        const btRigidBody* body = btRigidBody::upcast(object);
        if (body == nullptr)
            return -1;
        const int node = body->getUserIndex2();
        return node >= 0 && size_t(node) < m_Nodes.size() && m_Nodes[size_t(node)].body == body ? node : -1;
    }

    // Whether all bodies of the tree are in the solver's pool.
    bool inPool(size_t tree, const btAlignedObjectArray<btSolverBody>& pool) const
    {
        for (size_t i = m_TreeStarts[tree]; i < m_TreeStarts[tree + 1]; ++i)
            if (const btRigidBody* body = m_Nodes[size_t(m_Order[i])].body; body != nullptr)
            {
                const int id = body->getCompanionId();
                if (id < 0 || id >= pool.size() || pool[id].m_originalBody != body)
                    return false;
            }
        return true;
    }

    // The velocity of a side's anchor in the solver: a body of the tree's from the solver, the
    // other side's its own.
    btVector3 anchorVelocity(const Link& link, int side) const
    {
        const btRigidBody& body = side == 0 ? link.constraint->getRigidBodyA() : link.constraint->getRigidBodyB();
        const btVector3 r = (side == 0 ? link.pivotA : link.pivotB) - body.getCenterOfMassPosition();
        if (const int node = link.bodies[side]; node >= 0)
            return m_Linear[size_t(node)] + m_Angular[size_t(node)].cross(r);
        return body.getLinearVelocity() + body.getAngularVelocity().cross(r);
    }

    // The stiffness against turning that the anchors' loads give each body: a body pulled at an
    // anchor is pulled back when it turns. Left to the next step, it would swing the bodies of
    // a heavily loaded chain a little further each step (the faster, the heavier the load on
    // light links), so the velocity solve takes it in. For a load f at lever r it is
    // |r||f| (1 - n nᵀ) along n = r / |r|: exact for a pull along the lever, and positive for
    // any load, so that the system stays definite.
    void addStiffness()
    {
        m_Stiffness.assign(m_Nodes.size(), btMatrix3x3(0, 0, 0, 0, 0, 0, 0, 0, 0));
        for (const Link& link : m_Links)
        {
            const btScalar load = link.constraint->treeForce.length();
            if (!(load > 0) || !std::isfinite(load))
                continue;
            const btRigidBody* sides[2] = {&link.constraint->getRigidBodyA(), &link.constraint->getRigidBodyB()};
            const btVector3 pivots[2] = {link.pivotA, link.pivotB};
            for (int i = 0; i < 2; ++i)
                if (const int body = link.bodies[i]; body >= 0)
                {
                    const btVector3 r = pivots[i] - sides[i]->getCenterOfMassPosition();
                    const btScalar length = r.length();
                    if (!(length > 0))
                        continue;
                    const btVector3 n = r / length;
                    const btScalar k = length * load;
                    btMatrix3x3& m = m_Stiffness[size_t(body)];
                    for (int a = 0; a < 3; ++a)
                        for (int b = 0; b < 3; ++b)
                            m[a][b] += k * ((a == b ? 1 : 0) - n[a] * n[b]);
                }
        }
    }

    int find(int i)
    {
        while (m_Sets[size_t(i)] != i)
            i = m_Sets[size_t(i)] = m_Sets[size_t(m_Sets[size_t(i)])];
        return i;
    }

    // The body's node; the body's second user index remembers it within one solve.
    int bodyNode(btRigidBody& body)
    {
        const int known = body.getUserIndex2();
        if (known >= 0 && size_t(known) < m_Nodes.size() && m_Nodes[size_t(known)].body == &body)
            return known;
        const int node = int(m_Nodes.size());
        body.setUserIndex2(node);
        m_Nodes.emplace_back();
        m_Nodes.back().body = &body;
        m_Nodes.back().blocks = int(m_BodyBlocks.size());
        m_BodyBlocks.emplace_back();
        m_Sets.push_back(node);
        return node;
    }

    void addLink(NxSixDofConstraint& c, int bodyA, int bodyB)
    {
        const int node = int(m_Nodes.size());
        m_Nodes.emplace_back();
        m_Nodes.back().link = int(m_Links.size());
        m_Nodes.back().blocks = int(m_JointBlocks.size());
        m_JointBlocks.emplace_back();
        m_Sets.push_back(node);
        m_Links.push_back({&c, c.pivotA(), c.pivotB(), {bodyA, bodyB}, node, c.hasAngularLimits(), 0, 0});
        for (int body : {bodyA, bodyB})
            if (body >= 0)
                m_Edges.emplace_back(body, node);
    }

    // Each node's neighbours, in the order their links were added.
    void gatherNeighbours()
    {
        m_NeighbourStarts.assign(m_Nodes.size() + 1, 0);
        for (const auto& [body, joint] : m_Edges)
        {
            ++m_NeighbourStarts[size_t(body) + 1];
            ++m_NeighbourStarts[size_t(joint) + 1];
        }
        for (size_t n = 0; n < m_Nodes.size(); ++n)
            m_NeighbourStarts[n + 1] += m_NeighbourStarts[n];
        m_Neighbours.resize(m_Edges.size() * 2);
        m_Placed.assign(m_Nodes.size(), 0);
        auto place = [&](int node, int neighbour) {
            m_Neighbours[size_t(m_NeighbourStarts[size_t(node)] + m_Placed[size_t(node)]++)] = neighbour;
        };
        for (const auto& [body, joint] : m_Edges)
        {
            place(body, joint);
            place(joint, body);
        }
    }

    int neighbourCount(size_t node) const { return m_NeighbourStarts[node + 1] - m_NeighbourStarts[node]; }

    // Parents before children, each tree from its root: a joint to the world, so that no joint
    // is a leaf without a body below it.
    void order()
    {
        gatherNeighbours();
        m_Order.clear();
        m_TreeStarts.clear();
        m_Seen.assign(m_Nodes.size(), 0);
        for (int pass = 0; pass < 2; ++pass)
            for (size_t n = 0; n < m_Nodes.size(); ++n)
            {
                const bool groundJoint = m_Nodes[n].link >= 0 && neighbourCount(n) == 1;
                if (m_Seen[n] || (pass == 0 && !groundJoint) || (pass == 1 && m_Nodes[n].link >= 0))
                    continue;
                const size_t start = m_Order.size();
                m_TreeStarts.push_back(start);
                m_Order.push_back(int(n));
                m_Seen[n] = 1;
                m_Nodes[n].parent = -1;
                for (size_t i = start; i < m_Order.size(); ++i)
                {
                    const size_t at = size_t(m_Order[i]);
                    for (int k = m_NeighbourStarts[at]; k < m_NeighbourStarts[at + 1]; ++k)
                        if (const int next = m_Neighbours[size_t(k)]; !m_Seen[size_t(next)])
                        {
                            m_Seen[size_t(next)] = 1;
                            m_Nodes[size_t(next)].parent = m_Order[i];
                            m_Order.push_back(next);
                        }
                }
            }
        m_TreeStarts.push_back(m_Order.size());
        m_TreeOf.assign(m_Nodes.size(), -1);
        for (size_t t = 0; t + 1 < m_TreeStarts.size(); ++t)
            for (size_t i = m_TreeStarts[t]; i < m_TreeStarts[t + 1]; ++i)
                m_TreeOf[size_t(m_Order[i])] = int(t);
    }

    // A tree that could not be factored stays unsolved in the passes after; one whose limits made
    // it singular is solved for its anchors alone.
    void solveTrees(btScalar dt, Goal goal, bool factor = true)
    {
        if (factor)
        {
            m_Singular.assign(m_TreeStarts.size(), 0);
            m_WideJointBlocks.clear();
            m_WideUps.clear();
        }
        for (size_t t = 0; t + 1 < m_TreeStarts.size(); ++t)
        {
            const size_t start = m_TreeStarts[t], end = m_TreeStarts[t + 1];
            if (factor)
                widen(start, end, false);
            if (!m_Singular[t])
            {
                bool solved = eliminate(start, end, dt, goal, factor);
                if (!solved && factor && widen(start, end, true))
                    solved = eliminate(start, end, dt, goal, factor);
                m_Singular[t] = !solved;
            }
            if (m_Singular[t])
                for (size_t i = m_TreeStarts[t]; i < m_TreeStarts[t + 1]; ++i)
                    m_Nodes[size_t(m_Order[i])].x[0] = std::nan("");
        }
    }

    // Gives the joint nodes of the tree m_Order[start, end) that hold limits, and the body nodes
    // below them, their wide blocks; or, to drop the limits, takes them from all. Answers whether
    // any node is wide (was, when dropping).
    bool widen(size_t start, size_t end, bool drop)
    {
        bool any = false;
        for (size_t i = start; i < end; ++i)
        {
            Node& node = m_Nodes[size_t(m_Order[i])];
            any = any || node.wide >= 0;
            node.wide = -1;
            if (node.link >= 0)
            {
                Link& link = m_Links[size_t(node.link)];
                if (drop)
                    link.limits = 0;
                else if (link.limits > 0)
                {
                    node.wide = int(m_WideJointBlocks.size());
                    m_WideJointBlocks.emplace_back();
                    any = true;
                }
            }
            else if (node.parent >= 0 && m_Nodes[size_t(node.parent)].wide >= 0)
            {
                node.wide = int(m_WideUps.size());
                m_WideUps.emplace_back();
            }
        }
        return any;
    }

    // The solver's velocity of a side of a link (a body of the tree's from the solver, the other
    // side's its own), with what the last solve of the tree adds when asked.
    btVector3 solverAngular(const Link& link, int side, bool solved) const
    {
        const int node = link.bodies[side];
        if (node < 0)
            return (side == 0 ? link.constraint->getRigidBodyA() : link.constraint->getRigidBodyB()).getAngularVelocity();
        const double* x = m_Nodes[size_t(node)].x;
        return m_Angular[size_t(node)] + (solved ? btVector3(btScalar(x[3]), btScalar(x[4]), btScalar(x[5])) : btVector3(0, 0, 0));
    }

    // The hard angular limit rows that the tree m_Order[start, end) holds in a solve from the
    // solver's velocities: those the velocities take past what the row allows (and rows held
    // both ways), each to be brought to what it allows. After a solve, a row it pulled on is let
    // go and a row it took past is added; answers whether the rows changed.
    bool chooseSolverLimits(size_t start, size_t end, bool solved)
    {
        bool changed = false;
        for (size_t i = start; i < end; ++i)
        {
            const Node& node = m_Nodes[size_t(m_Order[i])];
            if (node.link < 0)
                continue;
            Link& link = m_Links[size_t(node.link)];
            const NxSixDofConstraint& c = *link.constraint;
            const int before = solved ? link.held : 0;
            int held = 0;
            for (int k = 0, n = 0; k < c.hardLimits; ++k)
            {
                const bool was = before >> k & 1;
                const double impulse = was && node.wide >= 0 ? node.x[3 + n++] : 0;
                const NxSixDofConstraint::HardLimitRow& row = c.hardLimit[k];
                const btScalar rate = row.axis.dot(solverAngular(link, 0, solved) - solverAngular(link, 1, solved));
                if (row.bothWays || (was && impulse >= 0) || (!was && rate > row.target + kLimitRateTolerance))
                    held |= 1 << k;
            }
            changed = changed || held != before;
            link.held = std::uint8_t(held);
            link.limits = 0;
            for (int k = 0; k < c.hardLimits; ++k)
                if (held >> k & 1)
                {
                    const NxSixDofConstraint::HardLimitRow& row = c.hardLimit[k];
                    LinkLimits& limits = limitsOf(link);
                    limits.axis[link.limits] = row.axis;
                    limits.rate[link.limits++] = row.target - row.axis.dot(solverAngular(link, 0, false) - solverAngular(link, 1, false));
                }
        }
        return changed;
    }

    // The hard angular limits that the position passes take back: those past them, and those
    // taken back in an earlier pass of the step (held where they are, not pulled further in).
    // Answers whether any is past, and tells whether any is held.
    bool measureLimits(bool first, bool& held)
    {
        bool past = false;
        held = false;
        for (Link& link : m_Links)
        {
            if (!link.limited)
                continue;
            if (first)
                link.held = 0;
            link.limits = 0;
            link.constraint->visitHardAngularLimits([&](int index, const btVector3& axis, btScalar by) {
                if (!(by > kLimitTolerance || (link.held >> index & 1)) || link.limits == 3)
                    return;
                link.held |= std::uint8_t(1 << index);
                LinkLimits& limits = limitsOf(link);
                limits.axis[link.limits] = axis;
                limits.past[link.limits++] = std::max(by, btScalar(0));
                past = past || by > kLimitTolerance;
                held = true;
            });
        }
        return past;
    }

    LinkLimits& limitsOf(const Link& link) { return m_LinkLimits[size_t(&link - m_Links.data())]; }

    btVector3 impulseOf(const Link& link) const
    {
        const double* x = m_Nodes[size_t(link.node)].x;
        return btVector3(btScalar(-x[0]), btScalar(-x[1]), btScalar(-x[2]));
    }

    static btScalar lever(const Link& link)
    {
        return (link.pivotA - link.constraint->getRigidBodyA().getCenterOfMassPosition()).length() +
               (link.pivotB - link.constraint->getRigidBodyB().getCenterOfMassPosition()).length();
    }

    // Whether an anchor gap is still worth a pass: more than a small part of its link.
    bool gapsOpen() const
    {
        for (const Link& link : m_Links)
            if ((link.pivotB - link.pivotA).length() > kGapTolerance * lever(link))
                return true;
        return false;
    }

    void move(btScalar dt)
    {
        m_Shift.assign(m_Nodes.size(), btVector3(0, 0, 0));
        m_Turn.assign(m_Nodes.size(), btVector3(0, 0, 0));
        m_Reach.assign(m_Nodes.size(), 0);
        for (const Link& link : m_Links)
        {
            const btVector3 impulse = impulseOf(link);
            if (!std::isfinite(impulse.length2()))
                continue;
            const btRigidBody* sides[2] = {&link.constraint->getRigidBodyA(), &link.constraint->getRigidBodyB()};
            const btVector3 levers[2] = {link.pivotA - sides[0]->getCenterOfMassPosition(),
                                         link.pivotB - sides[1]->getCenterOfMassPosition()};
            for (int i = 0; i < 2; ++i)
                if (const int body = link.bodies[i]; body >= 0)
                {
                    const btVector3 push = i == 0 ? impulse : -impulse;
                    m_Shift[size_t(body)] += push * sides[i]->getInvMass() * dt;
                    m_Turn[size_t(body)] += sides[i]->getInvInertiaTensorWorld() * levers[i].cross(push) * dt;
                    m_Reach[size_t(body)] = std::max(m_Reach[size_t(body)], levers[i].length());
                    // The limits turn the two sides against each other.
                    const double* x = m_Nodes[size_t(link.node)].x;
                    for (int k = 0; k < link.limits; ++k)
                        m_Turn[size_t(body)] += sides[i]->getInvInertiaTensorWorld() * limitsOf(link).axis[k] *
                                                (btScalar(i == 0 ? -x[3 + k] : x[3 + k]) * dt);
                }
        }
        // One share for a whole tree: the move is the linearised solution for all its bodies
        // together, and shortening some bodies' moves more than others' opens new gaps.
        for (size_t t = 0; t + 1 < m_TreeStarts.size(); ++t)
        {
            btScalar share = 1;
            for (size_t i = m_TreeStarts[t]; i < m_TreeStarts[t + 1]; ++i)
            {
                const size_t n = size_t(m_Order[i]);
                if (m_Nodes[n].body == nullptr)
                    continue;
                if (const btScalar s = m_Shift[n].length(); s > kPassShift * m_Reach[n])
                    share = std::min(share, kPassShift * m_Reach[n] / s);
                if (const btScalar turn = m_Turn[n].length(); turn > kPassTurn)
                    share = std::min(share, kPassTurn / turn);
            }
            for (size_t i = m_TreeStarts[t]; i < m_TreeStarts[t + 1]; ++i)
            {
                const size_t n = size_t(m_Order[i]);
                if (m_Nodes[n].body == nullptr || (m_Shift[n].isZero() && m_Turn[n].isZero()))
                    continue;
                btRigidBody& body = *m_Nodes[n].body;
                btTransform pose = body.getCenterOfMassTransform();
                pose.setOrigin(pose.getOrigin() + m_Shift[n] * share);
                const btVector3 turn = m_Turn[n] * share;
                btQuaternion rotation = pose.getRotation();
                rotation += (btQuaternion(turn.x(), turn.y(), turn.z(), 0) * rotation) * btScalar(0.5);
                pose.setRotation(rotation.normalized());
                body.setCenterOfMassTransform(pose);
            }
        }
    }

    // The joints of a forest: between two bodies unless that closes a loop, then to the world
    // at most one in each tree.
    void collect(const std::vector<NxJoint*>& joints);

    // Solves the tree m_Order[start, end) for the joints' impulses: eliminates it from the leaves
    // up (unless a previous pass did, from poses near enough), then solves from the root down.
    bool eliminate(size_t start, size_t end, btScalar dt, Goal goal, bool factor)
    {
        const double correction = 1 / double(dt);
        // Diagonal blocks, right-hand sides and couplings to the parents.
        for (size_t i = start; i < end; ++i)
        {
            Node& node = m_Nodes[size_t(m_Order[i])];
            std::fill(std::begin(node.x), std::end(node.x), 0.0);
            if (node.body != nullptr && factor)
            {
                Mat<6, 6>& m = m_BodyBlocks[size_t(node.blocks)].inverse;
                m = {};
                const btScalar mass = 1 / node.body->getInvMass();
                const btMatrix3x3 inertia = node.body->getInvInertiaTensorWorld().inverse();
                for (int r = 0; r < 3; ++r)
                {
                    m.a[r][r] = mass;
                    for (int c = 0; c < 3; ++c)
                        m.a[3 + r][3 + c] = inertia[r][c];
                }
                // Solving for velocities, the loads' stiffness acts over the step: implicitly.
                if (goal == Goal::Velocities || goal == Goal::SolverVelocities)
                {
                    const btMatrix3x3& k = m_Stiffness[size_t(m_Order[i])];
                    const double step2 = double(dt) * double(dt);
                    for (int r = 0; r < 3; ++r)
                        for (int c = 0; c < 3; ++c)
                            m.a[3 + r][3 + c] += step2 * k[r][c];
                }
            }
            else if (node.body == nullptr)
            {
                const Link& link = m_Links[size_t(node.link)];
                if (factor && node.wide >= 0)
                {
                    // Rows without a limit stand apart, with an answer of zero.
                    Mat<6, 6>& m = m_WideJointBlocks[size_t(node.wide)].inverse;
                    m = {};
                    for (int k = link.limits; k < 3; ++k)
                        m.a[3 + k][3 + k] = -1;
                }
                else if (factor)
                    m_JointBlocks[size_t(node.blocks)].inverse = {};
                if (goal == Goal::Gaps)
                {
                    const btVector3 gap = link.pivotB - link.pivotA;
                    for (int k = 0; k < 3; ++k)
                        node.x[k] = double(gap[k]) * correction;
                    for (int k = 0; k < link.limits && node.wide >= 0; ++k)
                        node.x[3 + k] = -double(limitsOf(link).past[k]) * correction;
                }
                else if (goal == Goal::SolverVelocities)
                {
                    const btVector3 va = anchorVelocity(link, 0), vb = anchorVelocity(link, 1);
                    for (int k = 0; k < 3; ++k)
                        node.x[k] = double(vb[k]) - double(va[k]);
                    for (int k = 0; k < link.limits && node.wide >= 0; ++k)
                        node.x[3 + k] = double(limitsOf(link).rate[k]);
                }
                else
                {
                    // The anchors' relative velocity is to become the solver's target for it.
                    const btRigidBody& a = link.constraint->getRigidBodyA();
                    const btRigidBody& b = link.constraint->getRigidBodyB();
                    const btVector3 rA = link.pivotA - a.getCenterOfMassPosition();
                    const btVector3 rB = link.pivotB - b.getCenterOfMassPosition();
                    const btVector3 va = FreeLinearVelocity(a, dt) + FreeAngularVelocity(a, dt).cross(rA);
                    const btVector3 vb = FreeLinearVelocity(b, dt) + FreeAngularVelocity(b, dt).cross(rB);
                    for (int k = 0; k < 3; ++k)
                        node.x[k] = double(vb[k]) - double(va[k]);
                }
            }
            if (node.parent >= 0 && factor)
            {
                const Node& parent = m_Nodes[size_t(node.parent)];
                const bool jointBelow = node.link >= 0;
                const Link& link = m_Links[size_t(jointBelow ? node.link : parent.link)];
                const int body = jointBelow ? node.parent : m_Order[i];
                const bool sideA = link.bodies[0] == body;
                const btRigidBody& rb = *m_Nodes[size_t(body)].body;
                const btVector3 r = (sideA ? link.pivotA : link.pivotB) - rb.getCenterOfMassPosition();
                if (node.wide >= 0)
                {
                    const Mat<6, 6> j = AnchorAndLimitsBlock(r, sideA ? 1 : -1, limitsOf(link).axis, link.limits);
                    if (jointBelow)
                        m_WideJointBlocks[size_t(node.wide)].up = j;
                    else
                        m_WideUps[size_t(node.wide)] = Transposed(j);
                    continue;
                }
                const Mat<3, 6> j = AnchorBlock(r, sideA ? 1 : -1);
                if (jointBelow)
                    m_JointBlocks[size_t(node.blocks)].up = j;
                else
                {
                    Mat<6, 3>& up = m_BodyBlocks[size_t(node.blocks)].up;
                    for (int r = 0; r < 6; ++r)
                        for (int c = 0; c < 3; ++c)
                            up.a[r][c] = j.a[c][r];
                }
            }
        }
        for (size_t i = end; i-- > start;)
        {
            Node& node = m_Nodes[size_t(m_Order[i])];
            Node* parent = node.parent >= 0 ? &m_Nodes[size_t(node.parent)] : nullptr;
            if (node.body != nullptr)
            {
                BodyBlocks& blocks = m_BodyBlocks[size_t(node.blocks)];
                if (factor && !InvertDefinite(blocks.inverse))
                    return false;
                if (parent != nullptr && node.wide >= 0)
                    FoldIntoParent(blocks.inverse, m_WideUps[size_t(node.wide)], node.x, parent->x,
                                   factor ? &m_WideJointBlocks[size_t(parent->wide)].inverse : nullptr);
                else if (parent != nullptr)
                    FoldIntoParent(blocks.inverse, blocks.up, node.x, parent->x,
                                   factor ? &m_JointBlocks[size_t(parent->blocks)].inverse : nullptr);
            }
            else if (node.wide >= 0)
            {
                WideJointBlocks& blocks = m_WideJointBlocks[size_t(node.wide)];
                if (factor && !InvertDefinite(blocks.inverse))
                    return false;
                if (parent != nullptr)
                    FoldIntoParent(blocks.inverse, blocks.up, node.x, parent->x,
                                   factor ? &m_BodyBlocks[size_t(parent->blocks)].inverse : nullptr);
            }
            else
            {
                JointBlocks& blocks = m_JointBlocks[size_t(node.blocks)];
                if (factor && !InvertDefinite(blocks.inverse))
                    return false;
                if (parent != nullptr)
                    FoldIntoParent(blocks.inverse, blocks.up, node.x, parent->x,
                                   factor ? &m_BodyBlocks[size_t(parent->blocks)].inverse : nullptr);
            }
        }
        for (size_t i = start; i < end; ++i)
        {
            Node& node = m_Nodes[size_t(m_Order[i])];
            const double* parentX = node.parent >= 0 ? m_Nodes[size_t(node.parent)].x : nullptr;
            if (node.body != nullptr)
            {
                const BodyBlocks& blocks = m_BodyBlocks[size_t(node.blocks)];
                if (node.wide >= 0)
                    SolveNode(blocks.inverse, m_WideUps[size_t(node.wide)], parentX, node.x);
                else
                    SolveNode(blocks.inverse, blocks.up, parentX, node.x);
            }
            else if (node.wide >= 0)
            {
                const WideJointBlocks& blocks = m_WideJointBlocks[size_t(node.wide)];
                SolveNode(blocks.inverse, blocks.up, parentX, node.x);
            }
            else
            {
                const JointBlocks& blocks = m_JointBlocks[size_t(node.blocks)];
                SolveNode(blocks.inverse, blocks.up, parentX, node.x);
            }
        }
        return true;
    }
};

void AnchorTrees::collect(const std::vector<NxJoint*>& joints)
{
    m_Links.clear();
    m_Nodes.clear();
    m_BodyBlocks.clear();
    m_JointBlocks.clear();
    m_Edges.clear();
    m_Sets.clear();
    m_Grounded.clear();
    for (NxJoint* joint : joints)
    {
        NxJointInternals& internals = joint->internals();
        NxSixDofConstraint* c = internals.anchorConstraint();
        if (c == nullptr)
            continue;
        btRigidBody* sides[2] = {&c->getRigidBodyA(), &c->getRigidBodyB()};
        int bodies[2] = {-1, -1};
        bool usable = sides[0] != sides[1];
        for (int i = 0; i < 2 && usable; ++i)
        {
            if (TreeBody(*sides[i]))
                bodies[i] = bodyNode(*sides[i]);
            else
                usable = TreeGround(*sides[i]);
        }
        if (!usable || (bodies[0] < 0 && bodies[1] < 0))
            continue;
        if (bodies[0] < 0 || bodies[1] < 0)
        {
            m_Grounded.push_back({c, {bodies[0], bodies[1]}});
            continue;
        }
        const int a = find(bodies[0]), b = find(bodies[1]);
        if (a == b)
            continue;
        m_Sets[size_t(a)] = b;
        addLink(*c, bodies[0], bodies[1]);
    }
    m_Held.assign(m_Sets.size(), 0);
    for (const Candidate& g : m_Grounded)
    {
        const int set = find(g.bodies[0] >= 0 ? g.bodies[0] : g.bodies[1]);
        if (m_Held[size_t(set)])
            continue;
        m_Held[size_t(set)] = 1;
        addLink(*g.constraint, g.bodies[0], g.bodies[1]);
    }
    m_LinkLimits.resize(m_Links.size());
}
} // namespace

NxSceneInternals& NxSceneInternals::of(NxScene& scene)
{
    return *scene.m_Internals;
}

const std::vector<NxJoint*>& NxSceneInternals::jointsOf(const NxScene& scene)
{
    return scene.m_Joints;
}

bool NxJointUsesActor(const NxJoint& joint, const NxActor& actor)
{
    const NxJointDesc& desc = *joint.internals().desc;
    return desc.actor[0] == &actor || desc.actor[1] == &actor;
}

namespace
{
// Whether the actor moves in the coming step: an awake body, or a kinematic body given a target.
bool MovingBody(const NxActor* actor)
{
    if (actor == nullptr || !actor->isDynamic())
        return false;
    if (actor->readBodyFlag(NX_BF_KINEMATIC))
        return actor->bodyInternals()->hasKinematicTarget;
    return !actor->isSleeping();
}

// Whether a drive pushes towards a velocity: a velocity term with some force to it.
bool DrivesVelocity(const NxJointDriveDesc& drive, NxReal target)
{
    return (drive.driveType & NX_D6JOINT_DRIVE_VELOCITY) && drive.damping > 0 && drive.forceLimit > 0 && target != 0;
}

// Whether the joint's motor or velocity drives push its bodies towards a speed other than zero.
bool DrivesItsBodies(const NxJointDesc& desc)
{
    if (desc.getType() == NX_JOINT_REVOLUTE)
    {
        const NxRevoluteJointDesc& d = static_cast<const NxRevoluteJointDesc&>(desc);
        return (d.flags & NX_RJF_MOTOR_ENABLED) && d.motor.maxForce > 0 && d.motor.velTarget != 0;
    }
    if (desc.getType() != NX_JOINT_D6)
        return false;
    const NxD6JointDesc& d = static_cast<const NxD6JointDesc&>(desc);
    const NxVec3& w = d.driveAngularVelocity;
    const bool turning = d.flags & NX_D6JOINT_SLERP_DRIVE
                             ? DrivesVelocity(d.slerpDrive, w.magnitudeSquared())
                             : DrivesVelocity(d.twistDrive, w.x) || DrivesVelocity(d.swingDrive, w.y * w.y + w.z * w.z);
    return turning || DrivesVelocity(d.xDrive, d.driveLinearVelocity.x) || DrivesVelocity(d.yDrive, d.driveLinearVelocity.y) ||
           DrivesVelocity(d.zDrive, d.driveLinearVelocity.z);
}
} // namespace

void NxJointsBeforeSimulate(const std::vector<NxJoint*>& joints)
{
    for (NxJoint* joint : joints)
    {
        joint->internals().refreshFrames();
        const NxJointDesc& desc = *joint->internals().desc;
        if (joint->internals().constraint != nullptr && DrivesItsBodies(desc))
            for (NxActor* actor : desc.actor)
                if (WakeableBody(actor))
                    actor->wakeUp();
    }
    // A sleeping body held by a body that moves wakes, and so on through the joints: the anchor
    // trees would hold the moving body to it as if it were fixed (a velocity set on one body of a
    // sleeping group would be lost), and the world does not wake bodies held by kinematic ones.
    for (bool woke = true; woke;)
    {
        woke = false;
        for (NxJoint* joint : joints)
        {
            if (joint->internals().constraint == nullptr)
                continue;
            NxActor* const* actors = joint->internals().desc->actor;
            for (int side = 0; side < 2; ++side)
                if (MovingBody(actors[side]) && WakeableBody(actors[1 - side]) && actors[1 - side]->isSleeping())
                {
                    actors[1 - side]->wakeUp();
                    woke = true;
                }
        }
    }
}

int NxJointStepParts(const std::vector<NxJoint*>& joints, float dt)
{
    btScalar fastest = 0;
    for (NxJoint* joint : joints)
        if (const NxSixDofConstraint* c = joint->internals().anchorConstraint(); c != nullptr)
            for (const btRigidBody* body : {&c->getRigidBodyA(), &c->getRigidBodyB()})
                if (TreeBody(*body))
                    fastest = std::max(fastest, body->getAngularVelocity().length2());
    const btScalar turn = std::sqrt(fastest) * dt;
    const int parts = turn > kTurnPerStepPart ? int(std::min(btScalar(kMaxStepParts), std::ceil(turn / kTurnPerStepPart))) : 1;
    AnchorTrees::forThisThread().setPartedStep(parts > 1);
    return parts;
}

void NxJointsSolverIteration(btAlignedObjectArray<btSolverBody>& pool, btPersistentManifold* const* manifolds, int count)
{
    AnchorTrees::forThisThread().solverIteration(pool, manifolds, count);
}

void NxJointsBeforeWorldStep(btDynamicsWorld* world, float timeStep)
{
    NxScene& scene = *static_cast<NxScene*>(world->getWorldUserInfo());
    AnchorTrees::forThisThread().solve(NxSceneInternals::jointsOf(scene), timeStep, false);
}

void NxJointsAfterWorldStep(btDynamicsWorld* world, float timeStep)
{
    NxScene& scene = *static_cast<NxScene*>(world->getWorldUserInfo());
    NxSceneInternals& internals = NxSceneInternals::of(scene);
    AnchorTrees::forThisThread().solve(NxSceneInternals::jointsOf(scene), timeStep, true);
    for (NxJoint* joint : NxSceneInternals::jointsOf(scene))
    {
        joint->internals().project();
        NxReal impulse = 0;
        if (joint->getState() == NX_JS_SIMULATING && joint->internals().checkBreak(timeStep, impulse))
            internals.pendingBreaks.push_back({joint, impulse});
    }
}

// ---------------------------------------------------------------------------------------------
// Joints

NxJoint::NxJoint(NxScene& scene, NxJointType type) : m_Scene(&scene), m_Type(type), m_Internals(nullptr) {}

NxJoint::~NxJoint()
{
    delete m_Internals;
}

void NxJoint::report(NxErrorCode code, const char* message) const
{
    m_Scene->getPhysicsSDK().report(code, message, __FILE__, __LINE__);
}

NxJointState NxJoint::getState() const
{
    return m_Internals->state;
}

void NxJoint::getActors(NxActor** actor1, NxActor** actor2) const
{
    if (actor1 != nullptr)
        *actor1 = m_Internals->desc->actor[0];
    if (actor2 != nullptr)
        *actor2 = m_Internals->desc->actor[1];
}

void NxJoint::setBreakable(NxReal maxForce, NxReal maxTorque)
{
    if (!(maxForce >= 0) || !(maxTorque >= 0))
    {
        report(NXE_INVALID_PARAMETER, "NxJoint::setBreakable: break limits must not be negative");
        return;
    }
    m_Internals->desc->maxForce = maxForce;
    m_Internals->desc->maxTorque = maxTorque;
}

void NxJoint::getBreakable(NxReal& maxForce, NxReal& maxTorque) const
{
    maxForce = m_Internals->desc->maxForce;
    maxTorque = m_Internals->desc->maxTorque;
}

void NxJoint::setGlobalAnchor(const NxVec3& anchor)
{
    if (!anchor.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxJoint::setGlobalAnchor: the anchor is not finite");
        return;
    }
    m_Internals->desc->setGlobalAnchor(anchor);
    m_Internals->build();
}

void NxJoint::setGlobalAxis(const NxVec3& axis)
{
    if (!axis.isFinite() || !(axis.magnitude() > 1e-6f))
    {
        report(NXE_INVALID_PARAMETER, "NxJoint::setGlobalAxis: the axis is not a finite non-zero vector");
        return;
    }
    m_Internals->desc->setGlobalAxis(axis);
    m_Internals->build();
}

NxVec3 NxJoint::getGlobalAnchor() const
{
    const NxJointDesc& desc = *m_Internals->desc;
    if (desc.actor[0] != nullptr)
        return desc.actor[0]->getGlobalPose() * desc.localAnchor[0];
    return desc.actor[1]->getGlobalPose() * desc.localAnchor[1];
}

NxVec3 NxJoint::getGlobalAxis() const
{
    const NxJointDesc& desc = *m_Internals->desc;
    NxVec3 axis = desc.actor[0] != nullptr ? desc.actor[0]->getGlobalOrientation() * desc.localAxis[0]
                                           : desc.actor[1]->getGlobalOrientation() * desc.localAxis[1];
    axis.normalize();
    return axis;
}

void NxJoint::setSolverExtrapolationFactor(NxReal factor)
{
    if (!std::isfinite(factor) || factor < 0)
    {
        report(NXE_INVALID_PARAMETER, "NxJoint::setSolverExtrapolationFactor: invalid factor");
        return;
    }
    m_Internals->desc->solverExtrapolationFactor = factor;
}

NxReal NxJoint::getSolverExtrapolationFactor() const
{
    return m_Internals->desc->solverExtrapolationFactor;
}

void NxJoint::setUseAccelerationSpring(bool value)
{
    m_Internals->desc->useAccelerationSpring = value ? 1 : 0;
}

bool NxJoint::getUseAccelerationSpring() const
{
    return m_Internals->desc->useAccelerationSpring != 0;
}

NxRevoluteJoint* NxJoint::isRevoluteJoint()
{
    return m_Type == NX_JOINT_REVOLUTE ? static_cast<NxRevoluteJoint*>(this) : nullptr;
}

NxFixedJoint* NxJoint::isFixedJoint()
{
    return m_Type == NX_JOINT_FIXED ? static_cast<NxFixedJoint*>(this) : nullptr;
}

NxDistanceJoint* NxJoint::isDistanceJoint()
{
    return m_Type == NX_JOINT_DISTANCE ? static_cast<NxDistanceJoint*>(this) : nullptr;
}

NxSphericalJoint* NxJoint::isSphericalJoint()
{
    return m_Type == NX_JOINT_SPHERICAL ? static_cast<NxSphericalJoint*>(this) : nullptr;
}

NxD6Joint* NxJoint::isD6Joint()
{
    return m_Type == NX_JOINT_D6 ? static_cast<NxD6Joint*>(this) : nullptr;
}

bool NxJoint::loadBase(const NxJointDesc& desc, const char* operation)
{
    if (desc.getType() != m_Type || !desc.isValid())
    {
        report(NXE_INVALID_PARAMETER, operation);
        return false;
    }
    for (NxActor* actor : desc.actor)
        if (actor != nullptr && &actor->getScene() != m_Scene)
        {
            report(NXE_INVALID_PARAMETER, operation);
            return false;
        }
    std::unique_ptr<NxJointDesc> copy = CloneDesc(desc);
    if (m_Type == NX_JOINT_FIXED)
    {
        // A fixed joint holds the actors as they are now: actor 1's frame is actor 0's, seen from actor 1.
        const NxMat34 frame0 = JointFrame(copy->localAnchor[0], copy->localAxis[0], copy->localNormal[0]);
        const NxMat34 world0 = copy->actor[0] != nullptr ? copy->actor[0]->getGlobalPose() * frame0 : frame0;
        NxMat34 inverse1;
        if (copy->actor[1] != nullptr)
            copy->actor[1]->getGlobalPose().getInverseRT(inverse1);
        const NxMat34 frame1 = inverse1 * world0;
        copy->localAnchor[1] = frame1.t;
        copy->localAxis[1] = frame1.M.getColumn(0);
        copy->localNormal[1] = frame1.M.getColumn(1);
    }
    if (m_Internals == nullptr)
        m_Internals = new NxJointInternals(*this, std::move(copy));
    else
        m_Internals->desc = std::move(copy);
    userData = desc.userData;
    m_Name = desc.name;
    m_Internals->build();
    return true;
}

void NxJoint::saveBase(NxJointDesc& desc) const
{
    const NxJointDesc& own = *m_Internals->desc;
    for (int i = 0; i < 2; ++i)
    {
        desc.actor[i] = own.actor[i];
        desc.localAnchor[i] = own.localAnchor[i];
        desc.localAxis[i] = own.localAxis[i];
        desc.localNormal[i] = own.localNormal[i];
    }
    desc.maxForce = own.maxForce;
    desc.maxTorque = own.maxTorque;
    desc.solverExtrapolationFactor = own.solverExtrapolationFactor;
    desc.useAccelerationSpring = own.useAccelerationSpring;
    desc.userData = userData;
    desc.name = m_Name;
    desc.jointFlags = own.jointFlags;
}

// --- Revolute ---------------------------------------------------------------------------------

bool NxRevoluteJoint::loadFromDesc(const NxRevoluteJointDesc& desc)
{
    return loadBase(desc, "NxRevoluteJoint::loadFromDesc: invalid revolute joint description");
}

void NxRevoluteJoint::saveToDesc(NxRevoluteJointDesc& desc) const
{
    desc = m_Internals->descAs<NxRevoluteJointDesc>();
    saveBase(desc);
}

void NxRevoluteJoint::setLimits(const NxJointLimitPairDesc& pair)
{
    if (!pair.isValid())
    {
        report(NXE_INVALID_PARAMETER, "NxRevoluteJoint::setLimits: invalid limits (not finite, or low above high)");
        return;
    }
    m_Internals->descAs<NxRevoluteJointDesc>().limit = pair;
    m_Internals->configure();
    m_Internals->wake();
}

bool NxRevoluteJoint::getLimits(NxJointLimitPairDesc& pair) const
{
    const NxRevoluteJointDesc& desc = m_Internals->descAs<NxRevoluteJointDesc>();
    pair = desc.limit;
    return (desc.flags & NX_RJF_LIMIT_ENABLED) != 0;
}

void NxRevoluteJoint::setMotor(const NxMotorDesc& motor)
{
    if (!motor.isValid())
    {
        report(NXE_INVALID_PARAMETER, "NxRevoluteJoint::setMotor: invalid motor (not finite, or a negative force)");
        return;
    }
    m_Internals->descAs<NxRevoluteJointDesc>().motor = motor;
    m_Internals->configure();
    m_Internals->wake();
}

bool NxRevoluteJoint::getMotor(NxMotorDesc& motor) const
{
    const NxRevoluteJointDesc& desc = m_Internals->descAs<NxRevoluteJointDesc>();
    motor = desc.motor;
    return (desc.flags & NX_RJF_MOTOR_ENABLED) != 0;
}

void NxRevoluteJoint::setSpring(const NxSpringDesc& spring)
{
    if (!std::isfinite(spring.spring) || !std::isfinite(spring.damper) || !std::isfinite(spring.targetValue) ||
        spring.spring < 0 || spring.damper < 0)
    {
        report(NXE_INVALID_PARAMETER, "NxRevoluteJoint::setSpring: invalid spring (not finite, or negative)");
        return;
    }
    m_Internals->descAs<NxRevoluteJointDesc>().spring = spring;
    m_Internals->configure();
    m_Internals->wake();
}

bool NxRevoluteJoint::getSpring(NxSpringDesc& spring) const
{
    const NxRevoluteJointDesc& desc = m_Internals->descAs<NxRevoluteJointDesc>();
    spring = desc.spring;
    return (desc.flags & NX_RJF_SPRING_ENABLED) != 0;
}

void NxRevoluteJoint::setFlags(NxU32 flags)
{
    m_Internals->descAs<NxRevoluteJointDesc>().flags = flags;
    m_Internals->configure();
    m_Internals->wake();
}

NxU32 NxRevoluteJoint::getFlags() const
{
    return m_Internals->descAs<NxRevoluteJointDesc>().flags;
}

void NxRevoluteJoint::setProjectionMode(NxJointProjectionMode mode)
{
    if (static_cast<NxU32>(mode) > NX_JPM_LINEAR_MINDIST)
    {
        report(NXE_INVALID_PARAMETER, "NxRevoluteJoint::setProjectionMode: unknown mode");
        return;
    }
    m_Internals->descAs<NxRevoluteJointDesc>().projectionMode = mode;
}

NxJointProjectionMode NxRevoluteJoint::getProjectionMode() const
{
    return m_Internals->descAs<NxRevoluteJointDesc>().projectionMode;
}

NxReal NxRevoluteJoint::getAngle() const
{
    if (m_Internals->constraint == nullptr)
        return 0;
    NxSixDofConstraint& c = static_cast<NxSixDofConstraint&>(*m_Internals->constraint);
    c.calculateTransforms();
    return c.getAngle(0);
}

NxReal NxRevoluteJoint::getVelocity() const
{
    if (m_Internals->constraint == nullptr)
        return 0;
    NxSixDofConstraint& c = static_cast<NxSixDofConstraint&>(*m_Internals->constraint);
    c.calculateTransforms();
    return (c.getRigidBodyA().getAngularVelocity() - c.getRigidBodyB().getAngularVelocity()).dot(c.getAxis(0));
}

// --- Fixed, distance, spherical ----------------------------------------------------------------

bool NxFixedJoint::loadFromDesc(const NxFixedJointDesc& desc)
{
    return loadBase(desc, "NxFixedJoint::loadFromDesc: invalid fixed joint description");
}

void NxFixedJoint::saveToDesc(NxFixedJointDesc& desc) const
{
    desc = m_Internals->descAs<NxFixedJointDesc>();
    saveBase(desc);
}

bool NxDistanceJoint::loadFromDesc(const NxDistanceJointDesc& desc)
{
    return loadBase(desc, "NxDistanceJoint::loadFromDesc: invalid distance joint description");
}

void NxDistanceJoint::saveToDesc(NxDistanceJointDesc& desc) const
{
    desc = m_Internals->descAs<NxDistanceJointDesc>();
    saveBase(desc);
}

bool NxSphericalJoint::loadFromDesc(const NxSphericalJointDesc& desc)
{
    return loadBase(desc, "NxSphericalJoint::loadFromDesc: invalid spherical joint description");
}

void NxSphericalJoint::saveToDesc(NxSphericalJointDesc& desc) const
{
    desc = m_Internals->descAs<NxSphericalJointDesc>();
    saveBase(desc);
}

void NxSphericalJoint::setFlags(NxU32 flags)
{
    m_Internals->descAs<NxSphericalJointDesc>().flags = flags;
    m_Internals->configure();
    m_Internals->wake();
}

NxU32 NxSphericalJoint::getFlags() const
{
    return m_Internals->descAs<NxSphericalJointDesc>().flags;
}

void NxSphericalJoint::setProjectionMode(NxJointProjectionMode mode)
{
    if (static_cast<NxU32>(mode) > NX_JPM_LINEAR_MINDIST)
    {
        report(NXE_INVALID_PARAMETER, "NxSphericalJoint::setProjectionMode: unknown mode");
        return;
    }
    m_Internals->descAs<NxSphericalJointDesc>().projectionMode = mode;
}

NxJointProjectionMode NxSphericalJoint::getProjectionMode() const
{
    return m_Internals->descAs<NxSphericalJointDesc>().projectionMode;
}

// --- D6 ------------------------------------------------------------------------------------------

bool NxD6Joint::loadFromDesc(const NxD6JointDesc& desc)
{
    return loadBase(desc, "NxD6Joint::loadFromDesc: invalid D6 joint description");
}

void NxD6Joint::saveToDesc(NxD6JointDesc& desc) const
{
    desc = m_Internals->descAs<NxD6JointDesc>();
    saveBase(desc);
}

void NxD6Joint::setDrivePosition(const NxVec3& position)
{
    if (!position.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxD6Joint::setDrivePosition: the position is not finite");
        return;
    }
    m_Internals->descAs<NxD6JointDesc>().drivePosition = position;
    m_Internals->configure();
    m_Internals->wake();
}

void NxD6Joint::setDriveOrientation(const NxQuat& orientation)
{
    if (!orientation.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxD6Joint::setDriveOrientation: the orientation is not finite");
        return;
    }
    m_Internals->descAs<NxD6JointDesc>().driveOrientation = orientation;
    m_Internals->configure();
    m_Internals->wake();
}

void NxD6Joint::setDriveLinearVelocity(const NxVec3& velocity)
{
    if (!velocity.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxD6Joint::setDriveLinearVelocity: the velocity is not finite");
        return;
    }
    m_Internals->descAs<NxD6JointDesc>().driveLinearVelocity = velocity;
    m_Internals->configure();
    m_Internals->wake();
}

void NxD6Joint::setDriveAngularVelocity(const NxVec3& velocity)
{
    if (!velocity.isFinite())
    {
        report(NXE_INVALID_PARAMETER, "NxD6Joint::setDriveAngularVelocity: the velocity is not finite");
        return;
    }
    m_Internals->descAs<NxD6JointDesc>().driveAngularVelocity = velocity;
    m_Internals->configure();
    m_Internals->wake();
}

// ---------------------------------------------------------------------------------------------
// The scene's joints

NxJoint* NxScene::createJoint(const NxJointDesc& desc)
{
    NxJoint* joint = nullptr;
    switch (desc.getType())
    {
    case NX_JOINT_REVOLUTE:
        joint = new NxRevoluteJoint(*this);
        break;
    case NX_JOINT_FIXED:
        joint = new NxFixedJoint(*this);
        break;
    case NX_JOINT_DISTANCE:
        joint = new NxDistanceJoint(*this);
        break;
    case NX_JOINT_SPHERICAL:
        joint = new NxSphericalJoint(*this);
        break;
    case NX_JOINT_D6:
        joint = new NxD6Joint(*this);
        break;
    default:
        report(NXE_INVALID_PARAMETER, "NxScene::createJoint: unsupported joint type");
        return nullptr;
    }
    if (!joint->loadBase(desc, "NxScene::createJoint: invalid joint description"))
    {
        delete joint;
        return nullptr;
    }
    m_Joints.push_back(joint);
    return joint;
}

void NxScene::releaseJoint(NxJoint& joint)
{
    auto it = std::find(m_Joints.begin(), m_Joints.end(), &joint);
    if (it == m_Joints.end())
    {
        report(NXE_INVALID_OPERATION, "NxScene::releaseJoint: not a joint of this scene");
        return;
    }
    if (size_t(it - m_Joints.begin()) < m_JointIterator)
        --m_JointIterator;
    m_Joints.erase(it);
    auto& breaks = m_Internals->pendingBreaks;
    breaks.erase(std::remove_if(breaks.begin(), breaks.end(),
                                [&](const NxSceneInternals::PendingBreak& b) { return b.joint == &joint; }),
                 breaks.end());
    joint.m_Internals->wake();
    delete &joint;
}
