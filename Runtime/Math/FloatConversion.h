#pragma once
// Scalar helpers and constants shared by the math records: clamping, float comparison,
// rounding to integers and to bytes, and bit scanning.

#include <cmath>
#include <cstdint>
#include <limits>

inline constexpr float kPI = 3.1415927f;
inline constexpr float kHalfPI = 1.5707964f;
inline constexpr float kTwoPI = 6.2831855f;
inline constexpr float kDeg2Rad = kPI / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPI;
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

inline float Deg2Rad(float degrees) { return degrees * kDeg2Rad; }
inline float Rad2Deg(float radians) { return radians * kRad2Deg; }

// 0 below 0, 1 above 1, else x (not-a-number passes through).
inline float Clamp01(float x)
{
    if (x < 0.0f)
        return 0.0f;
    if (x > 1.0f)
        return 1.0f;
    return x;
}

// min when min > x, else max when max < x, else x.
inline float ClampFloat(float x, float min, float max)
{
    if (min > x)
        return min;
    if (max < x)
        return max;
    return x;
}

// The lesser (greater) of two floats; on a tie (or an unordered pair) the first.
inline const float& MinFloatRef(const float& a, const float& b) { return b < a ? b : a; }
inline const float& MaxFloatRef(const float& a, const float& b) { return b > a ? b : a; }

// True when |a - b|, computed as a float, is strictly below epsilon.
inline bool FloatsNearlyEqual(float a, float b, float epsilon)
{
    return std::fabs(a - b) < epsilon;
}

// x + 0.5 rounded to float, then truncated toward zero: -1.7 gives -1, 2.5 gives 3, -2.5 gives -2.
inline int RoundfToInt(float x)
{
    float shifted = x + 0.5f;
    return static_cast<int>(shifted);
}

// Index of the highest set bit (0 to 31), -1 for 0. The search halves to 16, 8 and 4 bits and
// finishes with a table over the last four.
inline int HighestBit(uint32_t n)
{
    static constexpr int kLastFour[16] = {-1, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
    int base = 0;
    if (n & 0xFFFF0000u)
    {
        base = 16;
        n >>= 16;
    }
    if (n & 0xFF00u)
    {
        base += 8;
        n >>= 8;
    }
    if (n & 0xF0u)
    {
        base += 4;
        n >>= 4;
    }
    return base + kLastFour[n];
}

// A 0..1 float to a byte: clamp, times 255 (rounded to float), plus 0.5 (rounded to float),
// truncated. Not-a-number counts as below the range and gives 0, so the conversion to int
// never sees a value outside [0.5, 255.5].
inline uint8_t NormalizedFloatToByte(float f)
{
    if (!(f >= 0.0f))
        f = 0.0f;
    else if (f > 1.0f)
        f = 1.0f;
    float scaled = f * 255.0f;
    float biased = scaled + 0.5f;
    return static_cast<uint8_t>(static_cast<int>(biased));
}

// True for 1, 2, 4, ... (0 is not a power of two).
inline bool IsPowerOfTwo(uint32_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

// The least power of two not below n; 0 gives 0, and values above 2^31 wrap to 0.
inline uint32_t NextPowerOfTwo(uint32_t n)
{
    n--;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}
