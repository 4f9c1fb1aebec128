using System;
using System.Collections.Generic;
using KorvuEngine;
using Object = KorvuEngine.Object;

namespace KorvuTests
{
    // Collects what a check found wrong; each check method returns the failures joined by "\n",
    // the empty string when everything held.
    internal static class Check
    {
        private static readonly List<string> s_Failures = new List<string>();

        public static void Begin()
        {
            s_Failures.Clear();
        }

        public static string End()
        {
            string text = string.Join("\n", s_Failures.ToArray());
            s_Failures.Clear();
            return text;
        }

        public static void True(bool condition, string what)
        {
            if (!condition)
                s_Failures.Add(what);
        }

        public static void Equal(string actual, string expected, string what)
        {
            if (actual != expected)
                s_Failures.Add(what + ": '" + actual + "' instead of '" + expected + "'");
        }

        // Formatting floating-point numbers needs a native library this runtime does not ship.
        public static string Text(float value)
        {
            return ((long)Math.Round(value * 10000.0)).ToString() + "e-4";
        }

        public static string Text(Vector3 v)
        {
            return "(" + Text(v.x) + ", " + Text(v.y) + ", " + Text(v.z) + ")";
        }

        public static string Text(Quaternion q)
        {
            return "(" + Text(q.x) + ", " + Text(q.y) + ", " + Text(q.z) + ", " + Text(q.w) + ")";
        }

        private static bool Close(float a, float b)
        {
            return Math.Abs(a - b) <= 1e-4f;
        }

        public static void Near(float actual, float expected, string what)
        {
            if (!Close(actual, expected))
                s_Failures.Add(what + ": " + Text(actual) + " instead of " + Text(expected));
        }

        public static void Near(Vector3 actual, Vector3 expected, string what)
        {
            if (!Close(actual.x, expected.x) || !Close(actual.y, expected.y) || !Close(actual.z, expected.z))
                s_Failures.Add(what + ": " + Text(actual) + " instead of " + Text(expected));
        }

        // q and -q are the same rotation.
        public static void Near(Quaternion actual, Quaternion expected, string what)
        {
            bool same = Close(actual.x, expected.x) && Close(actual.y, expected.y) && Close(actual.z, expected.z) &&
                        Close(actual.w, expected.w);
            bool negated = Close(actual.x, -expected.x) && Close(actual.y, -expected.y) &&
                           Close(actual.z, -expected.z) && Close(actual.w, -expected.w);
            if (!same && !negated)
                s_Failures.Add(what + ": " + Text(actual) + " instead of " + Text(expected));
        }

        // The action must throw exactly T; a message of null accepts any text.
        public static void Throws<T>(Action action, string message, string what) where T : Exception
        {
            try
            {
                action();
            }
            catch (Exception e)
            {
                if (e.GetType() != typeof(T))
                    s_Failures.Add(what + ": " + e.GetType().Name + " instead of " + typeof(T).Name);
                else if (message != null && e.Message != message)
                    s_Failures.Add(what + ": message '" + e.Message + "' instead of '" + message + "'");
                return;
            }
            s_Failures.Add(what + ": nothing thrown");
        }
    }

    public class BindingBehaviour : MonoBehaviour
    {
    }

    // No script asset names this class; adding it by type makes one.
    public class UnlistedBehaviour : MonoBehaviour
    {
    }

    // Its ToString fails, as a broken exception description would.
    public class ToStringThrows
    {
        public override string ToString()
        {
            throw new NullReferenceException();
        }
    }

    public static class BindingChecks
    {
        // Runs the check of that name; an exception that escapes it is a failure of its own.
        public static string Run(string check)
        {
            try
            {
                return (string)typeof(BindingChecks).GetMethod(check).Invoke(null, null);
            }
            catch (System.Reflection.TargetInvocationException e)
            {
                return "unexpected " + e.InnerException;
            }
        }

        private static Vector3 V(float x, float y, float z)
        {
            return new Vector3(x, y, z);
        }

        public static string ObjectsAndGameObjects()
        {
            Check.Begin();
            GameObject go = new GameObject("Alpha");
            Check.Equal(go.name, "Alpha", "name");
            Check.Equal(go.ToString(), "Alpha (KorvuEngine.GameObject)", "ToString");
            Check.Equal(go.transform.ToString(), "Alpha (KorvuEngine.Transform)", "ToString of a component");
            GameObject unnamed = new GameObject();
            Check.Equal(unnamed.name, "New Game Object", "name of a game object made without one");
            go.name = "Beta";
            Check.Equal(go.name, "Beta", "set_name");
            go.hideFlags = HideFlags.DontSave;
            Check.True(go.hideFlags == HideFlags.DontSave, "hideFlags");
            go.hideFlags = 0;

            // One wrapper per engine object; components by type and by name.
            Transform t = go.transform;
            Check.True(ReferenceEquals(t, go.GetComponent(typeof(Transform))), "one wrapper per object");
            Check.True(go.GetComponent("Transform") == t, "GetComponent by engine class name");
            Check.True(t.gameObject == go, "the component's game object");
            Check.True(t.transform == t && t.GetComponent(typeof(Transform)) == t, "Component.GetComponent");
            Check.True(go.rigidbody == null && t.camera == null && go.renderer == null, "absent components are null");
            Component[] all = go.GetComponents(typeof(Component));
            Check.True(all.Length == 1 && all[0] == t, "GetComponents");
            Check.True(t.GetComponents(typeof(Transform)).Length == 1, "Component.GetComponents");

            // Adding components.
            Component byName = go.AddComponent("BindingBehaviour");
            Check.True(byName is BindingBehaviour, "AddComponent by script class name");
            Check.True(go.GetComponent("BindingBehaviour") == byName, "GetComponent by script class name");
            Check.True(go.GetComponent(typeof(BindingBehaviour)) == byName, "GetComponent by script type");
            Check.True(go.GetComponent(typeof(MonoBehaviour)) == byName, "GetComponent by a base type");
            Component byType = go.AddComponent(typeof(UnlistedBehaviour));
            Check.True(byType is UnlistedBehaviour, "AddComponent by type of a class without script");
            Check.True(go.AddComponent("NoSuchClass") == null, "AddComponent of an unknown class");
            Check.True(go.AddComponent((Type)null) == null, "AddComponent of a null type");
            Check.True(((Behaviour)byName).enabled, "a new behaviour is enabled");
            ((Behaviour)byName).enabled = false;
            Check.True(!((Behaviour)byName).enabled, "Behaviour.enabled");
            MonoBehaviour script = (MonoBehaviour)byName;
            Check.True(script.useGUILayout, "useGUILayout starts on");
            script.useGUILayout = false;
            Check.True(!script.useGUILayout, "useGUILayout");
            Check.Throws<KorvuException>(() => script.InvokeRepeating("Nothing", 0, 0.000001f),
                                         "Invoke repeat rate has to be larger than 0.00001F)", "InvokeRepeating of a tiny rate");

            // Copies.
            GameObject kid = new GameObject("Kid");
            kid.transform.parent = go.transform;
            GameObject clone = (GameObject)Object.Instantiate(go);
            Check.Equal(clone.name, "Beta(Clone)", "name of a copy");
            Check.True(clone != go && clone.transform.childCount == 1, "a copy has the hierarchy");
            Check.True(clone.GetComponent(typeof(BindingBehaviour)) != null, "a copy has the scripts");
            GameObject placed = (GameObject)Object.Instantiate(go, V(1, 2, 3), new Quaternion(0, 0, 0, 1));
            Check.Equal(placed.name, "Beta(Clone)", "name of a placed copy");
            Check.Near(placed.transform.position, V(1, 2, 3), "position of a placed copy");

            // Finding by type: the scene's objects sorted by instance ID.
            Object[] found = Object.FindObjectsOfType(typeof(GameObject));
            bool sorted = true;
            for (int i = 1; i < found.Length; i++)
                sorted &= found[i - 1].GetInstanceID() < found[i].GetInstanceID();
            Check.True(Array.IndexOf(found, go) >= 0 && Array.IndexOf(found, kid) >= 0 && sorted, "FindObjectsOfType");
            Check.True(found.GetType() == typeof(GameObject[]), "FindObjectsOfType gives an array of the type");

            // Destroyed objects compare equal to null and raise on use.
            Object.DestroyImmediate(placed);
            Check.True(placed == null && !placed, "a destroyed object equals null");
            Check.True((object)placed != null, "the wrapper itself stays");
            Check.Equal(placed.ToString(), "null", "ToString of a destroyed object");
            Check.Throws<NullReferenceException>(() => { string n = placed.name; }, null, "name of a destroyed object");
            Check.Throws<NullReferenceException>(() => placed.tag = "Player", null, "tag of a destroyed object");
            Check.Throws<NullReferenceException>(() => Object.Instantiate(placed), null, "copy of a destroyed object");
            Object.DestroyImmediate(clone);
            Check.True(placed == clone, "two destroyed objects compare equal");
            Check.True(go == go.transform.gameObject && go != unnamed, "live objects compare by identity");
            Object.Destroy(null);
            Object.Destroy(placed);
            Object.DestroyImmediate(null);
            Object.DontDestroyOnLoad(null);
            Object.DontDestroyOnLoad(placed);
            Check.Equal(Object.FindObjectOfType(typeof(UnlistedBehaviour)).ToString(), "Beta (KorvuTests.UnlistedBehaviour)",
                        "ToString of a script");

            // Tags.
            Check.Equal(go.tag, "Untagged", "tag of a new game object");
            go.tag = "Player";
            Check.Equal(t.tag, "Player", "tag through a component");
            Check.True(go.CompareTag("Player") && t.CompareTag("Player") && !go.CompareTag("Respawn"), "CompareTag");
            Check.Throws<KorvuException>(() => go.tag = "Nope", "Tag: Nope is not defined!", "set_tag of an undefined tag");
            Check.Throws<KorvuException>(() => t.CompareTag("Nope"), "Tag: Nope is not defined!", "CompareTag of an undefined tag");
            Check.True(GameObject.FindGameObjectWithTag("Player") == go, "FindGameObjectWithTag");
            GameObject[] tagged = GameObject.FindGameObjectsWithTag("Player");
            Check.True(tagged.Length == 1 && tagged[0] == go, "FindGameObjectsWithTag");
            Check.True(GameObject.FindGameObjectsWithTag("Finish").Length == 0, "FindGameObjectsWithTag without match");
            Check.Throws<KorvuException>(() => GameObject.FindGameObjectWithTag("Nope"), "Tag: Nope is not defined!",
                                         "FindGameObjectWithTag of an undefined tag");

            // Paths.
            Check.True(GameObject.Find("Beta") == go, "Find of a root");
            Check.True(GameObject.Find("Beta/Kid") == kid, "Find of a path");
            Check.True(GameObject.Find("/Beta/Kid") == kid, "Find of an absolute path");
            Check.True(GameObject.Find("/Kid") == null, "an absolute path starts at a root");
            Check.True(GameObject.Find("Beta/Nobody") == null, "Find of a missing name");
            go.active = false;
            Check.True(!go.active && !t.active, "active");
            Check.True(GameObject.Find("Beta") == null, "Find skips inactive game objects");
            t.active = true;
            Check.True(go.active, "Component.active");

            // Layer and static flag.
            go.layer = 5;
            Check.True(go.layer == 5, "layer");
            go.isStatic = true;
            Check.True(!go.isStatic, "isStatic is always false");

            // Primitives.
            Check.True(GameObject.CreatePrimitive((PrimitiveType)9) == null, "CreatePrimitive of an unknown type");
            GameObject cube = GameObject.CreatePrimitive(PrimitiveType.Cube);
            Check.True(cube != null && cube.transform != null, "CreatePrimitive");

            Object.DestroyImmediate(kid);
            Check.Throws<NullReferenceException>(() => { Transform k = kid.transform; }, null, "transform of a destroyed game object");
            Object.DestroyImmediate(cube);
            Object.DestroyImmediate(go);
            Object.DestroyImmediate(unnamed);
            return Check.End();
        }

        public static string Transforms()
        {
            Check.Begin();
            Transform a = new GameObject("TA").transform;
            Transform b = new GameObject("TB").transform;
            Transform c = new GameObject("TC").transform;

            a.position = V(1, 2, 3);
            Check.Near(a.position, V(1, 2, 3), "position");
            Check.Near(a.localPosition, V(1, 2, 3), "localPosition of a root");
            a.localRotation = new Quaternion(0, 0, 0, 2);
            Check.Near(a.localRotation, new Quaternion(0, 0, 0, 1), "a rotation is stored normalised");
            a.localRotation = new Quaternion(0, 0, 0, 0);
            Check.Near(a.localRotation, new Quaternion(0, 0, 0, 1), "an almost-zero rotation becomes the identity");
            a.localEulerAngles = V(0, 90, 0);
            Check.Near(a.localEulerAngles, V(0, 90, 0), "localEulerAngles");
            float h = (float)Math.Sqrt(0.5);
            Check.Near(a.rotation, new Quaternion(0, h, 0, h), "rotation from Euler angles");
            a.localScale = V(2, 2, 2);
            Check.Near(a.localScale, V(2, 2, 2), "localScale");

            // Parenting keeps the world pose.
            b.position = V(0, 0, 5);
            b.parent = a;
            Check.True(b.parent == a && a.childCount == 1 && a.GetChildCount() == 1 && a.GetChild(0) == b, "parent");
            Check.Near(b.position, V(0, 0, 5), "world position kept when parented");
            Check.Near(b.rotation, new Quaternion(0, 0, 0, 1), "world rotation kept when parented");
            Check.True(b.root == a && a.root == a, "root");
            Check.True(b.IsChildOf(a) && a.IsChildOf(a) && !a.IsChildOf(b), "IsChildOf");
            b.localPosition = V(1, 0, 0);
            // a turns x onto -z and scales by 2.
            Check.Near(b.position, V(1, 2, 1), "world position of a child");
            Check.Near(a.InverseTransformPoint(b.position), V(1, 0, 0), "InverseTransformPoint");
            Check.Near(a.TransformPoint(V(1, 0, 0)), V(1, 2, 1), "TransformPoint");
            Check.Near(a.TransformDirection(V(0, 0, 1)), V(1, 0, 0), "TransformDirection");
            Check.Near(a.InverseTransformDirection(V(1, 0, 0)), V(0, 0, 1), "InverseTransformDirection");
            // Parenting kept the world scale too.
            Check.Near(b.localScale, V(0.5f, 0.5f, 0.5f), "local scale after parenting");
            Check.Near(b.lossyScale, V(1, 1, 1), "lossyScale");
            Matrix4x4 m = b.localToWorldMatrix;
            Check.Near(V(m.m03, m.m13, m.m23), V(1, 2, 1), "localToWorldMatrix translation");
            Matrix4x4 w = b.worldToLocalMatrix;
            Check.Near(w.m33, 1, "worldToLocalMatrix");

            // Paths and children.
            c.parent = b;
            Check.True(a.Find("TB/TC") == c && c.Find("..") == b && c.Find("../..") == a, "Find");
            Check.True(c.Find("/TA") == a && a.Find("Nobody") == null && a.Find("/TB") == null, "Find from the roots");
            Check.Throws<KorvuException>(() => a.GetChild(-1), "Transform child out of bounds", "GetChild(-1)");
            Check.Throws<KorvuException>(() => a.GetChild(1), "Transform child out of bounds", "GetChild(childCount)");
            Check.Throws<NullReferenceException>(() => a.IsChildOf(null), null, "IsChildOf(null)");
            Vector3 before = b.position;
            b.parent = null;
            Check.True(b.parent == null && a.childCount == 0, "set_parent(null)");
            Check.Near(b.position, before, "world position kept when detached");
            Vector3 cBefore = c.position;
            b.DetachChildren();
            Check.True(c.parent == null && b.childCount == 0, "DetachChildren");
            Check.Near(c.position, cBefore, "DetachChildren keeps the world position");

            // Rotations.
            c.rotation = new Quaternion(0, 0, 0, 1);
            c.position = V(0, 0, 0);
            c.RotateAround(V(0, 0, 0), 90);
            Check.Near(c.rotation, new Quaternion(0, 0, 0, 1), "RotateAround a zero axis");
            c.RotateAroundLocal(V(0, 0, 0), 90);
            Check.Near(c.rotation, new Quaternion(0, 0, 0, 1), "RotateAroundLocal a zero axis");
            c.RotateAround(V(0, 3, 0), 90);
            Check.Near(c.rotation, new Quaternion(0, h, 0, h), "RotateAround");
            c.LookAt(V(0, 0, 0));
            Check.Near(c.rotation, new Quaternion(0, h, 0, h), "LookAt of the own position");
            c.LookAt(V(0, 5, 0));
            Check.Near(c.TransformDirection(V(0, 0, 1)), V(0, 1, 0), "LookAt along the up vector");
            c.LookAt(V(3, 0, 0));
            Check.Near(c.TransformDirection(V(0, 0, 1)), V(1, 0, 0), "LookAt");
            Check.Near(c.TransformDirection(V(0, 1, 0)), V(0, 1, 0), "LookAt keeps the up vector");
            c.Translate(V(0, 1, 0));
            Check.Near(c.position, V(0, 1, 0), "Translate");

            Object.DestroyImmediate(c.gameObject);
            Check.Throws<NullReferenceException>(() => { Vector3 p = c.position; }, null, "position of a destroyed transform");
            Check.Throws<NullReferenceException>(() => c.parent = a, null, "set_parent of a destroyed transform");
            Object.DestroyImmediate(a.gameObject);
            Object.DestroyImmediate(b.gameObject);
            return Check.End();
        }

        public static string Clock()
        {
            Check.Begin();
            Time.fixedDeltaTime = 0;
            Check.Near(Time.fixedDeltaTime, 0.0001f, "fixedDeltaTime clamped below");
            Time.fixedDeltaTime = 20;
            Check.Near(Time.fixedDeltaTime, 10, "fixedDeltaTime clamped above");
            Check.Near(Time.maximumDeltaTime, 10, "maximumDeltaTime raised to the fixed step");
            Time.fixedDeltaTime = 0.02f;
            Time.maximumDeltaTime = 0.001f;
            Check.Near(Time.maximumDeltaTime, 0.02f, "maximumDeltaTime never below the fixed step");
            Time.maximumDeltaTime = 0.25f;
            Check.Near(Time.maximumDeltaTime, 0.25f, "maximumDeltaTime");
            Time.timeScale = 0;
            Check.Near(Time.timeScale, 0, "timeScale 0");
            Time.timeScale = 100;
            Check.Near(Time.timeScale, 0, "timeScale 100 refused");
            Time.timeScale = float.NaN;
            Check.Near(Time.timeScale, 0, "timeScale NaN refused");
            Time.timeScale = -1;
            Check.Near(Time.timeScale, -1, "a negative timeScale is stored");
            Time.timeScale = 1;
            Time.captureFramerate = 25;
            Check.True(Time.captureFramerate == 25, "captureFramerate");
            Time.captureFramerate = 0;
            Check.True(Time.frameCount >= 0 && Time.renderedFrameCount >= 0, "frame counts");
            Check.True(Time.realtimeSinceStartup >= 0 && Time.time >= 0 && Time.fixedTime >= 0, "clocks");
            return Check.End();
        }

        public static string ApplicationState()
        {
            Check.Begin();
            Check.Equal(Application.korvuVersion, "3.4.0f5", "korvuVersion");
            Check.True(!Application.isEditor && !Application.isWebPlayer && !Application.webSecurityEnabled, "player kind");
            Check.True(Application.platform == RuntimePlatform.WindowsPlayer, "platform");
            Check.True(Application.internetReachability == NetworkReachability.ReachableViaLocalAreaNetwork, "reachability");
            Check.Equal(Application.webSecurityHostUrl, "", "webSecurityHostUrl");
            Check.True(!Application.CanStreamedLevelBeLoaded(-1), "CanStreamedLevelBeLoaded(-1)");
            Check.Near(Application.GetStreamProgressForLevel(Application.levelCount), 0, "progress of a level past the end");
            Check.Near(Application.GetStreamProgressForLevel("any"), 1, "progress by name");
            Check.True(Application.streamedBytes == 0, "streamedBytes");
            Application.targetFrameRate = 37;
            Check.True(Application.targetFrameRate == 37, "targetFrameRate");
            Application.targetFrameRate = -1;
            Application.ExternalEval("alert(1)");
            return Check.End();
        }

        // A component that belongs to no game object.
        public static string DetachedComponent(Component component)
        {
            Check.Begin();
            const string kMessage = "The component is not attached to any game object!";
            Check.True(component.gameObject == null, "gameObject is null");
            Check.True(!component.active, "active is false");
            Check.Throws<KorvuException>(() => { string t = component.tag; }, kMessage, "get_tag");
            Check.Throws<KorvuException>(() => component.tag = "Player", kMessage, "set_tag");
            Check.Throws<KorvuException>(() => component.CompareTag("Player"), kMessage, "CompareTag");
            Check.Throws<KorvuException>(() => component.active = true, kMessage, "set_active");
            Check.Throws<KorvuException>(() => { Transform t = component.transform; }, kMessage, "get_transform");
            Check.Throws<KorvuException>(() => component.GetComponent(typeof(Transform)), kMessage, "GetComponent");
            Check.Throws<KorvuException>(() => component.GetComponents(typeof(Transform)), kMessage, "GetComponents");
            Check.Throws<KorvuException>(() => component.SendMessage("Nothing"), kMessage, "SendMessage");
            Check.Throws<KorvuException>(() => component.BroadcastMessage("Nothing"), kMessage, "BroadcastMessage");
            return Check.End();
        }

        public static string PersistentDataPath()
        {
            return Application.persistentDataPath;
        }

        public static string TemporaryCachePath()
        {
            return Application.temporaryCachePath;
        }

        public static void LogAtEveryLevel()
        {
            Debug.Log("level zero");
            Debug.LogWarning("level one");
            Debug.LogError("level two");
        }
    }

    public static class TransformProbe
    {
        private static Vector3 s_Stored = new Vector3(1, 2, 3);

        public static Vector3 Position(Transform transform)
        {
            return transform.position;
        }

        // count reads of the world position; the sum keeps the reads from being dropped.
        public static float ReadPositions(Transform transform, int count)
        {
            float sum = 0;
            for (int i = 0; i < count; i++)
                sum += transform.position.x;
            return sum;
        }

        // The same loop over a managed field: what the reads cost without crossing into the engine.
        public static float ReadStoredPositions(Transform transform, int count)
        {
            float sum = 0;
            for (int i = 0; i < count; i++)
                sum += s_Stored.x;
            return sum;
        }
    }

    // The script's log callback: every entry it receives, as "type:message".
    public static class LogCollector
    {
        private static readonly List<string> s_Entries = new List<string>();

        private static void Collect(string message, string stackTrace, LogType type)
        {
            lock (s_Entries)
                s_Entries.Add((int)type + ":" + message);
        }

        public static void Install(bool threaded)
        {
            if (threaded)
                Application.RegisterLogCallbackThreaded(Collect);
            else
                Application.RegisterLogCallback(Collect);
        }

        public static void Remove()
        {
            Application.RegisterLogCallback(null);
        }

        public static string Take()
        {
            lock (s_Entries)
            {
                string text = string.Join("|", s_Entries.ToArray());
                s_Entries.Clear();
                return text;
            }
        }
    }
}
