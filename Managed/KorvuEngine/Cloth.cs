namespace KorvuEngine
{
    public partial class InteractiveCloth
    {
        // Pushes the particles within radius of the position, fading with the distance.
        public void AddForceAtPosition(Vector3 force, Vector3 position, float radius, ForceMode mode = ForceMode.Force)
        {
            INTERNAL_CALL_AddForceAtPosition(this, ref force, ref position, radius, mode);
        }

        public void AttachToCollider(Collider collider) { AttachToCollider(collider, false, false); }
        public void AttachToCollider(Collider collider, bool tearable) { AttachToCollider(collider, tearable, false); }
    }
}
