/*
 * Translates Direct3D 9 shader assembly text into byte code tokens and back. Assembling runs
 * AsmParser over the text line by line: the first line with content must name the version, because
 * register limits, allowed modifiers and the length field depend on it, and later lines append
 * their tokens through Emit. Disassembling walks a token stream through AsmReader, which checks
 * the bounds of its reads, and writes one line per instruction. Both directions use the same
 * opcode, usage and modifier tables, so an entry's position or number matters to both.
 * D3DXAssembleShader wraps the assembler in the D3DX calling convention.
 */
#include "Platform/Direct3D9/D3D9ShaderAssembler.h"

#include <charconv>
#include <cmath>
#include <cstring>

// Token layout of the runtime's shader byte code: a version token, instructions (an instruction
// token followed by its parameter tokens) and the end token. From shader model 2 on the
// instruction token carries the number of tokens that follow it (bits 24-27). A predicated
// instruction ("(p0) add ...") has bit 28 set and one more parameter: the predicate register as a
// source token (swizzle, and the "not" modifier for "!p0") right after the destination's tokens.
namespace
{
// The fixed unsigned type keeps bit 31 of the parameter flag from turning into a negative value
// when constants are combined.
enum : DWORD
{
    kAsmEndToken = 0x0000FFFF,
    kAsmCommentOpcode = 0xFFFE,
    kAsmParamBit = 0x80000000u,
    kAsmRelativeBit = 1u << 13,
    kAsmPredicatedBit = 1u << 28,
    kAsmCoIssueBit = 1u << 30,
    // Two bits per component, the first in the lowest bits: 0xE4 is 11 10 01 00, so x, y, z and w
    // select themselves.
    kAsmIdentitySwizzle = 0xE4,
    // A value of the source modifier field in bits 24-27, not a bit of its own.
    kAsmSourceNot = 13,
};

// Register kinds as stored in a token, where the five bits are split over two fields; see
// AsmRegisterBits. A kind can mean different registers by shader type: number 3 is a0 in vertex
// shaders and the t registers in pixel shaders.
enum AsmRegType
{
    kAsmRegTemp = 0,
    kAsmRegInput = 1,
    kAsmRegConst = 2,
    kAsmRegAddrOrTexture = 3,
    kAsmRegRastOut = 4,
    kAsmRegAttrOut = 5,
    kAsmRegTexCoordOut = 6, // the generic outputs o0.. of vs_3_0 share it
    kAsmRegConstInt = 7,
    kAsmRegColorOut = 8,
    kAsmRegDepthOut = 9,
    kAsmRegSampler = 10,
    kAsmRegConstBool = 14,
    kAsmRegLoop = 15,
    kAsmRegMisc = 17,
    kAsmRegLabel = 18,
    kAsmRegPredicate = 19,
};

// Just the opcodes that the code treats specially; the other numbers stand in the table below.
enum AsmOpcode
{
    kAsmOpCall = 25,
    kAsmOpLabel = 30,
    kAsmOpDcl = 31,
    kAsmOpRep = 38,
    kAsmOpDefB = 47,
    kAsmOpDefI = 48,
    kAsmOpTexKill = 65,
    kAsmOpTex = 66,
    kAsmOpDef = 81,
    kAsmOpSinCos = 37,
    kAsmOpIfc = 41,
    kAsmOpBreakc = 45,
    kAsmOpSetp = 94,
    kAsmOpBreakp = 96,
};

// One opcode: dst 1 when it writes a destination; sources the count of sources (-1: sincos,
// whose count depends on the shader model).
struct AsmOpcodeInfo
{
    const char* name;
    int opcode;
    int dst;
    int sources;
};

// Names are in lower case because the parser lowers its input before the search. The texture load
// (66), dcl, def, defi and defb are left out, as both directions handle them apart. The operand of
// texkill is read by the shader but encoded as a destination token, so it counts as one here.
const AsmOpcodeInfo kAsmOpcodes[] = {
    {"nop", 0, 0, 0},        {"mov", 1, 1, 1},        {"add", 2, 1, 2},       {"sub", 3, 1, 2},       {"mad", 4, 1, 3},
    {"mul", 5, 1, 2},        {"rcp", 6, 1, 1},        {"rsq", 7, 1, 1},       {"dp3", 8, 1, 2},       {"dp4", 9, 1, 2},
    {"min", 10, 1, 2},       {"max", 11, 1, 2},       {"slt", 12, 1, 2},      {"sge", 13, 1, 2},      {"exp", 14, 1, 1},
    {"log", 15, 1, 1},       {"lit", 16, 1, 1},       {"dst", 17, 1, 2},      {"lrp", 18, 1, 3},      {"frc", 19, 1, 1},
    {"m4x4", 20, 1, 2},      {"m4x3", 21, 1, 2},      {"m3x4", 22, 1, 2},     {"m3x3", 23, 1, 2},     {"m3x2", 24, 1, 2},
    {"call", 25, 0, 1},      {"callnz", 26, 0, 2},    {"loop", 27, 0, 2},     {"ret", 28, 0, 0},      {"endloop", 29, 0, 0},
    {"label", 30, 0, 1},     {"pow", 32, 1, 2},       {"crs", 33, 1, 2},      {"sgn", 34, 1, 3},      {"abs", 35, 1, 1},
    {"nrm", 36, 1, 1},       {"sincos", 37, 1, -1},   {"rep", 38, 0, 1},      {"endrep", 39, 0, 0},   {"if", 40, 0, 1},
    {"ifc", 41, 0, 2},       {"else", 42, 0, 0},      {"endif", 43, 0, 0},    {"break", 44, 0, 0},    {"breakc", 45, 0, 2},
    {"mova", 46, 1, 1},      {"texcoord", 64, 1, 0},  {"texkill", 65, 1, 0},  {"texbem", 67, 1, 1},   {"texbeml", 68, 1, 1},
    {"texreg2ar", 69, 1, 1}, {"texreg2gb", 70, 1, 1}, {"texm3x2pad", 71, 1, 1}, {"texm3x2tex", 72, 1, 1}, {"texm3x3pad", 73, 1, 1},
    {"texm3x3tex", 74, 1, 1}, {"texm3x3spec", 76, 1, 2}, {"texm3x3vspec", 77, 1, 1}, {"expp", 78, 1, 1}, {"logp", 79, 1, 1},
    {"cnd", 80, 1, 3},       {"texreg2rgb", 82, 1, 1}, {"texdp3tex", 83, 1, 1}, {"texm3x2depth", 84, 1, 1}, {"texdp3", 85, 1, 1},
    {"texm3x3", 86, 1, 1},   {"texdepth", 87, 1, 0},  {"cmp", 88, 1, 3},      {"bem", 89, 1, 2},      {"dp2add", 90, 1, 3},
    {"dsx", 91, 1, 1},       {"dsy", 92, 1, 1},       {"texldd", 93, 1, 4},   {"setp", 94, 1, 2},     {"texldl", 95, 1, 2},
    {"breakp", 96, 0, 1},
};

// The index is the comparison code in bits 16-23 of the instruction. Code 0 means no comparison,
// so searches start at 1.
const char* const kAsmComparisons[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};
// The index is the usage number in a declaration token, so the order must not change.
const char* const kAsmUsages[] = {"position", "blendweight", "blendindices", "normal", "psize", "texcoord", "tangent",
                                  "binormal", "tessfactor", "positiont", "color", "fog", "depth", "sample"};
// The index is the source modifier number. A suffix that appears twice in a row stands first for
// the plain and then for the negated form, as 7 and 8 do for _x2. Numbers 0, 1, 6 and 13 have no
// suffix: they are written with no prefix, "-", "1-" and "!".
const char* const kAsmSourceModifierSuffixes[] = {"", "", "_bias", "_bias", "_bx2", "_bx2", "", "_x2", "_x2", "_dz", "_dw", "_abs", "_abs", ""};
// The index is the texture type in bits 27-30 of a sampler declaration; 0 and 1 name no type.
const char* const kAsmSamplerTypes[] = {"", "", "2d", "cube", "volume"};

// Returns null for an unknown name, and also for the names that are handled outside the table,
// such as texld or dcl.
const AsmOpcodeInfo* AsmFindOpcode(const std::string& name)
{
    for (const AsmOpcodeInfo& info : kAsmOpcodes)
        if (name == info.name)
            return &info;
    return nullptr;
}

const AsmOpcodeInfo* AsmFindOpcode(int opcode)
{
    for (const AsmOpcodeInfo& info : kAsmOpcodes)
        if (info.opcode == opcode)
            return &info;
    return nullptr;
}

// The minor number 1 together with major 2 stands for the "2_x" versions.
struct AsmVersion
{
    bool pixel = false;
    int major = 0;
    int minor = 0;
};

// Predicated instructions exist in vs_2_x / ps_2_x (for hardware with the predication caps) and in
// shader model 3.0; declarations, definitions and flow control are never predicated (flow control
// tests the predicate as a source instead: "if p0.x", "breakp", "callnz l0, p0.x").
bool AsmVersionHasPredication(const AsmVersion& v)
{
    // The 2_0 versions have minor 0 and fail this test.
    return v.major >= 3 || (v.major == 2 && v.minor == 1);
}

// The ranges cover opcodes 25 to 30 and 38 to 45. The test serves the parser and the disassembler
// alike, so both refuse the same instructions.
bool AsmOpcodeCanBePredicated(int opcode)
{
    // call .. label and rep .. breakc are the flow-control opcodes besides breakp.
    return opcode != kAsmOpDcl && opcode != kAsmOpDef && opcode != kAsmOpDefI && opcode != kAsmOpDefB &&
           !(opcode >= kAsmOpCall && opcode <= kAsmOpLabel) && !(opcode >= kAsmOpRep && opcode <= kAsmOpBreakc) && opcode != kAsmOpBreakp;
}

// Puts the register number in bits 0-10, the low three bits of the kind in bits 28-30 and its
// upper two in bits 11-12. A sampler, kind 10 or binary 01010, gives 0x20000000 + 0x800, so s0 is
// 0x20000800.
DWORD AsmRegisterBits(int type, int number)
{
    return DWORD(number & 0x7FF) | (DWORD(type & 7) << 28) | (DWORD((type >> 3) & 3) << 11);
}

// The inverse of AsmRegisterBits for the kind: 0x20000800 gives 2 + (1 << 3) = 10.
int AsmTokenRegType(DWORD token)
{
    return int((token >> 28) & 7) | int(((token >> 11) & 3) << 3);
}

// ---- Assembly ----

class AsmParser
{
public:
    // Keeps the pointer without copying the text, which must stay alive until Run returns.
    AsmParser(const char* text, size_t length) : m_Text(text), m_Length(length) {}
    bool Run(std::vector<DWORD>& tokens, std::string& error);

private:
    // Stores the message with the current line number and returns false, so that a caller can
    // report and leave in one statement.
    bool Fail(const std::string& what)
    {
        m_Error = "(line " + std::to_string(m_Line) + "): error: " + what;
        return false;
    }
    bool ParseVersion(const std::string& word);
    bool ParseLine(std::string line);
    bool ParsePredicate(std::string& line, DWORD& token);
    bool ParseDeclaration(const std::string& suffix, const std::vector<std::string>& operands);
    bool ParseDefinition(int opcode, const std::vector<std::string>& operands);
    // Removes the register from the front of the text, so the caller goes on with the mask,
    // swizzle or modifier behind it.
    bool ParseRegister(std::string& text, int& type, int& number, bool& relative, std::vector<DWORD>& relativeTokens);
    // The result bits are already shifted into place: modifiers from bit 20 and the shift from bit
    // 24.
    bool ParseDestination(std::string text, std::vector<DWORD>& out, DWORD resultBits);
    bool ParseSource(std::string text, std::vector<DWORD>& out);
    bool RegisterLimit(int type, int number);
    void Emit(DWORD instruction, const std::vector<DWORD>& params);

    const char* m_Text;
    size_t m_Length;
    // Counted up before a line is parsed, so messages number lines from 1.
    int m_Line = 0;
    std::string m_Error;
    AsmVersion m_Version;
    bool m_HaveVersion = false;
    // Filled while parsing and handed to the caller only when the whole text has passed.
    std::vector<DWORD> m_Tokens;
};

// Line breaks are not included, because Run has already cut the text at them.
bool AsmIsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string AsmTrim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && AsmIsSpace(s[b]))
        ++b;
    while (e > b && AsmIsSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Changes ASCII letters only and so does not depend on the locale.
std::string AsmLower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Reads a decimal number at s[pos]; false when there is none or it is absurdly large.
bool AsmReadNumber(const std::string& s, size_t& pos, int& value)
{
    // On success pos stands behind the last digit.
    size_t start = pos;
    long long v = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
    {
        v = v * 10 + (s[pos] - '0');
        // Tested at each digit, so a digit string of any length is stopped long before the sum
        // could overflow. 100000 still passes, 100001 does not.
        if (v > 100000)
            return false;
        ++pos;
    }
    value = int(v);
    // Without a digit the value has been set to 0 and the result is false, so callers must look at
    // the result and not at the value.
    return pos > start;
}

// Meant for one run per object, since the line count, version and collected tokens are not reset.
// On failure the caller's token vector stays empty.
bool AsmParser::Run(std::vector<DWORD>& tokens, std::string& error)
{
    tokens.clear();
    size_t pos = 0;
    // The end position itself is included, so an empty text is parsed as one empty line and a text
    // ending in a line break gets a last empty line, which does no harm.
    while (pos <= m_Length)
    {
        size_t end = pos;
        while (end < m_Length && m_Text[end] != '\n' && m_Text[end] != '\r')
            ++end;
        ++m_Line;
        std::string line(m_Text + pos, end - pos);
        // The text comes with a length and may hold null characters. They are refused here, before
        // the letter lookups with strchr, which would find its string's terminator for them.
        if (line.find('\0') != std::string::npos)
            return error = (Fail("unexpected character"), m_Error), false;
        if (!ParseLine(line))
        {
            error = m_Error;
            return false;
        }
        // "\r\n" counts as one line break.
        if (end < m_Length && m_Text[end] == '\r' && end + 1 < m_Length && m_Text[end + 1] == '\n')
            ++end;
        pos = end + 1;
    }
    // Reached by a text of nothing but blank lines and comments.
    if (!m_HaveVersion)
    {
        error = (Fail("shader version expected"), m_Error);
        return false;
    }
    m_Tokens.push_back(kAsmEndToken);
    tokens.swap(m_Tokens);
    return true;
}

// Expects the version alone on its line. The token has 0xFFFF for pixel or 0xFFFE for vertex
// shaders on top, then the major and minor numbers: "ps_2_x" gives 0xFFFF0201 and "vs_1_1" gives
// 0xFFFE0101.
bool AsmParser::ParseVersion(const std::string& word)
{
    const std::string w = AsmLower(word);
    // The length is tested first, so the fixed positions read here and below exist.
    if (w.size() != 6 || (w.compare(0, 3, "vs_") != 0 && w.compare(0, 3, "ps_") != 0) || w[4] != '_')
        return Fail("shader version expected, found '" + word + "'");
    static const char* const kVersions[] = {"vs_1_1", "vs_2_0", "vs_2_x", "vs_3_0", "ps_1_1", "ps_1_2", "ps_1_3",
                                            "ps_1_4", "ps_2_0", "ps_2_x", "ps_3_0"};
    bool known = false;
    for (const char* v : kVersions)
        known = known || w == v;
    if (!known)
        return Fail("unsupported shader version '" + word + "'");
    m_Version.pixel = w[0] == 'p';
    m_Version.major = w[3] - '0';
    // Stores "x" as minor 1, which the predication test and the disassembler rely on.
    m_Version.minor = w[5] == 'x' ? 1 : w[5] - '0';
    m_HaveVersion = true;
    m_Tokens.push_back((m_Version.pixel ? 0xFFFF0000u : 0xFFFE0000u) | DWORD(m_Version.major << 8) | DWORD(m_Version.minor));
    return true;
}

void AsmParser::Emit(DWORD instruction, const std::vector<DWORD>& params)
{
    // Shader model 1 leaves the length field at 0. Four bits suffice: the longest instruction is
    // texldd with five operands of at most two tokens each, plus a predicate, which makes 11.
    if (m_Version.major >= 2)
        instruction |= DWORD(params.size() & 0xF) << 24;
    m_Tokens.push_back(instruction);
    m_Tokens.insert(m_Tokens.end(), params.begin(), params.end());
}

// Handles one line in fixed order: comment, version, "+" prefix, predicate, name, operands.
// Declarations and definitions then leave for their own methods; the rest are looked up, checked
// for their operand count and emitted.
bool AsmParser::ParseLine(std::string line)
{
    // Comments run from "//" or ";" to the end of the line.
    const size_t comment = std::min(line.find("//"), line.find(';'));
    // A missing marker yields npos, the largest size_t, so the minimum is the first marker
    // present, or npos if there is none.
    if (comment != std::string::npos)
        line.resize(comment);
    line = AsmTrim(line);
    if (line.empty())
        return true;
    // Until the version is known each line with content is taken for it, so a shader that begins
    // with an instruction fails with a message about the version.
    if (!m_HaveVersion)
        return ParseVersion(line);

    bool coIssue = false;
    if (line[0] == '+')
    {
        if (m_Version.major >= 2)
            return Fail("co-issue needs pixel shader 1.x");
        coIssue = true;
        // If nothing follows the "+", the name comes out empty and is refused later as an unknown
        // instruction.
        line = AsmTrim(line.substr(1));
    }
    DWORD predicate = 0;
    const bool predicated = !line.empty() && line[0] == '(';
    // On success the prefix is gone from the line, and the name search below starts at the
    // instruction.
    if (predicated && !ParsePredicate(line, predicate))
        return false;

    size_t nameEnd = 0;
    while (nameEnd < line.size() && !AsmIsSpace(line[nameEnd]))
        ++nameEnd;
    const std::string fullName = AsmLower(line.substr(0, nameEnd));
    std::vector<std::string> operands;
    const std::string rest = AsmTrim(line.substr(nameEnd));
    if (!rest.empty())
    {
        size_t start = 0;
        // Splits at commas. An empty piece, as in "add r0,,r1" or after a trailing comma, is an
        // error and not an operand left out.
        for (;;)
        {
            const size_t comma = rest.find(',', start);
            const std::string operand = AsmTrim(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (operand.empty())
                return Fail("operand expected");
            operands.push_back(operand);
            if (operands.size() > 8)
                return Fail("too many operands");
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }

    // Requires an underscore behind "dcl", so that a longer name beginning with these letters is
    // not taken for a declaration.
    const bool declaration = fullName.compare(0, 3, "dcl") == 0 && (fullName.size() == 3 || fullName[3] == '_');
    const bool definition = fullName == "def" || fullName == "defi" || fullName == "defb";
    if (predicated && (declaration || definition))
        return Fail("'" + fullName + "' cannot be predicated");
    if (declaration)
    {
        if (coIssue)
            return Fail("declarations cannot be co-issued");
        // The suffix starts behind the underscore: "dcl_texcoord3" passes on "texcoord3" and a
        // bare "dcl" an empty string.
        return ParseDeclaration(fullName.size() > 3 ? fullName.substr(4) : std::string(), operands);
    }
    if (definition)
        return ParseDefinition(fullName == "def" ? kAsmOpDef : fullName == "defi" ? kAsmOpDefI : kAsmOpDefB, operands);

    // Name, then modifiers: _sat _pp _centroid _x2 _x4 _x8 _d2 _d4 _d8 and a comparison.
    std::vector<std::string> parts;
    // Cuts the name at its underscores: "add_sat" becomes "add" and "sat", "if_gt" becomes "if"
    // and "gt".
    size_t start = 0;
    for (;;)
    {
        const size_t underscore = fullName.find('_', start);
        parts.push_back(fullName.substr(start, underscore == std::string::npos ? std::string::npos : underscore - start));
        if (underscore == std::string::npos)
            break;
        start = underscore + 1;
    }
    std::string base = parts[0];
    DWORD control = 0, resultMod = 0, shift = 0;
    bool texldSources = false;
    for (size_t i = 1; i < parts.size(); ++i)
    {
        const std::string& p = parts[i];
        int comparison = 0;
        // Starts at 1 because entry 0 is the empty string, which would match the empty part of a
        // name such as "mov_".
        for (int c = 1; c < 7; ++c)
            if (p == kAsmComparisons[c])
                comparison = c;
        // The result modifiers are single bits and can be combined. The shift is a signed 4-bit
        // number: _x2, _x4 and _x8 are 1, 2 and 3, while _d2, _d4 and _d8 are -1, -2 and -3,
        // stored as 15, 14 and 13.
        if (p == "sat")
            resultMod |= 1;
        else if (p == "pp")
            resultMod |= 2;
        else if (p == "centroid")
            resultMod |= 4;
        else if (p == "x2" || p == "x4" || p == "x8")
            shift = p == "x2" ? 1 : p == "x4" ? 2 : 3;
        else if (p == "d2" || p == "d4" || p == "d8")
            shift = p == "d2" ? 15 : p == "d4" ? 14 : 13;
        else if (comparison != 0 && control == 0 && (base == "if" || base == "break" || base == "setp"))
            control = DWORD(comparison);
        else
            return Fail("unknown instruction modifier '_" + p + "' in '" + fullName + "'");
    }
    // With a comparison, "if" and "break" become separate opcodes that take two sources: "if_gt
    // r0.x, r1.x" is ifc with control 1, while "if b0" stays the plain opcode with one source.
    if (control != 0)
        base = base == "if" ? "ifc" : base == "break" ? "breakc" : "setp";
    if ((shift != 0) && !(m_Version.pixel && m_Version.major == 1))
        return Fail("result shift needs pixel shader 1.x");
    // Catches the internal names "ifc" and "breakc" written out in the text, as well as a bare
    // "setp".
    if ((base == "setp" || base == "ifc" || base == "breakc") && control == 0)
        return Fail("comparison expected for '" + base + "'");

    int opcode = -1, dst = 0, sources = 0;
    // These names share one opcode. In pixel shader 1.x "tex" takes just a destination; from 2.0
    // on the texld forms add two sources, and the control field tells them apart, 1 for texldp and
    // 2 for texldb.
    if (base == "tex" || base == "texld" || base == "texldp" || base == "texldb")
    {
        opcode = kAsmOpTex;
        dst = 1;
        if (m_Version.pixel && m_Version.major == 1)
        {
            if (base != "tex")
                return Fail("'" + base + "' needs pixel shader 2.0");
            sources = 0;
        }
        else
        {
            if (base == "tex")
                return Fail("'tex' needs pixel shader 1.x");
            sources = 2;
            texldSources = true;
            control = base == "texldp" ? 1 : base == "texldb" ? 2 : 0;
        }
    }
    else if (const AsmOpcodeInfo* info = AsmFindOpcode(base))
    {
        opcode = info->opcode;
        dst = info->dst;
        sources = info->sources;
        // The table holds -1 for sincos, which must be replaced before the operand count is
        // checked. Before shader model 3 it takes two further sources.
        if (opcode == kAsmOpSinCos)
            sources = m_Version.major >= 3 ? 1 : 3;
    }
    else
        return Fail("unknown instruction '" + fullName + "'");
    (void)texldSources;
    if (predicated && !AsmOpcodeCanBePredicated(opcode))
        return Fail("'" + fullName + "' cannot be predicated");

    // From here on the operand list matches the opcode, so the loop below can tell destinations
    // from sources by position.
    if (int(operands.size()) != dst + sources)
        return Fail("'" + base + "' takes " + std::to_string(dst + sources) + " operands, found " + std::to_string(operands.size()));
    std::vector<DWORD> params;
    size_t afterDestination = 0;
    for (size_t i = 0; i < operands.size(); ++i)
    {
        const bool destination = int(i) < dst || opcode == kAsmOpTexKill;
        const bool ok = destination ? ParseDestination(operands[i], params, (resultMod << 20) | (shift << 24)) : ParseSource(operands[i], params);
        if (!ok)
            return false;
        // Stays 0 for an instruction without a destination, so that its predicate goes first among
        // the parameters.
        if (destination)
            afterDestination = params.size();
    }
    // The predicate is written first in the text but stored behind the destination and its address
    // token. "(p0) add r0, r1, r2" gives the order r0, p0, r1, r2.
    if (predicated)
        params.insert(params.begin() + std::ptrdiff_t(afterDestination), predicate);
    // The predicate must already be among the parameters, because Emit counts them for the length
    // field. In the example above there are 4, which gives the instruction token 0x14000002.
    Emit(DWORD(opcode) | (control << 16) | (coIssue ? DWORD(kAsmCoIssueBit) : 0u) | (predicated ? DWORD(kAsmPredicatedBit) : 0u), params);
    return true;
}

// Reads the "([!]p0[.swizzle])" prefix of a predicated instruction into its source token and
// leaves the instruction in line.
bool AsmParser::ParsePredicate(std::string& line, DWORD& token)
{
    // Versions without predication get this message, rather than an unknown instruction starting
    // with "(".
    if (!AsmVersionHasPredication(m_Version))
        return Fail("predicated instructions need vs_2_x, ps_2_x or shader model 3.0");
    const size_t close = line.find(')');
    if (close == std::string::npos)
        return Fail("')' expected after the predicate");
    const std::string inside = AsmTrim(line.substr(1, close - 1));
    std::vector<DWORD> tokens;
    // Reuses the source parser, which also accepts other registers and modifiers, so the token it
    // made is checked afterwards.
    if (!ParseSource(inside, tokens))
        return false;
    const DWORD modifier = (tokens[0] >> 24) & 0xF;
    // Lets through one token of the predicate kind, plain or with "!". A form such as "-p0" parses
    // as a source but is refused here.
    if (tokens.size() != 1 || AsmTokenRegType(tokens[0]) != kAsmRegPredicate || (modifier != 0 && modifier != kAsmSourceNot))
        return Fail("predicate register expected, found '" + inside + "'");
    token = tokens[0];
    line = AsmTrim(line.substr(close + 1));
    if (line.empty())
        return Fail("instruction expected after the predicate");
    return true;
}

// Emits the dcl instruction with two parts: a token for the usage or texture type, then the
// register as a destination. A bare "dcl" leaves the usage fields at 0.
bool AsmParser::ParseDeclaration(const std::string& suffix, const std::vector<std::string>& operands)
{
    if (operands.size() != 1)
        return Fail("'dcl' takes 1 operand");
    DWORD usageToken = kAsmParamBit;
    bool sampler = false;
    if (!suffix.empty())
    {
        bool found = false;
        for (int t = 2; t < 5 && !found; ++t)
            if (suffix == kAsmSamplerTypes[t])
            {
                usageToken |= DWORD(t) << 27;
                sampler = found = true;
            }
        // Names are compared as prefixes, with an optional index from 0 to 15 behind them.
        // "texcoord3" is usage 5 with index 3, token 0x80030005. "positiont" first matches
        // "position", but the remaining "t" is no number, so the search goes on to its own entry.
        for (int u = 0; u < 14 && !found; ++u)
        {
            const size_t n = std::strlen(kAsmUsages[u]);
            if (suffix.compare(0, n, kAsmUsages[u]) != 0)
                continue;
            size_t pos = n;
            int index = 0;
            if (pos < suffix.size() && (!AsmReadNumber(suffix, pos, index) || pos != suffix.size() || index > 15))
                continue;
            if (pos != suffix.size())
                continue;
            usageToken |= DWORD(u) | (DWORD(index) << 16);
            found = true;
        }
        if (!found)
            return Fail("unknown declaration 'dcl_" + suffix + "'");
    }
    std::vector<DWORD> params{usageToken};
    if (!ParseDestination(operands[0], params, 0))
        return false;
    // The usage token is element 0, so the register is element 1.
    const int type = AsmTokenRegType(params[1]);
    // Checked in both directions: a texture type needs an s register, and an s register needs a
    // texture type.
    if (sampler != (type == kAsmRegSampler))
        return Fail(sampler ? "sampler declaration needs an s register" : "sampler registers need a texture type");
    Emit(kAsmOpDcl, params);
    return true;
}

// Handles def, defi and defb. They store their values as raw tokens behind the register, four of
// them or one for defb, without the parameter bit that other operands carry.
bool AsmParser::ParseDefinition(int opcode, const std::vector<std::string>& operands)
{
    const size_t values = opcode == kAsmOpDefB ? 1 : 4;
    if (operands.size() != values + 1)
        return Fail("definition takes " + std::to_string(values + 1) + " operands");
    std::vector<DWORD> params;
    if (!ParseDestination(operands[0], params, 0))
        return false;
    const int type = AsmTokenRegType(params[0]);
    const int wanted = opcode == kAsmOpDef ? kAsmRegConst : opcode == kAsmOpDefI ? kAsmRegConstInt : kAsmRegConstBool;
    // The register must be of the kind that belongs to the instruction, be written by all four
    // components and have no address token behind it.
    if (type != wanted || params.size() != 1 || ((params[0] >> 16) & 0xF) != 0xF)
        return Fail("definition of a wrong register kind");
    for (size_t i = 1; i <= values; ++i)
    {
        const std::string& v = operands[i];
        if (opcode == kAsmOpDefB)
        {
            // Operands keep the case of the source text, so just the lower-case words count.
            if (v != "true" && v != "false")
                return Fail("boolean value expected, found '" + v + "'");
            params.push_back(v == "true" ? 1 : 0);
        }
        else if (opcode == kAsmOpDefI)
        {
            int value = 0;
            // The whole operand must be used up, so "3.5" fails at the point. A negative number is
            // stored in two's complement: -1 becomes 0xFFFFFFFF.
            auto r = std::from_chars(v.data(), v.data() + v.size(), value);
            if (r.ec != std::errc() || r.ptr != v.data() + v.size())
                return Fail("integer value expected, found '" + v + "'");
            params.push_back(DWORD(value));
        }
        else
        {
            float value = 0;
            const char* first = v.data();
            // from_chars accepts no leading plus sign, so it is skipped here.
            if (*first == '+')
                ++first;
            auto r = std::from_chars(first, v.data() + v.size(), value);
            const char* tail = r.ptr;
            // Allows one trailing "f", as in "0.5f".
            if (r.ec == std::errc() && tail < v.data() + v.size() && (*tail == 'f' || *tail == 'F'))
                ++tail;
            // Not-a-number and infinite constants are refused: they have no use in a shader and
            // NaN payloads would not survive a disassembly.
            if (r.ec != std::errc() || tail != v.data() + v.size() || !std::isfinite(value))
                return Fail("number expected, found '" + v + "'");
            DWORD bits;
            // Stores the bit pattern and not a converted value: 1.0 becomes 0x3F800000.
            std::memcpy(&bits, &value, sizeof(bits));
            params.push_back(bits);
        }
    }
    Emit(DWORD(opcode), params);
    return true;
}

// The highest number depends on the kind, the shader type and the version. A limit of 0 means that
// the shader type lacks the kind altogether.
bool AsmParser::RegisterLimit(int type, int number)
{
    int limit = 0;
    switch (type)
    {
    case kAsmRegTemp: limit = 32; break;
    case kAsmRegInput: limit = m_Version.pixel ? (m_Version.major >= 3 ? 10 : 2) : 16; break;
    // Float constants: 256 in vertex shaders; in pixel shaders 8, 32 or 224 for shader model 1, 2
    // or 3.
    case kAsmRegConst: limit = m_Version.pixel ? (m_Version.major >= 3 ? 224 : m_Version.major == 2 ? 32 : 8) : 256; break;
    case kAsmRegAddrOrTexture: limit = m_Version.pixel ? 8 : 1; break;
    case kAsmRegRastOut: limit = 3; break;
    case kAsmRegAttrOut: limit = 2; break;
    case kAsmRegTexCoordOut: limit = m_Version.pixel ? 0 : (m_Version.major >= 3 ? 12 : 8); break;
    case kAsmRegConstInt: case kAsmRegConstBool: limit = 16; break;
    case kAsmRegColorOut: limit = 4; break;
    case kAsmRegDepthOut: case kAsmRegLoop: case kAsmRegPredicate: limit = 1; break;
    case kAsmRegSampler: limit = 16; break;
    case kAsmRegMisc: limit = 2; break;
    case kAsmRegLabel: limit = 2048; break;
    default: break;
    }
    if (number < 0 || number >= limit)
        return Fail("register number out of range");
    return true;
}

// Reads the register at the front of text (removing it): its kind, number and, for "[...]",
// relative addressing with the address token shader model 2 and later carry.
bool AsmParser::ParseRegister(std::string& text, int& type, int& number, bool& relative, std::vector<DWORD>& relativeTokens)
{
    // Register names in lower case, with either a fixed number or digits to follow.
    static const struct
    {
        const char* name;
        int type;
        int number; // -1: a number follows
        int vertex; // 1 vertex only, 2 pixel only, 0 both
    } kNames[] = {
        {"opos", kAsmRegRastOut, 0, 1},   {"ofog", kAsmRegRastOut, 1, 1},   {"opts", kAsmRegRastOut, 2, 1},
        {"odepth", kAsmRegDepthOut, 0, 2}, {"od", kAsmRegAttrOut, -1, 1},   {"ot", kAsmRegTexCoordOut, -1, 1},
        {"oc", kAsmRegColorOut, -1, 2},    {"o", kAsmRegTexCoordOut, -1, 1}, {"vpos", kAsmRegMisc, 0, 2},
        {"vface", kAsmRegMisc, 1, 2},      {"al", kAsmRegLoop, 0, 0},        {"a", kAsmRegAddrOrTexture, -1, 1},
        {"t", kAsmRegAddrOrTexture, -1, 2}, {"r", kAsmRegTemp, -1, 0},       {"v", kAsmRegInput, -1, 0},
        {"c", kAsmRegConst, -1, 0},        {"i", kAsmRegConstInt, -1, 0},    {"b", kAsmRegConstBool, -1, 0},
        {"s", kAsmRegSampler, -1, 2},      {"p", kAsmRegPredicate, -1, 0},   {"l", kAsmRegLabel, -1, 0},
    };
    const std::string lower = AsmLower(text);
    for (const auto& n : kNames)
    {
        const size_t len = std::strlen(n.name);
        // A matching prefix is not final. An entry whose number or ending does not fit passes on
        // to the next, so a short name such as "v" does not swallow "vPos".
        if (lower.compare(0, len, n.name) != 0)
            continue;
        size_t pos = len;
        if (n.number >= 0)
        {
            // A fixed name must end here: "aL0" or "oPosition" is no register. A "." or "_" may
            // follow and is left for the caller.
            if (pos < lower.size() && ((lower[pos] >= 'a' && lower[pos] <= 'z') || (lower[pos] >= '0' && lower[pos] <= '9')))
                continue;
            number = n.number;
        }
        else if (!AsmReadNumber(lower, pos, number))
        {
            // "c[a0.x]" and "v[aL]" leave out the base number.
            if (pos < lower.size() && lower[pos] == '[')
                number = 0;
            else
                continue;
        }
        // The name fits, so the search ends with a precise message instead of trying further
        // entries.
        if ((n.vertex == 1 && m_Version.pixel) || (n.vertex == 2 && !m_Version.pixel))
            return Fail("register '" + text.substr(0, pos) + "' is not available in this shader type");
        type = n.type;
        // Vertex shaders write oT registers before version 3.0 and o registers from then on,
        // though both have the same kind in the token. The two sides differ just when the name
        // does not belong to the version.
        if (type == kAsmRegTexCoordOut && !m_Version.pixel && (std::strcmp(n.name, "o") == 0) != (m_Version.major >= 3))
            return Fail("output register '" + text.substr(0, pos) + "' is not available in this shader model");
        if ((type == kAsmRegRastOut || type == kAsmRegAttrOut) && !m_Version.pixel && m_Version.major >= 3)
            return Fail("vs_3_0 writes its outputs to o registers");
        relative = false;
        if (pos < lower.size() && lower[pos] == '[')
        {
            const size_t close = lower.find(']', pos);
            if (close == std::string::npos)
                return Fail("']' expected");
            std::string inside = lower.substr(pos + 1, close - pos - 1);
            std::string compact;
            // Blanks are dropped, so "a0.x + 3" and "a0.x+3" read the same.
            for (char c : inside)
                if (!AsmIsSpace(c))
                    compact += c;
            int offset = 0;
            size_t p = 0;
            int lead = 0;
            // A number may stand before the address register, but it must be joined by a "+". A
            // plain index such as "c[3]" is therefore refused.
            if (AsmReadNumber(compact, p, lead))
            {
                offset += lead;
                if (p >= compact.size() || compact[p] != '+')
                    return Fail("relative address expected");
                ++p;
            }
            DWORD addressToken;
            if (compact.compare(p, 2, "al") == 0)
            {
                addressToken = kAsmParamBit | AsmRegisterBits(kAsmRegLoop, 0) | (DWORD(kAsmIdentitySwizzle) << 16);
                p += 2;
            }
            else if (compact.compare(p, 2, "a0") == 0 && !m_Version.pixel)
            {
                p += 2;
                int component = 0;
                // Without a component the address is a0.x.
                if (p < compact.size() && compact[p] == '.')
                {
                    const char* letters = "xyzw";
                    if (p + 1 >= compact.size() || std::strchr(letters, compact[p + 1]) == nullptr || compact[p + 1] == 0)
                        return Fail("address component expected");
                    component = int(std::strchr(letters, compact[p + 1]) - letters);
                    p += 2;
                }
                if (m_Version.major < 2 && component != 0)
                    return Fail("vs_1_1 addresses with a0.x only");
                // Repeats the component in all four swizzle fields: y gives 0x55 and w gives 0xFF.
                const DWORD swizzle = DWORD(component * 0x55);
                addressToken = kAsmParamBit | AsmRegisterBits(kAsmRegAddrOrTexture, 0) | (swizzle << 16);
            }
            else
                return Fail("relative address expected");
            // A second offset may follow the address register, and all parts add up: "c4[1 + a0.x
            // + 2]" has the base number 7.
            if (p < compact.size())
            {
                int trail = 0;
                if (compact[p] != '+')
                    return Fail("relative address expected");
                ++p;
                if (!AsmReadNumber(compact, p, trail) || p != compact.size())
                    return Fail("relative address expected");
                offset += trail;
            }
            // Constants can be indexed in any version, inputs and the o registers only from shader
            // model 3 on.
            if ((type != kAsmRegConst && type != kAsmRegInput && type != kAsmRegTexCoordOut) ||
                (type != kAsmRegConst && m_Version.major < 3))
                return Fail("this register cannot be addressed relatively");
            number += offset;
            relative = true;
            // Shader model 1 has no address token: the relative bit alone means a0.x there.
            if (m_Version.major >= 2)
                relativeTokens.push_back(addressToken);
            pos = close + 1;
        }
        // Comes after the offsets are added, so "c250[a0.x + 6]" is refused in a vertex shader,
        // where 256 is one past the last constant. The value of the address register itself is not
        // known here.
        if (!RegisterLimit(type, number))
            return false;
        text = text.substr(pos);
        return true;
    }
    return Fail("register expected, found '" + text + "'");
}

// Appends the destination token and, if the register is indexed, its address token right behind
// it.
bool AsmParser::ParseDestination(std::string text, std::vector<DWORD>& out, DWORD resultBits)
{
    int type = 0, number = 0;
    bool relative = false;
    std::vector<DWORD> relativeTokens;
    if (!ParseRegister(text, type, number, relative, relativeTokens))
        return false;
    // Without a mask all four components are written.
    DWORD mask = 0xF;
    if (!text.empty())
    {
        // Allows a point and one to four letters.
        if (text[0] != '.' || text.size() < 2 || text.size() > 5)
            return Fail("write mask expected, found '" + text + "'");
        const std::string letters = AsmLower(text.substr(1));
        mask = 0;
        int last = -1;
        for (char c : letters)
        {
            const char* xyzw = std::strchr("xyzw", c);
            const char* rgba = std::strchr("rgba", c);
            const int comp = c == 0 ? -1 : xyzw != nullptr ? int(xyzw - "xyzw") : rgba != nullptr ? int(rgba - "rgba") : -1;
            // Letters must come in rising order without repeats: ".xz" gives mask 5 and ".zx"
            // fails. As last starts at -1, an unknown letter, which is -1 too, is caught by the
            // same test.
            if (comp <= last)
                return Fail("invalid write mask '" + text + "'");
            mask |= 1u << comp;
            last = comp;
        }
    }
    out.push_back(kAsmParamBit | AsmRegisterBits(type, number) | (relative ? DWORD(kAsmRelativeBit) : 0u) | (mask << 16) | resultBits);
    out.insert(out.end(), relativeTokens.begin(), relativeTokens.end());
    return true;
}

// Reads one prefix at most, then the register, then a swizzle and a modifier suffix in either
// order, each at most once. "r0_bx2.x" and "r0.x_bx2" give the same token.
bool AsmParser::ParseSource(std::string text, std::vector<DWORD>& out)
{
    bool negate = false, complement = false, logicalNot = false;
    if (text.compare(0, 2, "1-") == 0)
    {
        complement = true;
        text = AsmTrim(text.substr(2));
    }
    else if (!text.empty() && text[0] == '-')
    {
        negate = true;
        text = AsmTrim(text.substr(1));
    }
    else if (!text.empty() && text[0] == '!')
    {
        logicalNot = true;
        text = AsmTrim(text.substr(1));
    }
    int type = 0, number = 0;
    bool relative = false;
    std::vector<DWORD> relativeTokens;
    if (!ParseRegister(text, type, number, relative, relativeTokens))
        return false;
    DWORD swizzle = kAsmIdentitySwizzle;
    std::string suffix;
    bool haveSwizzle = false;
    while (!text.empty())
    {
        if (text[0] == '.' && !haveSwizzle)
        {
            size_t end = 1;
            // Reads up to five letters, one more than allowed, so that a swizzle that is too long
            // is refused and not cut into a valid one.
            while (end < text.size() && text[end] != '_' && end <= 5)
                ++end;
            const std::string letters = AsmLower(text.substr(1, end - 1));
            if (letters.empty() || letters.size() > 4)
                return Fail("invalid swizzle in '" + text + "'");
            int comps[4];
            for (size_t i = 0; i < letters.size(); ++i)
            {
                const char c = letters[i];
                const char* xyzw = std::strchr("xyzw", c);
                const char* rgba = std::strchr("rgba", c);
                if (c == 0 || (xyzw == nullptr && rgba == nullptr))
                    return Fail("invalid swizzle in '" + text + "'");
                comps[i] = xyzw != nullptr ? int(xyzw - "xyzw") : int(rgba - "rgba");
            }
            // The last letter fills the remaining places: ".xy" becomes x, y, y, y, which is 0x54.
            for (size_t i = letters.size(); i < 4; ++i)
                comps[i] = comps[letters.size() - 1];
            swizzle = DWORD(comps[0] | (comps[1] << 2) | (comps[2] << 4) | (comps[3] << 6));
            haveSwizzle = true;
            text = text.substr(end);
        }
        else if (text[0] == '_' && suffix.empty())
        {
            size_t end = 1;
            // Stops at the next point or underscore, so a second suffix is left over and fails in
            // the next round.
            while (end < text.size() && text[end] != '.' && text[end] != '_')
                ++end;
            suffix = AsmLower(text.substr(0, end));
            text = text.substr(end);
        }
        else
            return Fail("unexpected '" + text + "' after a register");
    }
    DWORD modifier = 0;
    // At most one prefix is set, because they were tested as alternatives.
    if (suffix.empty())
        modifier = complement ? 6 : negate ? 1 : logicalNot ? 13 : 0;
    else
    {
        int found = -1;
        // Takes the first match, which is the plain form where a suffix appears twice. Negation is
        // added further down.
        for (int m = 2; m < 13; ++m)
            if (suffix == kAsmSourceModifierSuffixes[m] && found < 0)
                found = m;
        // Other spellings of _dz and _dw, which the disassembler does not write.
        if (suffix == "_db")
            found = 9;
        else if (suffix == "_da")
            found = 10;
        // The "1-" and "!" prefixes have modifier numbers of their own and cannot be combined with
        // a suffix in the one field.
        if (found < 0 || complement || logicalNot)
            return Fail("invalid source modifier '" + suffix + "'");
        modifier = DWORD(found);
        if (negate)
        {
            // The negated form follows its plain form in the numbering: "-r0_x2" goes from 7 to 8.
            // The divide modifiers 9 and 10 have no such partner.
            if (found == 2 || found == 4 || found == 7 || found == 11)
                ++modifier;
            else
                return Fail("modifier '" + suffix + "' cannot be negated");
        }
    }
    out.push_back(kAsmParamBit | AsmRegisterBits(type, number) | (relative ? DWORD(kAsmRelativeBit) : 0u) | (swizzle << 16) | (modifier << 24));
    out.insert(out.end(), relativeTokens.begin(), relativeTokens.end());
    return true;
}

// ---- Disassembly ----

struct AsmReader
{
    // Points into the caller's memory, which must outlive the reader.
    const DWORD* tokens;
    size_t count;
    size_t pos = 0;
    AsmVersion version;
    std::string error;

    // Consumes one token. At the end of the stream it sets the error and leaves pos alone, so
    // callers can just return false.
    bool Take(DWORD& token)
    {
        if (pos >= count)
        {
            error = "truncated token stream";
            return false;
        }
        token = tokens[pos++];
        return true;
    }
};

// Gives the name as the parser accepts it. An empty string marks a kind or number without a
// register, such as number 3 of the oPos group, and AsmReadRegister turns it into an error.
std::string AsmRegisterName(const AsmReader& r, DWORD token)
{
    const int type = AsmTokenRegType(token);
    const int number = int(token & 0x7FF);
    const std::string n = std::to_string(number);
    switch (type)
    {
    case kAsmRegTemp: return "r" + n;
    case kAsmRegInput: return "v" + n;
    case kAsmRegConst: return "c" + n;
    case kAsmRegAddrOrTexture: return (r.version.pixel ? "t" : "a") + n;
    case kAsmRegRastOut: return number == 0 ? "oPos" : number == 1 ? "oFog" : number == 2 ? "oPts" : "";
    case kAsmRegAttrOut: return "oD" + n;
    case kAsmRegTexCoordOut: return (r.version.major >= 3 ? "o" : "oT") + n;
    case kAsmRegConstInt: return "i" + n;
    case kAsmRegColorOut: return "oC" + n;
    case kAsmRegDepthOut: return number == 0 ? "oDepth" : "";
    case kAsmRegSampler: return "s" + n;
    case kAsmRegConstBool: return "b" + n;
    case kAsmRegLoop: return number == 0 ? "aL" : "";
    case kAsmRegMisc: return number == 0 ? "vPos" : number == 1 ? "vFace" : "";
    case kAsmRegLabel: return "l" + n;
    case kAsmRegPredicate: return "p" + n;
    default: return "";
    }
}

// Gets the register token from the caller, but takes the address token behind it from the stream
// if there is one.
bool AsmReadRegister(AsmReader& r, DWORD token, std::string& out)
{
    out = AsmRegisterName(r, token);
    if (out.empty() || (token & kAsmParamBit) == 0)
    {
        r.error = "invalid register token";
        return false;
    }
    if (token & kAsmRelativeBit)
    {
        // Shader model 1 stores no address token, so this is the sole possible address there.
        std::string address = "a0.x";
        if (r.version.major >= 2)
        {
            DWORD a;
            if (!r.Take(a))
                return false;
            const int type = AsmTokenRegType(a);
            if ((a & kAsmParamBit) == 0 || (type != kAsmRegLoop && type != kAsmRegAddrOrTexture) || (a & 0x7FF) != 0)
            {
                r.error = "invalid relative address token";
                return false;
            }
            // The lowest two swizzle bits are enough, since the parser writes the same component
            // into all four fields.
            address = type == kAsmRegLoop ? "aL" : std::string("a0.") + "xyzw"[(a >> 16) & 3];
        }
        // The offset stays in front of the bracket: "c[a0.x + 3]" comes back as "c3[a0.x]", which
        // the parser reads to the same tokens.
        out += "[" + address + "]";
    }
    return true;
}

// A full mask is written as nothing, as the parser assumes it by default. Mask 5 gives ".xz".
std::string AsmMaskText(DWORD mask)
{
    if (mask == 0xF)
        return "";
    std::string s = ".";
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i))
            s += "xyzw"[i];
    return s;
}

// Leaves the result modifiers and the shift in bits 20-27 to the caller, since in the text they
// belong to the instruction's name.
bool AsmReadDestination(AsmReader& r, std::string& out)
{
    DWORD token;
    if (!r.Take(token) || !AsmReadRegister(r, token, out))
        return false;
    out += AsmMaskText((token >> 16) & 0xF);
    return true;
}

bool AsmReadSource(AsmReader& r, std::string& out)
{
    DWORD token;
    std::string reg;
    if (!r.Take(token) || !AsmReadRegister(r, token, reg))
        return false;
    const int modifier = int((token >> 24) & 0xF);
    // The suffix table ends at entry 13, so higher values must not reach the lookup below.
    if (modifier > 13)
    {
        r.error = "invalid source modifier";
        return false;
    }
    const char* prefix = (modifier == 1 || modifier == 3 || modifier == 5 || modifier == 8 || modifier == 12) ? "-"
                         : modifier == 6                                                                      ? "1-"
                         : modifier == 13                                                                     ? "!"
                                                                                                              : "";
    const DWORD swizzle = (token >> 16) & 0xFF;
    std::string swz;
    if (swizzle != kAsmIdentitySwizzle)
    {
        int length = 4;
        // Drops repeated letters at the end, the reverse of the filling in ParseSource: x, y, y, y
        // is written as ".xy" and x, x, x, x as ".x".
        while (length > 1 && ((swizzle >> (2 * (length - 1))) & 3) == ((swizzle >> (2 * (length - 2))) & 3))
            --length;
        swz = ".";
        for (int i = 0; i < length; ++i)
            swz += "xyzw"[(swizzle >> (2 * i)) & 3];
    }
    out = prefix + reg + kAsmSourceModifierSuffixes[modifier] + swz;
    return true;
}

std::string AsmFloatText(DWORD bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    char buffer[64];
    // Without a precision to_chars writes the shortest text that reads back to the same float, so
    // finite constants survive the way through text.
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

// The predicate token of a predicated instruction: p0 with its swizzle, plain or with "not".
bool AsmReadPredicate(AsmReader& r, std::string& out)
{
    // Looks at the token without taking it, then lets AsmReadSource read it. At the end of the
    // stream the test is skipped, and AsmReadSource reports the truncation.
    if (r.pos < r.count)
    {
        const DWORD token = r.tokens[r.pos];
        const DWORD modifier = (token >> 24) & 0xF;
        if (AsmTokenRegType(token) != kAsmRegPredicate || (token & 0x7FF) != 0 || (token & kAsmRelativeBit) != 0 ||
            (modifier != 0 && modifier != kAsmSourceNot))
            return r.error = "invalid predicate token", false;
    }
    return AsmReadSource(r, out);
}

// Reads the parameters of one instruction and writes its line without a line break. The caller has
// already taken the instruction token and sorted out comments and the end token.
bool AsmDisassembleInstruction(AsmReader& r, DWORD instruction, std::string& line)
{
    const int opcode = int(instruction & 0xFFFF);
    const DWORD control = (instruction >> 16) & 0xFF;
    // Kept for the length check at the end.
    const size_t start = r.pos;
    const bool predicated = (instruction & kAsmPredicatedBit) != 0;
    if (predicated && (!AsmVersionHasPredication(r.version) || !AsmOpcodeCanBePredicated(opcode)))
        return r.error = "invalid predicated instruction", false;
    if (opcode == kAsmOpDcl)
    {
        DWORD usage;
        std::string dst;
        if (!r.Take(usage) || !AsmReadDestination(r, dst))
            return false;
        const DWORD registerToken = r.tokens[r.pos - 1];
        const int type = AsmTokenRegType(registerToken);
        line = "dcl";
        if (type == kAsmRegSampler)
        {
            const DWORD textureType = (usage >> 27) & 0xF;
            // The field can hold 0 to 15, while just 2 to 4 have a name in the table.
            if (textureType < 2 || textureType > 4)
                return r.error = "invalid sampler declaration", false;
            line += std::string("_") + kAsmSamplerTypes[textureType];
        }
        else if (r.version.major >= 3 || !r.version.pixel || (usage & 0x000F001F) != 0)
        {
            // Pixel shaders before 3.0 declare without a usage; one given is kept.
            const DWORD u = usage & 0x1F, index = (usage >> 16) & 0xF;
            // The five-bit field reaches 31, but the name table has 14 entries.
            if (u >= 14)
                return r.error = "invalid declaration usage", false;
            line += std::string("_") + kAsmUsages[u] + (index != 0 ? std::to_string(index) : std::string());
        }
        line += " " + dst;
    }
    else if (opcode == kAsmOpDef || opcode == kAsmOpDefI || opcode == kAsmOpDefB)
    {
        std::string dst;
        if (!AsmReadDestination(r, dst))
            return false;
        line = std::string(opcode == kAsmOpDef ? "def " : opcode == kAsmOpDefI ? "defi " : "defb ") + dst;
        // Value tokens are raw data and are taken without a look at their parameter bit.
        const int values = opcode == kAsmOpDefB ? 1 : 4;
        for (int i = 0; i < values; ++i)
        {
            DWORD v;
            if (!r.Take(v))
                return false;
            line += ", " + (opcode == kAsmOpDef ? AsmFloatText(v) : opcode == kAsmOpDefI ? std::to_string(int(v)) : (v ? "true" : "false"));
        }
    }
    else
    {
        int dst = 0, sources = 0;
        std::string name;
        if (opcode == kAsmOpTex)
        {
            dst = 1;
            const bool ps1 = r.version.pixel && r.version.major == 1;
            sources = ps1 ? 0 : 2;
            // The control field matters from pixel shader 2.0 on; values other than 1 and 2 are
            // written as plain texld.
            name = ps1 ? "tex" : control == 1 ? "texldp" : control == 2 ? "texldb" : "texld";
        }
        else if (const AsmOpcodeInfo* info = AsmFindOpcode(opcode))
        {
            dst = info->dst;
            sources = opcode == kAsmOpSinCos ? (r.version.major >= 3 ? 1 : 3) : info->sources;
            name = info->name;
            if (opcode == kAsmOpIfc || opcode == kAsmOpBreakc || opcode == kAsmOpSetp)
            {
                // Guards the index into the comparison names, where 0 would give an empty one.
                if (control < 1 || control > 6)
                    return r.error = "invalid comparison", false;
                // Writes the form that ParseLine reads: ifc with control 1 becomes "if_gt" and
                // breakc becomes "break_gt".
                name = std::string(opcode == kAsmOpIfc ? "if" : opcode == kAsmOpBreakc ? "break" : "setp") + "_" + kAsmComparisons[control];
            }
        }
        else
            return r.error = "unknown opcode " + std::to_string(opcode), false;
        std::vector<std::string> operands;
        DWORD resultMod = 0, shift = 0;
        std::string predicate;
        for (int i = 0; i < dst + sources; ++i)
        {
            // The predicate is stored behind the destination, so it is read when the loop reaches
            // the first source.
            if (predicated && i == dst && !AsmReadPredicate(r, predicate))
                return false;
            std::string operand;
            if (i < dst)
            {
                // Looks ahead at the destination token, because AsmReadDestination consumes it and
                // returns just the register and mask. At the end of the stream that call then
                // reports the error.
                if (r.pos < r.count)
                {
                    resultMod = (r.tokens[r.pos] >> 20) & 0xF;
                    shift = (r.tokens[r.pos] >> 24) & 0xF;
                }
                if (!AsmReadDestination(r, operand))
                    return false;
            }
            else if (!AsmReadSource(r, operand))
                return false;
            operands.push_back(operand);
        }
        // Without sources the loop ends before it gets to the predicate, so it is read here.
        if (predicated && sources == 0 && !AsmReadPredicate(r, predicate))
            return false;
        if (resultMod & 1)
            name += "_sat";
        if (resultMod & 2)
            name += "_pp";
        if (resultMod & 4)
            name += "_centroid";
        // Has an entry for each value of the 4-bit field, so the index needs no check. Values
        // without a suffix add nothing to the name.
        static const char* const kShifts[16] = {"", "_x2", "_x4", "_x8", "", "", "", "", "", "", "", "", "", "_d8", "_d4", "_d2"};
        name += kShifts[shift];
        // The "+" comes before the predicate, the order in which ParseLine strips them.
        line = ((instruction & kAsmCoIssueBit) ? "+" : "") + (predicated ? "(" + predicate + ") " : std::string()) + name;
        for (size_t i = 0; i < operands.size(); ++i)
            line += (i == 0 ? " " : ", ") + operands[i];
    }
    // From shader model 2 on, the stored length must equal the number of tokens just read. A
    // mismatch means that the following tokens would be misread. Shader model 1 stores no length
    // to compare.
    if (r.version.major >= 2 && ((instruction >> 24) & 0xF) != r.pos - start)
        return r.error = "instruction length does not match its parameters", false;
    return true;
}

// Hands a block of bytes to the caller as a D3DX buffer. The bytes are moved in and belong to the
// object.
class AsmBuffer : public ComObject<ID3DXBuffer>
{
public:
    explicit AsmBuffer(std::vector<uint8_t> bytes) : ComObject(IID_IUnknown), m_Bytes(std::move(bytes)) {}
    // The buffer answers no interface query.
    HRESULT QueryInterface(REFIID, void** object) override
    {
        if (object != nullptr)
            *object = nullptr;
        return E_NOINTERFACE;
    }
    // The pointer leads into the object's own memory and is valid only while the object lives.
    void* GetBufferPointer() override { return m_Bytes.data(); }
    DWORD GetBufferSize() override { return DWORD(m_Bytes.size()); }

private:
    ~AsmBuffer() override = default;
    std::vector<uint8_t> m_Bytes;
};
} // namespace

// A null text is treated as an empty one, so it fails with the message about the missing version.
bool AssembleD3D9ShaderText(const char* text, size_t length, std::vector<DWORD>& tokens, std::string& error)
{
    error.clear();
    AsmParser parser(text != nullptr ? text : "", text != nullptr ? length : 0);
    return parser.Run(tokens, error);
}

namespace
{
// Decodes from the version token to the end token and sets consumed only on success. On a later
// error the text keeps the lines decoded so far.
bool AsmDisassemble(const DWORD* tokens, size_t count, std::string& text, std::string& error, size_t& consumed)
{
    text.clear();
    AsmReader r{tokens, count, 0, AsmVersion(), std::string()};
    DWORD version;
    // The pointer is tested before the first read. An empty stream gets the same message as a
    // wrong first token.
    if (tokens == nullptr || !r.Take(version) || ((version >> 16) != 0xFFFE && (version >> 16) != 0xFFFF))
    {
        error = "version token expected";
        return false;
    }
    r.version.pixel = (version >> 16) == 0xFFFF;
    r.version.major = int((version >> 8) & 0xFF);
    r.version.minor = int(version & 0xFF);
    // Limiting the major number to 3 also keeps it a single digit for the text below.
    if (r.version.major < 1 || r.version.major > 3 || r.version.minor > 4)
    {
        error = "unsupported shader version";
        return false;
    }
    // Version 2 with minor 1 is written as "2_x", the reverse of what ParseVersion stores.
    text = std::string(r.version.pixel ? "ps_" : "vs_") + char('0' + r.version.major) + "_" +
           (r.version.major == 2 && r.version.minor == 1 ? std::string("x") : std::to_string(r.version.minor)) + "\n";
    for (;;)
    {
        DWORD instruction;
        if (!r.Take(instruction))
        {
            error = r.error;
            return false;
        }
        // Compares the whole token, so a token that just has 0xFFFF in its low half goes on to the
        // tests below.
        if (instruction == kAsmEndToken)
        {
            consumed = r.pos;
            return true;
        }
        // Comments leave no trace in the text. Bits 16-30 hold their length in tokens: 0x0003FFFE
        // skips the three tokens behind it.
        if ((instruction & 0xFFFF) == kAsmCommentOpcode)
        {
            const size_t length = (instruction >> 16) & 0x7FFF;
            // Compares with what is left instead of adding to the position, which cannot overflow
            // because pos never exceeds count.
            if (length > r.count - r.pos)
            {
                error = "truncated comment";
                return false;
            }
            r.pos += length;
            continue;
        }
        // Instruction tokens have bit 31 clear and parameters have it set, so a set bit here means
        // that the stream is out of step.
        if (instruction & kAsmParamBit)
        {
            error = "instruction token expected";
            return false;
        }
        std::string line;
        if (!AsmDisassembleInstruction(r, instruction, line))
        {
            error = r.error;
            return false;
        }
        text += line + "\n";
    }
}
} // namespace

// The count is the most that may be read. Tokens behind the end token are ignored.
bool DisassembleD3D9Shader(const DWORD* tokens, size_t count, std::string& text, std::string& error)
{
    size_t consumed = 0;
    return AsmDisassemble(tokens, count, text, error, consumed);
}

// Finds the length by decoding the whole shader, because an end token cannot be told from equal
// data inside a comment or a constant by a plain search. The result counts the version and end
// tokens, so the shortest shader has 2; 0 means that no valid shader was found within maxCount
// tokens.
size_t MeasureD3D9ShaderTokens(const DWORD* tokens, size_t maxCount)
{
    std::string text, error;
    size_t consumed = 0;
    return AsmDisassemble(tokens, maxCount, text, error, consumed) ? consumed : 0;
}

// Returns the byte code in shader or, on an assembly error, a message in errors. The flags are
// ignored.
HRESULT D3DXAssembleShader(const char* source, UINT length, const void* defines, void* include, DWORD, ID3DXBuffer** shader,
                           ID3DXBuffer** errors)
{
    // Both outputs are cleared before anything can fail, so the caller can test them after any
    // result.
    if (shader != nullptr)
        *shader = nullptr;
    if (errors != nullptr)
        *errors = nullptr;
    // The error buffer is optional, the source and the output pointer are not.
    if (source == nullptr || shader == nullptr)
        return D3DERR_INVALIDCALL;
    std::vector<DWORD> tokens;
    std::string error;
    // Refused with a message instead of being ignored, since a shader that needs macros or
    // includes would otherwise fail with a misleading error or assemble to something else.
    if (defines != nullptr || include != nullptr)
        error = "(line 0): error: macro definitions and include handlers are not supported";
    else if (AssembleD3D9ShaderText(source, length, tokens, error))
    {
        // The buffer interface deals in bytes, so the tokens are copied in the host's byte order.
        std::vector<uint8_t> bytes(tokens.size() * sizeof(DWORD));
        std::memcpy(bytes.data(), tokens.data(), bytes.size());
        *shader = new AsmBuffer(std::move(bytes));
        return D3D_OK;
    }
    // Includes the terminating null, so the caller can read the buffer as a C string; its size is
    // one more than the length of the message.
    if (errors != nullptr)
        *errors = new AsmBuffer(std::vector<uint8_t>(error.c_str(), error.c_str() + error.size() + 1));
    return E_FAIL;
}
