using System;

namespace KorvuEngine
{
    public enum FocusType
    {
        Native = 0,
        Keyboard = 1,
        Passive = 2,
    }

    // Thrown to leave the rest of an OnGUI call; the GUI takes it as a normal end.
    public sealed class ExitGUIException : Exception
    {
    }

    public static partial class GUIUtility
    {
        private static int s_HotControl;
        private static int s_KeyboardControl;
        internal static int s_OriginalID;
        internal static int s_SkinMode;
        private static IDList s_IDList;
        private static int s_TabSearchDirection;

        public static int hotControl
        {
            get { return s_HotControl; }
            set { s_HotControl = value; }
        }

        public static int keyboardControl
        {
            get { return Internal_GetKeyboardControl(); }
            set { Internal_SetKeyboardControl(value); }
        }

        public static int Internal_GetKeyboardControl()
        {
            return s_KeyboardControl;
        }

        public static void Internal_SetKeyboardControl(int control)
        {
            s_KeyboardControl = control;
            if (control != 0)
                SetKeyboardScriptInstanceID(s_OriginalID);
        }

        public static int GetControlID(FocusType focus)
        {
            return GetControlID(0, focus);
        }

        public static int GetControlID(GUIContent contents, FocusType focus)
        {
            return GetControlID(contents != null && contents.text != null ? contents.text.GetHashCode() : 0, focus);
        }

        public static int GetControlID(int hint, FocusType focus)
        {
            int id = (object)s_IDList != null ? IDList.CalculateNextFromHintList(s_IDList.m_Ptr, hint) : 0;
            GUI.NameControl(id);
            // During a tab search the first keyboard control after the focused one takes the focus.
            if (focus == FocusType.Keyboard && s_TabSearchDirection != 0)
            {
                if (s_TabSearchState == 1)
                {
                    keyboardControl = id;
                    s_TabSearchState = 2;
                }
                else if (s_TabSearchState == 0 && id == keyboardControl)
                    s_TabSearchState = 1;
                if (s_FirstTabControl == 0)
                    s_FirstTabControl = id;
            }
            return id;
        }

        public static int GetControlID(int hint, FocusType focus, Rect position)
        {
            return GetControlID(hint, focus);
        }

        // Makes the list the one control IDs come from, from its start; returns the previous one.
        internal static IDList UseIDList(IDList list)
        {
            IDList previous = s_IDList;
            s_IDList = list;
            if ((object)list != null)
                IDList.ResetIdx(list.m_Ptr);
            return previous;
        }

        internal static void RestoreIDList(IDList list)
        {
            s_IDList = list;
        }

        public static object GetStateObject(Type t, int controlID)
        {
            return GUIStateObjects.GetStateObject(t, controlID);
        }

        public static object QueryStateObject(Type t, int controlID)
        {
            return GUIStateObjects.QueryStateObject(t, controlID);
        }

        public static void ExitGUI()
        {
            throw new ExitGUIException();
        }

        public static Vector2 GUIToScreenPoint(Vector2 guiPoint)
        {
            return GUIClip.Unclip(guiPoint);
        }

        public static Vector2 ScreenToGUIPoint(Vector2 screenPoint)
        {
            return GUIClip.Clip(screenPoint);
        }

        public static bool mouseUsed
        {
            get { return GetMouseUsed(); }
            set { SetMouseUsed(value); }
        }

        internal static bool hasKeyboardFocus
        {
            get { return CurrentScriptHasKeyboardFocus(); }
        }

        // --- Called by the engine around every OnGUI --------------------------------------------

        internal static void BeginGUI(Event evt, int skinMode, int instanceID, bool useGUILayout, IDList idList)
        {
            evt.SuppressFinalizeOfEngineEvent();
            Event.current = evt;
            s_SkinMode = skinMode;
            s_OriginalID = instanceID;
            s_IDList = idList;
            if ((object)idList != null)
                IDList.ResetIdx(idList.m_Ptr);
            GUI.ResetState();
            if (useGUILayout)
                GUILayoutUtility.Begin(instanceID);
            GUIClip.Begin(evt.Ptr);
        }

        internal static void EndGUI(bool layoutEnd, bool windows, IDList idList)
        {
            Event evt = Event.current;
            try
            {
                if (windows)
                    GUI.EndWindows(idList);
                if (layoutEnd && evt.type == EventType.Layout)
                    GUILayoutUtility.Layout();
            }
            finally
            {
                GUIClip.End((int)evt.type);
            }
        }

        internal static bool EndGUIFromException(Exception exception)
        {
            GUIClip.EndThroughException();
            Exception e = exception;
            while (e is System.Reflection.TargetInvocationException && e.InnerException != null)
                e = e.InnerException;
            return e is ExitGUIException;
        }

        private static int s_TabSearchState;
        private static int s_FirstTabControl;

        internal static void BeginTabControlSearch()
        {
            s_TabSearchDirection = 1;
            s_TabSearchState = 0;
            s_FirstTabControl = 0;
        }

        internal static void EndTabControlSearch(int direction)
        {
            // Nobody after the focused control took it: wrap around to the first one.
            if (s_TabSearchState != 2 && s_FirstTabControl != 0)
                keyboardControl = s_FirstTabControl;
            s_TabSearchDirection = 0;
        }

        private static GUISkin s_BuiltinSkin;
        private static bool s_BuiltinSkinLooked;

        // The built-in game skin (looked up again when it was unloaded), else the skin made in code.
        internal static GUISkin GetDefaultSkin()
        {
            if (!s_BuiltinSkinLooked || ((object)s_BuiltinSkin != null && !s_BuiltinSkin))
            {
                s_BuiltinSkinLooked = true;
                s_BuiltinSkin = Internal_LoadSkin(s_SkinMode) as GUISkin;
            }
            return (object)s_BuiltinSkin != null ? s_BuiltinSkin : GUISkin.GetDefault();
        }
    }

    // Per-control state objects (a text field's editor), kept by control ID.
    internal static class GUIStateObjects
    {
        private static readonly System.Collections.Generic.Dictionary<int, object> s_States =
            new System.Collections.Generic.Dictionary<int, object>();

        internal static object GetStateObject(Type t, int controlID)
        {
            object o;
            if (!s_States.TryGetValue(controlID, out o) || o == null || o.GetType() != t)
            {
                o = Activator.CreateInstance(t);
                s_States[controlID] = o;
            }
            return o;
        }

        internal static object QueryStateObject(Type t, int controlID)
        {
            object o;
            return s_States.TryGetValue(controlID, out o) && o != null && o.GetType() == t ? o : null;
        }
    }

    public sealed partial class GUIClip
    {
        private GUIClip()
        {
        }

        internal static void Push(Rect screenRect, Vector2 scrollOffset, Vector2 renderOffset, bool resetOffset)
        {
            INTERNAL_CALL_Push(Event.current.Ptr, ref screenRect, ref scrollOffset, ref renderOffset, resetOffset);
        }

        internal static void Pop()
        {
            Pop(Event.current.Ptr);
        }

        internal static Vector2 Unclip(Vector2 pos)
        {
            INTERNAL_CALL_Unclip_Vector2(ref pos);
            return pos;
        }

        internal static Rect Unclip(Rect rect)
        {
            INTERNAL_CALL_Unclip_Rect(ref rect);
            return rect;
        }

        internal static Vector2 Clip(Vector2 absolutePos)
        {
            INTERNAL_CALL_Clip_Vector2(ref absolutePos);
            return absolutePos;
        }

        internal static Rect Clip(Rect absoluteRect)
        {
            INTERNAL_CALL_Clip_Rect(ref absoluteRect);
            return absoluteRect;
        }

        internal static void SetMatrix(Matrix4x4 m)
        {
            INTERNAL_CALL_SetMatrix(Event.current.Ptr, ref m);
        }

        internal static void SetGUIClipRect(Rect r)
        {
            INTERNAL_CALL_SetGUIClipRect(ref r);
        }

        internal static Vector2 absoluteMousePosition
        {
            get
            {
                Vector2 p;
                INTERNAL_GetAbsoluteMousePosition(out p);
                return p;
            }
            set { INTERNAL_CALL_SetAbsoluteMousePosition(ref value); }
        }
    }

    public sealed partial class Gizmos
    {
        private Gizmos()
        {
        }

        public static void DrawLine(Vector3 from, Vector3 to) { INTERNAL_CALL_DrawLine(ref from, ref to); }
        public static void DrawWireSphere(Vector3 center, float radius) { INTERNAL_CALL_DrawWireSphere(ref center, radius); }
        public static void DrawSphere(Vector3 center, float radius) { INTERNAL_CALL_DrawSphere(ref center, radius); }
        public static void DrawWireCube(Vector3 center, Vector3 size) { INTERNAL_CALL_DrawWireCube(ref center, ref size); }
        public static void DrawCube(Vector3 center, Vector3 size) { INTERNAL_CALL_DrawCube(ref center, ref size); }
        public static void DrawIcon(Vector3 center, string name) { INTERNAL_CALL_DrawIcon(ref center, name); }
        public static void DrawGUITexture(Rect screenRect, Texture texture) { INTERNAL_CALL_DrawGUITexture(ref screenRect, texture, 0, 0, 0, 0, null); }
        public static void DrawFrustum(Vector3 center, float fov, float maxRange, float minRange, float aspect)
        {
            INTERNAL_CALL_DrawFrustum(ref center, fov, maxRange, minRange, aspect);
        }
    }
}
