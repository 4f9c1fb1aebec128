using System;
using System.Collections.Generic;
using KorvuEngine;
using Object = KorvuEngine.Object;
using Random = KorvuEngine.Random;

namespace KorvuTests
{
    // Collects the checks of one probe that failed; the probe answers them as one text, empty
    // when everything held.
    internal sealed class Failures
    {
        private readonly List<string> m_Lines = new List<string>();

        public void Check(bool condition, string what)
        {
            if (!condition)
                m_Lines.Add(what);
        }

        public void Equal(object expected, object actual, string what)
        {
            if (!Equals(expected, actual))
                m_Lines.Add(what + ": expected " + expected + ", got " + actual);
        }

        public void Near(float expected, float actual, float tolerance, string what)
        {
            if (!(Math.Abs(expected - actual) <= tolerance))
                m_Lines.Add(what + ": expected " + expected.ToString("R") + ", got " + actual.ToString("R"));
        }

        public void Near(Vector3 expected, Vector3 actual, float tolerance, string what)
        {
            Near(expected.x, actual.x, tolerance, what + ".x");
            Near(expected.y, actual.y, tolerance, what + ".y");
            Near(expected.z, actual.z, tolerance, what + ".z");
        }

        public void Near(Quaternion expected, Quaternion actual, float tolerance, string what)
        {
            Near(expected.x, actual.x, tolerance, what + ".x");
            Near(expected.y, actual.y, tolerance, what + ".y");
            Near(expected.z, actual.z, tolerance, what + ".z");
            Near(expected.w, actual.w, tolerance, what + ".w");
        }

        // The exception the action throws must be of the type and carry the message.
        public void Throws<T>(Action action, string message, string what) where T : Exception
        {
            try
            {
                action();
                m_Lines.Add(what + ": no exception");
            }
            catch (T exception)
            {
                if (message != null && exception.Message != message)
                    m_Lines.Add(what + ": message '" + exception.Message + "'");
            }
            catch (Exception other)
            {
                m_Lines.Add(what + ": " + other.GetType().FullName + " " + other.Message);
            }
        }

        public string Text()
        {
            return string.Join("\n", m_Lines.ToArray());
        }
    }

    // The generator as the engine documents it, to compare the script API's draws with.
    internal sealed class ReferenceXorshift
    {
        private uint x, y, z, w;

        public ReferenceXorshift(uint seed)
        {
            x = seed;
            y = unchecked(x * 1812433253u + 1u);
            z = unchecked(y * 1812433253u + 1u);
            w = unchecked(z * 1812433253u + 1u);
        }

        public uint Next()
        {
            uint t = x ^ (x << 11);
            x = y;
            y = z;
            z = w;
            w = w ^ (w >> 19) ^ t ^ (t >> 8);
            return w;
        }

        public float NextFloat()
        {
            return (float)((double)(Next() & 0x7FFFFFu) * 1.1920930376163597e-07);
        }
    }

    public static class MiscBindingProbes
    {
        public static string RandomSequence()
        {
            Failures f = new Failures();
            Random.seed = 0;
            f.Equal(0, Random.seed, "seed right after setting it");

            Random.seed = 12345;
            ReferenceXorshift reference = new ReferenceXorshift(12345);
            for (int i = 0; i < 64; i++)
            {
                float expected = reference.NextFloat();
                float actual = Random.value;
                if (BitConverter.ToInt32(BitConverter.GetBytes(expected), 0) != BitConverter.ToInt32(BitConverter.GetBytes(actual), 0))
                {
                    f.Near(expected, actual, 0f, "draw " + i);
                    break;
                }
            }
            f.Check(Random.seed != 12345, "seed moves on with the draws");

            // Integer ranges: the unsigned modulo of one step, either direction; equal bounds draw nothing.
            Random.seed = 777;
            reference = new ReferenceXorshift(777);
            f.Equal((int)(10 + reference.Next() % 90u), Random.Range(10, 100), "Range(10, 100)");
            f.Equal((int)unchecked((uint)(-5) - reference.Next() % 3u), Random.Range(-5, -8), "Range(-5, -8)");
            f.Equal(unchecked((int)(uint.MaxValue / 2 + 1 + reference.Next() % uint.MaxValue)), Random.Range(int.MinValue, int.MaxValue), "full range");
            f.Equal(5, Random.Range(5, 5), "Range(5, 5)");
            f.Equal(reference.NextFloat(), Random.value, "equal bounds do not advance");
            for (int i = 0; i < 100; i++)
            {
                int down = Random.Range(5, 2);
                f.Check(down == 5 || down == 4 || down == 3, "Range(5, 2) gave " + down);
            }

            // Float ranges: (1 - v) max + v min.
            Random.seed = 99;
            reference = new ReferenceXorshift(99);
            float v = reference.NextFloat();
            f.Near((1f - v) * 8f + v * 2f, Random.Range(2f, 8f), 1e-5f, "Range(2, 8)");

            // Points and rotations: on or inside their shapes, rotations of unit length with w >= 0.
            for (int i = 0; i < 200; i++)
            {
                Vector3 on = Random.onUnitSphere;
                f.Near(1f, (float)Math.Sqrt(on.x * on.x + on.y * on.y + on.z * on.z), 1e-5f, "onUnitSphere length");
                Vector3 inside = Random.insideUnitSphere;
                f.Check(inside.x * inside.x + inside.y * inside.y + inside.z * inside.z <= 1.00001f, "insideUnitSphere");
                Vector2 circle = Random.insideUnitCircle;
                f.Check(circle.x * circle.x + circle.y * circle.y <= 1.00001f, "insideUnitCircle");
                Quaternion q = Random.rotation;
                f.Near(1f, (float)Math.Sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w), 1e-5f, "rotation length");
                f.Check(q.w >= 0f, "rotation w >= 0");
            }

            // Every draw of a routine takes its documented number of steps.
            Random.seed = 5;
            Vector3 sphere = Random.onUnitSphere;   // 2 steps
            Vector3 ball = Random.insideUnitSphere; // 3 steps
            Vector2 disc = Random.insideUnitCircle; // 2 steps
            Quaternion turn = Random.rotation;      // 4 steps
            reference = new ReferenceXorshift(5);
            for (int i = 0; i < 11; i++)
                reference.Next();
            f.Equal(reference.NextFloat(), Random.value, "steps of the shape draws");
            f.Check(sphere.z >= -1f && ball.z <= 1f && disc.x <= 1f && turn.w >= 0f, "shape draws");
            return f.Text();
        }

        public static float Value()
        {
            return Random.value;
        }

        public static float FloatRange(float min, float max)
        {
            return Random.Range(min, max);
        }

        public static string MathRoutines()
        {
            Failures f = new Failures();
            const float tol = 1e-5f;
            Vector3 up = new Vector3(0f, 1f, 0f);
            Vector3 forward = new Vector3(0f, 0f, 1f);
            Vector3 right = new Vector3(1f, 0f, 0f);
            Vector3 zero = new Vector3(0f, 0f, 0f);
            float h = (float)Math.Sqrt(0.5);

            // Vector3
            f.Near(forward, Vector3.Slerp(right, forward, 2f), tol, "Slerp clamps t above 1");
            f.Near(right, Vector3.Slerp(right, forward, -1f), tol, "Slerp clamps t below 0");
            f.Near(new Vector3(h, 0f, h), Vector3.Slerp(right, forward, 0.5f), tol, "Slerp half way");
            Vector3 a = new Vector3(0f, 0f, 0f);
            Vector3 b = new Vector3(0f, 3f, 0f);
            Vector3.OrthoNormalize(ref a, ref b);
            f.Near(right, a, tol, "OrthoNormalize zero first vector");
            f.Near(up, b, tol, "OrthoNormalize second vector");
            a = new Vector3(2f, 0f, 0f);
            b = new Vector3(1f, 1f, 0f);
            Vector3 c = new Vector3(1f, 1f, 5f);
            Vector3.OrthoNormalize(ref a, ref b, ref c);
            f.Near(right, a, tol, "OrthoNormalize3 a");
            f.Near(up, b, tol, "OrthoNormalize3 b");
            f.Near(forward, c, tol, "OrthoNormalize3 c");
            f.Near(new Vector3(h, 0f, h), Vector3.RotateTowards(right, forward, (float)Math.PI / 4f, 0f), tol, "RotateTowards");

            // Quaternion
            f.Near(new Quaternion(0f, h, 0f, h), Quaternion.AngleAxis(90f, up), tol, "AngleAxis 90 about up");
            f.Near(new Quaternion(0f, h, 0f, h), Quaternion.AngleAxis(90f, new Vector3(0f, 5f, 0f)), tol, "AngleAxis, long axis");
            f.Near(Quaternion.identity, Quaternion.AngleAxis(90f, zero), 0f, "AngleAxis zero axis");
            f.Near(new Quaternion(0f, h, 0f, h), Quaternion.AxisAngle(up, (float)Math.PI / 2f), tol, "AxisAngle radians");
            f.Near(new Quaternion(0f, h, 0f, h), Quaternion.FromToRotation(forward, right), tol, "FromToRotation");
            f.Near(new Quaternion(0f, h, 0f, h), Quaternion.LookRotation(right), tol, "LookRotation");
            // Forward along up: no look rotation with that up, so the rotation from +Z.
            f.Near(new Quaternion(-h, 0f, 0f, h), Quaternion.LookRotation(up, up), tol, "LookRotation forward along up");
            f.Near(Quaternion.identity, Quaternion.LookRotation(zero), 0f, "LookRotation of zero");
            Quaternion q90 = Quaternion.AngleAxis(90f, up);
            f.Near(q90, Quaternion.Slerp(Quaternion.identity, q90, 3f), tol, "Slerp clamps");
            f.Near(q90, Quaternion.Lerp(Quaternion.identity, q90, 3f), tol, "Lerp clamps");
            f.Near(Quaternion.AngleAxis(45f, up), Quaternion.Slerp(Quaternion.identity, q90, 0.5f), tol, "Slerp half way");
            f.Near(Quaternion.AngleAxis(180f, up), Quaternion.UnclampedSlerp(Quaternion.identity, q90, 2f), 1e-4f, "UnclampedSlerp beyond 1");
            f.Near(new Quaternion(-1f, -2f, -3f, 4f), Quaternion.Inverse(new Quaternion(1f, 2f, 3f, 4f)), 0f, "Inverse does not divide");
            Vector3 euler = Quaternion.Euler(10f, 20f, 30f).eulerAngles;
            f.Near(new Vector3(10f, 20f, 30f), euler, 1e-3f, "Euler round trip");
            float angle;
            Vector3 axis;
            Quaternion.identity.ToAngleAxis(out angle, out axis);
            f.Near(0f, angle, tol, "identity angle");
            f.Near(right, axis, 0f, "identity axis");
            new Quaternion(0f, 2f * h, 0f, 2f * h).ToAngleAxis(out angle, out axis);
            f.Near(90f, angle, 1e-3f, "ToAngleAxis of an unnormalised quaternion");
            f.Near(up, axis, tol, "ToAngleAxis axis");
            new Quaternion(0f, 0f, 0f, 1.0000001f).ToAngleAxis(out angle, out axis);
            f.Check(!float.IsNaN(angle) && !float.IsNaN(axis.x), "ToAngleAxis of a w a hair above 1");

            // Matrix4x4
            Matrix4x4 trs = Matrix4x4.TRS(new Vector3(4f, 6f, 8f), Quaternion.identity, new Vector3(2f, 2f, 2f));
            f.Near(2f, trs.m00, 0f, "TRS scale");
            f.Near(4f, trs.m03, 0f, "TRS translation");
            Matrix4x4 inverse = trs.inverse;
            f.Near(0.5f, inverse.m00, tol, "inverse scale");
            f.Near(-2f, inverse.m03, tol, "inverse translation");
            f.Near(-3f, inverse.m13, tol, "inverse translation y");
            f.Near(4f, trs.transpose.m30, 0f, "transpose");
            // Invert is internal to the engine's assembly.
            System.Reflection.MethodInfo invert = typeof(Matrix4x4).GetMethod("Invert",
                System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Static);
            object[] zeroArguments = { new Matrix4x4(), null };
            f.Check(!(bool)invert.Invoke(null, zeroArguments), "a zero matrix does not invert");
            object[] trsArguments = { trs, null };
            f.Check((bool)invert.Invoke(null, trsArguments) && Math.Abs(((Matrix4x4)trsArguments[1]).m00 - 0.5f) <= tol, "Invert");
            Matrix4x4 nearIdentity = Matrix4x4.identity;
            f.Check(nearIdentity.isIdentity, "identity isIdentity");
            nearIdentity.m01 = 0.000005f;
            f.Check(nearIdentity.isIdentity, "within the tolerance");
            nearIdentity.m01 = 0.00002f;
            f.Check(!nearIdentity.isIdentity, "beyond the tolerance");
            Matrix4x4 ortho = Matrix4x4.Ortho(-2f, 2f, -1f, 1f, 1f, 11f);
            f.Near(0.5f, ortho.m00, tol, "Ortho m00");
            f.Near(1f, ortho.m11, tol, "Ortho m11");
            f.Near(-0.2f, ortho.m22, tol, "Ortho m22");
            f.Near(-1.2f, ortho.m23, tol, "Ortho m23");
            f.Near(1f, ortho.m33, tol, "Ortho m33");
            Matrix4x4 perspective = Matrix4x4.Perspective(90f, 2f, 1f, 10f);
            f.Near(0.5f, perspective.m00, tol, "Perspective m00");
            f.Near(1f, perspective.m11, tol, "Perspective m11");
            f.Near(-11f / 9f, perspective.m22, tol, "Perspective m22");
            f.Near(-20f / 9f, perspective.m23, tol, "Perspective m23");
            f.Near(-1f, perspective.m32, tol, "Perspective m32");
            f.Near(0f, perspective.m33, tol, "Perspective m33");

            // Bounds
            Bounds box = new Bounds(new Vector3(1f, 1f, 1f), new Vector3(2f, 4f, 6f));
            f.Check(box.Contains(new Vector3(2f, 3f, 4f)), "Contains the corner");
            f.Check(!box.Contains(new Vector3(2.001f, 1f, 1f)), "outside by a hair");
            f.Near(9f, box.SqrDistance(new Vector3(5f, 1f, 1f)), tol, "SqrDistance");
            f.Near(0f, box.SqrDistance(new Vector3(1f, 1f, 1f)), 0f, "SqrDistance inside");
            float distance;
            f.Check(box.IntersectRay(new Ray(new Vector3(-4f, 1f, 1f), right), out distance), "ray hits");
            f.Near(4f, distance, tol, "ray entry distance");
            f.Check(!box.IntersectRay(new Ray(new Vector3(-4f, 10f, 1f), right)), "ray misses");

            // Mathf
            f.Equal(64, Mathf.ClosestPowerOfTwo(48), "ClosestPowerOfTwo(48)");
            f.Equal(32, Mathf.ClosestPowerOfTwo(47), "ClosestPowerOfTwo(47)");
            f.Equal(0, Mathf.NextPowerOfTwo(0), "NextPowerOfTwo(0)");
            f.Equal(1, Mathf.NextPowerOfTwo(1), "NextPowerOfTwo(1)");
            f.Equal(128, Mathf.NextPowerOfTwo(65), "NextPowerOfTwo(65)");
            f.Equal(64, Mathf.NextPowerOfTwo(64), "NextPowerOfTwo(64)");
            f.Check(Mathf.IsPowerOfTwo(0), "IsPowerOfTwo(0)");
            f.Check(Mathf.IsPowerOfTwo(1024), "IsPowerOfTwo(1024)");
            f.Check(!Mathf.IsPowerOfTwo(1000), "IsPowerOfTwo(1000)");
            // Lattice points have no noise: (0 + 0.69) / 1.483.
            f.Near(0.465273082f, Mathf.PerlinNoise(0f, 0f), 1e-6f, "PerlinNoise on the lattice");
            f.Near(0.465273082f, Mathf.PerlinNoise(3f, 7f), 1e-6f, "PerlinNoise on the lattice");
            f.Equal(Mathf.PerlinNoise(1.3f, 2.7f), Mathf.PerlinNoise(-1.3f, -2.7f), "PerlinNoise of |x|, |y|");
            // Values of the published three-dimensional improved noise at z = 0, in double precision.
            f.Near(0.29669589f, Mathf.PerlinNoise(0.5f, 0.5f), 2e-5f, "PerlinNoise(0.5, 0.5)");
            f.Near(0.57015277f, Mathf.PerlinNoise(1.3f, 2.7f), 2e-5f, "PerlinNoise(1.3, 2.7)");
            f.Near(0.55913703f, Mathf.PerlinNoise(10.25f, 3.75f), 2e-5f, "PerlinNoise(10.25, 3.75)");
            f.Near(0.53049890f, Mathf.PerlinNoise(200.1f, 0.9f), 2e-5f, "PerlinNoise(200.1, 0.9)");
            float previous = Mathf.PerlinNoise(0.01f, 0.37f);
            float smallest = previous, largest = previous;
            for (int i = 1; i < 400; i++)
            {
                float n = Mathf.PerlinNoise(0.01f + i * 0.01f, 0.37f);
                f.Check(Math.Abs(n - previous) < 0.05f, "PerlinNoise is smooth");
                previous = n;
                smallest = Math.Min(smallest, n);
                largest = Math.Max(largest, n);
            }
            f.Check(smallest >= -0.01f && largest <= 1.01f && largest - smallest > 0.2f, "PerlinNoise range " + smallest + " " + largest);
            return f.Text();
        }

        public static string InputKeys()
        {
            Failures f = new Failures();
            f.Check(Input.GetKey(KeyCode.A), "held a");
            f.Check(Input.GetKey("a"), "held a by name");
            f.Check(!Input.GetKeyDown(KeyCode.A), "a did not go down this frame");
            f.Check(Input.GetKey(KeyCode.B), "b went down and up this frame: counts as held");
            f.Check(Input.GetKeyDown("b"), "b went down");
            f.Check(Input.GetKeyUp(KeyCode.B), "b went up");
            f.Check(!Input.GetKey(KeyCode.C), "c");
            f.Check(!Input.GetKey(KeyCode.None), "no key");
            f.Check(Input.GetMouseButton(1), "mouse 1 held");
            f.Check(Input.GetMouseButtonDown(1), "mouse 1 down");
            f.Check(!Input.GetMouseButtonUp(1), "mouse 1 up");
            f.Check(!Input.GetMouseButton(1000) && !Input.GetMouseButton(-400), "buttons beyond the key table");
            f.Check(Input.GetKey("mouse 1"), "mouse 1 by name");
            f.Check(Input.anyKey && Input.anyKeyDown, "any key");
            f.Equal("hi", Input.inputString, "typed text");
            Vector3 mouse = Input.mousePosition;
            f.Near(new Vector3(12f, 34f, 0f), mouse, 0f, "mouse position");
            f.Throws<KorvuException>(() => Input.GetKey((KeyCode)530), "Invalid KeyCode enum.", "key code 530");
            f.Throws<KorvuException>(() => Input.GetKeyDown((KeyCode)(-1)), "Invalid KeyCode enum.", "key code -1");
            f.Throws<KorvuException>(() => Input.GetKeyUp("no such key"), "Input Key named: no such key is unknown", "unknown name");
            f.Throws<KorvuException>(() => Input.GetKey((string)null), "Input Key named:  is unknown", "null name");
            f.Throws<KorvuException>(() => Input.GetTouch(0), "Index out of bounds.", "GetTouch");
            f.Throws<KorvuException>(() => Input.GetAccelerationEvent(0), "Index out of bounds.", "GetAccelerationEvent");
            f.Equal(0, Input.touchCount, "touches");
            f.Equal(0, Input.touches.Length, "touch array");
            f.Equal(0, Input.accelerationEventCount, "acceleration events");
            f.Near(new Vector3(0f, 0f, 0f), Input.acceleration, 0f, "acceleration");
            f.Near(new Quaternion(0f, 0f, 0f, 0f), Input.GetRotation(0), 0f, "GetRotation");
            f.Near(new Vector3(0f, 0f, 0f), Input.GetPosition(0), 0f, "GetPosition");
            f.Equal(DeviceOrientation.Unknown, Input.deviceOrientation, "orientation");
            f.Check(!Input.isGyroAvailable && !Input.multiTouchEnabled, "no gyroscope, no multi-touch");
            Gyroscope gyro = Input.gyro;
            gyro.enabled = true;
            gyro.updateInterval = 0.5f;
            f.Check(!gyro.enabled && gyro.updateInterval == 0f, "the gyroscope stays off");
            f.Near(Quaternion.identity, gyro.attitude, 0f, "attitude");
            f.Near(new Vector3(0f, 0f, 0f), gyro.rotationRate, 0f, "rotation rate");
            f.Near(new Vector3(0f, 0f, 0f), gyro.gravity, 0f, "gravity");
            f.Equal(1f, Input.GetAxisRaw("Jump"), "Jump held");
            f.Check(Input.GetButton("Jump") && Input.GetButtonDown("Jump") && !Input.GetButtonUp("Jump"), "Jump button");
            f.Equal(0f, Input.GetAxis("No Such Axis"), "unknown axis");
            Input.eatKeyPressOnTextFieldFocus = true;
            f.Check(Input.eatKeyPressOnTextFieldFocus, "eat flag");
            f.Check(Input.GetJoystickNames() != null, "joystick names");
            return f.Text();
        }

        public static void ResetInput()
        {
            Input.ResetInputAxes();
        }

        public static string PlayerPrefsRoundTrip()
        {
            Failures f = new Failures();
            PlayerPrefs.SetInt("score", 42);
            PlayerPrefs.SetFloat("volume", 0.25f);
            PlayerPrefs.SetString("name", "Ünïcode ✓");
            f.Equal(42, PlayerPrefs.GetInt("score"), "int");
            f.Equal(0.25f, PlayerPrefs.GetFloat("volume"), "float");
            f.Equal("Ünïcode ✓", PlayerPrefs.GetString("name"), "string");
            f.Equal(7, PlayerPrefs.GetInt("missing", 7), "missing int");
            f.Equal(1.5f, PlayerPrefs.GetFloat("missing", 1.5f), "missing float");
            f.Equal("dflt", PlayerPrefs.GetString("missing", "dflt"), "missing string");
            f.Check(PlayerPrefs.HasKey("score") && !PlayerPrefs.HasKey("missing"), "HasKey");
            PlayerPrefs.DeleteKey("score");
            f.Check(!PlayerPrefs.HasKey("score"), "DeleteKey");
            // Keys that look like paths stay names inside the store.
            string[] hostile = { "../../../escaped", "..\\..\\escaped", "/tmp/escaped", "a/../../b", "", "nul\0byte" };
            for (int i = 0; i < hostile.Length; i++)
            {
                PlayerPrefs.SetInt(hostile[i], 100 + i);
                f.Equal(100 + i, PlayerPrefs.GetInt(hostile[i]), "hostile key " + i);
            }
            PlayerPrefs.SetString("nothing", null);
            f.Equal("", PlayerPrefs.GetString("nothing", "x"), "a null string is stored empty");
            PlayerPrefs.Save();
            return f.Text();
        }

        public static string PlayerPrefsAfterDeleteAll()
        {
            Failures f = new Failures();
            PlayerPrefs.DeleteAll();
            f.Check(!PlayerPrefs.HasKey("volume") && !PlayerPrefs.HasKey("name"), "DeleteAll");
            f.Equal(3, PlayerPrefs.GetInt("volume", 3), "default after DeleteAll");
            return f.Text();
        }

        public static string PlayerPrefsRefused()
        {
            Failures f = new Failures();
            f.Throws<PlayerPrefsException>(() => PlayerPrefs.SetInt("k", 1), "Could not store preference value", "SetInt");
            f.Throws<PlayerPrefsException>(() => PlayerPrefs.SetString("k", "v"), "Could not store preference value", "SetString");
            return f.Text();
        }

        public static string SystemInformation()
        {
            return string.Join("|", new string[] {
                SystemInfo.operatingSystem, SystemInfo.processorType, SystemInfo.processorCount.ToString(),
                SystemInfo.systemMemorySize.ToString(), SystemInfo.graphicsMemorySize.ToString(),
                SystemInfo.graphicsDeviceName, SystemInfo.graphicsDeviceVendor, SystemInfo.graphicsDeviceID.ToString(),
                SystemInfo.graphicsDeviceVendorID.ToString(), SystemInfo.graphicsDeviceVersion,
                SystemInfo.graphicsShaderLevel.ToString(), SystemInfo.graphicsPixelFillrate.ToString(),
                SystemInfo.supportsShadows.ToString(), SystemInfo.supportsRenderTextures.ToString(),
                SystemInfo.supportsImageEffects.ToString(), SystemInfo.supportsVertexPrograms.ToString(),
                SystemInfo.SupportsRenderTextureFormat(RenderTextureFormat.Depth).ToString(),
                SystemInfo.SupportsRenderTextureFormat((RenderTextureFormat)99).ToString(),
                SystemInfo.deviceUniqueIdentifier, SystemInfo.deviceName, SystemInfo.deviceModel });
        }

        public static string OtherBaseClassMembers()
        {
            Failures f = new Failures();
            f.Equal(-1, LayerMask.NameToLayer("No Such Layer"), "NameToLayer unknown");
            f.Equal(-1, LayerMask.NameToLayer(null), "NameToLayer null");
            f.Equal("", LayerMask.LayerToName(40), "LayerToName beyond 31");
            f.Equal("", LayerMask.LayerToName(-1), "LayerToName negative");
            f.Check(!Profiler.supported && !Profiler.enabled && Profiler.logFile == null && Profiler.usedHeapSize == 0, "profiler");
            Profiler.BeginSample("sample");
            Profiler.EndSample();
            Profiler.enabled = true;
            Profiler.logFile = "profile.log";
            f.Check(!Profiler.enabled, "the profiler stays off");
            f.Throws<KorvuException>(() => KorvuEngineInternal.Reproduction.CaptureScreenshot(),
                                     "This method only works with internal development builds.", "CaptureScreenshot");
            f.Check(Resources.LoadAssetAtPath("Assets/x.png", typeof(Object)) == null, "LoadAssetAtPath");
            f.Check(AssetBundle.CreateFromMemory(null) == null, "CreateFromMemory(null)");
            f.Throws<NullReferenceException>(() => Resources.Load("x", null), "", "Load with a null type");
            f.Throws<NullReferenceException>(() => Resources.LoadAll("x", null), "", "LoadAll with a null type");
            return f.Text();
        }

        public static AsyncOperation UnloadUnused()
        {
            return Resources.UnloadUnusedAssets();
        }

        public static string ResourceNames(string path, Type type)
        {
            Object found = Resources.Load(path, type);
            return found == null ? "null" : found.name + ":" + found.GetType().Name;
        }

        public static string ResourceNamesAll(string path, Type type)
        {
            List<string> names = new List<string>();
            foreach (Object found in Resources.LoadAll(path, type))
                names.Add(found.name + ":" + found.GetType().Name);
            return string.Join(",", names.ToArray()) + "/" + Resources.LoadAll(path, type).GetType().GetElementType().Name;
        }

        public static string TextOf(TextAsset asset)
        {
            return asset.text;
        }

        public static byte[] BytesOf(TextAsset asset)
        {
            return asset.bytes;
        }

        public static string BundleContentsTraced(AssetBundle bundle)
        {
            try
            {
                return BundleContents(bundle);
            }
            catch (Exception e)
            {
                return e.ToString();
            }
        }

        public static string BundleContents(AssetBundle bundle)
        {
            Failures f = new Failures();
            f.Check(bundle.Contains("Notes") && bundle.Contains("notes"), "Contains without case");
            f.Check(!bundle.Contains("nothing"), "Contains of a missing name");
            f.Equal("Notes", bundle.mainAsset.name, "main asset");
            Object notes = bundle.Load("NOTES", typeof(TextAsset));
            f.Check(notes is TextAsset && notes.name == "Notes", "Load by type");
            f.Check(bundle.Load("Notes", typeof(AssetBundle)) == null, "Load of another type");
            f.Check(bundle.Load("nothing") == null, "Load of a missing name");
            f.Throws<NullReferenceException>(() => bundle.Load("Notes", null), "", "Load with a null type");
            f.Throws<NullReferenceException>(() => bundle.LoadAll(null), "", "LoadAll with a null type");
            Object[] texts = bundle.LoadAll(typeof(TextAsset));
            f.Equal(2, texts.Length, "LoadAll count");
            f.Check(texts is TextAsset[], "LoadAll array type");
            AssetBundleRequest request = bundle.LoadAsync("Notes", typeof(TextAsset));
            f.Check(request != null && request.asset == notes, "the request's asset");
            return f.Text();
        }

        // The main asset's name and the text of the asset "notes".
        public static string BundleText(AssetBundle bundle)
        {
            TextAsset notes = (TextAsset)bundle.Load("notes", typeof(TextAsset));
            return bundle.mainAsset.name + ":" + notes.text;
        }

        public static void UnloadBundle(AssetBundle bundle, bool all)
        {
            bundle.Unload(all);
        }

        public static AssetBundleCreateRequest CreateBundle(byte[] bytes)
        {
            return AssetBundle.CreateFromMemory(bytes);
        }

        public static AssetBundle BundleOf(AssetBundleCreateRequest request)
        {
            return request.assetBundle;
        }

        public static string NewScriptableObject()
        {
            Failures f = new Failures();
            ProbeAsset asset = new ProbeAsset();
            f.Check(asset != null, "new gives a usable object");
            asset.SetDirty();
            ProbeAsset made = (ProbeAsset)ScriptableObject.CreateInstance(typeof(ProbeAsset));
            made.SetDirty();
            Object.DestroyImmediate(made);
            f.Throws<NullReferenceException>(() => made.SetDirty(), "", "SetDirty of a destroyed object");
            Object.DestroyImmediate(asset);
            return f.Text();
        }
    }

    public class ProbeAsset : ScriptableObject
    {
    }
}
