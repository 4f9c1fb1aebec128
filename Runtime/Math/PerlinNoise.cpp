/*
 * Computes smooth, repeatable noise from a fixed permutation table, without any state.
 * PerlinNoise2D finds the lattice cell of the point, hashes its four corners through Perm, gets a
 * slope value for each from Gradient and blends them with weights from Fade. The pattern is
 * mirrored at both axes, because only absolute coordinates are used, and repeats every 256 units.
 */
#include "Runtime/Math/PerlinNoise.h"

#include <cmath>

namespace
{
// The published permutation of 0 to 255, twice in a row so that index + 1 never wraps.
const int kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// The mask lets callers pass sums beyond the table: index 256 reads entry 0, which is 151.
int Perm(int i)
{
    return kPermutation[i & 255];
}

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1 with zero slope at both ends, so neighbouring cells join
// without visible creases.
float Fade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

float Gradient(int hash, float a, float b)
{
    int k = hash & 15;
    float first = k >= 8 ? b : a;
    float second = k < 4 ? b : (k == 12 || k == 14 ? a : 0.0f);
    return ((k & 1) ? -first : first) + ((k & 2) ? -second : second);
}
}

float PerlinNoise2D(float x, float y)
{
    float ax = std::fabs(x);
    float ay = std::fabs(y);
    // No lattice cell holds an infinite or undefined coordinate.
    if (!std::isfinite(ax) || !std::isfinite(ay))
        return 0.0f;
    float fx = std::floor(ax);
    float fy = std::floor(ay);
    // Beyond 2^31 the integer part only matters through its low 8 bits; fmod keeps it exact.
    int X = static_cast<int>(std::fmod(fx, 256.0f)) & 255;
    int Y = static_cast<int>(std::fmod(fy, 256.0f)) & 255;
    float u = ax - fx;
    float v = ay - fy;
    // Reaches at most 255 + 255 = 510, which Perm folds back into the table.
    int A = Perm(X) + Y;
    int B = Perm(X + 1) + Y;
    float fu = Fade(u);
    float fv = Fade(v);
    // Offsets are measured from each corner, hence the - 1 for the far ones. At whole coordinates
    // u and v are 0 and the result is 0.
    float gA = Gradient(Perm(Perm(A)), u, v);
    float r0 = gA + fu * (Gradient(Perm(Perm(B)), u - 1.0f, v) - gA);
    float gA1 = Gradient(Perm(Perm(A + 1)), u, v - 1.0f);
    float r1 = gA1 + fu * (Gradient(Perm(Perm(B + 1)), u - 1.0f, v - 1.0f) - gA1);
    return r0 + fv * (r1 - r0);
}
