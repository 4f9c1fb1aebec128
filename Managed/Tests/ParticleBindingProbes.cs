using System;
using System.Globalization;
using KorvuEngine;
using Object = KorvuEngine.Object;

namespace KorvuTests
{
    // Particle, line, trail and text mesh bindings from scripts; each probe answers the checks that
    // failed, empty when all held.
    public static class ParticleBindingProbes
    {
        static string Run(Func<Failures, string> checks)
        {
            Failures f = new Failures();
            try
            {
                checks(f);
            }
            catch (Exception e)
            {
                return e.ToString();
            }
            return f.Text();
        }

        public static string EmitterArraysAndClamps()
        {
            return Run(f =>
            {
                GameObject go = new GameObject("Sparks");
                ParticleEmitter emitter = (ParticleEmitter)go.AddComponent("EllipsoidParticleEmitter");
                emitter.emit = false;
                emitter.minEnergy = -2;
                f.Equal(0f, emitter.minEnergy, "negative minEnergy");
                emitter.minEnergy = 0.5f;
                f.Equal(0.5f, emitter.minEnergy, "minEnergy");
                emitter.maxSize = -1;
                f.Equal(0f, emitter.maxSize, "negative maxSize");
                emitter.rndAngularVelocity = -3;
                f.Equal(0f, emitter.rndAngularVelocity, "negative rndAngularVelocity");
                emitter.angularVelocity = 45;
                f.Equal(45f, emitter.angularVelocity, "angularVelocity");
                emitter.worldVelocity = new Vector3(1, 2, 3);
                f.Equal(new Vector3(1, 2, 3), emitter.worldVelocity, "worldVelocity");

                emitter.Emit(new Vector3(1, 2, 3), new Vector3(0, 1, 0), 0.5f, 2, new Color(1, 0.5f, 0, 1), 90, 180);
                Particle[] particles = emitter.particles;
                f.Equal(1, particles.Length, "one emitted");
                f.Equal(1, emitter.particleCount, "particleCount");
                f.Equal(new Vector3(1, 2, 3), particles[0].position, "position");
                f.Near(90, particles[0].rotation, 1e-3f, "rotation comes back in degrees");
                f.Near(180, particles[0].angularVelocity, 1e-3f, "angular velocity in degrees");
                f.Near(128 / 255f, particles[0].color.g, 1e-6f, "colour through bytes");
                f.Equal(2f, particles[0].energy, "energy");

                particles = new Particle[3];
                for (int i = 0; i < 3; i++)
                {
                    particles[i].position = new Vector3(i, 0, 0);
                    particles[i].energy = i == 1 ? 0 : 1;
                    particles[i].startEnergy = 1;
                }
                emitter.particles = particles;
                f.Equal(2, emitter.particleCount, "the particle without energy is dropped");
                f.Equal(2f, emitter.particles[1].position.x, "order kept");

                emitter.Emit(-5);
                f.Equal(2, emitter.particleCount, "a negative count emits nothing");
                emitter.Emit(20000);
                f.Equal(16250, emitter.particleCount, "the cap");
                emitter.ClearParticles();
                f.Equal(0, emitter.particleCount, "cleared");
                emitter.enabled = false;
                f.Check(!emitter.enabled, "enabled flag");
                emitter.enabled = true;
                emitter.emit = true;
                emitter.minEmission = emitter.maxEmission = 100;
                emitter.Simulate(0.1f);
                f.Equal(10, emitter.particleCount, "Simulate emits as a frame does");
                Object.DestroyImmediate(go);
                return null;
            });
        }

        // A not-a-number rate or energy from a setter is stored as 0, and the emitter emits as usual
        // once the value is valid again.
        public static string NotANumberRatesAndEnergies()
        {
            return Run(f =>
            {
                string[] names = { "minEnergy", "maxEnergy", "minEmission", "maxEmission" };
                Action<ParticleEmitter, float>[] setters = {
                    (e, v) => e.minEnergy = v, (e, v) => e.maxEnergy = v,
                    (e, v) => e.minEmission = v, (e, v) => e.maxEmission = v,
                };
                Func<ParticleEmitter, float>[] getters = {
                    e => e.minEnergy, e => e.maxEnergy, e => e.minEmission, e => e.maxEmission,
                };
                for (int i = 0; i < names.Length; i++)
                {
                    GameObject go = new GameObject("Sparks");
                    ParticleEmitter emitter = (ParticleEmitter)go.AddComponent("EllipsoidParticleEmitter");
                    setters[i](emitter, float.NaN);
                    f.Equal(0f, getters[i](emitter), "NaN " + names[i]);
                    // A step without time leaves nothing over when the rate is a number.
                    emitter.Simulate(0f);
                    setters[i](emitter, names[i].EndsWith("Energy") ? 3f : 10f);
                    emitter.minEmission = emitter.maxEmission = 10;
                    emitter.ClearParticles();
                    emitter.Simulate(0.55f);
                    f.Equal(5, emitter.particleCount, "emission after a NaN " + names[i]);
                    Object.DestroyImmediate(go);
                }
                return null;
            });
        }

        public static string AnimatorAndRenderer()
        {
            return Run(f =>
            {
                GameObject go = new GameObject("System");
                go.AddComponent("EllipsoidParticleEmitter");
                go.AddComponent(typeof(ParticleAnimator));
                go.AddComponent(typeof(ParticleRenderer));
                ParticleAnimator animator = (ParticleAnimator)go.GetComponent(typeof(ParticleAnimator));
                Color[] keys = animator.colorAnimation;
                f.Equal(5, keys.Length, "five keys");
                f.Near(10 / 255f, keys[0].a, 1e-6f, "first key's alpha");
                f.Throws<KorvuException>(() => animator.colorAnimation = new Color[4],
                                         " Array needs to contain exactly 5 Colors for colorAnimation.", "four keys");
                f.Throws<NullReferenceException>(() => animator.colorAnimation = null, "", "no keys");
                f.Near(10 / 255f, animator.colorAnimation[0].a, 1e-6f, "keys unchanged");
                keys[2] = new Color(1, 0, 0, 1);
                animator.colorAnimation = keys;
                f.Equal(new Color(1, 0, 0, 1), animator.colorAnimation[2], "key set");
                animator.autodestruct = true;
                f.Check(animator.autodestruct, "autodestruct");
                animator.force = new Vector3(0, -9, 0);
                f.Equal(new Vector3(0, -9, 0), animator.force, "force");

                ParticleRenderer renderer = (ParticleRenderer)go.GetComponent(typeof(ParticleRenderer));
                renderer.uvAnimationXTile = 0;
                f.Equal(1, renderer.uvAnimationXTile, "x tile at least 1");
                renderer.uvAnimationCycles = -2;
                f.Equal(0f, renderer.uvAnimationCycles, "cycles not negative");
                renderer.uvAnimationXTile = 2;
                renderer.uvAnimationYTile = 2;
                f.Equal(4, renderer.uvTiles.Length, "tiles rebuilt");
                f.Equal(new Rect(0.5f, 0, 0.5f, 0.5f), renderer.uvTiles[3], "last tile");
                renderer.uvTiles = new Rect[] { new Rect(0, 0, 1, 1) };
                f.Equal(1, renderer.uvTiles.Length, "tiles assigned");
                f.Throws<NullReferenceException>(() => renderer.uvTiles = null, "", "null tiles");
                renderer.particleRenderMode = ParticleRenderMode.SortedBillboard;
                f.Equal(ParticleRenderMode.SortedBillboard, renderer.particleRenderMode, "render mode");
                f.Check(renderer.widthCurve == null, "no width curve");
                Object.DestroyImmediate(go);
                return null;
            });
        }

        public static string LinesTrailsAndText()
        {
            return Run(f =>
            {
                GameObject lineObject = new GameObject("Line", typeof(LineRenderer));
                LineRenderer line = (LineRenderer)lineObject.GetComponent(typeof(LineRenderer));
                line.SetVertexCount(3);
                line.SetPosition(2, new Vector3(1, 2, 3));
                line.SetVertexCount(-1);
                line.SetVertexCount(2);
                line.SetWidth(0.5f, 2);
                line.SetColors(new Color(1, 0, 0, 1), new Color(0, 0, 1, 1));
                line.useWorldSpace = false;
                f.Check(!line.useWorldSpace, "useWorldSpace");
                LineRenderer gone = line;
                Object.DestroyImmediate(lineObject);
                f.Throws<NullReferenceException>(() => gone.SetVertexCount(1), null, "destroyed line");

                GameObject trailObject = new GameObject("Trail", typeof(TrailRenderer));
                TrailRenderer trail = (TrailRenderer)trailObject.GetComponent(typeof(TrailRenderer));
                trail.time = 2;
                trail.startWidth = 3;
                trail.endWidth = 0.5f;
                trail.autodestruct = true;
                f.Equal(2f, trail.time, "time");
                f.Equal(3f, trail.startWidth, "startWidth");
                f.Equal(0.5f, trail.endWidth, "endWidth");
                f.Check(trail.autodestruct, "autodestruct");

                GameObject textObject = new GameObject("Text", typeof(MeshRenderer), typeof(TextMesh));
                TextMesh text = (TextMesh)textObject.GetComponent(typeof(TextMesh));
                text.text = "Hällo";
                f.Equal("Hällo", text.text, "text through UTF-8");
                text.characterSize = 2.5f;
                f.Equal(2.5f, text.characterSize, "characterSize");
                text.tabSize = 8;
                f.Equal(8f, text.tabSize, "tabSize");
                text.anchor = 4;
                f.Equal(4, text.anchor, "anchor");
                // Without built-in resources loaded there is no fallback font to hand out.
                text.font = null;
                f.Check(text.font == null, "no font");
                return null;
            });
        }

        // One text mesh setter by name, so that the native side can watch the mesh between calls.
        // "font" stores the font the text mesh shows (the built-in one when it has none) or, for
        // "none", no font.
        public static void SetTextMeshProperty(TextMesh text, string name, string value)
        {
            CultureInfo c = CultureInfo.InvariantCulture;
            switch (name)
            {
                case "text": text.text = value; break;
                case "font": text.font = value == "none" ? null : text.font; break;
                case "fontSize": text.fontSize = int.Parse(value, c); break;
                case "fontStyle": text.fontStyle = int.Parse(value, c); break;
                case "offsetZ": text.offsetZ = float.Parse(value, c); break;
                case "alignment": text.alignment = int.Parse(value, c); break;
                case "anchor": text.anchor = int.Parse(value, c); break;
                case "characterSize": text.characterSize = float.Parse(value, c); break;
                case "lineSpacing": text.lineSpacing = float.Parse(value, c); break;
                case "tabSize": text.tabSize = float.Parse(value, c); break;
                default: throw new ArgumentException(name);
            }
        }
    }
}
