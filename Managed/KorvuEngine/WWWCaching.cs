namespace KorvuEngine
{
    public sealed partial class WWW
    {
        // A download whose only result is its asset bundle: taken from the download cache when the
        // bundle of this URL and version is there, else downloaded into the cache and loaded from it.
        public static WWW LoadFromCacheOrDownload(string url, int version)
        {
            return new WWW(url, version);
        }
    }
}
