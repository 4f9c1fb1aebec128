/*
 * Turns raw xorshift steps into floats, integers, points and rotations. The draws advance the
 * state passed in, so their number and order decide what later calls on the same seed return.
 * Shaped draws are built from the 23-bit float draws. The shared generators are handed out by
 * reference, so callers continue one common sequence.
 */
#include "Runtime/Math/Random.h"

#include <cmath>
#include <ctime>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

float RandomRangeFloat(XorshiftRandom& state, float min, float max)
{
    // 1 / (2^23 - 1) as a float: the 23 low bits map onto [0, 1] with both ends reachable.
    const float kInverseMantissaRange = 1.0f / 8388607.0f;
    uint32_t w = state.Next();
    float f = static_cast<float>(w & 0x7FFFFFu) * kInverseMantissaRange;
    // The weights run backwards: low bits of 0 give max and 0x7FFFFF gives min, so swapping them
    // would change seeded sequences.
    return (1.0f - f) * max + f * min;
}

float RandomGetFloat(XorshiftRandom& state)
{
    // (1 + 2^-23) / 2^23, a hair above 1 / 2^23, so that the largest 23-bit value gives 1.
    const double kScale = 1.1920930376163597e-07;
    return static_cast<float>(static_cast<double>(state.Next() & 0x7FFFFFu) * kScale);
}

int32_t RandomRangeInt(XorshiftRandom& state, int32_t min, int32_t max)
{
    if (min < max)
    {
        // Unsigned subtraction keeps wide ranges from overflowing: -2147483648 to 2147483647 gives
        // a span of 4294967295.
        uint32_t span = static_cast<uint32_t>(max) - static_cast<uint32_t>(min);
        return static_cast<int32_t>(static_cast<uint32_t>(min) + state.Next() % span);
    }
    if (min > max)
    {
        uint32_t span = static_cast<uint32_t>(min) - static_cast<uint32_t>(max);
        // Counts down from min, with max still excluded: min 5 and max 2 give a span of 3 and
        // results 5, 4 or 3.
        return static_cast<int32_t>(static_cast<uint32_t>(min) - state.Next() % span);
    }
    return min;
}

Vector3f RandomOnUnitSphere(XorshiftRandom& state)
{
    // A uniform height with a uniform angle spreads points evenly over the sphere's area.
    float z = RandomRangeFloat(state, -1.0f, 1.0f);
    float a = RandomRangeFloat(state, 0.0f, 6.2831855f);
    float r = std::sqrt(1.0f - z * z);
    return Vector3f(std::cos(a) * r, std::sin(a) * r, z);
}

Vector3f RandomInsideUnitSphere(XorshiftRandom& state)
{
    Vector3f p = RandomOnUnitSphere(state);
    // Volume grows with the cube of the radius, so a draw of 0.125 becomes radius 0.5; using the
    // draw directly would crowd the centre.
    float s = static_cast<float>(std::pow(static_cast<double>(RandomGetFloat(state)), static_cast<double>(0.33333334f)));
    return p * s;
}

Vector2f RandomOnUnitCircle(XorshiftRandom& state)
{
    float a = RandomRangeFloat(state, 0.0f, 6.2831855f);
    return Vector2f(std::cos(a), std::sin(a));
}

Vector2f RandomInsideUnitCircle(XorshiftRandom& state)
{
    Vector2f p = RandomOnUnitCircle(state);
    // Area grows with the square of the radius, so a draw of 0.25 becomes radius 0.5.
    float s = std::pow(RandomRangeFloat(state, 0.0f, 1.0f), 0.5f);
    return Vector2f(p.x * s, p.y * s);
}

Quaternionf RandomRotation(XorshiftRandom& state)
{
    Quaternionf q;
    q.x = RandomRangeFloat(state, -1.0f, 1.0f);
    q.y = RandomRangeFloat(state, -1.0f, 1.0f);
    q.z = RandomRangeFloat(state, -1.0f, 1.0f);
    q.w = RandomRangeFloat(state, -1.0f, 1.0f);
    // Four zero draws have no direction and become the identity here.
    q = QuaternionNormalizeSafe(q);
    // q and -q are the same rotation; this picks the one with non-negative w.
    if (q.w < 0.0f)
        q = -q;
    return q;
}

namespace
{
// Constant-initialised, so they are usable from any static initialiser.
XorshiftRandom gEngineRandoms[kEngineRandomCount] = {XorshiftRandom(1), XorshiftRandom(2), XorshiftRandom(3),
                                                     XorshiftRandom(4), XorshiftRandom(5)};
}

XorshiftRandom& GetEngineRandom(int index)
{
    if (index < 0 || index >= kEngineRandomCount)
    {
        ErrorStringMsg("Engine random generator index %d is out of range 0 to %d", index, kEngineRandomCount - 1);
        return gEngineRandoms[0];
    }
    return gEngineRandoms[index];
}

void ReseedEngineRandoms()
{
    // These are the seeds of the static initialiser, so each generator restarts its initial
    // sequence.
    for (int i = 0; i < kEngineRandomCount; i++)
        gEngineRandoms[i].Seed(static_cast<uint32_t>(i + 1));
}

XorshiftRandom& GetScriptRandom()
{
    // Seeded on first use, so a static initialiser of any file may already use it.
    static XorshiftRandom scriptRandom(static_cast<uint32_t>(std::time(nullptr)));
    return scriptRandom;
}

void SeedScriptRandom(uint32_t seed)
{
    // The getter constructs the generator first if needed, so the time seed cannot later overwrite
    // this one.
    GetScriptRandom().Seed(seed);
}

namespace
{
// The first use at the latest happens during static initialisation: the seed is the start-up time.
struct ScriptRandomInitializer
{
    ScriptRandomInitializer() { GetScriptRandom(); }
} gScriptRandomInitializer;
}
