using System.Runtime.CompilerServices;

namespace KorvuEngine
{
    public sealed class Debug
    {
        private const int kLevelLog = 0;
        private const int kLevelWarning = 1;
        private const int kLevelError = 2;

        private Debug()
        {
        }

        // Writes to the engine's log; obj (may be null) is the object the entry is about.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void Internal_Log(int level, string msg, Object obj);

        public static void Log(object message)
        {
            Internal_Log(kLevelLog, Text(message), null);
        }

        public static void Log(object message, Object context)
        {
            Internal_Log(kLevelLog, Text(message), context);
        }

        public static void LogWarning(object message)
        {
            Internal_Log(kLevelWarning, Text(message), null);
        }

        public static void LogWarning(object message, Object context)
        {
            Internal_Log(kLevelWarning, Text(message), context);
        }

        public static void LogError(object message)
        {
            Internal_Log(kLevelError, Text(message), null);
        }

        public static void LogError(object message, Object context)
        {
            Internal_Log(kLevelError, Text(message), context);
        }

        // Writes the exception with its managed stack trace.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void LogException(System.Exception exception);

        public static extern bool isDebugBuild
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        // Scene-view lines and editor pauses: nothing happens in the player.
        public static void DrawLine(Vector3 start, Vector3 end, Color color, float duration)
        {
            INTERNAL_CALL_DrawLine(ref start, ref end, ref color, duration);
        }

        public static void DrawLine(Vector3 start, Vector3 end)
        {
            DrawLine(start, end, new Color(1, 1, 1), 0.0f);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_DrawLine(ref Vector3 start, ref Vector3 end, ref Color color, float duration);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Break();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DebugBreak();

        private static string Text(object message)
        {
            return message != null ? message.ToString() : "Null";
        }
    }
}
