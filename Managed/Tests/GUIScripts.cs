using KorvuEngine;

namespace KorvuTests
{
    // A label and a button at fixed rects in a plain white-on-clear skin: the label's text in the
    // label style, the button with the default skin's background; a click is journalled.
    public class GUILabelAndButton : MonoBehaviour
    {
        void OnGUI()
        {
            GUI.Label(new Rect(4, 4, 120, 24), "Hello GUI");
            if (GUI.Button(new Rect(10, 40, 80, 30), "Press"))
                Journal.Add(this, "clicked");
            Journal.Add(this, "OnGUI " + Event.current.type);
        }
    }

    // Controls whose state lives in the script: a toggle, a text field, and a layout group whose
    // button is journalled when clicked.
    public class GUIControlZoo : MonoBehaviour
    {
        public bool toggled;
        public string text = "ab";

        void OnGUI()
        {
            bool now = GUI.Toggle(new Rect(10, 10, 100, 20), toggled, "Toggle");
            if (now != toggled)
                Journal.Add(this, "toggle " + now);
            toggled = now;
            string typed = GUI.TextField(new Rect(10, 40, 100, 20), text);
            if (typed != text)
                Journal.Add(this, "text " + typed);
            text = typed;
            GUILayout.BeginArea(new Rect(0, 70, 160, 90));
            GUILayout.Label("Layout");
            if (GUILayout.Button("Go"))
                Journal.Add(this, "layout clicked");
            GUILayout.EndArea();
        }
    }

    // Measures a padded style once its settings reach the engine.
    public static class GUIStyleProbe
    {
        public static string Measure()
        {
            GUIStyle style = new GUIStyle();
            style.padding = new RectOffset(5, 6, 7, 8);
            style.margin = new RectOffset(30, 30, 30, 30);
            Vector2 empty = style.CalcSize(GUIContent.none);
            GUIStyle fixedStyle = new GUIStyle();
            fixedStyle.fixedWidth = 33;
            fixedStyle.fixedHeight = 44;
            Vector2 fixedSize = fixedStyle.CalcSize(new GUIContent("long text that would be wider"));
            return Hundredths(empty.x) + " " + Hundredths(empty.y) + " " + Hundredths(fixedSize.x) + " " + Hundredths(fixedSize.y);
        }

        private static int Hundredths(float v)
        {
            return (int)System.Math.Round(v * 100);
        }
    }
}

namespace KorvuTests
{
    // The screen-space GUI elements' script API on elements the test made.
    public static class GUIElementProbe
    {
        public static string Check(GUIText text, GUITexture texture, GUILayer layer)
        {
            System.Collections.Generic.List<string> r = new System.Collections.Generic.List<string>();
            text.text = "Grüße";
            r.Add(text.text);
            text.anchor = 4;
            text.tabSize = 2.5f;
            text.pixelOffset = new Vector2(3, -4);
            r.Add(text.anchor + " " + text.tabSize + " " + text.pixelOffset.x + " " + text.pixelOffset.y);
            // Without a font of its own a text reports the built-in one.
            r.Add(text.font != null ? "font" : "no font");
            Material first = text.material;
            Material second = text.material;
            r.Add(first != null && first == second ? "one copy" : "copies differ");
            string[] names = text.font.fontNames;
            r.Add(string.Join(",", names));
            r.Add(text.font.HasCharacter('A') ? "has A" : "no A");
            texture.pixelInset = new Rect(-8, -8, 16, 16);
            texture.color = new Color(1, 0, 0, 1);
            r.Add(texture.pixelInset.width + " " + texture.color.r + " " + (texture.texture != null ? "texture" : "no texture"));
            // The window is 160 x 160; the texture covers 72..88 around its centre.
            r.Add(texture.HitTest(new Vector3(80, 80, 0)) + " " + texture.HitTest(new Vector3(100, 80, 0)));
            GUIElement hit = layer.HitTest(new Vector3(80, 80, 0));
            r.Add(hit == texture ? "layer hit" : "layer missed");
            r.Add(layer.HitTest(new Vector3(5, 5, 0)) == null ? "empty" : "something");
            return string.Join("|", r.ToArray());
        }
    }
}

namespace KorvuTests
{
    // Watches the events its OnGUI is handed through long weak references (which follow an object
    // until it is freed, finalizer or not) and keeps the last one.
    public class GUIEventWatcher : MonoBehaviour
    {
        private static readonly System.Collections.Generic.List<System.WeakReference> s_Seen =
            new System.Collections.Generic.List<System.WeakReference>();
        private static Event s_Kept;

        void OnGUI()
        {
            s_Seen.Add(new System.WeakReference(Event.current, true));
            s_Kept = Event.current;
        }

        // After one full collection: "<other events seen> <still allocated> <type of the kept event>", and
        // whether the kept event, used after its call and then dropped, waits for its finalizer.
        public static string Check()
        {
            string type = s_Kept.type.ToString();
            System.WeakReference kept = new System.WeakReference(s_Kept, true);
            s_Kept = null;
            s_Seen.RemoveAt(s_Seen.Count - 1); // the kept one
            System.GC.Collect();
            int alive = 0;
            foreach (System.WeakReference seen in s_Seen)
                if (seen.IsAlive)
                    alive++;
            string result = s_Seen.Count + " " + alive + " " + type + " " + kept.IsAlive;
            s_Seen.Clear();
            return result;
        }
    }

    // The GUI utilities' script API outside any OnGUI call.
    public static class GUIUtilityProbe
    {
        public static string Check()
        {
            System.Collections.Generic.List<string> r = new System.Collections.Generic.List<string>();
            GUIUtility.systemCopyBuffer = "Grüße ☃";
            r.Add(GUIUtility.systemCopyBuffer);
            r.Add(GUISettings.cursorFlashSpeed.ToString());
            Gizmos.color = new Color(1, 0, 0, 1);
            r.Add(Gizmos.color.r + " " + Gizmos.color.g);
            GUIUtility.textFieldCursorPos = new Vector2(12, 34);
            r.Add(GUIUtility.textFieldCursorPos.x + " " + GUIUtility.textFieldCursorPos.y);
            r.Add("[" + GUIUtility.compositionString + "]");
            // The mouse-used flag only changes during a repaint.
            GUIUtility.mouseUsed = true;
            r.Add(GUIUtility.mouseUsed.ToString());
            try
            {
                typeof(IDList).GetMethod("ResetIdx", System.Reflection.BindingFlags.Static | System.Reflection.BindingFlags.NonPublic)
                    .Invoke(null, new object[] { System.IntPtr.Zero });
                r.Add("no exception");
            }
            catch (System.Reflection.TargetInvocationException e)
            {
                r.Add(e.InnerException is System.NullReferenceException ? e.InnerException.Message : e.InnerException.GetType().Name);
            }
            Event e2 = new Event();
            e2.type = EventType.KeyDown;
            e2.character = 'x';
            e2.commandName = "Copy";
            Event copy = new Event(e2);
            r.Add(copy.type + " " + copy.character + " " + copy.commandName);
            return string.Join("|", r.ToArray());
        }
    }
}

namespace KorvuTests
{
    // 100 labels and 100 buttons at fixed rects (the OnGUI benchmark).
    public class GUIManyControls : MonoBehaviour
    {
        private readonly string[] m_Texts = MakeTexts();

        private static string[] MakeTexts()
        {
            string[] texts = new string[100];
            for (int i = 0; i < texts.Length; i++)
                texts[i] = "Item " + i;
            return texts;
        }

        void OnGUI()
        {
            for (int i = 0; i < 100; i++)
            {
                float y = (i % 25) * 20;
                float x = (i / 25) * 200;
                GUI.Label(new Rect(x, y, 90, 20), m_Texts[i]);
                GUI.Button(new Rect(x + 95, y, 90, 20), m_Texts[i]);
            }
        }
    }

    // A GUILayout window holding 100 controls (the layout benchmark).
    public class GUILayoutWindowOf100 : MonoBehaviour
    {
        private Rect m_Window = new Rect(10, 10, 300, 600);
        private readonly string[] m_Texts = MakeTexts();

        private static string[] MakeTexts()
        {
            string[] texts = new string[50];
            for (int i = 0; i < texts.Length; i++)
                texts[i] = "Row " + i;
            return texts;
        }

        void OnGUI()
        {
            m_Window = GUILayout.Window(1, m_Window, DrawWindow, "Window");
        }

        void DrawWindow(int id)
        {
            for (int i = 0; i < 50; i++)
            {
                GUILayout.BeginHorizontal();
                GUILayout.Label(m_Texts[i]);
                GUILayout.Button(m_Texts[i]);
                GUILayout.EndHorizontal();
            }
            GUI.DragWindow();
        }
    }
}

namespace KorvuTests
{
    // An in-game window with a GUILayout button; a press is journalled.
    public class GUIWindowProbe : MonoBehaviour
    {
        private Rect m_Window = new Rect(20, 20, 110, 80);

        void OnGUI()
        {
            m_Window = GUI.Window(3, m_Window, DrawWindow, "Win");
        }

        void DrawWindow(int id)
        {
            if (GUILayout.Button("In"))
                Journal.Add(this, "window button");
        }
    }
}

namespace KorvuTests
{
    // The label-and-button script under a GUI matrix that doubles everything.
    public class GUIScaledButton : MonoBehaviour
    {
        void OnGUI()
        {
            Matrix4x4 m = Matrix4x4.identity;
            m.m00 = 2;
            m.m11 = 2;
            GUI.matrix = m;
            if (GUI.Button(new Rect(10, 40, 60, 30), "Big"))
                Journal.Add(this, "clicked " + Event.current.mousePosition.x + " " + Event.current.mousePosition.y);
        }
    }
}

namespace KorvuTests
{
    // Two text fields; what each receives is journalled.
    public class GUITwoFields : MonoBehaviour
    {
        private string m_First = "", m_Second = "";

        void OnGUI()
        {
            string first = GUI.TextField(new Rect(10, 10, 100, 20), m_First);
            if (first != m_First)
                Journal.Add(this, "first " + first);
            m_First = first;
            string second = GUI.TextField(new Rect(10, 40, 100, 20), m_Second);
            if (second != m_Second)
                Journal.Add(this, "second " + second);
            m_Second = second;
        }
    }
}

namespace KorvuTests
{
    // A scroll view 100 x 60 over ten 20-pixel buttons; presses are journalled by name.
    public class GUIScrollProbe : MonoBehaviour
    {
        private Vector2 m_Scroll;

        void OnGUI()
        {
            m_Scroll = GUI.BeginScrollView(new Rect(10, 10, 100, 60), m_Scroll, new Rect(0, 0, 80, 200));
            for (int i = 0; i < 10; i++)
                if (GUI.Button(new Rect(0, i * 20, 80, 20), "B" + i))
                    Journal.Add(this, "B" + i + " at " + m_Scroll.y);
            GUI.EndScrollView();
        }
    }
}

namespace KorvuTests
{
    // The skin's button texture drawn stretched, fitted and cropped into three wide rects.
    public class GUITextureProbe : MonoBehaviour
    {
        void OnGUI()
        {
            Texture2D texture = GUI.skin.button.normal.background;
            GUI.DrawTexture(new Rect(0, 0, 60, 20), texture);
            GUI.DrawTexture(new Rect(0, 30, 60, 20), texture, ScaleMode.ScaleToFit);
            GUI.DrawTexture(new Rect(0, 60, 60, 20), texture, ScaleMode.ScaleAndCrop);
        }
    }
}

namespace KorvuTests
{
    // A layout scroll view 60 pixels high in an area, over ten layout buttons; presses are journalled.
    public class GUILayoutScrollProbe : MonoBehaviour
    {
        private Vector2 m_Scroll;

        void OnGUI()
        {
            GUILayout.BeginArea(new Rect(0, 0, 120, 100));
            m_Scroll = GUILayout.BeginScrollView(m_Scroll, GUILayout.Height(60));
            for (int i = 0; i < 10; i++)
                if (GUILayout.Button("B" + i))
                    Journal.Add(this, "B" + i);
            GUILayout.EndScrollView();
            GUILayout.EndArea();
        }
    }
}

namespace KorvuTests
{
    // Journals each OnGUI call with its event type; the depth comes from the object's name.
    public class GUIDepthProbe : MonoBehaviour
    {
        void OnGUI()
        {
            GUI.depth = name == "Back" ? 5 : -1;
            Journal.Add(this, Event.current.type.ToString());
        }
    }
}

namespace KorvuTests
{
    // A toolbar of three and a password field; changes are journalled.
    public class GUIToolbarProbe : MonoBehaviour
    {
        private int m_Selected;
        private string m_Password = "";

        void OnGUI()
        {
            int selected = GUI.Toolbar(new Rect(10, 10, 150, 20), m_Selected, new string[] { "One", "Two", "Three" });
            if (selected != m_Selected)
                Journal.Add(this, "selected " + selected);
            m_Selected = selected;
            string password = GUI.PasswordField(new Rect(10, 40, 100, 20), m_Password, '*');
            if (password != m_Password)
                Journal.Add(this, "password " + password);
            m_Password = password;
        }
    }

    // One text field; every change of its text goes to the journal in brackets.
    public class GUIEditProbe : MonoBehaviour
    {
        public string text = "hello";

        void OnGUI()
        {
            string edited = GUI.TextField(new Rect(10, 10, 140, 24), text);
            if (edited != text)
                Journal.Add(this, "[" + edited + "]");
            text = edited;
        }
    }

    // Two named text fields, a button with a tooltip and a vertical slider; '#' focuses the second
    // field by name. Every repaint reports the focused control's name and the tooltip.
    public class GUIFocusProbe : MonoBehaviour
    {
        private string m_First = "", m_Second = "";
        private float m_Slider;

        void OnGUI()
        {
            Event e = Event.current;
            if (e.type == EventType.KeyDown && e.character == '#')
            {
                GUI.FocusControl("second");
                e.Use();
            }
            GUI.SetNextControlName("first");
            m_First = GUI.TextField(new Rect(10, 10, 60, 20), m_First);
            GUI.SetNextControlName("second");
            string second = GUI.TextField(new Rect(80, 10, 60, 20), m_Second);
            if (second != m_Second)
                Journal.Add(this, "second " + second);
            m_Second = second;
            GUI.Button(new Rect(10, 40, 60, 20), new GUIContent("Tip", "button tip"));
            float slider = GUI.VerticalSlider(new Rect(146, 10, 12, 100), m_Slider, 0, 10);
            if (slider != m_Slider)
                Journal.Add(this, "slider " + slider);
            m_Slider = slider;
            if (e.type == EventType.Repaint)
                Journal.Add(this, "focus [" + GUI.GetNameOfFocusedControl() + "] tip [" + GUI.tooltip + "]");
        }
    }

    // A layout window asked for at 50 x 0 that grows to its content: a 100-pixel button and another.
    public class GUILayoutWindowProbe : MonoBehaviour
    {
        private Rect m_Rect = new Rect(20, 20, 50, 0);

        void OnGUI()
        {
            m_Rect = GUILayout.Window(3, m_Rect, Contents, "");
            if (Event.current.type == EventType.Repaint)
                Journal.Add(this, "window " + m_Rect.width + " " + m_Rect.height);
        }

        private void Contents(int id)
        {
            GUILayout.Button("One", GUILayout.Width(100));
            if (GUILayout.Button("Two"))
                Journal.Add(this, "two");
        }
    }

    // The default skin and its stored styles: the button's, and the last fields of the skin.
    public static class GUISkinProbe
    {
        public static string Check()
        {
            GUI.skin = null;
            GUISkin skin = GUI.skin;
            GUIStyle b = skin.button;
            RectOffset p = b.padding, r = b.border;
            return skin.name + "|" + b.name + " " + p.left + "," + p.right + "," + p.top + "," + p.bottom + " " +
                   r.left + "," + r.right + "," + r.top + "," + r.bottom + " " + b.alignment + " " +
                   b.normal.background.name + " " + b.hover.background.name + " " + b.onNormal.background.name + " " +
                   b.normal.textColor.g + "/" + b.hover.textColor.g + "|" + skin.toggle.overflow.top + " " +
                   skin.textArea.name + " " + skin.textArea.wordWrap + " " + skin.window.contentOffset.y + " " +
                   skin.verticalSlider.stretchHeight + " " + skin.customStyles.Length + " " +
                   skin.settings.selectionColor.r + "," + skin.settings.selectionColor.b;
        }
    }

    // The built-in material of GUI texts without one.
    public static class GUITextMaterialProbe
    {
        public static string Check()
        {
            Material material = Resources.GetBuiltinResource(typeof(Material), "Font.mat") as Material;
            return (object)material == null ? "none" : material.name + " " + material.shader.name;
        }
    }
}
