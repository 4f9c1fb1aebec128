using System;
using System.Collections;
using System.Runtime.CompilerServices;
using KorvuEngine;

namespace KorvuTests
{
    // Receives messages, invocations and coroutine starts by name; writes what it got into the
    // Journal as "<game object>.<what>".
    public class MessageReceiver : MonoBehaviour
    {
        void TakesInt(int value) { Journal.Add(this, "TakesInt " + value); }
        void TakesFloat(float value) { Journal.Add(this, "TakesFloat " + (int)Math.Round(value * 100)); }
        void TakesText(string text) { Journal.Add(this, "TakesText " + text); }
        void Ping() { Journal.Add(this, "Ping"); }
        void Tick() { Journal.Add(this, "Tick"); }

        [MethodImpl(MethodImplOptions.NoInlining)]
        void Fails()
        {
            Journal.Add(this, "Fails");
            throw new InvalidOperationException("invoked and failed");
        }

        public IEnumerator Counter(int count)
        {
            for (int i = 0; i < count; i++)
            {
                Journal.Add(this, "Counter " + i);
                yield return null;
            }
            Journal.Add(this, "Counter done");
        }

        IEnumerator EndsAtOnce()
        {
            Journal.Add(this, "EndsAtOnce");
            yield break;
        }

        // Waits for another coroutine of this behaviour, then for a second.
        public IEnumerator Outer()
        {
            Journal.Add(this, "Outer start");
            yield return StartCoroutine(Counter(1));
            Journal.Add(this, "Outer after inner");
            yield return new WaitForSeconds(1.0f);
            Journal.Add(this, "Outer done");
        }
    }

    // A Start that is a coroutine.
    public class ResumingStart : MonoBehaviour
    {
        IEnumerator Start()
        {
            Journal.Add(this, "Start");
            yield return null;
            Journal.Add(this, "Start resumed");
        }
    }

    public class GUIRecorder : MonoBehaviour
    {
        void Start() { Journal.Add(this, "Start"); }
        void OnGUI() { Journal.Add(this, "OnGUI"); }
    }

    public class GUIFailure : MonoBehaviour
    {
        [MethodImpl(MethodImplOptions.NoInlining)]
        void OnGUI() { throw new InvalidOperationException("gui failed"); }
    }

    // Shows that the frame goes on.
    public class FrameCounter : MonoBehaviour
    {
        void Update() { Journal.Add(this, "Update"); }
    }

    // The script API as the engine's tests call it.
    public static class CallsApi
    {
        public static void Invoke(MonoBehaviour behaviour, string name, float time)
        {
            behaviour.Invoke(name, time);
        }

        // The exception's message, or "" when none was raised.
        public static string InvokeRepeating(MonoBehaviour behaviour, string name, float time, float rate)
        {
            try
            {
                behaviour.InvokeRepeating(name, time, rate);
                return "";
            }
            catch (KorvuException e)
            {
                return e.Message;
            }
        }

        public static void CancelInvoke(MonoBehaviour behaviour, string name)
        {
            if (name == null)
                behaviour.CancelInvoke();
            else
                behaviour.CancelInvoke(name);
        }

        public static bool IsInvoking(MonoBehaviour behaviour, string name)
        {
            return name == null ? behaviour.IsInvoking() : behaviour.IsInvoking(name);
        }

        public static Coroutine StartByName(MonoBehaviour behaviour, string name, object value)
        {
            return value == null ? behaviour.StartCoroutine(name) : behaviour.StartCoroutine(name, value);
        }

        public static Coroutine StartCounter(MessageReceiver behaviour, int count)
        {
            return behaviour.StartCoroutine(behaviour.Counter(count));
        }

        public static Coroutine StartOuter(MessageReceiver behaviour)
        {
            return behaviour.StartCoroutine(behaviour.Outer());
        }

        public static string StartNull(MonoBehaviour behaviour)
        {
            try
            {
                behaviour.StartCoroutine((IEnumerator)null);
                return "";
            }
            catch (NullReferenceException)
            {
                return "NullReferenceException";
            }
        }

        public static void StopByName(MonoBehaviour behaviour, string name)
        {
            behaviour.StopCoroutine(name);
        }

        public static void StopAll(MonoBehaviour behaviour)
        {
            behaviour.StopAllCoroutines();
        }

        // kind: 0 SendMessage, 1 BroadcastMessage, 2 SendMessageUpwards.
        public static void Send(GameObject target, int kind, string name, object value, bool requireReceiver)
        {
            SendMessageOptions options = requireReceiver ? SendMessageOptions.RequireReceiver : SendMessageOptions.DontRequireReceiver;
            if (kind == 0)
                target.SendMessage(name, value, options);
            else if (kind == 1)
                target.BroadcastMessage(name, value, options);
            else
                target.SendMessageUpwards(name, value, options);
        }

        public static void SendFromComponent(Component target, string name, object value)
        {
            target.SendMessage(name, value);
        }

        public static object Box(string kind, int hundredths)
        {
            switch (kind)
            {
                case "int": return hundredths / 100;
                case "float": return hundredths / 100.0f;
                case "double": return hundredths / 100.0;
                default: return (hundredths / 100).ToString();
            }
        }
    }
}
