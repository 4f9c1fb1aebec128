// Runs the generated scanner and parser over one shader text.

#include <climits>
#include <cmath>
#include <cstring>

#include "External/tintwork/Library/ParsedShader.h"
#include "External/tintwork/Library/TintworkParseContext.h"
#include "TintworkParser.hpp"

namespace Tintwork
{
void ParseContext::ReportParseError(const char* message)
{
    errors->AddShaderError(std::string("Parse error: ") + message, line, false, 0);
}

int TruncateTintworkNumber(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return int(value);
}

std::unique_ptr<ParsedShader> ParseShaderText(const char* text, size_t length, int rendererKind, ShaderErrors& errors)
{
    // A zero byte ends the text; the scanner takes lengths as int.
    length = text ? strnlen(text, length) : 0;
    if (length > size_t(INT_MAX) - 2)
    {
        errors.AddShaderError("Parse error: shader text too long", -1, false, 0);
        return nullptr;
    }

    ParseContext context;
    context.errors = &errors;
    context.rendererKind = rendererKind;
    SetCurrentShaderName(std::string());

    auto root = std::make_unique<ShaderState>();
    root->ResetToDefaults();
    context.states.push_back(std::move(root));

    auto shader = std::make_unique<ParsedShader>();
    context.shader = shader.get();

    void* scanner = BeginTintworkText(context, text ? text : "", length);
    if (!scanner)
    {
        errors.AddShaderError("Parse error: memory exhausted", -1, false, 0);
        return nullptr;
    }
    int result = tintwork_yyparse(&context, scanner);
    EndTintworkText(scanner);

    // After a syntax error the copies that were open are still on the stack.
    context.states.clear();
    if (result != 0)
        return nullptr;
    return shader;
}
}
