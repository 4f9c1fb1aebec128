using System;
using System.Collections;
using System.Collections.Generic;
using System.IO;
using System.Text;

namespace KorvuEngine
{
    // Form fields to post with a WWW: URL-encoded while it holds only text fields, multipart (with a
    // boundary of its own) once binary data was added.
    public sealed class WWWForm
    {
        private readonly List<byte[]> m_Fields = new List<byte[]>();
        private readonly List<string> m_FieldNames = new List<string>();
        private readonly List<string> m_FileNames = new List<string>();
        private readonly List<string> m_Types = new List<string>();
        private readonly byte[] m_Boundary;
        private bool m_ContainsFiles;

        public WWWForm()
        {
            var random = new System.Random();
            m_Boundary = new byte[40];
            const string characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
            for (int i = 0; i < m_Boundary.Length; i++)
                m_Boundary[i] = (byte)characters[random.Next(characters.Length)];
        }

        public void AddField(string fieldName, string value)
        {
            AddField(fieldName, value, Encoding.UTF8);
        }

        public void AddField(string fieldName, string value, Encoding e)
        {
            m_FieldNames.Add(fieldName);
            m_FileNames.Add(null);
            m_Fields.Add(e.GetBytes(value ?? ""));
            m_Types.Add("text/plain; charset=\"" + e.WebName + "\"");
        }

        public void AddField(string fieldName, int i)
        {
            AddField(fieldName, i.ToString());
        }

        public void AddBinaryData(string fieldName, byte[] contents)
        {
            AddBinaryData(fieldName, contents, null, null);
        }

        public void AddBinaryData(string fieldName, byte[] contents, string fileName)
        {
            AddBinaryData(fieldName, contents, fileName, null);
        }

        public void AddBinaryData(string fieldName, byte[] contents, string fileName, string mimeType)
        {
            m_ContainsFiles = true;
            m_FieldNames.Add(fieldName);
            m_FileNames.Add(fileName);
            m_Fields.Add(contents ?? new byte[0]);
            m_Types.Add(HeaderSafe(mimeType ?? "application/octet-stream"));
        }

        public Hashtable headers
        {
            get
            {
                var result = new Hashtable();
                if (m_ContainsFiles)
                    result["Content-Type"] = "multipart/form-data; boundary=\"" + Encoding.ASCII.GetString(m_Boundary) + "\"";
                else
                    result["Content-Type"] = "application/x-www-form-urlencoded";
                return result;
            }
        }

        public byte[] data
        {
            get
            {
                var stream = new MemoryStream();
                if (m_ContainsFiles)
                {
                    byte[] dashes = Encoding.ASCII.GetBytes("--");
                    byte[] lineEnd = Encoding.ASCII.GetBytes("\r\n");
                    for (int i = 0; i < m_Fields.Count; i++)
                    {
                        Write(stream, lineEnd);
                        Write(stream, dashes);
                        Write(stream, m_Boundary);
                        Write(stream, lineEnd);
                        string disposition = "Content-Disposition: form-data; name=\"" + HeaderSafe(m_FieldNames[i]) + "\"";
                        if (m_FileNames[i] != null)
                            disposition += "; filename=\"" + HeaderSafe(m_FileNames[i]) + "\"";
                        Write(stream, Encoding.UTF8.GetBytes("Content-Type: " + m_Types[i] + "\r\n" + disposition + "\r\n\r\n"));
                        Write(stream, m_Fields[i]);
                    }
                    Write(stream, lineEnd);
                    Write(stream, dashes);
                    Write(stream, m_Boundary);
                    Write(stream, dashes);
                    Write(stream, lineEnd);
                }
                else
                {
                    for (int i = 0; i < m_Fields.Count; i++)
                    {
                        if (i > 0)
                            stream.WriteByte((byte)'&');
                        Write(stream, Encoding.ASCII.GetBytes(WWW.EscapeURL(m_FieldNames[i]) + "="));
                        Write(stream, Encoding.ASCII.GetBytes(WWW.EscapeBytes(m_Fields[i])));
                    }
                }
                return stream.ToArray();
            }
        }

        // Names and types may not end the header line early.
        private static string HeaderSafe(string text)
        {
            return text == null ? "" : text.Replace("\"", "%22").Replace("\r", "").Replace("\n", "");
        }

        private static void Write(Stream stream, byte[] bytes)
        {
            stream.Write(bytes, 0, bytes.Length);
        }
    }
}
