namespace KorvuEngine
{
    public partial class GUIElement
    {
        // Whether the screen point (pixels, lower-left origin) is inside the element as the camera
        // (or the whole window, without a camera) draws it.
        public bool HitTest(Vector3 screenPosition, Camera camera)
        {
            return INTERNAL_CALL_HitTest(this, ref screenPosition, camera);
        }

        public bool HitTest(Vector3 screenPosition)
        {
            return INTERNAL_CALL_HitTest(this, ref screenPosition, null);
        }

        public Rect GetScreenRect()
        {
            return GetScreenRect(null);
        }
    }

    public sealed partial class GUIText
    {
        public Vector2 pixelOffset
        {
            get
            {
                Vector2 offset;
                Internal_GetPixelOffset(out offset);
                return offset;
            }
            set { INTERNAL_CALL_Internal_SetPixelOffset(this, ref value); }
        }
    }

    public partial class GUILayer
    {
        // The topmost GUI element under the screen point, or null.
        public GUIElement HitTest(Vector3 screenPosition)
        {
            return INTERNAL_CALL_HitTest(this, ref screenPosition);
        }
    }
}
