#pragma once
// Fixed-function texture stages as texture-environment combiners (ARB_texture_env_combine, with
// ATI_texture_env_combine3 or NV_texture_env_combine4 for three-argument operations).
//
// A stage's colour and alpha each come as one 32-bit combiner word:
//   bits 0-1 source of argument 1 (previous, texture, constant, primary colour), 2-7 its operand,
//   8-15 the operation byte, 16-17 source of argument 0, 18-23 its operand, 24-31 the scale.
// An operation byte below 0x80 is a two-argument operation (replace, modulate, add, add signed,
// subtract, interpolate, dot3 rgb, dot3 rgba); with bit 7 set, bits 5-6 choose lerp,
// multiply-add, multiply-signed-add or multiply-subtract, bits 0-1 the third argument's source and
// bit 3 its operand (one minus source alpha, else source alpha).

#include <cstdint>

#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

// A cached combiner word that matches no word, so the next application programs the unit.
constexpr uint32_t kGLCombinerWordInvalid = 0xFFFFFFFFu;

// Whether this device can run stages with these colour words and texture dimensions (count, then
// one word and one dimension per stage): refused for more stages than texture units, a dot3 stage
// without dot3, a three-argument operation other than lerp that neither combine3 nor (for all but
// multiply-subtract) combine4 can do, or a texture dimension the device lacks.
bool CanCreateCombinerStagesGL(int count, const uint32_t* colorWords, const TextureDimension* dimensions);

// Programs the active unit's combiner for the words; each half is sent only when its word differs
// from the unit's cached word, which is updated.
void ApplyGLCombiner(uint32_t& cachedColor, uint32_t& cachedAlpha, uint32_t color, uint32_t alpha);
