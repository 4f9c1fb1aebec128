// When bodies fall asleep: a body at rest falls asleep soon; a body that moves, turns, is driven
// by a motor, is woken with a velocity or is pushed by a moving kinematic body does not. Every
// case also checks that no body fell asleep while its velocity, averaged over the 0.1 s before,
// was above the sleep speeds.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Tests/Physics/PhysicsTestSupport.h"

namespace
{
const float kDegree = 3.14159265f / 180;
const float kStep = 0.02f;
// The scene's default linear sleep speed.
const float kSleepSpeed = 0.15f;

Quaternionf TurnAboutZ(float radians)
{
    return Quaternionf(0, 0, std::sin(radians / 2), std::cos(radians / 2));
}

// A body watched through a case: where it was and how fast it moved after each step.
struct Track
{
    Rigidbody* body = nullptr;
    std::vector<Vector3f> positions, velocities, angularVelocities;
    std::vector<bool> sleeping;

    // The first step after which the body slept and slept on to the end; -1 when it ends awake.
    int FellAsleepFor() const
    {
        int step = int(sleeping.size());
        while (step > 0 && sleeping[size_t(step - 1)])
            --step;
        return step == int(sleeping.size()) ? -1 : step;
    }
    float SecondsAwake() const
    {
        const int step = FellAsleepFor();
        return (step < 0 ? float(sleeping.size()) : float(step)) * kStep;
    }
    float Distance(size_t from, size_t to) const { return Magnitude(positions[to] - positions[from]); }
};

class SleepTest : public PhysicsTest
{
public:
    using PhysicsTest::Add;
    using PhysicsTest::m_Manager;
    using PhysicsTest::MakeGameObject;
    using PhysicsTest::Step;

    // A static ground box with its top face at y = 0.
    GameObject& MakeGround(PhysicMaterial* material = nullptr)
    {
        GameObject& ground = MakeGameObject(Vector3f(0, -0.5f, 0), Vector3f(200, 1, 200));
        Add<BoxCollider>(ground).SetMaterial(material);
        return ground;
    }
    Rigidbody& MakeBox(const Vector3f& position, const Vector3f& size, PhysicMaterial* material = nullptr,
                       const Quaternionf& rotation = Quaternionf())
    {
        GameObject& box = MakeGameObject(position, Vector3f(1, 1, 1), rotation);
        BoxCollider& collider = Add<BoxCollider>(box);
        collider.SetSize(size);
        collider.SetMaterial(material);
        return Add<Rigidbody>(box);
    }
    Rigidbody& MakeBall(const Vector3f& position, float radius)
    {
        GameObject& ball = MakeGameObject(position);
        Add<SphereCollider>(ball).SetRadius(radius);
        return Add<Rigidbody>(ball);
    }
    PhysicMaterial& MakeMaterial(float friction)
    {
        PhysicMaterial& material = MakeObject<PhysicMaterial>();
        material.SetDynamicFriction(friction);
        material.SetStaticFriction(friction);
        material.AfterLoad(kAfterLoadDefault);
        return material;
    }
    // A hinge at the anchor (in the body's space) about the axis, held by the world.
    HingeJoint& Hinge(Rigidbody& body, const Vector3f& anchor, const Vector3f& axis)
    {
        HingeJoint& hinge = Add<HingeJoint>(body.GetGameObject());
        hinge.SetAnchor(anchor);
        hinge.SetAxis(axis);
        return hinge;
    }
};

// What a case builds, which bodies it watches, and the script work before each step.
struct Setting
{
    std::vector<Rigidbody*> watched;
    std::function<void(int step)> beforeStep;
    std::function<void(int step)> afterStep;
};

struct SleepCase
{
    const char* name;
    float seconds;
    std::function<Setting(SleepTest&)> setUp;
    // Checks on the tracks of the watched bodies, in their order.
    std::function<void(const std::vector<Track>&)> check;
};
} // namespace

TEST_F(SleepTest, BodiesSleepAtRestAndOnlyThen)
{
    // A 1 m rod hanging from a hinge at its top end, released at an angle.
    const auto hangingRod = [](float degrees) {
        return [degrees](SleepTest& t) {
            const Quaternionf tilt = TurnAboutZ(degrees * kDegree);
            Rigidbody& rod = t.MakeBox(Vector3f(0, 2, 0) + RotateVector(tilt, Vector3f(0, -0.5f, 0)),
                                       Vector3f(0.05f, 1, 0.05f), nullptr, tilt);
            t.Hinge(rod, Vector3f(0, 0.5f, 0), Vector3f(0, 0, 1));
            return Setting{{&rod}, {}, {}};
        };
    };
    const auto spinning = [](const char* shape, float radius, const Vector3f& spin) {
        return [=](SleepTest& t) {
            GameObject& object = t.MakeGameObject(Vector3f(0, 5, 0));
            if (std::string(shape) == "capsule")
            {
                CapsuleCollider& capsule = t.Add<CapsuleCollider>(object);
                capsule.SetRadius(radius);
                capsule.SetHeight(8 * radius);
                capsule.SetDirection(1);
            }
            else
                t.Add<SphereCollider>(object).SetRadius(radius);
            Rigidbody& body = t.Add<Rigidbody>(object);
            body.SetUseGravity(false);
            body.SetAngularVelocity(spin);
            return Setting{{&body}, {}, {}};
        };
    };
    const auto stillTurning = [](float radiansPerSecond) {
        return [=](const std::vector<Track>& tracks) {
            EXPECT_EQ(tracks[0].FellAsleepFor(), -1);
            EXPECT_GT(Magnitude(tracks[0].angularVelocities.back()), 0.8f * radiansPerSecond);
        };
    };
    // A wheel on a hinge whose motor drives it at the speed (degrees a second).
    const auto motorWheel = [](float radius, float degreesPerSecond) {
        return [=](SleepTest& t) {
            Rigidbody& wheel = t.MakeBall(Vector3f(0, 2, 0), radius);
            HingeJoint& hinge = t.Hinge(wheel, Vector3f(0, 0, 0), Vector3f(1, 0, 0));
            hinge.SetMotor({degreesPerSecond, 100, 0});
            hinge.SetUseMotor(true);
            return Setting{{&wheel}, {}, {}};
        };
    };
    // A ball on the ground rolling (or sliding) along x.
    const auto rollingBall = [](float radius, float speed, bool rolls) {
        return [=](SleepTest& t) {
            t.MakeGround();
            Rigidbody& ball = t.MakeBall(Vector3f(0, radius, 0), radius);
            ball.SetVelocity(Vector3f(speed, 0, 0));
            if (rolls)
                ball.SetAngularVelocity(Vector3f(0, 0, -speed / radius));
            return Setting{{&ball}, {}, {}};
        };
    };
    // A sleeping 1 kg crate on ice knocked along x by a small ball that is destroyed on impact.
    const auto knockedCrate = [](float ballSpeed) {
        return [=](SleepTest& t) {
            PhysicMaterial& ice = t.MakeMaterial(0.05f);
            t.MakeGround(&ice);
            Rigidbody& crate = t.MakeBox(Vector3f(0, 0.25f, 0), Vector3f(0.5f, 0.5f, 0.5f), &ice);
            Rigidbody& ball = t.MakeBall(Vector3f(-0.6f, 0.25f, 0), 0.05f);
            ball.SetMass(0.2f);
            ball.SetUseGravity(false);
            t.Step(5);
            crate.Sleep();
            ball.SetVelocity(Vector3f(ballSpeed, 0, 0));
            GameObject* projectile = &ball.GetGameObject();
            Setting setting{{&crate}, {}, {}};
            setting.afterStep = [projectile, ballSpeed](int) mutable {
                if (projectile != nullptr && projectile->GetComponent<Rigidbody>()->GetVelocity().x < 0.5f * ballSpeed)
                {
                    DestroyObjectImmediately(projectile);
                    projectile = nullptr;
                }
            };
            return setting;
        };
    };
    // The crate slides on after the hit as far as friction lets it.
    const auto slidesItsFrictionDistance = [](const std::vector<Track>& tracks) {
        const Track& crate = tracks[0];
        size_t hit = 0;
        while (hit < crate.velocities.size() && Magnitude(crate.velocities[hit]) < 0.01f)
            ++hit;
        ASSERT_LT(hit, crate.velocities.size()) << "the crate was never hit";
        const float speed = Magnitude(crate.velocities[hit]);
        const float frictionDistance = speed * speed / (2 * 0.05f * 9.81f);
        EXPECT_GT(crate.Distance(hit, crate.positions.size() - 1), 0.8f * frictionDistance) << "knocked to " << speed;
        // A body woken by a contact stays awake for the wake counter.
        size_t woken = 0;
        while (woken < crate.sleeping.size() && crate.sleeping[woken])
            ++woken;
        EXPECT_GE(crate.SecondsAwake() - float(woken) * kStep, 0.38f) << "knocked to " << speed;
    };
    // A body at rest falls asleep within the time.
    const auto sleepsWithin = [](float seconds) {
        return [=](const std::vector<Track>& tracks) {
            for (size_t i = 0; i < tracks.size(); i++)
            {
                EXPECT_GE(tracks[i].FellAsleepFor(), 0) << "body " << i;
                EXPECT_LE(tracks[i].SecondsAwake(), seconds) << "body " << i;
            }
        };
    };

    const SleepCase cases[] = {
        // Turning counts as moving.
        {"a wheel of radius 0.1 driven at 30 degrees a second", 3, motorWheel(0.1f, 30), stillTurning(25 * kDegree)},
        {"a wheel of radius 0.1 driven at 120 degrees a second", 3, motorWheel(0.1f, 120), stillTurning(100 * kDegree)},
        {"a wheel of radius 0.3 driven at 30 degrees a second", 3, motorWheel(0.3f, 30), stillTurning(25 * kDegree)},
        {"a wheel of radius 0.1 driven at 5 degrees a second", 3, motorWheel(0.1f, 5), stillTurning(4 * kDegree)},
        {"a ball of radius 0.03 spinning at 6 rad/s", 3, spinning("ball", 0.03f, Vector3f(0, 6, 0)), stillTurning(6)},
        {"a ball of radius 0.1 spinning at 1 rad/s", 3, spinning("ball", 0.1f, Vector3f(1, 0, 0)), stillTurning(1)},
        {"a capsule spinning about its long axis at 3 rad/s", 3, spinning("capsule", 0.05f, Vector3f(0, 3, 0)),
         stillTurning(3)},
        {"a ball of radius 0.25 rolling at 0.1 m/s", 10, rollingBall(0.25f, 0.1f, true),
         [](const std::vector<Track>& tracks) { EXPECT_GT(tracks[0].Distance(0, tracks[0].positions.size() - 1), 0.8f); }},
        {"a ball of radius 0.5 rolling at 0.1 m/s", 10, rollingBall(0.5f, 0.1f, true),
         [](const std::vector<Track>& tracks) { EXPECT_GT(tracks[0].Distance(0, tracks[0].positions.size() - 1), 0.8f); }},
        // The scene's angular sleep speed counts.
        {"a ball spinning at 0.1 rad/s with no angular sleep speed in the scene", 3,
         [spinning](SleepTest& t) {
             t.m_Manager->SetSleepAngularVelocity(0);
             return spinning("ball", 0.1f, Vector3f(0, 0.1f, 0))(t);
         },
         stillTurning(0.09f)},
        {"a ball spinning at 0.1 rad/s", 3, spinning("ball", 0.1f, Vector3f(0, 0.1f, 0)), sleepsWithin(1)},
        // A body woken with a velocity moves on.
        {"a crate on ice knocked to about 0.2 m/s", 4, knockedCrate(1.2f), slidesItsFrictionDistance},
        {"a crate on ice knocked to about 0.4 m/s", 4, knockedCrate(2.4f), slidesItsFrictionDistance},
        {"a crate on ice knocked to about 0.1 m/s", 4, knockedCrate(0.6f), slidesItsFrictionDistance},
        {"a sleeping body given 0.2 m/s and woken for 0.05 s", 5,
         [](SleepTest& t) {
             Rigidbody& body = t.MakeBox(Vector3f(0, 5, 0), Vector3f(0.5f, 0.5f, 0.5f));
             body.SetUseGravity(false);
             body.Sleep();
             body.GetActor()->setLinearVelocity(NxVec3(0.2f, 0, 0));
             body.GetActor()->wakeUp(0.05f);
             return Setting{{&body}, {}, {}};
         },
         [](const std::vector<Track>& tracks) { EXPECT_GT(tracks[0].Distance(0, tracks[0].positions.size() - 1), 0.95f); }},
        {"a sleeping ball given 1 rad/s on waking", 3,
         [](SleepTest& t) {
             Rigidbody& ball = t.MakeBall(Vector3f(0, 5, 0), 0.1f);
             ball.SetUseGravity(false);
             ball.Sleep();
             ball.WakeUp();
             ball.SetAngularVelocity(Vector3f(0, 1, 0));
             return Setting{{&ball}, {}, {}};
         },
         stillTurning(1)},
        // Swinging and sliding bodies do not freeze.
        {"a hanging rod released at 5 degrees", 10, hangingRod(5),
         [](const std::vector<Track>& tracks) { EXPECT_GT(tracks[0].SecondsAwake(), 9.9f); }},
        {"a hanging rod released at 8 degrees", 50, hangingRod(8),
         [](const std::vector<Track>& tracks) { EXPECT_GT(tracks[0].SecondsAwake(), 49.9f); }},
        {"a 1 m pendulum released at 5 degrees", 15,
         [](SleepTest& t) {
             const Quaternionf tilt = TurnAboutZ(5 * kDegree);
             Rigidbody& bob = t.MakeBall(Vector3f(0, 2, 0) + RotateVector(tilt, Vector3f(0, -1, 0)), 0.05f);
             t.Hinge(bob, RotateVector(tilt, Vector3f(0, 1, 0)), Vector3f(0, 0, 1));
             return Setting{{&bob}, {}, {}};
         },
         [](const std::vector<Track>& tracks) { EXPECT_GT(tracks[0].SecondsAwake(), 14.9f); }},
        {"a ball started sliding at 0.2 m/s", 10, rollingBall(0.1f, 0.2f, false),
         [](const std::vector<Track>& tracks) {
             EXPECT_EQ(tracks[0].FellAsleepFor(), -1);
             EXPECT_GT(Magnitude(tracks[0].velocities.back()), 0.1f);
             EXPECT_NEAR(tracks[0].positions.back().y, 0.1f, 0.002f);
         }},
        // Moving kinematic bodies, velocities set on sleeping groups, rolling on flat ground.
        {"a sleeping lamp hinged to a platform that a script moves", 1,
         [](SleepTest& t) {
             Rigidbody& platform = t.MakeBox(Vector3f(0, 3, 0), Vector3f(1, 0.1f, 1));
             platform.SetIsKinematic(true);
             Rigidbody& lamp = t.MakeBox(Vector3f(0, 2.45f, 0), Vector3f(0.1f, 1, 0.1f));
             t.Hinge(lamp, Vector3f(0, 0.5f, 0), Vector3f(0, 0, 1)).SetConnectedBody(platform.GetInstanceID());
             t.Step(5);
             lamp.Sleep();
             platform.Sleep();
             Setting setting{{&lamp}, {}, {}};
             setting.beforeStep = [&platform](int step) {
                 platform.MovePosition(Vector3f(0.01f * float(step + 1), 3, 0));
             };
             return setting;
         },
         [](const std::vector<Track>& tracks) {
             EXPECT_GT(tracks[0].positions.back().x - tracks[0].positions.front().x, 0.4f);
         }},
        {"a sleeping box on a platform that a script lifts", 1,
         [](SleepTest& t) {
             Rigidbody& platform = t.MakeBox(Vector3f(0, 0, 0), Vector3f(4, 0.2f, 4));
             platform.SetIsKinematic(true);
             Rigidbody& box = t.MakeBox(Vector3f(0, 0.35f, 0), Vector3f(0.5f, 0.5f, 0.5f));
             t.Step(50);
             Setting setting{{&box}, {}, {}};
             setting.beforeStep = [&platform](int step) {
                 platform.MovePosition(Vector3f(0, 0.005f * float(step + 1), 0));
             };
             return setting;
         },
         [](const std::vector<Track>& tracks) {
             EXPECT_GT(tracks[0].positions.back().y - tracks[0].positions.front().y, 0.2f);
         }},
        {"a velocity set on a sleeping body whose jointed partner sleeps", 1,
         [](SleepTest& t) {
             Rigidbody& a = t.MakeBox(Vector3f(0, 5, 0), Vector3f(0.5f, 0.5f, 0.5f));
             Rigidbody& b = t.MakeBox(Vector3f(0.6f, 5, 0), Vector3f(0.5f, 0.5f, 0.5f));
             a.SetUseGravity(false);
             b.SetUseGravity(false);
             t.Add<FixedJoint>(a.GetGameObject()).SetConnectedBody(b.GetInstanceID());
             t.Step(2);
             a.Sleep();
             b.Sleep();
             a.SetVelocity(Vector3f(0, 0, 1));
             return Setting{{&a, &b}, {}, {}};
         },
         [](const std::vector<Track>& tracks) {
             // The pair keeps the momentum given.
             EXPECT_NEAR(tracks[0].velocities[0].z + tracks[1].velocities[0].z, 1, 0.05f);
             EXPECT_GT(tracks[0].positions.back().z, 0.4f);
         }},
        {"a ball of radius 0.05 rolling at 0.1 m/s", 5, rollingBall(0.05f, 0.1f, true),
         [](const std::vector<Track>& tracks) {
             float fastest = 0;
             for (const Vector3f& velocity : tracks[0].velocities)
                 fastest = std::max(fastest, Magnitude(Vector3f(velocity.x, 0, velocity.z)));
             EXPECT_LT(fastest, 0.11f);
             EXPECT_GT(tracks[0].Distance(0, tracks[0].positions.size() - 1), 0.4f);
         }},
        // Bodies at rest still fall asleep soon.
        {"a stack of 5 boxes", 4,
         [](SleepTest& t) {
             t.MakeGround();
             Setting setting;
             for (int i = 0; i < 5; i++)
                 setting.watched.push_back(&t.MakeBox(Vector3f(0, 0.25f + 0.5f * float(i), 0), Vector3f(0.5f, 0.5f, 0.5f)));
             return setting;
         },
         sleepsWithin(3)},
        {"a box held by friction on a 20 degree slope", 3,
         [](SleepTest& t) {
             const Quaternionf slope = TurnAboutZ(20 * kDegree);
             GameObject& ramp = t.MakeGameObject(Vector3f(0, 0, 0), Vector3f(1, 1, 1), slope);
             t.Add<BoxCollider>(ramp).SetSize(Vector3f(10, 1, 10));
             Rigidbody& box = t.MakeBox(RotateVector(slope, Vector3f(0, 0.76f, 0)), Vector3f(0.5f, 0.5f, 0.5f), nullptr, slope);
             return Setting{{&box}, {}, {}};
         },
         sleepsWithin(2)},
        {"a capsule dropped onto the ground", 4,
         [](SleepTest& t) {
             t.MakeGround();
             GameObject& object = t.MakeGameObject(Vector3f(0, 0.5f, 0), Vector3f(1, 1, 1), TurnAboutZ(80 * kDegree));
             CapsuleCollider& capsule = t.Add<CapsuleCollider>(object);
             capsule.SetRadius(0.04f);
             capsule.SetHeight(0.26f);
             return Setting{{&t.Add<Rigidbody>(object)}, {}, {}};
         },
         sleepsWithin(3)},
        {"a ball dropped onto the ground", 6,
         [](SleepTest& t) {
             t.MakeGround();
             return Setting{{&t.MakeBall(Vector3f(0, 1, 0), 0.25f)}, {}, {}};
         },
         sleepsWithin(5)},
        {"a body coasting at 0.05 m/s", 3,
         [](SleepTest& t) {
             Rigidbody& body = t.MakeBox(Vector3f(0, 5, 0), Vector3f(0.5f, 0.5f, 0.5f));
             body.SetUseGravity(false);
             body.SetVelocity(Vector3f(0.05f, 0, 0));
             return Setting{{&body}, {}, {}};
         },
         sleepsWithin(2)},
    };

    const float defaultAngularSleepSpeed = m_Manager->GetSleepAngularVelocity();
    for (const SleepCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t objectsBefore = m_GameObjects.size();
        Setting setting = c.setUp(*this);
        std::vector<Track> tracks(setting.watched.size());
        for (size_t i = 0; i < tracks.size(); i++)
            tracks[i].body = setting.watched[i];
        const int steps = int(std::lround(c.seconds / kStep));
        for (int step = 0; step < steps; step++)
        {
            if (setting.beforeStep)
                setting.beforeStep(step);
            Step();
            if (setting.afterStep)
                setting.afterStep(step);
            for (Track& track : tracks)
            {
                track.positions.push_back(track.body->GetPosition());
                track.velocities.push_back(track.body->GetVelocity());
                track.angularVelocities.push_back(track.body->GetAngularVelocity());
                track.sleeping.push_back(track.body->IsSleeping());
            }
        }
        // No body fell asleep while it moved faster than the sleep speeds over the 0.1 s before.
        const float angularSleepSpeed = m_Manager->GetSleepAngularVelocity();
        for (size_t i = 0; i < tracks.size(); i++)
        {
            const Track& track = tracks[i];
            for (size_t step = 5; step < track.sleeping.size(); step++)
                if (track.sleeping[step] && !track.sleeping[step - 1])
                {
                    Vector3f linear(0, 0, 0), angular(0, 0, 0);
                    for (size_t k = step - 5; k < step; k++)
                    {
                        linear += track.velocities[k] / 5.0f;
                        angular += track.angularVelocities[k] / 5.0f;
                    }
                    EXPECT_LT(Magnitude(linear), kSleepSpeed) << "body " << i << " fell asleep after step " << step;
                    EXPECT_LT(Magnitude(angular), angularSleepSpeed)
                        << "body " << i << " fell asleep after step " << step;
                }
        }
        c.check(tracks);
        m_Manager->SetSleepAngularVelocity(defaultAngularSleepSpeed);
        for (size_t i = m_GameObjects.size(); i > objectsBefore; i--)
            if (Object* object = Object::FindByInstanceID(m_GameObjects[i - 1]))
                DestroyObjectImmediately(object);
        m_GameObjects.resize(objectsBefore);
    }
}
