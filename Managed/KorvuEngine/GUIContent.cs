using System;

namespace KorvuEngine
{
    // What a control shows: a text, an image, or both, and a tooltip.
    [Serializable]
    public class GUIContent
    {
        internal string m_Text = "";
        internal Texture m_Image;
        internal string m_Tooltip = "";

        private static readonly GUIContent s_Text = new GUIContent();
        private static readonly GUIContent s_Image = new GUIContent();
        private static readonly GUIContent s_TextImage = new GUIContent();
        public static GUIContent none = new GUIContent("");

        public GUIContent()
        {
        }

        public GUIContent(string text)
        {
            m_Text = text;
        }

        public GUIContent(Texture image)
        {
            m_Image = image;
        }

        public GUIContent(string text, Texture image)
        {
            m_Text = text;
            m_Image = image;
        }

        public GUIContent(string text, string tooltip)
        {
            m_Text = text;
            m_Tooltip = tooltip;
        }

        public GUIContent(GUIContent src)
        {
            m_Text = src.m_Text;
            m_Image = src.m_Image;
            m_Tooltip = src.m_Tooltip;
        }

        public string text { get { return m_Text; } set { m_Text = value; } }
        public Texture image { get { return m_Image; } set { m_Image = value; } }
        public string tooltip { get { return m_Tooltip; } set { m_Tooltip = value; } }

        // Shared scratch contents for the string and texture overloads of the controls.
        internal static GUIContent Temp(string t)
        {
            s_Text.m_Text = t;
            return s_Text;
        }

        internal static GUIContent Temp(Texture i)
        {
            s_Image.m_Image = i;
            return s_Image;
        }

        internal static GUIContent Temp(string t, Texture i)
        {
            s_TextImage.m_Text = t;
            s_TextImage.m_Image = i;
            return s_TextImage;
        }
    }

    internal static class GUIMath
    {
        internal static float Round(float v) { return (float)Math.Floor(v + 0.5f); }
        internal static float Ceil(float v) { return (float)Math.Ceiling(v); }
        internal static float Max(float a, float b) { return a > b ? a : b; }
        internal static float Min(float a, float b) { return a < b ? a : b; }
        internal static float Clamp(float v, float min, float max) { return v < min ? min : (v > max ? max : v); }
    }
}
