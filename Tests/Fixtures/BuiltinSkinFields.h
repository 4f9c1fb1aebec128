#pragma once
// The stored fields of the built-in game skin, written without the managed runtime: the fields of
// the managed GUISkin in their declaration order, its styles referring to the skin textures of the
// built-in resource file by path ID. The values are those of the skin the GUI makes in code when
// the built-in skin is missing.

#include <cstdint>
#include <vector>

std::vector<uint8_t> BuiltinSkinFieldBytes();
