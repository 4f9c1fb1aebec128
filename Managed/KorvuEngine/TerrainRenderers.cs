using System;
using System.Runtime.InteropServices;

namespace KorvuEngine
{
    // The native renderers the Terrain component drives: each wrapper holds its native renderer in
    // m_Ptr from construction until Dispose (Cleanup for trees).
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class TerrainRenderer : IDisposable
    {
#pragma warning disable 649 // set by the engine
        internal IntPtr m_Ptr;
#pragma warning restore 649

        public TerrainRenderer(int instanceID, TerrainData terrainData, Vector3 position, int lightmapIndex)
        {
            INTERNAL_CALL_TerrainRenderer(this, instanceID, terrainData, ref position, lightmapIndex);
        }

        // Selection for the camera: patches whose projected error passes pixelError are split, down
        // to maxLodLevel; patches within splatDistance are drawn with their layers.
        public void RenderStep1(Camera camera, int maxLodLevel, float tau, float splatDistance)
        {
            Internal_RenderStep1(camera, maxLodLevel, tau, splatDistance, 0);
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class DetailRenderer : IDisposable
    {
#pragma warning disable 649 // set by the engine
        internal IntPtr m_Ptr;
#pragma warning restore 649

        public DetailRenderer(TerrainData terrainData, Vector3 position, int lightmapIndex)
        {
            INTERNAL_CALL_DetailRenderer(this, terrainData, ref position, lightmapIndex);
        }
    }

    // What TreeRenderer.Render draws with, in the order the engine reads it.
    [StructLayout(LayoutKind.Sequential)]
    public struct TreeRenderArguments
    {
        public Camera camera;
        public Light[] lights;
        public float meshTreeDistance;
        public float billboardDistance;
        public float crossFadeLength;
        public int maximumMeshTrees;
        public int layer;
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class TreeRenderer
    {
#pragma warning disable 649 // set by the engine
        internal IntPtr m_Ptr;
#pragma warning restore 649

        public TreeRenderer(TerrainData terrainData, Vector3 position, int lightmapIndex)
        {
            INTERNAL_CALL_TreeRenderer(this, terrainData, ref position, lightmapIndex);
        }

        public void Render(Camera camera, Light[] lights, float meshTreeDistance, float billboardDistance,
                           float crossFadeLength, int maximumMeshTrees, int layer)
        {
            TreeRenderArguments arguments;
            arguments.camera = camera;
            arguments.lights = lights;
            arguments.meshTreeDistance = meshTreeDistance;
            arguments.billboardDistance = billboardDistance;
            arguments.crossFadeLength = crossFadeLength;
            arguments.maximumMeshTrees = maximumMeshTrees;
            arguments.layer = layer;
            Render(ref arguments);
        }

        public void RemoveTrees(Vector2 position, float radius, int prototypeIndex)
        {
            INTERNAL_CALL_RemoveTrees(this, ref position, radius, prototypeIndex);
        }
    }
}
