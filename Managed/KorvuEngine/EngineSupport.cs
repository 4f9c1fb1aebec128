using System;

namespace KorvuEngine
{
    // Attribute queries the engine makes about script classes.
    public static class AttributeHelperEngine
    {
        // The component types a script class requires on its game object; none for now.
        public static Type[] GetRequiredComponents(Type klass)
        {
            return null;
        }

        // Whether a script class is meant for the editor only; the player has no editor scripts.
        public static bool CheckIsEditorScript(Type klass)
        {
            return false;
        }
    }

    // Called once after the engine loaded the script assemblies, to prepare the class library.
    public static class ClassLibraryInitializer
    {
        private static bool s_Initialized;

        public static void Init()
        {
            if (s_Initialized)
                return;
            s_Initialized = true;
            // A thread that a script started and that dies of an exception is reported in the log;
            // the player goes on.
            AppDomain.CurrentDomain.UnhandledException += LogUnhandledException;
        }

        private static void LogUnhandledException(object sender, UnhandledExceptionEventArgs args)
        {
            // The exception's text carries its type, message and managed stack with files and lines.
            Exception exception = args.ExceptionObject as Exception;
            if (exception != null)
                Debug.LogError(exception.ToString());
        }
    }

    // Called by the player loop each frame to send mouse events to scripts.
    public static class SendMouseEvents
    {
        public static void DoSendMouseEvents()
        {
        }
    }
}
