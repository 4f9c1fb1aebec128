using System.Collections.Generic;
using KorvuEngine;

namespace KorvuTests
{
    // The download cache as scripts reach it; each probe answers the checks that failed.
    public static class CachingProbes
    {
        public static string Settings()
        {
            var f = new Failures();
            f.Equal(true, Caching.enabled, "enabled at start");
            Caching.enabled = false;
            f.Equal(false, Caching.enabled, "disabled");
            Caching.enabled = true;
            f.Equal(true, Caching.ready, "ready");

            Caching.maximumAvailableDiskSpace = 5000000000L;
            f.Equal(5000000000L, Caching.maximumAvailableDiskSpace, "maximum past 32 bits");
            f.Equal(Caching.spaceOccupied, Caching.spaceUsed, "spaceUsed");
            f.Equal(Caching.spaceFree, Caching.spaceAvailable, "spaceAvailable");
            f.Equal(5000000000L - Caching.spaceOccupied, Caching.spaceFree, "spaceFree");

            Caching.expirationDelay = 100;
            f.Equal(100, Caching.expirationDelay, "delay");
            Caching.expirationDelay = 20000000;
            f.Equal(12960000, Caching.expirationDelay, "delay cut to 150 days");
            return f.Text();
        }

        public static string Versions(string url)
        {
            var f = new Failures();
            f.Equal(true, Caching.IsVersionCached(url, 4), "cached version");
            f.Equal(true, Caching.IsVersionCached(url + "?session=1", 4), "query ignored");
            f.Equal(false, Caching.IsVersionCached(url, 5), "other version");
            f.Equal(false, Caching.IsVersionCached(null, 4), "no URL");
            f.Equal(true, Caching.MarkAsUsed(url, 4), "mark cached version");
            f.Equal(false, Caching.MarkAsUsed(url, 5), "mark other version");
            f.Equal(-1, Caching.GetVersionFromCache(url), "GetVersionFromCache");
            f.Equal(false, Caching.DeleteFromCache(url), "DeleteFromCache");
            return f.Text();
        }

        // name, bytes used and expiration of every listed cache, one per line, sorted.
        public static string Index()
        {
            var lines = new List<string>();
            foreach (CacheIndex entry in Caching.index)
                lines.Add(entry.name + " " + entry.bytesUsed + " " + entry.expires);
            lines.Sort(System.StringComparer.Ordinal);
            return string.Join("\n", lines.ToArray());
        }

        // The results of CleanNamedCache for a name with a NUL (cut there it would name the cache
        // "Other"), then for each name, as "0"/"1".
        public static string CleanNamed(string[] names)
        {
            string results = Caching.CleanNamedCache("Other\0/..") ? "1" : "0";
            foreach (string name in names)
                results += Caching.CleanNamedCache(name) ? "1" : "0";
            return results;
        }

        public static bool Clean()
        {
            return Caching.CleanCache();
        }

        // The bundle of a cached download (reading it waits for the download and the cache), its text
        // and the download's progress and error as "text|progress|error"; the bundle is unloaded.
        public static string CachedBundle(string url, int version)
        {
            WWW www = WWW.LoadFromCacheOrDownload(url, version);
            AssetBundle bundle = www.assetBundle;
            string text = bundle != null ? MiscBindingProbes.BundleText(bundle) : "no bundle";
            string result = text + "|" + www.progress + "|" + www.error;
            if (bundle != null)
                bundle.Unload(true);
            www.Dispose();
            return result;
        }

        // What a cached download answers besides its bundle.
        public static string OnlyTheBundle(string url)
        {
            var f = new Failures();
            WWW www = WWW.LoadFromCacheOrDownload(url, 1);
            f.Equal(null, www.bytes, "bytes");
            f.Equal(null, www.texture, "texture");
            f.Equal(url, www.url, "url");
            www.Dispose();
            f.Equal("WWW request was cancelled", www.error, "error once disposed");
            return f.Text();
        }

        public static void WriteLog(string text)
        {
            KorvuLogWriter.WriteStringToKorvuLog(text);
        }
    }
}
