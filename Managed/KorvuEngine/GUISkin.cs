using System;
using System.Collections.Generic;
using System.Runtime.Serialization;

namespace KorvuEngine
{
    // The styles the GUI controls draw with. Without the built-in game skin among the engine's
    // resources the GUI makes its default skin here, from the skin's built-in textures.
    [Serializable]
    public sealed class GUISkin : ScriptableObject
    {
        [SerializeField] internal Font m_Font;
        [SerializeField] internal GUIStyle m_Box, m_Button, m_Toggle, m_Label, m_TextField, m_TextArea, m_Window;
        [SerializeField] internal GUIStyle m_HorizontalSlider, m_HorizontalSliderThumb, m_VerticalSlider, m_VerticalSliderThumb;
        [SerializeField] internal GUIStyle m_HorizontalScrollbar, m_HorizontalScrollbarThumb, m_VerticalScrollbar, m_VerticalScrollbarThumb, m_ScrollView;
        [SerializeField] internal GUIStyle[] m_CustomStyles = new GUIStyle[0];
        [SerializeField] internal GUISettings m_Settings = new GUISettings();
        [NonSerialized] private Dictionary<string, GUIStyle> m_Styles;

        private static GUISkin s_Default;

        public Font font { get { return m_Font; } set { m_Font = value; if ((object)GUI.s_Skin == (object)this) GUIStyle.SetDefaultFont(value); } }
        public GUIStyle box { get { return m_Box; } set { m_Box = value; m_Styles = null; } }
        public GUIStyle button { get { return m_Button; } set { m_Button = value; m_Styles = null; } }
        public GUIStyle toggle { get { return m_Toggle; } set { m_Toggle = value; m_Styles = null; } }
        public GUIStyle label { get { return m_Label; } set { m_Label = value; m_Styles = null; } }
        public GUIStyle textField { get { return m_TextField; } set { m_TextField = value; m_Styles = null; } }
        public GUIStyle textArea { get { return m_TextArea; } set { m_TextArea = value; m_Styles = null; } }
        public GUIStyle window { get { return m_Window; } set { m_Window = value; m_Styles = null; } }
        public GUIStyle horizontalSlider { get { return m_HorizontalSlider; } set { m_HorizontalSlider = value; m_Styles = null; } }
        public GUIStyle horizontalSliderThumb { get { return m_HorizontalSliderThumb; } set { m_HorizontalSliderThumb = value; m_Styles = null; } }
        public GUIStyle verticalSlider { get { return m_VerticalSlider; } set { m_VerticalSlider = value; m_Styles = null; } }
        public GUIStyle verticalSliderThumb { get { return m_VerticalSliderThumb; } set { m_VerticalSliderThumb = value; m_Styles = null; } }
        public GUIStyle horizontalScrollbar { get { return m_HorizontalScrollbar; } set { m_HorizontalScrollbar = value; m_Styles = null; } }
        public GUIStyle verticalScrollbar { get { return m_VerticalScrollbar; } set { m_VerticalScrollbar = value; m_Styles = null; } }
        public GUIStyle horizontalScrollbarThumb { get { return m_HorizontalScrollbarThumb; } set { m_HorizontalScrollbarThumb = value; m_Styles = null; } }
        public GUIStyle verticalScrollbarThumb { get { return m_VerticalScrollbarThumb; } set { m_VerticalScrollbarThumb = value; m_Styles = null; } }
        public GUIStyle scrollView { get { return m_ScrollView; } set { m_ScrollView = value; m_Styles = null; } }
        public GUIStyle[] customStyles { get { return m_CustomStyles; } set { m_CustomStyles = value; m_Styles = null; } }
        public GUISettings settings { get { return m_Settings; } }

        public GUIStyle GetStyle(string styleName)
        {
            GUIStyle style = FindStyle(styleName);
            if ((object)style != null)
                return style;
            Debug.LogWarning("Unable to find style '" + styleName + "' in skin '" + name + "' " + Event.current.type);
            return GUIStyle.none;
        }

        public GUIStyle FindStyle(string styleName)
        {
            if (m_Styles == null)
                BuildStyleCache();
            GUIStyle style;
            return m_Styles.TryGetValue(styleName, out style) ? style : null;
        }

        private void BuildStyleCache()
        {
            m_Styles = new Dictionary<string, GUIStyle>(StringComparer.OrdinalIgnoreCase);
            GUIStyle[] all = { m_Box, m_Button, m_Toggle, m_Label, m_TextField, m_TextArea, m_Window, m_HorizontalSlider,
                               m_HorizontalSliderThumb, m_VerticalSlider, m_VerticalSliderThumb, m_HorizontalScrollbar,
                               m_VerticalScrollbar, m_ScrollView, m_HorizontalScrollbarThumb, m_VerticalScrollbarThumb };
            string[] names = { "box", "button", "toggle", "label", "textfield", "textarea", "window", "horizontalslider",
                               "horizontalsliderthumb", "verticalslider", "verticalsliderthumb", "horizontalscrollbar",
                               "verticalscrollbar", "scrollview", "horizontalscrollbarthumb", "verticalscrollbarthumb" };
            for (int i = 0; i < all.Length; i++)
                if ((object)all[i] != null)
                    m_Styles[names[i]] = all[i];
            if (m_CustomStyles != null)
                foreach (GUIStyle style in m_CustomStyles)
                    if ((object)style != null && !string.IsNullOrEmpty(style.name))
                        m_Styles[style.name] = style;
        }

        // The skin made in code: the built-in skin's textures, white text, the usual paddings.
        internal static GUISkin GetDefault()
        {
            if ((object)s_Default != null)
                return s_Default;
            GUISkin skin = (GUISkin)FormatterServices.GetUninitializedObject(typeof(GUISkin));
            skin.m_CustomStyles = new GUIStyle[0];
            skin.m_Settings = new GUISettings();
            Color white = new Color(1, 1, 1, 1), light = new Color(0.9f, 0.9f, 0.9f, 1);

            skin.m_Label = MakeStyle("label", null, null, null, null, white, new RectOffset(0, 0, 0, 0),
                                     new RectOffset(3, 3, 3, 3), new RectOffset(4, 4, 4, 4), TextAnchor.UpperLeft);
            skin.m_Label.m_WordWrap = true;
            skin.m_Box = MakeStyle("box", "box", null, null, null, light, new RectOffset(6, 6, 6, 6),
                                   new RectOffset(4, 4, 4, 4), new RectOffset(4, 4, 4, 4), TextAnchor.UpperCenter);
            skin.m_Button = MakeStyle("button", "button", "button hover", "button active", "button on", light,
                                      new RectOffset(6, 6, 6, 4), new RectOffset(6, 6, 3, 3), new RectOffset(4, 4, 4, 4),
                                      TextAnchor.MiddleCenter);
            skin.m_Button.m_Hover.m_TextColor = white;
            skin.m_Button.m_Active.m_TextColor = white;
            skin.m_Toggle = MakeStyle("toggle", "toggle", "toggle hover", null, "toggle on", light,
                                      new RectOffset(14, 0, 14, 0), new RectOffset(15, 0, 3, 0), new RectOffset(4, 4, 4, 4),
                                      TextAnchor.UpperLeft);
            skin.m_Toggle.m_OnHover.m_Background = BuiltinTexture("toggle on hover");
            skin.m_Toggle.m_OnActive.m_Background = BuiltinTexture("toggle on active");
            skin.m_Toggle.m_OnNormal.m_TextColor = skin.m_Toggle.m_OnHover.m_TextColor = white;
            skin.m_Toggle.m_Overflow = new RectOffset(-1, 0, -4, 0);
            skin.m_Toggle.m_ImagePosition = ImagePosition.ImageLeft;
            skin.m_TextField = MakeStyle("textfield", "textfield", "textfield hover", null, null, light,
                                         new RectOffset(3, 3, 3, 3), new RectOffset(3, 3, 3, 3), new RectOffset(4, 4, 4, 4),
                                         TextAnchor.UpperLeft);
            skin.m_TextField.m_Focused.m_Background = BuiltinTexture("textfield on");
            skin.m_TextField.m_Focused.m_TextColor = white;
            skin.m_TextField.m_TextClipping = TextClipping.Clip;
            skin.m_TextArea = new GUIStyle(skin.m_TextField);
            skin.m_TextArea.m_Name = "textarea";
            skin.m_TextArea.m_WordWrap = true;
            skin.m_Window = MakeStyle("window", "window", null, null, "window on", white, new RectOffset(8, 8, 18, 8),
                                      new RectOffset(8, 8, 18, 8), new RectOffset(0, 0, 0, 0), TextAnchor.UpperCenter);
            skin.m_Window.m_ContentOffset = new Vector2(0, -18);
            skin.m_Window.m_StretchWidth = false;
            skin.m_HorizontalSlider = MakeStyle("horizontalslider", "horizontalslider", null, null, null, white,
                                                new RectOffset(3, 3, 0, 0), new RectOffset(-1, -1, 0, 0),
                                                new RectOffset(4, 4, 4, 4), TextAnchor.UpperLeft);
            skin.m_HorizontalSlider.m_FixedHeight = 12;
            skin.m_HorizontalSliderThumb = MakeStyle("horizontalsliderthumb", "slider thumb", null, "slider thumb active",
                                                     null, white, new RectOffset(4, 4, 0, 0), new RectOffset(7, 7, 0, 0),
                                                     new RectOffset(0, 0, 0, 0), TextAnchor.UpperLeft);
            skin.m_HorizontalSliderThumb.m_FixedHeight = 12;
            skin.m_VerticalSlider = MakeStyle("verticalslider", "verticalslider", null, null, null, white,
                                              new RectOffset(0, 0, 3, 3), new RectOffset(0, 0, -1, -1),
                                              new RectOffset(4, 4, 4, 4), TextAnchor.UpperLeft);
            skin.m_VerticalSlider.m_FixedWidth = 12;
            skin.m_VerticalSlider.m_StretchWidth = false;
            skin.m_VerticalSlider.m_StretchHeight = true;
            skin.m_VerticalSliderThumb = MakeStyle("verticalsliderthumb", "slider thumb", null, "slider thumb active", null,
                                                   white, new RectOffset(0, 0, 4, 4), new RectOffset(0, 0, 7, 7),
                                                   new RectOffset(0, 0, 0, 0), TextAnchor.UpperLeft);
            skin.m_VerticalSliderThumb.m_FixedWidth = 12;
            skin.m_HorizontalScrollbar = MakeStyle("horizontalscrollbar", "horizontal scrollbar", null, null, null, white,
                                                   new RectOffset(9, 9, 0, 0), new RectOffset(0, 0, 0, 0),
                                                   new RectOffset(4, 4, 1, 4), TextAnchor.UpperLeft);
            skin.m_VerticalScrollbar = MakeStyle("verticalscrollbar", "vertical scrollbar", null, null, null, white,
                                                 new RectOffset(0, 0, 9, 9), new RectOffset(0, 0, 0, 0),
                                                 new RectOffset(1, 4, 4, 4), TextAnchor.UpperLeft);
            skin.m_HorizontalScrollbar.m_FixedHeight = 15;
            skin.m_VerticalScrollbar.m_FixedWidth = 15;
            skin.m_HorizontalScrollbarThumb = MakeStyle("horizontalscrollbarthumb", "horizontal scrollbar thumb", null, null,
                                                        null, white, new RectOffset(6, 6, 6, 6), new RectOffset(6, 6, 0, 0),
                                                        new RectOffset(0, 0, 0, 0), TextAnchor.UpperLeft);
            skin.m_HorizontalScrollbarThumb.m_FixedHeight = 13;
            skin.m_VerticalScrollbarThumb = MakeStyle("verticalscrollbarthumb", "vertical scrollbar thumb", null, null, null,
                                                      white, new RectOffset(6, 6, 6, 6), new RectOffset(0, 0, 6, 6),
                                                      new RectOffset(0, 0, 0, 0), TextAnchor.UpperLeft);
            skin.m_VerticalScrollbarThumb.m_FixedWidth = 13;
            skin.m_ScrollView = MakeStyle("scrollview", null, null, null, null, white, new RectOffset(0, 0, 0, 0),
                                          new RectOffset(0, 0, 0, 0), new RectOffset(0, 0, 0, 0), TextAnchor.UpperLeft);
            s_Default = skin;
            return skin;
        }

        private static Texture2D BuiltinTexture(string name)
        {
            return Resources.GetBuiltinResource(typeof(Texture2D), "GameSkin/" + name + ".png") as Texture2D;
        }

        private static GUIStyle MakeStyle(string name, string normal, string hover, string active, string on, Color text,
                                          RectOffset border, RectOffset padding, RectOffset margin, TextAnchor alignment)
        {
            GUIStyle style = new GUIStyle();
            style.m_Name = name;
            if (normal != null)
                style.m_Normal.m_Background = BuiltinTexture(normal);
            if (hover != null)
                style.m_Hover.m_Background = BuiltinTexture(hover);
            if (active != null)
                style.m_Active.m_Background = BuiltinTexture(active);
            if (on != null)
                style.m_OnNormal.m_Background = BuiltinTexture(on);
            style.m_Normal.m_TextColor = text;
            style.m_Hover.m_TextColor = text;
            style.m_Active.m_TextColor = text;
            style.m_Focused.m_TextColor = text;
            style.m_OnNormal.m_TextColor = text;
            style.m_OnHover.m_TextColor = text;
            style.m_OnActive.m_TextColor = text;
            style.m_OnFocused.m_TextColor = text;
            style.m_Border = border;
            style.m_Padding = padding;
            style.m_Margin = margin;
            style.m_Alignment = alignment;
            return style;
        }
    }
}
