// A ragdoll as games build one: eleven boxes of a body's proportions and masses joined by
// character joints, dropped onto the ground. Its anchors stay together and its joints within a
// few degrees of their limits all the way, through the impact too; it comes to rest within its
// limits and falls asleep.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Tests/Physics/PhysicsTestSupport.h"

namespace
{
struct BodyPart
{
    const char* name;
    Vector3f centre, size;
    float mass;
    int parent;
    // The joint to the parent: anchor, twist axis and swing axis (world, the body standing
    // unrotated), the twist limit either way and the swing limit, in degrees.
    Vector3f anchor, axis, swingAxis;
    float twist, swing;
};

// Standing, facing -z, arms held out sideways; the soles at the ground.
const BodyPart kParts[] = {
    {"pelvis", {0, 1.0f, 0}, {0.3f, 0.2f, 0.2f}, 10, -1, {}, {}, {}, 0, 0},
    {"chest", {0, 1.3f, 0}, {0.34f, 0.36f, 0.2f}, 8, 0, {0, 1.1f, 0}, {1, 0, 0}, {0, 0, 1}, 20, 15},
    {"head", {0, 1.6f, 0}, {0.2f, 0.22f, 0.2f}, 4, 1, {0, 1.48f, 0}, {1, 0, 0}, {0, 0, 1}, 30, 25},
    {"left upper arm", {-0.35f, 1.4f, 0}, {0.26f, 0.1f, 0.1f}, 2, 1, {-0.2f, 1.4f, 0}, {0, 0, 1}, {0, 1, 0}, 40, 50},
    {"left forearm", {-0.62f, 1.4f, 0}, {0.26f, 0.08f, 0.08f}, 1, 3, {-0.49f, 1.4f, 0}, {0, 0, 1}, {0, 1, 0}, 60, 10},
    {"right upper arm", {0.35f, 1.4f, 0}, {0.26f, 0.1f, 0.1f}, 2, 1, {0.2f, 1.4f, 0}, {0, 0, 1}, {0, 1, 0}, 40, 50},
    {"right forearm", {0.62f, 1.4f, 0}, {0.26f, 0.08f, 0.08f}, 1, 5, {0.49f, 1.4f, 0}, {0, 0, 1}, {0, 1, 0}, 60, 10},
    {"left thigh", {-0.1f, 0.68f, 0}, {0.13f, 0.42f, 0.13f}, 6, 0, {-0.1f, 0.9f, 0}, {1, 0, 0}, {0, 0, 1}, 40, 30},
    {"left shin", {-0.1f, 0.24f, 0}, {0.1f, 0.44f, 0.1f}, 3, 7, {-0.1f, 0.47f, 0}, {1, 0, 0}, {0, 0, 1}, 60, 10},
    {"right thigh", {0.1f, 0.68f, 0}, {0.13f, 0.42f, 0.13f}, 6, 0, {0.1f, 0.9f, 0}, {1, 0, 0}, {0, 0, 1}, 40, 30},
    {"right shin", {0.1f, 0.24f, 0}, {0.1f, 0.44f, 0.1f}, 3, 9, {0.1f, 0.47f, 0}, {1, 0, 0}, {0, 0, 1}, 60, 10},
};
const float kDegree = 3.14159265f / 180;

// The rotation's angle of twist about +x and of swing off it (rotation = swing * twist).
void TwistAndSwing(const Quaternionf& q, float& twist, float& swing)
{
    const float w = q.w < 0 ? -q.w : q.w, x = q.w < 0 ? -q.x : q.x;
    twist = 2 * std::atan2(x, w);
    // The swing's scalar part is the rotation's scalar part over the twist's cosine.
    swing = 2 * std::acos(std::min(1.0f, std::sqrt(w * w + x * x)));
}

class RagdollTest : public PhysicsTest
{
};
} // namespace

TEST_F(RagdollTest, ADroppedRagdollComesToRestWithinItsLimitsAndFallsAsleep)
{
    GameObject& ground = MakeGameObject(Vector3f(0, -0.5f, 0));
    Add<BoxCollider>(ground).SetSize(Vector3f(40, 1, 40));
    // Its parts' masses scaled, dropped from a height (of its soles).
    const struct
    {
        float masses, height;
    } cases[] = {{1, 2}, {0.5f, 1.5f}, {2, 2.5f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "masses x" << c.masses << ", dropped from " << c.height << " m");
        const Vector3f lift(0, c.height, 0);
        std::vector<Transform*> bodies;
        std::vector<Rigidbody*> rigidbodies;
        for (const BodyPart& part : kParts)
        {
            GameObject& gameObject = MakeGameObject(part.centre + lift);
            Add<BoxCollider>(gameObject).SetSize(part.size);
            Rigidbody& body = Add<Rigidbody>(gameObject);
            body.SetMass(part.mass * c.masses);
            bodies.push_back(gameObject.GetComponent<Transform>());
            rigidbodies.push_back(&body);
        }
        struct Watched
        {
            const BodyPart& part;
            Transform& child;
            Transform& parent;
            Vector3f anchorInChild, anchorInParent;
            Quaternionf frame; // world axes to the joint's: axis to +x, swing axis to +y
        };
        std::vector<Watched> joints;
        for (size_t i = 0; i < std::size(kParts); i++)
        {
            const BodyPart& part = kParts[i];
            if (part.parent < 0)
                continue;
            CharacterJoint& joint = Add<CharacterJoint>(*bodies[i]->GetGameObjectPtr());
            joint.SetConnectedBody(rigidbodies[size_t(part.parent)]->GetInstanceID());
            joint.SetAnchor(part.anchor - part.centre);
            joint.SetAxis(part.axis);
            joint.SetSwingAxis(part.swingAxis);
            joint.SetLowTwistLimit(SoftLimitOf(-part.twist, 0, 0, 0));
            joint.SetHighTwistLimit(SoftLimitOf(part.twist, 0, 0, 0));
            joint.SetSwing1Limit(SoftLimitOf(part.swing, 0, 0, 0));
            joint.SetSwing2Limit(SoftLimitOf(part.swing, 0, 0, 0));
            ASSERT_NE(joint.GetNxJoint(), nullptr) << part.name;
            Matrix3x3f frame;
            frame.SetRows(part.axis, part.swingAxis, Cross(part.axis, part.swingAxis));
            joints.push_back({part, *bodies[i], *bodies[size_t(part.parent)], part.anchor - part.centre,
                              part.anchor - kParts[part.parent].centre, MatrixToQuaternion(frame)});
        }

        // At rest from 5 s on, watched for 3 s more.
        const int restSteps = 250, watchSteps = 150;
        float widestGap = 0, furthestPastLimit = -180, furthestPastLimitAtRest = -180, fastestAtRest = 0;
        const char* worstJoint = "";
        int worstStep = 0;
        for (int step = 0; step < restSteps + watchSteps; step++)
        {
            Step();
            for (const Watched& j : joints)
            {
                const float gap = Magnitude(j.child.GetPosition() + RotateVector(j.child.GetRotation(), j.anchorInChild) -
                                            j.parent.GetPosition() - RotateVector(j.parent.GetRotation(), j.anchorInParent));
                widestGap = std::max(widestGap, gap);
                // The child's turn against its parent, in the joint's frame.
                const Quaternionf relative = QuaternionMultiply(Conjugate(j.parent.GetRotation()), j.child.GetRotation());
                const Quaternionf inFrame = QuaternionMultiply(QuaternionMultiply(j.frame, relative), Conjugate(j.frame));
                float twist = 0, swing = 0;
                TwistAndSwing(inFrame, twist, swing);
                const float past = std::max(std::fabs(twist) / kDegree - j.part.twist, swing / kDegree - j.part.swing);
                if (past > furthestPastLimit)
                {
                    furthestPastLimit = past;
                    worstJoint = j.part.name;
                    worstStep = step;
                }
                if (step >= restSteps)
                    furthestPastLimitAtRest = std::max(furthestPastLimitAtRest, past);
            }
            if (step >= restSteps)
                for (Rigidbody* body : rigidbodies)
                    if (!body->IsSleeping())
                        fastestAtRest = std::max(fastestAtRest, Magnitude(body->GetVelocity()));
        }
        EXPECT_LT(widestGap, 0.01f);
        EXPECT_LT(furthestPastLimit, 5.0f) << worstJoint << " in step " << worstStep;
        EXPECT_LT(furthestPastLimitAtRest, 2.0f);
        EXPECT_LT(fastestAtRest, 0.05f);
        // It lies on the ground.
        for (size_t i = 0; i < std::size(kParts); i++)
        {
            EXPECT_LT(bodies[i]->GetPosition().y, 0.5f) << kParts[i].name;
            EXPECT_GT(bodies[i]->GetPosition().y, 0.0f) << kParts[i].name;
        }
        for (Transform* body : bodies)
            DestroyObjectImmediately(body->GetGameObjectPtr());
    }
}
