// Fuzz target of the Tintwork scanner and parser. The first byte picks the renderer kind that
// selects sub-programs; the rest is the shader text. The text is scanned alone to its end (the
// parser stops at the first syntax error, so this reaches the scanner's later states), then
// parsed. Checked: a parse that succeeds gives sub-shaders with at least one pass each, and every
// pass of a known kind; a failed parse has recorded an error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "External/tintwork/Library/ParsedShader.h"
#include "External/tintwork/Library/TintworkParseContext.h"
#include "TintworkParser.hpp"

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void ScanToEnd(const std::string& text)
{
    ShaderErrors errors;
    Tintwork::ParseContext context;
    context.errors = &errors;
    void* scanner = Tintwork::BeginTintworkText(context, text.data(), text.size());
    Check(scanner != nullptr);
    TINTWORK_YYSTYPE value;
    for (int token; (token = tintwork_yylex(&value, scanner)) != 0;)
    {
        if (token == IDENTIFIER || token == STRING || token == BRACKETED_NAME)
            std::free(value.text);
    }
    Tintwork::EndTintworkText(scanner);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int renderer = data[0] % 12;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    ScanToEnd(text);

    ShaderErrors errors;
    std::unique_ptr<Tintwork::ParsedShader> shader = Tintwork::ParseShaderText(text.data(), text.size(), renderer, errors);
    if (!shader)
    {
        Check(errors.HasErrors());
        return 0;
    }
    for (const auto& subShader : shader->subShaders)
    {
        Check(!subShader->passes.empty());
        for (const auto& pass : subShader->passes)
            Check(pass->kind >= Tintwork::ParsedPass::kNormalPass && pass->kind <= Tintwork::ParsedPass::kGrabPass);
    }
    return 0;
}
