using System;

namespace KorvuEngine
{
    // The editing state of one text field: the text, the cursor (pos) and the other end of the
    // selection (selectPos), with the keyboard and mouse operations that move and change them.
    public class TextEditor
    {
        public string content = "";
        public Rect position;
        public GUIStyle style = GUIStyle.none;
        public bool multiline;
        public int controlID;
        public int maxLength = -1;
        // A password field never hands its text to the clipboard.
        public bool isPasswordField;
        public int pos;
        public int selectPos;

        public bool hasSelection { get { return pos != selectPos; } }

        public string SelectedText
        {
            get
            {
                ClampPos();
                int start = Math.Min(pos, selectPos);
                return content.Substring(start, Math.Abs(pos - selectPos));
            }
        }

        // Keeps both ends inside the text after the script replaced it.
        public void ClampPos()
        {
            if (content == null)
                content = "";
            pos = Math.Max(0, Math.Min(pos, content.Length));
            selectPos = Math.Max(0, Math.Min(selectPos, content.Length));
        }

        private void MoveTo(int index, bool select)
        {
            pos = Math.Max(0, Math.Min(index, content.Length));
            if (!select)
                selectPos = pos;
        }

        public void MoveLeft()
        {
            // A selection collapses to its start before the cursor moves.
            if (hasSelection)
                MoveTo(Math.Min(pos, selectPos), false);
            else
                MoveTo(pos - 1, false);
        }

        public void MoveRight()
        {
            if (hasSelection)
                MoveTo(Math.Max(pos, selectPos), false);
            else
                MoveTo(pos + 1, false);
        }

        public void SelectLeft() { MoveTo(pos - 1, true); }
        public void SelectRight() { MoveTo(pos + 1, true); }
        public void MoveTextStart() { MoveTo(0, false); }
        public void MoveTextEnd() { MoveTo(content.Length, false); }

        public void SelectAll()
        {
            selectPos = 0;
            pos = content.Length;
        }

        public void SelectNone()
        {
            selectPos = pos;
        }

        private int LineStart(int index)
        {
            int i = index > 0 ? content.LastIndexOf('\n', index - 1) : -1;
            return i + 1;
        }

        private int LineEnd(int index)
        {
            int i = content.IndexOf('\n', index);
            return i < 0 ? content.Length : i;
        }

        public void MoveLineStart() { MoveTo(LineStart(pos), false); }
        public void MoveLineEnd() { MoveTo(LineEnd(pos), false); }

        // Up and down keep the cursor's horizontal pixel position on the neighbouring line.
        private void MoveVertically(int lines, bool select)
        {
            Vector2 at = style.GetCursorPixelPosition(position, new GUIContent(content), pos);
            at.y += lines * style.lineHeight + 1;
            MoveTo(style.GetCursorStringIndex(position, new GUIContent(content), at), select);
        }

        public bool DeleteSelection()
        {
            if (!hasSelection)
                return false;
            ClampPos();
            int start = Math.Min(pos, selectPos);
            content = content.Remove(start, Math.Abs(pos - selectPos));
            pos = selectPos = start;
            return true;
        }

        // Replaces the selection by the text, cut to what still fits under the maximum length.
        public void ReplaceSelection(string replace)
        {
            DeleteSelection();
            if (!multiline)
                replace = replace.Replace("\r", "").Replace("\n", "");
            if (maxLength >= 0 && content.Length + replace.Length > maxLength)
                replace = replace.Substring(0, Math.Max(0, maxLength - content.Length));
            content = content.Insert(pos, replace);
            pos += replace.Length;
            selectPos = pos;
        }

        public void Insert(char c)
        {
            ReplaceSelection(c.ToString());
        }

        public bool Backspace()
        {
            if (DeleteSelection())
                return true;
            if (pos == 0)
                return false;
            content = content.Remove(pos - 1, 1);
            pos = selectPos = pos - 1;
            return true;
        }

        public bool Delete()
        {
            if (DeleteSelection())
                return true;
            if (pos >= content.Length)
                return false;
            content = content.Remove(pos, 1);
            return true;
        }

        public void Copy()
        {
            if (hasSelection && !isPasswordField)
                GUIUtility.systemCopyBuffer = SelectedText;
        }

        public bool Cut()
        {
            if (isPasswordField)
                return false;
            Copy();
            return DeleteSelection();
        }

        public bool Paste()
        {
            string pasted = GUIUtility.systemCopyBuffer;
            if (string.IsNullOrEmpty(pasted))
                return false;
            ReplaceSelection(pasted);
            return true;
        }

        public void MoveCursorToPosition(Vector2 cursorPosition)
        {
            MoveTo(style.GetCursorStringIndex(position, new GUIContent(content), cursorPosition), false);
        }

        public void SelectToPosition(Vector2 cursorPosition)
        {
            MoveTo(style.GetCursorStringIndex(position, new GUIContent(content), cursorPosition), true);
        }

        private static bool IsWordCharacter(char c)
        {
            return char.IsLetterOrDigit(c) || c == '_';
        }

        // The word (or run of other characters) around the cursor.
        public void SelectCurrentWord()
        {
            ClampPos();
            if (content.Length == 0)
                return;
            int at = Math.Min(pos, content.Length - 1);
            bool word = IsWordCharacter(content[at]);
            int start = at, end = at;
            while (start > 0 && IsWordCharacter(content[start - 1]) == word && content[start - 1] != '\n')
                start--;
            while (end < content.Length && IsWordCharacter(content[end]) == word && content[end] != '\n')
                end++;
            selectPos = start;
            pos = end;
        }

        // Handles one key press; true when the key was an editing key. changed tells whether the text
        // changed.
        public bool HandleKeyEvent(Event e, out bool changed)
        {
            changed = false;
            ClampPos();
            bool select = e.shift;
            bool shortcut = e.control || e.command;
            KeyCode key = e.keyCode;
            if (shortcut)
            {
                char letter = key >= KeyCode.A && key <= KeyCode.Z ? (char)('a' + (key - KeyCode.A)) : char.ToLowerInvariant(e.character);
                switch (letter)
                {
                    case 'a': SelectAll(); return true;
                    case 'c': Copy(); return true;
                    case 'x': changed = Cut(); return true;
                    case 'v': changed = Paste(); return true;
                }
            }
            switch (key)
            {
                case KeyCode.LeftArrow:
                    if (select) SelectLeft(); else MoveLeft();
                    return true;
                case KeyCode.RightArrow:
                    if (select) SelectRight(); else MoveRight();
                    return true;
                case KeyCode.Home:
                    MoveTo(shortcut || !multiline ? 0 : LineStart(pos), select);
                    return true;
                case KeyCode.End:
                    MoveTo(shortcut || !multiline ? content.Length : LineEnd(pos), select);
                    return true;
                case KeyCode.UpArrow:
                    if (!multiline)
                        MoveTo(0, select);
                    else
                        MoveVertically(-1, select);
                    return true;
                case KeyCode.DownArrow:
                    if (!multiline)
                        MoveTo(content.Length, select);
                    else
                        MoveVertically(1, select);
                    return true;
                case KeyCode.Backspace:
                    changed = Backspace();
                    return true;
                case KeyCode.Delete:
                    changed = Delete();
                    return true;
            }
            return false;
        }
    }
}
