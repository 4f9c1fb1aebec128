// The shader assembler and disassembler of the Direct3D 9 layer: token streams of known
// instructions, round trips and refusals of malformed texts with their line numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Direct3D9/D3D9ShaderAssembler.h"

namespace
{
// Returns the tokens of a text that must be valid. EXPECT is used because gtest's ASSERT macros
// need a void function; after a failure the caller's own checks still run.
std::vector<DWORD> AsmTestTokens(const std::string& text)
{
    std::vector<DWORD> tokens;
    std::string error;
    EXPECT_TRUE(AssembleD3D9ShaderText(text.data(), text.size(), tokens, error)) << text << "\n" << error;
    return tokens;
}

std::string AsmTestDisassemble(const std::vector<DWORD>& tokens)
{
    std::string text, error;
    EXPECT_TRUE(DisassembleD3D9Shader(tokens.data(), tokens.size(), text, error)) << error;
    return text;
}
} // namespace

// Pins exact token values, because a mistake shared by assembler and disassembler would pass
// unnoticed in a round trip. The measured length must reach through the end token 0x0000FFFF.
TEST(D3D9ShaderAssembler, InstructionsBecomeTheDocumentedTokens)
{
    // Modifiers land in existing tokens: the minus of -r0.z puts 1 in bits 24 to 27 (0x81AA0000),
    // _sat sets bit 20 (0x80170000), and the + of ps_1_1 sets bit 30 of the instruction
    // (0x40000001). Register types above 7 are split: s0 is type 10, so 2 goes to bits 28 to 30
    // and 1 to bit 11, giving 0xA00F0800.
    const struct
    {
        const char* text;
        // For mov r0, c61[a0.x], 0x03000001 is opcode 1 with three operand tokens. 0x800F0000 is
        // r0 with all four mask bits, and 0xA0E4203D is constant 61 (0x3D) with bit 13 set for
        // relative addressing. The extra token 0xB0000000 names a0.x; without it the length would
        // be 2.
        std::vector<DWORD> tokens;
    } cases[] = {
        {"vs_2_0\nmov r0, v0\n", {0xFFFE0200, 0x02000001, 0x800F0000, 0x90E40000, 0x0000FFFF}},
        {"vs_2_0\ndcl_texcoord1 v2\n", {0xFFFE0200, 0x0200001F, 0x80010005, 0x900F0002, 0x0000FFFF}},
        {"vs_2_0\ndef c0, 1, 0, -0.5, 2\n", {0xFFFE0200, 0x05000051, 0xA00F0000, 0x3F800000, 0, 0xBF000000, 0x40000000, 0x0000FFFF}},
        {"vs_2_0\nmov r0, c61[a0.x]\n", {0xFFFE0200, 0x03000001, 0x800F0000, 0xA0E4203D, 0xB0000000, 0x0000FFFF}},
        {"vs_2_0\ndp3 r1.xz, -r0.z, c2\n", {0xFFFE0200, 0x03000008, 0x80050001, 0x81AA0000, 0xA0E40002, 0x0000FFFF}},
        {"ps_1_1\ntex t0\n+mov r0.a, t0\n", {0xFFFF0101, 0x00000042, 0xB00F0000, 0x40000001, 0x80080000, 0xB0E40000, 0x0000FFFF}},
        {"ps_1_1\nmul_x2 r0.rgb, t0, c0\n", {0xFFFF0101, 0x00000005, 0x81070000, 0xB0E40000, 0xA0E40000, 0x0000FFFF}},
        {"ps_1_1\nadd_sat r0.rgb, 1-r1, r0_bias\n", {0xFFFF0101, 0x00000002, 0x80170000, 0x86E40001, 0x82E40000, 0x0000FFFF}},
        {"ps_2_0\ndcl_2d s0\ntexld r0, t0, s0\n",
         {0xFFFF0200, 0x0200001F, 0x90000000, 0xA00F0800, 0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800, 0x0000FFFF}},
        {"vs_2_0\ndefi i0, 3, 0, 0, 0\nrep i0\nendrep\n",
         {0xFFFE0200, 0x05000030, 0xF00F0000, 3, 0, 0, 0, 0x01000026, 0xF0E40000, 0x00000027, 0x0000FFFF}},
        {"vs_3_0\ndcl_fog o3\nmov o3, r0.z // depth\n",
         {0xFFFE0300, 0x0200001F, 0x8000000B, 0xE00F0003, 0x02000001, 0xE00F0003, 0x80AA0000, 0x0000FFFF}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(AsmTestTokens(c.text), c.tokens) << c.text;
        EXPECT_EQ(MeasureD3D9ShaderTokens(c.tokens.data(), c.tokens.size()), c.tokens.size()) << c.text;
    }
}

TEST(D3D9ShaderAssembler, DisassemblyIsCanonicalAndAssemblesToTheSameTokens)
{
    // Written with the aliases rgb and a, which the disassembler prints as xyz and w. The
    // canonical text therefore differs from this one while its tokens must stay equal.
    const std::string text = "ps_1_1\ntex t0\ntex t1\nmov_sat r1.rgb, c0\ndp3 r0.rgb, t0_bx2, r1_bx2\n+mov r0.a, 1-t0\n"
                             "add r0.rgb, t1, r0_bias.a\n";
    const std::vector<DWORD> tokens = AsmTestTokens(text);
    const std::string canonical = AsmTestDisassemble(tokens);
    EXPECT_EQ(canonical, "ps_1_1\ntex t0\ntex t1\nmov_sat r1.xyz, c0\ndp3 r0.xyz, t0_bx2, r1_bx2\n+mov r0.w, 1-t0\n"
                         "add r0.xyz, t1, r0_bias.w\n");
    EXPECT_EQ(AsmTestTokens(canonical), tokens);

    const std::string vs = "vs_2_0\ndcl_position v0\ndcl_normal v1\n\nmov r2.w, c48.y\nrep i1\n  mova a0.x, r2.w\n"
                           "  dp3 r1.x, r2, c61[a0.x]\n  mad r0.xyz, r1.w, r1, r0\nendrep\nmin oD0, r0, c45.z\nmov oT3, v1.xyxy\n";
    const std::vector<DWORD> vsTokens = AsmTestTokens(vs);
    // Declarations of pixel shaders before 3.0 keep a usage they were given.
    const std::vector<DWORD> ps2 = AsmTestTokens("ps_2_0\ndcl_texcoord0 v0.xy\ndcl t1\ndcl_2d s0\n");
    // Usage index 0 is printed without its digit, so dcl_texcoord0 comes back as dcl_texcoord. A
    // dcl without a usage stays without one, and the mask .xy survives.
    EXPECT_EQ(AsmTestDisassemble(ps2), "ps_2_0\ndcl_texcoord v0.xy\ndcl t1\ndcl_2d s0\n");
    EXPECT_EQ(AsmTestTokens(AsmTestDisassemble(ps2)), ps2);
    EXPECT_EQ(AsmTestDisassemble(vsTokens), "vs_2_0\ndcl_position v0\ndcl_normal v1\nmov r2.w, c48.y\nrep i1\nmova a0.x, r2.w\n"
                                            "dp3 r1.x, r2, c61[a0.x]\nmad r0.xyz, r1.w, r1, r0\nendrep\nmin oD0, r0, c45.z\n"
                                            "mov oT3, v1.xyxy\n");
    EXPECT_EQ(AsmTestTokens(AsmTestDisassemble(vsTokens)), vsTokens);
}

// The predicate token (p0, swizzle, "not" modifier) follows the destination and its relative
// address token; the instruction token has bit 28 set and counts the predicate in its length.
TEST(D3D9ShaderAssembler, PredicatedInstructionsRoundTrip)
{
    // In 0x14000005 the 4 counts destination, predicate and two sources. !p0.x becomes 0xBD001000,
    // with D in bits 24 to 27 for the "not" and swizzle 00 for x. For o[aL + 1] the order is
    // 0xE00F2001, address 0xF0E40800, predicate 0xB0551000, source, so a reader must step over the
    // address before it looks for the predicate.
    const struct
    {
        const char* text;
        std::vector<DWORD> tokens;
        const char* canonical; // null: the text itself
    } cases[] = {
        {"ps_3_0\nsetp_gt p0, v1.w, c0.x\n(p0) mul r0, v1, c0.y\n",
         {0xFFFF0300, 0x0301005E, 0xB00F1000, 0x90FF0001, 0xA0000000, 0x14000005, 0x800F0000, 0xB0E41000, 0x90E40001, 0xA0550000,
          0x0000FFFF},
         nullptr},
        {"vs_3_0\n(!p0.x) add r1.xy, r0, c1\n", {0xFFFE0300, 0x14000002, 0x80030001, 0xBD001000, 0x80E40000, 0xA0E40001, 0x0000FFFF},
         nullptr},
        {"ps_2_x\n(!p0) mov_sat r0.w, -r1.x\n", {0xFFFF0201, 0x13000001, 0x80180000, 0xBDE41000, 0x81000001, 0x0000FFFF}, nullptr},
        {"vs_2_x\n(p0.zwxy) mov oT0, v0\n", {0xFFFE0201, 0x13000001, 0xE00F0000, 0xB04E1000, 0x90E40000, 0x0000FFFF}, nullptr},
        {"vs_3_0\n(p0.y) mov o[aL + 1], v0\n", {0xFFFE0300, 0x14000001, 0xE00F2001, 0xF0E40800, 0xB0551000, 0x90E40000, 0x0000FFFF},
         "vs_3_0\n(p0.y) mov o1[aL], v0\n"},
        {"vs_3_0\n(p0.w) nop\n", {0xFFFE0300, 0x11000000, 0xB0FF1000, 0x0000FFFF}, nullptr},
        {"ps_3_0\n(p0.xyzw) texkill r2\n", {0xFFFF0300, 0x12000041, 0x800F0002, 0xB0E41000, 0x0000FFFF}, "ps_3_0\n(p0) texkill r2\n"},
        {"ps_3_0\n  ( ! P0.X )MUL r0, r1, r2 ; comment\n",
         {0xFFFF0300, 0x14000005, 0x800F0000, 0xBD001000, 0x80E40001, 0x80E40002, 0x0000FFFF}, "ps_3_0\n(!p0.x) mul r0, r1, r2\n"},
    };
    for (const auto& c : cases)
    {
        const std::vector<DWORD> tokens = AsmTestTokens(c.text);
        EXPECT_EQ(tokens, c.tokens) << c.text;
        EXPECT_EQ(MeasureD3D9ShaderTokens(c.tokens.data(), c.tokens.size()), c.tokens.size()) << c.text;
        const std::string canonical = AsmTestDisassemble(c.tokens);
        // Only rows whose source is not already canonical carry a second text: o[aL + 1] prints as
        // o1[aL], the full swizzle .xyzw is dropped, and upper case, extra spaces and comments
        // disappear.
        EXPECT_EQ(canonical, c.canonical != nullptr ? c.canonical : c.text) << c.text;
        EXPECT_EQ(AsmTestTokens(canonical), c.tokens) << c.text;
    }
}

TEST(D3D9ShaderAssembler, MalformedTextsAreRefusedWithTheirLine)
{
    const struct
    {
        // A std::string and not a char pointer, because the last row holds a zero byte: its
        // explicit length of 19 covers the whole text, where a C string would end after the comma.
        // The byte must be refused, not taken as the end.
        std::string text;
        int line;
    } cases[] = {
        {"", 1},
        {"vs_9_9\n", 1},
        {"ps_2_\xa6\ndcl t0.xy\n", 1},
        {"vs_2_/\n", 1},
        {"mov r0, v0\n", 1},
        {"vs_2_0\nmov r0\n", 2},
        {"vs_2_0\nfrobnicate r0, r1\n", 2},
        {"vs_2_0\n\nmov r0.xx, v0\n", 3},
        {"vs_2_0\nmov r0.q, v0\n", 2},
        {"vs_2_0\nmov r0, c9999\n", 2},
        {"vs_2_0\nmov r0, c99999999999999999\n", 2},
        {"vs_2_0\nmov r0, c[a0.x\n", 2},
        {"vs_2_0\nmov r0, c[b0]\n", 2},
        {"vs_2_0\nmov r0, v0.xyzwx\n", 2},
        {"vs_2_0\nmov r0, v0_bogus\n", 2},
        {"vs_2_0\nmov r0, 1-v0_bx2\n", 2},
        {"vs_2_0\nmov r0, , v0\n", 2},
        {"vs_2_0\ndef c0, 1, 2, x, 4\n", 2},
        {"vs_2_0\ndef r0, 1, 2, 3, 4\n", 2},
        {"vs_2_0\ndef c0, 1, nan, 3, 4\n", 2},
        {"vs_2_0\ndef c0, 1, 2, -inf, 4\n", 2},
        {"vs_2_0\ndcl_bogus v0\n", 2},
        {"vs_2_0\ndcl_2d v0\n", 2},
        {"ps_1_1\ntex t0\n+\n", 3},
        {"ps_2_0\nmov oPos, r0\n", 2},
        {"ps_2_0\n+mov r0, r1\n", 2},
        {"vs_3_0\nmov oPos, r0\n", 2},
        {"vs_2_0\r\nmov r0, v0\r\nmov r0, q0\r\n", 3},
        {"vs_2_0\nif_zz b0\n", 2},
        {"vs_2_0\n(p0) mov r0, r1\n", 2},
        {"ps_2_0\nmov r0, r1\n(p0) mov r0, r1\n", 3},
        {"vs_1_1\n(p0) mov r0, v0\n", 2},
        {"ps_1_4\n(!p0) mov r0, r1\n", 2},
        {"ps_1_1\ntex t0\n+(p0) mov r0.a, t0\n", 3},
        {"ps_3_0\n(p1) mov r0, r1\n", 2},
        {"ps_3_0\n(r0) mov r0, r1\n", 2},
        {"ps_3_0\n(-p0) mov r0, r1\n", 2},
        {"ps_3_0\n(p0_abs) mov r0, r1\n", 2},
        {"ps_3_0\n(p0.xq) mov r0, r1\n", 2},
        {"ps_3_0\n() mov r0, r1\n", 2},
        {"ps_3_0\n(p0 mov r0, r1\n", 2},
        {"ps_3_0\n(p0)\n", 2},
        {"ps_3_0\n(p0) (p0) mov r0, r1\n", 2},
        {"ps_3_0\n(p0) dcl_2d s0\n", 2},
        {"vs_3_0\n(p0) def c0, 1, 2, 3, 4\n", 2},
        {"vs_3_0\n(p0.x) defb b0, true\n", 2},
        {"vs_3_0\nif b0\n(p0) else\nendif\n", 3},
        {"vs_3_0\nrep i0\n(p0) breakp p0.x\nendrep\n", 3},
        {"vs_3_0\n(p0) loop aL, i0\n", 2},
        {"vs_3_0\n(p0) if_lt r0.x, r1.x\n", 2},
        {std::string("vs_2_0\nmov r0,\0 v0\n", 19), 2},
    };
    for (const auto& c : cases)
    {
        std::vector<DWORD> tokens;
        std::string error;
        EXPECT_FALSE(AssembleD3D9ShaderText(c.text.data(), c.text.size(), tokens, error)) << c.text;
        EXPECT_TRUE(tokens.empty());
        // rfind with position 0 can match only at the start, so this tests the prefix and leaves
        // the wording of the message open.
        EXPECT_EQ(error.rfind("(line " + std::to_string(c.line) + "): error: ", 0), 0u) << c.text << " -> " << error;
    }
}

TEST(D3D9ShaderAssembler, TheAssemblerEntryHandsOutBuffersAndErrors)
{
    const std::string good = "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n";
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    ASSERT_EQ(D3DXAssembleShader(good.c_str(), UINT(good.size()), nullptr, nullptr, D3DXSHADER_SKIPVALIDATION, &code, &errors), D3D_OK);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(errors, nullptr);
    EXPECT_EQ(code->GetBufferSize() % 4, 0u);
    // vs_1_1 instruction tokens carry no length.
    EXPECT_EQ(static_cast<const DWORD*>(code->GetBufferPointer())[4], 0x00000014u);
    code->Release();

    const std::string bad = "vs_2_0\nmov r0, v0\nmul r0\n";
    // code still holds the pointer released above, so the null expected next shows that a failing
    // call overwrites it and does not leave a stale buffer for the caller.
    EXPECT_NE(D3DXAssembleShader(bad.c_str(), UINT(bad.size()), nullptr, nullptr, 0, &code, &errors), D3D_OK);
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(errors->GetBufferPointer())).rfind("(line 3): error: ", 0), 0u);
    errors->Release();
}

TEST(D3D9ShaderAssembler, DamagedTokenStreamsAreRefused)
{
    const std::vector<DWORD> good = AsmTestTokens("vs_2_0\ndp4 oPos.x, v0, c0\n");
    std::string text, error;
    // The stream has six tokens, so cut runs from 0 to 5; at 5 only the end token is missing, and
    // even that is refused. Measuring reports a refusal as 0, a length no valid stream can have.
    for (size_t cut = 0; cut < good.size(); ++cut)
    {
        EXPECT_FALSE(DisassembleD3D9Shader(good.data(), cut, text, error)) << cut;
        EXPECT_EQ(MeasureD3D9ShaderTokens(good.data(), cut), 0u);
    }
    std::vector<DWORD> wrongLength = good;
    // The length goes from 3 to 4 while opcode 9 stays, so the instruction would swallow the end
    // token as a fourth operand.
    wrongLength[1] = 0x04000009;
    EXPECT_FALSE(DisassembleD3D9Shader(wrongLength.data(), wrongLength.size(), text, error));
    std::vector<DWORD> unknownOpcode = good;
    unknownOpcode[1] = 0x030000AA;
    EXPECT_FALSE(DisassembleD3D9Shader(unknownOpcode.data(), unknownOpcode.size(), text, error));

    // Predicated streams: the predicate must be p0 (plain or "not") in a shader model that has
    // predication, on an instruction that can be predicated, and be counted in the length.
    const std::vector<DWORD> predicated = AsmTestTokens("vs_3_0\n(!p0.x) add r1.xy, r0, c1\n");
    // The first seven damaged rows are variants of this stream. If the assembler's output changed,
    // they would no longer show what is noted beside them, so the test stops here on a difference.
    ASSERT_EQ(predicated, (std::vector<DWORD>{0xFFFE0300, 0x14000002, 0x80030001, 0xBD001000, 0x80E40000, 0xA0E40001, 0x0000FFFF}));
    // 0x13000002 claims three operands where four follow, and 0xB1001000 carries modifier 1, a
    // minus, in place of D. The row with the relative predicate is consistent in itself, with
    // length 5 and its address token, so it is the addressing that gets it refused.
    const std::vector<DWORD> damaged[] = {
        {0xFFFE0200, 0x14000002, 0x80030001, 0xBD001000, 0x80E40000, 0xA0E40001, 0x0000FFFF}, // vs_2_0 has no predication
        {0xFFFF0104, 0x14000002, 0x80030001, 0xBD001000, 0x80E40000, 0xA0E40001, 0x0000FFFF}, // nor has ps_1_4
        {0xFFFE0300, 0x13000002, 0x80030001, 0xBD001000, 0x80E40000, 0xA0E40001, 0x0000FFFF}, // length without the predicate
        {0xFFFE0300, 0x14000002, 0x80030001, 0xA0000000, 0x80E40000, 0xA0E40001, 0x0000FFFF}, // a constant as predicate
        {0xFFFE0300, 0x14000002, 0x80030001, 0xBD001001, 0x80E40000, 0xA0E40001, 0x0000FFFF}, // p1
        {0xFFFE0300, 0x14000002, 0x80030001, 0xB1001000, 0x80E40000, 0xA0E40001, 0x0000FFFF}, // negated predicate
        {0xFFFE0300, 0x15000002, 0x80030001, 0xBD003000, 0xB0000000, 0x80E40000, 0xA0E40001, 0x0000FFFF}, // relative predicate
        {0xFFFE0300, 0x1100002B, 0xB0001000, 0x0000FFFF},                                     // predicated endif
        {0xFFFE0300, 0x1300001F, 0x80000000, 0x900F0000, 0xB0E41000, 0x0000FFFF},             // predicated dcl
    };
    for (const std::vector<DWORD>& d : damaged)
    {
        EXPECT_FALSE(DisassembleD3D9Shader(d.data(), d.size(), text, error)) << std::hex << d[1] << " " << text;
        EXPECT_EQ(MeasureD3D9ShaderTokens(d.data(), d.size()), 0u) << std::hex << d[1];
    }
    // Seven tokens, cut at 0 to 6: cut 3 ends just before the predicate token and cut 4 just after
    // it.
    for (size_t cut = 0; cut < predicated.size(); ++cut)
        EXPECT_FALSE(DisassembleD3D9Shader(predicated.data(), cut, text, error)) << cut;
}
