using System;
using KorvuEngine;
using Object = KorvuEngine.Object;

namespace KorvuTests
{
    // An image filter that records what its camera hands it and copies the source on.
    public class RecordingImageFilter : MonoBehaviour
    {
        public static int Calls;
        public static RenderTexture LastSource;
        public static RenderTexture LastDestination;

        void OnRenderImage(RenderTexture source, RenderTexture destination)
        {
            Calls++;
            LastSource = source;
            LastDestination = destination;
        }
    }

    // Destroys the texture it reads, as a careless filter might.
    public class SourceDestroyingImageFilter : MonoBehaviour
    {
        void OnRenderImage(RenderTexture source, RenderTexture destination)
        {
            RenderTexture.active = null;
            Object.DestroyImmediate(source);
        }
    }

    // Gives its source back to the pool, then asks for a texture of the source's shape.
    public class SourceReleasingImageFilter : MonoBehaviour
    {
        public static bool Called;
        public static bool GotATextureOfTheChain;

        void OnRenderImage(RenderTexture source, RenderTexture destination)
        {
            Called = source != null;
            if (source == null)
                return;
            RenderTexture.ReleaseTemporary(source);
            RenderTexture temporary = RenderTexture.GetTemporary(source.width, source.height, 0, RenderTextureFormat.ARGB32);
            GotATextureOfTheChain = temporary == source || temporary == destination;
            RenderTexture.ReleaseTemporary(temporary);
        }
    }

    public static class ImageFilterProbes
    {
        // A camera with two filters rendered once: the first reads the camera texture and writes
        // the intermediate one, the second reads that and writes the screen.
        public static string TwoFiltersChainIntoTheScreen()
        {
            try
            {
                Failures f = new Failures();
                GameObject go = new GameObject("FilteredCamera", typeof(Camera));
                Camera cam = (Camera)go.GetComponent(typeof(Camera));
                RecordingImageFilter.Calls = 0;
                go.AddComponent(typeof(RecordingImageFilter));
                go.AddComponent(typeof(RecordingImageFilter));
                cam.Render();
                f.Equal(2, RecordingImageFilter.Calls, "both filters ran");
                f.Check(RecordingImageFilter.LastSource != null, "the last filter read a texture");
                f.Check(RecordingImageFilter.LastDestination == null, "the last filter wrote the screen");
                Object.DestroyImmediate(go);
                return f.Text();
            }
            catch (Exception e)
            {
                return e.ToString();
            }
        }

        // The first filter destroys the camera texture, the second releases what it reads and asks
        // for a texture of that shape: the chain takes a new texture where the destroyed one is
        // missing, and the pool hands out none the chain still uses.
        public static string FiltersThatDestroyOrReleaseTheirSource()
        {
            try
            {
                Failures f = new Failures();
                GameObject go = new GameObject("FilteredCamera", typeof(Camera));
                Camera cam = (Camera)go.GetComponent(typeof(Camera));
                RecordingImageFilter.Calls = 0;
                SourceReleasingImageFilter.Called = false;
                SourceReleasingImageFilter.GotATextureOfTheChain = false;
                go.AddComponent(typeof(SourceDestroyingImageFilter));
                go.AddComponent(typeof(SourceReleasingImageFilter));
                go.AddComponent(typeof(RecordingImageFilter));
                cam.Render();
                f.Check(SourceReleasingImageFilter.Called, "the second filter read the first one's result");
                f.Check(!SourceReleasingImageFilter.GotATextureOfTheChain, "the pool handed out a texture of the chain");
                f.Equal(1, RecordingImageFilter.Calls, "the last filter ran");
                f.Check(RecordingImageFilter.LastSource != null, "the last filter read a texture");
                f.Check(RecordingImageFilter.LastDestination == null, "the last filter wrote the screen");
                Object.DestroyImmediate(go);
                return f.Text();
            }
            catch (Exception e)
            {
                return e.ToString();
            }
        }
    }

    // Scripts that drive the projector's bindings: each probe answers the checks that failed
    // (empty when all held).
    public static class ProjectorBindingProbes
    {
        public static string SettersStoreWhatTheyAreGiven()
        {
            try
            {
                Failures f = new Failures();
                GameObject go = new GameObject("ProbeProjector", typeof(Projector));
                Projector p = (Projector)go.GetComponent(typeof(Projector));
                f.Near(0.1f, p.nearClipPlane, 0f, "default near");
                f.Near(100f, p.farClipPlane, 0f, "default far");
                f.Near(60f, p.fieldOfView, 0f, "default field of view");
                f.Check(p.material == null, "no material at first");
                p.nearClipPlane = -3f;
                p.farClipPlane = 0.5f;
                p.fieldOfView = 200f;
                p.aspectRatio = 2f;
                p.orthographic = true;
                p.orthographicSize = 7f;
                p.ignoreLayers = 1 << 8;
                f.Near(-3f, p.nearClipPlane, 0f, "near kept without a range check");
                f.Near(0.5f, p.farClipPlane, 0f, "far");
                f.Near(200f, p.fieldOfView, 0f, "field of view");
                f.Near(2f, p.aspectRatio, 0f, "aspect");
                f.Check(p.orthographic, "orthographic");
                f.Near(7f, p.orthographicSize, 0f, "orthographic size");
                f.Equal(1 << 8, p.ignoreLayers, "ignore layers");
                Material m = GraphicsBindingProbes.NewFlatMaterial();
                p.material = m;
                f.Check(p.material == m, "material");
                p.material = null;
                f.Check(p.material == null, "material cleared");
                Object.DestroyImmediate(go);
                return f.Text();
            }
            catch (Exception e)
            {
                return e.ToString();
            }
        }
    }

    public static class OcclusionAreaProbes
    {
        public static string BoxRoundTrips()
        {
            try
            {
                Failures f = new Failures();
                GameObject go = new GameObject("ProbeArea", typeof(OcclusionArea));
                OcclusionArea area = (OcclusionArea)go.GetComponent(typeof(OcclusionArea));
                f.Near(new Vector3(1f, 1f, 1f), area.size, 0f, "default size");
                f.Near(new Vector3(0f, 0f, 0f), area.center, 0f, "default centre");
                area.size = new Vector3(2f, 3f, 4f);
                area.center = new Vector3(-1f, 5f, 0.5f);
                f.Near(new Vector3(2f, 3f, 4f), area.size, 0f, "size");
                f.Near(new Vector3(-1f, 5f, 0.5f), area.center, 0f, "centre");
                Object.DestroyImmediate(go);
                return f.Text();
            }
            catch (Exception e)
            {
                return e.ToString();
            }
        }
    }
    public static class LensFlareProbes
    {
        public static string PropertiesRoundTrip()
        {
            try
            {
                Failures f = new Failures();
                GameObject go = new GameObject("ProbeLensFlare", typeof(LensFlare));
                LensFlare lensFlare = (LensFlare)go.GetComponent(typeof(LensFlare));
                f.Check(lensFlare.flare == null, "no flare at first");
                f.Equal(1f, lensFlare.brightness, "default brightness");
                Color c = lensFlare.color;
                f.Check(c.r == 1f && c.g == 1f && c.b == 1f && c.a == 0f, "default colour");
                lensFlare.brightness = 0.25f;
                lensFlare.color = new Color(0.5f, 0f, 1f, 1f);
                lensFlare.flare = null;
                f.Equal(0.25f, lensFlare.brightness, "brightness");
                c = lensFlare.color;
                f.Check(c.r == 0.5f && c.g == 0f && c.b == 1f && c.a == 1f, "colour");
                f.Check(lensFlare.flare == null, "flare cleared");
                Object.DestroyImmediate(go);
                return f.Text();
            }
            catch (Exception e)
            {
                return e.ToString();
            }
        }
    }
}
