using System;
using System.Runtime.InteropServices;

namespace KorvuEngine
{
    public enum TextAnchor
    {
        UpperLeft = 0,
        UpperCenter = 1,
        UpperRight = 2,
        MiddleLeft = 3,
        MiddleCenter = 4,
        MiddleRight = 5,
        LowerLeft = 6,
        LowerCenter = 7,
        LowerRight = 8,
    }

    public enum ImagePosition
    {
        ImageLeft = 0,
        ImageAbove = 1,
        ImageOnly = 2,
        TextOnly = 3,
    }

    public enum TextClipping
    {
        Overflow = 0,
        Clip = 1,
    }

    public enum FontStyle
    {
        Normal = 0,
        Bold = 1,
        Italic = 2,
        BoldAndItalic = 3,
    }

    // Any change to a state or an offset makes every style copy its settings to its native record
    // again before it next draws or measures.
    internal static class GUIStyleVersion
    {
        internal static int current = 1;
    }

    [Serializable]
    public sealed class GUIStyleState
    {
        [SerializeField] internal Texture m_Background;
        [SerializeField] internal Color m_TextColor = new Color(0, 0, 0, 1);

        public Texture2D background
        {
            get { return m_Background as Texture2D; }
            set { m_Background = value; GUIStyleVersion.current++; }
        }

        public Color textColor
        {
            get { return m_TextColor; }
            set { m_TextColor = value; GUIStyleVersion.current++; }
        }
    }

    [Serializable]
    public sealed class RectOffset
    {
        [SerializeField] internal int m_Left, m_Right, m_Top, m_Bottom;

        public RectOffset()
        {
        }

        public RectOffset(int left, int right, int top, int bottom)
        {
            m_Left = left;
            m_Right = right;
            m_Top = top;
            m_Bottom = bottom;
        }

        public int left { get { return m_Left; } set { m_Left = value; GUIStyleVersion.current++; } }
        public int right { get { return m_Right; } set { m_Right = value; GUIStyleVersion.current++; } }
        public int top { get { return m_Top; } set { m_Top = value; GUIStyleVersion.current++; } }
        public int bottom { get { return m_Bottom; } set { m_Bottom = value; GUIStyleVersion.current++; } }
        public int horizontal { get { return m_Left + m_Right; } }
        public int vertical { get { return m_Top + m_Bottom; } }

        public Rect Add(Rect rect)
        {
            return new Rect(rect.x - m_Left, rect.y - m_Top, rect.width + m_Left + m_Right, rect.height + m_Top + m_Bottom);
        }

        public Rect Remove(Rect rect)
        {
            return new Rect(rect.x + m_Left, rect.y + m_Top, rect.width - m_Left - m_Right, rect.height - m_Top - m_Bottom);
        }
    }

    // How a control looks. The settings live here; the engine's native record, which draws and
    // measures, gets a copy of them before each use after a change.
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class GUIStyle
    {
        [NonSerialized] internal IntPtr m_Ptr;
        [SerializeField] internal string m_Name = "";
        [SerializeField] internal GUIStyleState m_Normal = new GUIStyleState();
        [SerializeField] internal GUIStyleState m_Hover = new GUIStyleState();
        [SerializeField] internal GUIStyleState m_Active = new GUIStyleState();
        [SerializeField] internal GUIStyleState m_Focused = new GUIStyleState();
        [SerializeField] internal GUIStyleState m_OnNormal = new GUIStyleState();
        [SerializeField] internal GUIStyleState m_OnHover = new GUIStyleState();
        [SerializeField] internal GUIStyleState m_OnActive = new GUIStyleState();
        [SerializeField] internal GUIStyleState m_OnFocused = new GUIStyleState();
        [SerializeField] internal RectOffset m_Border = new RectOffset();
        [SerializeField] internal RectOffset m_Padding = new RectOffset();
        [SerializeField] internal RectOffset m_Margin = new RectOffset();
        [SerializeField] internal RectOffset m_Overflow = new RectOffset();
        [SerializeField] internal Font m_Font;
        [SerializeField] internal ImagePosition m_ImagePosition;
        [SerializeField] internal TextAnchor m_Alignment;
        [SerializeField] internal bool m_WordWrap;
        [SerializeField] internal TextClipping m_TextClipping;
        [SerializeField] internal Vector2 m_ContentOffset;
        [SerializeField] internal Vector2 m_ClipOffset;
        [SerializeField] internal float m_FixedWidth;
        [SerializeField] internal float m_FixedHeight;
        [SerializeField] internal int m_FontSize;
        [SerializeField] internal FontStyle m_FontStyle;
        [SerializeField] internal bool m_StretchWidth = true;
        [SerializeField] internal bool m_StretchHeight;
        [NonSerialized] private int m_AppliedVersion;

        private static GUIStyle s_None;

        public GUIStyle()
        {
            Init();
        }

        public GUIStyle(GUIStyle other)
        {
            Init();
            if ((object)other == null)
                return;
            m_Name = other.m_Name;
            m_Normal = CopyState(other.m_Normal);
            m_Hover = CopyState(other.m_Hover);
            m_Active = CopyState(other.m_Active);
            m_Focused = CopyState(other.m_Focused);
            m_OnNormal = CopyState(other.m_OnNormal);
            m_OnHover = CopyState(other.m_OnHover);
            m_OnActive = CopyState(other.m_OnActive);
            m_OnFocused = CopyState(other.m_OnFocused);
            m_Border = CopyOffset(other.m_Border);
            m_Padding = CopyOffset(other.m_Padding);
            m_Margin = CopyOffset(other.m_Margin);
            m_Overflow = CopyOffset(other.m_Overflow);
            m_Font = other.m_Font;
            m_ImagePosition = other.m_ImagePosition;
            m_Alignment = other.m_Alignment;
            m_WordWrap = other.m_WordWrap;
            m_TextClipping = other.m_TextClipping;
            m_ContentOffset = other.m_ContentOffset;
            m_ClipOffset = other.m_ClipOffset;
            m_FixedWidth = other.m_FixedWidth;
            m_FixedHeight = other.m_FixedHeight;
            m_FontSize = other.m_FontSize;
            m_FontStyle = other.m_FontStyle;
            m_StretchWidth = other.m_StretchWidth;
            m_StretchHeight = other.m_StretchHeight;
        }

        ~GUIStyle()
        {
            Cleanup();
        }

        private static GUIStyleState CopyState(GUIStyleState s)
        {
            GUIStyleState copy = new GUIStyleState();
            copy.m_Background = s.m_Background;
            copy.m_TextColor = s.m_TextColor;
            return copy;
        }

        private static RectOffset CopyOffset(RectOffset o)
        {
            return new RectOffset(o.m_Left, o.m_Right, o.m_Top, o.m_Bottom);
        }

        public static GUIStyle none
        {
            get
            {
                if ((object)s_None == null)
                    s_None = new GUIStyle();
                return s_None;
            }
        }

        public static implicit operator GUIStyle(string name)
        {
            GUISkin skin = GUI.skin;
            return (object)skin != null ? skin.GetStyle(name) : none;
        }

        internal void Changed()
        {
            m_AppliedVersion = 0;
        }

        // Called by the engine after it read the stored settings into this style.
        internal void Apply()
        {
            Internal_ApplyToCache();
            m_AppliedVersion = GUIStyleVersion.current;
        }

        // The native record with the current settings.
        internal IntPtr Native
        {
            get
            {
                if (m_AppliedVersion != GUIStyleVersion.current)
                {
                    Internal_ApplyToCache();
                    m_AppliedVersion = GUIStyleVersion.current;
                }
                return m_Ptr;
            }
        }

        public string name { get { return m_Name; } set { m_Name = value; } }
        public GUIStyleState normal { get { return m_Normal; } set { m_Normal = value; Changed(); } }
        public GUIStyleState hover { get { return m_Hover; } set { m_Hover = value; Changed(); } }
        public GUIStyleState active { get { return m_Active; } set { m_Active = value; Changed(); } }
        public GUIStyleState focused { get { return m_Focused; } set { m_Focused = value; Changed(); } }
        public GUIStyleState onNormal { get { return m_OnNormal; } set { m_OnNormal = value; Changed(); } }
        public GUIStyleState onHover { get { return m_OnHover; } set { m_OnHover = value; Changed(); } }
        public GUIStyleState onActive { get { return m_OnActive; } set { m_OnActive = value; Changed(); } }
        public GUIStyleState onFocused { get { return m_OnFocused; } set { m_OnFocused = value; Changed(); } }
        public RectOffset border { get { return m_Border; } set { m_Border = value; Changed(); } }
        public RectOffset padding { get { return m_Padding; } set { m_Padding = value; Changed(); } }
        public RectOffset margin { get { return m_Margin; } set { m_Margin = value; Changed(); } }
        public RectOffset overflow { get { return m_Overflow; } set { m_Overflow = value; Changed(); } }
        public Font font { get { return m_Font; } set { m_Font = value; Changed(); } }
        public ImagePosition imagePosition { get { return m_ImagePosition; } set { m_ImagePosition = value; Changed(); } }
        public TextAnchor alignment { get { return m_Alignment; } set { m_Alignment = value; Changed(); } }
        public bool wordWrap { get { return m_WordWrap; } set { m_WordWrap = value; Changed(); } }
        public TextClipping clipping { get { return m_TextClipping; } set { m_TextClipping = value; Changed(); } }
        public Vector2 contentOffset { get { return m_ContentOffset; } set { m_ContentOffset = value; Changed(); } }
        public Vector2 clipOffset { get { return m_ClipOffset; } set { m_ClipOffset = value; Changed(); } }
        public float fixedWidth { get { return m_FixedWidth; } set { m_FixedWidth = value; Changed(); } }
        public float fixedHeight { get { return m_FixedHeight; } set { m_FixedHeight = value; Changed(); } }
        public int fontSize { get { return m_FontSize; } set { m_FontSize = value; Changed(); } }
        public FontStyle fontStyle { get { return m_FontStyle; } set { m_FontStyle = value; Changed(); } }
        public bool stretchWidth { get { return m_StretchWidth; } set { m_StretchWidth = value; } }
        public bool stretchHeight { get { return m_StretchHeight; } set { m_StretchHeight = value; } }

        public float lineHeight
        {
            get { return GUIMath.Round(Internal_GetLineHeight(Native)); }
        }

        public bool isHeightDependantOnWidth
        {
            get { return m_FixedHeight == 0 && m_WordWrap && m_ImagePosition != ImagePosition.ImageOnly; }
        }

        public void Draw(Rect position, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
        {
            Draw(position, GUIContent.none, isHover, isActive, on, hasKeyboardFocus);
        }

        public void Draw(Rect position, string text, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
        {
            Draw(position, GUIContent.Temp(text), isHover, isActive, on, hasKeyboardFocus);
        }

        public void Draw(Rect position, Texture image, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
        {
            Draw(position, GUIContent.Temp(image), isHover, isActive, on, hasKeyboardFocus);
        }

        public void Draw(Rect position, GUIContent content, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
        {
            if (Event.current.type != EventType.Repaint)
            {
                Debug.LogError("Style.Draw may not be called if it is not a repaint event");
                return;
            }
            if (isHover && content != null && !string.IsNullOrEmpty(content.tooltip))
                GUI.tooltip = content.tooltip;
            Internal_Draw(Native, ref position, content.text, content.image, isHover, isActive, on, hasKeyboardFocus);
        }

        public void Draw(Rect position, GUIContent content, int controlID)
        {
            Draw(position, content, controlID, false);
        }

        public void Draw(Rect position, GUIContent content, int controlID, bool on)
        {
            if (controlID == GUIUtility.hotControl)
                Draw(position, content, position.Contains(Event.current.mousePosition), true, on,
                     controlID == GUIUtility.keyboardControl);
            else
                Draw(position, content, position.Contains(Event.current.mousePosition), false, on,
                     controlID == GUIUtility.keyboardControl);
        }

        public void DrawCursor(Rect position, GUIContent content, int controlID, int character)
        {
            Event e = Event.current;
            if (e.type != EventType.Repaint)
                return;
            Color cursorColor = new Color(0, 0, 0, 0);
            float speed = GUISettings.cursorFlashSpeed;
            float phase = (Time.realtimeSinceStartup - Internal_GetCursorFlashOffset()) * speed % 1.0f;
            if (speed == 0 || phase < 0.5f)
                cursorColor = GUI.skin.settings.cursorColor;
            INTERNAL_CALL_Internal_DrawCursor(Native, ref position, content.text, content.image, character, ref cursorColor);
        }

        public void DrawWithTextSelection(Rect position, GUIContent content, int controlID, int firstSelectedCharacter,
                                          int lastSelectedCharacter)
        {
            Event e = Event.current;
            Color cursorColor = new Color(0, 0, 0, 0);
            float speed = GUISettings.cursorFlashSpeed;
            float phase = (Time.realtimeSinceStartup - Internal_GetCursorFlashOffset()) * speed % 1.0f;
            if (speed == 0 || phase < 0.5f)
                cursorColor = GUI.skin.settings.cursorColor;
            Color selection = GUI.skin.settings.selectionColor;
            bool hover = position.Contains(e.mousePosition);
            Internal_DrawWithTextSelection(Native, ref position, content.text, content.image, hover,
                                           controlID == GUIUtility.hotControl, false,
                                           controlID == GUIUtility.keyboardControl, false, firstSelectedCharacter,
                                           lastSelectedCharacter, ref cursorColor, ref selection);
        }

        public Vector2 GetCursorPixelPosition(Rect position, GUIContent content, int cursorStringIndex)
        {
            Vector2 result;
            INTERNAL_CALL_Internal_GetCursorPixelPosition(Native, ref position, content.text, content.image,
                                                          cursorStringIndex, out result);
            return result;
        }

        public int GetCursorStringIndex(Rect position, GUIContent content, Vector2 cursorPixelPosition)
        {
            return INTERNAL_CALL_Internal_GetCursorStringIndex(Native, ref position, content.text, content.image,
                                                               ref cursorPixelPosition);
        }

        public Vector2 CalcSize(GUIContent content)
        {
            Vector2 result;
            Internal_CalcSize(Native, content.text, content.image, out result);
            return result;
        }

        public Vector2 CalcScreenSize(Vector2 contentSize)
        {
            return new Vector2(m_FixedWidth != 0 ? m_FixedWidth : GUIMath.Ceil(contentSize.x + padding.horizontal),
                               m_FixedHeight != 0 ? m_FixedHeight : GUIMath.Ceil(contentSize.y + padding.vertical));
        }

        public float CalcHeight(GUIContent content, float width)
        {
            return Internal_CalcHeight(Native, content.text, content.image, width);
        }

        public void CalcMinMaxWidth(GUIContent content, out float minWidth, out float maxWidth)
        {
            Internal_CalcMinMaxWidth(Native, content.text, content.image, out minWidth, out maxWidth);
        }

        public override string ToString()
        {
            return "GUIStyle '" + m_Name + "'";
        }
    }

    // A skin's text-editing settings.
    [Serializable]
    public sealed partial class GUISettings
    {
        [SerializeField] internal bool m_DoubleClickSelectsWord = true;
        [SerializeField] internal bool m_TripleClickSelectsLine = true;
        [SerializeField] internal Color m_CursorColor = new Color(1, 1, 1, 1);
        [SerializeField] internal float m_CursorFlashSpeed = -1;
        [SerializeField] internal Color m_SelectionColor = new Color(0.5f, 0.5f, 1, 1);

        public bool doubleClickSelectsWord { get { return m_DoubleClickSelectsWord; } set { m_DoubleClickSelectsWord = value; } }
        public bool tripleClickSelectsLine { get { return m_TripleClickSelectsLine; } set { m_TripleClickSelectsLine = value; } }
        public Color cursorColor { get { return m_CursorColor; } set { m_CursorColor = value; } }
        public Color selectionColor { get { return m_SelectionColor; } set { m_SelectionColor = value; } }

        // Blinks per second of the text cursor (the system's rate).
        public static float cursorFlashSpeed
        {
            get { return Internal_GetCursorFlashSpeed(); }
        }
    }
}
