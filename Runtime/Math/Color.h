#pragma once
// Colours: ColorRGBA (floats, nominal range 0 to 1; serialized as "ColorRGBA") and Color32
// (bytes, stored r, g, b, a).

#include <cstdint>
#include <cstring>

#include "Runtime/Math/FloatConversion.h"

struct ColorRGBA
{
    float r, g, b, a;

    constexpr ColorRGBA() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
    constexpr ColorRGBA(float inR, float inG, float inB, float inA = 1.0f) : r(inR), g(inG), b(inB), a(inA) {}

    void Set(float inR, float inG, float inB, float inA) { r = inR; g = inG; b = inB; a = inA; }

    float& operator[](int i) { return (&r)[i]; }
    const float& operator[](int i) const { return (&r)[i]; }
    const float* GetPtr() const { return &r; }
    float* GetPtr() { return &r; }

    bool operator==(const ColorRGBA& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const ColorRGBA& c) const { return !(*this == c); }
};

inline ColorRGBA operator+(const ColorRGBA& x, const ColorRGBA& y) { return ColorRGBA(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a); }
inline ColorRGBA operator-(const ColorRGBA& x, const ColorRGBA& y) { return ColorRGBA(x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a); }
// Channel-wise product.
inline ColorRGBA operator*(const ColorRGBA& x, const ColorRGBA& y) { return ColorRGBA(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a); }
inline ColorRGBA operator*(const ColorRGBA& c, float s) { return ColorRGBA(c.r * s, c.g * s, c.b * s, c.a * s); }
inline ColorRGBA operator*(float s, const ColorRGBA& c) { return ColorRGBA(c.r * s, c.g * s, c.b * s, c.a * s); }
inline ColorRGBA operator/(const ColorRGBA& c, float s) { return ColorRGBA(c.r / s, c.g / s, c.b / s, c.a / s); }

// t b + (1 - t) a on each channel, each product rounded first; t is not clamped.
inline ColorRGBA Lerp(const ColorRGBA& a, const ColorRGBA& b, float t)
{
    float s = 1.0f - t;
    return ColorRGBA(t * b.r + s * a.r, t * b.g + s * a.g, t * b.b + s * a.b, t * b.a + s * a.a);
}

struct Color32
{
    uint8_t r, g, b, a;

    constexpr Color32() : r(0), g(0), b(0), a(0) {}
    constexpr Color32(uint8_t inR, uint8_t inG, uint8_t inB, uint8_t inA) : r(inR), g(inG), b(inB), a(inA) {}

    // Each channel through NormalizedFloatToByte.
    static Color32 FromColorRGBA(const ColorRGBA& c)
    {
        return Color32(NormalizedFloatToByte(c.r), NormalizedFloatToByte(c.g), NormalizedFloatToByte(c.b),
                       NormalizedFloatToByte(c.a));
    }
    // Each byte divided by 255.
    ColorRGBA ToColorRGBA() const { return ColorRGBA(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }

    bool operator==(const Color32& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const Color32& c) const { return !(*this == c); }
};

// The product of two colours, channel by channel: floor(x * y / 255), truncated rather than rounded
// (terrain detail meshes and tree colours are tinted this way).
inline Color32 MultiplyColorRGBA32(const Color32& x, const Color32& y)
{
    return Color32(uint8_t(x.r * y.r / 255), uint8_t(x.g * y.g / 255), uint8_t(x.b * y.b / 255), uint8_t(x.a * y.a / 255));
}

// Copies any four-float record (ColorRGBA, Rectf, Quaternionf, Vector4f).
template <class T>
inline void CopyFloat4(const T& src, T& dst)
{
    static_assert(sizeof(T) == 4 * sizeof(float), "CopyFloat4 copies four-float records");
    std::memcpy(static_cast<void*>(&dst), static_cast<const void*>(&src), sizeof(T));
}
