using System;
using KorvuEngine;

namespace KorvuTests
{
    // Probes of the cloth script API; each answers the checks that failed.
    public static class ClothBindingProbes
    {
        // Every accessor of an interactive cloth (and of the Cloth base) round-trips; values out
        // of range come back clamped, or unchanged where they are refused.
        public static string Interactive(InteractiveCloth cloth, Mesh mesh, Collider collider)
        {
            Failures f = new Failures();
            cloth.bendingStiffness = 0.25f;
            f.Near(0.25f, cloth.bendingStiffness, 0, "bendingStiffness");
            cloth.bendingStiffness = 3;
            f.Near(1, cloth.bendingStiffness, 0, "bendingStiffness above 1");
            cloth.stretchingStiffness = 0.5f;
            f.Near(0.5f, cloth.stretchingStiffness, 0, "stretchingStiffness");
            cloth.stretchingStiffness = 0;
            f.Near(0.5f, cloth.stretchingStiffness, 0, "a refused stretchingStiffness keeps the old one");
            cloth.damping = 0.125f;
            f.Near(0.125f, cloth.damping, 0, "damping");
            cloth.thickness = 0.75f;
            f.Near(0.75f, cloth.thickness, 0, "thickness");
            cloth.useGravity = false;
            f.Check(!cloth.useGravity, "useGravity");
            cloth.selfCollision = true;
            f.Check(cloth.selfCollision, "selfCollision");
            cloth.externalAcceleration = new Vector3(1, 2, 3);
            f.Near(new Vector3(1, 2, 3), cloth.externalAcceleration, 0, "externalAcceleration");
            cloth.randomAcceleration = new Vector3(0, 4, 0);
            f.Near(new Vector3(0, 4, 0), cloth.randomAcceleration, 0, "randomAcceleration");
            cloth.enabled = false;
            f.Check(!cloth.enabled, "enabled");
            cloth.enabled = true;
            f.Check(cloth.enabled, "enabled again");

            cloth.friction = 0.375f;
            f.Near(0.375f, cloth.friction, 0, "friction");
            cloth.density = 2.5f;
            f.Near(2.5f, cloth.density, 0, "density");
            cloth.density = -1;
            f.Near(2.5f, cloth.density, 0, "a refused density keeps the old one");
            cloth.pressure = 1.5f;
            f.Near(1.5f, cloth.pressure, 0, "pressure");
            cloth.pressure = -2;
            f.Near(0, cloth.pressure, 0, "pressure below 0");
            cloth.collisionResponse = 0.5f;
            f.Near(0.5f, cloth.collisionResponse, 0, "collisionResponse");
            cloth.attachmentTearFactor = 2;
            f.Near(2, cloth.attachmentTearFactor, 0, "attachmentTearFactor");
            cloth.attachmentResponse = 0.625f;
            f.Near(0.625f, cloth.attachmentResponse, 0, "attachmentResponse");
            cloth.tearFactor = 0.5f;
            f.Near(0.5f, cloth.tearFactor, 0, "tearFactor");
            f.Check(!cloth.isTeared, "isTeared");

            cloth.mesh = mesh;
            f.Check(cloth.mesh == mesh, "mesh");
            // The cube's 24 particles with room for as many torn ones, those still zero.
            Vector3[] vertices = cloth.vertices;
            Vector3[] normals = cloth.normals;
            f.Equal(48, vertices.Length, "vertices of a tearable cloth");
            f.Equal(48, normals.Length, "normals of a tearable cloth");
            f.Check(vertices[0] != Vector3.zero && vertices[47] == Vector3.zero, "unused room is zero");
            cloth.AddForceAtPosition(new Vector3(0, 10, 0), Vector3.zero, 1);
            cloth.AttachToCollider(collider, true, true);
            cloth.AttachToCollider(null);
            cloth.DetachFromCollider(collider);
            cloth.DetachFromCollider(null);
            cloth.mesh = null;
            f.Check(cloth.mesh == null, "no mesh");
            return f.Text();
        }

        // The skinned cloth's coefficients cross as records; a wrong count is refused.
        public static string Skinned(SkinnedCloth cloth)
        {
            Failures f = new Failures();
            ClothSkinningCoefficient[] coefficients = cloth.coefficients;
            f.Equal(3, coefficients.Length, "one coefficient per vertex");
            coefficients[1].maxDistance = 0.5f;
            coefficients[1].maxDistanceBias = -0.25f;
            coefficients[2].collisionSphereRadius = 2;
            coefficients[2].collisionSphereDistance = 0.125f;
            cloth.coefficients = coefficients;
            ClothSkinningCoefficient[] read = cloth.coefficients;
            f.Near(0.5f, read[1].maxDistance, 0, "maxDistance");
            f.Near(-0.25f, read[1].maxDistanceBias, 0, "maxDistanceBias");
            f.Near(2, read[2].collisionSphereRadius, 0, "collisionSphereRadius");
            f.Near(0.125f, read[2].collisionSphereDistance, 0, "collisionSphereDistance");
            cloth.coefficients = new ClothSkinningCoefficient[2];
            f.Near(0.5f, cloth.coefficients[1].maxDistance, 0, "a wrong count keeps the coefficients");
            cloth.worldVelocityScale = 0.25f;
            f.Near(0.25f, cloth.worldVelocityScale, 0, "worldVelocityScale");
            cloth.worldAccelerationScale = 2;
            f.Near(2, cloth.worldAccelerationScale, 0, "worldAccelerationScale");
            cloth.SetEnabledFading(false, 2);
            f.Check(cloth.enabled, "fading out leaves the cloth enabled until the fade ends");
            cloth.enabled = false;
            cloth.SetEnabledFading(true, 0);
            f.Check(cloth.enabled, "fading in enables the cloth");
            cloth.bendingStiffness = -1;
            f.Near(0, cloth.bendingStiffness, 0, "the base's setters on a skinned cloth");
            return f.Text();
        }

        public static string Renderer(ClothRenderer renderer)
        {
            Failures f = new Failures();
            f.Check(renderer.pauseWhenNotVisible, "paused when not visible by default");
            renderer.pauseWhenNotVisible = false;
            f.Check(!renderer.pauseWhenNotVisible, "pauseWhenNotVisible");
            return f.Text();
        }

        // A cloth whose component is gone.
        public static string Dead(Cloth cloth)
        {
            Failures f = new Failures();
            f.Throws<NullReferenceException>(() => { float unused = cloth.thickness; }, null, "thickness");
            f.Throws<NullReferenceException>(() => cloth.useGravity = true, null, "useGravity");
            return f.Text();
        }
    }
}
