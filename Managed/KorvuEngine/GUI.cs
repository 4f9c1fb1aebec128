using System;
using System.Collections.Generic;

namespace KorvuEngine
{
    public enum ScaleMode
    {
        StretchToFill = 0,
        ScaleAndCrop = 1,
        ScaleToFit = 2,
    }

    // The immediate-mode GUI's controls, drawn and handled in one call per event of OnGUI.
    public static partial class GUI
    {
        internal static GUISkin s_Skin;
        private static Color s_Color = new Color(1, 1, 1, 1);
        private static Color s_BackgroundColor = new Color(1, 1, 1, 1);
        private static Color s_ContentColor = new Color(1, 1, 1, 1);
        private static bool s_Enabled = true;
        private static bool s_Changed;
        private static string s_Tooltip = "";
        private static readonly int s_ButtonHint = "Button".GetHashCode();
        private static readonly int s_ToggleHint = "Toggle".GetHashCode();
        private static readonly int s_TextFieldHint = "TextField".GetHashCode();
        private static readonly int s_WindowHint = "Window".GetHashCode();
        private static readonly int s_SliderHint = "Slider".GetHashCode();

        // Back to the defaults at the start of every GUI call.
        internal static void ResetState()
        {
            skin = null;
            s_Color = s_BackgroundColor = s_ContentColor = new Color(1, 1, 1, 1);
            UpdateColors();
            enabled = true;
            s_Changed = false;
            s_Tooltip = "";
        }

        public static GUISkin skin
        {
            get
            {
                if ((object)s_Skin == null)
                    skin = null;
                return s_Skin;
            }
            set
            {
                GUISkin newSkin = (object)value != null ? value : GUIUtility.GetDefaultSkin();
                if ((object)newSkin == (object)s_Skin)
                    return;
                s_Skin = newSkin;
                GUIStyle.SetDefaultFont(newSkin.m_Font);
            }
        }

        public static Color color { get { return s_Color; } set { s_Color = value; UpdateColors(); } }
        public static Color backgroundColor { get { return s_BackgroundColor; } set { s_BackgroundColor = value; UpdateColors(); } }
        public static Color contentColor { get { return s_ContentColor; } set { s_ContentColor = value; UpdateColors(); } }

        private static void UpdateColors()
        {
            INTERNAL_CALL_Internal_UpdateColors(ref s_Color, ref s_BackgroundColor, ref s_ContentColor);
        }

        public static bool enabled
        {
            get { return s_Enabled; }
            set { s_Enabled = value; Internal_SetEnabled(value); }
        }

        public static bool changed { get { return s_Changed; } set { s_Changed = value; } }

        // The matrix GUI coordinates pass through before they reach the screen; mouse positions come
        // back through its inverse.
        public static Matrix4x4 matrix
        {
            get { return GUIClip.GetMatrix(); }
            set { GUIClip.SetMatrix(value); }
        }
        // The tooltip of the control under the mouse drawn last in this repaint.
        public static string tooltip { get { return s_Tooltip; } set { s_Tooltip = value != null ? value : ""; } }

        // --- Named controls and keyboard focus ---------------------------------------------------

        private static string s_NextControlName;
        private static string s_FocusRequest;
        private static readonly Dictionary<int, string> s_ControlNames = new Dictionary<int, string>();
        private static readonly Dictionary<string, int> s_NamedControls = new Dictionary<string, int>();

        // The next control that takes a control ID gets this name.
        public static void SetNextControlName(string name)
        {
            s_NextControlName = name;
        }

        // The name of the control with keyboard focus, or "" when it has none.
        public static string GetNameOfFocusedControl()
        {
            string name;
            int focused = GUIUtility.keyboardControl;
            return focused != 0 && s_ControlNames.TryGetValue(focused, out name) ? name : "";
        }

        // Gives the named control keyboard focus; a name no control carries yet takes the focus away, and
        // the control that gets that name later takes it.
        public static void FocusControl(string name)
        {
            int id;
            if (!string.IsNullOrEmpty(name) && s_NamedControls.TryGetValue(name, out id))
            {
                GUIUtility.keyboardControl = id;
                s_FocusRequest = null;
                return;
            }
            GUIUtility.keyboardControl = 0;
            s_FocusRequest = string.IsNullOrEmpty(name) ? null : name;
        }

        internal static void NameControl(int id)
        {
            if (s_NextControlName == null)
                return;
            string name = s_NextControlName;
            s_NextControlName = null;
            string previous;
            if (s_ControlNames.TryGetValue(id, out previous) && previous != name)
                s_NamedControls.Remove(previous);
            s_ControlNames[id] = name;
            s_NamedControls[name] = id;
            if (name == s_FocusRequest)
            {
                s_FocusRequest = null;
                GUIUtility.keyboardControl = id;
            }
        }

        // --- Label and box ---------------------------------------------------------------------

        public static void Label(Rect position, string text) { Label(position, GUIContent.Temp(text), skin.label); }
        public static void Label(Rect position, Texture image) { Label(position, GUIContent.Temp(image), skin.label); }
        public static void Label(Rect position, GUIContent content) { Label(position, content, skin.label); }
        public static void Label(Rect position, string text, GUIStyle style) { Label(position, GUIContent.Temp(text), style); }
        public static void Label(Rect position, Texture image, GUIStyle style) { Label(position, GUIContent.Temp(image), style); }

        public static void Label(Rect position, GUIContent content, GUIStyle style)
        {
            if (Event.current.type == EventType.Repaint)
                style.Draw(position, content, false, false, false, false);
        }

        public static void Box(Rect position, string text) { Box(position, GUIContent.Temp(text), skin.box); }
        public static void Box(Rect position, GUIContent content) { Box(position, content, skin.box); }
        public static void Box(Rect position, string text, GUIStyle style) { Box(position, GUIContent.Temp(text), style); }

        public static void Box(Rect position, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_ButtonHint, FocusType.Passive);
            if (Event.current.type == EventType.Repaint)
                style.Draw(position, content, id);
        }

        // --- Textures ----------------------------------------------------------------------------

        private static GUIStyle s_TextureStyle;

        public static void DrawTexture(Rect position, Texture image)
        {
            DrawTexture(position, image, ScaleMode.StretchToFill, true, 0);
        }

        public static void DrawTexture(Rect position, Texture image, ScaleMode scaleMode)
        {
            DrawTexture(position, image, scaleMode, true, 0);
        }

        public static void DrawTexture(Rect position, Texture image, ScaleMode scaleMode, bool alphaBlend)
        {
            DrawTexture(position, image, scaleMode, alphaBlend, 0);
        }

        // The texture stretched over the rect, or fitted inside it keeping its aspect (the texture's own,
        // or imageAspect when not 0), tinted by GUI.color; drawn as the background of a borderless style.
        public static void DrawTexture(Rect position, Texture image, ScaleMode scaleMode, bool alphaBlend, float imageAspect)
        {
            if (Event.current.type != EventType.Repaint)
                return;
            if ((object)image == null)
            {
                Debug.LogWarning("null texture passed to GUI.DrawTexture");
                return;
            }
            Rect area = position;
            if (scaleMode != ScaleMode.StretchToFill)
            {
                float aspect = imageAspect != 0 ? imageAspect : (float)image.width / GUIMath.Max(image.height, 1);
                float rectAspect = position.width / GUIMath.Max(position.height, 1e-6f);
                bool fitWidth = scaleMode == ScaleMode.ScaleToFit ? aspect > rectAspect : aspect < rectAspect;
                if (fitWidth)
                {
                    float h = position.width / aspect;
                    position = new Rect(position.x, position.y + (position.height - h) * 0.5f, position.width, h);
                }
                else
                {
                    float w = position.height * aspect;
                    position = new Rect(position.x + (position.width - w) * 0.5f, position.y, w, position.height);
                }
            }
            if ((object)s_TextureStyle == null)
                s_TextureStyle = new GUIStyle();
            if ((object)s_TextureStyle.m_Normal.m_Background != (object)image)
            {
                s_TextureStyle.m_Normal.m_Background = image;
                s_TextureStyle.Changed();
            }
            Color savedBackground = s_BackgroundColor;
            if (savedBackground.r != 1 || savedBackground.g != 1 || savedBackground.b != 1 || savedBackground.a != 1)
                backgroundColor = new Color(1, 1, 1, 1);
            if (scaleMode == ScaleMode.ScaleAndCrop)
            {
                // The covering image is cut to the rect by a clip area of the rect's own.
                GUIClip.Push(area, new Vector2(0, 0), new Vector2(0, 0), false);
                s_TextureStyle.Draw(new Rect(position.x - area.x, position.y - area.y, position.width, position.height),
                                    GUIContent.none, false, false, false, false);
                GUIClip.Pop();
            }
            else
                s_TextureStyle.Draw(position, GUIContent.none, false, false, false, false);
            if (savedBackground.r != 1 || savedBackground.g != 1 || savedBackground.b != 1 || savedBackground.a != 1)
                backgroundColor = savedBackground;
        }

        // --- Buttons ---------------------------------------------------------------------------

        public static bool Button(Rect position, string text) { return Button(position, GUIContent.Temp(text), skin.button); }
        public static bool Button(Rect position, Texture image) { return Button(position, GUIContent.Temp(image), skin.button); }
        public static bool Button(Rect position, GUIContent content) { return Button(position, content, skin.button); }
        public static bool Button(Rect position, string text, GUIStyle style) { return Button(position, GUIContent.Temp(text), style); }
        public static bool Button(Rect position, Texture image, GUIStyle style) { return Button(position, GUIContent.Temp(image), style); }

        public static bool Button(Rect position, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_ButtonHint, FocusType.Native);
            return DoButton(position, id, content, style, false);
        }

        public static bool RepeatButton(Rect position, string text) { return RepeatButton(position, GUIContent.Temp(text), skin.button); }

        public static bool RepeatButton(Rect position, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_ButtonHint, FocusType.Native);
            DoButton(position, id, content, style, false);
            return GUIUtility.hotControl == id && position.Contains(Event.current.mousePosition);
        }

        private static bool DoButton(Rect position, int id, GUIContent content, GUIStyle style, bool on)
        {
            Event e = Event.current;
            switch (e.GetTypeForControl(id))
            {
                case EventType.MouseDown:
                    if (position.Contains(e.mousePosition))
                    {
                        GUIUtility.hotControl = id;
                        e.Use();
                    }
                    break;
                case EventType.MouseUp:
                    if (GUIUtility.hotControl == id)
                    {
                        GUIUtility.hotControl = 0;
                        e.Use();
                        if (position.Contains(e.mousePosition))
                        {
                            s_Changed = true;
                            return true;
                        }
                    }
                    break;
                case EventType.MouseDrag:
                    if (GUIUtility.hotControl == id)
                        e.Use();
                    break;
                case EventType.KeyDown:
                    if (GUIUtility.keyboardControl == id && (e.character == ' ' || e.character == '\n'))
                    {
                        e.Use();
                        s_Changed = true;
                        return true;
                    }
                    break;
                case EventType.Repaint:
                    style.Draw(position, content, id, on);
                    break;
            }
            return false;
        }

        public static bool Toggle(Rect position, bool value, string text) { return Toggle(position, value, GUIContent.Temp(text), skin.toggle); }
        public static bool Toggle(Rect position, bool value, GUIContent content) { return Toggle(position, value, content, skin.toggle); }
        public static bool Toggle(Rect position, bool value, string text, GUIStyle style) { return Toggle(position, value, GUIContent.Temp(text), style); }

        public static bool Toggle(Rect position, bool value, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_ToggleHint, FocusType.Native);
            return DoButton(position, id, content, style, value) ? !value : value;
        }

        // --- Toolbars and selection grids --------------------------------------------------------

        public static int Toolbar(Rect position, int selected, string[] texts)
        {
            return SelectionGrid(position, selected, ToContents(texts), texts != null ? texts.Length : 1, skin.button);
        }

        public static int Toolbar(Rect position, int selected, GUIContent[] contents, GUIStyle style)
        {
            return SelectionGrid(position, selected, contents, contents != null ? contents.Length : 1, style);
        }

        public static int SelectionGrid(Rect position, int selected, string[] texts, int xCount)
        {
            return SelectionGrid(position, selected, ToContents(texts), xCount, skin.button);
        }

        // Buttons in rows of xCount filling the rect; the pressed one becomes the selection, drawn on.
        public static int SelectionGrid(Rect position, int selected, GUIContent[] contents, int xCount, GUIStyle style)
        {
            if (contents == null || contents.Length == 0)
                return selected;
            if (xCount < 1)
                xCount = 1;
            int rows = (contents.Length + xCount - 1) / xCount;
            float width = position.width / xCount, height = position.height / rows;
            for (int i = 0; i < contents.Length; i++)
            {
                Rect r = new Rect(position.x + (i % xCount) * width, position.y + (i / xCount) * height, width, height);
                int id = GUIUtility.GetControlID(s_ButtonHint, FocusType.Native);
                if (DoButton(r, id, contents[i], style, i == selected))
                    selected = i;
            }
            return selected;
        }

        private static GUIContent[] ToContents(string[] texts)
        {
            if (texts == null)
                return new GUIContent[0];
            GUIContent[] contents = new GUIContent[texts.Length];
            for (int i = 0; i < texts.Length; i++)
                contents[i] = new GUIContent(texts[i]);
            return contents;
        }

        public static string PasswordField(Rect position, string password, char maskChar)
        {
            return PasswordField(position, password, maskChar, -1, skin.textField);
        }

        // A text field showing one mask character per character of the password.
        public static string PasswordField(Rect position, string password, char maskChar, int maxLength, GUIStyle style)
        {
            if (password == null)
                password = "";
            if (Event.current.type == EventType.Repaint)
            {
                DoTextField(position, new string(maskChar, password.Length), maxLength, false, style, true);
                return password;
            }
            return DoTextField(position, password, maxLength, false, style, true);
        }

        // --- Text fields -------------------------------------------------------------------------

        public static string TextField(Rect position, string text) { return DoTextField(position, text, -1, false, skin.textField); }
        public static string TextField(Rect position, string text, int maxLength) { return DoTextField(position, text, maxLength, false, skin.textField); }
        public static string TextField(Rect position, string text, GUIStyle style) { return DoTextField(position, text, -1, false, style); }
        public static string TextField(Rect position, string text, int maxLength, GUIStyle style) { return DoTextField(position, text, maxLength, false, style); }
        public static string TextArea(Rect position, string text) { return DoTextField(position, text, -1, true, skin.textArea); }
        public static string TextArea(Rect position, string text, GUIStyle style) { return DoTextField(position, text, -1, true, style); }

        // The field's editor (kept per control) holds the cursor and the selection; keys move them or
        // edit the text, the mouse places the cursor and drags a selection, and the focused field draws
        // its cursor and selection under the text.
        internal static string DoTextField(Rect position, string text, int maxLength, bool multiline, GUIStyle style)
        {
            return DoTextField(position, text, maxLength, multiline, style, false);
        }

        internal static string DoTextField(Rect position, string text, int maxLength, bool multiline, GUIStyle style,
                                           bool password)
        {
            if (text == null)
                text = "";
            if (maxLength >= 0 && text.Length > maxLength)
                text = text.Substring(0, maxLength);
            int id = GUIUtility.GetControlID(s_TextFieldHint, FocusType.Keyboard, position);
            TextEditor editor = (TextEditor)GUIStateObjects.GetStateObject(typeof(TextEditor), id);
            editor.content = text;
            editor.position = position;
            editor.style = style;
            editor.multiline = multiline;
            editor.controlID = id;
            editor.maxLength = maxLength;
            editor.isPasswordField = password;
            editor.ClampPos();
            Event e = Event.current;
            bool focused = GUIUtility.keyboardControl == id && GUIUtility.hasKeyboardFocus;
            switch (e.GetTypeForControl(id))
            {
                case EventType.MouseDown:
                    if (position.Contains(e.mousePosition))
                    {
                        GUIUtility.hotControl = id;
                        GUIUtility.keyboardControl = id;
                        if (e.shift)
                            editor.SelectToPosition(e.mousePosition);
                        else
                            editor.MoveCursorToPosition(e.mousePosition);
                        if (e.clickCount == 2 && skin.settings.doubleClickSelectsWord)
                            editor.SelectCurrentWord();
                        e.Use();
                    }
                    break;
                case EventType.MouseDrag:
                    if (GUIUtility.hotControl == id)
                    {
                        editor.SelectToPosition(e.mousePosition);
                        e.Use();
                    }
                    break;
                case EventType.MouseUp:
                    if (GUIUtility.hotControl == id)
                    {
                        GUIUtility.hotControl = 0;
                        e.Use();
                    }
                    break;
                case EventType.KeyDown:
                    if (GUIUtility.keyboardControl != id)
                        break;
                    bool edited;
                    if (editor.HandleKeyEvent(e, out edited))
                    {
                        e.Use();
                        if (edited)
                            s_Changed = true;
                        break;
                    }
                    char c = e.character;
                    if (c == '\b')
                    {
                        if (editor.Backspace())
                            s_Changed = true;
                        e.Use();
                    }
                    else if (c == '\n' && !multiline)
                    {
                        GUIUtility.keyboardControl = 0;
                        e.Use();
                    }
                    else if (c != 0 && c != '\t' && (c >= ' ' || c == '\n') && !e.control && !e.command)
                    {
                        string before = editor.content;
                        editor.Insert(c);
                        if (editor.content != before)
                            s_Changed = true;
                        e.Use();
                    }
                    break;
                case EventType.Repaint:
                    GUIContent content = GUIContent.Temp(text);
                    if (focused)
                    {
                        GUIUtility.textFieldInput = true;
                        style.DrawWithTextSelection(position, content, id, editor.selectPos, editor.pos);
                    }
                    else
                        style.Draw(position, content, id, false);
                    break;
            }
            return editor.content;
        }

        // --- Sliders -----------------------------------------------------------------------------

        public static float HorizontalSlider(Rect position, float value, float leftValue, float rightValue)
        {
            return HorizontalSlider(position, value, leftValue, rightValue, skin.horizontalSlider, skin.horizontalSliderThumb);
        }

        public static float HorizontalSlider(Rect position, float value, float leftValue, float rightValue, GUIStyle slider,
                                             GUIStyle thumb)
        {
            return DoSlider(position, value, leftValue, rightValue, slider, thumb, true);
        }

        public static float VerticalSlider(Rect position, float value, float topValue, float bottomValue)
        {
            return VerticalSlider(position, value, topValue, bottomValue, skin.verticalSlider, skin.verticalSliderThumb);
        }

        public static float VerticalSlider(Rect position, float value, float topValue, float bottomValue, GUIStyle slider,
                                           GUIStyle thumb)
        {
            return DoSlider(position, value, topValue, bottomValue, slider, thumb, false);
        }

        // The thumb follows the mouse along the track (its middle under the mouse); the value runs from
        // start at the left or top end to end at the other.
        private static float DoSlider(Rect position, float value, float start, float end, GUIStyle slider, GUIStyle thumb,
                                      bool horizontal)
        {
            int id = GUIUtility.GetControlID(s_SliderHint, FocusType.Native);
            Event e = Event.current;
            float thumbLength = horizontal ? (thumb.fixedWidth != 0 ? thumb.fixedWidth : thumb.padding.horizontal)
                                           : (thumb.fixedHeight != 0 ? thumb.fixedHeight : thumb.padding.vertical);
            float range = (horizontal ? position.width : position.height) - thumbLength;
            switch (e.GetTypeForControl(id))
            {
                case EventType.MouseDown:
                    if (!position.Contains(e.mousePosition))
                        break;
                    GUIUtility.hotControl = id;
                    e.Use();
                    goto case EventType.MouseDrag;
                case EventType.MouseDrag:
                    if (GUIUtility.hotControl != id)
                        break;
                    if (range > 0)
                    {
                        float along = horizontal ? e.mousePosition.x - position.x : e.mousePosition.y - position.y;
                        float t = GUIMath.Clamp((along - thumbLength * 0.5f) / range, 0, 1);
                        float newValue = start + (end - start) * t;
                        if (newValue != value)
                            s_Changed = true;
                        value = newValue;
                    }
                    e.Use();
                    break;
                case EventType.MouseUp:
                    if (GUIUtility.hotControl == id)
                    {
                        GUIUtility.hotControl = 0;
                        e.Use();
                    }
                    break;
                case EventType.Repaint:
                    slider.Draw(position, GUIContent.none, id);
                    float span = end - start;
                    float at = span != 0 ? GUIMath.Clamp((value - start) / span, 0, 1) : 0;
                    Rect thumbRect = horizontal
                        ? new Rect(position.x + range * at, position.y, thumbLength, position.height)
                        : new Rect(position.x, position.y + range * at, position.width, thumbLength);
                    thumb.Draw(thumbRect, GUIContent.none, id);
                    break;
            }
            return value;
        }

        // --- Scrollbars and scroll views ----------------------------------------------------------

        private static readonly int s_ScrollbarHint = "Scrollbar".GetHashCode();
        private static readonly int s_ScrollViewHint = "ScrollView".GetHashCode();
        private const float kScrollWheelStep = 20;

        public static float HorizontalScrollbar(Rect position, float value, float size, float leftValue, float rightValue)
        {
            return DoScrollbar(position, value, size, leftValue, rightValue, skin.horizontalScrollbar,
                               skin.horizontalScrollbarThumb, true);
        }

        public static float VerticalScrollbar(Rect position, float value, float size, float topValue, float bottomValue)
        {
            return DoScrollbar(position, value, size, topValue, bottomValue, skin.verticalScrollbar,
                               skin.verticalScrollbarThumb, false);
        }

        // A track with a thumb whose length shows the visible share (size) of the range; dragging the
        // thumb or clicking the track moves the value, which stays within the range less the size.
        private static float DoScrollbar(Rect position, float value, float size, float start, float end, GUIStyle track,
                                         GUIStyle thumb, bool horizontal)
        {
            int id = GUIUtility.GetControlID(s_ScrollbarHint, FocusType.Passive);
            Event e = Event.current;
            float range = end - start;
            float trackLength = horizontal ? position.width : position.height;
            float thumbLength = range > 0 ? GUIMath.Max(trackLength * GUIMath.Min(size / range, 1), 8) : trackLength;
            float travel = trackLength - thumbLength;
            float maxValue = GUIMath.Max(end - size, start);
            float along = horizontal ? e.mousePosition.x - position.x : e.mousePosition.y - position.y;
            switch (e.GetTypeForControl(id))
            {
                case EventType.MouseDown:
                    if (!position.Contains(e.mousePosition))
                        break;
                    GUIUtility.hotControl = id;
                    e.Use();
                    goto case EventType.MouseDrag;
                case EventType.MouseDrag:
                    if (GUIUtility.hotControl != id)
                        break;
                    if (travel > 0 && maxValue > start)
                        value = start + GUIMath.Clamp((along - thumbLength * 0.5f) / travel, 0, 1) * (maxValue - start);
                    s_Changed = true;
                    e.Use();
                    break;
                case EventType.MouseUp:
                    if (GUIUtility.hotControl == id)
                    {
                        GUIUtility.hotControl = 0;
                        e.Use();
                    }
                    break;
                case EventType.Repaint:
                    track.Draw(position, GUIContent.none, id);
                    float t = maxValue > start ? GUIMath.Clamp((value - start) / (maxValue - start), 0, 1) : 0;
                    Rect thumbRect = horizontal
                        ? new Rect(position.x + travel * t, position.y, thumbLength, position.height)
                        : new Rect(position.x, position.y + travel * t, position.width, thumbLength);
                    thumb.Draw(thumbRect, GUIContent.none, id);
                    break;
            }
            return GUIMath.Clamp(value, start, maxValue);
        }

        private struct ScrollViewState
        {
            public Rect position;
            public Rect viewRect;
        }

        private static readonly Stack<ScrollViewState> s_ScrollViews = new Stack<ScrollViewState>();

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect)
        {
            return BeginScrollView(position, scrollPosition, viewRect, false, false);
        }

        // The view rect's content, scrolled by the scroll position, shows through the position rect;
        // scrollbars appear where the content is larger (or always, when asked for) and the mouse
        // wheel scrolls.
        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              bool alwaysShowHorizontal, bool alwaysShowVertical)
        {
            GUIStyle horizontal = skin.horizontalScrollbar, vertical = skin.verticalScrollbar;
            int id = GUIUtility.GetControlID(s_ScrollViewHint, FocusType.Passive);
            Event e = Event.current;
            float barHeight = horizontal.fixedHeight != 0 ? horizontal.fixedHeight : 15;
            float barWidth = vertical.fixedWidth != 0 ? vertical.fixedWidth : 15;
            bool needHorizontal = alwaysShowHorizontal || viewRect.width > position.width;
            bool needVertical = alwaysShowVertical || viewRect.height > position.height;
            Rect clip = position;
            if (needHorizontal)
                clip.height -= barHeight;
            if (needVertical)
                clip.width -= barWidth;
            if (!needVertical && needHorizontal && viewRect.height > clip.height)
            {
                needVertical = true;
                clip.width -= barWidth;
            }
            if (e.type == EventType.Repaint)
                skin.scrollView.Draw(position, GUIContent.none, id);
            if (e.type == EventType.ScrollWheel && position.Contains(e.mousePosition))
            {
                scrollPosition.x += e.delta.x * kScrollWheelStep;
                scrollPosition.y += e.delta.y * kScrollWheelStep;
                scrollPosition.x = GUIMath.Clamp(scrollPosition.x, 0, GUIMath.Max(viewRect.width - clip.width, 0));
                scrollPosition.y = GUIMath.Clamp(scrollPosition.y, 0, GUIMath.Max(viewRect.height - clip.height, 0));
                e.Use();
            }
            if (needHorizontal)
                scrollPosition.x = HorizontalScrollbar(new Rect(position.x, position.y + clip.height, clip.width, barHeight),
                                                       scrollPosition.x, clip.width, 0, viewRect.width);
            if (needVertical)
                scrollPosition.y = VerticalScrollbar(new Rect(position.x + clip.width, position.y, barWidth, clip.height),
                                                     scrollPosition.y, clip.height, 0, viewRect.height);
            ScrollViewState state;
            state.position = position;
            state.viewRect = viewRect;
            s_ScrollViews.Push(state);
            GUIClip.Push(clip, new Vector2(GUIMath.Round(-scrollPosition.x - viewRect.x),
                                           GUIMath.Round(-scrollPosition.y - viewRect.y)),
                         new Vector2(0, 0), false);
            return scrollPosition;
        }

        public static void EndScrollView()
        {
            GUIClip.Pop();
            if (s_ScrollViews.Count > 0)
                s_ScrollViews.Pop();
        }

        // --- Groups ------------------------------------------------------------------------------

        public static void BeginGroup(Rect position) { BeginGroup(position, GUIContent.none, GUIStyle.none); }
        public static void BeginGroup(Rect position, string text) { BeginGroup(position, GUIContent.Temp(text), GUIStyle.none); }
        public static void BeginGroup(Rect position, GUIStyle style) { BeginGroup(position, GUIContent.none, style); }

        public static void BeginGroup(Rect position, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_ButtonHint, FocusType.Passive);
            if (Event.current.type == EventType.Repaint && (content != GUIContent.none || (object)style != (object)GUIStyle.none))
                style.Draw(position, content, id);
            GUIClip.Push(position, new Vector2(0, 0), new Vector2(0, 0), false);
        }

        public static void EndGroup()
        {
            GUIClip.Pop();
        }

        // --- In-game windows -----------------------------------------------------------------------

        public delegate void WindowFunction(int id);

        private sealed class WindowState
        {
            public int id;
            public Rect rect;
            public WindowFunction func;
            public GUIContent title;
            public GUIStyle style;
            public GUISkin skin;
            public bool alive;
            // A layout window takes the size its content needs (the given size kept within the
            // content's smallest and largest size); known from its first layout pass on.
            public GUILayoutOption[] layoutOptions;
            public bool fitContent;
            public bool fitted;
            public Vector2 fittedSize;
        }

        private static readonly List<WindowState> s_Windows = new List<WindowState>(); // back first
        private static WindowState s_DraggedWindow;
        private static WindowState s_CurrentWindow;

        public static Rect Window(int id, Rect clientRect, WindowFunction func, string text)
        {
            return DoWindow(id, clientRect, func, new GUIContent(text), skin.window);
        }

        public static Rect Window(int id, Rect clientRect, WindowFunction func, GUIContent content)
        {
            return DoWindow(id, clientRect, func, content, skin.window);
        }

        public static Rect Window(int id, Rect clientRect, WindowFunction func, string text, GUIStyle style)
        {
            return DoWindow(id, clientRect, func, new GUIContent(text), style);
        }

        internal static Rect DoLayoutWindow(int id, Rect clientRect, WindowFunction func, GUIContent title, GUIStyle style,
                                            GUILayoutOption[] options)
        {
            WindowState w = DoWindowState(id, clientRect, func, title, style);
            w.fitContent = true;
            w.layoutOptions = options;
            if (w.fitted && s_DraggedWindow != w)
                w.rect = new Rect(w.rect.x, w.rect.y, w.fittedSize.x, w.fittedSize.y);
            return w.rect;
        }

        // Registers the window for this event; the windows run when the engine calls them, after
        // the scripts of depth 0 or less have had the event.
        private static Rect DoWindow(int id, Rect clientRect, WindowFunction func, GUIContent title, GUIStyle style)
        {
            WindowState w = DoWindowState(id, clientRect, func, title, style);
            w.fitContent = false;
            return w.rect;
        }

        private static WindowState DoWindowState(int id, Rect clientRect, WindowFunction func, GUIContent title,
                                                 GUIStyle style)
        {
            WindowState w = FindWindow(id);
            if (w == null)
            {
                w = new WindowState();
                w.id = id;
                w.rect = clientRect;
                s_Windows.Add(w);
            }
            if (s_DraggedWindow != w)
                w.rect = clientRect;
            w.func = func;
            w.title = title;
            w.style = style;
            w.skin = skin;
            w.alive = true;
            return w;
        }

        private static WindowState FindWindow(int id)
        {
            foreach (WindowState w in s_Windows)
                if (w.id == id)
                    return w;
            return null;
        }

        public static void DragWindow()
        {
            DragWindow(new Rect(0, 0, 10000, 10000));
        }

        public static void DragWindow(Rect position)
        {
            WindowState w = s_CurrentWindow;
            if (w == null)
                return;
            Event e = Event.current;
            int id = GUIUtility.GetControlID(s_WindowHint, FocusType.Passive);
            switch (e.GetTypeForControl(id))
            {
                case EventType.MouseDown:
                    if (position.Contains(e.mousePosition))
                    {
                        GUIUtility.hotControl = id;
                        s_DraggedWindow = w;
                        e.Use();
                    }
                    break;
                case EventType.MouseDrag:
                    if (GUIUtility.hotControl == id)
                    {
                        w.rect = new Rect(w.rect.x + e.delta.x, w.rect.y + e.delta.y, w.rect.width, w.rect.height);
                        e.Use();
                    }
                    break;
                case EventType.MouseUp:
                    if (GUIUtility.hotControl == id)
                    {
                        GUIUtility.hotControl = 0;
                        s_DraggedWindow = null;
                        e.Use();
                    }
                    break;
            }
        }

        public static void BringWindowToFront(int windowID)
        {
            WindowState w = FindWindow(windowID);
            if (w == null)
                return;
            s_Windows.Remove(w);
            s_Windows.Add(w);
        }

        public static void FocusWindow(int windowID)
        {
            BringWindowToFront(windowID);
        }

        // Called by the engine before the windows get an event. The layout pass forgets the windows;
        // the scripts register again the ones they still show. Input goes to the front window first.
        internal static void BeginWindows(Event evt, int skinMode, IDList idList, int second)
        {
            EventType type = evt.type;
            if (type == EventType.Layout)
            {
                foreach (WindowState w in s_Windows)
                    w.alive = false;
                return;
            }
            if (type == EventType.Repaint)
                return;
            for (int i = s_Windows.Count - 1; i >= 0 && evt.type != EventType.Used; i--)
            {
                WindowState w = s_Windows[i];
                if (!w.alive)
                    continue;
                bool inside = w.rect.Contains(evt.mousePosition);
                CallWindow(w, idList);
                if (evt.type == EventType.Used || (type == EventType.MouseDown && inside))
                {
                    if (type == EventType.MouseDown)
                    {
                        BringWindowToFront(w.id);
                        GUIUtility.SetDidGUIWindowsEatLastEvent(true);
                        evt.Use();
                    }
                    break;
                }
            }
        }

        // Called at the end of the GUI call that carries the windows: layout and repaint run every
        // window, back to front.
        internal static void EndWindows(IDList idList)
        {
            EventType type = Event.current.type;
            if (type != EventType.Layout && type != EventType.Repaint)
                return;
            s_Windows.RemoveAll(w => !w.alive && type == EventType.Repaint);
            // The windows' controls take their IDs from the windows' own list, as in BeginWindows.
            IDList previous = GUIUtility.UseIDList(GUIUtility.GetInGameWindowsIDList());
            try
            {
                foreach (WindowState w in s_Windows.ToArray())
                    if (w.alive)
                        CallWindow(w, idList);
            }
            finally
            {
                GUIUtility.RestoreIDList(previous);
            }
        }

        private static void CallWindow(WindowState w, IDList idList)
        {
            GUISkin saved = s_Skin;
            s_Skin = w.skin;
            WindowState previous = s_CurrentWindow;
            s_CurrentWindow = w;
            int windowControl = GUIUtility.GetControlID(s_WindowHint ^ w.id, FocusType.Passive);
            if (Event.current.type == EventType.Repaint)
                w.style.Draw(w.rect, w.title, windowControl, false);
            GUILayoutUtility.BeginWindow(w.id, w.rect, w.style, w.fitContent ? w.layoutOptions : null);
            GUIClip.Push(w.rect, new Vector2(0, 0), new Vector2(0, 0), false);
            try
            {
                if (w.func != null)
                    w.func(w.id);
            }
            finally
            {
                GUIClip.Pop();
                Vector2 size = GUILayoutUtility.EndWindow(w.fitContent);
                if (w.fitContent && Event.current.type == EventType.Layout)
                {
                    w.fitted = true;
                    w.fittedSize = size;
                    w.rect = new Rect(w.rect.x, w.rect.y, size.x, size.y);
                }
                s_CurrentWindow = previous;
                s_Skin = saved;
            }
        }
    }
}
