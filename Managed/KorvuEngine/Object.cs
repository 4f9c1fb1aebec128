using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace KorvuEngine
{
    // Managed wrapper of an engine object. The engine reads and writes the two fields directly, so
    // they stay first and in this order: the instance ID, then the cached native pointer.
    [StructLayout(LayoutKind.Sequential)]
    public class Object
    {
#pragma warning disable 649 // both fields are set by the engine when it binds the wrapper
        private int m_InstanceID;
        private IntPtr m_CachedPtr;
#pragma warning restore 649

        public int GetInstanceID()
        {
            return m_InstanceID;
        }

        public extern string name
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }

        public override string ToString()
        {
            return name;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DontDestroyOnLoad(Object target);

        // True when the engine object with this instance ID still exists (in memory or loadable).
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool Internal_IsAlive(Object o);

        // A wrapper counts as alive while it is bound to an engine object: either its cached pointer
        // is set, or it carries an instance ID that the engine can still resolve.
        private static bool IsAlive(Object o)
        {
            if ((object)o == null)
                return false;
            if (o.m_CachedPtr != IntPtr.Zero)
                return true;
            return o.m_InstanceID != 0 && Internal_IsAlive(o);
        }

        // A wrapper whose engine object is gone compares equal to null. Two live wrappers are equal
        // when they are the same object or stand for the same engine object.
        private static bool CompareObjects(Object lhs, Object rhs)
        {
            bool lhsNull = (object)lhs == null;
            bool rhsNull = (object)rhs == null;
            if (lhsNull && rhsNull)
                return true;
            if (rhsNull)
                return !IsAlive(lhs);
            if (lhsNull)
                return !IsAlive(rhs);
            if (ReferenceEquals(lhs, rhs))
                return true;
            return lhs.m_InstanceID != 0 && lhs.m_InstanceID == rhs.m_InstanceID;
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
