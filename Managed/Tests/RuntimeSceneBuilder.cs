using KorvuEngine;

namespace KorvuTests
{
    // Builds a camera and a green quad at run time (a mesh, a material from shader text and the
    // components that draw them), then asks for a screenshot "frame.png" a few frames later and logs
    // "[script] screenshot requested <frame>".
    public class RuntimeSceneBuilder : MonoBehaviour
    {
        private const int kFrameToCapture = 5;
        private const string kShader =
            "Shader \"Script/Flat\" { Properties { _Color (\"Main Color\", Color) = (1, 1, 1, 1) } " +
            "SubShader { Pass { Color [_Color] } } }";
        private int m_Updates;

        void Start()
        {
            GameObject cameraObject = new GameObject("Script Camera", typeof(Camera));
            cameraObject.transform.position = new Vector3(0f, 0f, -5f);
            Camera cam = (Camera)cameraObject.GetComponent(typeof(Camera));
            cam.clearFlags = CameraClearFlags.SolidColor;
            cam.backgroundColor = new Color(0.2f, 0.4f, 0.8f, 1f);

            Mesh mesh = new Mesh();
            mesh.vertices = new Vector3[] {
                new Vector3(-1f, -1f, 0f), new Vector3(-1f, 1f, 0f), new Vector3(1f, 1f, 0f), new Vector3(1f, -1f, 0f) };
            // Both windings, so the quad shows whichever side faces the camera.
            mesh.triangles = new int[] { 0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2 };
            mesh.RecalculateBounds();

            Material material = new Material(kShader);
            material.color = new Color(0f, 1f, 0f, 1f);

            GameObject quad = new GameObject("Script Quad", typeof(MeshFilter), typeof(MeshRenderer));
            ((MeshFilter)quad.GetComponent(typeof(MeshFilter))).sharedMesh = mesh;
            ((Renderer)quad.GetComponent(typeof(MeshRenderer))).sharedMaterial = material;
            Debug.Log("[script] scene built " + Camera.allCameras.Length);
        }

        void Update()
        {
            if (++m_Updates != kFrameToCapture)
                return;
            Application.CaptureScreenshot("frame.png");
            Debug.Log("[script] screenshot requested " + Time.frameCount);
        }
    }
}
