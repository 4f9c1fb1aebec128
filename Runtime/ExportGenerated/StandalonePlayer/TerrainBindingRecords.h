#pragma once
// The block a script hands to TreeRenderer.Render: the camera and lights as managed references,
// then the distances and counts, in the managed struct's order.

#include <cstdint>

#include "Runtime/Mono/MonoTypes.h"

struct TreeRenderArguments
{
    MonoObject* camera;
    MonoArray* lights;
    float meshTreeDistance;
    float billboardDistance;
    float crossFadeLength;
    int32_t maximumMeshTrees;
    int32_t layer;
};
