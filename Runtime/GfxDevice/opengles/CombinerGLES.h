#pragma once
// Fixed-function texture stages as the texture-environment combiner of OpenGL ES 1.1. The stage
// words are those of the desktop combiners (Runtime/GfxDevice/opengl/CombinerGL.h); OpenGL ES 1.1
// has the two-argument operations (dot3 included) and, of the three-argument ones, only lerp.

#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

// A cached combiner word that matches no word, so the next application programs the unit.
constexpr uint32_t kGLESCombinerWordInvalid = 0xFFFFFFFFu;

// Whether the device can run stages with these colour words and texture dimensions: refused for
// more stages than units, a three-argument operation other than lerp, or a dimension the device
// lacks.
bool CanCreateCombinerStagesGLES(int count, const uint32_t* colorWords, const TextureDimension* dimensions);

// Programs the active unit's combiner: the colour half when its word differs from the cached one,
// the alpha half likewise; a dot3 colour word takes the alpha word into the cache unprogrammed,
// since dot3 writes alpha too.
void ApplyGLESCombiner(uint32_t& cachedColor, uint32_t& cachedAlpha, uint32_t color, uint32_t alpha);
