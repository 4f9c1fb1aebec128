#pragma once
// Shared by the GPU program tests of every back-end: the compile errors a shader collected, and a
// capture of what the log prints while a program is made.

#include <vector>

#include "External/tintwork/Library/ParsedShader.h"
#include "Tests/Core/CoreTestSupport.h"

// The shader's errors in their order (by line, then message).
inline std::vector<ShaderErrors::ShaderError> ErrorList(const ShaderErrors& errors)
{
    return {errors.GetErrors().begin(), errors.GetErrors().end()};
}

// Captures standard output with the player log file off, so every log line is printed there.
class PrintedLog : public StdoutCapture
{
public:
    PrintedLog() { SetPlayerLogSettingQuery(&LogToStdout); }

private:
    static PlayerLogSetting LogToStdout() { return kPlayerLogOff; }
};
