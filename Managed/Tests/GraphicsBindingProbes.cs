using System;
using KorvuEngine;
using Object = KorvuEngine.Object;

namespace KorvuTests
{
    // Scripts that drive the graphics bindings: each probe answers the checks that failed (empty
    // when all held), or hands objects back to the native test.
    public static class GraphicsBindingProbes
    {
        public const string FlatShader =
            "Shader \"Probe/Flat\" { Properties { _Color (\"Main Color\", Color) = (1,0.5,0.25,1) _Shininess (\"Shine\", Float) = 0.7 } " +
            "SubShader { Tags { \"Kind\"=\"First\" } Pass { Color [_Color] } } " +
            "SubShader { Tags { \"Later\"=\"Yes\" } Pass { } } }";

        public static Material NewFlatMaterial()
        {
            return new Material(FlatShader);
        }

        public static string MaterialProperties()
        {
            Failures f = new Failures();
            Material m = new Material(FlatShader);
            f.Equal("Probe/Flat", m.shader.name, "shader name");
            f.Equal(new Color(1f, 0.5f, 0.25f, 1f), m.color, "declared colour");
            m.SetColor("_Color", new Color(0.1f, 0.2f, 0.3f, 0.4f));
            f.Equal(new Color(0.1f, 0.2f, 0.3f, 0.4f), m.GetColor("_Color"), "colour round trip");
            f.Near(0.7f, m.GetFloat("_Shininess"), 0f, "declared float");
            f.Check(m.HasProperty("_Shininess") && !m.HasProperty("_Missing"), "HasProperty");
            // Neutral values of a missing property.
            f.Equal(new Color(0f, 0f, 0f, 0f), m.GetColor("_Missing"), "missing colour");
            f.Equal(0f, m.GetFloat("_Missing"), "missing float");
            f.Equal(Matrix4x4.identity, m.GetMatrix("_Missing"), "missing matrix");
            f.Equal(new Vector2(1f, 1f), m.GetTextureScale("_Missing"), "missing scale");
            f.Equal(new Vector2(0f, 0f), m.GetTextureOffset("_Missing"), "missing offset");
            f.Check(m.GetTexture("_Missing") == null, "missing texture");
            f.Equal(1, m.passCount, "pass count");
            f.Equal("First", m.GetTag("Kind", false, "none"), "first sub-shader tag");
            f.Equal("none", m.GetTag("Later", false, "none"), "later tag without fallbacks");
            f.Equal("Yes", m.GetTag("Later", true, "none"), "later tag with fallbacks");
            // The script's queue survives shader level-of-detail changes.
            m.renderQueue = 3000;
            f.Equal(3000, m.renderQueue, "script queue");
            m.shader.maximumLOD = 50;
            m.shader.maximumLOD = 1000;
            f.Equal(3000, m.renderQueue, "script queue after LOD change");
            Material copy = new Material(m);
            f.Equal(m.GetColor("_Color"), copy.GetColor("_Color"), "copied material");
            Material other = new Material(m.shader);
            other.SetColor("_Color", new Color(1f, 1f, 1f, 1f));
            other.SetFloat("_Shininess", 1.7f);
            Material blend = new Material(m.shader);
            blend.Lerp(m, other, 2f);
            f.Equal(new Color(1f, 1f, 1f, 1f), blend.GetColor("_Color"), "lerp clamps t");
            blend.CopyPropertiesFromMaterial(null);
            f.Throws<NullReferenceException>(delegate { blend.Lerp(null, other, 0.5f); }, null, "lerp from null");
            Object.DestroyImmediate(other);
            f.Throws<NullReferenceException>(delegate { other.SetFloat("_Shininess", 1f); }, "", "dead material");
            return f.Text();
        }

        public static string PropertyNames()
        {
            Failures f = new Failures();
            int foo = Shader.PropertyToID("_ProbeFoo");
            f.Equal(foo, Shader.PropertyToID("_ProbeFoo"), "same name, same ID");
            f.Check(foo != Shader.PropertyToID("_ProbeBar"), "different names differ");
            string wide = "_Pr\u00f6be" + new string('x', 300);
            f.Equal(Shader.PropertyToID(wide), Shader.PropertyToID(wide), "long non-ASCII name");
            return f.Text();
        }

        public static void SetGlobals()
        {
            Shader.SetGlobalColor("_ProbeTint", new Color(0.25f, 0.5f, 0.75f, 1f));
            Shader.SetGlobalFloat("_ProbeFloat", 3.5f);
            Matrix4x4 m = Matrix4x4.identity;
            m.m03 = 7f;
            Shader.SetGlobalMatrix("_ProbeMatrix", m);
        }

        public static void EnableKeyword(string name, bool on)
        {
            if (on)
                Shader.EnableKeyword(name);
            else
                Shader.DisableKeyword(name);
        }

        public static bool SetPass(Material material, int pass)
        {
            return material.SetPass(pass);
        }

        public static MaterialPropertyBlock FillBlock()
        {
            MaterialPropertyBlock block = new MaterialPropertyBlock();
            block.AddMatrix("_ProbeA", Matrix4x4.identity);
            block.AddMatrix("_ProbeB", Matrix4x4.identity);
            block.AddVector("_ProbeC", new Vector4(1f, 2f, 3f, 4f));
            block.AddFloat("_ProbeD", 5f);
            block.AddColor("_ProbeE", new Color(1f, 1f, 1f, 1f));
            return block;
        }

        public static void ClearBlock(MaterialPropertyBlock block)
        {
            block.Clear();
        }
    }
}

namespace KorvuTests
{
    public static class CameraBindingProbes
    {
        static bool Near(Vector3 a, Vector3 b)
        {
            return Math.Abs(a.x - b.x) < 1e-4f && Math.Abs(a.y - b.y) < 1e-4f && Math.Abs(a.z - b.z) < 1e-4f;
        }

        public static Camera NewCamera(string name)
        {
            GameObject go = new GameObject(name, typeof(Camera));
            return (Camera)go.GetComponent(typeof(Camera));
        }

        public static string SettersConversionsAndLists()
        {
            try
            {
                return CheckSettersConversionsAndLists();
            }
            catch (Exception e)
            {
                return e.ToString();
            }
        }

        static string CheckSettersConversionsAndLists()
        {
            Failures f = new Failures();
            Camera cam = NewCamera("ProbeCamera");
            Matrix4x4 before = cam.projectionMatrix;
            cam.fieldOfView = 90f;
            f.Equal(90f, cam.fieldOfView, "fieldOfView");
            f.Check(!cam.projectionMatrix.Equals(before), "projection follows the field of view");
            cam.nearClipPlane = 0.5f;
            cam.farClipPlane = 50f;
            f.Equal(0.5f, cam.nearClipPlane, "near");
            f.Equal(50f, cam.farClipPlane, "far");
            cam.aspect = 2f;
            f.Equal(2f, cam.aspect, "explicit aspect");
            cam.ResetAspect();
            f.Near(640f / 480f, cam.aspect, 1e-6f, "aspect reset to the pixel rect");
            cam.rect = new Rect(0f, 0f, 0.5f, 1f);
            f.Equal(320f, cam.pixelWidth, "pixel width of half the window");
            f.Equal(480f, cam.pixelHeight, "pixel height");
            cam.backgroundColor = new Color(0.5f, 0.25f, 1f, 1f);
            f.Equal(new Color(0.5f, 0.25f, 1f, 1f), cam.backgroundColor, "background colour");
            cam.clearFlags = CameraClearFlags.SolidColor;
            f.Equal(CameraClearFlags.SolidColor, cam.clearFlags, "clear flags");
            cam.cullingMask = 5;
            f.Equal(5, cam.cullingMask, "culling mask");

            // Conversions: the camera sits at the origin and looks down +z.
            f.Check(Near(new Vector3(0.5f, 0.5f, 10f), cam.WorldToViewportPoint(new Vector3(0f, 0f, 10f))), "world to viewport");
            f.Check(Near(new Vector3(0.5f, 0.5f, 3f), cam.ScreenToViewportPoint(new Vector3(160f, 240f, 3f))), "screen to viewport");
            f.Check(Near(new Vector3(160f, 240f, 3f), cam.ViewportToScreenPoint(new Vector3(0.5f, 0.5f, 3f))), "viewport to screen");
            f.Check(Near(new Vector3(0f, 0f, 10f), cam.ViewportToWorldPoint(new Vector3(0.5f, 0.5f, 10f))), "viewport to world");
            Ray ray = cam.ViewportPointToRay(new Vector3(0.5f, 0.5f, 0f));
            f.Check(Near(new Vector3(0f, 0f, 1f), ray.direction), "ray direction " + ray.direction);
            Matrix4x4 view = cam.worldToCameraMatrix;
            view.m23 = -5f;
            cam.worldToCameraMatrix = view;
            f.Equal(-5f, cam.worldToCameraMatrix.m23, "explicit view");
            cam.ResetWorldToCameraMatrix();
            f.Equal(0f, cam.worldToCameraMatrix.m23, "view from the transform again");

            // Layer distances: exactly 32.
            float[] distances = new float[32];
            distances[3] = 12f;
            cam.layerCullDistances = distances;
            f.Equal(12f, cam.layerCullDistances[3], "layer distance");
            f.Throws<KorvuException>(delegate { cam.layerCullDistances = new float[31]; },
                " Array needs to contain exactly 32 floats for layerCullDistances.", "31 distances");
            f.Throws<NullReferenceException>(delegate { cam.layerCullDistances = null; }, null, "null distances");
            cam.CopyFrom(null);

            // Lists, depth order, main and current.
            Camera second = NewCamera("SecondCamera");
            second.depth = -1f;
            Camera[] all = Camera.allCameras;
            f.Equal(2, all.Length, "two cameras");
            if (all.Length == 2)
                f.Check(all[0] == second && all[1] == cam, "sorted by depth");
            f.Check(Camera.main == null, "no main camera yet");
            cam.gameObject.tag = "MainCamera";
            f.Check(Camera.main == cam, "main camera by tag");
            cam.enabled = false;
            f.Check(Camera.main == null, "a disabled main camera is not main");
            Camera.SetupCurrent(second);
            f.Check(Camera.current == second, "current camera");
            Camera.SetupCurrent(null);
            f.Check(Camera.current == null, "current cleared");
            Object.DestroyImmediate(second.gameObject);
            f.Throws<NullReferenceException>(delegate { second.depth = 3f; }, "", "dead camera");
            return f.Text();
        }

        public static void RenderFromScript(Camera cam)
        {
            cam.clearFlags = CameraClearFlags.SolidColor;
            cam.Render();
        }

        // A camera rendered from a script whose callbacks destroy the texture that was active
        // before the render and the camera's target: the camera clears the back buffer after that,
        // and the back buffer is what stays active.
        public static string TexturesDestroyedWhileTheCameraRenders()
        {
            try
            {
                Failures f = new Failures();
                Camera cam = NewCamera("TargetCamera");
                RenderTexture target = new RenderTexture(16, 16, 24);
                cam.targetTexture = target;
                RenderTexture before = new RenderTexture(8, 8, 0);
                TextureDestroyingCameraScript.ActiveBeforeRender = before;
                cam.gameObject.AddComponent(typeof(TextureDestroyingCameraScript));
                RenderTexture.active = before;
                cam.Render();
                f.Check(TextureDestroyingCameraScript.Cleared, "the script cleared the camera");
                f.Check(target == null, "the target is gone");
                f.Check(before == null, "the texture active before the render is gone");
                f.Check(RenderTexture.active == null, "the back buffer is active");
                Object.DestroyImmediate(cam.gameObject);
                return f.Text();
            }
            catch (Exception e)
            {
                return e.ToString();
            }
        }
    }

    // Destroys textures its camera uses while it renders, as a careless script might.
    public class TextureDestroyingCameraScript : MonoBehaviour
    {
        public static RenderTexture ActiveBeforeRender;
        public static bool Cleared;

        void OnPostRender()
        {
            Object.DestroyImmediate(ActiveBeforeRender);
        }

        void OnRenderObject()
        {
            Camera cam = Camera.current;
            if (cam == null || cam.targetTexture == null)
                return;
            Object.DestroyImmediate(cam.targetTexture);
            cam.DoClear();
            Cleared = true;
        }
    }
}

namespace KorvuTests
{
    public static class TextureBindingProbes
    {
        static Color Quantized(int r, int g, int b, int a)
        {
            return new Color(r / 255f, g / 255f, b / 255f, a / 255f);
        }

        public static string Pixels()
        {
            try
            {
                return CheckPixels();
            }
            catch (Exception e)
            {
                return e.ToString();
            }
        }

        static string CheckPixels()
        {
            Failures f = new Failures();
            Texture2D t = new Texture2D(4, 4, TextureFormat.ARGB32, false);
            t.name = "ProbeTexture";
            f.Equal(4, t.width, "width");
            f.Equal(TextureFormat.ARGB32, t.format, "format");
            Color c = Quantized(255, 128, 0, 255);
            t.SetPixel(1, 2, c);
            f.Equal(c, t.GetPixel(1, 2), "pixel round trip");
            Color[] block = new Color[4];
            for (int i = 0; i < 4; i++)
                block[i] = Quantized(i * 10, 20, 30, 255);
            t.SetPixels(2, 2, 2, 2, block);
            Color[] back = t.GetPixels(2, 2, 2, 2);
            f.Equal(4, back.Length, "block length");
            if (back.Length == 4)
                f.Equal(block[3], back[3], "block round trip");
            Color32[] all = t.GetPixels32();
            f.Equal(16, all.Length, "GetPixels32 length");
            f.Equal((byte)128, all[2 * 4 + 1].g, "GetPixels32 value");
            f.Check(t.GetPixels(0, 0, 65536, 65536) == null, "overflowing block gives null");
            f.Equal(1, t.GetPixels32(10).Length, "level past the last gives 1 x 1");
            t.SetPixels32(new Color32[3]);
            byte[] png = t.EncodeToPNG();
            f.Check(png != null && png.Length > 8, "PNG bytes");
            Texture2D loaded = new Texture2D(2, 2, TextureFormat.RGBA32, false);
            f.Check(loaded.LoadImage(png), "LoadImage");
            f.Equal(4, loaded.width, "loaded width");
            f.Equal(c, loaded.GetPixel(1, 2), "loaded pixel");
            f.Check(!loaded.LoadImage(new byte[] { 1, 2, 3 }), "LoadImage of garbage");
            f.Check(!loaded.LoadImage(null), "LoadImage of null");

            Texture2D a = new Texture2D(8, 8, TextureFormat.RGBA32, false);
            Texture2D b = new Texture2D(8, 8, TextureFormat.RGBA32, false);
            Texture2D sealedOne = new Texture2D(8, 8, TextureFormat.RGBA32, false);
            sealedOne.Apply(false, true);
            Texture2D atlas = new Texture2D(2, 2, TextureFormat.RGBA32, false);
            Rect[] rects = atlas.PackTextures(new Texture2D[] { a, sealedOne, b }, 0, 64);
            f.Check(rects != null && rects.Length == 3, "one rectangle per texture");
            if (rects != null && rects.Length == 3)
                f.Check(rects[0].width > 0f && rects[2].width > 0f && rects[1].width == 0f, "unreadable texture packed as none");

            t.Apply(false, true);
            f.Throws<KorvuException>(delegate { t.GetPixel(0, 0); },
                "Texture 'ProbeTexture' is not readable, the texture memory can not be accessed from scripts. You can make the texture readable in the Texture Import Settings.",
                "unreadable after Apply");
            f.Throws<KorvuException>(delegate { new Texture2D(-4, 4, TextureFormat.RGBA32, false); },
                "Failed to create texture because of invalid parameters.", "invalid size");
            return f.Text();
        }

        public static Texture2D NewTexture(string name, bool readable)
        {
            Texture2D t = new Texture2D(2, 2, TextureFormat.RGBA32, false);
            t.name = name;
            if (!readable)
                t.Apply(false, true);
            return t;
        }

        public static Color ReadPixel(Texture2D t)
        {
            return t.GetPixel(0, 0);
        }

        public static void ReadScreen(Texture2D t)
        {
            t.ReadPixels(new Rect(0f, 0f, 2f, 2f), 0, 0);
        }

        public static string RenderTextures()
        {
            try
            {
                return CheckRenderTextures();
            }
            catch (Exception e)
            {
                return e.ToString();
            }
        }

        static string CheckRenderTextures()
        {
            Failures f = new Failures();
            RenderTexture rt = new RenderTexture(256, 128, 16);
            f.Equal(16, rt.depth, "depth bits");
            f.Check(!rt.isPowerOfTwo, "not a power of two before Create");
            rt.isPowerOfTwo = true;
            f.Check(!rt.isPowerOfTwo, "the setter does nothing");
            f.Check(rt.Create(), "Create");
            f.Check(rt.IsCreated(), "IsCreated");
            f.Check(rt.isPowerOfTwo, "power of two after Create");
            rt.width = 64;
            f.Equal(256, rt.width, "size frozen while created");
            RenderTexture.active = rt;
            f.Check(RenderTexture.active == rt, "active");
            f.Equal(new Vector2(0f, 0f), rt.GetTexelOffset(), "no half-texel offset");
            RenderTexture.enabled = false;
            f.Check(!RenderTexture.enabled, "switched off");
            f.Check(RenderTexture.active == null, "back buffer active");
            f.Check(!rt.IsCreated(), "surfaces released");
            RenderTexture.enabled = true;
            RenderTexture temp = RenderTexture.GetTemporary(32, 32, 24);
            f.Check(temp != null && temp.width == 32 && temp.depth == 24, "temporary texture");
            RenderTexture.ReleaseTemporary(temp);
            Object.DestroyImmediate(rt);
            f.Equal(new Vector2(0f, 0f), rt.GetTexelOffset(), "texel offset of a destroyed texture");
            f.Throws<NullReferenceException>(delegate { rt.Create(); }, "", "dead render texture");

            Cubemap cube = new Cubemap(4, TextureFormat.RGBA32, false);
            Color c = Quantized(10, 200, 30, 255);
            cube.SetPixel(CubemapFace.PositiveY, 1, 3, c);
            f.Equal(c, cube.GetPixel(CubemapFace.PositiveY, 1, 3), "cube pixel");
            Color[] face = cube.GetPixels(CubemapFace.PositiveY);
            f.Equal(16, face.Length, "face size");
            f.Equal(c, face[3 * 4 + 1], "face pixels");
            cube.SetPixels(face, CubemapFace.NegativeZ);
            f.Equal(c, cube.GetPixel(CubemapFace.NegativeZ, 1, 3), "face copied");
            f.Equal(16, cube.GetPixels((CubemapFace)7).Length, "no face 7");
            cube.SetPixels(face, (CubemapFace)(-1));
            return f.Text();
        }
    }
}

namespace KorvuTests
{
    public static class MeshBindingProbes
    {
        public static Mesh Triangle()
        {
            Mesh m = new Mesh();
            m.name = "ProbeTriangle";
            m.vertices = new Vector3[] { new Vector3(0f, 0f, 0f), new Vector3(1f, 0f, 0f), new Vector3(0f, 1f, 0f) };
            m.triangles = new int[] { 0, 1, 2 };
            return m;
        }

        public static string Channels()
        {
            try
            {
                return CheckChannels();
            }
            catch (Exception e)
            {
                return e.ToString();
            }
        }

        static string CheckChannels()
        {
            Failures f = new Failures();
            Mesh m = Triangle();
            f.Equal(3, m.vertexCount, "vertex count");
            f.Equal(new Vector3(1f, 0f, 0f), m.vertices[1], "vertex round trip");
            f.Equal(0, m.normals.Length, "no normals gives an empty array");
            f.Equal(0, m.uv2.Length, "no second uv set");
            m.normals = new Vector3[] { new Vector3(0f, 0f, 1f), new Vector3(0f, 0f, 1f), new Vector3(0f, 0f, 1f) };
            f.Equal(new Vector3(0f, 0f, 1f), m.normals[2], "normals round trip");
            m.uv = new Vector2[] { new Vector2(0f, 0f), new Vector2(1f, 0f), new Vector2(0f, 1f) };
            f.Equal(new Vector2(1f, 0f), m.uv[1], "uv round trip");
            m.uv2 = new Vector2[] { new Vector2(0.5f, 0f), new Vector2(1f, 0f), new Vector2(0f, 1f) };
            f.Equal(new Vector2(0.5f, 0f), m.uv2[0], "uv2 round trip");
            m.tangents = new Vector4[] { new Vector4(1f, 0f, 0f, -1f), new Vector4(1f, 0f, 0f, 1f), new Vector4(1f, 0f, 0f, 1f) };
            f.Equal(-1f, m.tangents[0].w, "tangents round trip");
            m.colors = new Color[] { new Color(1f, 128f / 255f, 0f, 1f), new Color(1f, 1f, 1f, 1f), new Color(0f, 0f, 0f, 0f) };
            f.Equal(new Color(1f, 128f / 255f, 0f, 1f), m.colors[0], "colours widened from bytes");
            // Wrong lengths are refused with the mesh's messages.
            m.normals = new Vector3[2];
            f.Equal(3, m.normals.Length, "short normals refused");
            m.uv = new Vector2[4];
            f.Equal(3, m.uv.Length, "long uv refused");
            m.uv = null;
            f.Equal(0, m.uv.Length, "null uv clears");
            f.Throws<NullReferenceException>(delegate { m.vertices = null; }, "", "null vertices");
            f.Throws<NullReferenceException>(delegate { m.tangents = null; }, "", "null tangents");

            // triangles forces one sub-mesh.
            m.subMeshCount = 3;
            f.Equal(3, m.subMeshCount, "three sub-meshes");
            m.triangles = new int[] { 2, 1, 0 };
            f.Equal(1, m.subMeshCount, "triangles leaves one sub-mesh");
            f.Equal(2, m.GetTriangles(0)[0], "sub-mesh triangles");
            m.triangles = new int[] { 0, 1, 5 };
            f.Equal(2, m.triangles[0], "out-of-range indices refused");
            m.SetTriangles(new int[] { 0, 1 }, 0);
            f.Equal(3, m.triangles.Length, "count not a multiple of 3 refused");
            f.Equal(0, m.GetTriangles(-1).Length, "negative sub-mesh");
            m.subMeshCount = -2;
            f.Equal(1, m.subMeshCount, "negative sub-mesh count ignored");
            f.Throws<NullReferenceException>(delegate { m.SetTriangles(null, 0); }, "", "null triangles");

            // Bones.
            BoneWeight w = new BoneWeight();
            w.weight0 = 1f;
            w.boneIndex0 = 0;
            m.boneWeights = new BoneWeight[] { w, w, w };
            f.Equal(3, m.boneWeights.Length, "bone weights");
            f.Equal(1f, m.boneWeights[1].weight0, "bone weight round trip");
            Matrix4x4 pose = Matrix4x4.identity;
            pose.m13 = 2f;
            m.bindposes = new Matrix4x4[] { pose };
            f.Equal(2f, m.bindposes[0].m13, "bind pose round trip");

            // Combining two triangles.
            Mesh a = Triangle();
            Mesh b = Triangle();
            CombineInstance[] parts = new CombineInstance[2];
            parts[0].mesh = a;
            parts[0].transform = Matrix4x4.identity;
            parts[1].mesh = b;
            Matrix4x4 moved = Matrix4x4.identity;
            moved.m03 = 5f;
            parts[1].transform = moved;
            Mesh combined = new Mesh();
            combined.CombineMeshes(parts);
            f.Equal(6, combined.vertexCount, "combined vertex count");
            if (combined.vertexCount == 6)
                f.Equal(6f, combined.vertices[4].x, "second part moved");
            f.Equal(6, combined.triangles.Length, "combined triangles");
            Object.DestroyImmediate(m);
            f.Throws<NullReferenceException>(delegate { m.RecalculateBounds(); }, "", "dead mesh");
            return f.Text();
        }

        public static string FilterInstantiates()
        {
            Failures f = new Failures();
            GameObject go = new GameObject("Filtered", typeof(MeshFilter));
            MeshFilter filter = (MeshFilter)go.GetComponent(typeof(MeshFilter));
            Mesh shared = Triangle();
            filter.sharedMesh = shared;
            f.Check(filter.sharedMesh == shared, "shared mesh");
            Mesh own = filter.mesh;
            f.Check(own != null && own != shared, "an instance");
            f.Check(filter.mesh == own, "the same instance the second time");
            f.Equal("ProbeTriangle Instance", own.name, "instance name");
            f.Check(filter.sharedMesh == own, "the instance becomes the shared mesh");
            return f.Text();
        }

        public static void SetSharedMesh(MeshFilter filter, Mesh mesh)
        {
            filter.sharedMesh = mesh;
        }

        public static MeshFilter NewFilter()
        {
            GameObject go = new GameObject("Stale", typeof(MeshFilter));
            return (MeshFilter)go.GetComponent(typeof(MeshFilter));
        }
    }
}

namespace KorvuTests
{
    public static class RendererBindingProbes
    {
        public static Renderer NewRenderer()
        {
            GameObject go = new GameObject("ProbeRenderer", typeof(MeshFilter), typeof(MeshRenderer));
            return (Renderer)go.GetComponent(typeof(MeshRenderer));
        }

        public static void RenderByHand(Renderer renderer)
        {
            typeof(Renderer).GetMethod("Render", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance)
                .Invoke(renderer, new object[] { 0 });
        }

        public static string MaterialSlots()
        {
            try
            {
                return CheckMaterialSlots();
            }
            catch (Exception e)
            {
                return e.ToString();
            }
        }

        static string CheckMaterialSlots()
        {
            Failures f = new Failures();
            Renderer r = NewRenderer();
            Material a = GraphicsBindingProbes.NewFlatMaterial();
            Material b = GraphicsBindingProbes.NewFlatMaterial();
            f.Check(r.sharedMaterial == null, "no material");
            r.sharedMaterial = a;
            f.Equal(1, r.sharedMaterials.Length, "one slot made");
            r.sharedMaterials = new Material[] { a, b, a };
            r.sharedMaterial = b;
            Material[] slots = r.sharedMaterials;
            f.Equal(3, slots.Length, "still three slots");
            if (slots.Length == 3)
                f.Check(slots[0] == b && slots[1] == b && slots[2] == a, "only slot 0 replaced");
            Material[] copies = r.materials;
            f.Check(copies[0] != b && copies[2] != a, "instances are copies");
            Material[] again = r.materials;
            f.Check(again[0] == copies[0] && again[2] == copies[2], "the same copies the second time");
            f.Check(r.material == copies[0], "material is the first copy");
            r.materials = new Material[0];
            f.Check(r.sharedMaterial == null, "empty array leaves no material");
            f.Throws<NullReferenceException>(delegate { r.sharedMaterials = null; }, "material array is null", "null array");
            f.Equal(-1, r.lightmapIndex, "no lightmap");
            r.lightmapIndex = 3;
            f.Equal(3, r.lightmapIndex, "lightmap index");
            r.lightmapTilingOffset = new Vector4(2f, 2f, 0.5f, 0.25f);
            f.Equal(new Vector4(2f, 2f, 0.5f, 0.25f), r.lightmapTilingOffset, "tiling and offset");
            r.castShadows = false;
            f.Check(!r.castShadows, "cast shadows");
            r.enabled = false;
            f.Check(!r.enabled, "disabled");
            f.Check(!r.isVisible, "not visible");
            return f.Text();
        }

        public static string Lightmaps()
        {
            Failures f = new Failures();
            Texture2D far = new Texture2D(2, 2);
            LightmapData entry = new LightmapData();
            entry.lightmapFar = far;
            LightmapSettings.lightmaps = new LightmapData[] { entry, new LightmapData() };
            LightmapData[] back = LightmapSettings.lightmaps;
            f.Equal(2, back.Length, "two entries");
            if (back.Length == 2)
                f.Check(back[0].lightmapFar == far && back[0].lightmapNear == null && back[1].lightmapFar == null, "textures");
            f.Throws<NullReferenceException>(delegate { LightmapSettings.lightmaps = new LightmapData[] { entry, null }; }, "", "null entry");
            f.Equal(2, LightmapSettings.lightmaps.Length, "unchanged after the refusal");
            f.Throws<NullReferenceException>(delegate { LightmapSettings.lightmaps = null; }, "", "null array");
            LightmapSettings.lightmapsMode = LightmapsMode.Directional;
            f.Equal(LightmapsMode.Directional, LightmapSettings.lightmapsMode, "mode");
            return f.Text();
        }
    }
}

namespace KorvuTests
{
    public static class ImmediateBindingProbes
    {
        public static string BeginModes()
        {
            Failures f = new Failures();
            f.Throws<KorvuException>(delegate { GL.Begin(2); }, "Invalid mode for GL.Begin", "mode 2");
            GL.Begin(GL.QUADS);
            GL.Color(new Color(1f, 0f, 0f, 1f));
            GL.TexCoord2(0.5f, 0.25f);
            GL.MultiTexCoord2(1, 0.75f, 1f);
            GL.Vertex3(1f, 2f, 3f);
            GL.End();
            return f.Text();
        }

        public static void PushOrthoPop()
        {
            GL.PushMatrix();
            GL.LoadOrtho();
            GL.LoadIdentity();
            GL.PopMatrix();
        }

        public static void InvalidateState()
        {
            GL.InvalidateState();
        }

        public static void PushTimes(int count)
        {
            for (int i = 0; i < count; i++)
                GL.PushMatrix();
        }

        public static void Pop()
        {
            GL.PopMatrix();
        }

        public static string GpuProjection()
        {
            Failures f = new Failures();
            Matrix4x4 p = Matrix4x4.identity;
            p.m10 = 2f;
            p.m11 = 3f;
            p.m22 = 5f;
            p.m23 = 7f;
            p.m32 = -1f;
            p.m33 = 1f;
            Matrix4x4 screen = GL.GetGPUProjectionMatrix(p, false);
            f.Equal(2f, screen.m22, "z row averaged with w (column 2)");
            f.Equal(4f, screen.m23, "z row averaged with w (column 3)");
            f.Equal(3f, screen.m11, "y row kept");
            Matrix4x4 texture = GL.GetGPUProjectionMatrix(p, true);
            f.Equal(-3f, texture.m11, "y row negated into a texture");
            f.Equal(-2f, texture.m10, "y row negated, column 0");
            return f.Text();
        }

        public static void QueueWithBlock(Mesh mesh, Material material, Camera camera)
        {
            MaterialPropertyBlock block = new MaterialPropertyBlock();
            block.AddFloat("_Shininess", 5f);
            Graphics.DrawMesh(mesh, Matrix4x4.identity, material, 0, camera, 0, block);
            block.Clear();
            block.AddFloat("_Shininess", 9f);
        }

        public static float RenderAndRead(Camera camera, Material material)
        {
            camera.Render();
            return material.GetFloat("_Shininess");
        }

        public static void DrawNow(Mesh mesh)
        {
            Graphics.DrawMeshNow(mesh, new Vector3(0f, 0f, 5f), Quaternion.identity);
        }

        public static void Blits(Material material)
        {
            RenderTexture target = new RenderTexture(16, 16, 0);
            Texture2D source = new Texture2D(4, 4);
            Graphics.Blit(source, target, null);
            Graphics.Blit(source, target, material, 2);
            Graphics.Blit(source, target, material);
            Graphics.BlitMultiTap(source, target, null, new Vector2(1f, 0f));
        }

        public static string Planes()
        {
            Failures f = new Failures();
            Plane[] planes = GeometryUtility.CalculateFrustumPlanes(Matrix4x4.identity);
            f.Equal(6, planes.Length, "six planes");
            f.Near(1f, planes[0].normal.x, 1e-6f, "left plane faces +x");
            f.Near(1f, planes[0].distance, 1e-6f, "left plane at x = -1");
            f.Check(GeometryUtility.TestPlanesAABB(planes, new Bounds(new Vector3(0f, 0f, 0f), new Vector3(1f, 1f, 1f))), "box inside");
            f.Check(!GeometryUtility.TestPlanesAABB(planes, new Bounds(new Vector3(0f, 0f, 5f), new Vector3(1f, 1f, 1f))), "box beyond far");
            Plane[] sides = new Plane[] { planes[0], planes[1], planes[2], planes[3] };
            f.Check(GeometryUtility.TestPlanesAABB(sides, new Bounds(new Vector3(0f, 0f, 5f), new Vector3(1f, 1f, 1f))), "four planes test only the sides");
            f.Throws<NullReferenceException>(delegate { GeometryUtility.TestPlanesAABB(null, new Bounds()); }, null, "null planes");
            return f.Text();
        }
    }
}

namespace KorvuTests
{
    public static class SettingsBindingProbes
    {
        public static string RenderSettingsValues()
        {
            Failures f = new Failures();
            RenderSettings.fog = true;
            RenderSettings.fogMode = FogMode.ExponentialSquared;
            RenderSettings.fogDensity = 0.25f;
            f.Check(RenderSettings.fog, "fog");
            f.Equal(FogMode.ExponentialSquared, RenderSettings.fogMode, "fog mode");
            f.Equal(0.25f, RenderSettings.fogDensity, "density");
            RenderSettings.fogStartDistance = 3f;
            RenderSettings.fogEndDistance = 30f;
            f.Equal(3f, RenderSettings.fogStartDistance, "start");
            f.Equal(30f, RenderSettings.fogEndDistance, "end");
            RenderSettings.fogColor = new Color(0.5f, 0.5f, 1f, 1f);
            f.Equal(new Color(0.5f, 0.5f, 1f, 1f), RenderSettings.fogColor, "fog colour");
            RenderSettings.ambientLight = new Color(0.2f, 0.3f, 0.4f, 1f);
            f.Equal(new Color(0.2f, 0.3f, 0.4f, 1f), RenderSettings.ambientLight, "ambient");
            RenderSettings.haloStrength = 0.75f;
            RenderSettings.flareStrength = 0.5f;
            f.Equal(0.75f, RenderSettings.haloStrength, "halo strength");
            f.Equal(0.5f, RenderSettings.flareStrength, "flare strength");
            Material sky = GraphicsBindingProbes.NewFlatMaterial();
            RenderSettings.skybox = sky;
            f.Check(RenderSettings.skybox == sky, "skybox");
            Object.DestroyImmediate(sky);
            RenderSettings.skybox = sky;
            f.Check(RenderSettings.skybox == null, "a destroyed material clears the skybox");
            return f.Text();
        }

        public static int Level() { return (int)QualitySettings.currentLevel; }
        public static void SetLevel(int level) { QualitySettings.currentLevel = (QualityLevel)level; }
        public static void Increase() { QualitySettings.IncreaseLevel(); }
        public static void Decrease() { QualitySettings.DecreaseLevel(); }

        public static string QualityClamps()
        {
            Failures f = new Failures();
            QualitySettings.shadowCascades = 3;
            f.Equal(2, QualitySettings.shadowCascades, "3 cascades read back as 2");
            QualitySettings.shadowCascades = 0;
            f.Equal(1, QualitySettings.shadowCascades, "0 cascades read back as 1");
            QualitySettings.maxQueuedFrames = 25;
            f.Equal(10, QualitySettings.maxQueuedFrames, "queued frames clamped high");
            QualitySettings.maxQueuedFrames = -7;
            f.Equal(-1, QualitySettings.maxQueuedFrames, "queued frames clamped low");
            QualitySettings.shadowDistance = -4f;
            f.Equal(0f, QualitySettings.shadowDistance, "negative shadow distance");
            QualitySettings.shadowProjection = (ShadowProjection)5;
            f.Equal(ShadowProjection.StableFit, QualitySettings.shadowProjection, "projection clamped");
            QualitySettings.pixelLightCount = 7;
            f.Equal(7, QualitySettings.pixelLightCount, "pixel lights");
            return f.Text();
        }

        public static string ScreenValues()
        {
            Failures f = new Failures();
            Screen.SetResolution(800, 600, false);
            Screen.showCursor = false;
            f.Check(!Screen.showCursor, "cursor hidden");
            Screen.showCursor = true;
            Screen.lockCursor = true;
            f.Check(Screen.lockCursor, "cursor locked");
            Screen.lockCursor = false;
            Screen.autorotateToLandscapeLeft = false;
            f.Check(!Screen.autorotateToLandscapeLeft, "autorotation bit cleared");
            Screen.autorotateToLandscapeLeft = true;
            f.Check(Screen.autorotateToLandscapeLeft, "autorotation bit set");
            Screen.orientation = ScreenOrientation.LandscapeRight;
            f.Equal(ScreenOrientation.LandscapeRight, Screen.orientation, "orientation");
            Screen.sleepTimeout = 12f;
            f.Equal(12f, Screen.sleepTimeout, "sleep timeout");
            f.Check(Screen.resolutions != null, "resolutions");
            Resolution current = Screen.currentResolution;
            f.Check(current.width >= 0, "current resolution");
            return f.Text();
        }
    }
}

namespace KorvuTests
{
    public static class LightBindingProbes
    {
        static Light NewLight(string name)
        {
            GameObject go = new GameObject(name, typeof(Light));
            return (Light)go.GetComponent(typeof(Light));
        }

        public static string SettersAndLists()
        {
            try
            {
                return CheckSettersAndLists();
            }
            catch (Exception e)
            {
                return e.ToString();
            }
        }

        static string CheckSettersAndLists()
        {
            Failures f = new Failures();
            Light light = NewLight("ProbeLight");
            light.type = LightType.Directional;
            f.Equal(LightType.Directional, light.type, "type");
            light.color = new Color(1f, 0.5f, 0.25f, 1f);
            f.Equal(new Color(1f, 0.5f, 0.25f, 1f), light.color, "colour");
            light.intensity = 0.75f;
            f.Equal(0.75f, light.intensity, "intensity");
            light.range = -5f;
            f.Equal(0f, light.range, "negative range stores 0");
            light.range = float.NaN;
            f.Equal(0f, light.range, "NaN range stores 0");
            light.range = 12f;
            f.Equal(12f, light.range, "range");
            light.spotAngle = 45f;
            f.Equal(45f, light.spotAngle, "spot angle");
            light.shadows = LightShadows.Soft;
            f.Equal(LightShadows.Soft, light.shadows, "shadows");
            light.shadowStrength = 0.5f;
            light.shadowBias = 0.1f;
            f.Equal(0.5f, light.shadowStrength, "shadow strength");
            f.Equal(0.1f, light.shadowBias, "shadow bias");
            light.renderMode = LightRenderMode.ForceVertex;
            f.Equal(LightRenderMode.ForceVertex, light.renderMode, "render mode");
            f.Check(light.cookie == null && light.flare == null, "no cookie or flare");
            Texture2D cookie = new Texture2D(4, 4);
            light.cookie = cookie;
            f.Check(light.cookie == cookie, "cookie");

            // Layer 33 tests bit 1 of the masks.
            light.cullingMask = 2;
            Light other = NewLight("OtherLight");
            other.type = LightType.Directional;
            other.cullingMask = 1;
            Light[] found = Light.GetLights(LightType.Directional, 33);
            f.Equal(1, found.Length, "one light on layer 33");
            if (found.Length == 1)
                f.Check(found[0] == light, "the light with bit 1");
            f.Equal(0, Light.GetLights(LightType.Point, 1).Length, "no point lights");
            Light.pixelLightCount = 3;
            f.Equal(3, Light.pixelLightCount, "pixel lights of the quality level");
            f.Equal(3, QualitySettings.pixelLightCount, "shared with the quality settings");
            return f.Text();
        }
    }
}

namespace KorvuTests
{
    // Loops the graphics benchmarks time: each call is one internal call (or one round trip).
    public static class GraphicsBindingBench
    {
        static Material s_Material;
        static Mesh s_Mesh;
        static Vector3[] s_Vertices;

        public static void SetColors(int count)
        {
            if (s_Material == null)
                s_Material = new Material(GraphicsBindingProbes.FlatShader);
            Color color = new Color(0.25f, 0.5f, 0.75f, 1f);
            for (int i = 0; i < count; i++)
                s_Material.SetColor("_Color", color);
        }

        // One round trip: the 1,000 vertices set, then read back.
        public static void VerticesRoundTrips(int count)
        {
            if (s_Mesh == null)
            {
                s_Mesh = new Mesh();
                s_Vertices = new Vector3[1000];
                for (int i = 0; i < s_Vertices.Length; i++)
                    s_Vertices[i] = new Vector3(i, i * 0.5f, 1f);
            }
            for (int i = 0; i < count; i++)
            {
                s_Mesh.vertices = s_Vertices;
                s_Vertices = s_Mesh.vertices;
            }
        }
    }
}

namespace KorvuTests
{
    public static class CubemapRenderProbes
    {
        public static string RenderToCubemaps(Camera cam)
        {
            try
            {
                Failures f = new Failures();
                RenderTexture flat = new RenderTexture(16, 16, 16);
                f.Check(!cam.RenderToCubemap(flat), "a 2D render texture is refused");
                RenderTexture cube = new RenderTexture(16, 16, 16);
                cube.isCubemap = true;
                f.Check(cam.RenderToCubemap(cube, 0), "no face renders nothing and succeeds");
                f.Check(cam.RenderToCubemap(cube, 63), "six faces");
                f.Check(!cam.RenderToCubemap((RenderTexture)null), "null render texture");
                Cubemap wrongFormat = new Cubemap(16, TextureFormat.RGBA32, false);
                f.Check(!cam.RenderToCubemap(wrongFormat), "RGBA32 cube map refused");
                Cubemap target = new Cubemap(16, TextureFormat.ARGB32, false);
                f.Check(cam.RenderToCubemap(target, 1 << 2), "cube-map texture");
                f.Equal(60f, cam.fieldOfView, "field of view restored");
                return f.Text();
            }
            catch (Exception e)
            {
                return e.ToString();
            }
        }

        // The camera's script destroys, after the first face, the texture the faces go to, the cube
        // map they are read into, the texture active before the render or the camera itself: the
        // render stops there (but for the texture that was active, which only stays inactive).
        public static string ScriptsDestroyingWhatTheRenderUses()
        {
            try
            {
                Failures f = new Failures();
                Camera cam = CameraBindingProbes.NewCamera("SabotagedCubeCamera");
                cam.gameObject.AddComponent(typeof(CubemapRenderSaboteur));

                RenderTexture cube = new RenderTexture(16, 16, 16);
                cube.isCubemap = true;
                CubemapRenderSaboteur.Arm(CubemapRenderSaboteur.DestroysActive, null);
                f.Check(!cam.RenderToCubemap(cube, 63), "a render texture destroyed on the way fails the render");
                f.Equal(1, CubemapRenderSaboteur.Renders, "faces rendered until the render texture was gone");
                f.Check(cube == null, "the render texture is gone");

                Cubemap target = new Cubemap(16, TextureFormat.ARGB32, false);
                CubemapRenderSaboteur.Arm(CubemapRenderSaboteur.DestroysActive, null);
                f.Check(!cam.RenderToCubemap(target, 63), "a temporary texture destroyed on the way fails the render");
                f.Equal(1, CubemapRenderSaboteur.Renders, "faces rendered until the temporary texture was gone");

                CubemapRenderSaboteur.Arm(CubemapRenderSaboteur.DestroysVictim, target);
                f.Check(!cam.RenderToCubemap(target, 63), "a cube map destroyed on the way fails the render");
                f.Equal(1, CubemapRenderSaboteur.Renders, "faces rendered until the cube map was gone");

                RenderTexture outer = new RenderTexture(8, 8, 0);
                RenderTexture faces = new RenderTexture(16, 16, 16);
                faces.isCubemap = true;
                RenderTexture.active = outer;
                CubemapRenderSaboteur.Arm(CubemapRenderSaboteur.DestroysVictim, outer);
                f.Check(cam.RenderToCubemap(faces, 63), "the texture active before the render is not needed by it");
                f.Equal(6, CubemapRenderSaboteur.Renders, "faces rendered");
                f.Check(RenderTexture.active == null, "the back buffer is active afterwards");

                CubemapRenderSaboteur.Arm(CubemapRenderSaboteur.DestroysCamera, null);
                f.Check(!cam.RenderToCubemap(faces, 63), "a camera destroyed on the way fails the render");
                f.Equal(1, CubemapRenderSaboteur.Renders, "faces rendered until the camera was gone");
                f.Check(cam == null, "the camera is gone");
                Object.DestroyImmediate(faces);
                return f.Text();
            }
            catch (Exception e)
            {
                return e.ToString();
            }
        }
    }

    // Destroys, once, something a cube-map render of its camera uses.
    public class CubemapRenderSaboteur : MonoBehaviour
    {
        public const int DestroysActive = 1;
        public const int DestroysVictim = 2;
        public const int DestroysCamera = 3;
        public static int Renders;
        static int s_Mode;
        static Object s_Victim;

        public static void Arm(int mode, Object victim)
        {
            Renders = 0;
            s_Mode = mode;
            s_Victim = victim;
        }

        void OnPostRender()
        {
            Renders++;
            int mode = s_Mode;
            s_Mode = 0;
            if (mode == DestroysActive)
            {
                RenderTexture active = RenderTexture.active;
                RenderTexture.active = null;
                Object.DestroyImmediate(active);
            }
            else if (mode == DestroysVictim)
                Object.DestroyImmediate(s_Victim);
            else if (mode == DestroysCamera)
                Object.DestroyImmediate(gameObject);
        }
    }
}

namespace KorvuTests
{
    public static class SkinBindingProbes
    {
        public static string BonesMeshAndBounds()
        {
            try
            {
                Failures f = new Failures();
                GameObject go = new GameObject("Skinned", typeof(SkinnedMeshRenderer));
                SkinnedMeshRenderer skin = (SkinnedMeshRenderer)go.GetComponent(typeof(SkinnedMeshRenderer));
                Transform bone = new GameObject("Bone").transform;
                skin.bones = new Transform[] { bone, null };
                Transform[] bones = skin.bones;
                f.Equal(2, bones.Length, "two bones");
                if (bones.Length == 2)
                    f.Check(bones[0] == bone && bones[1] == null, "null bone kept");
                skin.bones = null;
                f.Equal(0, skin.bones.Length, "null array leaves no bones");
                Mesh mesh = MeshBindingProbes.Triangle();
                skin.sharedMesh = mesh;
                f.Check(skin.sharedMesh == mesh, "shared mesh");
                skin.quality = SkinQuality.Bone2;
                f.Equal(SkinQuality.Bone2, skin.quality, "quality");
                skin.updateWhenOffscreen = true;
                f.Check(skin.updateWhenOffscreen, "update when offscreen");
                skin.localBounds = new Bounds(new Vector3(1f, 2f, 3f), new Vector3(2f, 2f, 2f));
                f.Equal(new Vector3(1f, 2f, 3f), skin.localBounds.center, "local bounds");
                return f.Text();
            }
            catch (Exception e)
            {
                return e.ToString();
            }
        }

        public static void DrawNullTexture()
        {
            Graphics.DrawTexture(new Rect(0f, 0f, 10f, 10f), null);
        }
    }
}

namespace KorvuTests
{
    public static class WarmupProbes
    {
        public static void Warmup()
        {
            Material m = GraphicsBindingProbes.NewFlatMaterial();
            Shader.EnableKeyword("PROBE_WARM");
            Shader.WarmupAllShaders();
            Object.DestroyImmediate(m);
        }
    }
}

namespace KorvuTests
{
    public static class VertexLightProbes
    {
        public static void SetupWithAGap()
        {
            Light[] lights = new Light[3];
            for (int i = 0; i < 3; i++)
            {
                GameObject go = new GameObject("VertexLight" + i, typeof(Light));
                lights[i] = (Light)go.GetComponent(typeof(Light));
                lights[i].type = LightType.Point;
            }
            lights[1] = null;
            typeof(Graphics).GetMethod("SetupVertexLights", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Static)
                .Invoke(null, new object[] { lights });
        }
    }
}
