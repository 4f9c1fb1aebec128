using System.Runtime.CompilerServices;

namespace KorvuEngine
{
    public sealed partial class Debug
    {
        private const int kLevelLog = 0;
        private const int kLevelWarning = 1;
        private const int kLevelError = 2;

        private Debug()
        {
        }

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

        // Scene-view lines and editor pauses: nothing happens in the player.
        public static void DrawLine(Vector3 start, Vector3 end, Color color, float duration)
        {
            INTERNAL_CALL_DrawLine(ref start, ref end, ref color, duration);
        }

        public static void DrawLine(Vector3 start, Vector3 end)
        {
            DrawLine(start, end, new Color(1, 1, 1), 0.0f);
        }

        private static string Text(object message)
        {
            return message != null ? message.ToString() : "Null";
        }
    }
}
