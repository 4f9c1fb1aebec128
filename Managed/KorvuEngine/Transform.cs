using System.Runtime.CompilerServices;

namespace KorvuEngine
{
    // Position, rotation and scale of a game object, and its place in the hierarchy.
    public partial class Transform : Component
    {
        private const float kDegToRad = (float)(System.Math.PI / 180.0);

        public void LookAt(Vector3 worldPosition, Vector3 worldUp)
        {
            INTERNAL_CALL_LookAt(this, ref worldPosition, ref worldUp);
        }

        public void LookAt(Vector3 worldPosition)
        {
            LookAt(worldPosition, new Vector3(0, 1, 0));
        }

        public void LookAt(Transform target, Vector3 worldUp)
        {
            if (target)
                LookAt(target.position, worldUp);
        }

        public void LookAt(Transform target)
        {
            if (target)
                LookAt(target.position, new Vector3(0, 1, 0));
        }

        public Vector3 TransformDirection(Vector3 direction)
        {
            Vector3 result;
            INTERNAL_CALL_TransformDirection(this, ref direction, out result);
            return result;
        }

        public Vector3 InverseTransformDirection(Vector3 direction)
        {
            Vector3 result;
            INTERNAL_CALL_InverseTransformDirection(this, ref direction, out result);
            return result;
        }

        public Vector3 TransformPoint(Vector3 position)
        {
            Vector3 result;
            INTERNAL_CALL_TransformPoint(this, ref position, out result);
            return result;
        }

        public Vector3 InverseTransformPoint(Vector3 position)
        {
            Vector3 result;
            INTERNAL_CALL_InverseTransformPoint(this, ref position, out result);
            return result;
        }

        public void Translate(Vector3 translation)
        {
            Vector3 p = position;
            position = new Vector3(p.x + translation.x, p.y + translation.y, p.z + translation.z);
        }

        // Turns about a world-space axis through the transform's own position; degrees.
        public void RotateAround(Vector3 axis, float angle)
        {
            INTERNAL_CALL_RotateAround(this, ref axis, angle * kDegToRad);
        }

        // Turns about an axis in the transform's local space; degrees.
        public void RotateAroundLocal(Vector3 axis, float angle)
        {
            INTERNAL_CALL_RotateAroundLocal(this, ref axis, angle * kDegToRad);
        }

    }
}
