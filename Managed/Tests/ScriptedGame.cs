using KorvuEngine;

namespace KorvuTests
{
    // Logs its lifecycle into the player's log as "[script] <game object>.<callback> <frame>"; the
    // update passes only for their first frames.
    public class LoggingRecorder : MonoBehaviour
    {
        private const int kLoggedUpdates = 5;
        private int m_Updates;
        private int m_LateUpdates;
        private int m_FixedUpdates;

        void Say(string what)
        {
            Debug.Log("[script] " + name + "." + what + " " + Time.frameCount);
        }

        void Awake() { Say("Awake"); }
        void OnEnable() { Say("OnEnable"); }
        void Start() { Say("Start"); }
        void Update() { if (m_Updates++ < kLoggedUpdates) Say("Update"); }
        void LateUpdate() { if (m_LateUpdates++ < kLoggedUpdates) Say("LateUpdate"); }
        void FixedUpdate() { if (m_FixedUpdates++ < kLoggedUpdates) Say("FixedUpdate"); }
        void OnDisable() { Say("OnDisable"); }
    }

    // Without OnEnable: its Awake waits for the first delayed-call pass.
    public class LoggingAwakeStart : MonoBehaviour
    {
        void Awake() { Debug.Log("[script] " + name + ".Awake " + Time.frameCount); }
        void Start() { Debug.Log("[script] " + name + ".Start " + Time.frameCount); }
    }

    // Logs each collision it enters as "[script] <game object>.OnCollisionEnter <other> <frame>",
    // and its height after 150 fixed steps as "[script] <game object>.Settled <y> <frame>".
    public class CollisionLogger : MonoBehaviour
    {
        private const int kSettledSteps = 150;
        private int m_FixedUpdates;

        void OnCollisionEnter(Collision collision)
        {
            Debug.Log("[script] " + name + ".OnCollisionEnter " + collision.collider.name + " " + Time.frameCount);
        }

        void FixedUpdate()
        {
            if (++m_FixedUpdates == kSettledSteps)
                Debug.Log("[script] " + name + ".Settled " +
                          transform.position.y.ToString("F4", System.Globalization.CultureInfo.InvariantCulture) + " " +
                          Time.frameCount);
        }
    }
    // Sits on the last link of a hinged chain: logs a joint break, and after 300 frames the link's
    // height, its distance from the chain's anchor object and the lowest and highest vertex of the
    // "Flag" object's cloth as "[script] <game object>.Frames <frame> <y> <distance> <low> <high>".
    public class JointedSceneWatcher : MonoBehaviour
    {
        private const string kAnchorName = "Anchor";
        private int m_Frames;

        void OnJointBreak(float force)
        {
            Debug.Log("[script] " + name + ".OnJointBreak " + force);
        }

        void Update()
        {
            if (++m_Frames != 300)
                return;
            System.Globalization.CultureInfo invariant = System.Globalization.CultureInfo.InvariantCulture;
            InteractiveCloth flag = (InteractiveCloth)GameObject.Find("Flag").GetComponent(typeof(InteractiveCloth));
            float low = float.MaxValue, high = float.MinValue;
            foreach (Vector3 vertex in flag.vertices)
            {
                low = Mathf.Min(low, vertex.y);
                high = Mathf.Max(high, vertex.y);
            }
            float distance = Vector3.Distance(transform.position, GameObject.Find(kAnchorName).transform.position);
            Debug.Log("[script] " + name + ".Frames " + Time.frameCount + " " + transform.position.y.ToString("F3", invariant) +
                      " " + distance.ToString("F3", invariant) + " " + low.ToString("F3", invariant) + " " +
                      high.ToString("F3", invariant));
        }
    }

    // On a game object with a stored terrain collider: draws the collider's terrain data with a
    // Terrain component, gives it a layer and a few trees, and after 300 frames reports where the
    // "Ball" came to rest against the surface under it.
    public class TerrainWatcher : MonoBehaviour
    {
        private int m_Frames;

        void Awake()
        {
            TerrainCollider collider = (TerrainCollider)GetComponent(typeof(TerrainCollider));
            TerrainData data = collider.terrainData;
            Terrain terrain = (Terrain)gameObject.AddComponent(typeof(Terrain));
            terrain.terrainData = data;

            SplatPrototype layer = new SplatPrototype();
            layer.texture = new Texture2D(8, 8);
            data.splatPrototypes = new[] { layer };

            GameObject prefab = GameObject.CreatePrimitive(PrimitiveType.Cube);
            prefab.name = "Tree Prefab";
            ((Renderer)prefab.GetComponent(typeof(Renderer))).sharedMaterial = new Material(
                "Shader \"Test/Tree\" { SubShader { Tags { \"BillboardShader\" = \"Hidden/TerrainEngine/BillboardTree\" } " +
                "Pass { Color (0, 0.5, 0, 1) } } }");
            prefab.active = false;
            TreePrototype prototype = new TreePrototype();
            prototype.prefab = prefab;
            data.treePrototypes = new[] { prototype };
            TreeInstance[] trees = new TreeInstance[3];
            for (int i = 0; i < trees.Length; i++)
            {
                trees[i].position = new Vector3(0.2f + 0.3f * i, 0, 0.25f);
                trees[i].widthScale = 1;
                trees[i].heightScale = 1;
                trees[i].color = new Color32(255, 255, 255, 255);
                trees[i].lightmapColor = new Color32(255, 255, 255, 255);
            }
            data.treeInstances = trees;
            data.RecalculateTreePositions();
        }

        void Update()
        {
            if (++m_Frames != 300)
                return;
            System.Globalization.CultureInfo invariant = System.Globalization.CultureInfo.InvariantCulture;
            Vector3 ball = GameObject.Find("Ball").transform.position;
            Terrain active = Terrain.activeTerrain;
            Debug.Log("[script] " + name + ".Terrain " + Time.frameCount + " " + ball.y.ToString("F3", invariant) + " " +
                      active.SampleHeight(ball).ToString("F3", invariant) + " " + active.name + " " +
                      active.terrainData.treeInstances.Length);
        }
    }
}
