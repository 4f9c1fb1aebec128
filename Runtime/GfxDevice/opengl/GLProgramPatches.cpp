/*
 * Adds fog to shader source by editing its text, and reads line numbers out of GLSL compile logs.
 * ARB programs get a fog option or a copied position line. Desktop GLSL holds both stages in one
 * text and computes the fog factor per fragment, while GLSL ES takes two texts and computes it per
 * vertex. The GLSL patchers insert declarations first and then search for the output statements,
 * so a false result can leave the text already changed. ComputeGLSLFogParams fills the uniform
 * that the inserted formulas read.
 */
#include "Runtime/GfxDevice/opengl/GLProgramPatches.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <regex>

namespace
{
bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

const char* const kARBFogOptions[4] = {nullptr, "OPTION ARB_fog_linear;\n", "OPTION ARB_fog_exp;\n", "OPTION ARB_fog_exp2;\n"};

// Indexed by fog mode 1 to 3: linear, exp, exp2. The result is the share of the shader's own
// colour that remains, so 1 means no fog and 0 means fog colour only.
const char* const kGLSLFogFragment[4] = {
    "",
    "  float _patchFog = clamp (_korvu_FogParams.z * _korvu_FogVar + _korvu_FogParams.w, 0.0, 1.0);\n  ",
    "  float _patchFog = _korvu_FogParams.y * _korvu_FogVar;\n  _patchFog = clamp (exp2(-_patchFog), 0.0, 1.0);\n  ",
    "  float _patchFog = _korvu_FogParams.x * _korvu_FogVar;\n  _patchFog = _patchFog * _patchFog;\n  _patchFog = clamp (exp2(-_patchFog), 0.0, 1.0);\n  ",
};

// Same formulas as the fragment table, but the finished factor goes into the varying. Clamping it
// to 0..1 also keeps it within what a lowp varying can hold.
const char* const kGLSLESFogVertex[4] = {
    "",
    "  _korvu_FogVar = clamp (_korvu_FogParams.z * gl_Position.z + _korvu_FogParams.w, 0.0, 1.0);\n",
    "  float _patchFog = _korvu_FogParams.y * gl_Position.z;\n  _korvu_FogVar = clamp (exp2(-_patchFog), 0.0, 1.0);\n",
    "  float _patchFog = _korvu_FogParams.x * gl_Position.z;\n  _patchFog = _patchFog * _patchFog;\n  _korvu_FogVar = clamp (exp2(-_patchFog), 0.0, 1.0);\n",
};

// Passes the raw clip-space z on to the fragment stage, right after the first statement in the
// vertex section that mentions gl_Position.
bool PatchGLSLFogVertex(std::string& text)
{
    const int start = FindLineAfterMarker(text, 0, "#ifdef VERTEX");
    if (start < 0)
        return false;
    const size_t found = text.find("gl_Position", size_t(start));
    if (found == std::string::npos)
        return false;
    int pos = int(found);
    if (!FindStatementEnd(text, pos))
        return false;
    text.insert(size_t(pos), "_korvu_FogVar = gl_Position.z;\n");
    return true;
}

bool PatchGLSLFogFragment(std::string& text, int fogMode)
{
    const int start = FindLineAfterMarker(text, 0, "#ifdef FRAGMENT");
    if (start < 0)
        return false;
    // gl_FragData[0] is preferred, and gl_FragColor is tried only if it is absent. The blend must
    // read and write the same output the shader uses.
    const char* target = "gl_FragData[0]";
    size_t found = text.find(target, size_t(start));
    if (found == std::string::npos)
    {
        target = "gl_FragColor";
        found = text.find(target, size_t(start));
        if (found == std::string::npos)
            return false;
    }
    int pos = int(found);
    if (!FindStatementEnd(text, pos))
        return false;
    // A mode outside 1 to 3 counts as success and adds no blend.
    if (fogMode < 1 || fogMode > 3)
        return true;
    std::string mix = kGLSLFogFragment[fogMode];
    mix += target;
    mix += ".rgb = mix (_korvu_FogColor.rgb, ";
    mix += target;
    mix += ".rgb, _patchFog);\n";
    text.insert(size_t(pos), mix);
    return true;
}

bool PatchGLSLESFogVertex(std::string& text, int fogMode)
{
    const size_t found = text.find("gl_Position");
    if (found == std::string::npos)
        return false;
    int pos = int(found);
    if (!FindStatementEnd(text, pos))
        return false;
    if (fogMode >= 1 && fogMode <= 3)
        text.insert(size_t(pos), kGLSLESFogVertex[fogMode]);
    return true;
}

// Renames the output to a local variable, declares that before the first statement using it, and
// after that statement blends the fog and writes the real output.
bool PatchGLSLESFogFragment(std::string& text)
{
    std::string target = "gl_FragData[0]";
    size_t found = text.find(target);
    if (found == std::string::npos)
    {
        target = "gl_FragColor";
        found = text.find(target);
        if (found == std::string::npos)
            return false;
    }
    const std::string replacement = "_patchFragColor";
    // Replacements start at found and go forward, so found still marks the first use afterwards.
    // The real output's name is added only later, which keeps it from being renamed too.
    for (size_t at = found; at != std::string::npos; at = text.find(target, at + replacement.size()))
        text.replace(at, target.size(), replacement);
    int end = int(found);
    if (!FindStatementEnd(text, end))
        return false;
    int start = int(found);
    FindStatementStart(text, start);
    const std::string declaration = "lowp vec4 _patchFragColor;\n";
    text.insert(size_t(start), declaration);
    // end was measured before the declaration went in ahead of it, so it has to move by the
    // declaration's length.
    text.insert(size_t(end) + declaration.size(),
                "  _patchFragColor.rgb = mix (_korvu_FogColor.rgb, _patchFragColor.rgb, _korvu_FogVar); " + target + " = _patchFragColor;\n");
    return true;
}
} // namespace

// Returns the first character after the marker's line, skipping blank lines as well, or -1 if the
// marker is missing or nothing follows. In "#ifdef VERTEX\n\nvoid" the marker ends at 13, the
// breaks are 13 and 14, and the result is 15.
int FindLineAfterMarker(const std::string& text, int start, const char* marker)
{
    const size_t found = text.find(marker, size_t(start));
    if (found == std::string::npos)
        return -1;
    size_t pos = found;
    while (pos < text.size() && !IsLineBreak(text[pos]))
        ++pos;
    while (pos < text.size() && IsLineBreak(text[pos]))
        ++pos;
    return pos < text.size() ? int(pos) : -1;
}

// Moves pos past the next semicolon and the line breaks after it, but not past spaces. In
// "a=1;\nb" a pos of 0 becomes 5. If no semicolon is found or the text ends there, it fails and
// pos is unchanged.
bool FindStatementEnd(const std::string& text, int& pos)
{
    const size_t semicolon = text.find(';', size_t(pos));
    if (semicolon == std::string::npos)
        return false;
    size_t p = semicolon + 1;
    while (p < text.size() && IsLineBreak(text[p]))
        ++p;
    if (p >= text.size())
        return false;
    pos = int(p);
    return true;
}

// Walks back to the nearest ';' or '{', or to the start of the text, then forward over whitespace
// to the statement's first character.
void FindStatementStart(const std::string& text, int& pos)
{
    int p = pos;
    while (p > 0 && text[size_t(p)] != ';' && text[size_t(p)] != '{')
        --p;
    if (text[size_t(p)] == ';' || text[size_t(p)] == '{')
        ++p;
    // strchr also matches the terminating zero of its search string, hence the separate check that
    // stops at a zero character.
    while (p < int(text.size()) && std::strchr("\t\n\v\f\r ", text[size_t(p)]) != nullptr && text[size_t(p)] != '\0')
        ++p;
    pos = p;
}

// The option goes on the line after the header, since ARB programs need their options ahead of the
// instructions. A program that already has a fog option is refused.
bool PatchARBFragmentFog(std::string& text, int fogMode)
{
    if (text.find("OPTION ARB_fog_") != std::string::npos)
        return false;
    const size_t header = text.find("!!ARBfp1.0");
    if (header == std::string::npos)
        return false;
    size_t pos = header + 10;
    while (pos < text.size() && !IsLineBreak(text[pos]))
        ++pos;
    while (pos < text.size() && IsLineBreak(text[pos]))
        ++pos;
    if (pos >= text.size())
        return false;
    if (fogMode >= 1 && fogMode <= 3)
        text.insert(pos, kARBFogOptions[fogMode]);
    return true;
}

// Repeats the instruction that writes the position with result.fogcoord as its destination. A
// program that already mentions result.fogcoord is refused.
bool PatchARBVertexFog(std::string& text)
{
    if (text.find("result.fogcoord") != std::string::npos)
        return false;
    bool wholePosition = false;
    std::string matched = "result.position.z";
    size_t found = text.find(matched);
    if (found == std::string::npos)
    {
        matched = "result.position";
        found = text.find(matched);
        wholePosition = true;
        if (found == std::string::npos)
            return false;
    }
    size_t lineStart = found;
    while (lineStart > 0 && !IsLineBreak(text[lineStart - 1]))
        --lineStart;
    size_t lineEnd = found;
    while (lineEnd < text.size() && !IsLineBreak(text[lineEnd]))
        ++lineEnd;
    std::string line = text.substr(lineStart, lineEnd - lineStart);
    line.replace(found - lineStart, matched.size(), "result.fogcoord");
    // A whole-position write needs its source narrowed to z: "MOV result.position, R0;" gives "MOV
    // result.fogcoord, R0.z;". The line's last character is dropped on the assumption that it is
    // the semicolon.
    if (wholePosition)
    {
        line.pop_back();
        line += ".z;";
    }
    line += '\n';
    // After the line's end-of-line character; a last line without one gets it first.
    if (lineEnd < text.size())
        text.insert(lineEnd + 1, line);
    else
        text += "\n" + line;
    return true;
}

Vector4f ComputeGLSLFogParams(int fogMode, float density, float start, float end)
{
    // x serves the exp2 mode and y the exp mode. The factors make up for the shaders using base 2:
    // with density 0.01 at z 100, exp2(-1.442695) is about 0.368, the same as e to the -1.
    Vector4f p(density * 1.2011224f, density * 1.442695f, 0.0f, 0.0f);
    // With start 10 and end 110, z is -0.01 and w is 1.1, so a depth of 60 gives 0.5. When start
    // and end nearly coincide the division is skipped, and the zeros left in z and w give full fog
    // in linear mode.
    if (fogMode == 1 && std::fabs(end - start) > 0.0001f)
    {
        p.z = -1.0f / (end - start);
        p.w = end / (end - start);
    }
    return p;
}

bool PatchGLSLFog(std::string& text, int fogMode)
{
    text.insert(0, "uniform vec4 _korvu_FogColor; uniform vec4 _korvu_FogParams;\nvarying float _korvu_FogVar;\n");
    if (!PatchGLSLFogVertex(text))
        return false;
    return PatchGLSLFogFragment(text, fogMode);
}

bool PatchGLSLESFog(std::string& vertexText, std::string& fragmentText, int fogMode)
{
    vertexText.insert(0, "uniform highp vec4 _korvu_FogParams;\nvarying lowp float _korvu_FogVar;\n");
    fragmentText.insert(0, "uniform lowp vec4 _korvu_FogColor;\nvarying lowp float _korvu_FogVar;\n");
    if (!PatchGLSLESFogVertex(vertexText, fogMode))
        return false;
    return PatchGLSLESFogFragment(fragmentText);
}

// Tries the two string:line forms first, then a number in the first parentheses, so "0:12(7):
// error", "ERROR: 0:12: ..." and "0(12) : error" all give 12. Returns -1 when no usable number is
// found.
int ParseGLSLErrorLine(const std::string& log, bool* isStringLine)
{
    // Mesa and the drivers that follow it put the line before the parenthesis, which holds the
    // column: "0:12(7): error: ...". Reading the parenthesis there would report the column.
    static const std::regex kStringLineColumn(R"(^\s*\d+:(\d+)\(\d+\))");
    static const std::regex kErrorStringLine(R"(^\s*(?:ERROR|WARNING): \d+:(\d+):)");
    std::smatch match;
    const bool stringLine = std::regex_search(log, match, kStringLineColumn) || std::regex_search(log, match, kErrorStringLine);
    // Set before any return, so the caller learns which form matched even when the result is -1.
    if (isStringLine != nullptr)
        *isStringLine = stringLine;
    // Nine digits at most keeps the value below the int limit, where std::stoi would throw.
    if (stringLine)
        return match[1].length() <= 9 ? std::stoi(match[1].str()) : -1;
    const size_t open = log.find('(');
    const size_t close = log.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return -1;
    const std::string inner = log.substr(open + 1, close - open - 1);
    if (inner.empty() || inner.size() > 9)
        return -1;
    for (char c : inner)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return -1;
    return std::stoi(inner);
}
