#pragma once
// Builds the run-time shader from a parsed shader text: sub-shaders and passes with their device
// state objects, program variant sets, default property values, fallback, dependencies and the
// passes borrowed through UsePass. Sub-shaders the device cannot run are dropped.

#include <cstddef>
#include <memory>

class ShaderErrors;
namespace Tintwork
{
class IntShader;
struct ParsedShader;

// The run-time shader, or null when no sub-shader can run.
IntShader* BuildIntShader(const ParsedShader& parsed, ShaderErrors& errors);

// Parses the text for the current device and builds it: the run-time shader, or null after a
// parse error or when nothing can run; the parsed form is handed back.
IntShader* ParseAndBuildShader(const char* text, size_t length, ShaderErrors& errors, std::unique_ptr<ParsedShader>& outParsed);
}
