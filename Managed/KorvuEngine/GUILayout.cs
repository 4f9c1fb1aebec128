using System;
using System.Collections.Generic;

namespace KorvuEngine
{
    // A size option of an automatically laid-out control.
    public sealed class GUILayoutOption
    {
        internal enum Type
        {
            fixedWidth, fixedHeight, minWidth, maxWidth, minHeight, maxHeight, stretchWidth, stretchHeight,
        }

        internal Type type;
        internal float value;

        internal GUILayoutOption(Type type, float value)
        {
            this.type = type;
            this.value = value;
        }
    }

    // Automatic layout: the layout event collects every control's size wishes into groups; after the
    // script's OnGUI the groups are sized to the screen, and the other events hand out the rects in
    // the same order.
    internal class GUILayoutEntry
    {
        public float minWidth, maxWidth, minHeight, maxHeight;
        public Rect rect;
        public bool stretchWidth, stretchHeight;
        public GUIStyle style;
        public GUIContent content;
        public float fixedWidth = -1, fixedHeight = -1;

        public GUILayoutEntry(GUIStyle style, GUILayoutOption[] options)
        {
            this.style = style != null ? style : GUIStyle.none;
            stretchWidth = this.style.stretchWidth;
            stretchHeight = this.style.stretchHeight;
            ApplyOptions(options);
        }

        internal void ApplyOptionsAgain(GUILayoutOption[] options)
        {
            ApplyOptions(options);
        }

        protected void ApplyOptions(GUILayoutOption[] options)
        {
            if (options == null)
                return;
            foreach (GUILayoutOption o in options)
            {
                switch (o.type)
                {
                    case GUILayoutOption.Type.fixedWidth: fixedWidth = o.value; stretchWidth = false; break;
                    case GUILayoutOption.Type.fixedHeight: fixedHeight = o.value; stretchHeight = false; break;
                    case GUILayoutOption.Type.stretchWidth: stretchWidth = o.value != 0; break;
                    case GUILayoutOption.Type.stretchHeight: stretchHeight = o.value != 0; break;
                    case GUILayoutOption.Type.minWidth: m_MinWidthOption = o.value; break;
                    case GUILayoutOption.Type.maxWidth: m_MaxWidthOption = o.value; stretchWidth = false; break;
                    case GUILayoutOption.Type.minHeight: m_MinHeightOption = o.value; break;
                    case GUILayoutOption.Type.maxHeight: m_MaxHeightOption = o.value; stretchHeight = false; break;
                }
            }
        }

        private float m_MinWidthOption = -1, m_MaxWidthOption = -1, m_MinHeightOption = -1, m_MaxHeightOption = -1;

        protected void ConstrainWidth()
        {
            if (fixedWidth >= 0)
                minWidth = maxWidth = fixedWidth;
            if (m_MinWidthOption >= 0)
                minWidth = GUIMath.Max(minWidth, m_MinWidthOption);
            if (m_MaxWidthOption >= 0)
                maxWidth = GUIMath.Min(maxWidth, m_MaxWidthOption);
            maxWidth = GUIMath.Max(maxWidth, minWidth);
        }

        protected void ConstrainHeight()
        {
            if (fixedHeight >= 0)
                minHeight = maxHeight = fixedHeight;
            if (m_MinHeightOption >= 0)
                minHeight = GUIMath.Max(minHeight, m_MinHeightOption);
            if (m_MaxHeightOption >= 0)
                maxHeight = GUIMath.Min(maxHeight, m_MaxHeightOption);
            maxHeight = GUIMath.Max(maxHeight, minHeight);
        }

        public virtual void CalcWidth()
        {
            if (content != null)
            {
                float min, max;
                style.CalcMinMaxWidth(content, out min, out max);
                minWidth = min;
                maxWidth = max;
            }
            ConstrainWidth();
        }

        public virtual void CalcHeight()
        {
            if (content != null)
            {
                float h = style.isHeightDependantOnWidth ? style.CalcHeight(content, rect.width) : style.CalcSize(content).y;
                minHeight = maxHeight = h;
            }
            ConstrainHeight();
        }

        public virtual void SetHorizontal(float x, float width)
        {
            rect.x = x;
            rect.width = width;
        }

        public virtual void SetVertical(float y, float height)
        {
            rect.y = y;
            rect.height = height;
        }

        public RectOffset margin { get { return style.margin; } }
    }

    internal class GUILayoutGroup : GUILayoutEntry
    {
        public readonly List<GUILayoutEntry> entries = new List<GUILayoutEntry>();
        public bool isVertical = true;
        public bool isWindow; // placed by its own rect, not by its parent
        public int cursor;

        public GUILayoutGroup(GUIStyle style, GUILayoutOption[] options) : base(style, options)
        {
        }

        public GUILayoutEntry GetNext()
        {
            if (cursor < entries.Count)
                return entries[cursor++];
            throw new ArgumentException("Getting control " + cursor + "'s position in a group with only " + entries.Count +
                                        " controls when doing " + Event.current.type);
        }

        public void ResetCursor()
        {
            cursor = 0;
            foreach (GUILayoutEntry e in entries)
            {
                GUILayoutGroup g = e as GUILayoutGroup;
                if (g != null)
                    g.ResetCursor();
            }
        }

        public override void CalcWidth()
        {
            float min = 0, max = 0;
            bool first = true;
            foreach (GUILayoutEntry e in entries)
            {
                e.CalcWidth();
                float margins = e.margin.left + e.margin.right;
                if (isVertical)
                {
                    min = GUIMath.Max(min, e.minWidth + margins);
                    max = GUIMath.Max(max, e.maxWidth + margins);
                }
                else
                {
                    float spacing = first ? 0 : 0;
                    min += e.minWidth + margins + spacing;
                    max += e.maxWidth + margins + spacing;
                }
                first = false;
            }
            minWidth = min + style.padding.horizontal;
            maxWidth = max + style.padding.horizontal;
            ConstrainWidth();
        }

        public override void SetHorizontal(float x, float width)
        {
            base.SetHorizontal(x, width);
            float inner = width - style.padding.horizontal;
            float left = x + style.padding.left;
            if (isVertical)
            {
                foreach (GUILayoutEntry e in entries)
                {
                    float margins = e.margin.left + e.margin.right;
                    float w = e.stretchWidth ? inner - margins : GUIMath.Min(e.maxWidth, inner - margins);
                    e.SetHorizontal(left + e.margin.left, GUIMath.Max(w, e.minWidth));
                }
                return;
            }
            // Each child starts at its widest wish (shrunk towards its narrowest when space is short);
            // space left over goes in equal shares to the children that stretch.
            float totalMax = 0, totalMin = 0;
            int stretchers = 0;
            foreach (GUILayoutEntry e in entries)
            {
                float margins = e.margin.left + e.margin.right;
                totalMax += e.maxWidth + margins;
                totalMin += e.minWidth + margins;
                if (e.stretchWidth)
                    stretchers++;
            }
            float shrink = totalMax > inner && totalMax > totalMin ? (totalMax - inner) / (totalMax - totalMin) : 0;
            shrink = GUIMath.Clamp(shrink, 0, 1);
            float extra = inner > totalMax && stretchers > 0 ? (inner - totalMax) / stretchers : 0;
            float position = left;
            foreach (GUILayoutEntry e in entries)
            {
                float w = e.maxWidth - (e.maxWidth - e.minWidth) * shrink + (e.stretchWidth ? extra : 0);
                position += e.margin.left;
                e.SetHorizontal(position, w);
                position += w + e.margin.right;
            }
        }

        public override void CalcHeight()
        {
            float min = 0, max = 0;
            foreach (GUILayoutEntry e in entries)
            {
                e.CalcHeight();
                float margins = e.margin.top + e.margin.bottom;
                if (isVertical)
                {
                    min += e.minHeight + margins;
                    max += e.maxHeight + margins;
                }
                else
                {
                    min = GUIMath.Max(min, e.minHeight + margins);
                    max = GUIMath.Max(max, e.maxHeight + margins);
                }
            }
            minHeight = min + style.padding.vertical;
            maxHeight = max + style.padding.vertical;
            ConstrainHeight();
        }

        public override void SetVertical(float y, float height)
        {
            base.SetVertical(y, height);
            float top = y + style.padding.top;
            float inner = height - style.padding.vertical;
            if (!isVertical)
            {
                foreach (GUILayoutEntry e in entries)
                {
                    float margins = e.margin.top + e.margin.bottom;
                    float h = e.stretchHeight ? inner - margins : GUIMath.Min(e.maxHeight, inner - margins);
                    e.SetVertical(top + e.margin.top, GUIMath.Max(h, e.minHeight));
                }
                return;
            }
            float totalMax = 0;
            int stretchers = 0;
            foreach (GUILayoutEntry e in entries)
            {
                totalMax += e.maxHeight + e.margin.top + e.margin.bottom;
                if (e.stretchHeight)
                    stretchers++;
            }
            float extra = inner > totalMax && stretchers > 0 ? (inner - totalMax) / stretchers : 0;
            float position = top;
            foreach (GUILayoutEntry e in entries)
            {
                float h = e.maxHeight + (e.stretchHeight ? extra : 0);
                position += e.margin.top;
                e.SetVertical(position, h);
                position += h + e.margin.bottom;
            }
        }
    }

    // A scroll view in automatic layout: it asks for little room itself (its options and style decide
    // how much it gets) and lays its content out at the content's own size, at least the visible size.
    internal sealed class GUIScrollGroup : GUILayoutGroup
    {
        public readonly GUILayoutGroup inner = new GUILayoutGroup(null, null);
        public bool needsHorizontal, needsVertical;
        private const float kScrollbarSize = 15;

        public GUIScrollGroup(GUIStyle style, GUILayoutOption[] options) : base(style, options)
        {
            entries.Add(inner);
        }

        public override void CalcWidth()
        {
            inner.CalcWidth();
            minWidth = 32 + style.padding.horizontal;
            maxWidth = inner.maxWidth + style.padding.horizontal + kScrollbarSize;
            ConstrainWidth();
        }

        public override void SetHorizontal(float x, float width)
        {
            rect.x = x;
            rect.width = width;
            float visible = width - style.padding.horizontal;
            needsHorizontal = inner.minWidth > visible;
            inner.SetHorizontal(0, GUIMath.Max(inner.minWidth, visible - kScrollbarSize));
        }

        public override void CalcHeight()
        {
            inner.CalcHeight();
            minHeight = 32 + style.padding.vertical;
            maxHeight = inner.maxHeight + style.padding.vertical + (needsHorizontal ? kScrollbarSize : 0);
            ConstrainHeight();
        }

        public override void SetVertical(float y, float height)
        {
            rect.y = y;
            rect.height = height;
            float visible = height - style.padding.vertical - (needsHorizontal ? kScrollbarSize : 0);
            needsVertical = inner.maxHeight > visible;
            inner.SetVertical(0, GUIMath.Max(inner.maxHeight, visible));
        }
    }

    public class GUILayoutUtility
    {
        // The layout of one GUI owner (a script, or a window): its top-level group and its areas and
        // windows, each laid out in its own rect.
        internal sealed class LayoutCache
        {
            internal GUILayoutGroup topLevel = new GUILayoutGroup(null, null);
            internal readonly List<GUILayoutGroup> areas = new List<GUILayoutGroup>();
            internal int areaCursor;
            internal readonly Stack<GUILayoutGroup> stack = new Stack<GUILayoutGroup>();
        }

        private static readonly Dictionary<int, LayoutCache> s_Caches = new Dictionary<int, LayoutCache>();
        private static readonly Dictionary<int, LayoutCache> s_WindowCaches = new Dictionary<int, LayoutCache>();
        private static LayoutCache s_Current = new LayoutCache();
        private static readonly Stack<LayoutCache> s_OwnerStack = new Stack<LayoutCache>();
        private static readonly Rect kDummyRect = new Rect(0, 0, 1, 1);

        private static bool IsLayout { get { return Event.current.type == EventType.Layout; } }

        internal static GUILayoutGroup topLevel { get { return s_Current.topLevel; } }

        private static LayoutCache CacheFor(Dictionary<int, LayoutCache> caches, int id)
        {
            LayoutCache cache;
            if (!caches.TryGetValue(id, out cache))
            {
                cache = new LayoutCache();
                caches[id] = cache;
            }
            return cache;
        }

        private static void BeginCache(LayoutCache cache, GUILayoutGroup root)
        {
            s_Current = cache;
            cache.stack.Clear();
            if (IsLayout)
            {
                cache.topLevel = root;
                cache.areas.Clear();
            }
            else
                cache.topLevel.ResetCursor();
            cache.areaCursor = 0;
            cache.stack.Push(cache.topLevel);
        }

        internal static void Begin(int instanceID)
        {
            s_OwnerStack.Clear();
            BeginCache(CacheFor(s_Caches, instanceID), new GUILayoutGroup(null, null));
        }

        // Lays out the groups collected by the layout event of the current owner.
        internal static void Layout()
        {
            LayoutCache cache = s_Current;
            GUILayoutGroup top = cache.topLevel;
            top.CalcWidth();
            float width, height;
            ScreenSize(out width, out height);
            top.SetHorizontal(0, width > 0 ? width : top.maxWidth);
            top.CalcHeight();
            top.SetVertical(0, height > 0 ? height : top.maxHeight);
            foreach (GUILayoutGroup area in cache.areas)
                LayoutAt(area);
        }

        private static bool s_NoScreenSize;

        // The screen's size, or 0 where the script API cannot tell it.
        private static void ScreenSize(out float width, out float height)
        {
            width = height = 0;
            if (s_NoScreenSize)
                return;
            try
            {
                width = Screen.width;
                height = Screen.height;
            }
            catch (Exception)
            {
                s_NoScreenSize = true;
            }
        }

        private static void LayoutAt(GUILayoutGroup group)
        {
            Rect r = group.rect;
            group.CalcWidth();
            group.SetHorizontal(r.x, r.width);
            group.CalcHeight();
            group.SetVertical(r.y, r.height);
            group.rect = r;
        }

        internal static void BeginWindow(int windowID, Rect rect, GUIStyle style, GUILayoutOption[] options)
        {
            s_OwnerStack.Push(s_Current);
            GUILayoutGroup root = new GUILayoutGroup(style, options);
            root.stretchWidth = false;
            BeginCache(CacheFor(s_WindowCaches, windowID), root);
            // The content is placed inside the window's own clip area.
            s_Current.topLevel.rect = new Rect(0, 0, rect.width, rect.height);
        }

        // Ends the window's layout; a window that fits its content is laid out at the size the content
        // asks for (the window's size kept between the content's smallest and largest), which is returned.
        internal static Vector2 EndWindow(bool fitContent)
        {
            GUILayoutGroup top = s_Current.topLevel;
            if (IsLayout)
            {
                if (fitContent)
                {
                    Rect r = top.rect;
                    top.CalcWidth();
                    float width = GUIMath.Max(GUIMath.Min(r.width, top.maxWidth), top.minWidth);
                    top.SetHorizontal(0, width);
                    top.CalcHeight();
                    float height = GUIMath.Max(GUIMath.Min(r.height, top.maxHeight), top.minHeight);
                    top.SetVertical(0, height);
                    top.rect = new Rect(0, 0, width, height);
                }
                else
                    LayoutAt(top);
            }
            s_Current = s_OwnerStack.Count > 0 ? s_OwnerStack.Pop() : s_Current;
            return new Vector2(top.rect.width, top.rect.height);
        }

        internal static GUILayoutGroup BeginLayoutGroup(GUIStyle style, GUILayoutOption[] options, bool vertical)
        {
            GUILayoutGroup group;
            if (IsLayout)
            {
                group = new GUILayoutGroup(style, options);
                group.isVertical = vertical;
                s_Current.stack.Peek().entries.Add(group);
            }
            else
            {
                group = s_Current.stack.Peek().GetNext() as GUILayoutGroup;
                if (group == null)
                    throw new ArgumentException("GUILayout: Mismatched LayoutGroup." + Event.current.type);
                group.ResetCursor();
            }
            s_Current.stack.Push(group);
            return group;
        }

        internal static void EndLayoutGroup()
        {
            if (s_Current.stack.Count > 1)
                s_Current.stack.Pop();
        }

        internal static GUILayoutGroup BeginArea(Rect screenRect, GUIStyle style)
        {
            GUILayoutGroup group;
            if (IsLayout)
            {
                group = new GUILayoutGroup(style, null);
                group.isWindow = true;
                group.rect = new Rect(0, 0, screenRect.width, screenRect.height);
                s_Current.areas.Add(group);
            }
            else
            {
                group = s_Current.areaCursor < s_Current.areas.Count ? s_Current.areas[s_Current.areaCursor] : null;
                if (group == null)
                    throw new ArgumentException("GUILayout: Mismatched BeginArea." + Event.current.type);
                group.ResetCursor();
            }
            s_Current.areaCursor++;
            s_Current.stack.Push(group);
            return group;
        }

        internal static GUIScrollGroup BeginScrollGroup(GUIStyle style, GUILayoutOption[] options)
        {
            GUIScrollGroup group;
            if (IsLayout)
            {
                group = new GUIScrollGroup(style, options);
                group.stretchWidth = true;
                group.stretchHeight = true;
                group.ApplyOptionsAgain(options);
                s_Current.stack.Peek().entries.Add(group);
            }
            else
            {
                group = s_Current.stack.Peek().GetNext() as GUIScrollGroup;
                if (group == null)
                    throw new ArgumentException("GUILayout: Mismatched BeginScrollView." + Event.current.type);
                group.ResetCursor();
                group.inner.ResetCursor();
            }
            s_Current.stack.Push(group.inner);
            return group;
        }

        public static Rect GetRect(GUIContent content, GUIStyle style)
        {
            return DoGetRect(content, style, null);
        }

        public static Rect GetRect(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            return DoGetRect(content, style, options);
        }

        public static Rect GetRect(float width, float height, params GUILayoutOption[] options)
        {
            return DoGetRect(null, GUIStyle.none, Append(options, GUILayout.Width(width), GUILayout.Height(height)));
        }

        private static GUILayoutOption[] Append(GUILayoutOption[] options, GUILayoutOption a, GUILayoutOption b)
        {
            List<GUILayoutOption> all = new List<GUILayoutOption>();
            all.Add(a);
            all.Add(b);
            if (options != null)
                all.AddRange(options);
            return all.ToArray();
        }

        private static Rect DoGetRect(GUIContent content, GUIStyle style, GUILayoutOption[] options)
        {
            if (IsLayout)
            {
                GUILayoutEntry entry = new GUILayoutEntry(style, options);
                entry.content = content != null ? new GUIContent(content) : null;
                s_Current.stack.Peek().entries.Add(entry);
                return kDummyRect;
            }
            return s_Current.stack.Peek().GetNext().rect;
        }

        public static Rect GetLastRect()
        {
            GUILayoutGroup group = s_Current.stack.Peek();
            if (IsLayout || group.cursor == 0)
                return kDummyRect;
            return group.entries[group.cursor - 1].rect;
        }
    }

    public class GUILayout
    {
        public static GUILayoutOption Width(float width) { return new GUILayoutOption(GUILayoutOption.Type.fixedWidth, width); }
        public static GUILayoutOption Height(float height) { return new GUILayoutOption(GUILayoutOption.Type.fixedHeight, height); }
        public static GUILayoutOption MinWidth(float v) { return new GUILayoutOption(GUILayoutOption.Type.minWidth, v); }
        public static GUILayoutOption MaxWidth(float v) { return new GUILayoutOption(GUILayoutOption.Type.maxWidth, v); }
        public static GUILayoutOption MinHeight(float v) { return new GUILayoutOption(GUILayoutOption.Type.minHeight, v); }
        public static GUILayoutOption MaxHeight(float v) { return new GUILayoutOption(GUILayoutOption.Type.maxHeight, v); }
        public static GUILayoutOption ExpandWidth(bool expand) { return new GUILayoutOption(GUILayoutOption.Type.stretchWidth, expand ? 1 : 0); }
        public static GUILayoutOption ExpandHeight(bool expand) { return new GUILayoutOption(GUILayoutOption.Type.stretchHeight, expand ? 1 : 0); }

        public static void Label(string text, params GUILayoutOption[] options) { Label(GUIContent.Temp(text), GUI.skin.label, options); }
        public static void Label(Texture image, params GUILayoutOption[] options) { Label(GUIContent.Temp(image), GUI.skin.label, options); }
        public static void Label(GUIContent content, params GUILayoutOption[] options) { Label(content, GUI.skin.label, options); }
        public static void Label(string text, GUIStyle style, params GUILayoutOption[] options) { Label(GUIContent.Temp(text), style, options); }

        public static void Label(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            GUI.Label(GUILayoutUtility.GetRect(content, style, options), content, style);
        }

        public static void Box(string text, params GUILayoutOption[] options) { Box(GUIContent.Temp(text), GUI.skin.box, options); }

        public static void Box(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            GUI.Box(GUILayoutUtility.GetRect(content, style, options), content, style);
        }

        public static bool Button(string text, params GUILayoutOption[] options) { return Button(GUIContent.Temp(text), GUI.skin.button, options); }
        public static bool Button(Texture image, params GUILayoutOption[] options) { return Button(GUIContent.Temp(image), GUI.skin.button, options); }
        public static bool Button(GUIContent content, params GUILayoutOption[] options) { return Button(content, GUI.skin.button, options); }
        public static bool Button(string text, GUIStyle style, params GUILayoutOption[] options) { return Button(GUIContent.Temp(text), style, options); }

        public static bool Button(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            return GUI.Button(GUILayoutUtility.GetRect(content, style, options), content, style);
        }

        public static bool Toggle(bool value, string text, params GUILayoutOption[] options)
        {
            return Toggle(value, GUIContent.Temp(text), GUI.skin.toggle, options);
        }

        public static bool Toggle(bool value, GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            return GUI.Toggle(GUILayoutUtility.GetRect(content, style, options), value, content, style);
        }

        public static string TextField(string text, params GUILayoutOption[] options)
        {
            return TextField(text, -1, GUI.skin.textField, options);
        }

        public static string TextField(string text, int maxLength, GUIStyle style, params GUILayoutOption[] options)
        {
            GUIContent content = GUIContent.Temp(text);
            Rect r = GUILayoutUtility.GetRect(content, style, options);
            return GUI.DoTextField(r, text, maxLength, false, style);
        }

        public static float HorizontalSlider(float value, float leftValue, float rightValue, params GUILayoutOption[] options)
        {
            GUIStyle slider = GUI.skin.horizontalSlider;
            Rect r = GUILayoutUtility.GetRect(GUIContent.none, slider, options);
            return GUI.HorizontalSlider(r, value, leftValue, rightValue, slider, GUI.skin.horizontalSliderThumb);
        }

        public static float VerticalSlider(float value, float topValue, float bottomValue, params GUILayoutOption[] options)
        {
            GUIStyle slider = GUI.skin.verticalSlider;
            Rect r = GUILayoutUtility.GetRect(GUIContent.none, slider, options);
            return GUI.VerticalSlider(r, value, topValue, bottomValue, slider, GUI.skin.verticalSliderThumb);
        }

        public static float HorizontalScrollbar(float value, float size, float leftValue, float rightValue,
                                                params GUILayoutOption[] options)
        {
            Rect r = GUILayoutUtility.GetRect(GUIContent.none, GUI.skin.horizontalScrollbar, options);
            return GUI.HorizontalScrollbar(r, value, size, leftValue, rightValue);
        }

        public static float VerticalScrollbar(float value, float size, float topValue, float bottomValue,
                                              params GUILayoutOption[] options)
        {
            Rect r = GUILayoutUtility.GetRect(GUIContent.none, GUI.skin.verticalScrollbar, options);
            return GUI.VerticalScrollbar(r, value, size, topValue, bottomValue);
        }

        public static void Space(float pixels)
        {
            GUILayoutUtility.GetRect(GUIContent.none, GUIStyle.none, Width(pixels), Height(pixels));
        }

        public static void FlexibleSpace()
        {
            GUILayoutUtility.GetRect(null, GUIStyle.none, ExpandWidth(true), ExpandHeight(true));
        }

        public static void BeginHorizontal(params GUILayoutOption[] options) { BeginHorizontal(GUIStyle.none, options); }

        public static void BeginHorizontal(GUIStyle style, params GUILayoutOption[] options)
        {
            GUILayoutGroup g = GUILayoutUtility.BeginLayoutGroup(style, options, false);
            if (Event.current.type == EventType.Repaint && (object)style != (object)GUIStyle.none)
                style.Draw(g.rect, false, false, false, false);
        }

        public static void EndHorizontal() { GUILayoutUtility.EndLayoutGroup(); }

        public static void BeginVertical(params GUILayoutOption[] options) { BeginVertical(GUIStyle.none, options); }

        public static void BeginVertical(GUIStyle style, params GUILayoutOption[] options)
        {
            GUILayoutGroup g = GUILayoutUtility.BeginLayoutGroup(style, options, true);
            if (Event.current.type == EventType.Repaint && (object)style != (object)GUIStyle.none)
                style.Draw(g.rect, false, false, false, false);
        }

        public static void EndVertical() { GUILayoutUtility.EndLayoutGroup(); }

        public static Vector2 BeginScrollView(Vector2 scrollPosition, params GUILayoutOption[] options)
        {
            return BeginScrollView(scrollPosition, GUI.skin.scrollView, options);
        }

        public static Vector2 BeginScrollView(Vector2 scrollPosition, GUIStyle style, params GUILayoutOption[] options)
        {
            GUIScrollGroup group = GUILayoutUtility.BeginScrollGroup(style, options);
            if (Event.current.type == EventType.Layout)
                return scrollPosition;
            Rect content = group.inner.rect;
            return GUI.BeginScrollView(group.rect, scrollPosition, new Rect(0, 0, content.width, content.height),
                                       group.needsHorizontal, group.needsVertical);
        }

        public static void EndScrollView()
        {
            GUILayoutUtility.EndLayoutGroup();
            if (Event.current.type != EventType.Layout)
                GUI.EndScrollView();
        }

        public static void BeginArea(Rect screenRect) { BeginArea(screenRect, GUIStyle.none); }

        public static void BeginArea(Rect screenRect, GUIStyle style)
        {
            GUILayoutUtility.BeginArea(screenRect, style);
            GUI.BeginGroup(screenRect, GUIContent.none, style);
        }

        public static void EndArea()
        {
            GUI.EndGroup();
            GUILayoutUtility.EndLayoutGroup();
        }

        // A window whose size follows its laid-out content.
        public static Rect Window(int id, Rect screenRect, GUI.WindowFunction func, string text, params GUILayoutOption[] options)
        {
            return GUI.DoLayoutWindow(id, screenRect, func, new GUIContent(text), GUI.skin.window, options);
        }

        public static Rect Window(int id, Rect screenRect, GUI.WindowFunction func, GUIContent content, params GUILayoutOption[] options)
        {
            return GUI.DoLayoutWindow(id, screenRect, func, content, GUI.skin.window, options);
        }

        public static Rect Window(int id, Rect screenRect, GUI.WindowFunction func, string text, GUIStyle style,
                                  params GUILayoutOption[] options)
        {
            return GUI.DoLayoutWindow(id, screenRect, func, new GUIContent(text), style, options);
        }
    }
}
