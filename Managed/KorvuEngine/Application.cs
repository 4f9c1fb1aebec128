using System;
using System.Runtime.CompilerServices;

namespace KorvuEngine
{
    // Kinds of log entries handed to a log callback.
    public enum LogType
    {
        Error = 0,
        Assert = 1,
        Warning = 2,
        Log = 3,
        Exception = 4
    }

    public sealed class Application
    {
        public delegate void LogCallback(string condition, string stackTrace, LogType type);

        private static LogCallback s_LogCallback;
        private static bool s_InLogCallback;

        private Application()
        {
        }

        public static extern int loadedLevel
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern string loadedLevelName
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern int levelCount
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern bool isLoadingLevel
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        public static extern int targetFrameRate
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }

        public static extern bool runInBackground
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
            [MethodImpl(MethodImplOptions.InternalCall)]
            set;
        }

        public static extern string korvuVersion
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Quit();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void CancelQuit();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool CanStreamedLevelBeLoaded(int levelIndex);

        public static bool CanStreamedLevelBeLoaded(string levelName)
        {
            return CanStreamedLevelBeLoadedByName(levelName);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool CanStreamedLevelBeLoadedByName(string levelName);

        // One handler receives every log entry; null removes it.
        public static void RegisterLogCallback(LogCallback handler)
        {
            s_LogCallback = handler;
        }

        // Called by the engine for each log entry. Entries logged while the handler runs (by the
        // handler itself, or the report of its own exception) are not handed back to it, so a
        // handler that logs or throws cannot recurse without end.
        private static void CallLogCallback(string logString, string stackTrace, int type)
        {
            LogCallback handler = s_LogCallback;
            if (handler == null || s_InLogCallback)
                return;
            s_InLogCallback = true;
            try
            {
                handler(logString, stackTrace, (LogType)type);
            }
            catch (Exception exception)
            {
                ReportCallbackException(exception);
            }
            finally
            {
                s_InLogCallback = false;
            }
        }

        private static void ReportCallbackException(Exception exception)
        {
            string message, stackTrace;
            StackTraceUtility.ExtractStringFromExceptionInternal(exception, out message, out stackTrace);
            try
            {
                Debug.LogError("Exception in the log callback: " + message + "\n" + stackTrace);
            }
            catch (Exception)
            {
                // The log itself is unavailable; there is nowhere left to report to.
            }
        }
    }
}
