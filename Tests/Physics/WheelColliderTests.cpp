/*
 * Checks that a WheelCollider passes its settings on to the NxWheelShape behind it and that wheels
 * can drive a body. The first test follows a wheel from having no shape to gaining one with a
 * Rigidbody, then compares collider values with the shape's, including scale and unit conversions.
 * The second settles a four-wheeled car on a box, applies motor torque and measures how far it
 * travels.
 */
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Tests/Physics/PhysicsTestSupport.h"

namespace
{
class WheelColliderTest : public PhysicsTest
{
};
}

TEST_F(WheelColliderTest, AWheelNeedsABodyAndScalesWithY)
{
    PhysicsLogCapture log;
    GameObject& loose = MakeGameObject();
    WheelCollider& alone = Add<WheelCollider>(loose);
    EXPECT_EQ(alone.GetShape(), nullptr);
    EXPECT_GE(log.Count("WheelCollider requires an attached Rigidbody to function."), 1);
    alone.SetMotorTorque(50);
    EXPECT_EQ(alone.GetMotorTorque(), 0.0f);
    EXPECT_EQ(alone.GetRpm(), 0.0f);
    EXPECT_FALSE(alone.IsGrounded());
    // The torque set without a shape is lost once the body arrives.
    Add<Rigidbody>(loose);
    ASSERT_NE(alone.GetShape(), nullptr);
    EXPECT_EQ(alone.GetMotorTorque(), 0.0f);

    GameObject& car = MakeGameObject(Vector3f(0, 5, 0));
    Add<Rigidbody>(car);
    // The scale is uneven so that the checks below show which axis counts: y, whose 2 turns radius
    // 0.5 into 1 and suspension distance 0.2 into 0.4.
    GameObject& wheelObject = MakeGameObject(Vector3f(1, 5, 0), Vector3f(3, 2, 5));
    wheelObject.GetComponent<Transform>()->SetParent(car.GetComponent<Transform>());
    WheelCollider& wheel = Add<WheelCollider>(wheelObject);
    ASSERT_NE(wheel.GetShape(), nullptr);
    NxWheelShape* shape = wheel.GetShape()->isWheel();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->getMaterial(), 2);
    // Unlike a joint's spring, the suspension starts with some stiffness.
    EXPECT_EQ(wheel.GetSuspensionSpring().spring, 1.0f);
    EXPECT_EQ(shape->getSuspension().spring, 1.0f);
    // The tires read slip velocities along and across the wheel.
    EXPECT_EQ(shape->getWheelFlags(), NxU32(NX_WF_INPUT_LAT_SLIPVELOCITY | NX_WF_INPUT_LNG_SLIPVELOCITY));
    wheel.SetRadius(0.5f);
    wheel.SetSuspensionDistance(0.2f);
    EXPECT_FLOAT_EQ(shape->getRadius(), 1);
    EXPECT_FLOAT_EQ(shape->getSuspensionTravel(), 0.4f);
    // A mass of zero has no finite inverse; the shape gets 100000, the inverse of a mass of
    // 0.00001.
    wheel.SetMass(0);
    EXPECT_FLOAT_EQ(shape->getInverseWheelMass(), 100000);
    wheel.SetSteerAngle(90);
    EXPECT_FLOAT_EQ(shape->getSteerAngle(), 1.5707964f);
    EXPECT_FLOAT_EQ(wheel.GetSteerAngle(), 90);
    // 2 pi radians per second is one turn per second, hence 60 turns per minute.
    shape->setAxleSpeed(6.2831855f);
    EXPECT_FLOAT_EQ(wheel.GetRpm(), 60);
    // A wheel adds no mass.
    EXPECT_FLOAT_EQ(car.GetComponent<Rigidbody>()->GetMass(), 1);

    JointSpring stiff;
    stiff.spring = 8;
    stiff.damper = 9;
    wheel.SetSuspensionSpring(stiff);
    EXPECT_EQ(shape->getSuspension().damper, 9.0f);
    wheel.Reset();
    EXPECT_EQ(wheel.GetSuspensionSpring().spring, 1.0f);
    EXPECT_EQ(wheel.GetSuspensionSpring().damper, 0.0f);
}

TEST_F(WheelColliderTest, AFourWheeledBodyDrivesForwardOnAPlane)
{
    GameObject& ground = MakeGameObject(Vector3f(0, -0.5f, 0), Vector3f(200, 1, 200));
    Add<BoxCollider>(ground);
    GameObject& car = MakeGameObject(Vector3f(0, 1, 0), Vector3f(2, 0.5f, 4));
    Rigidbody& body = Add<Rigidbody>(car);
    Add<BoxCollider>(car);
    body.SetMass(1500);
    std::vector<WheelCollider*> wheels;
    for (int i = 0; i < 4; ++i)
    {
        // The low bit of i picks the side and i / 2 the end: wheel 0 sits at x = -1, z = -1.5 and
        // wheel 3 at x = 1, z = 1.5.
        GameObject& wheelObject = MakeGameObject(Vector3f(i % 2 ? 1.0f : -1.0f, 1, i / 2 ? 1.5f : -1.5f));
        // The Rigidbody is on the car, so the wheel object joins its hierarchy before the collider
        // is added; without a body the wheel has no shape.
        wheelObject.GetComponent<Transform>()->SetParent(car.GetComponent<Transform>());
        WheelCollider& wheel = Add<WheelCollider>(wheelObject);
        wheel.Reset();
        wheel.SetRadius(0.4f);
        wheel.SetSuspensionDistance(0.5f);
        JointSpring spring;
        spring.spring = 35000;
        spring.damper = 4500;
        wheel.SetSuspensionSpring(spring);
        wheel.SetMass(20);
        WheelFrictionCurve curve;
        curve.extremumSlip = 1;
        curve.extremumValue = 20000;
        curve.asymptoteSlip = 2;
        curve.asymptoteValue = 10000;
        curve.stiffness = 1;
        wheel.SetForwardFriction(curve);
        wheel.SetSidewaysFriction(curve);
        wheels.push_back(&wheel);
    }
    Step(100);
    ASSERT_TRUE(wheels[0]->IsGrounded());
    WheelHit hit;
    ASSERT_TRUE(wheels[0]->GetGroundHit(hit));
    EXPECT_EQ(hit.collider, ground.GetComponent<BoxCollider>());
    EXPECT_NEAR(hit.normal.y, 1, 1e-4f);
    // The start is read after the car has had 100 steps to settle, so the distance counts the
    // driving and not the drop.
    const float startZ = body.GetPosition().z;
    for (WheelCollider* wheel : wheels)
        wheel->SetMotorTorque(300);
    Step(150);
    EXPECT_GT(body.GetPosition().z - startZ, 2.0f);
    EXPECT_GT(wheels[0]->GetRpm(), 0.0f);
    EXPECT_GT(car.GetComponent<Transform>()->GetPosition().y, 0.3f);
    EXPECT_NEAR(car.GetComponent<Transform>()->GetPosition().x, 0, 0.3f);
}
