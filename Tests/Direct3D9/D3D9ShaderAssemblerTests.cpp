// The shader assembler and disassembler of the Direct3D 9 layer: token streams of known
// instructions, round trips and refusals of malformed texts with their line numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Direct3D9/D3D9ShaderAssembler.h"

namespace
{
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

TEST(D3D9ShaderAssembler, InstructionsBecomeTheDocumentedTokens)
{
    const struct
    {
        const char* text;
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
    EXPECT_EQ(AsmTestDisassemble(ps2), "ps_2_0\ndcl_texcoord v0.xy\ndcl t1\ndcl_2d s0\n");
    EXPECT_EQ(AsmTestTokens(AsmTestDisassemble(ps2)), ps2);
    EXPECT_EQ(AsmTestDisassemble(vsTokens), "vs_2_0\ndcl_position v0\ndcl_normal v1\nmov r2.w, c48.y\nrep i1\nmova a0.x, r2.w\n"
                                            "dp3 r1.x, r2, c61[a0.x]\nmad r0.xyz, r1.w, r1, r0\nendrep\nmin oD0, r0, c45.z\n"
                                            "mov oT3, v1.xyxy\n");
    EXPECT_EQ(AsmTestTokens(AsmTestDisassemble(vsTokens)), vsTokens);
}

TEST(D3D9ShaderAssembler, MalformedTextsAreRefusedWithTheirLine)
{
    const struct
    {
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
        {std::string("vs_2_0\nmov r0,\0 v0\n", 19), 2},
    };
    for (const auto& c : cases)
    {
        std::vector<DWORD> tokens;
        std::string error;
        EXPECT_FALSE(AssembleD3D9ShaderText(c.text.data(), c.text.size(), tokens, error)) << c.text;
        EXPECT_TRUE(tokens.empty());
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
    for (size_t cut = 0; cut < good.size(); ++cut)
    {
        EXPECT_FALSE(DisassembleD3D9Shader(good.data(), cut, text, error)) << cut;
        EXPECT_EQ(MeasureD3D9ShaderTokens(good.data(), cut), 0u);
    }
    std::vector<DWORD> wrongLength = good;
    wrongLength[1] = 0x04000009;
    EXPECT_FALSE(DisassembleD3D9Shader(wrongLength.data(), wrongLength.size(), text, error));
    std::vector<DWORD> unknownOpcode = good;
    unknownOpcode[1] = 0x030000AA;
    EXPECT_FALSE(DisassembleD3D9Shader(unknownOpcode.data(), unknownOpcode.size(), text, error));
}
