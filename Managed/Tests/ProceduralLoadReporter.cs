using KorvuEngine;

namespace KorvuTests
{
    // On an object whose renderer draws a procedural material: logs at Awake, before the first
    // frame, whether the material is still being generated and the size of its main texture (0 until
    // an image arrived), as "[script] procedural at awake: processing False, texture 8x8".
    public class ProceduralLoadReporter : MonoBehaviour
    {
        void Awake()
        {
            Renderer drawn = (Renderer)GetComponent(typeof(MeshRenderer));
            ProceduralMaterial material = drawn != null ? drawn.sharedMaterial as ProceduralMaterial : null;
            if (material == null)
            {
                Debug.Log("[script] procedural at awake: no procedural material");
                return;
            }
            Texture texture = material.mainTexture;
            Debug.Log("[script] procedural at awake: processing " + material.isProcessing + ", texture " +
                      (texture == null ? "none" : texture.width + "x" + texture.height));
        }
    }
}
