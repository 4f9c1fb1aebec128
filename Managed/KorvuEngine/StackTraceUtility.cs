using System;
using System.Diagnostics;
using System.Reflection;
using System.Text;

namespace KorvuEngine
{
    // Stack-trace text for the engine's log. A frame reads "Namespace.Class:Method(ArgType, ArgType)"
    // followed by " (at file:line)" when debug information gives a location, one frame per line.
    public static class StackTraceUtility
    {
        private static string s_ProjectFolder = "";

        // Frames of these classes are the engine's own plumbing between a script and the log; they
        // are dropped when a caller asks for the engine's internal information to be stripped.
        private static readonly string[] s_InternalFramePrefixes =
        {
            "KorvuEngine.StackTraceUtility:",
            "KorvuEngine.Debug:",
            "KorvuEngine.SetupCoroutine:",
            "KorvuEngine.Application:CallLogCallback(",
            "System.Reflection.MonoMethod:",
            "System.Reflection.RuntimeMethodInfo:",
            "System.Reflection.MethodBase:Invoke(",
        };

        // The folder (ending in "/") that file paths are shown relative to.
        public static void SetProjectFolder(string folder)
        {
            s_ProjectFolder = folder == null ? "" : folder.Replace('\\', '/');
        }

        // The managed stack of the caller, without this method's frame.
        public static string ExtractStackTrace()
        {
            return FormatStackTrace(new StackTrace(1, true));
        }

        // The message ("ExceptionClass: message") and the stack trace of an exception. The stack
        // trace holds the exception's frames, then for each inner exception a line naming it and
        // its frames. The wrapper that reflection puts around the exception of a method it called
        // (calls by name go through SetupCoroutine) is left out: the wrapped exception is reported.
        public static void ExtractStringFromExceptionInternal(object exception, out string message, out string stackTrace)
        {
            Exception e = exception as Exception;
            while (e is TargetInvocationException && e.InnerException != null)
                e = e.InnerException;
            if (e == null)
            {
                message = exception == null ? "" : exception.ToString();
                stackTrace = "";
                return;
            }

            message = Describe(e);
            StringBuilder trace = new StringBuilder();
            trace.Append(FormatStackTrace(new StackTrace(e, true)));
            for (Exception inner = e.InnerException; inner != null; inner = inner.InnerException)
            {
                trace.Append("Inner exception ").Append(Describe(inner)).Append('\n');
                trace.Append(FormatStackTrace(new StackTrace(inner, true)));
            }
            stackTrace = trace.ToString();
        }

        // Trims the project folder from file locations and, when asked, drops the frames of the
        // engine's own plumbing. Every other line stays as it is.
        public static string PostprocessStacktrace(string oldString, bool stripEngineInternalInformation)
        {
            if (oldString == null)
                return "";
            string[] lines = oldString.Split('\n');
            StringBuilder result = new StringBuilder(oldString.Length);
            for (int i = 0; i < lines.Length; i++)
            {
                string line = lines[i];
                bool last = i == lines.Length - 1;
                if (stripEngineInternalInformation && IsInternalFrame(line))
                    continue;
                result.Append(TrimProjectFolder(line));
                if (!last)
                    result.Append('\n');
            }
            return result.ToString();
        }

        private static bool IsInternalFrame(string line)
        {
            foreach (string prefix in s_InternalFramePrefixes)
            {
                if (line.StartsWith(prefix, StringComparison.Ordinal))
                    return true;
            }
            return false;
        }

        private static string TrimProjectFolder(string line)
        {
            if (s_ProjectFolder.Length == 0)
                return line;
            int at = line.IndexOf(" (at ", StringComparison.Ordinal);
            if (at < 0)
                return line;
            int path = at + 5;
            if (string.CompareOrdinal(line, path, s_ProjectFolder, 0, s_ProjectFolder.Length) != 0)
                return line;
            return line.Substring(0, path) + line.Substring(path + s_ProjectFolder.Length);
        }

        private static string Describe(Exception e)
        {
            string name = e.GetType().Name;
            string text = e.Message;
            return string.IsNullOrEmpty(text) ? name : name + ": " + text;
        }

        private static string FormatStackTrace(StackTrace trace)
        {
            StringBuilder text = new StringBuilder(256);
            for (int i = 0; i < trace.FrameCount; i++)
            {
                StackFrame frame = trace.GetFrame(i);
                MethodBase method = frame == null ? null : frame.GetMethod();
                if (method == null)
                    continue;
                AppendFrame(text, frame, method);
            }
            return text.ToString();
        }

        private static void AppendFrame(StringBuilder text, StackFrame frame, MethodBase method)
        {
            Type type = method.DeclaringType;
            if (type != null)
            {
                text.Append(TypeName(type));
                text.Append(':');
            }
            text.Append(method.Name).Append('(');
            ParameterInfo[] parameters = method.GetParameters();
            for (int p = 0; p < parameters.Length; p++)
            {
                if (p > 0)
                    text.Append(", ");
                text.Append(parameters[p].ParameterType.Name);
            }
            text.Append(')');

            // The engine assembly's own frames carry no location, so that the first located frame is
            // always script code.
            string file = type != null && type.Assembly == typeof(StackTraceUtility).Assembly ? null : frame.GetFileName();
            if (!string.IsNullOrEmpty(file))
            {
                text.Append(" (at ").Append(file.Replace('\\', '/')).Append(':');
                text.Append(frame.GetFileLineNumber()).Append(')');
            }
            text.Append('\n');
        }

        // "Namespace.Outer.Inner" for nested classes (FullName would join them with '+').
        private static string TypeName(Type type)
        {
            if (type.DeclaringType != null)
                return TypeName(type.DeclaringType) + "." + type.Name;
            return string.IsNullOrEmpty(type.Namespace) ? type.Name : type.Namespace + "." + type.Name;
        }
    }
}
