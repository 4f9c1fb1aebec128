using System;
using KorvuEngine;
using Object = KorvuEngine.Object;

namespace KorvuTests
{
    // Probes of the terrain data and terrain collider script API; each answers the checks that
    // failed.
    public static class TerrainBindingProbes
    {
        private const string HeightsOutOfBounds = "Trying to access out-of-bounds terrain height information.";
        private const string AlphamapsOutOfBounds = "Trying to access out-of-bounds terrain alphamap information.";
        private const string DetailsOutOfBounds = "Trying to access out-of-bounds terrain detail information.";

        // The failures, once the objects the probe made are gone.
        private static string Done(Failures f, params Object[] made)
        {
            foreach (Object o in made)
                if (o != null)
                    Object.DestroyImmediate(o);
            return f.Text();
        }

        // A script-made terrain data of 33 samples a side, sized 32 x 10 x 64.
        private static TerrainData MakeData()
        {
            TerrainData data = new TerrainData();
            data.size = new Vector3(32, 10, 64);
            return data;
        }

        // The resolution is rounded to 16 x 2^n + 1 and held between 33 and 4097.
        public static string Resolution()
        {
            Failures f = new Failures();
            TerrainData data = new TerrainData();
            f.Equal(33, data.heightmapResolution, "a new terrain's resolution");
            int[,] cases = { { 100, 129 }, { 129, 129 }, { 300, 513 }, { 0, 33 }, { 33, 33 }, { 100000, 4097 } };
            for (int i = 0; i < cases.GetLength(0); i++)
            {
                data.heightmapResolution = cases[i, 0];
                f.Equal(cases[i, 1], data.heightmapResolution, "resolution " + cases[i, 0]);
                f.Equal(data.heightmapResolution, data.heightmapWidth, "width follows resolution " + cases[i, 0]);
                f.Equal(data.heightmapResolution, data.heightmapHeight, "height follows resolution " + cases[i, 0]);
            }
            data.heightmapResolution = 65;
            data.size = new Vector3(32, 10, 64);
            f.Near(new Vector3(0.5f, 10, 1), data.heightmapScale, 0, "scale of a 32 x 10 x 64 terrain");
            f.Near(new Vector3(32, 10, 64), data.size, 0, "size");
            data.size = new Vector3(float.NaN, 1, 1);
            f.Near(new Vector3(32, 10, 64), data.size, 0, "a size that is not a number is refused");
            return Done(f, data);
        }

        // Heights are quantised to 1/32766 and clamped to 0..1 (not-a-number to 0); GetHeights
        // answers them normalized, GetHeight in world units.
        public static string Heights()
        {
            Failures f = new Failures();
            TerrainData data = MakeData();
            float[] given = { 0.3f, 1.5f, -2, float.NaN, 0.5f, 1 };
            float[] stored = { 9830 / 32766f, 1, 0, 0, 0.5f, 1 };
            float[,] row = new float[1, given.Length];
            for (int i = 0; i < given.Length; i++)
                row[0, i] = given[i];
            data.SetHeights(2, 3, row);
            float[,] read = data.GetHeights(2, 3, given.Length, 1);
            f.Equal(1, read.GetLength(0), "rows read");
            f.Equal(given.Length, read.GetLength(1), "columns read");
            for (int i = 0; i < given.Length; i++)
            {
                f.Near(stored[i], read[0, i], 0, "height " + given[i]);
                f.Near(stored[i] * 10, data.GetHeight(2 + i, 3), 1e-5f, "world height " + given[i]);
            }
            f.Near(0, data.GetHeight(-5, 3), 0, "GetHeight clamps x into the grid");
            f.Near(3, data.GetHeight(100, 3) + 3, 0, "GetHeight clamps to the last column, which is flat");
            f.Near(0, data.GetHeight(7, -100), 0, "GetHeight clamps z to the first row, which is flat");

            float[,] all = data.GetHeights(0, 0, data.heightmapWidth, data.heightmapHeight);
            f.Equal(33, all.GetLength(0), "whole heightmap rows");
            f.Equal(33, all.GetLength(1), "whole heightmap columns");
            f.Near(stored[0], all[3, 2], 0, "[y, x] of the whole heightmap");
            return Done(f, data);
        }

        // A ramp rising along x: the interpolated height follows it between samples, the normal
        // leans back against it and the steepness is its angle.
        public static string Slopes()
        {
            Failures f = new Failures();
            TerrainData data = MakeData();
            int side = data.heightmapWidth;
            float[,] ramp = new float[side, side];
            for (int y = 0; y < side; y++)
                for (int x = 0; x < side; x++)
                    ramp[y, x] = x / 32f;
            data.SetHeights(0, 0, ramp);
            // x 1 world unit per sample (32 samples over 32 units) climbs 10 / 32.
            f.Near(5.15625f, data.GetInterpolatedHeight(16.5f / 32, 0.5f), 1e-3f, "between samples");
            f.Near(0, data.GetInterpolatedHeight(0, 0), 1e-4f, "the low corner");
            f.Near(10, data.GetInterpolatedHeight(1, 1), 1e-4f, "the high corner");
            float steepness = data.GetSteepness(0.5f, 0.5f);
            f.Check(steepness > 5 && steepness < 45, "steepness of the ramp: " + steepness);
            f.Near(steepness, data.GetSteepness(0.25f, 0.75f), 0.05f, "the ramp is equally steep everywhere inside");
            Vector3 normal = data.GetInterpolatedNormal(0.5f, 0.5f);
            f.Check(normal.x < 0 && normal.y > 0 && Math.Abs(normal.z) < 1e-4f, "the normal leans against the ramp: " + normal);
            f.Near(1, normal.magnitude, 1e-4f, "the normal is a unit vector");
            // Coordinates that are not numbers or lie far outside read clamped samples.
            data.GetInterpolatedHeight(float.NaN, float.PositiveInfinity);
            f.Near(data.GetSteepness(0, 0.5f), data.GetSteepness(-1e30f, 0.5f), 0, "far before the ramp, its edge");
            f.Near(0, data.GetInterpolatedNormal(float.NaN, 0.5f).x - data.GetInterpolatedNormal(0, 0.5f).x, 0, "not a number, the edge");
            f.Near(10, data.GetInterpolatedHeight(1e30f, 0.5f), 1e-3f, "far past the ramp the last column");
            return Done(f, data);
        }

        // Blocks outside the heightmap are refused before anything is read or written.
        public static string HeightBounds()
        {
            Failures f = new Failures();
            TerrainData data = MakeData();
            int side = data.heightmapWidth;
            int[][] reads = {
                new[] { 1, 0, side, 1 }, new[] { 0, 1, 1, side }, new[] { -1, 0, 1, 1 }, new[] { 0, -1, 1, 1 },
                new[] { 0, 0, -1, 1 }, new[] { 0, 0, 1, -5 }, new[] { side, 0, 1, 1 }, new[] { 0, 0, int.MaxValue, 1 },
            };
            foreach (int[] block in reads)
            {
                int[] b = block;
                f.Throws<KorvuException>(() => data.GetHeights(b[0], b[1], b[2], b[3]), HeightsOutOfBounds,
                                         "GetHeights(" + string.Join(", ", b) + ")");
            }
            int[][] writes = { new[] { 1, 0, side, 1 }, new[] { -1, 0, 1, 1 }, new[] { 0, side - 1, 1, 2 } };
            foreach (int[] block in writes)
            {
                int[] b = block;
                float[,] ones = new float[b[3], b[2]];
                for (int y = 0; y < b[3]; y++)
                    for (int x = 0; x < b[2]; x++)
                        ones[y, x] = 1;
                f.Throws<KorvuException>(() => data.SetHeights(b[0], b[1], ones), HeightsOutOfBounds,
                                         "SetHeights(" + string.Join(", ", b) + ")");
                f.Throws<KorvuException>(() => data.SetHeightsDelayLOD(b[0], b[1], ones), HeightsOutOfBounds,
                                         "SetHeightsDelayLOD(" + string.Join(", ", b) + ")");
            }
            float[,] after = data.GetHeights(0, 0, side, side);
            foreach (float h in after)
                if (h != 0)
                {
                    f.Check(false, "a refused block changed the heights");
                    break;
                }
            f.Throws<NullReferenceException>(() => data.SetHeights(0, 0, null), null, "SetHeights(null)");
            f.Equal(0, data.GetHeights(4, 4, 0, 0).Length, "an empty block");
            return Done(f, data);
        }

        // Delayed heights wait for ComputeDelayedLod, which lists the patches it recomputed.
        public static string DelayedLod()
        {
            Failures f = new Failures();
            TerrainData data = MakeData();
            f.Equal(0, data.ComputeDelayedLod().Length, "nothing delayed");
            data.SetHeightsDelayLOD(0, 0, new float[,] { { 1 } });
            int[] patches = data.ComputeDelayedLod();
            f.Check(patches.Length > 0, "the patches of a delayed edit");
            f.Equal(0, data.ComputeDelayedLod().Length, "computed once");
            return Done(f, data);
        }

        // The dead terrain data raises NullReferenceException; GetHeights tests the origin first.
        public static string Dead()
        {
            Failures f = new Failures();
            TerrainData data = MakeData();
            Object.DestroyImmediate(data);
            f.Throws<NullReferenceException>(() => { int w = data.heightmapWidth; }, null, "heightmapWidth");
            f.Throws<NullReferenceException>(() => data.GetHeights(0, 0, 1, 1), null, "GetHeights");
            f.Throws<KorvuException>(() => data.GetHeights(-1, 0, 1, 1), HeightsOutOfBounds, "GetHeights(-1, ...)");
            f.Throws<NullReferenceException>(() => { TreeInstance[] t = data.treeInstances; }, null, "treeInstances");
            return f.Text();
        }

        // Two layers: weights round-trip to 8 bits, blocks outside the maps and arrays of another
        // layer count are refused, the resolution is held to 16..2048.
        public static string Alphamaps()
        {
            Failures f = new Failures();
            Texture2D texture = new Texture2D(4, 4);
            TerrainData data = MakeData();
            SplatPrototype grass = new SplatPrototype();
            grass.texture = texture;
            grass.tileSize = new Vector2(4, 8);
            grass.tileOffset = new Vector2(1, 2);
            SplatPrototype rock = new SplatPrototype();
            data.splatPrototypes = new[] { grass, rock };
            f.Equal(2, data.alphamapLayers, "layers");
            f.Equal(1, data.alphamapTextureCount, "alpha textures for two layers");
            data.alphamapResolution = 8;
            f.Equal(16, data.alphamapResolution, "resolution held at 16");
            f.Equal(16, data.alphamapWidth, "width");
            f.Equal(16, data.alphamapHeight, "height");
            data.alphamapResolution = 5000;
            f.Equal(2048, data.alphamapResolution, "resolution held at 2048");
            data.alphamapResolution = 32;
            data.baseMapResolution = 1;
            f.Equal(16, data.baseMapResolution, "base map resolution held at 16");

            float[,,] fresh = data.GetAlphamaps(0, 0, 32, 32);
            f.Equal(32, fresh.GetLength(0), "rows");
            f.Equal(2, fresh.GetLength(2), "layers read");
            f.Near(1, fresh[5, 7, 0], 0, "a new map weighs the first layer fully");
            f.Near(0, fresh[5, 7, 1], 0, "and the second not at all");

            float[,,] block = new float[2, 3, 2];
            for (int y = 0; y < 2; y++)
                for (int x = 0; x < 3; x++)
                {
                    block[y, x, 0] = 0.25f;
                    block[y, x, 1] = 0.75f;
                }
            data.SetAlphamaps(4, 6, block);
            float[,,] read = data.GetAlphamaps(4, 6, 3, 2);
            f.Near(0.25f, read[1, 2, 0], 1 / 255f, "weight of layer 0");
            f.Near(0.75f, read[1, 2, 1], 1 / 255f, "weight of layer 1");
            f.Near(1, data.GetAlphamaps(3, 6, 1, 1)[0, 0, 0], 0, "beside the block");

            int[][] outside = { new[] { 31, 0, 2, 1 }, new[] { -1, 0, 1, 1 }, new[] { 0, 0, 1, -1 }, new[] { 0, 32, 1, 1 } };
            foreach (int[] b in outside)
            {
                int[] c = b;
                f.Throws<KorvuException>(() => data.GetAlphamaps(c[0], c[1], c[2], c[3]), AlphamapsOutOfBounds,
                                         "GetAlphamaps(" + string.Join(", ", c) + ")");
            }
            f.Throws<KorvuException>(() => data.SetAlphamaps(31, 31, new float[2, 2, 2]), AlphamapsOutOfBounds,
                                     "SetAlphamaps past the corner");
            f.Throws<Exception>(() => data.SetAlphamaps(0, 0, new float[1, 1, 3]),
                                "Float array size wrong (layers should be 2)", "SetAlphamaps with three layers");
            f.Check(data.GetAlphamapTexture(0) != null, "alpha texture 0");
            f.Check(data.GetAlphamapTexture(1) == null, "no alpha texture 1");
            f.Check(data.GetAlphamapTexture(-1) == null, "no alpha texture -1");

            SplatPrototype[] back = data.splatPrototypes;
            f.Equal(2, back.Length, "prototypes read");
            f.Check(back[0].texture == texture, "texture");
            f.Near(4, back[0].tileSize.x, 0, "tileSize.x");
            f.Near(8, back[0].tileSize.y, 0, "tileSize.y");
            f.Near(2, back[0].tileOffset.y, 0, "tileOffset.y");
            f.Check(back[1].texture == null, "no texture");
            return Done(f, data, texture);
        }

        // Null arrays and null elements raise before anything changes; a tile side of 0 takes the
        // default.
        public static string SplatEdges()
        {
            Failures f = new Failures();
            TerrainData data = MakeData();
            SplatPrototype first = new SplatPrototype();
            first.tileSize = new Vector2(3, 3);
            data.splatPrototypes = new[] { first };
            f.Throws<NullReferenceException>(() => data.splatPrototypes = null, null, "null splat array");
            f.Throws<NullReferenceException>(() => data.splatPrototypes = new[] { new SplatPrototype(), null }, "",
                                             "a null splat element");
            f.Equal(1, data.splatPrototypes.Length, "the old layers stay");
            f.Near(3, data.splatPrototypes[0].tileSize.x, 0, "the old layer stays");

            SplatPrototype flat = new SplatPrototype();
            flat.tileSize = new Vector2(0, float.NaN);
            data.splatPrototypes = new[] { flat };
            f.Near(15, data.splatPrototypes[0].tileSize.x, 0, "a tile width of 0");
            f.Near(15, data.splatPrototypes[0].tileSize.y, 0, "a tile height that is not a number");
            return Done(f, data);
        }

        // Tree prototypes and instances round-trip; instances cross byte for byte, positions and
        // prototype indices held to the terrain and its prototypes.
        public static string Trees()
        {
            Failures f = new Failures();
            GameObject prefab = new GameObject("Tree");
            TerrainData data = MakeData();
            f.Check(!data.HasTreeInstances(), "no trees at first");
            TreePrototype prototype = new TreePrototype();
            prototype.prefab = prefab;
            prototype.bendFactor = 0.5f;
            data.treePrototypes = new[] { prototype, new TreePrototype() };
            TreePrototype[] back = data.treePrototypes;
            f.Equal(2, back.Length, "prototypes read");
            f.Check(back[0].prefab == prefab, "prefab");
            f.Near(0.5f, back[0].bendFactor, 0, "bendFactor");
            f.Check(back[1].prefab == null, "no prefab");
            f.Throws<NullReferenceException>(() => data.treePrototypes = null, null, "null tree prototypes");
            f.Throws<NullReferenceException>(() => data.treePrototypes = new TreePrototype[] { null }, "",
                                             "a null tree prototype");
            f.Equal(2, data.treePrototypes.Length, "the old prototypes stay");

            TreeInstance a = new TreeInstance();
            a.position = new Vector3(0.25f, 0.5f, 0.75f);
            a.widthScale = 1.5f;
            a.heightScale = 2;
            a.color = new Color32(10, 20, 30, 40);
            a.lightmapColor = new Color32(50, 60, 70, 80);
            a.prototypeIndex = 1;
            TreeInstance b = a;
            b.position = new Vector3(2, float.NaN, -1);
            b.prototypeIndex = 7;
            data.treeInstances = new[] { a, b };
            TreeInstance[] trees = data.treeInstances;
            f.Equal(2, trees.Length, "instances read");
            f.Near(a.position, trees[0].position, 0, "position");
            f.Near(1.5f, trees[0].widthScale, 0, "widthScale");
            f.Near(2, trees[0].heightScale, 0, "heightScale");
            f.Equal(30, (int)trees[0].color.b, "color");
            f.Equal(80, (int)trees[0].lightmapColor.a, "lightmapColor");
            f.Equal(1, trees[0].prototypeIndex, "prototypeIndex");
            f.Near(new Vector3(1, 0, 0), trees[1].position, 0, "a position held to the terrain");
            f.Equal(1, trees[1].prototypeIndex, "a prototype index held to the prototypes");
            f.Check(data.HasTreeInstances(), "trees");
            f.Throws<NullReferenceException>(() => data.treeInstances = null, null, "null instances");
            f.Equal(2, data.treeInstances.Length, "the old instances stay");
            data.treeInstances = new TreeInstance[0];
            f.Check(!data.HasTreeInstances(), "no trees again");
            return Done(f, data, prefab);
        }

        // Trees stand on the surface after SetHeights and after RecalculateTreePositions, and keep
        // their heights through a delayed edit.
        public static string TreesFollowHeights()
        {
            Failures f = new Failures();
            TerrainData data = MakeData();
            data.treePrototypes = new[] { new TreePrototype() };
            TreeInstance tree = new TreeInstance();
            tree.position = new Vector3(0.5f, 0.9f, 0.5f);
            tree.prototypeIndex = 0;
            data.treeInstances = new[] { tree };
            int side = data.heightmapWidth;
            float[,] level = new float[side, side];
            for (int y = 0; y < side; y++)
                for (int x = 0; x < side; x++)
                    level[y, x] = 0.5f;
            data.SetHeights(0, 0, level);
            f.Near(0.5f, data.treeInstances[0].position.y, 1e-4f, "on the surface after SetHeights");
            for (int y = 0; y < side; y++)
                for (int x = 0; x < side; x++)
                    level[y, x] = 0.25f;
            data.SetHeightsDelayLOD(0, 0, level);
            f.Near(0.5f, data.treeInstances[0].position.y, 1e-4f, "kept through a delayed edit");
            data.RecalculateTreePositions();
            f.Near(0.25f, data.treeInstances[0].position.y, 1e-4f, "on the surface after recalculating");
            return Done(f, data);
        }

        // Detail resolution, prototypes and layers, and the waving grass.
        public static string Details()
        {
            Failures f = new Failures();
            GameObject prototypeObject = new GameObject("Stone");
            Texture2D texture = new Texture2D(4, 4);
            TerrainData data = MakeData();
            data.SetDetailResolution(64, 16);
            f.Equal(64, data.detailResolution, "detailResolution");
            f.Equal(64, data.detailWidth, "detailWidth");
            f.Equal(64, data.detailHeight, "detailHeight");
            f.Throws<KorvuException>(() => data.SetDetailResolution(8200, 8),
                                     "Detail resolution 8200 with 8 per patch needs 1025 x 1025 detail patches; " +
                                         "a terrain holds at most 1024 x 1024",
                                     "a grid too large to hold");
            f.Equal(64, data.detailResolution, "the grid stays");

            DetailPrototype grass = new DetailPrototype();
            grass.prototypeTexture = texture;
            grass.minWidth = 0.5f;
            grass.maxHeight = 3;
            grass.healthyColor = new Color(0.1f, 0.2f, 0.3f, 1);
            grass.renderMode = DetailRenderMode.GrassBillboard;
            DetailPrototype stone = new DetailPrototype();
            stone.prototype = prototypeObject;
            stone.usePrototypeMesh = 1;
            stone.renderMode = DetailRenderMode.VertexLit;
            data.detailPrototypes = new[] { grass, stone };
            DetailPrototype[] back = data.detailPrototypes;
            f.Equal(2, back.Length, "prototypes read");
            f.Check(back[0].prototypeTexture == texture, "prototypeTexture");
            f.Near(0.5f, back[0].minWidth, 0, "minWidth");
            f.Near(3, back[0].maxHeight, 0, "maxHeight");
            f.Near(0.2f, back[0].healthyColor.g, 0, "healthyColor");
            f.Equal(DetailRenderMode.GrassBillboard, back[0].renderMode, "renderMode");
            f.Check(back[1].prototype == prototypeObject, "prototype");
            f.Equal(1, back[1].usePrototypeMesh, "usePrototypeMesh");
            f.Throws<NullReferenceException>(() => data.detailPrototypes = null, null, "null detail prototypes");
            f.Throws<NullReferenceException>(() => data.detailPrototypes = new DetailPrototype[] { grass, null }, "",
                                             "a null detail prototype");
            f.Equal(2, data.detailPrototypes.Length, "the old prototypes stay");

            int[,] counts = new int[3, 4];
            for (int y = 0; y < 3; y++)
                for (int x = 0; x < 4; x++)
                    counts[y, x] = x + 10 * y;
            data.SetDetailLayer(14, 20, 1, counts);
            int[,] read = data.GetDetailLayer(14, 20, 4, 3, 1);
            f.Equal(23, read[2, 3], "a count across a patch border");
            f.Equal(0, data.GetDetailLayer(14, 20, 4, 3, 0)[2, 3], "another layer");
            int[] layers = data.GetSupportedLayers(0, 0, 64, 64);
            f.Equal(1, layers.Length, "supported layers");
            f.Equal(1, layers.Length > 0 ? layers[0] : -1, "the layer with objects");
            f.Throws<KorvuException>(() => data.GetDetailLayer(0, 0, 65, 1, 1), DetailsOutOfBounds, "a wider block");
            f.Throws<KorvuException>(() => data.GetDetailLayer(0, 0, 1, -1, 1), DetailsOutOfBounds, "a negative block");

            data.wavingGrassStrength = 0.25f;
            data.wavingGrassAmount = 0.75f;
            data.wavingGrassSpeed = 2;
            data.wavingGrassTint = new Color(0.1f, 0.2f, 0.3f, 0.4f);
            f.Near(0.25f, data.wavingGrassStrength, 0, "wavingGrassStrength");
            f.Near(0.75f, data.wavingGrassAmount, 0, "wavingGrassAmount");
            f.Near(2, data.wavingGrassSpeed, 0, "wavingGrassSpeed");
            f.Near(0.4f, data.wavingGrassTint.a, 0, "wavingGrassTint");
            return Done(f, data, prototypeObject, texture);
        }

        // A terrain data of 20 x 10 x 20 whose surface lies 2.5 high, used by the collider.
        public static string GiveTerrain(TerrainCollider collider)
        {
            Failures f = new Failures();
            TerrainData data = new TerrainData();
            data.size = new Vector3(20, 10, 20);
            int side = data.heightmapWidth;
            float[,] level = new float[side, side];
            for (int y = 0; y < side; y++)
                for (int x = 0; x < side; x++)
                    level[y, x] = 0.25f;
            data.SetHeights(0, 0, level);
            f.Check(collider.terrainData == null, "no terrain data at first");
            collider.terrainData = data;
            f.Check(collider.terrainData == data, "terrainData");
            return f.Text();
        }
    }
}
