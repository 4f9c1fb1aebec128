/*
 * Adds fog to shader model 3 programs by editing their assembly as plain text. Both patchers take
 * a free register number from the dcl_ lines and insert a dcl_fog line. The vertex patcher then
 * duplicates the depth write into that output, while the pixel patcher redirects the color output
 * and appends a blend. The two register numbers are chosen separately, since the programs are
 * linked by the fog usage and not by equal numbers. FindFogConstantRegister edits nothing and only
 * finds a constant register above those in use.
 */
#include "Runtime/GfxDevice/d3d9/FogPatchD3D9.h"

#include <algorithm>
#include <cstdio>

#include "Runtime/GfxDevice/GpuProgram.h"

namespace
{
bool FogPatchIsBreak(char c)
{
    return c == '\n' || c == '\r';
}

bool FogPatchIsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool FogPatchIsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A decimal number as "%d" reads it (leading white space and a sign allowed); -1 when none.
int FogPatchReadInt(const std::string& text, size_t pos)
{
    while (pos < text.size() && FogPatchIsSpace(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9')
        return -1;
    long long value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
    {
        // The cap keeps a long run of digits from overflowing: even 0x7FFFFFFF * 10 + 9 fits in a
        // long long.
        value = std::min<long long>(value * 10 + (text[pos] - '0'), 0x7FFFFFFF);
        ++pos;
    }
    return int(negative ? -value : value);
}

std::string FogPatchFormat(const char* format, int a, int b = 0, int c = 0, int d = 0)
{
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), format, a, b, c, d);
    return buffer;
}
} // namespace

int FindHighestDeclaredRegister(const std::string& text, char letter)
{
    int result = -1;
    size_t pos = 0;
    while ((pos = text.find("dcl_", pos)) != std::string::npos)
    {
        pos += 4;
        size_t p = pos;
        // Skips the rest of the usage, then the blanks: in "dcl_texcoord1 o3.xy" p stops at the
        // 'o' and 3 is read.
        while (p < text.size() && !FogPatchIsSpace(text[p]))
            ++p;
        while (p < text.size() && FogPatchIsSpace(text[p]))
            ++p;
        if (p < text.size() && text[p] == letter)
            result = std::max(result, FogPatchReadInt(text, p + 1));
    }
    return result;
}

bool InsertFogDeclaration(std::string& text, const std::string& operand)
{
    if (text.size() < 7)
        return false;
    // Starts behind the six characters of the version token. The whole run of breaks after that
    // line is skipped, so "\r\n" stays together above the declaration.
    size_t pos = 6;
    while (pos < text.size() && !FogPatchIsBreak(text[pos]))
        ++pos;
    if (pos >= text.size())
        return false;
    while (pos < text.size() && FogPatchIsBreak(text[pos]))
        ++pos;
    if (pos >= text.size())
        return false;
    text.insert(pos, "dcl_fog " + operand + "\n");
    return true;
}

uint32_t CollectColorOutputTemps(const std::string& text, size_t& firstPosition)
{
    uint32_t mask = 0;
    firstPosition = 0;
    bool first = true;
    size_t pos = 0;
    while ((pos = text.find("oC0", pos)) != std::string::npos)
    {
        if (first)
            firstPosition = pos;
        first = false;
        pos += 3;
        for (size_t p = pos; p < text.size() && !FogPatchIsBreak(text[p]); ++p)
        {
            // A temporary is an 'r' with a digit behind it and no letter before it: "mad oC0, r1,
            // c2, -r0" sets bits 1 and 0, mask 3. Reading p - 1 stays in range because the scan
            // starts behind an oC0.
            if (FogPatchIsLetter(text[p - 1]) || text[p] != 'r' || p + 1 >= text.size() || text[p + 1] < '0' || text[p + 1] > '9')
                continue;
            const int number = FogPatchReadInt(text, p + 1);
            if (number >= 0 && number < 32)
                mask |= 1u << number;
        }
    }
    return mask;
}

// An empty mask also answers 0, so the result alone does not tell it from bit 0 being set.
int LowestSetBit(uint32_t value)
{
    for (int bit = 0; bit < 32; ++bit)
        if (value & (1u << bit))
            return bit;
    return 0;
}

int RedirectColorOutput(std::string& text, uint32_t& freeMask)
{
    size_t first = 0;
    const uint32_t used = CollectColorOutputTemps(text, first);
    freeMask = ~used;
    // The color may be written in parts, so its new register must not be a source of any part.
    // With "mov oC0.xyz, r0" and "mov oC0.w, r1.x" the mask is 3 and r2 is taken; r1 would be
    // overwritten before the second line reads it. The bit of c stays set in freeMask, and the
    // caller clears it.
    const int c = LowestSetBit(freeMask);
    const std::string replacement = FogPatchFormat("r%d", c);
    size_t pos = first;
    while ((pos = text.find("oC0", pos)) != std::string::npos)
    {
        text.replace(pos, 3, replacement);
        pos += replacement.size();
    }
    return c;
}

bool PatchVertexShaderFog(std::string& text)
{
    if (text.compare(0, 6, "vs_3_0") != 0)
        return true;
    // Read before the insertion, which would itself raise the highest number.
    const int k = FindHighestDeclaredRegister(text, 'o') + 1;
    const std::string output = FogPatchFormat("o%d", k);
    if (!InsertFogDeclaration(text, output))
        return false;
    std::string pattern = "o0.z", suffix;
    // The comma limits the match to a destination of exactly o0.z. With k = 4, "dp4 o0.z, v0, c2"
    // is copied as "dp4 o4, v0, c2"; failing that, "mov o0, r0" is copied as "mov o4, r0.z".
    // Either way every component of the fog output gets the depth.
    size_t match = text.find("o0.z,");
    if (match == std::string::npos)
    {
        match = text.find("o0,");
        pattern = "o0";
        suffix = ".z";
        if (match == std::string::npos)
            return false;
    }
    size_t lineStart = match;
    while (lineStart > 0 && !FogPatchIsBreak(text[lineStart - 1]))
        --lineStart;
    size_t lineEnd = match;
    while (lineEnd < text.size() && !FogPatchIsBreak(text[lineEnd]))
        ++lineEnd;
    std::string copy = text.substr(lineStart, lineEnd - lineStart);
    for (size_t pos = 0; (pos = copy.find(pattern, pos)) != std::string::npos; pos += output.size())
        copy.replace(pos, pattern.size(), output);
    copy += suffix + "\n";
    // A matched last line without a break gets one, then the copy behind it.
    if (lineEnd >= text.size())
        text += "\n" + copy;
    else
        text.insert(lineEnd + 1, copy);
    return true;
}

bool PatchPixelShaderFog(std::string& text, int fogMode, int colorRegister, int paramsRegister)
{
    if (text.compare(0, 6, "ps_3_0") != 0)
        return true;
    const int k = FindHighestDeclaredRegister(text, 'v') + 1;
    if (!InsertFogDeclaration(text, FogPatchFormat("v%d.x", k)))
        return false;
    uint32_t freeMask = 0;
    const int c = RedirectColorOutput(text, freeMask);
    const int d = LowestSetBit(freeMask & ~(1u << c));
    if (text.empty() || !FogPatchIsBreak(text.back()))
        text += "\n";
    const int C = colorRegister, P = paramsRegister;
    switch (fogMode)
    {
    // lrp keeps the shader's color at factor 1 and gives the fog color at 0; alpha stays, as only
    // rgb is written. exp works in base 2, so a product of constant and depth of 2 gives 2^-4 =
    // 0.0625 here and 2^-2 = 0.25 in case 2.
    case 3:
        text += FogPatchFormat("mul r%d.x, c%d.x, v%d.x\n", d, P, k);
        text += FogPatchFormat("mul r%d.x, r%d.x, r%d.x\n", d, d, d);
        text += FogPatchFormat("exp_sat r%d.x, -r%d.x\n", d, d);
        text += FogPatchFormat("lrp r%d.rgb, r%d.x, r%d, c%d\n", c, d, c, C);
        break;
    case 2:
        text += FogPatchFormat("mul r%d.x, c%d.y, v%d.x\n", d, P, k);
        text += FogPatchFormat("exp_sat r%d.x, -r%d.x\n", d, d);
        text += FogPatchFormat("lrp r%d.rgb, r%d.x, r%d, c%d\n", c, d, c, C);
        break;
    // Linear in depth: with z = -0.1 and w = 1.5, a depth of 10 gives a factor of 0.5.
    case 1:
        text += FogPatchFormat("mad_sat r%d.x, c%d.z, v%d.x, c%d.w\n", d, P, k, P);
        text += FogPatchFormat("lrp r%d.rgb, r%d.x, r%d, c%d\n", c, d, c, C);
        break;
    default:
        break;
    }
    // Needed in every mode, even without a blend, because the redirected program no longer writes
    // oC0.
    text += FogPatchFormat("mov oC0, r%d\n", c);
    return true;
}

int FindFogConstantRegister(const ProgramParameterTable& params, const std::string& text)
{
    int a = -1;
    for (const ProgramParameterTable::VectorParam& p : params.GetVectorParams())
        a = std::max(a, p.index);
    // A matrix fills four registers: one at 8 reaches up to 11, so the answer is at least 12.
    for (const ProgramParameterTable::MatrixParam& p : params.GetMatrixParams())
        a = std::max(a, p.index + 3);
    const BuiltinMatrixBindingTable& builtins = params.GetBuiltinMatrixBindings();
    for (const auto& entry : builtins.entries)
        if (entry.gpuIndex >= 0)
            a = std::max(a, entry.gpuIndex + 3);
    for (size_t pos = 0; (pos = text.find("def c", pos)) != std::string::npos;)
    {
        pos += 5;
        a = std::max(a, FogPatchReadInt(text, pos));
    }
    return a + 1;
}
