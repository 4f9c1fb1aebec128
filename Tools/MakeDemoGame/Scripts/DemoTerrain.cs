using KorvuEngine;

// The demo's landscape, on the "Terrain" game object of its first level: a terrain of a few hills
// behind the player, grass in the valleys and rock on the hilltops, and a handful of trees. The
// script makes everything at start (the terrain data, its two layers' textures and the trees'
// prefab), then adds the Terrain component that draws it and a collider.
public class DemoTerrain : MonoBehaviour
{
    private const int kResolution = 65;
    private static readonly Vector3 kSize = new Vector3(80, 14, 60);

    // Centre (normalized x, z), radius (normalized) and height (normalized) of each hill.
    private static readonly float[,] kHills = {
        { 0.2f, 0.75f, 0.22f, 0.85f },
        { 0.55f, 0.95f, 0.25f, 0.7f },
        { 0.85f, 0.7f, 0.2f, 0.6f },
        { 0.4f, 0.55f, 0.12f, 0.35f },
    };

    // Where the trees stand (normalized x, z), in the valleys in front of the hills.
    private static readonly float[,] kTrees = {
        { 0.3f, 0.3f }, { 0.36f, 0.38f }, { 0.62f, 0.33f }, { 0.7f, 0.42f }, { 0.45f, 0.2f }, { 0.25f, 0.45f },
        { 0.8f, 0.35f }, { 0.56f, 0.5f },
    };

    void Start()
    {
        TerrainData data = new TerrainData();
        data.heightmapResolution = kResolution;
        data.size = kSize;
        data.SetHeights(0, 0, Hills(data.heightmapWidth));
        PaintLayers(data);
        PlantTrees(data);

        Terrain terrain = (Terrain)gameObject.AddComponent(typeof(Terrain));
        terrain.terrainData = data;
        TerrainCollider collider = (TerrainCollider)gameObject.AddComponent(typeof(TerrainCollider));
        collider.terrainData = data;
        Debug.Log("Demo script: a terrain of " + data.heightmapWidth + " x " + data.heightmapHeight + " samples, " +
                  data.alphamapLayers + " layers and " + data.treeInstances.Length + " trees; the highest hill rises " +
                  terrain.SampleHeight(transform.position + new Vector3(0.2f * kSize.x, 0, 0.75f * kSize.z)).ToString("0.0") +
                  " units");
    }

    private static float[,] Hills(int side)
    {
        float[,] heights = new float[side, side];
        for (int y = 0; y < side; y++)
        {
            for (int x = 0; x < side; x++)
            {
                float u = x / (float)(side - 1), v = y / (float)(side - 1);
                float h = 0.04f;
                for (int i = 0; i < kHills.GetLength(0); i++)
                {
                    float du = (u - kHills[i, 0]) / kHills[i, 2], dv = (v - kHills[i, 1]) / kHills[i, 2];
                    h += kHills[i, 3] * Mathf.Exp(-(du * du + dv * dv));
                }
                heights[y, x] = Mathf.Clamp01(h);
            }
        }
        return heights;
    }

    // Grass below, rock on the heights and on the steep sides.
    private static void PaintLayers(TerrainData data)
    {
        SplatPrototype grass = new SplatPrototype();
        grass.texture = NoiseTexture(new Color(0.12f, 0.24f, 0.07f, 1), new Color(0.18f, 0.32f, 0.1f, 1), 1);
        grass.tileSize = new Vector2(6, 6);
        SplatPrototype rock = new SplatPrototype();
        rock.texture = NoiseTexture(new Color(0.22f, 0.2f, 0.19f, 1), new Color(0.34f, 0.31f, 0.28f, 1), 2);
        rock.tileSize = new Vector2(8, 8);
        data.splatPrototypes = new[] { grass, rock };
        data.alphamapResolution = 64;
        int side = data.alphamapResolution;
        float[,,] weights = new float[side, side, 2];
        for (int y = 0; y < side; y++)
        {
            for (int x = 0; x < side; x++)
            {
                float u = (x + 0.5f) / side, v = (y + 0.5f) / side;
                float height = data.GetInterpolatedHeight(u, v) / kSize.y;
                float steepness = data.GetSteepness(u, v);
                float rockWeight = Mathf.Clamp01(Mathf.Max((height - 0.45f) / 0.2f, (steepness - 25) / 15));
                weights[y, x, 0] = 1 - rockWeight;
                weights[y, x, 1] = rockWeight;
            }
        }
        data.SetAlphamaps(0, 0, weights);
        // The weights blend between mip levels too, alike on every device.
        for (int i = 0; i < data.alphamapTextureCount; i++)
            data.GetAlphamapTexture(i).filterMode = FilterMode.Trilinear;
    }

    private static Texture2D NoiseTexture(Color dark, Color light, int seed)
    {
        const int side = 64;
        Texture2D texture = new Texture2D(side, side);
        Color[] pixels = new Color[side * side];
        uint state = (uint)seed * 2654435761u + 1;
        for (int i = 0; i < pixels.Length; i++)
        {
            state = state * 1664525u + 1013904223u;
            float t = (state >> 8) / 16777216.0f;
            pixels[i] = Color.Lerp(dark, light, t);
        }
        texture.SetPixels(0, 0, side, side, pixels, 0);
        texture.Apply();
        // Blended between mip levels: every device samples such a texture alike.
        texture.filterMode = FilterMode.Trilinear;
        return texture;
    }

    private static void PlantTrees(TerrainData data)
    {
        TreePrototype prototype = new TreePrototype();
        prototype.prefab = TreePrefab();
        prototype.bendFactor = 0.3f;
        data.treePrototypes = new[] { prototype };
        for (int i = 0; i < kTrees.GetLength(0); i++)
        {
            TreeInstance tree = new TreeInstance();
            tree.position = new Vector3(kTrees[i, 0], 0, kTrees[i, 1]);
            tree.widthScale = 1 + 0.1f * (i % 3);
            tree.heightScale = 1 + 0.15f * (i % 4);
            tree.color = new Color32(255, 255, 255, 255);
            tree.lightmapColor = new Color32(255, 255, 255, 255);
            tree.prototypeIndex = 0;
            data.treeInstances = Append(data.treeInstances, tree);
        }
        data.RecalculateTreePositions();
    }

    private static TreeInstance[] Append(TreeInstance[] trees, TreeInstance tree)
    {
        TreeInstance[] more = new TreeInstance[trees.Length + 1];
        trees.CopyTo(more, 0);
        more[trees.Length] = tree;
        return more;
    }

    // A fir: a brown trunk under a green cone, lit, with the billboard shader the trees of a
    // terrain are drawn with from afar. The prefab itself stays inactive.
    private static GameObject TreePrefab()
    {
        const int sides = 8;
        Vector3[] vertices = new Vector3[2 * sides + sides + 1];
        int[] trunk = new int[sides * 6];
        int[] crown = new int[sides * 3 + sides * 3];
        for (int i = 0; i < sides; i++)
        {
            float angle = i * 2 * Mathf.PI / sides;
            float c = Mathf.Cos(angle), s = Mathf.Sin(angle);
            vertices[i] = new Vector3(0.15f * c, 0, 0.15f * s);
            vertices[sides + i] = new Vector3(0.15f * c, 1.2f, 0.15f * s);
            vertices[2 * sides + i] = new Vector3(1.1f * c, 1, 1.1f * s);
            int next = (i + 1) % sides;
            int[] quad = { i, sides + i, sides + next, i, sides + next, next };
            quad.CopyTo(trunk, i * 6);
            int apex = 3 * sides;
            crown[i * 3] = 2 * sides + i;
            crown[i * 3 + 1] = apex;
            crown[i * 3 + 2] = 2 * sides + next;
            crown[sides * 3 + i * 3] = 2 * sides + i;
            crown[sides * 3 + i * 3 + 1] = 2 * sides + next;
            crown[sides * 3 + i * 3 + 2] = 2 * sides;
        }
        vertices[3 * sides] = new Vector3(0, 4, 0);
        Mesh mesh = new Mesh();
        mesh.vertices = vertices;
        mesh.subMeshCount = 2;
        mesh.SetTriangles(trunk, 0);
        mesh.SetTriangles(crown, 1);
        mesh.RecalculateNormals();
        mesh.RecalculateBounds();

        GameObject prefab = new GameObject("Demo Fir");
        MeshFilter filter = (MeshFilter)prefab.AddComponent(typeof(MeshFilter));
        filter.sharedMesh = mesh;
        MeshRenderer renderer = (MeshRenderer)prefab.AddComponent(typeof(MeshRenderer));
        renderer.sharedMaterials = new[] { TreeMaterial(new Color(0.4f, 0.27f, 0.15f, 1)),
                                           TreeMaterial(new Color(0.12f, 0.4f, 0.16f, 1)) };
        prefab.active = false;
        return prefab;
    }

    private static Material TreeMaterial(Color colour)
    {
        Material material = new Material(
            "Shader \"Demo/Tree\" {\n" +
            "Properties { _Color (\"Main Color\", Color) = (1, 1, 1, 1) }\n" +
            "SubShader { Tags { \"BillboardShader\" = \"Hidden/TerrainEngine/BillboardTree\" }\n" +
            "Pass { Material { Diffuse [_Color] Ambient [_Color] } Lighting On } }\n" +
            "}\n");
        material.color = colour;
        return material;
    }
}
