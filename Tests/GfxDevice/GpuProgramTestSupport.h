#pragma once
// Shared by the GPU program tests of every back-end: the compile errors a shader collected, and the
// device tests' capture of what the log prints while a program is made.

#include <vector>

#include "External/tintwork/Library/ParsedShader.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"

// The shader's errors in their order (by line, then message).
inline std::vector<ShaderErrors::ShaderError> ErrorList(const ShaderErrors& errors)
{
    return {errors.GetErrors().begin(), errors.GetErrors().end()};
}
