/*
 * Turns a list of world-space points into triangle-strip vertices in a single pass. Each step
 * brings one more point into camera space, derives a sideways offset from the segment and the view
 * ray, and writes a vertex on either side of the current point. Width and colour follow the
 * point's index, not the distance travelled, so unevenly spaced points still get even steps of t.
 */
#include "Runtime/Filters/Misc/LineBuilder.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/FloatConversion.h"

namespace
{
// v times 1 / magnitude; the zero vector (squared magnitude exactly 0) stays zero.
Vector2f NormalizeSafe2(const Vector2f& v)
{
    const float sqrMag = SqrMagnitude(v);
    if (sqrMag == 0.0f)
        return Vector2f::zero;
    return v * (1.0f / std::sqrt(sqrMag));
}

// The colour's bytes r, g, b, a as one little-endian word.
uint32_t ColorWord(const Color32& c)
{
    return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
}

// Two 8-bit channel pairs at a time, each blended by f / 256.
Color32 GradientColor(const Color32* gradient, float t)
{
    // t must lie in 0 to 1. Scaling by 262143 (0x3FFFF) keeps k >> 16 at 3 or less, so the read of
    // the next entry stays within five colours. At t = 0.5, k is 131071: entry 1 with f = 255,
    // just short of entry 2.
    const uint32_t k = uint32_t(t * 262143.0f);
    const uint32_t e0 = ColorWord(gradient[k >> 16]);
    const uint32_t e1 = ColorWord(gradient[(k >> 16) + 1]);
    const uint32_t f = (k >> 8) & 255u;
    // Red and blue share one word. A negative difference wraps around, and adding e0 back and
    // masking cancels the borrow.
    const uint32_t low = ((((e1 & 0x00FF00FFu) - (e0 & 0x00FF00FFu)) * f >> 8) + (e0 & 0x00FF00FFu)) & 0x00FF00FFu;
    // Green and alpha are shifted down before the multiply, so the product lands back in their own
    // bytes.
    const uint32_t high = ((((e1 >> 8) & 0x00FF00FFu) - ((e0 & 0xFF00FF00u) >> 8)) * f + (e0 & 0xFF00FF00u)) & 0xFF00FF00u;
    const uint32_t word = low | high;
    return Color32(uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24));
}

uint8_t LerpChannel(uint8_t a, uint8_t b, float t)
{
    return NormalizedFloatToByte(float(a) / 255.0f * (1.0f - t) + float(b) / 255.0f * t);
}

Vector3f ToCamera(const Matrix4x4f& m, const Vector3f& p)
{
    const float* d = m.m_Data;
    return Vector3f(d[0] * p.x + d[4] * p.y + d[8] * p.z + d[12], d[1] * p.x + d[5] * p.y + d[9] * p.z + d[13],
                    d[2] * p.x + d[6] * p.y + d[10] * p.z + d[14]);
}
} // namespace

// Takes x and y of the cross product p × d. The eye is the camera-space origin, so p is the view
// ray and the result is perpendicular to both. A segment pointing straight at the eye, or one of
// zero length, gives a zero vector and the ribbon narrows to nothing there.
Vector2f CalcLineSideVector(const Vector3f& d, const Vector3f& p, float halfWidth)
{
    return NormalizeSafe2(Vector2f(d.z * p.y - d.y * p.z, d.x * p.z - d.z * p.x)) * halfWidth;
}

void BuildLineStrip(LineParameters& parameters, const Vector3f* points, int count)
{
    if (count < 2)
        return;
    const bool swapRedBlue = gGraphicsCaps.usesBGRAVertexColors;
    LineVertex* out = parameters.outVertices;
    Vector3f p = ToCamera(parameters.cameraTransform, points[0]);
    Vector3f next = p;
    Vector3f direction;
    for (int i = 0; i < count; i++)
    {
        const float t = float(i) / float(count - 1);
        // The last point keeps the direction of the point before it.
        if (i + 1 < count)
        {
            next = ToCamera(parameters.cameraTransform, points[i + 1]);
            direction = p - next;
        }
        // Widths 1 and 3 at t = 0.5 give a width of 2, so 1 to each side.
        const float halfWidth = (parameters.endWidth * t + (1.0f - t) * parameters.startWidth) * 0.5f;
        const Vector2f side = CalcLineSideVector(direction, p, halfWidth);

        Color32 color;
        if (parameters.gradient != nullptr)
            color = GradientColor(parameters.gradient, t);
        else
        {
            const Color32& a = parameters.startColor;
            const Color32& b = parameters.endColor;
            color = Color32(LerpChannel(a.r, b.r, t), LerpChannel(a.g, b.g, t), LerpChannel(a.b, b.b, t), LerpChannel(a.a, b.a, t));
        }
        if (swapRedBlue)
            std::swap(color.r, color.b);

        out[2 * i].position = Vector3f(p.x - side.x, p.y - side.y, p.z);
        out[2 * i].color = color;
        out[2 * i].uv = Vector2f(t, 1.0f);
        out[2 * i + 1].position = Vector3f(p.x + side.x, p.y + side.y, p.z);
        out[2 * i + 1].color = color;
        out[2 * i + 1].uv = Vector2f(t, 0.0f);
        // The bounds take the untransformed point and are only grown here, so the caller sets
        // their starting value.
        parameters.bounds.Encapsulate(points[i]);
        p = next;
    }
}
