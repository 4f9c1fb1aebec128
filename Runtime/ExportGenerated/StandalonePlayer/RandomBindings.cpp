// KorvuEngine.Random: the script generator (xorshift128, one per process) with values, ranges and
// random points and rotations.

#include "Runtime/ExportGenerated/StandalonePlayer/RandomBindings.gen.h"
#include "Runtime/Export/BindingHelpers.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Math/Vector2.h"

int32_t Random_get_seed()
{
    return static_cast<int32_t>(GetScriptRandom().x);
}

void Random_set_seed(int32_t seed)
{
    GetScriptRandom().Seed(static_cast<uint32_t>(seed));
}

float Random_Range(float min, float max)
{
    return RandomRangeFloat(GetScriptRandom(), min, max);
}

int32_t Random_RandomRangeInt(int32_t min, int32_t max)
{
    return RandomRangeInt(GetScriptRandom(), min, max);
}

float Random_get_value()
{
    return RandomGetFloat(GetScriptRandom());
}

Vector3f Random_get_insideUnitSphere()
{
    return RandomInsideUnitSphere(GetScriptRandom());
}

void Random_GetRandomUnitCircle(Vector2f* output)
{
    *output = RandomInsideUnitCircle(GetScriptRandom());
}

Vector3f Random_get_onUnitSphere()
{
    return RandomOnUnitSphere(GetScriptRandom());
}

Quaternionf Random_get_rotation()
{
    return RandomRotation(GetScriptRandom());
}

// The module's registration, compiled with the bodies so that each boundary inlines the body it calls.
#include "Runtime/ExportGenerated/StandalonePlayer/RandomRegistration.gen.h"
