#pragma once
// The binding layer's boolean: a 16-bit integer, true when not zero.
#include <cstdint>

typedef int16_t ScriptingBool;
