using System;
using System.Runtime.InteropServices;

namespace KorvuEngine
{
    // Managed faces of native records that are not engine objects. The first field of each holds the
    // native record (or the address of the record's GC-handle slot); the engine clears it when the
    // record goes away.

#pragma warning disable 649 // the m_Ptr fields below are set by the engine

    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class AnimationState
    {
        internal IntPtr m_Ptr;
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class AnimationCurve
    {
        internal IntPtr m_Ptr;
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class AnimationEvent
    {
        internal IntPtr m_Ptr;
        // 1 when a script made the event (it owns its record), 0 when the engine hands a clip's
        // event to a callback.
        internal int m_Source;
    }

#pragma warning restore 649

    // The control-ID list of a GUI owner. The engine creates it with the native list's pointer.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class IDList
    {
        internal IntPtr m_Ptr;

        public IDList(IntPtr nativeList)
        {
            m_Ptr = nativeList;
        }
    }

    // One named cache of the download cache, as Caching.index lists it. Sizes and times are 64-bit:
    // a cache may pass 2 GB and a time 2038.
    [StructLayout(LayoutKind.Sequential)]
    public struct CacheIndex
    {
        public string name;
        public long bytesUsed;
        // When the whole cache expires, in seconds since 1970 (UTC).
        public long expires;
    }
}
