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
