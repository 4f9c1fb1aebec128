using System;
using System.Runtime.CompilerServices;
using KorvuEngine;
using Object = KorvuEngine.Object;

namespace KorvuTests
{
    // Entry points the engine's tests call into managed code. The throwing methods are never
    // inlined, so their frames (with file and line) stay on the stack.
    public static class Probe
    {
        private static int s_ManagedValue = 1;

        public static int LoadedLevel()
        {
            return Application.loadedLevel;
        }

        public static string VersionString()
        {
            return Application.korvuVersion;
        }

        // Reading the name of a wrapper whose engine object is gone raises NullReferenceException.
        public static string NameOf(Object o)
        {
            return o.name;
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void Throw(string message)
        {
            throw new InvalidOperationException(message);
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void ThrowNested()
        {
            NestedOuter();
        }

        // Throws a KorvuException whose inner exception is an InvalidOperationException.
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void ThrowWrapped(string outerMessage, string innerMessage)
        {
            try
            {
                Throw(innerMessage);
            }
            catch (InvalidOperationException e)
            {
                throw new KorvuException(outerMessage, e);
            }
        }

        public static void LogFromScript(string message)
        {
            Debug.Log(message);
        }

        public static string Echo(string s)
        {
            return s;
        }

        public static int SumBytes(byte[] a)
        {
            if (a == null)
                return 0;
            int sum = 0;
            foreach (byte b in a)
                sum += b;
            return sum;
        }

        // Element count, -1 for a null array.
        public static int Length(object[] a)
        {
            return a == null ? -1 : a.Length;
        }

        // Cost of an internal call: n reads of Time.frameCount.
        public static int CallInternal(int n)
        {
            int sum = 0;
            for (int i = 0; i < n; i++)
                sum += Time.frameCount;
            return sum;
        }

        // Cost of a plain managed call, for comparison with CallInternal.
        public static int CallManaged(int n)
        {
            int sum = 0;
            for (int i = 0; i < n; i++)
                sum += ManagedValue();
            return sum;
        }

        public static bool Alive(Object o)
        {
            return (bool)o;
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static int ManagedValue()
        {
            return s_ManagedValue;
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void NestedOuter()
        {
            NestedInner();
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void NestedInner()
        {
            throw new InvalidOperationException("nested");
        }
    }

    public class TestBehaviour : MonoBehaviour
    {
    }

    // A class that has nothing to do with the engine.
    public class Plain
    {
        public int value;
    }
}
