using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

namespace KorvuEngine
{
    // A download: fetches a URL in the background. Yield it from a coroutine to continue once it is
    // done; then read its text, bytes, texture, audio clip or asset bundle.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class WWW : IDisposable
    {
        // The engine's download; null before initialisation and after disposal.
        internal IntPtr m_Ptr;

        public WWW(string url)
        {
            InitWWW(url, null, null);
        }

        public WWW(string url, WWWForm form)
        {
            InitWWW(url, form.data, FlattenedHeadersFrom(form.headers));
        }

        public WWW(string url, byte[] postData)
        {
            InitWWW(url, postData, null);
        }

        public WWW(string url, byte[] postData, Hashtable headers)
        {
            InitWWW(url, postData, FlattenedHeadersFrom(headers));
        }

        ~WWW()
        {
            DestroyWWW(false);
        }

        // Stops the download and lets it go; the object answers nothing afterwards.
        public void Dispose()
        {
            DestroyWWW(true);
            GC.SuppressFinalize(this);
        }

        // Header names and values, one after the other.
        private static string[] FlattenedHeadersFrom(Hashtable headers)
        {
            if (headers == null)
                return null;
            string[] flattened = new string[headers.Count * 2];
            int i = 0;
            foreach (DictionaryEntry entry in headers)
            {
                flattened[i++] = entry.Key.ToString();
                flattened[i++] = entry.Value.ToString();
            }
            return flattened;
        }

        // The response header lines by upper-case name; the status line under "STATUS".
        public Dictionary<string, string> responseHeaders
        {
            get
            {
                var result = new Dictionary<string, string>();
                foreach (string line in responseHeadersString.Split(new[] { "\r\n", "\n" }, StringSplitOptions.RemoveEmptyEntries))
                {
                    int colon = line.IndexOf(':');
                    if (line.StartsWith("HTTP/", StringComparison.Ordinal))
                        result["STATUS"] = line;
                    else if (colon > 0)
                        result[line.Substring(0, colon).Trim().ToUpperInvariant()] = line.Substring(colon + 1).Trim();
                }
                return result;
            }
        }

        // The data as UTF-8 text (a byte order mark is skipped).
        public string text
        {
            get
            {
                byte[] data = bytes;
                if (data == null)
                    return null;
                int start = data.Length >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
                return Encoding.UTF8.GetString(data, start, data.Length - start);
            }
        }

        [Obsolete("Please use WWW.text instead")]
        public string data
        {
            get { return text; }
        }

        public AudioClip audioClip
        {
            get { return GetAudioClip(true); }
        }

        public AudioClip GetAudioClip(bool threeD)
        {
            return GetAudioClip(threeD, false);
        }

        public static string EscapeURL(string s)
        {
            return EscapeURL(s, Encoding.UTF8);
        }

        // Letters, digits and "-_." stay; a blank becomes "+", every other byte "%xx".
        public static string EscapeURL(string s, Encoding e)
        {
            if (s == null)
                return null;
            return EscapeBytes(e.GetBytes(s));
        }

        internal static string EscapeBytes(byte[] bytes)
        {
            var result = new StringBuilder();
            foreach (byte b in bytes)
            {
                char c = (char)b;
                if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.')
                    result.Append(c);
                else if (c == ' ')
                    result.Append('+');
                else
                    result.Append('%').Append(((int)b).ToString("x2"));
            }
            return result.ToString();
        }

        public static string UnEscapeURL(string s)
        {
            return UnEscapeURL(s, Encoding.UTF8);
        }

        public static string UnEscapeURL(string s, Encoding e)
        {
            if (s == null)
                return null;
            if (s.IndexOf('%') < 0 && s.IndexOf('+') < 0)
                return s;
            var bytes = new List<byte>();
            for (int i = 0; i < s.Length; i++)
            {
                char c = s[i];
                int high, low;
                if (c == '+')
                    bytes.Add((byte)' ');
                else if (c == '%' && i + 2 < s.Length && (high = HexValue(s[i + 1])) >= 0 && (low = HexValue(s[i + 2])) >= 0)
                {
                    bytes.Add((byte)(high * 16 + low));
                    i += 2;
                }
                else
                    bytes.AddRange(e.GetBytes(c.ToString()));
            }
            return e.GetString(bytes.ToArray());
        }

        private static int HexValue(char c)
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        }
    }
}
