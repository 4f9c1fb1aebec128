using System;
using KorvuEngine;
using Object = KorvuEngine.Object;

namespace KorvuTests
{
    // Writes the joint breaks it hears into the Journal, with whether the force came along.
    public class JointBreakJournal : MonoBehaviour
    {
        void OnJointBreak(float breakForce)
        {
            Journal.Add(this, "Break " + (breakForce > 0 && !float.IsInfinity(breakForce)));
        }
    }

    // Probes of the joint script API; each answers the checks that failed.
    public static class JointBindingProbes
    {
        static SoftJointLimit Soft(float limit, float bounciness, float spring, float damper)
        {
            SoftJointLimit value = new SoftJointLimit();
            value.limit = limit;
            value.bounciness = bounciness;
            value.spring = spring;
            value.damper = damper;
            return value;
        }

        static JointDrive Drive(JointDriveMode mode, float spring, float damper, float force)
        {
            JointDrive value = new JointDrive();
            value.mode = mode;
            value.positionSpring = spring;
            value.positionDamper = damper;
            value.maximumForce = force;
            return value;
        }

        static void Same(Failures f, SoftJointLimit expected, SoftJointLimit actual, string what)
        {
            f.Near(expected.limit, actual.limit, 0, what + ".limit");
            f.Near(expected.bounciness, actual.bounciness, 0, what + ".bounciness");
            f.Near(expected.spring, actual.spring, 0, what + ".spring");
            f.Near(expected.damper, actual.damper, 0, what + ".damper");
        }

        static void Same(Failures f, JointDrive expected, JointDrive actual, string what)
        {
            f.Equal(expected.mode, actual.mode, what + ".mode");
            f.Near(expected.positionSpring, actual.positionSpring, 0, what + ".positionSpring");
            f.Near(expected.positionDamper, actual.positionDamper, 0, what + ".positionDamper");
            f.Near(expected.maximumForce, actual.maximumForce, 0, what + ".maximumForce");
        }

        // The base properties through every joint class, then each class's own.
        public static string RoundTrips(HingeJoint hinge, SpringJoint spring, CharacterJoint character,
                                        ConfigurableJoint configurable, Rigidbody other)
        {
            Failures f = new Failures();
            Joint[] joints = { hinge, spring, character, configurable };
            foreach (Joint joint in joints)
            {
                string name = joint.GetType().Name;
                f.Check(joint.connectedBody == null, name + " starts on the world");
                joint.connectedBody = other;
                f.Check(joint.connectedBody == other, name + ".connectedBody");
                joint.axis = new Vector3(0, 0, 2);
                f.Near(new Vector3(0, 0, 2), joint.axis, 0, name + ".axis");
                joint.anchor = new Vector3(1, -2, 3);
                f.Near(new Vector3(1, -2, 3), joint.anchor, 0, name + ".anchor");
                f.Check(float.IsPositiveInfinity(joint.breakForce), name + " is unbreakable at first");
                joint.breakForce = 123;
                f.Near(123, joint.breakForce, 0, name + ".breakForce");
                joint.breakTorque = 45;
                f.Near(45, joint.breakTorque, 0, name + ".breakTorque");
                joint.breakForce = float.PositiveInfinity;
                f.Check(float.IsPositiveInfinity(joint.breakForce), name + " unbreakable again");
                joint.connectedBody = null;
                f.Check(joint.connectedBody == null, name + " back on the world");
            }

            JointMotor motor = new JointMotor();
            motor.targetVelocity = 90;
            motor.force = 12;
            motor.freeSpin = true;
            hinge.motor = motor;
            f.Near(90, hinge.motor.targetVelocity, 0, "motor.targetVelocity");
            f.Near(12, hinge.motor.force, 0, "motor.force");
            f.Check(hinge.motor.freeSpin, "motor.freeSpin");
            JointLimits limits = new JointLimits();
            limits.min = -30;
            limits.minBounce = 0.25f;
            limits.minHardness = 0.5f;
            limits.max = 60;
            limits.maxBounce = 0.75f;
            limits.maxHardness = 0.125f;
            hinge.limits = limits;
            JointLimits readLimits = hinge.limits;
            f.Near(-30, readLimits.min, 0, "limits.min");
            f.Near(0.25f, readLimits.minBounce, 0, "limits.minBounce");
            f.Near(0.5f, readLimits.minHardness, 0, "limits.minHardness");
            f.Near(60, readLimits.max, 0, "limits.max");
            f.Near(0.75f, readLimits.maxBounce, 0, "limits.maxBounce");
            f.Near(0.125f, readLimits.maxHardness, 0, "limits.maxHardness");
            JointSpring hingeSpring = new JointSpring();
            hingeSpring.spring = 5;
            hingeSpring.damper = 0.5f;
            hingeSpring.targetPosition = 45;
            hinge.spring = hingeSpring;
            f.Near(5, hinge.spring.spring, 0, "spring.spring");
            f.Near(0.5f, hinge.spring.damper, 0, "spring.damper");
            f.Near(45, hinge.spring.targetPosition, 0, "spring.targetPosition");
            hinge.useMotor = true;
            hinge.useLimits = true;
            hinge.useSpring = true;
            f.Check(hinge.useMotor && hinge.useLimits && hinge.useSpring, "the hinge's use flags on");
            hinge.useLimits = false;
            f.Check(hinge.useMotor && !hinge.useLimits && hinge.useSpring, "useLimits off alone");
            f.Check(!float.IsNaN(hinge.angle) && !float.IsNaN(hinge.velocity), "angle and velocity read");

            spring.spring = 7;
            spring.damper = 0.7f;
            spring.minDistance = 1.5f;
            spring.maxDistance = 0.5f;
            f.Near(7, spring.spring, 0, "SpringJoint.spring");
            f.Near(0.7f, spring.damper, 0, "SpringJoint.damper");
            f.Near(1.5f, spring.minDistance, 0, "SpringJoint.minDistance");
            f.Near(0.5f, spring.maxDistance, 0, "SpringJoint.maxDistance");

            f.Near(new Vector3(0, 1, 0), character.swingAxis, 0, "the default swingAxis");
            character.swingAxis = new Vector3(0, 0, 1);
            f.Near(new Vector3(0, 0, 1), character.swingAxis, 0, "swingAxis");
            f.Near(-20, character.lowTwistLimit.limit, 0, "the default lowTwistLimit");
            character.lowTwistLimit = Soft(-45, 0.1f, 1, 2);
            character.highTwistLimit = Soft(30, 0.2f, 3, 4);
            character.swing1Limit = Soft(20, 0.3f, 5, 6);
            character.swing2Limit = Soft(10, 0.4f, 7, 8);
            Same(f, Soft(-45, 0.1f, 1, 2), character.lowTwistLimit, "lowTwistLimit");
            Same(f, Soft(30, 0.2f, 3, 4), character.highTwistLimit, "highTwistLimit");
            Same(f, Soft(20, 0.3f, 5, 6), character.swing1Limit, "swing1Limit");
            Same(f, Soft(10, 0.4f, 7, 8), character.swing2Limit, "swing2Limit");
            character.targetRotation = new Quaternion(0, 0.6f, 0, 0.8f);
            f.Near(new Quaternion(0, 0.6f, 0, 0.8f), character.targetRotation, 1e-6f, "targetRotation");
            character.targetRotation = new Quaternion(0, 0, 0, 0);
            f.Near(new Quaternion(0, 0, 0, 1), character.targetRotation, 0, "a zero targetRotation is the identity");
            character.targetRotation = new Quaternion(0, 0, 0, 2);
            f.Near(new Quaternion(0, 0, 0, 1), character.targetRotation, 0, "targetRotation normalised");
            character.targetAngularVelocity = new Vector3(1, 2, 3);
            f.Near(new Vector3(1, 2, 3), character.targetAngularVelocity, 0, "targetAngularVelocity");
            Same(f, Drive(JointDriveMode.None, 50, 5, 20), character.rotationDrive, "the default rotationDrive");
            character.rotationDrive = Drive(JointDriveMode.Velocity, 10, 1, 100);
            Same(f, Drive(JointDriveMode.Velocity, 10, 1, 100), character.rotationDrive, "rotationDrive");

            ConfigurableJointMotion[] motions = { ConfigurableJointMotion.Locked, ConfigurableJointMotion.Limited,
                                                  ConfigurableJointMotion.Free };
            for (int i = 0; i < 3; i++)
            {
                ConfigurableJointMotion motion = motions[i];
                configurable.xMotion = motion;
                configurable.yMotion = motions[(i + 1) % 3];
                configurable.zMotion = motions[(i + 2) % 3];
                configurable.angularXMotion = motion;
                configurable.angularYMotion = motions[(i + 1) % 3];
                configurable.angularZMotion = motions[(i + 2) % 3];
                f.Equal(motion, configurable.xMotion, "xMotion");
                f.Equal(motions[(i + 1) % 3], configurable.yMotion, "yMotion");
                f.Equal(motions[(i + 2) % 3], configurable.zMotion, "zMotion");
                f.Equal(motion, configurable.angularXMotion, "angularXMotion");
                f.Equal(motions[(i + 1) % 3], configurable.angularYMotion, "angularYMotion");
                f.Equal(motions[(i + 2) % 3], configurable.angularZMotion, "angularZMotion");
            }
            f.Near(new Vector3(0, 1, 0), configurable.secondaryAxis, 0, "the default secondaryAxis");
            configurable.secondaryAxis = new Vector3(0, 0, -1);
            f.Near(new Vector3(0, 0, -1), configurable.secondaryAxis, 0, "secondaryAxis");
            configurable.linearLimit = Soft(2, 0.5f, 10, 1);
            configurable.lowAngularXLimit = Soft(-10, 0.1f, 2, 3);
            configurable.highAngularXLimit = Soft(80, 0.2f, 4, 5);
            configurable.angularYLimit = Soft(15, 0.3f, 6, 7);
            configurable.angularZLimit = Soft(25, 0.4f, 8, 9);
            Same(f, Soft(2, 0.5f, 10, 1), configurable.linearLimit, "linearLimit");
            Same(f, Soft(-10, 0.1f, 2, 3), configurable.lowAngularXLimit, "lowAngularXLimit");
            Same(f, Soft(80, 0.2f, 4, 5), configurable.highAngularXLimit, "highAngularXLimit");
            Same(f, Soft(15, 0.3f, 6, 7), configurable.angularYLimit, "angularYLimit");
            Same(f, Soft(25, 0.4f, 8, 9), configurable.angularZLimit, "angularZLimit");
            configurable.targetPosition = new Vector3(1, 0, 0);
            configurable.targetVelocity = new Vector3(0, 2, 0);
            configurable.targetRotation = new Quaternion(0, 0.6f, 0, 0.8f);
            configurable.targetAngularVelocity = new Vector3(0, 0, 3);
            f.Near(new Vector3(1, 0, 0), configurable.targetPosition, 0, "targetPosition");
            f.Near(new Vector3(0, 2, 0), configurable.targetVelocity, 0, "targetVelocity");
            f.Near(new Quaternion(0, 0.6f, 0, 0.8f), configurable.targetRotation, 0, "ConfigurableJoint.targetRotation");
            f.Near(new Vector3(0, 0, 3), configurable.targetAngularVelocity, 0, "ConfigurableJoint.targetAngularVelocity");
            Same(f, Drive(JointDriveMode.None, 0, 0, float.MaxValue), configurable.xDrive, "the default xDrive");
            configurable.xDrive = Drive(JointDriveMode.Position, 100, 10, 50);
            configurable.yDrive = Drive(JointDriveMode.Velocity, 200, 20, 60);
            configurable.zDrive = Drive(JointDriveMode.PositionAndVelocity, 300, 30, 70);
            configurable.angularXDrive = Drive(JointDriveMode.Position, 1, 2, 3);
            configurable.angularYZDrive = Drive(JointDriveMode.Velocity, 4, 5, 6);
            configurable.slerpDrive = Drive(JointDriveMode.PositionAndVelocity, 7, 8, 9);
            Same(f, Drive(JointDriveMode.Position, 100, 10, 50), configurable.xDrive, "xDrive");
            Same(f, Drive(JointDriveMode.Velocity, 200, 20, 60), configurable.yDrive, "yDrive");
            Same(f, Drive(JointDriveMode.PositionAndVelocity, 300, 30, 70), configurable.zDrive, "zDrive");
            Same(f, Drive(JointDriveMode.Position, 1, 2, 3), configurable.angularXDrive, "angularXDrive");
            Same(f, Drive(JointDriveMode.Velocity, 4, 5, 6), configurable.angularYZDrive, "angularYZDrive");
            Same(f, Drive(JointDriveMode.PositionAndVelocity, 7, 8, 9), configurable.slerpDrive, "slerpDrive");
            configurable.rotationDriveMode = RotationDriveMode.Slerp;
            f.Equal(RotationDriveMode.Slerp, configurable.rotationDriveMode, "rotationDriveMode");
            configurable.projectionMode = JointProjectionMode.PositionAndRotation;
            f.Equal(JointProjectionMode.PositionAndRotation, configurable.projectionMode, "projectionMode");
            configurable.projectionDistance = 0.25f;
            f.Near(0.25f, configurable.projectionDistance, 0, "projectionDistance");
            configurable.projectionAngle = 12;
            f.Near(12, configurable.projectionAngle, 0, "projectionAngle");
            f.Check(!configurable.configuredInWorldSpace, "configuredInWorldSpace is off at first");
            configurable.configuredInWorldSpace = true;
            f.Check(configurable.configuredInWorldSpace, "configuredInWorldSpace");
            return f.Text();
        }

        // The four vectors of a constant force; it is left pushing along z alone.
        public static string ConstantForces(ConstantForce push)
        {
            Failures f = new Failures();
            push.force = new Vector3(1, 2, 3);
            push.relativeForce = new Vector3(4, 5, 6);
            push.torque = new Vector3(7, 8, 9);
            push.relativeTorque = new Vector3(-1, -2, -3);
            f.Near(new Vector3(1, 2, 3), push.force, 0, "force");
            f.Near(new Vector3(4, 5, 6), push.relativeForce, 0, "relativeForce");
            f.Near(new Vector3(7, 8, 9), push.torque, 0, "torque");
            f.Near(new Vector3(-1, -2, -3), push.relativeTorque, 0, "relativeTorque");
            push.force = new Vector3(0, 0, 10);
            push.relativeForce = Vector3.zero;
            push.torque = Vector3.zero;
            push.relativeTorque = Vector3.zero;
            return f.Text();
        }

        // The connected body as the script sees it.
        public static string ConnectedBody(Joint joint, Rigidbody expected)
        {
            Failures f = new Failures();
            Rigidbody body = joint.connectedBody;
            f.Check(body == expected, "connectedBody is " + (body == null ? "null" : body.name));
            // A property change reaches a joint whose body went away without touching the body.
            joint.anchor = new Vector3(0, 1, 0);
            joint.axis = new Vector3(0, 1, 0);
            joint.breakForce = 1000;
            return f.Text();
        }
    }
}
