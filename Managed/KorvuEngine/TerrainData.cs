using System;
using System.Runtime.InteropServices;

namespace KorvuEngine
{
    // One tree on a terrain, in the engine's own layout (36 bytes): scripts exchange whole arrays
    // of them byte for byte.
    [StructLayout(LayoutKind.Sequential)]
    public struct TreeInstance
    {
        // Normalized to the terrain: x and z across it, y a fraction of its height.
        public Vector3 position;
        public float widthScale;
        public float heightScale;
        public Color32 color;
        public Color32 lightmapColor;
        public int prototypeIndex;
        internal float temporaryDistance;
    }

    // A prefab that trees of a terrain are made of.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class TreePrototype
    {
        public GameObject prefab;
        public float bendFactor;
    }

    // A texture layer of a terrain and the world size of one tile of it.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class SplatPrototype
    {
        public Texture2D texture;
        public Vector2 tileSize = new Vector2(15, 15);
        public Vector2 tileOffset = new Vector2(0, 0);
    }

    public enum DetailRenderMode
    {
        GrassBillboard = 0,
        VertexLit = 1,
        Grass = 2,
    }

    // A kind of detail object (grass or a small mesh) strewn over a terrain.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class DetailPrototype
    {
        public GameObject prototype;
        public Texture2D prototypeTexture;
        public Color healthyColor = new Color(67 / 255f, 249 / 255f, 42 / 255f, 1);
        public Color dryColor = new Color(205 / 255f, 188 / 255f, 26 / 255f, 1);
        public float minWidth = 1;
        public float maxWidth = 2;
        public float minHeight = 1;
        public float maxHeight = 2;
        public float noiseSpread = 10;
        public float bendFactor = 0.1f;
        public DetailRenderMode renderMode = DetailRenderMode.Grass;
        // Not 0: the objects are the prototype game object's mesh, else quads of the texture.
        public int usePrototypeMesh;
    }

    // The heights, texture layers, details and trees of one terrain.
    public sealed partial class TerrainData : Object
    {
        public void SetHeights(int xBase, int yBase, float[,] heights)
        {
            if (heights == null)
                throw new NullReferenceException();
            Internal_SetHeights(xBase, yBase, heights.GetLength(1), heights.GetLength(0), heights);
        }

        // Heights whose patch errors wait for ComputeDelayedLod (trees keep their heights).
        public void SetHeightsDelayLOD(int xBase, int yBase, float[,] heights)
        {
            if (heights == null)
                throw new NullReferenceException();
            Internal_SetHeightsDelayLOD(xBase, yBase, heights.GetLength(1), heights.GetLength(0), heights);
        }

        // The weights of every layer: map[y, x, layer].
        public void SetAlphamaps(int x, int y, float[,,] map)
        {
            if (map == null)
                throw new NullReferenceException();
            if (map.GetLength(2) != alphamapLayers)
                throw new Exception("Float array size wrong (layers should be " + alphamapLayers + ")");
            Internal_SetAlphamaps(x, y, map.GetLength(1), map.GetLength(0), map);
        }

        public void SetDetailLayer(int xBase, int yBase, int layer, int[,] details)
        {
            if (details == null)
                throw new NullReferenceException();
            Internal_SetDetailLayer(xBase, yBase, details.GetLength(1), details.GetLength(0), layer, details);
        }

        // Removes the trees of the prototype (-1: of any) within radius of the normalized position.
        internal int RemoveTrees(Vector2 position, float radius, int prototypeIndex)
        {
            return INTERNAL_CALL_RemoveTrees(this, ref position, radius, prototypeIndex);
        }
    }
}
