using System;
using KorvuEngine;
using Object = KorvuEngine.Object;

namespace KorvuTests
{
    // Probes of the terrain renderers' wrappers, wind zones, trees and the Terrain component; each
    // answers the checks that failed.
    public static class TerrainComponentProbes
    {
        private static TerrainData MakeData()
        {
            TerrainData data = new TerrainData();
            data.size = new Vector3(32, 10, 32);
            return data;
        }

        // The renderers' native halves live from construction to disposal; calls after it raise.
        public static string Renderers(Camera camera)
        {
            Failures f = new Failures();
            TerrainData data = MakeData();
            TerrainRenderer terrain = new TerrainRenderer(0, data, Vector3.zero, 3);
            f.Equal(3, terrain.lightmapIndex, "terrain lightmapIndex");
            terrain.lightmapIndex = 5;
            f.Equal(5, terrain.lightmapIndex, "terrain lightmapIndex set");
            f.Check(terrain.terrainData == data, "terrainData");
            terrain.terrainData = null;
            f.Check(terrain.terrainData == null, "terrainData set to null");
            terrain.terrainData = data;
            terrain.SetNeighbors(null, terrain, null, null);
            terrain.SetNeighbors(null, null, null, null);
            terrain.ReloadAll();
            terrain.ReloadBounds();
            terrain.ReloadPrecomputedError();
            terrain.RenderStep1(null, 0, 5, 100);
            terrain.RenderStep2();
            terrain.RenderStep3(null, 0, true);
            terrain.SetLightmapSize(512);
            terrain.Dispose();
            f.Throws<NullReferenceException>(() => terrain.ReloadAll(), null, "ReloadAll after Dispose");
            f.Throws<NullReferenceException>(() => { int i = terrain.lightmapIndex; }, null, "lightmapIndex after Dispose");
            terrain.Dispose();

            DetailRenderer details = new DetailRenderer(data, Vector3.zero, -1);
            details.lightmapIndex = 2;
            f.Equal(2, details.lightmapIndex, "details lightmapIndex");
            details.Render(null, 80, 0, 1);
            details.ReloadAllDetails();
            details.ReloadDirtyDetails();
            details.Dispose();
            f.Throws<NullReferenceException>(() => details.Render(camera, 80, 0, 1), null, "Render after Dispose");
            details.Dispose();

            TreeRenderer trees = new TreeRenderer(data, Vector3.zero, -1);
            trees.lightmapIndex = 4;
            f.Equal(4, trees.lightmapIndex, "trees lightmapIndex");
            trees.Render(camera, new Light[20], 50, 500, 5, 10, 0);
            f.Throws<NullReferenceException>(() => trees.Render(null, null, 50, 500, 5, 10, 0), null, "Render without camera");
            f.Throws<NullReferenceException>(() => trees.RenderShadowCasters(null, camera, 50, 10, 0), null,
                                             "shadow casters without light");
            TreeInstance tree = new TreeInstance();
            trees.InjectTree(ref tree);
            trees.RemoveTrees(Vector2.zero, 1, -1);
            trees.ReloadTrees();
            trees.InvalidateImposters();
            trees.Cleanup();
            f.Throws<NullReferenceException>(() => trees.ReloadTrees(), null, "ReloadTrees after Cleanup");
            trees.Cleanup();

            f.Throws<NullReferenceException>(() => new TreeRenderer(null, Vector3.zero, -1), null, "a tree renderer without data");
            Object.DestroyImmediate(data);
            f.Throws<NullReferenceException>(() => new TreeRenderer(data, Vector3.zero, -1), null,
                                             "a tree renderer of dead data");
            return f.Text();
        }

        // A destroyed camera cannot draw trees.
        public static string DeadCamera(Camera camera)
        {
            Failures f = new Failures();
            TerrainData data = MakeData();
            TreeRenderer trees = new TreeRenderer(data, Vector3.zero, -1);
            Object.DestroyImmediate(camera);
            f.Throws<NullReferenceException>(() => trees.Render(camera, new Light[0], 50, 500, 5, 10, 0), null,
                                             "Render with a destroyed camera");
            trees.Cleanup();
            Object.DestroyImmediate(data);
            return f.Text();
        }

        public static string Wind(WindZone zone)
        {
            Failures f = new Failures();
            zone.mode = 1;
            zone.radius = 7;
            zone.windMain = 2;
            zone.windTurbulence = 0.5f;
            zone.windPulseMagnitude = 0.25f;
            zone.windPulseFrequency = 0.125f;
            f.Equal(1, zone.mode, "mode");
            f.Near(7, zone.radius, 0, "radius");
            f.Near(2, zone.windMain, 0, "windMain");
            f.Near(0.5f, zone.windTurbulence, 0, "windTurbulence");
            f.Near(0.25f, zone.windPulseMagnitude, 0, "windPulseMagnitude");
            f.Near(0.125f, zone.windPulseFrequency, 0, "windPulseFrequency");
            return f.Text();
        }

        public static string TreeData(Tree tree)
        {
            Failures f = new Failures();
            f.Check(tree.data == null, "no data");
            tree.data = ScriptableObject.CreateInstance(typeof(ScriptableObject));
            f.Check(tree.data == null, "still no data after setting one");
            Object.DestroyImmediate(tree);
            f.Throws<NullReferenceException>(() => { ScriptableObject d = tree.data; }, null, "a destroyed tree");
            return f.Text();
        }

        // The terrain enabled last is the active one; SampleHeight reads the surface under a world
        // position relative to the terrain; the terrain hears of its data's changes.
        public static string Component(GameObject first, GameObject second)
        {
            Failures f = new Failures();
            f.Check(Terrain.activeTerrain == null, "no active terrain at first");
            TerrainData data = MakeData();
            int side = data.heightmapWidth;
            float[,] ramp = new float[side, side];
            for (int y = 0; y < side; y++)
                for (int x = 0; x < side; x++)
                    ramp[y, x] = x / (float)(side - 1);
            data.SetHeights(0, 0, ramp);

            Terrain a = (Terrain)first.AddComponent(typeof(Terrain));
            a.terrainData = data;
            f.Check(Terrain.activeTerrain == a, "the first terrain is active");
            f.Check(data.HasUser(first), "the terrain's game object uses the data");
            Terrain b = (Terrain)second.AddComponent(typeof(Terrain));
            f.Check(Terrain.activeTerrain == b, "the terrain enabled last is active");
            f.Equal(2, Terrain.activeTerrains.Length, "two active terrains");
            f.Near(0, b.SampleHeight(Vector3.zero), 0, "no data, no height");
            b.enabled = false;
            f.Check(Terrain.activeTerrain == a, "a disabled terrain is not active");

            // The first terrain stands at (100, 0, 200): x 16 into it is half way up the ramp.
            f.Near(5, a.SampleHeight(new Vector3(116, 50, 210)), 1e-3f, "half way up");
            f.Near(10, a.SampleHeight(new Vector3(500, 0, 210)), 1e-3f, "past the high edge");
            f.Near(0, a.SampleHeight(new Vector3(float.NaN, 0, 210)), 1e-3f, "not a number");
            a.heightmapPixelError = 0;
            f.Near(1, a.heightmapPixelError, 0, "pixel error held at 1");
            a.detailObjectDensity = 3;
            f.Near(1, a.detailObjectDensity, 0, "density held at 1");

            a.terrainData = null;
            f.Check(!data.HasUser(first), "the data lost its user");
            a.terrainData = data;
            Object.DestroyImmediate(data);
            f.Check(a.terrainData == null, "destroyed data reads as null");
            Object.DestroyImmediate(a);
            f.Check(Terrain.activeTerrain == null, "the destroyed terrain is not active");
            Object.DestroyImmediate(b);
            return f.Text();
        }

        // A terrain of 32 x 10 x 32 on the game object, drawn with its base map from any distance.
        public static string Place(GameObject ground)
        {
            Failures f = new Failures();
            Terrain terrain = (Terrain)ground.AddComponent(typeof(Terrain));
            terrain.terrainData = MakeData();
            terrain.basemapDistance = 0;
            f.Check(Terrain.activeTerrain == terrain, "active");
            return f.Text();
        }

        // The terrain and its data go.
        public static string Remove(GameObject ground)
        {
            Failures f = new Failures();
            Terrain terrain = (Terrain)ground.GetComponent(typeof(Terrain));
            TerrainData data = terrain.terrainData;
            Object.DestroyImmediate(terrain);
            Object.DestroyImmediate(data);
            return f.Text();
        }

        // A terrain made with its collider by the component's factory.
        public static string Factory()
        {
            Failures f = new Failures();
            TerrainData data = MakeData();
            GameObject made = Terrain.CreateTerrainGameObject(data);
            Terrain terrain = (Terrain)made.GetComponent(typeof(Terrain));
            TerrainCollider collider = (TerrainCollider)made.GetComponent(typeof(TerrainCollider));
            f.Check(terrain != null && terrain.terrainData == data, "the terrain uses the data");
            f.Check(collider != null && collider.terrainData == data, "the collider uses the data");
            f.Check(Terrain.activeTerrain == terrain, "the new terrain is active");
            Object.DestroyImmediate(made);
            Object.DestroyImmediate(data);
            return f.Text();
        }
    }
}
