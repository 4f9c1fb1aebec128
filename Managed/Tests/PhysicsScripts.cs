using System;
using KorvuEngine;
using Object = KorvuEngine.Object;

namespace KorvuTests
{
    // Writes the collision and trigger messages it receives into the Journal.
    public class CollisionJournal : MonoBehaviour
    {
        void OnCollisionEnter(Collision collision)
        {
            ContactPoint first = collision.contacts.Length > 0 ? collision.contacts[0] : new ContactPoint();
            Journal.Add(this, "Enter " + collision.collider.name + " contacts " + (collision.contacts.Length > 0) +
                                  " normalUp " + (first.normal.y > 0.99f) + " this " +
                                  (first.thisCollider != null ? first.thisCollider.name : "null") + " body " +
                                  (collision.rigidbody == null));
        }

        void OnCollisionStay(Collision collision) { Journal.Add(this, "Stay"); }
        void OnCollisionExit(Collision collision) { Journal.Add(this, "Exit " + collision.collider.name); }
        void OnTriggerEnter(Collider other) { Journal.Add(this, "TriggerEnter " + other.name); }
    }

    // Writes the shapes its character controller touches into the Journal.
    public class ControllerJournal : MonoBehaviour
    {
        void OnControllerColliderHit(ControllerColliderHit hit)
        {
            Journal.Add(this, "Hit " + hit.collider.name + " " + (hit.controller != null) + " " + (hit.moveLength > 0));
        }
    }

    // Probes of the physics script API; each answers the checks that failed.
    public static class PhysicsBindingProbes
    {
        public static string Wheel(WheelCollider wheel)
        {
            Failures f = new Failures();
            WheelHit hit;
            f.Check(!wheel.GetGroundHit(out hit), "a wheel in the air has no ground");
            f.Check(!wheel.isGrounded, "isGrounded");
            wheel.steerAngle = 30;
            f.Near(30, wheel.steerAngle, 1e-4f, "steerAngle");
            wheel.motorTorque = 5;
            f.Near(5, wheel.motorTorque, 0, "motorTorque");
            JointSpring spring = wheel.suspensionSpring;
            f.Near(1, spring.spring, 0, "the default spring");
            WheelFrictionCurve curve = wheel.forwardFriction;
            f.Near(1, curve.stiffness, 0, "the curve of a new wheel");
            wheel.radius = 0.5f;
            f.Near(0.5f, wheel.radius, 0, "radius");
            return f.Text();
        }

        public static string Shapes(BoxCollider box, SphereCollider sphere, CapsuleCollider capsule, MeshCollider meshCollider)
        {
            Failures f = new Failures();
            box.center = new Vector3(1, 2, 3);
            box.size = new Vector3(2, 0.5f, 4);
            f.Equal(new Vector3(1, 2, 3), box.center, "box center");
            f.Equal(new Vector3(2, 0.5f, 4), box.size, "box size");
            sphere.center = new Vector3(0, 1, 0);
            sphere.radius = 0.25f;
            f.Equal(new Vector3(0, 1, 0), sphere.center, "sphere center");
            f.Near(0.25f, sphere.radius, 0, "sphere radius");
            capsule.center = new Vector3(0, 0, -1);
            capsule.radius = 0.3f;
            capsule.height = 2.5f;
            capsule.direction = 2;
            f.Equal(new Vector3(0, 0, -1), capsule.center, "capsule center");
            f.Near(0.3f, capsule.radius, 0, "capsule radius");
            f.Near(2.5f, capsule.height, 0, "capsule height");
            f.Equal(2, capsule.direction, "capsule direction");
            f.Check(meshCollider.sharedMesh == null, "a mesh collider without a mesh");
            Mesh mesh = new Mesh();
            mesh.vertices = new Vector3[] { new Vector3(0, 0, 0), new Vector3(1, 0, 0), new Vector3(0, 0, 1), new Vector3(0, 1, 0) };
            mesh.triangles = new int[] { 0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3 };
            meshCollider.sharedMesh = mesh;
            f.Check(meshCollider.sharedMesh == mesh, "sharedMesh");
            meshCollider.convex = true;
            f.Check(meshCollider.convex, "convex");
            meshCollider.smoothSphereCollisions = true;
            f.Check(meshCollider.smoothSphereCollisions, "smoothSphereCollisions");
            meshCollider.sharedMesh = null;
            f.Check(meshCollider.sharedMesh == null, "sharedMesh cleared");
            return f.Text();
        }

        public static string Walk(CharacterController controller)
        {
            Failures f = new Failures();
            controller.Move(new Vector3(0, -1, 0));
            f.Check(controller.isGrounded, "grounded after falling");
            CollisionFlags flags = controller.Move(new Vector3(3, -0.1f, 0));
            f.Check((flags & CollisionFlags.Sides) != 0, "the wall is at the side");
            f.Equal(flags, controller.collisionFlags, "collisionFlags");
            controller.radius = 0.4f;
            f.Near(0.4f, controller.radius, 0, "radius");
            controller.slopeLimit = 30;
            f.Near(30, controller.slopeLimit, 0, "slopeLimit");
            return f.Text();
        }

        public static string Queries(Rigidbody body, Collider ground)
        {
            Failures f = new Failures();
            RaycastHit hit;
            f.Check(!Physics.Raycast(new Vector3(0, 10, 0), new Vector3(0, 0, 0), out hit), "a zero direction hits nothing");
            f.Check(Physics.Raycast(new Vector3(5, 10, 0), new Vector3(0, -5, 0), out hit), "down onto the ground");
            f.Check(hit.collider == ground, "the ground's collider");
            f.Near(10.0f, hit.distance, 1e-4f, "distance with a direction of length 5");
            RaycastHit[] none = Physics.RaycastAll(new Vector3(0, 100, 0), new Vector3(0, 1, 0));
            f.Check(none != null && none.Length == 0, "RaycastAll without a hit is an empty array");
            RaycastHit[] all = Physics.RaycastAll(new Vector3(0, 100, 0), new Vector3(0, -1, 0));
            f.Equal(2, all.Length, "RaycastAll through the body and the ground");
            Collider[] near = Physics.OverlapSphere(body.position, 0.1f);
            f.Check(near.Length == 1 && near[0].attachedRigidbody == body, "OverlapSphere finds the body's collider");
            f.Check(Physics.CheckSphere(new Vector3(0, -0.5f, 0), 0.1f), "CheckSphere inside the ground");

            Physics.penetrationPenaltyForce = 5;
            f.Equal(0.0f, Physics.penetrationPenaltyForce, "penetrationPenaltyForce");
            Vector3 gravity = Physics.gravity;
            Physics.gravity = new Vector3(0, -20, 0);
            f.Near(new Vector3(0, -20, 0), Physics.gravity, 0, "gravity");
            Physics.gravity = gravity;

            body.mass = 2;
            f.Near(2, body.mass, 0, "mass");
            body.useGravity = false;
            body.AddForce(new Vector3(4, 0, 0), ForceMode.Impulse);
            f.Near(new Vector3(2, 0, 0), body.velocity, 1e-3f, "impulse over the mass");
            body.constraints = RigidbodyConstraints.FreezeRotation | RigidbodyConstraints.FreezePositionY;
            f.Equal(RigidbodyConstraints.FreezeRotation | RigidbodyConstraints.FreezePositionY, body.constraints, "constraints");
            f.Check(body.freezeRotation, "freezeRotation");
            body.interpolation = RigidbodyInterpolation.Interpolate;
            f.Equal(RigidbodyInterpolation.Interpolate, body.interpolation, "interpolation");
            PhysicMaterial own = ground.material;
            f.Equal("Default (Instance)", own.name, "a collider's own material");
            f.Check(ground.material == own && ground.sharedMaterial == own, "the instance is kept and shared");
            PhysicMaterial bouncy = new PhysicMaterial("Bouncy");
            bouncy.bounciness = 0.75f;
            bouncy.frictionCombine = PhysicMaterialCombine.Maximum;
            f.Near(0.75f, bouncy.bounciness, 0, "bounciness");
            f.Equal(PhysicMaterialCombine.Maximum, bouncy.frictionCombine, "frictionCombine");
            ground.sharedMaterial = bouncy;
            f.Check(ground.sharedMaterial == bouncy, "sharedMaterial");
            f.Equal("Bouncy", bouncy.name, "name");

            body.position = new Vector3(0, 3, 0);
            f.Check(body.SweepTest(new Vector3(0, -1, 0), out hit), "sweep down");
            f.Near(2.5f, hit.distance, 1e-3f, "sweep distance");
            f.Check(hit.collider == ground, "sweep meets the ground");
            return f.Text();
        }
    }
}
