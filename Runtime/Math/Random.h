#pragma once
// The engine's xorshift128 random generator, the five engine-wide generators and the
// script-facing one.

#include <cstdint>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

struct XorshiftRandom
{
    uint32_t x, y, z, w;

    // Seeded with 0 so that a generator is never in the all-zero state.
    constexpr XorshiftRandom() : x(0), y(0), z(0), w(0) { Seed(0); }
    constexpr explicit XorshiftRandom(uint32_t seed) : x(0), y(0), z(0), w(0) { Seed(seed); }

    // x = seed, then each next word is the previous one times 1812433253 plus 1 (mod 2^32).
    constexpr void Seed(uint32_t seed)
    {
        x = seed;
        y = x * 1812433253u + 1u;
        z = y * 1812433253u + 1u;
        w = z * 1812433253u + 1u;
    }

    // One xorshift128 step; returns the new w.
    uint32_t Next()
    {
        uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
};

// One step, then (1 - f) max + f min with f = (w & 0x7FFFFF) / 8388607 in [0, 1]: both ends
// can come out exactly.
float RandomRangeFloat(XorshiftRandom& state, float min, float max);

// One step; the low 23 bits of w times (1 + 2^-23) / 2^23: 0 to 1, both included.
float RandomGetFloat(XorshiftRandom& state);
// min + w mod (max - min) for min < max (max excluded), min - w mod (min - max) for min > max,
// each after one step; min without a step when both are equal.
int32_t RandomRangeInt(XorshiftRandom& state, int32_t min, int32_t max);
// A point on the unit sphere (z, then the angle around it), inside it (radius from the cube root
// of a draw), on the unit circle, inside it (radius from the square root of a draw).
Vector3f RandomOnUnitSphere(XorshiftRandom& state);
Vector3f RandomInsideUnitSphere(XorshiftRandom& state);
Vector2f RandomOnUnitCircle(XorshiftRandom& state);
Vector2f RandomInsideUnitCircle(XorshiftRandom& state);
// Four draws in -1 to 1 (x, y, z, w) normalised, with w made non-negative.
Quaternionf RandomRotation(XorshiftRandom& state);

inline constexpr int kEngineRandomCount = 5;
// Engine-wide generator 0 to 4; an index outside that range is logged and generator 0 is given.
XorshiftRandom& GetEngineRandom(int index);
// Seeds the engine-wide generators with 1 to 5; the level switch calls it.
void ReseedEngineRandoms();
// The generator behind the script API's Random: seeded once, during static initialisation, with
// the current time in whole seconds; a level switch does not re-seed it.
XorshiftRandom& GetScriptRandom();
void SeedScriptRandom(uint32_t seed);
