// A ragdoll as games build one: eleven bodies of a body's proportions and masses joined by
// character joints, dropped onto the ground. Its anchors stay together and its joints within a
// few degrees of their limits all the way, through the impact too; it comes to rest within its
// limits and falls asleep. Its limbs are boxes or capsules, its head a box, a capsule or a
// sphere; one pose folds an arm across the chest, where the forearm comes to lie on the body.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Tests/Physics/PhysicsTestSupport.h"

namespace
{
// How a part is shaped: a box of its size, a capsule along the size's longest side as thick as
// its thinnest, or a ball as wide as its widest side.
enum class Shape
{
    Box,
    Capsule,
    Sphere
};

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

enum Part
{
    kPelvis,
    kChest,
    kHead,
    kLeftUpperArm,
    kLeftForearm,
    kRightUpperArm,
    kRightForearm,
    kLeftThigh,
    kLeftShin,
    kRightThigh,
    kRightShin,
    kPartCount
};

// Standing, facing -z, arms held out sideways; the soles at the ground.
const BodyPart kParts[kPartCount] = {
    {"pelvis", {0, 1.0f, 0}, {0.3f, 0.2f, 0.2f}, 10, -1, {}, {}, {}, 0, 0},
    {"chest", {0, 1.3f, 0}, {0.34f, 0.36f, 0.2f}, 8, kPelvis, {0, 1.1f, 0}, {1, 0, 0}, {0, 0, 1}, 20, 15},
    {"head", {0, 1.6f, 0}, {0.2f, 0.22f, 0.2f}, 4, kChest, {0, 1.48f, 0}, {1, 0, 0}, {0, 0, 1}, 30, 25},
    {"left upper arm", {-0.35f, 1.4f, 0}, {0.26f, 0.1f, 0.1f}, 2, kChest, {-0.2f, 1.4f, 0}, {0, 0, 1}, {0, 1, 0}, 40, 50},
    {"left forearm", {-0.62f, 1.4f, 0}, {0.26f, 0.08f, 0.08f}, 1, kLeftUpperArm, {-0.49f, 1.4f, 0}, {0, 0, 1}, {0, 1, 0}, 60, 10},
    {"right upper arm", {0.35f, 1.4f, 0}, {0.26f, 0.1f, 0.1f}, 2, kChest, {0.2f, 1.4f, 0}, {0, 0, 1}, {0, 1, 0}, 40, 50},
    {"right forearm", {0.62f, 1.4f, 0}, {0.26f, 0.08f, 0.08f}, 1, kRightUpperArm, {0.49f, 1.4f, 0}, {0, 0, 1}, {0, 1, 0}, 60, 10},
    {"left thigh", {-0.1f, 0.68f, 0}, {0.13f, 0.42f, 0.13f}, 6, kPelvis, {-0.1f, 0.9f, 0}, {1, 0, 0}, {0, 0, 1}, 40, 30},
    {"left shin", {-0.1f, 0.24f, 0}, {0.1f, 0.44f, 0.1f}, 3, kLeftThigh, {-0.1f, 0.47f, 0}, {1, 0, 0}, {0, 0, 1}, 60, 10},
    {"right thigh", {0.1f, 0.68f, 0}, {0.13f, 0.42f, 0.13f}, 6, kPelvis, {0.1f, 0.9f, 0}, {1, 0, 0}, {0, 0, 1}, 40, 30},
    {"right shin", {0.1f, 0.24f, 0}, {0.1f, 0.44f, 0.1f}, 3, kRightThigh, {0.1f, 0.47f, 0}, {1, 0, 0}, {0, 0, 1}, 60, 10},
};

// The right arm folded: the upper arm hangs in front of the chest's side, the forearm lies across
// the chest's front.
const BodyPart kFoldedRightArm[] = {
    {"right upper arm", {0.2f, 1.29f, -0.16f}, {0.1f, 0.26f, 0.1f}, 2, kChest, {0.2f, 1.4f, -0.16f}, {0, 1, 0}, {1, 0, 0}, 40, 30},
    {"right forearm", {0.07f, 1.18f, -0.16f}, {0.26f, 0.08f, 0.08f}, 1, kRightUpperArm, {0.2f, 1.18f, -0.16f}, {0, 1, 0}, {1, 0, 0}, 30, 10},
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
protected:
    void AddShape(GameObject& gameObject, Shape shape, const Vector3f& size)
    {
        if (shape == Shape::Box)
        {
            Add<BoxCollider>(gameObject).SetSize(size);
            return;
        }
        const int longest = size.x >= size.y && size.x >= size.z ? 0 : size.y >= size.z ? 1 : 2;
        if (shape == Shape::Sphere)
        {
            Add<SphereCollider>(gameObject).SetRadius(size[longest] / 2);
            return;
        }
        CapsuleCollider& capsule = Add<CapsuleCollider>(gameObject);
        capsule.SetDirection(longest);
        capsule.SetHeight(size[longest]);
        capsule.SetRadius(std::min(size[(longest + 1) % 3], size[(longest + 2) % 3]) / 2);
    }
};
} // namespace

TEST_F(RagdollTest, ADroppedRagdollComesToRestWithinItsLimitsAndFallsAsleep)
{
    GameObject& ground = MakeGameObject(Vector3f(0, -0.5f, 0));
    Add<BoxCollider>(ground).SetSize(Vector3f(40, 1, 40));
    const struct
    {
        const char* name;
        Shape limbs, head;
        bool foldedArm;
    } builds[] = {
        {"boxes", Shape::Box, Shape::Box, false},
        {"capsule limbs, capsule head", Shape::Capsule, Shape::Capsule, false},
        {"capsule limbs, sphere head", Shape::Capsule, Shape::Sphere, false},
        {"capsule limbs, a forearm across the chest", Shape::Capsule, Shape::Capsule, true},
    };
    // Its parts' masses scaled, dropped from a height (of its soles).
    const struct
    {
        float masses, height;
    } drops[] = {{1, 2}, {0.5f, 1.5f}, {2, 2.5f}};
    for (const auto& build : builds)
        for (const auto& drop : drops)
        {
            SCOPED_TRACE(testing::Message() << build.name << ": masses x" << drop.masses << ", dropped from " << drop.height << " m");
            std::vector<BodyPart> parts(std::begin(kParts), std::end(kParts));
            if (build.foldedArm)
                std::copy(std::begin(kFoldedRightArm), std::end(kFoldedRightArm), parts.begin() + kRightUpperArm);
            const Vector3f lift(0, drop.height, 0);
            std::vector<Transform*> bodies;
            std::vector<Rigidbody*> rigidbodies;
            for (size_t i = 0; i < parts.size(); i++)
            {
                const BodyPart& part = parts[i];
                GameObject& gameObject = MakeGameObject(part.centre + lift);
                AddShape(gameObject, i == kPelvis || i == kChest ? Shape::Box : i == kHead ? build.head : build.limbs, part.size);
                Rigidbody& body = Add<Rigidbody>(gameObject);
                body.SetMass(part.mass * drop.masses);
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
            for (size_t i = 0; i < parts.size(); i++)
            {
                const BodyPart& part = parts[i];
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
                                  part.anchor - parts[size_t(part.parent)].centre, MatrixToQuaternion(frame)});
            }

            // At rest from 5 s on, watched for 3 s more.
            const int restSteps = 250, watchSteps = 150;
            float widestGap = 0, furthestPastLimit = -180, furthestPastLimitAtRest = -180, fastestAtRest = 0;
            const char *worstJoint = "", *fastestBody = "";
            int worstStep = 0, fastestStep = 0;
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
                    for (size_t i = 0; i < parts.size(); i++)
                        if (!rigidbodies[i]->IsSleeping() && Magnitude(rigidbodies[i]->GetVelocity()) > fastestAtRest)
                        {
                            fastestAtRest = Magnitude(rigidbodies[i]->GetVelocity());
                            fastestBody = parts[i].name;
                            fastestStep = step;
                        }
            }
            EXPECT_LT(widestGap, 0.01f);
            EXPECT_LT(furthestPastLimit, 5.0f) << worstJoint << " in step " << worstStep;
            EXPECT_LT(furthestPastLimitAtRest, 2.0f);
            EXPECT_LT(fastestAtRest, 0.05f) << fastestBody << " in step " << fastestStep;
            for (size_t i = 0; i < parts.size(); i++)
                EXPECT_TRUE(rigidbodies[i]->IsSleeping()) << parts[i].name;
            // It lies on the ground.
            for (size_t i = 0; i < parts.size(); i++)
            {
                EXPECT_LT(bodies[i]->GetPosition().y, 0.5f) << parts[i].name;
                EXPECT_GT(bodies[i]->GetPosition().y, 0.0f) << parts[i].name;
            }
            for (Transform* body : bodies)
                DestroyObjectImmediately(body->GetGameObjectPtr());
        }
}
