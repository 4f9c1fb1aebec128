using System;
using System.Collections.Generic;

namespace KorvuEngine
{
    // What changed in a terrain data, as its users hear it in OnTerrainChanged.
    [Flags]
    public enum TerrainChangedFlags
    {
        Heightmap = 1,
        TreeInstances = 2,
        DelayedHeightmapUpdate = 4,
        FlushEverythingImmediately = 8,
        RemoveDirtyDetailsImmediately = 16,
        WillBeDestroyed = 256,
    }

    // A terrain in the scene: its game object uses a terrain data, and every camera that sees the
    // terrain's layer draws it through the native renderers (patches with level of detail, detail
    // objects and trees), one set of renderers per camera.
    public sealed class Terrain : MonoBehaviour
    {
        [SerializeField] private TerrainData m_TerrainData;
        [SerializeField] private float m_TreeDistance = 5000;
        [SerializeField] private float m_TreeBillboardDistance = 50;
        [SerializeField] private float m_TreeCrossFadeLength = 5;
        [SerializeField] private int m_TreeMaximumFullLODCount = 50;
        [SerializeField] private float m_DetailObjectDistance = 80;
        [SerializeField] private float m_DetailObjectDensity = 1;
        [SerializeField] private float m_HeightmapPixelError = 5;
        [SerializeField] private float m_SplatMapDistance = 1000;
        [SerializeField] private int m_HeightmapMaximumLOD = 0;
        [SerializeField] private bool m_CastShadows = true;
        [SerializeField] private int m_LightmapIndex = -1;
        [SerializeField] private int m_LightmapSize = 1024;

        // The renderers of one camera, dropped when the camera has not drawn the terrain for a while.
        private sealed class CameraRenderers
        {
            public Camera camera;
            public TerrainRenderer terrain;
            public DetailRenderer details;
            public TreeRenderer trees;
            public int lastUsedFrame;
        }

        private const int kFramesBeforeRelease = 100;
        private static readonly List<Terrain> s_ActiveTerrains = new List<Terrain>();
        private static readonly Light[] s_NoLights = new Light[0];
        private readonly List<CameraRenderers> m_Renderers = new List<CameraRenderers>();
        private TerrainData m_UsedData;
        private Terrain m_LeftNeighbor, m_TopNeighbor, m_RightNeighbor, m_BottomNeighbor;

        // The terrain enabled last, or null.
        public static Terrain activeTerrain
        {
            get { return s_ActiveTerrains.Count > 0 ? s_ActiveTerrains[s_ActiveTerrains.Count - 1] : null; }
        }

        public static Terrain[] activeTerrains
        {
            get { return s_ActiveTerrains.ToArray(); }
        }

        public TerrainData terrainData
        {
            get { return m_TerrainData; }
            set
            {
                m_TerrainData = value;
                if (enabled && gameObject.active)
                    UseData(value);
            }
        }

        public float treeDistance { get { return m_TreeDistance; } set { m_TreeDistance = value; } }
        public float treeBillboardDistance { get { return m_TreeBillboardDistance; } set { m_TreeBillboardDistance = value; } }
        public float treeCrossFadeLength { get { return m_TreeCrossFadeLength; } set { m_TreeCrossFadeLength = value; } }
        public int treeMaximumFullLODCount { get { return m_TreeMaximumFullLODCount; } set { m_TreeMaximumFullLODCount = value; } }
        public float detailObjectDistance { get { return m_DetailObjectDistance; } set { m_DetailObjectDistance = value; } }
        public float detailObjectDensity
        {
            get { return m_DetailObjectDensity; }
            set
            {
                // The detail meshes are built for one density: a new one builds them again.
                float density = Mathf.Clamp01(value);
                if (density != m_DetailObjectDensity)
                {
                    m_DetailObjectDensity = density;
                    foreach (CameraRenderers r in m_Renderers)
                        r.details.ReloadAllDetails();
                }
            }
        }
        public float heightmapPixelError
        {
            get { return m_HeightmapPixelError; }
            set { m_HeightmapPixelError = Mathf.Clamp(value, 1, 200); }
        }
        public int heightmapMaximumLOD { get { return m_HeightmapMaximumLOD; } set { m_HeightmapMaximumLOD = Math.Max(0, value); } }
        public float basemapDistance { get { return m_SplatMapDistance; } set { m_SplatMapDistance = value; } }
        public bool castShadows { get { return m_CastShadows; } set { m_CastShadows = value; } }
        public int lightmapIndex
        {
            get { return m_LightmapIndex; }
            set
            {
                m_LightmapIndex = value;
                foreach (CameraRenderers r in m_Renderers)
                {
                    r.terrain.lightmapIndex = value;
                    r.details.lightmapIndex = value;
                    if (r.trees != null)
                        r.trees.lightmapIndex = value;
                }
            }
        }

        // The surface height under a world position, in world units relative to the terrain's own
        // height (0 without terrain data).
        public float SampleHeight(Vector3 worldPosition)
        {
            if (m_TerrainData == null)
                return 0;
            Vector3 local = worldPosition - GetPosition();
            Vector3 size = m_TerrainData.size;
            float u = size.x != 0 ? local.x / size.x : 0;
            float v = size.z != 0 ? local.z / size.z : 0;
            return m_TerrainData.GetInterpolatedHeight(u, v);
        }

        public Vector3 GetPosition()
        {
            return transform.position;
        }

        // Adds a tree standing on the surface.
        public void AddTreeInstance(TreeInstance instance)
        {
            if (m_TerrainData != null)
                m_TerrainData.AddTree(ref instance);
        }

        // Every camera's renderers go; the next frame builds them again from the data.
        public void Flush()
        {
            foreach (CameraRenderers r in m_Renderers)
                Release(r);
            m_Renderers.Clear();
        }

        // The terrains beside this one, whose patches meet its own without cracks.
        public void SetNeighbors(Terrain left, Terrain top, Terrain right, Terrain bottom)
        {
            m_LeftNeighbor = left;
            m_TopNeighbor = top;
            m_RightNeighbor = right;
            m_BottomNeighbor = bottom;
        }

        // A game object with a terrain and a terrain collider using the data.
        public static GameObject CreateTerrainGameObject(TerrainData assignTerrain)
        {
            GameObject gameObject = new GameObject("Terrain");
            Terrain terrain = (Terrain)gameObject.AddComponent(typeof(Terrain));
            TerrainCollider collider = (TerrainCollider)gameObject.AddComponent(typeof(TerrainCollider));
            collider.terrainData = assignTerrain;
            terrain.terrainData = assignTerrain;
            return gameObject;
        }

        private void OnEnable()
        {
            s_ActiveTerrains.Remove(this);
            s_ActiveTerrains.Add(this);
            UseData(m_TerrainData);
        }

        private void OnDisable()
        {
            s_ActiveTerrains.Remove(this);
            UseData(null);
        }

        // Registers the game object as a user of the data, so that it hears of the data's changes.
        private void UseData(TerrainData data)
        {
            if ((object)m_UsedData != null && m_UsedData != null && m_UsedData != data)
                m_UsedData.RemoveUser(gameObject);
            Flush();
            m_UsedData = data;
            if (data != null)
                data.AddUser(gameObject);
        }

        private void OnTerrainChanged(int flags)
        {
            TerrainChangedFlags changed = (TerrainChangedFlags)flags;
            if ((changed & (TerrainChangedFlags.FlushEverythingImmediately | TerrainChangedFlags.WillBeDestroyed)) != 0)
            {
                Flush();
                return;
            }
            foreach (CameraRenderers r in m_Renderers)
            {
                if ((changed & TerrainChangedFlags.Heightmap) != 0)
                {
                    r.terrain.ReloadAll();
                    r.details.ReloadAllDetails();
                }
                if ((changed & TerrainChangedFlags.DelayedHeightmapUpdate) != 0)
                    r.terrain.ReloadPrecomputedError();
                if ((changed & TerrainChangedFlags.TreeInstances) != 0 && r.trees != null)
                    r.trees.ReloadTrees();
                if ((changed & TerrainChangedFlags.RemoveDirtyDetailsImmediately) != 0)
                    r.details.ReloadDirtyDetails();
            }
            if ((changed & TerrainChangedFlags.RemoveDirtyDetailsImmediately) != 0 && m_TerrainData != null)
                m_TerrainData.ResetDirtyDetails();
        }

        private CameraRenderers GetRenderers(Camera camera)
        {
            foreach (CameraRenderers existing in m_Renderers)
                if (existing.camera == camera)
                    return existing;
            CameraRenderers r = new CameraRenderers();
            r.camera = camera;
            Vector3 position = GetPosition();
            r.terrain = new TerrainRenderer(GetInstanceID(), m_TerrainData, position, m_LightmapIndex);
            r.terrain.SetLightmapSize(m_LightmapSize);
            r.details = new DetailRenderer(m_TerrainData, position, m_LightmapIndex);
            r.trees = new TreeRenderer(m_TerrainData, position, m_LightmapIndex);
            m_Renderers.Add(r);
            return r;
        }

        private static void Release(CameraRenderers r)
        {
            r.terrain.Dispose();
            r.details.Dispose();
            if (r.trees != null)
                r.trees.Cleanup();
        }

        private TerrainRenderer NeighborRenderer(Terrain neighbor, Camera camera)
        {
            if (neighbor == null || !neighbor.isActiveAndDrawn)
                return null;
            foreach (CameraRenderers r in neighbor.m_Renderers)
                if (r.camera == camera)
                    return r.terrain;
            return null;
        }

        private bool isActiveAndDrawn
        {
            get { return m_TerrainData != null && s_ActiveTerrains.Contains(this); }
        }

        // Renderers of cameras that stopped drawing the terrain, or that are gone, are let go.
        private void ReleaseUnusedRenderers(int frame)
        {
            for (int i = m_Renderers.Count - 1; i >= 0; i--)
            {
                CameraRenderers r = m_Renderers[i];
                if (r.camera == null || frame - r.lastUsedFrame > kFramesBeforeRelease)
                {
                    Release(r);
                    m_Renderers.RemoveAt(i);
                }
            }
        }

        // Called by every camera as it culls: each terrain it sees selects its patches, then all are
        // levelled against their neighbours, then queued with their details and trees.
        private static void CullAllTerrains(int cullingMask)
        {
            Camera camera = Camera.current;
            if (camera == null)
                return;
            int frame = Time.frameCount;
            List<Terrain> drawn = new List<Terrain>();
            List<CameraRenderers> renderers = new List<CameraRenderers>();
            foreach (Terrain terrain in s_ActiveTerrains.ToArray())
            {
                if (terrain == null || terrain.m_TerrainData == null)
                    continue;
                terrain.ReleaseUnusedRenderers(frame);
                if (((1 << terrain.gameObject.layer) & cullingMask) == 0)
                    continue;
                CameraRenderers r = terrain.GetRenderers(camera);
                r.lastUsedFrame = frame;
                drawn.Add(terrain);
                renderers.Add(r);
            }
            for (int i = 0; i < drawn.Count; i++)
            {
                Terrain terrain = drawn[i];
                renderers[i].terrain.SetNeighbors(terrain.NeighborRenderer(terrain.m_LeftNeighbor, camera),
                                                  terrain.NeighborRenderer(terrain.m_TopNeighbor, camera),
                                                  terrain.NeighborRenderer(terrain.m_RightNeighbor, camera),
                                                  terrain.NeighborRenderer(terrain.m_BottomNeighbor, camera));
                renderers[i].terrain.RenderStep1(camera, terrain.m_HeightmapMaximumLOD, terrain.m_HeightmapPixelError,
                                                 terrain.m_SplatMapDistance);
            }
            foreach (CameraRenderers r in renderers)
                r.terrain.RenderStep2();
            for (int i = 0; i < drawn.Count; i++)
            {
                Terrain terrain = drawn[i];
                CameraRenderers r = renderers[i];
                int layer = terrain.gameObject.layer;
                // Distant patches, and devices that cannot blend the layers, draw the base map:
                // painted weights reach it here.
                terrain.m_TerrainData.RecalculateBasemapIfDirty();
                r.terrain.RenderStep3(camera, layer, terrain.m_CastShadows);
                if (terrain.m_DetailObjectDistance > 0.001f)
                    r.details.Render(camera, terrain.m_DetailObjectDistance, layer, terrain.m_DetailObjectDensity);
                if (terrain.m_TreeDistance > 0.001f && r.trees != null)
                    r.trees.Render(camera, s_NoLights, terrain.m_TreeBillboardDistance, terrain.m_TreeDistance,
                                   terrain.m_TreeCrossFadeLength, terrain.m_TreeMaximumFullLODCount, layer);
            }
        }

        // Called as a light's shadow map is drawn: the mesh trees outside the view that cast shadows
        // into it are queued.
        private static void CullAllTerrainsShadowCaster(Light light)
        {
            Camera camera = Camera.current;
            if (camera == null || light == null)
                return;
            float shadowDistance = QualitySettings.shadowDistance;
            foreach (Terrain terrain in s_ActiveTerrains.ToArray())
            {
                if (terrain == null || !terrain.m_CastShadows || terrain.m_TerrainData == null)
                    continue;
                foreach (CameraRenderers r in terrain.m_Renderers)
                    if (r.camera == camera && r.trees != null)
                        r.trees.RenderShadowCasters(light, camera, shadowDistance, terrain.m_TreeMaximumFullLODCount,
                                                    terrain.gameObject.layer);
            }
        }
    }
}
