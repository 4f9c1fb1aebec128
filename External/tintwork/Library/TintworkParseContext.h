#pragma once
// Everything one Tintwork parse keeps while the scanner and the parser run: both are generated
// reentrant, so all of it lives here and nothing is shared between parses.

#include <climits>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "External/tintwork/Library/ParsedShader.h"

namespace Tintwork
{
struct ParseContext
{
    ShaderErrors* errors = nullptr;
    int rendererKind = 0;
    int line = 1; // of the scanner's position; every message uses it
    int commentDepth = 0; // scanner: nesting of the block comment being skipped
    int commentReturnMode = 0; // scanner: the mode to resume after it
    ParsedShader* shader = nullptr;

    // Render state scopes; the back is the current state, the front the root.
    std::deque<std::unique_ptr<ShaderState>> states;

    // The sub-shader being read (sub-shaders do not nest).
    std::vector<std::unique_ptr<ParsedPass>> passes;
    // The pass being read: its program slots and texture stages.
    std::unique_ptr<ParsedSubProgramList> vertexPrograms;
    std::unique_ptr<ParsedSubProgramList> fragmentPrograms;
    std::vector<TextureStage> stages;
    std::unique_ptr<ParsedGrabPass> grabPass;

    // The "Program" block and sub-program being read.
    std::unique_ptr<ParsedSubProgramList> programList;
    std::unique_ptr<ParsedSubProgram> subProgram;
    bool skipSubProgram = false;
    std::vector<std::string> keywordNames;

    // Collected by one Tags, BindChannels or texture option block before they apply.
    TagMap blockTags;
    ParsedChannelBindings blockBindings;
    int textureTexGen = 0;
    std::string textureMatrixName;

    // "#LINE" can set the counter to the largest int: it stays there rather than wrapping.
    void NextLine()
    {
        if (line < INT_MAX)
            ++line;
    }

    ShaderState& State() { return *states.back(); }
    void PushStateCopy() { states.push_back(std::make_unique<ShaderState>(*states.back())); }
    void PopState() { states.pop_back(); }

    // Records "Parse error: <message>" at the current line.
    void ReportParseError(const char* message);
};

// The scanner over a private copy of the text (flex reentrant scanner handle).
void* BeginTintworkText(ParseContext& context, const char* text, size_t length);
void EndTintworkText(void* scanner);

// Numbers the language gives as floats but uses as integers; out-of-range values are clamped.
int TruncateTintworkNumber(float value);
}
