using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace KorvuEngine
{
    // Managed wrapper of an engine object. The engine reads and writes the two fields directly, so
    // they stay first and in this order: the instance ID, then the cached native pointer.
    [Flags]
    public enum HideFlags
    {
        HideInHierarchy = 1,
        HideInInspector = 2,
        DontSave = 4,
        NotEditable = 8,
        HideAndDontSave = 13
    }

    [StructLayout(LayoutKind.Sequential)]
    public partial class Object
    {
#pragma warning disable 649 // both fields are set by the engine when it binds the wrapper
        private int m_InstanceID;
        private IntPtr m_CachedPtr;
#pragma warning restore 649

        public int GetInstanceID()
        {
            return m_InstanceID;
        }

        // A copy of the object (a game object or component with its hierarchy), named "<name>(Clone)".
        public static Object Instantiate(Object original)
        {
            CheckNullArgument(original, "The thing you want to instantiate is null.");
            return Internal_CloneSingle(original);
        }

        public static Object Instantiate(Object original, Vector3 position, Quaternion rotation)
        {
            CheckNullArgument(original, "The thing you want to instantiate is null.");
            return INTERNAL_CALL_Internal_InstantiateSingle(original, ref position, ref rotation);
        }

        private static void CheckNullArgument(object arg, string message)
        {
            if (arg == null)
                throw new ArgumentException(message);
        }

        // A wrapper counts as alive while it is bound to an engine object: either its cached pointer
        // is set, or it carries an instance ID that the engine can still resolve.
        private static bool IsAlive(Object o)
        {
            if ((object)o == null)
                return false;
            if (o.m_CachedPtr != IntPtr.Zero)
                return true;
            return o.m_InstanceID != 0 && !CompareBaseObjects(o, null);
        }

        private static bool CompareObjects(Object lhs, Object rhs)
        {
            if (ReferenceEquals(lhs, rhs))
                return true;
            return CompareBaseObjects(lhs, rhs);
        }

        public static void Destroy(Object obj)
        {
            Destroy(obj, 0.0f);
        }

        public static void DestroyObject(Object obj)
        {
            DestroyObject(obj, 0.0f);
        }

        public static void DestroyImmediate(Object obj)
        {
            DestroyImmediate(obj, false);
        }

        public static Object FindObjectOfType(Type type)
        {
            Object[] found = FindObjectsOfType(type);
            return found != null && found.Length > 0 ? found[0] : null;
        }

        public static bool operator ==(Object x, Object y)
        {
            return CompareObjects(x, y);
        }

        public static bool operator !=(Object x, Object y)
        {
            return !CompareObjects(x, y);
        }

        public static implicit operator bool(Object exists)
        {
            return IsAlive(exists);
        }

        public override bool Equals(object other)
        {
            if (other != null && !(other is Object))
                return false;
            return CompareObjects(this, other as Object);
        }

        public override int GetHashCode()
        {
            return m_InstanceID;
        }
    }
}
