using System;
using System.Runtime.InteropServices;

namespace KorvuEngine
{
    public enum EventType
    {
        MouseDown = 0,
        MouseUp = 1,
        MouseMove = 2,
        MouseDrag = 3,
        KeyDown = 4,
        KeyUp = 5,
        ScrollWheel = 6,
        Repaint = 7,
        Layout = 8,
        DragUpdated = 9,
        DragPerform = 10,
        Ignore = 11,
        Used = 12,
        ValidateCommand = 13,
        ExecuteCommand = 14,
        DragExited = 15,
        ContextClick = 16,
    }

    [Flags]
    public enum EventModifiers
    {
        None = 0,
        Shift = 1,
        Control = 2,
        Alt = 4,
        Command = 8,
        Numeric = 16,
        CapsLock = 32,
        FunctionKey = 64,
    }

    // The native input event's fields, in its order and widths.
    [StructLayout(LayoutKind.Sequential)]
    internal struct InputEventRecord
    {
        public int type;
        public float mouseX, mouseY;
        public float deltaX, deltaY;
        public int button;
        public int modifiers;
        public float pressure;
        public int clickCount;
        public ushort character;
        public ushort keyCode;
        public IntPtr commandName;
    }

    // A GUI event. The engine hands OnGUI events that point at its own native record; an event made
    // by a script owns a record of its own, allocated on first use.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class Event
    {
#pragma warning disable 649 // set by the engine
        internal IntPtr m_Ptr;
#pragma warning restore 649
        private IntPtr m_Owned;
        // Set for the events the engine makes: left out of finalization until they own a record.
        private bool m_FinalizeSuppressed;
        private static Event s_Current;

        public Event()
        {
        }

        public Event(Event other)
        {
            if ((object)other == null)
                throw new ArgumentNullException("other");
            CopyInternal(Ptr, other.Ptr);
        }

        ~Event()
        {
            if (m_Owned == IntPtr.Zero)
                return;
            unsafe
            {
                InputEventRecord* record = (InputEventRecord*)m_Owned;
                record->commandName = ConvertStringToCString(record->commandName, null);
            }
            Marshal.FreeHGlobal(m_Owned);
            m_Owned = IntPtr.Zero;
        }

        // The record behind the event: the engine's, else this event's own.
        internal unsafe IntPtr Ptr
        {
            get
            {
                if (m_Ptr != IntPtr.Zero)
                    return m_Ptr;
                if (m_Owned == IntPtr.Zero)
                {
                    m_Owned = Marshal.AllocHGlobal(sizeof(InputEventRecord));
                    *(InputEventRecord*)m_Owned = new InputEventRecord();
                    ((InputEventRecord*)m_Owned)->type = (int)EventType.Ignore;
                    if (m_FinalizeSuppressed)
                    {
                        m_FinalizeSuppressed = false;
                        GC.ReRegisterForFinalize(this);
                    }
                }
                return m_Owned;
            }
        }

        // The engine makes an event for every GUI call and points it at its own record. Such an event
        // owns nothing to free, so it is left out of finalization: a finalizable object outlives the
        // collection that finds it dead, and one per GUI call would pile up in the old generation
        // until a full collection. Kept by a script and used after its call, it makes a record of its
        // own and is finalized again.
        internal void SuppressFinalizeOfEngineEvent()
        {
            if (m_Owned != IntPtr.Zero || m_FinalizeSuppressed)
                return;
            m_FinalizeSuppressed = true;
            GC.SuppressFinalize(this);
        }

        private unsafe InputEventRecord* Record
        {
            get { return (InputEventRecord*)Ptr; }
        }

        public static Event current
        {
            get { return s_Current; }
            set { s_Current = value; }
        }

        public unsafe EventType type
        {
            get { return (EventType)Record->type; }
            set { Record->type = (int)value; }
        }

        // The event's type as a control sees it: mouse events are ignored while the GUI is disabled,
        // and a press outside the visible part of the current clip area reaches no control in it.
        public EventType GetTypeForControl(int controlID)
        {
            EventType t = type;
            if (!GUI.enabled && isMouse)
                return EventType.Ignore;
            if (t == EventType.MouseDown && !GUIClip.enabled)
                return EventType.Ignore;
            return t;
        }

        public unsafe Vector2 mousePosition
        {
            get { return new Vector2(Record->mouseX, Record->mouseY); }
            set
            {
                Record->mouseX = value.x;
                Record->mouseY = value.y;
            }
        }

        public unsafe Vector2 delta
        {
            get { return new Vector2(Record->deltaX, Record->deltaY); }
            set
            {
                Record->deltaX = value.x;
                Record->deltaY = value.y;
            }
        }

        public unsafe int button
        {
            get { return Record->button; }
            set { Record->button = value; }
        }

        public unsafe EventModifiers modifiers
        {
            get { return (EventModifiers)Record->modifiers; }
            set { Record->modifiers = (int)value; }
        }

        public unsafe float pressure
        {
            get { return Record->pressure; }
            set { Record->pressure = value; }
        }

        public unsafe int clickCount
        {
            get { return Record->clickCount; }
            set { Record->clickCount = value; }
        }

        public unsafe char character
        {
            get { return (char)Record->character; }
            set { Record->character = value; }
        }

        public unsafe KeyCode keyCode
        {
            get { return (KeyCode)Record->keyCode; }
            set { Record->keyCode = (ushort)value; }
        }

        public unsafe string commandName
        {
            get { return ConvertCStringToString(Record->commandName); }
            set { Record->commandName = ConvertStringToCString(Record->commandName, value); }
        }

        public bool shift { get { return (modifiers & EventModifiers.Shift) != 0; } }
        public bool control { get { return (modifiers & EventModifiers.Control) != 0; } }
        public bool alt { get { return (modifiers & EventModifiers.Alt) != 0; } }
        public bool command { get { return (modifiers & EventModifiers.Command) != 0; } }
        public bool capsLock { get { return (modifiers & EventModifiers.CapsLock) != 0; } }
        public bool functionKey { get { return (modifiers & EventModifiers.FunctionKey) != 0; } }

        public bool isMouse
        {
            get
            {
                EventType t = type;
                return t == EventType.MouseMove || t == EventType.MouseDown || t == EventType.MouseUp ||
                       t == EventType.MouseDrag;
            }
        }

        public bool isKey
        {
            get { return type == EventType.KeyDown || type == EventType.KeyUp; }
        }

        public void Use()
        {
            type = EventType.Used;
        }

        public static Event KeyboardEvent(string key)
        {
            Event e = new Event();
            e.type = EventType.KeyDown;
            if (!string.IsNullOrEmpty(key))
                e.character = key[0];
            return e;
        }

        public override string ToString()
        {
            return "Event:" + type;
        }
    }
}
