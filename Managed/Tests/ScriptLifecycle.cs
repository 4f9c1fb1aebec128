using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Threading;
using KorvuEngine;
using Object = KorvuEngine.Object;

namespace KorvuTests
{
    // What the lifecycle scripts did, in order, as "<game object or name>.<callback>".
    public static class Journal
    {
        private static readonly List<string> s_Entries = new List<string>();

        public static void Add(Object who, string what)
        {
            s_Entries.Add(who.name + "." + what);
        }

        // The entries so far, joined by " ", and a fresh journal.
        public static string Take()
        {
            string text = string.Join(" ", s_Entries.ToArray());
            s_Entries.Clear();
            return text;
        }
    }

    // Records every lifecycle callback.
    public class LifecycleRecorder : MonoBehaviour
    {
        void Awake() { Journal.Add(this, "Awake"); }
        void OnEnable() { Journal.Add(this, "OnEnable"); }
        void Start() { Journal.Add(this, "Start"); }
        void Update() { Journal.Add(this, "Update"); }
        void LateUpdate() { Journal.Add(this, "LateUpdate"); }
        void FixedUpdate() { Journal.Add(this, "FixedUpdate"); }
        void OnDisable() { Journal.Add(this, "OnDisable"); }
        void OnDestroy() { Journal.Add(this, "OnDestroy"); }
        void OnTerrainChanged(int flags) { Journal.Add(this, "OnTerrainChanged " + flags); }
        void OnPreCull() { Journal.Add(this, "OnPreCull"); }
        void OnTriggerEnter(Collider other) { Journal.Add(this, "OnTriggerEnter " + (other == null ? "null" : other.name)); }
    }

    // Only Awake and Start, so Awake waits for the delayed-call pass.
    public class AwakeStartRecorder : MonoBehaviour
    {
        void Awake() { Journal.Add(this, "Awake"); }
        void Start() { Journal.Add(this, "Start"); }
        void Update() { Journal.Add(this, "Update"); }
    }

    // Switches itself off in Awake: no OnEnable follows.
    public class DisablesInAwake : MonoBehaviour
    {
        void Awake() { Journal.Add(this, "Awake"); enabled = false; }
        void OnEnable() { Journal.Add(this, "OnEnable"); }
        void Update() { Journal.Add(this, "Update"); }
    }

    // Destroys its game object in Start; the frame's Update must not reach it.
    public class DestroysInStart : MonoBehaviour
    {
        void Start() { Journal.Add(this, "Start"); Destroy(gameObject); }
        void Update() { Journal.Add(this, "Update"); }
        void OnDisable() { Journal.Add(this, "OnDisable"); }
    }

    // Records its validation next to Awake and OnEnable.
    public class ValidatingRecorder : MonoBehaviour
    {
        void Awake() { Journal.Add(this, "Awake"); }
        void OnEnable() { Journal.Add(this, "OnEnable"); }
        void OnValidate() { Journal.Add(this, "OnValidate"); }
    }

    // Destroys its game object at once from inside its own Update.
    public class DestroysItselfImmediately : MonoBehaviour
    {
        void Update() { Journal.Add(this, "Update"); DestroyImmediate(gameObject); }
        void OnDestroy() { Journal.Add(this, "OnDestroy"); }
    }

    // Throws from Update every frame (the frame goes on).
    public class ThrowsInUpdate : MonoBehaviour
    {
        void Update()
        {
            Journal.Add(this, "Update");
            Fail();
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        void Fail()
        {
            throw new InvalidOperationException("update failed");
        }
    }

    // Starts as a coroutine: only the any-form Start slot holds it.
    public class CoroutineStart : MonoBehaviour
    {
        IEnumerator Start() { yield return null; }
    }

    public class PlainStart : MonoBehaviour
    {
        void Start() { }
        void Main() { }
    }

    // Callbacks with signatures the engine cannot call.
    public class BadSignatures : MonoBehaviour
    {
        IEnumerator Update() { yield return null; }
        void LateUpdate(int frame) { }
        void OnSerializeNetworkView() { }
        void OnCollisionEnter(Collider collider) { }
        void OnTerrainChanged(int flags) { }
        void OnJointBreak(int force) { }
        void OnTriggerEnter(Component other) { }
        void OnApplicationQuit(int code) { }
        void OnBecameVisible() { }
        void OnParticleCollision(GameObject other, int extra) { }
    }

    public class BaseWithUpdate : MonoBehaviour
    {
        protected void Update() { Journal.Add(this, "BaseUpdate"); }
        void Awake() { Journal.Add(this, "BaseAwake"); }
    }

    // Its own Update hides the base's; the base's Awake is still found.
    public class DerivedWithUpdate : BaseWithUpdate
    {
        new void Update() { Journal.Add(this, "DerivedUpdate"); }
    }

    public abstract class AbstractScript : MonoBehaviour
    {
        void Update() { }
    }

    public class GenericScript<T> : MonoBehaviour
    {
        void Update() { }
    }

    public class NotAScript
    {
        void Update() { }
    }

    // A ScriptableObject gets OnEnable, then Awake, once it is made.
    public class RecordingAsset : ScriptableObject
    {
        void OnEnable() { Journal.Add(this, "OnEnable"); }
        void Awake() { Journal.Add(this, "Awake"); }
        void OnDisable() { Journal.Add(this, "OnDisable"); }
        void OnDestroy() { Journal.Add(this, "OnDestroy"); }
    }

    // The per-frame cost of a script call and nothing else.
    public class EmptyUpdate : MonoBehaviour
    {
        void Update() { }
    }

    public interface ITagged
    {
    }

    public class TaggedBehaviour : MonoBehaviour, ITagged
    {
    }

    // Calls the script API the way game scripts do.
    public static class ScriptApi
    {
        public static Component Add(GameObject gameObject, Type type)
        {
            return gameObject.AddComponent(type);
        }

        public static Component Get(GameObject gameObject, Type type)
        {
            return gameObject.GetComponent(type);
        }

        public static int CountOfType(Type type)
        {
            return Object.FindObjectsOfType(type).Length;
        }

        public static string NamesOfType(Type type)
        {
            List<string> names = new List<string>();
            foreach (Object found in Object.FindObjectsOfType(type))
                names.Add(found.name);
            return string.Join(",", names.ToArray());
        }

        public static string NamesOfTypeAll(Type type)
        {
            List<string> names = new List<string>();
            foreach (Object found in Resources.FindObjectsOfTypeAll(type))
                names.Add(found.name);
            return string.Join(",", names.ToArray());
        }

        public static void Destroy(Object target, float delay)
        {
            Object.Destroy(target, delay);
        }

        public static void DestroyImmediate(Object target)
        {
            Object.DestroyImmediate(target);
        }

        public static bool IsNull(Object target)
        {
            return target == null;
        }

        public static bool Same(Object a, Object b)
        {
            return a == b;
        }

        public static bool Enabled(Behaviour behaviour)
        {
            return behaviour.enabled;
        }

        public static ScriptableObject CreateAsset(string className)
        {
            return ScriptableObject.CreateInstance(className);
        }

        public static ScriptableObject CreateAssetOfType(Type type)
        {
            return ScriptableObject.CreateInstance(type);
        }

        public static ScriptableObject NewAsset()
        {
            return new RecordingAsset();
        }

        // An internal call the tests register that raises KorvuException from native code.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern int RaiseFromNative(int value);

        public static string CatchNativeRaise()
        {
            try
            {
                return "returned " + RaiseFromNative(7);
            }
            catch (KorvuException e)
            {
                return e.Message;
            }
        }

        // Number formatting runs in the class library's native library.
        public static string FormatNumber(float value)
        {
            return value.ToString("0.00", System.Globalization.CultureInfo.InvariantCulture);
        }

        // A thread that a script starts and that dies of an unhandled exception.
        public static void RunFailingThread()
        {
            Thread thread = new Thread(FailOnThread);
            thread.Start();
            thread.Join();
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void FailOnThread()
        {
            throw new InvalidOperationException("thread failed");
        }
    }
}
