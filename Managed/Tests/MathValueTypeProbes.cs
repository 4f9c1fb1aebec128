using System;
using KorvuEngine;

namespace KorvuTests
{
    // The managed members of the math value types, where they tend to go wrong: degenerate inputs,
    // round-off at the edges of a domain, overshooting, wrapping of negative values and formatting.
    // Each probe answers the checks that failed, empty when all held.
    public static class MathValueTypeProbes
    {
        private const float tol = 1e-5f;

        public static string Vectors()
        {
            Failures f = new Failures();

            // Normalising: a vector shorter than the epsilon gives exactly zero, never NaN or a blow-up.
            f.Near(Vector3.zero, new Vector3(1e-6f, 0f, 0f).normalized, 0f, "near-zero Vector3 normalized");
            f.Near(Vector3.zero, Vector3.Normalize(Vector3.zero), 0f, "zero Vector3 Normalize");
            Vector3 v = new Vector3(0f, 3e-6f, 0f);
            v.Normalize();
            f.Near(Vector3.zero, v, 0f, "near-zero Vector3 Normalize in place");
            f.Near(Vector2.zero, new Vector2(0f, 5e-6f).normalized, 0f, "near-zero Vector2 normalized");
            f.Check(new Vector4(1e-6f, 0f, 0f, 1e-6f).normalized == Vector4.zero && new Vector4(1e-6f, 0f, 0f, 0f).normalized.x == 0f,
                    "near-zero Vector4 normalized");
            f.Near(new Vector3(0.6f, 0.8f, 0f), new Vector3(3f, 4f, 0f).normalized, tol, "normalized 3-4-5");
            f.Near(5f, new Vector3(3f, 4f, 0f).magnitude, 0f, "magnitude");
            f.Near(25f, new Vector3(3f, 4f, 0f).sqrMagnitude, 0f, "sqrMagnitude");
            f.Near(new Vector3(0f, 0.6f, 0.8f), (Vector3)new Vector4(0f, 3f, 4f, 0f).normalized, tol, "Vector4 normalized");

            // Angle clamps the dot product of the unit vectors, which round-off can push past 1 (the
            // count shows that the vectors here include such cases).
            int beyondOne = 0;
            for (int i = 1; i <= 1000; i++)
            {
                Vector3 a = new Vector3(i * 0.37f, i * 0.11f + 1f, -i * 0.73f);
                if (Vector3.Dot(a.normalized, a.normalized) > 1f || Vector3.Dot(a.normalized, -a.normalized) < -1f)
                    beyondOne++;
                float same = Vector3.Angle(a, a);
                float opposite = Vector3.Angle(a, -a);
                if (!(same <= 0.05f) || !(Math.Abs(opposite - 180f) <= 0.05f))
                {
                    f.Check(false, "Angle of " + a.ToString("R") + ": " + same + ", " + opposite);
                    break;
                }
            }
            f.Check(beyondOne > 0, "no unit dot product beyond 1 among the vectors");
            f.Near(90f, Vector3.Angle(Vector3.right, Vector3.forward), tol, "Angle right forward");
            f.Near(45f, Vector2.Angle(Vector2.right, Vector2.one), 1e-4f, "Vector2 Angle");
            f.Check(!float.IsNaN(Vector2.Angle(new Vector2(0.3f, 0.7f), new Vector2(0.3f, 0.7f))), "Vector2 Angle of itself");

            // MoveTowards stops at the target instead of passing it.
            f.Near(new Vector3(1f, 0f, 0f), Vector3.MoveTowards(Vector3.zero, new Vector3(1f, 0f, 0f), 5f), 0f, "MoveTowards past the target");
            f.Near(new Vector3(0.6f, 0.8f, 0f), Vector3.MoveTowards(Vector3.zero, new Vector3(3f, 4f, 0f), 1f), tol, "MoveTowards one step");
            f.Near(Vector3.one, Vector3.MoveTowards(Vector3.one, Vector3.one, 0f), 0f, "MoveTowards onto itself");
            f.Near(new Vector2(2f, 0f), Vector2.MoveTowards(Vector2.zero, new Vector2(2f, 0f), 2.5f), 0f, "Vector2 MoveTowards");
            f.Check(Vector4.MoveTowards(Vector4.zero, Vector4.one, 10f) == Vector4.one, "Vector4 MoveTowards");

            // Arithmetic and the fixed directions (the engine's axes are left-handed: right x up = forward).
            f.Near(Vector3.forward, Vector3.Cross(Vector3.right, Vector3.up), 0f, "Cross");
            f.Near(32f, Vector3.Dot(new Vector3(1f, 2f, 3f), new Vector3(4f, 5f, 6f)), 0f, "Dot");
            f.Near(new Vector3(2f, 1f, 0.5f), new Vector3(4f, 2f, 1f) / 2f, 0f, "division");
            f.Near(new Vector3(-3f, 0f, 3f), 3f * (Vector3.back * -1f + Vector3.left) - Vector3.zero, 0f, "operators");
            f.Near(5f, Vector3.Distance(Vector3.zero, new Vector3(0f, -3f, 4f)), 0f, "Distance");
            f.Near(new Vector3(1f, 1f, 0f), Vector3.Reflect(new Vector3(1f, -1f, 0f), Vector3.up), 0f, "Reflect");
            f.Near(new Vector3(0f, 2f, 0f), Vector3.Project(new Vector3(1f, 2f, 3f), new Vector3(0f, 5f, 0f)), tol, "Project");
            f.Near(Vector3.zero, Vector3.Project(Vector3.one, Vector3.zero), 0f, "Project onto zero");
            f.Near(new Vector3(1.5f, 2f, 0f), Vector3.ClampMagnitude(new Vector3(3f, 4f, 0f), 2.5f), tol, "ClampMagnitude long");
            f.Near(new Vector3(1f, 1f, 0f), Vector3.ClampMagnitude(new Vector3(1f, 1f, 0f), 2.5f), 0f, "ClampMagnitude short");
            f.Near(new Vector3(5f, 10f, 15f), Vector3.Lerp(Vector3.zero, new Vector3(5f, 10f, 15f), 2f), 0f, "Lerp clamps t");
            f.Near(new Vector3(4f, 10f, 18f), Vector3.Scale(new Vector3(1f, 2f, 3f), new Vector3(4f, 5f, 6f)), 0f, "Scale");
            f.Near(new Vector3(1f, -2f, 3f), Vector3.Min(new Vector3(1f, 2f, 3f), new Vector3(4f, -2f, 6f)), 0f, "Min");
            f.Near(new Vector3(4f, 2f, 6f), Vector3.Max(new Vector3(1f, 2f, 3f), new Vector3(4f, -2f, 6f)), 0f, "Max");

            // Equality is approximate, Equals exact.
            f.Check(new Vector3(1f, 2f, 3f) == new Vector3(1f, 2f, 3.000001f), "== within the epsilon");
            f.Check(new Vector3(1f, 2f, 3f) != new Vector3(1f, 2f, 3.001f), "!= beyond the epsilon");
            f.Check(!new Vector3(1f, 2f, 3f).Equals(new Vector3(1f, 2f, 3.000001f)), "Equals is exact");
            f.Check(new Vector2(1f, 2f) == new Vector2(1f, 2.000001f) && new Vector2(1f, 2f) != new Vector2(1f, 2.1f), "Vector2 ==");

            // Indexers and conversions.
            Vector3 indexed = new Vector3(7f, 8f, 9f);
            indexed[2] = 10f;
            f.Check(indexed[0] == 7f && indexed[1] == 8f && indexed.z == 10f, "Vector3 indexer");
            f.Throws<IndexOutOfRangeException>(() => { float unused = indexed[3]; }, "Invalid Vector3 index!", "Vector3 index 3");
            f.Throws<IndexOutOfRangeException>(() => { Vector4 four = Vector4.one; four[-1] = 0f; }, "Invalid Vector4 index!", "Vector4 index -1");
            Vector3 fromTwo = new Vector2(1f, 2f);
            Vector2 fromThree = new Vector3(1f, 2f, 3f);
            f.Near(new Vector3(1f, 2f, 0f), fromTwo, 0f, "Vector2 to Vector3");
            f.Near(new Vector3(1f, 2f, 0f), fromThree, 0f, "Vector3 to Vector2");
            return f.Text();
        }

        public static string Rotations()
        {
            Failures f = new Failures();
            Quaternion[] rotations =
            {
                Quaternion.identity,
                Quaternion.AngleAxis(90f, Vector3.up),
                Quaternion.AngleAxis(-37f, new Vector3(1f, 2f, 3f)),
                Quaternion.Euler(10f, 200f, -75f),
                Quaternion.AngleAxis(179.5f, new Vector3(-4f, 0.5f, 1f)),
            };
            Vector3[] points = { Vector3.forward, new Vector3(1f, -2f, 3f), new Vector3(-100f, 0.25f, 7f) };

            // Quaternion * Vector3 rotates as the engine's own rotation matrix does.
            foreach (Quaternion q in rotations)
            {
                Matrix4x4 native = Matrix4x4.TRS(Vector3.zero, q, Vector3.one);
                foreach (Vector3 p in points)
                    f.Near(native.MultiplyVector(p), q * p, 1e-4f, "q * p against the engine's rotation, q " + q.ToString("R") + ", p " + p);
            }
            f.Near(Vector3.right, Quaternion.AngleAxis(90f, Vector3.up) * Vector3.forward, tol, "90 about up turns forward to right");
            f.Near(Vector3.right, Quaternion.Euler(0f, 90f, 0f) * Vector3.forward, tol, "Euler yaw");

            // Quaternion * Quaternion applies the right-hand rotation first.
            Quaternion a = rotations[2];
            Quaternion b = rotations[3];
            Vector3 point = points[1];
            f.Near((a * b) * point, a * (b * point), 1e-4f, "(a * b) * p = a * (b * p)");
            f.Near(Quaternion.AngleAxis(180f, Vector3.up), rotations[1] * rotations[1], tol, "90 twice");
            f.Near(Quaternion.identity, a * Quaternion.Inverse(a), tol, "q * inverse");

            // Equality by the dot product: the same rotation, not the opposite sign.
            Quaternion negated = new Quaternion(-a.x, -a.y, -a.z, -a.w);
            f.Check(a == new Quaternion(a.x, a.y, a.z, a.w + 1e-7f), "== within the epsilon");
            f.Check(a != negated, "-q != q");
            f.Check(a != b, "different rotations");

            // Angle: 0..180, the negated quaternion is the same rotation, no NaN from a dot a hair above 1.
            f.Near(90f, Quaternion.Angle(Quaternion.identity, rotations[1]), 1e-3f, "Angle 90");
            f.Near(0f, Quaternion.Angle(a, negated), 1e-3f, "Angle to -q");
            foreach (Quaternion q in rotations)
            {
                Quaternion longer = new Quaternion(q.x * 1.0001f, q.y * 1.0001f, q.z * 1.0001f, q.w * 1.0001f);
                f.Near(0f, Quaternion.Angle(q, longer), 0f, "Angle clamps the dot product, q " + q.ToString("R"));
            }
            f.Near(0.5f, Quaternion.Dot(new Quaternion(0.5f, 0f, 0f, 0f), new Quaternion(1f, 0f, 0f, 2f)), 0f, "Dot");

            // Euler angles through the engine, in degrees.
            Quaternion turned = Quaternion.identity;
            turned.eulerAngles = new Vector3(0f, 30f, 0f);
            f.Near(new Vector3(0f, 30f, 0f), turned.eulerAngles, 1e-3f, "eulerAngles round trip");
            return f.Text();
        }

        public static string MatricesBoxesColoursRects()
        {
            Failures f = new Failures();

            // Matrix4x4: [row, column] is the mRC field; products compose transforms right to left.
            Matrix4x4 trs = Matrix4x4.TRS(new Vector3(1f, 2f, 3f), Quaternion.AngleAxis(90f, Vector3.up), new Vector3(2f, 2f, 2f));
            f.Check(trs[1, 3] == trs.m13 && trs[2, 0] == trs.m20 && trs[14] == trs.m23 && trs[3] == trs.m30, "indexers follow the fields");
            f.Check(trs.GetColumn(3) == new Vector4(1f, 2f, 3f, 1f), "GetColumn of the translation");
            f.Check(trs.GetRow(3) == new Vector4(0f, 0f, 0f, 1f), "GetRow of the bottom row");
            f.Near(new Vector3(3f, 2f, 3f), trs.MultiplyPoint3x4(Vector3.forward), tol, "MultiplyPoint3x4");
            f.Near(new Vector3(2f, 0f, 0f), trs.MultiplyVector(Vector3.forward), tol, "MultiplyVector leaves out the translation");
            Matrix4x4 other = Matrix4x4.TRS(new Vector3(-5f, 0f, 1f), Quaternion.Euler(30f, 0f, 10f), new Vector3(1f, 3f, 0.5f));
            Vector3 p = new Vector3(0.5f, -1f, 4f);
            f.Near(trs.MultiplyPoint3x4(other.MultiplyPoint3x4(p)), (trs * other).MultiplyPoint3x4(p), 1e-4f, "product composes");
            f.Near(p, (trs * trs.inverse).MultiplyPoint(p), 1e-4f, "m * inverse");
            Vector4 column = (trs * other) * new Vector4(p.x, p.y, p.z, 1f);
            f.Near((trs * other).MultiplyPoint3x4(p), column, 1e-4f, "matrix * Vector4");
            Matrix4x4 projective = Matrix4x4.identity;
            projective.m30 = 1f; // w = x + 1
            f.Near(new Vector3(0.5f, 1f, 1.5f), projective.MultiplyPoint(new Vector3(1f, 2f, 3f)), tol, "MultiplyPoint divides by w");
            f.Near(new Vector3(1f, 2f, 3f), projective.MultiplyPoint3x4(new Vector3(1f, 2f, 3f)), 0f, "MultiplyPoint3x4 ignores w");
            Matrix4x4 rows = Matrix4x4.zero;
            rows.SetRow(1, new Vector4(1f, 2f, 3f, 4f));
            rows.SetColumn(3, new Vector4(5f, 6f, 7f, 8f));
            f.Check(rows.m10 == 1f && rows.m13 == 6f && rows.m03 == 5f && rows.m33 == 8f && rows.GetRow(1) == new Vector4(1f, 2f, 3f, 6f), "SetRow / SetColumn");
            f.Throws<IndexOutOfRangeException>(() => { float unused = rows[4, 0]; }, "Invalid matrix index!", "matrix row 4");

            // Bounds
            Bounds box = new Bounds(new Vector3(1f, 2f, 3f), new Vector3(2f, 4f, 6f));
            f.Near(Vector3.zero, box.min, 0f, "min");
            f.Near(new Vector3(2f, 4f, 6f), box.max, 0f, "max");
            f.Near(new Vector3(2f, 4f, 6f), box.size, 0f, "size");
            box.Encapsulate(new Vector3(5f, -1f, 1f));
            f.Near(new Vector3(0f, -1f, 0f), box.min, 0f, "Encapsulate min");
            f.Near(new Vector3(5f, 4f, 6f), box.max, 0f, "Encapsulate max");
            f.Check(box.Contains(new Vector3(5f, -1f, 1f)) && !box.Contains(new Vector3(5.1f, 0f, 1f)), "Contains after Encapsulate");
            box.Expand(2f);
            f.Near(new Vector3(7f, 7f, 8f), box.size, 0f, "Expand grows the size");
            f.Near(new Vector3(-1f, -2f, -1f), box.min, 0f, "Expand on both sides");
            box.Encapsulate(new Bounds(new Vector3(10f, 0f, 0f), Vector3.one));
            f.Near(new Vector3(10.5f, 5f, 7f), box.max, 0f, "Encapsulate a box");
            box.min = Vector3.zero;
            f.Near(new Vector3(10.5f, 5f, 7f), box.max, 0f, "setting min keeps max");
            f.Near(4f, box.SqrDistance(new Vector3(-2f, 1f, 1f)), tol, "SqrDistance");

            // Colour
            f.Check(Color.red * 0.5f == new Color(0.5f, 0f, 0f, 0.5f), "colour * float scales alpha too");
            f.Check(Color.white * Color.cyan == Color.cyan && Color.white - Color.cyan == new Color(1f, 0f, 0f, 0f), "colour products");
            f.Check(Color.Lerp(Color.black, Color.white, 3f) == Color.white, "Lerp clamps t");
            f.Near(1f, Color.white.grayscale, tol, "white grayscale");
            f.Near(0.587f, Color.green.grayscale, tol, "green grayscale");
            f.Check(Color.clear.a == 0f && Color.gray == Color.grey, "named colours");

            // Rect: moving an edge keeps the opposite one; the far edges are outside.
            Rect rect = new Rect(10f, 20f, 30f, 40f);
            f.Near(new Vector3(25f, 40f, 0f), rect.center, 0f, "center");
            f.Check(rect.Contains(new Vector2(10f, 20f)) && !rect.Contains(new Vector2(40f, 30f)) && !rect.Contains(new Vector2(20f, 60f)),
                    "Contains includes the near edges only");
            rect.xMin = 0f;
            rect.yMax = 100f;
            f.Check(rect.xMax == 40f && rect.width == 40f && rect.y == 20f && rect.height == 80f, "edge setters");
            f.Check(Rect.MinMaxRect(1f, 2f, 4f, 8f) == new Rect(1f, 2f, 3f, 6f), "MinMaxRect");
            return f.Text();
        }

        public static string ScalarRoutines()
        {
            Failures f = new Failures();
            float[][] cases =
            {
                // { Repeat(t, length), t, length }
                new[] { 2f, -1f, 3f }, new[] { 1f, 7f, 3f }, new[] { 0f, -3f, 3f }, new[] { 0.5f, 0.5f, 3f }, new[] { 2.5f, -7.5f, 5f },
            };
            foreach (float[] c in cases)
                f.Near(c[0], Mathf.Repeat(c[1], c[2]), tol, "Repeat(" + c[1] + ", " + c[2] + ")");
            float[][] pingPong =
            {
                // { PingPong(t, length), t, length }
                new[] { 1f, -1f, 3f }, new[] { 2f, 4f, 3f }, new[] { 0f, 6f, 3f }, new[] { 2f, -4f, 3f }, new[] { 3f, 3f, 3f }, new[] { 1.5f, 1.5f, 3f },
            };
            foreach (float[] c in pingPong)
                f.Near(c[0], Mathf.PingPong(c[1], c[2]), tol, "PingPong(" + c[1] + ", " + c[2] + ")");
            float[][] deltaAngles =
            {
                // { DeltaAngle(current, target), current, target }
                new[] { 20f, 350f, 10f }, new[] { -20f, 10f, 350f }, new[] { 180f, 0f, 540f }, new[] { -90f, -720f, 270f },
            };
            foreach (float[] c in deltaAngles)
                f.Near(c[0], Mathf.DeltaAngle(c[1], c[2]), tol, "DeltaAngle(" + c[1] + ", " + c[2] + ")");
            f.Near(360f, Mathf.LerpAngle(350f, 10f, 0.5f), tol, "LerpAngle across 0");
            f.Near(355f, Mathf.MoveTowardsAngle(350f, 10f, 5f), tol, "MoveTowardsAngle across 0");

            // MoveTowards does not overshoot, in either direction.
            f.Near(1f, Mathf.MoveTowards(0f, 1f, 5f), 0f, "MoveTowards past the target");
            f.Near(-0.25f, Mathf.MoveTowards(0f, -1f, 0.25f), 0f, "MoveTowards down");

            // Approximately: relative for large values, a few denormal steps at zero.
            object[][] approximately =
            {
                new object[] { 1f, 1.0000001f, true }, new object[] { 1f, 1.00001f, false }, new object[] { 0f, 0f, true },
                new object[] { 0f, float.Epsilon, true }, new object[] { 0f, 1e-30f, false }, new object[] { 1e6f, 1000000.5f, true },
                new object[] { 1e6f, 1000002f, false }, new object[] { -1f, 1f, false },
            };
            foreach (object[] c in approximately)
                f.Equal(c[2], Mathf.Approximately((float)c[0], (float)c[1]), "Approximately(" + ((float)c[0]).ToString("R") + ", " + ((float)c[1]).ToString("R") + ")");

            // SmoothDamp approaches without passing the target, even with a step longer than the smoothing time.
            float current = 0f, velocity = 0f;
            bool passed = false;
            for (int i = 0; i < 100; i++)
            {
                current = Mathf.SmoothDamp(current, 1f, ref velocity, 0.3f, Mathf.Infinity, 0.1f);
                passed |= current > 1f;
            }
            f.Check(!passed && Math.Abs(current - 1f) < 1e-3f, "SmoothDamp settles on the target, got " + current);
            velocity = 0f;
            float longStep = Mathf.SmoothDamp(0f, 1f, ref velocity, 0.1f, Mathf.Infinity, 10f);
            f.Check(longStep <= 1f && longStep > 0.999f, "SmoothDamp with a long step, got " + longStep);
            velocity = 100f;
            f.Near(1f, Mathf.SmoothDamp(0f, 1f, ref velocity, 0.3f, Mathf.Infinity, 0.1f), 0f, "SmoothDamp with a fast start stops at the target");
            f.Near(0f, velocity, 0f, "and stops there");
            velocity = 0f;
            float speedLimited = Mathf.SmoothDamp(0f, 100f, ref velocity, 1f, 2f, 0.1f);
            f.Check(speedLimited > 0f && speedLimited <= 0.2f + tol, "SmoothDamp maxSpeed, got " + speedLimited);
            velocity = 0f;
            f.Near(1f, Mathf.SmoothDamp(1f, 1f, ref velocity, 0.3f, Mathf.Infinity, 0f), 0f, "SmoothDamp at rest, zero step");
            f.Check(velocity == 0f, "no NaN velocity from a zero step, got " + velocity);

            // The rest, where their edges lie.
            f.Equal(2, Mathf.RoundToInt(2.5f), "RoundToInt halves to even");
            f.Equal(4, Mathf.RoundToInt(3.5f), "RoundToInt 3.5");
            f.Equal(-2, Mathf.RoundToInt(-2.5f), "RoundToInt -2.5");
            f.Equal(-3, Mathf.FloorToInt(-2.5f), "FloorToInt");
            f.Equal(-2, Mathf.CeilToInt(-2.5f), "CeilToInt");
            f.Equal(1f, Mathf.Sign(0f), "Sign of zero");
            f.Equal(5f, Mathf.Max(1f, 5f, 3f), "Max of params");
            f.Equal(-4, Mathf.Min(3, -4, 8, 0), "Min of int params");
            f.Equal(0f, Mathf.Max(new float[0]), "Max of nothing");
            f.Near(0.75f, Mathf.InverseLerp(10f, 0f, 2.5f), tol, "InverseLerp reversed");
            f.Near(1f, Mathf.InverseLerp(0f, 10f, 20f), 0f, "InverseLerp clamps");
            f.Near(0f, Mathf.InverseLerp(5f, 5f, 7f), 0f, "InverseLerp of an empty range");
            f.Near(10f, Mathf.Lerp(0f, 10f, 1.5f), 0f, "Lerp clamps t");
            f.Near(0.5f, Mathf.SmoothStep(0f, 1f, 0.5f), tol, "SmoothStep half way");
            f.Near(0.15625f, Mathf.SmoothStep(0f, 1f, 0.25f), tol, "SmoothStep eases in");
            f.Equal(1f, Mathf.Clamp01(7f), "Clamp01");
            f.Equal(3, Mathf.Clamp(9, -3, 3), "int Clamp");
            f.Near(90f, Mathf.Atan2(1f, 0f) * Mathf.Rad2Deg, tol, "Atan2 takes y first");
            f.Check(float.IsPositiveInfinity(Mathf.Infinity) && float.IsNegativeInfinity(Mathf.NegativeInfinity) && Mathf.Epsilon > 0f,
                    "constants");
            return f.Text();
        }

        // The texts a script prints, one per line.
        public static string Formatting()
        {
            string[] texts =
            {
                new Vector3(1.26f, -2f, 0.04f).ToString(),
                new Vector2(1f, 2.56f).ToString(),
                new Vector4(0f, 1f, 2f, 3f).ToString(),
                Quaternion.identity.ToString(),
                new Vector3(1.26f, -2f, 0.04f).ToString("F3"),
                Color.red.ToString(),
                new Bounds(Vector3.one, Vector3.one).ToString(),
            };
            return string.Join("\n", texts);
        }
    }
}
