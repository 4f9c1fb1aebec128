using System;
using System.Collections.Generic;
using System.Reflection;
using System.Text;
using KorvuEngine;

namespace KorvuTests
{
    // Engine members called through reflection (MethodInfo.Invoke, PropertyInfo.GetValue and SetValue),
    // as serializers, tweening libraries and settings editors call them, against the same members
    // called directly: results of every kind (numbers, booleans, strings, objects, arrays and
    // structures of 8 to 64 bytes), instance and static members, members of value types, accessors.
    // The probe answers the cases that differ, empty when all agree.
    public static class ReflectedCallProbes
    {
        private const BindingFlags kPublic = BindingFlags.Public | BindingFlags.Instance | BindingFlags.Static;

        private sealed class Case
        {
            public string Name;
            public Func<object> Direct;
            public Func<object> Reflected;
            public Action Reset; // run before each of the two calls (a seeded generator)
        }

        private static readonly List<Case> s_Cases = new List<Case>();
        private static readonly List<KorvuEngine.Object> s_Made = new List<KorvuEngine.Object>();

        private static T Made<T>(T made) where T : KorvuEngine.Object
        {
            s_Made.Add(made);
            return made;
        }

        private static void Add(string name, Func<object> direct, Func<object> reflected, Action reset = null)
        {
            s_Cases.Add(new Case { Name = name, Direct = direct, Reflected = reflected, Reset = reset });
        }

        // A method by name and parameter types, invoked on the target (null for a static one).
        private static void Method(string name, Type type, object target, Type[] types, object[] arguments,
                                   Func<object> direct, Action reset = null)
        {
            MethodInfo method = type.GetMethod(name, kPublic, null, types, null);
            Add(type.Name + "." + name, direct, delegate { return method.Invoke(target, arguments); }, reset);
        }

        private static void Getter(string name, Type type, object target, Func<object> direct, Action reset = null,
                                   object[] index = null)
        {
            PropertyInfo property = type.GetProperty(name, kPublic);
            Add(type.Name + "." + name, direct, delegate { return property.GetValue(target, index); }, reset);
        }

        // A value set through reflection reads back as the same value set directly; the reset sets
        // another value first.
        private static void Setter(string name, Type type, object target, Action directSet, object value,
                                   Func<object> read, Action reset)
        {
            PropertyInfo property = type.GetProperty(name, kPublic);
            Add(type.Name + "." + name + " set", delegate { directSet(); return read(); },
                delegate { property.SetValue(target, value, null); return read(); }, reset);
        }

        private static bool Same(object a, object b)
        {
            Array left = a as Array, right = b as Array;
            if (left == null || right == null)
                return Equals(a, b);
            if (left.Length != right.Length)
                return false;
            for (int i = 0; i < left.Length; i++)
                if (!Equals(left.GetValue(i), right.GetValue(i)))
                    return false;
            return true;
        }

        private static object Run(Case c, Func<object> call)
        {
            if (c.Reset != null)
                c.Reset();
            return call();
        }

        public static string Compare()
        {
            s_Cases.Clear();
            s_Made.Clear();
            try
            {
                AddCases();
            }
            catch (Exception e)
            {
                return "setting up: " + e;
            }
            StringBuilder differences = new StringBuilder();
            foreach (Case c in s_Cases)
            {
                object expected, actual;
                try
                {
                    expected = Run(c, c.Direct);
                }
                catch (Exception e)
                {
                    differences.Append(c.Name + ": the direct call threw " + e.GetType().Name + " (" + e.Message + ")\n");
                    continue;
                }
                try
                {
                    actual = Run(c, c.Reflected);
                }
                catch (Exception e)
                {
                    Exception inner = e is TargetInvocationException && e.InnerException != null ? e.InnerException : e;
                    differences.Append(c.Name + ": through reflection threw " + inner.GetType().Name + " (" + inner.Message + ")\n");
                    continue;
                }
                if (!Same(expected, actual))
                    differences.Append(c.Name + ": " + expected + " directly, " + actual + " through reflection\n");
            }
            s_Cases.Clear();
            foreach (KorvuEngine.Object made in s_Made)
                KorvuEngine.Object.DestroyImmediate(made);
            s_Made.Clear();
            return differences.ToString();
        }

        private static void AddCases()
        {
            Color orange = new Color(1f, 128f / 255f, 0f, 1f);
            Texture2D texture = Made(new Texture2D(4, 4, TextureFormat.ARGB32, false));
            texture.name = "Reflected";
            texture.SetPixel(1, 2, orange);
            texture.Apply();
            Method("GetPixel", typeof(Texture2D), texture, new[] { typeof(int), typeof(int) }, new object[] { 1, 2 },
                   delegate { return texture.GetPixel(1, 2); });
            Method("GetPixelBilinear", typeof(Texture2D), texture, new[] { typeof(float), typeof(float) },
                   new object[] { 0.3f, 0.6f }, delegate { return texture.GetPixelBilinear(0.3f, 0.6f); });
            Method("GetPixels32", typeof(Texture2D), texture, new Type[0], new object[0],
                   delegate { return texture.GetPixels32(); });
            Getter("width", typeof(Texture2D), texture, delegate { return texture.width; });
            Getter("name", typeof(Texture2D), texture, delegate { return texture.name; });
            Setter("wrapMode", typeof(Texture2D), texture, delegate { texture.wrapMode = TextureWrapMode.Clamp; },
                   TextureWrapMode.Clamp, delegate { return texture.wrapMode; },
                   delegate { texture.wrapMode = TextureWrapMode.Repeat; });
            Method("SetPixel", typeof(Texture2D), texture, new[] { typeof(int), typeof(int), typeof(Color) },
                   new object[] { 3, 3, Color.green }, delegate { return null; });
            Add("Texture2D.SetPixel read back", delegate { return Color.green; }, delegate { return texture.GetPixel(3, 3); });

            Cubemap cube = Made(new Cubemap(4, TextureFormat.RGBA32, false));
            cube.SetPixel(CubemapFace.PositiveY, 1, 3, orange);
            Method("GetPixel", typeof(Cubemap), cube, new[] { typeof(CubemapFace), typeof(int), typeof(int) },
                   new object[] { CubemapFace.PositiveY, 1, 3 }, delegate { return cube.GetPixel(CubemapFace.PositiveY, 1, 3); });

            Material material = Made(new Material(GraphicsBindingProbes.FlatShader));
            material.SetColor("_Color", new Color(0.25f, 0.5f, 0.75f, 1f));
            Matrix4x4 trs = Matrix4x4.TRS(new Vector3(1f, 2f, 3f), Quaternion.Euler(10f, 20f, 30f), new Vector3(2f, 2f, 2f));
            material.SetMatrix("_Placed", trs);
            Method("GetColor", typeof(Material), material, new[] { typeof(string) }, new object[] { "_Color" },
                   delegate { return material.GetColor("_Color"); });
            Method("GetMatrix", typeof(Material), material, new[] { typeof(string) }, new object[] { "_Placed" },
                   delegate { return material.GetMatrix("_Placed"); });
            Method("GetFloat", typeof(Material), material, new[] { typeof(string) }, new object[] { "_Shininess" },
                   delegate { return material.GetFloat("_Shininess"); });
            Method("HasProperty", typeof(Material), material, new[] { typeof(string) }, new object[] { "_Color" },
                   delegate { return material.HasProperty("_Color"); });
            Getter("shader", typeof(Material), material, delegate { return material.shader; });

            GameObject placed = Made(new GameObject("ReflectedRenderer", typeof(MeshFilter), typeof(MeshRenderer)));
            Mesh mesh = Made(new Mesh());
            mesh.vertices = new Vector3[] { new Vector3(0f, 0f, 0f), new Vector3(1f, 0f, 0f), new Vector3(0f, 2f, 3f) };
            mesh.triangles = new int[] { 0, 1, 2 };
            ((MeshFilter)placed.GetComponent(typeof(MeshFilter))).sharedMesh = mesh;
            Transform transform = placed.transform;
            transform.position = new Vector3(5f, 6f, 7f);
            Renderer renderer = (Renderer)placed.GetComponent(typeof(MeshRenderer));
            Getter("bounds", typeof(Renderer), renderer, delegate { return renderer.bounds; });
            Getter("position", typeof(Transform), transform, delegate { return transform.position; });
            Quaternion turned = Quaternion.Euler(0f, 90f, 0f);
            Setter("rotation", typeof(Transform), transform, delegate { transform.rotation = turned; }, turned,
                   delegate { return transform.rotation; }, delegate { transform.rotation = Quaternion.identity; });
            Getter("childCount", typeof(Transform), transform, delegate { return transform.childCount; });
            Method("Find", typeof(Transform), transform, new[] { typeof(string) }, new object[] { "none" },
                   delegate { return transform.Find("none"); });

            GameObject viewer = Made(new GameObject("ReflectedCamera", typeof(Camera), typeof(GUITexture)));
            Camera camera = (Camera)viewer.GetComponent(typeof(Camera));
            camera.rect = new Rect(0.25f, 0f, 0.5f, 1f);
            GUIElement element = (GUIElement)viewer.GetComponent(typeof(GUITexture));
            Getter("rect", typeof(Camera), camera, delegate { return camera.rect; });
            Method("GetScreenRect", typeof(GUIElement), element, new[] { typeof(Camera) }, new object[] { camera },
                   delegate { return element.GetScreenRect(camera); });

            TerrainData terrain = Made(new TerrainData());
            terrain.size = new Vector3(100f, 30f, 200f);
            Getter("heightmapScale", typeof(TerrainData), terrain, delegate { return terrain.heightmapScale; });
            Method("GetInterpolatedNormal", typeof(TerrainData), terrain, new[] { typeof(float), typeof(float) },
                   new object[] { 0.5f, 0.5f }, delegate { return terrain.GetInterpolatedNormal(0.5f, 0.5f); });

            AnimationCurve curve = new AnimationCurve(new Keyframe(0f, 1f), new Keyframe(2f, 5f, 0.5f, -0.5f));
            Getter("Item", typeof(AnimationCurve), curve, delegate { return curve[1]; }, null, new object[] { 1 });

            Action seeded = delegate { KorvuEngine.Random.seed = 1234; };
            Getter("insideUnitSphere", typeof(KorvuEngine.Random), null, delegate { return KorvuEngine.Random.insideUnitSphere; }, seeded);
            Getter("onUnitSphere", typeof(KorvuEngine.Random), null, delegate { return KorvuEngine.Random.onUnitSphere; }, seeded);
            Getter("rotation", typeof(KorvuEngine.Random), null, delegate { return KorvuEngine.Random.rotation; }, seeded);
            Getter("value", typeof(KorvuEngine.Random), null, delegate { return KorvuEngine.Random.value; }, seeded);
            Method("Range", typeof(KorvuEngine.Random), null, new[] { typeof(int), typeof(int) }, new object[] { 0, 1000 },
                   delegate { return KorvuEngine.Random.Range(0, 1000); }, seeded);

            Method("Ortho", typeof(Matrix4x4), null, new[] { typeof(float), typeof(float), typeof(float), typeof(float), typeof(float), typeof(float) },
                   new object[] { -1f, 3f, -2f, 2f, 0.5f, 40f }, delegate { return Matrix4x4.Ortho(-1f, 3f, -2f, 2f, 0.5f, 40f); });
            Method("Perspective", typeof(Matrix4x4), null, new[] { typeof(float), typeof(float), typeof(float), typeof(float) },
                   new object[] { 60f, 1.5f, 0.3f, 1000f }, delegate { return Matrix4x4.Perspective(60f, 1.5f, 0.3f, 1000f); });
            Getter("isIdentity", typeof(Matrix4x4), trs, delegate { return trs.isIdentity; });
            Method("ClosestPowerOfTwo", typeof(Mathf), null, new[] { typeof(int) }, new object[] { 700 },
                   delegate { return Mathf.ClosestPowerOfTwo(700); });
            Method("PerlinNoise", typeof(Mathf), null, new[] { typeof(float), typeof(float) }, new object[] { 0.3f, 0.7f },
                   delegate { return Mathf.PerlinNoise(0.3f, 0.7f); });

            Getter("currentResolution", typeof(Screen), null, delegate { return Screen.currentResolution; });
            Getter("unassigned", typeof(NetworkViewID), null, delegate { return NetworkViewID.unassigned; });
            Getter("mousePosition", typeof(Input), null, delegate { return Input.mousePosition; });
            Getter("acceleration", typeof(Input), null, delegate { return Input.acceleration; });
            Method("GetRotation", typeof(Input), null, new[] { typeof(int) }, new object[] { 0 },
                   delegate { return Input.GetRotation(0); });
        }
    }
}
