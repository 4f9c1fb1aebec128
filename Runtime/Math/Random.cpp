#include "Runtime/Math/Random.h"

#include <ctime>

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

float RandomRangeFloat(XorshiftRandom& state, float min, float max)
{
    // 1 / (2^23 - 1) as a float: the 23 low bits map onto [0, 1] with both ends reachable.
    const float kInverseMantissaRange = 1.0f / 8388607.0f;
    uint32_t w = state.Next();
    float f = static_cast<float>(w & 0x7FFFFFu) * kInverseMantissaRange;
    return (1.0f - f) * max + f * min;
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
