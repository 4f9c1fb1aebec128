using System;
using System.Runtime.CompilerServices;

namespace KorvuEngine
{
    public partial struct LayerMask
    {
    }

    public sealed class PlayerPrefsException : Exception
    {
        public PlayerPrefsException(string error) : base(error)
        {
        }
    }

    // Named integers, floats and strings kept between runs of the game.
    public sealed partial class PlayerPrefs
    {
        public static void SetInt(string key, int value)
        {
            if (!TrySetInt(key, value))
                throw new PlayerPrefsException("Could not store preference value");
        }

        public static void SetFloat(string key, float value)
        {
            if (!TrySetFloat(key, value))
                throw new PlayerPrefsException("Could not store preference value");
        }

        public static void SetString(string key, string value)
        {
            if (!TrySetSetString(key, value))
                throw new PlayerPrefsException("Could not store preference value");
        }

        public static int GetInt(string key)
        {
            return GetInt(key, 0);
        }

        public static float GetFloat(string key)
        {
            return GetFloat(key, 0f);
        }

        public static string GetString(string key)
        {
            return GetString(key, "");
        }

    }

    // The machine and graphics device the game runs on.
    public sealed partial class SystemInfo
    {
    }

    public enum RenderTextureFormat
    {
        ARGB32 = 0,
        Depth = 1,
        ARGBHalf = 2,
        RGB565 = 4,
        ARGB4444 = 5,
        ARGB1555 = 6,
        Default = 7,
    }

    public partial class ScriptableObject
    {
        public void SetDirty()
        {
            INTERNAL_CALL_SetDirty(this);
        }

    }

    public static partial class Resources
    {
        public static Object Load(string path)
        {
            return Load(path, typeof(Object));
        }

        public static Object[] LoadAll(string path)
        {
            return LoadAll(path, typeof(Object));
        }

    }

    public sealed partial class AssetBundleCreateRequest
    {
    }

    public sealed partial class AssetBundleRequest
    {
#pragma warning disable 649 // set by the engine
        internal AssetBundle m_AssetBundle;
        internal string m_Path;
        internal Type m_Type;
#pragma warning restore 649

        public Object asset
        {
            get { return m_AssetBundle.Load(m_Path, m_Type); }
        }
    }

    public sealed partial class AssetBundle : Object
    {
        public Object Load(string name)
        {
            return Load(name, typeof(Object));
        }

        public Object[] LoadAll()
        {
            return LoadAll(typeof(Object));
        }

    }

    // The player build has no profiler: samples do nothing, it is never enabled.
    public sealed partial class Profiler
    {
    }

    // Text or raw bytes shipped with the game.
    public partial class TextAsset : Object
    {
        public override string ToString()
        {
            return text;
        }
    }
}

namespace KorvuEngineInternal
{
    public sealed partial class Reproduction
    {
    }
}
