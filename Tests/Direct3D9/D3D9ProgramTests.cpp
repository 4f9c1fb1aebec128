// Direct3D 9 programs on the recording runtime: fog patching of shader texts, the generated
// combiner pixel shaders and fixed-function vertex shaders (golden texts, made once per key),
// shader levels, constant binding and a scene with all three kinds of passes.
#include <cmath>
#include <cstring>

#include "External/tintwork/Library/ParsedShader.h"
#include "Platform/Direct3D9/D3D9ShaderAssembler.h"
#include "Runtime/GfxDevice/d3d9/CombinerD3D9.h"
#include "Runtime/GfxDevice/d3d9/FixedFunctionD3D9.h"
#include "Runtime/GfxDevice/d3d9/FogPatchD3D9.h"
#include "Runtime/GfxDevice/d3d9/GpuProgramsD3D9.h"
#include "Runtime/Shaders/ProgramVariants.h"
#include "Tests/Direct3D9/D3D9TestSupport.h"

namespace
{
bool ProgTestAssembles(const std::string& text)
{
    std::vector<DWORD> tokens;
    std::string error;
    const bool ok = AssembleD3D9ShaderText(text.data(), text.size(), tokens, error);
    EXPECT_TRUE(ok) << text << "\n" << error;
    return ok;
}

std::string ProgTestFixedFunctionText(uint64_t key)
{
    FixedFunctionFragmentList list;
    BuildFixedFunctionFragmentList(key, list);
    std::string text;
    GenerateFixedFunctionVertexShader(list, text);
    return text;
}

// Each word packs four bytes, which the golden texts below show to be scale, first source,
// operation and second source, from the top byte down. Source 0 is the previous result (the
// primary colour on the first stage), 1 the texture, 2 the stage constant, 3 the primary colour.
// So 0x02010102 is scale 2, texture, modulate, constant and gives mul_x2 r0.rgb, t0, c0.
Tintwork::TextureStage ProgTestStage(uint32_t color, uint32_t alpha)
{
    Tintwork::TextureStage stage;
    stage.colorCombiner = color;
    stage.alphaCombiner = alpha;
    return stage;
}

const uint64_t kProgTestLighting = uint64_t(1) << 48;
const uint64_t kProgTestDirectional = uint64_t(1) << 51;
// The unit count starts at bit 43. Eight units reach bit 46, right below bit 47, which another key
// in these tests sets as a flag.
uint64_t ProgTestUnits(int n)
{
    return uint64_t(n) << 43;
}
} // namespace

// The fog output takes the number above the highest declared o register, here o2 after o0 and o1.
// The instruction writing o0.z is repeated for it directly behind the original, while its sources
// still hold the same values.
TEST(D3D9FogPatch, VertexTextsWriteTheirDepthIntoANewFogOutput)
{
    std::string vs = "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord0 o1\ndp4 o0.x, v0, c0\ndp4 o0.z, r0, c2\nmov o1, v0\n";
    ASSERT_TRUE(PatchVertexShaderFog(vs));
    EXPECT_EQ(vs, "vs_3_0\ndcl_fog o2\ndcl_position v0\ndcl_position o0\ndcl_texcoord0 o1\ndp4 o0.x, v0, c0\ndp4 o0.z, r0, c2\n"
                  "dp4 o2, r0, c2\nmov o1, v0\n");
    ProgTestAssembles(vs);

    // A write to the whole register has no z instruction to repeat, so z of the same source is
    // moved instead. The text also lacks its last line break, which has to be supplied before
    // appending.
    std::string whole = "vs_3_0\ndcl_position o0\nmov o0, r0";
    ASSERT_TRUE(PatchVertexShaderFog(whole));
    EXPECT_EQ(whole, "vs_3_0\ndcl_fog o1\ndcl_position o0\nmov o0, r0\nmov o1, r0.z\n");

    // Depth can come only from a write to the declared position output. The first text declares o0
    // but writes o1, the second declares nothing.
    for (const char* refused : {"vs_3_0\ndcl_position o0\nmov o1, r0\n", "vs_3_0"})
    {
        std::string text = refused;
        EXPECT_FALSE(PatchVertexShaderFog(text)) << refused;
    }
    // Model 2 texts succeed without a change, so a result of true does not prove that fog was
    // added.
    for (const char* unchanged : {"vs_2_0\nmov oPos, v0\n", "ps_2_0\nmov oC0, r0\n"})
    {
        std::string text = unchanged;
        EXPECT_TRUE(PatchVertexShaderFog(text));
        EXPECT_TRUE(PatchPixelShaderFog(text, 1, 0, 1));
        EXPECT_EQ(text, unchanged);
    }
}

// The last two arguments are the registers of the fog colour and the fog parameters. The colour
// write moves to r1, above the text's own r0, r2 holds the factor, and v2 is the first free input.
// A factor of 1 keeps the shaded colour and 0 gives the fog colour. The lrp covers rgb alone, so
// alpha stays as the program wrote it.
TEST(D3D9FogPatch, PixelTextsBlendTowardsTheFogColorPerMode)
{
    const std::string base = "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\nmov oC0, r0\n";
    const struct
    {
        // With depth d and the parameter constant's x, y, z and w, mode 3 gives 2^-(x*d)^2, mode 2
        // gives 2^-(y*d), and mode 1 gives z*d + w clamped to 0..1.
        int mode;
        const char* tail;
    } cases[] = {
        {3, "mul r2.x, c11.x, v2.x\nmul r2.x, r2.x, r2.x\nexp_sat r2.x, -r2.x\nlrp r1.rgb, r2.x, r1, c10\nmov oC0, r1\n"},
        {2, "mul r2.x, c11.y, v2.x\nexp_sat r2.x, -r2.x\nlrp r1.rgb, r2.x, r1, c10\nmov oC0, r1\n"},
        {1, "mad_sat r2.x, c11.z, v2.x, c11.w\nlrp r1.rgb, r2.x, r1, c10\nmov oC0, r1\n"},
    };
    for (const auto& c : cases)
    {
        std::string text = base;
        ASSERT_TRUE(PatchPixelShaderFog(text, c.mode, 10, 11));
        EXPECT_EQ(text, "ps_3_0\ndcl_fog v2.x\ndcl_texcoord0 v0\ndcl_texcoord1 v1\nmov r1, r0\n" + std::string(c.tail)) << c.mode;
        ProgTestAssembles(text);
    }
    // Nothing is in use here, so numbering starts at v0 and r0. The version and fog lines take 7 +
    // 13 = 20 characters, so the body must begin at offset 20.
    std::string noInputs = "ps_3_0\nmov oC0, c0";
    ASSERT_TRUE(PatchPixelShaderFog(noInputs, 1, 0, 1));
    EXPECT_EQ(noInputs.substr(0, 20), "ps_3_0\ndcl_fog v0.x\n");
    EXPECT_EQ(noInputs.find("mov r0, c0\nmad_sat r1.x, c1.z, v0.x, c1.w\n"), 20u);
}

// The answer is one past the highest constant found in the parameter table or in the text's def
// lines, and 0 if there is none. A lower register would let the fog values overwrite a constant
// the program reads.
TEST(D3D9FogPatch, TheFogConstantGoesAboveEverythingTheProgramReads)
{
    ProgramParameterTable params;
    EXPECT_EQ(FindFogConstantRegister(params, "ps_3_0\nmov oC0, r0\n"), 0);
    params.AddVectorParam(0, 4, "_A");
    params.AddVectorParam(3, 4, "_B");
    params.AddMatrixParam(4, "_M", 4, 4);
    // The matrix at c4 has four rows and ends at c7, which alone gives 8. The def of c9 lies
    // higher and raises the answer to 10.
    EXPECT_EQ(FindFogConstantRegister(params, "ps_3_0\ndef c9, 1, 0, 0, 0\n"), 10);
    EXPECT_EQ(FindFogConstantRegister(params, "ps_3_0\n"), 8);
    params.SetBuiltinMatrixBinding(0, 20, 4, 4);
    EXPECT_EQ(FindFogConstantRegister(params, "ps_3_0\ndef c9, 1, 0, 0, 0\n"), 24);
    // The helpers answer as text searches.
    EXPECT_EQ(FindHighestDeclaredRegister("vs_3_0\ndcl_texcoord3 o7\ndcl_position o2\ndcl_normal v9\n", 'o'), 7);
    // A register letter without digits gives -1, since 0 would be a valid register number.
    EXPECT_EQ(FindHighestDeclaredRegister("vs_3_0\ndcl_texcoord o", 'o'), -1);
    EXPECT_EQ(LowestSetBit(0x28u), 3);
}

// A stage issues colour and alpha as a pair, with + on the alpha line, and stage n takes its
// constant from cn. Without vertex colours the primary colour is c4 instead of v0. Specular adds
// v1 after the last stage.
TEST(D3D9Combiner, GoldenTextsOfStageLists)
{
    const uint32_t selectTexture = 0x01010000u;
    const struct
    {
        std::vector<Tintwork::TextureStage> stages;
        bool vertexColors;
        bool specular;
        const char* text;
    } cases[] = {
        {{ProgTestStage(0x01010103u, selectTexture)}, true, false, "ps_1_1\ntex t0\nmul r0.rgb, t0, v0\n+mov r0.a, t0\n"},
        {{ProgTestStage(selectTexture, selectTexture), ProgTestStage(0x01000202u, 0x01000000u)},
         false,
         false,
         "ps_1_1\ntex t0\ntex t1\nmov r0.rgb, t0\n+mov r0.a, t0\nadd r0.rgb, r0, c1\n+mov r0.a, r0\n"},
        {{ProgTestStage(selectTexture, selectTexture), ProgTestStage(0x01010300u, 0x01000000u)},
         false,
         false,
         "ps_1_1\ntex t0\ntex t1\nmov_sat r0.rgb, t0\n+mov r0.a, t0\nadd r0.rgb, t1, r0_bias\n+mov r0.a, r0\n"},
        {{ProgTestStage(0x02010102u, selectTexture)}, false, false, "ps_1_1\ntex t0\nmul_x2 r0.rgb, t0, c0\n+mov r0.a, t0\n"},
        {{ProgTestStage(0x01010602u, selectTexture)},
         false,
         false,
         "ps_1_1\ntex t0\nmov_sat r1.rgb, c0\ndp3 r0.rgb, t0_bx2, r1_bx2\n+mov r0.a, t0\n"},
        {{ProgTestStage(0x01000000u, 0x01000000u)}, false, true, "ps_1_1\ntex t0\nmov r0.rgb, c4\n+mov r0.a, c4\nadd r0.rgb, r0, v1"},
        {{ProgTestStage(0x01000000u, 0x01000000u)}, true, false, "ps_1_1\ntex t0\nmov r0.rgb, v0\n+mov r0.a, v0\n"},
        {{ProgTestStage(0x01018100u | 0x01u << 16, selectTexture)}, false, false, "ps_1_1\ntex t0\nlrp r0.rgb, t0.a, t0, c4\n+mov r0.a, t0\n"},
        {{ProgTestStage(0x01010701u, selectTexture)}, false, false, "ps_1_1\ntex t0\ndp3 r0, t0_bx2, t0_bx2\n"},
    };
    // Some golden lines follow from ps_1_1 operand rules. _bias expects a value in 0..1, so the
    // stage before it writes with mov_sat; a constant cannot carry _bx2, so c0 is first copied to
    // r1. Operation 7 fills all of r0 with the dot product, so its alpha combiner produces no
    // line.
    for (const auto& c : cases)
    {
        const std::string text = GenerateD3D9CombinerShaderText(int(c.stages.size()), c.stages.data(), c.vertexColors, c.specular);
        EXPECT_EQ(text, c.text);
        ProgTestAssembles(text);
    }
}

TEST(D3D9FixedFunction, GoldenTextsOfKeys)
{
    EXPECT_EQ(ProgTestFixedFunctionText(0), "vs_2_0\ndcl_position v0\n\ndp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\ndp4 oPos.z, v0, c2\n"
                                            "dp4 oPos.w, v0, c3\n\nmov oD0, c45.z\n");
    // Light is summed in r0. The normal goes through c8 to c10 into r2.xyz, and the spare r2.w
    // holds the register offset of the current light, starting at c48.y and growing by c45.y. The
    // slt yields 0 or 1 and so drops lights whose dot product is not above c45.x. Afterwards the
    // sum is scaled by c46, offset by c44 and capped by c45.z.
    EXPECT_EQ(ProgTestFixedFunctionText(kProgTestLighting | kProgTestDirectional),
              "vs_2_0\ndcl_position v0\ndcl_normal v1\n"
              "\ndp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\ndp4 oPos.z, v0, c2\ndp4 oPos.w, v0, c3\n"
              "\nmov r0, c45.xxxz\n"
              "\nmov r1, v1\n"
              "\nmul r2, r1.y, c9\nmad r2, c8, r1.x, r2\nmad r2, c10, r1.z, r2\n"
              "\nmov r2.w, c48.y\nrep i1\n  mova a0.x, r2.w\n  dp3 r1.x, r2, c61[a0.x]\n  slt r1.w, c45.x, r1.x\n"
              "  mul r1.xyz, r1.x, c62[a0.x]\n  mad r0.xyz, r1.w, r1, r0\n  add r2.w, r2.w, c45.y\nendrep\n"
              "\nmul r0, r0, c46\nadd r0.xyz, r0, c44\nmin oD0, r0, c45.z\n");
    // Unit 0 from texcoord0 without a matrix, unit 3 from texcoord1 with a three-component matrix.
    const uint64_t units = ProgTestUnits(4) | (uint64_t(1) << (16 + 3 * 1)) | (uint64_t(1) << (16 + 3 * 2)) |
                           (uint64_t(1) << (16 + 3 * 3)) | (uint64_t(2) << 6);
    // Each unit has two matrix bits from bit 0 and three source bits from bit 16, so unit 3 uses 2
    // << 6 and 1 << 25. Units 1 to 3 share the copy of texcoord1 in r1. Unit 3 may reuse r0 as
    // scratch because oT0 has already been written from it.
    const std::string textured = ProgTestFixedFunctionText(units);
    EXPECT_EQ(textured, "vs_2_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_texcoord1 v2\n"
                        "\ndp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\ndp4 oPos.z, v0, c2\ndp4 oPos.w, v0, c3\n"
                        "\nmov oD0, c45.z\n\nmov r0, v1\n\nmov r1, v2\n\nmov oT0, r0\n\nmov oT1, r1\n\nmov oT2, r1\n"
                        "\nmul r0, r1.y, c25\nmad r0, c24, r1.x, r0\nmad r0, c26, r1.z, r0\nadd oT3, c27, r0\n");
    // Sphere mapping with normalized normals: the normal is normalized before the reflection.
    const std::string sphere = ProgTestFixedFunctionText(ProgTestUnits(1) | (uint64_t(2) << 16) | (uint64_t(1) << 53) | 1);
    // If nrm were missing, find would return npos and this check would fail as well.
    EXPECT_LT(sphere.find("nrm "), sphere.find("add r"));
    EXPECT_NE(sphere.find("c45.w\n\nmul "), std::string::npos);
    // These keys need to assemble, whatever their exact text. The last one fills the fields of
    // eight units: 0x5555 sets each matrix field to 1 and 0xFFFFFF each source field to 7.
    for (uint64_t key : {uint64_t(0), kProgTestLighting | kProgTestDirectional, units, kProgTestLighting | (uint64_t(7) << 50) | (uint64_t(1) << 49),
                         kProgTestLighting | (uint64_t(7) << 50) | (uint64_t(2) << 40) | (uint64_t(1) << 47) | (uint64_t(1) << 53),
                         ProgTestUnits(8) | (uint64_t(0x5555)) | (uint64_t(0xFFFFFF) << 16)})
        ProgTestAssembles(ProgTestFixedFunctionText(key));
}

class D3D9ProgramTest : public D3D9Test
{
};

TEST_F(D3D9ProgramTest, ShaderLevelsRefuseNewerPrograms)
{
    StartDevice(D3D9AdapterProfile::ShaderModel2());
    EXPECT_EQ(gGraphicsCaps.shaderCaps, 20);
    D3D9VertexProgram model3("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n");
    D3D9PixelProgram pixel3("ps_3_0\nmov oC0, c0\n");
    EXPECT_TRUE(model3.IsMarkedNotSupported());
    EXPECT_TRUE(pixel3.IsMarkedNotSupported());
    // The level check comes before creation, so a refused program makes no device call.
    EXPECT_EQ(m_D3D->Count("CreateVertexShader") + m_D3D->Count("CreatePixelShader"), 0);
    D3D9VertexProgram model2("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
    EXPECT_FALSE(model2.IsMarkedNotSupported());
    EXPECT_EQ(m_D3D->Count("CreateVertexShader"), 1);
    // Without a kept text there are no fog variants.
    EXPECT_EQ(model2.GetShaderForFogMode(2), model2.GetShaderForFogMode(0));
    EXPECT_EQ(m_D3D->Count("CreateVertexShader"), 1);

    PrintedD3D9Log log;
    D3D9PixelProgram broken("ps_2_0\nmov oC0, q7\n");
    EXPECT_TRUE(broken.IsMarkedNotSupported());
    EXPECT_EQ(log.Count("D3D shader assembly failed with: (line 2): error: "), 1);
}

// Applying the same values twice separates cached uploads, which happen once, from uncached ones,
// which happen each time.
TEST_F(D3D9ProgramTest, ConstantsAreBoundThroughTheCaches)
{
    StartDevice();
    D3D9VertexProgram vertex("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
    ProgramParameterTable params;
    params.AddVectorParam(5, 4, "_Color");
    params.AddVectorParam(300, 4, "_Far");
    params.AddMatrixParam(10, "_M", 4, 4);
    // Values lie in the order the parameters were added: _Color at byte 0, _Far at 16 and the
    // matrix at 32.
    std::vector<uint8_t> values(size_t(params.GetValuesSize()), 0);
    float v[4] = {1, 2, 3, 4};
    std::memcpy(values.data(), v, 16);
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = float(i);
    std::memcpy(values.data() + 32, m, 64);
    m_D3D->ClearCalls();
    vertex.Apply(params, values.data());
    vertex.Apply(params, values.data());
    const auto uploads = m_D3D->Find("SetVertexShaderConstantF");
    int r5 = 0, r300 = 0, r10 = 0;
    // Uploads to other registers are counted under r5, so a stray call breaks the check for
    // exactly one.
    for (const RecordedD3D9Call& call : uploads)
        (call.args[0] == 5 ? r5 : call.args[0] == 300 ? r300 : call.args[0] == 10 ? r10 : r5) += 1;
    EXPECT_EQ(r5, 1);
    EXPECT_EQ(r300, 2);
    EXPECT_EQ(r10, 2);
    // Matrices arrive as rows.
    EXPECT_EQ(m_D3D->GetVertexConstant(10)[1], 4.0f);
    // m counts 0 to 15 in column order, so c10 receives 0, 4, 8, 12 and c11 starts with 1.
    EXPECT_EQ(m_D3D->GetVertexConstant(11)[0], 1.0f);
    // The matrix upload bypasses the cache and marks its entries with infinity. A stale entry
    // could otherwise equal a later vector and suppress an upload that is needed.
    EXPECT_TRUE(std::isinf(m_Device->GetVertexConstantCache()[10][0]));

    D3D9PixelProgram pixel("ps_2_0\nmov oC0, c0\n");
    ProgramParameterTable pixelParams;
    pixelParams.AddMatrixParam(62, "_P", 4, 4);
    std::vector<uint8_t> pixelValues(size_t(pixelParams.GetValuesSize()), 0);
    // The value 7 shows where invalidation starts: c61 lies just before the matrix and must keep
    // it, while c62 and c63 must lose it.
    for (int r = 60; r < 64; ++r)
        m_Device->GetPixelConstantCache()[r][0] = 7.0f;
    pixel.Apply(pixelParams, pixelValues.data());
    EXPECT_EQ(m_Device->GetPixelConstantCache()[61][0], 7.0f);
    EXPECT_TRUE(std::isinf(m_Device->GetPixelConstantCache()[62][0]));
    EXPECT_TRUE(std::isinf(m_Device->GetPixelConstantCache()[63][0]));
}

TEST_F(D3D9ProgramTest, TheRecordingDeviceRefusesConstantRangesPastItsRegisters)
{
    StartDevice();
    const float floats[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const int ints[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Accepted ranges end exactly on the last register: 254 + 2 = 256 vertex floats, 222 + 2 = 224
    // pixel floats and 14 + 2 = 16 integers.
    EXPECT_EQ(m_D3D->SetVertexShaderConstantF(254, floats, 2), D3D_OK);
    EXPECT_EQ(m_D3D->GetVertexConstant(255)[3], 8.0f);
    EXPECT_EQ(m_D3D->SetPixelShaderConstantF(222, floats, 2), D3D_OK);
    EXPECT_EQ(m_D3D->SetVertexShaderConstantI(14, ints, 2), D3D_OK);
    // One register too many, and starts so large that start plus count wraps to a small number.
    EXPECT_EQ(m_D3D->SetVertexShaderConstantF(255, floats, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_D3D->SetPixelShaderConstantF(223, floats, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_D3D->SetVertexShaderConstantI(15, ints, 2), D3DERR_INVALIDCALL);
    // In 32 bits 0xFFFFFFFF + 2 is 1 and 0xFFFFFFFE + 2 is 0, so comparing the plain sum with the
    // limit would accept both.
    EXPECT_EQ(m_D3D->SetVertexShaderConstantF(0xFFFFFFFFu, floats, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_D3D->SetPixelShaderConstantF(0xFFFFFFFEu, floats, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_D3D->SetVertexShaderConstantI(0xFFFFFFFFu, ints, 2), D3DERR_INVALIDCALL);
}

TEST_F(D3D9ProgramTest, ModelThreeProgramsGetFogVariantsAndTheirConstants)
{
    StartDevice();
    D3D9PixelProgram pixel("ps_3_0\ndcl_texcoord0 v0\nmov oC0, v0\n");
    ProgramParameterTable params;
    params.AddVectorParam(2, 4, "_Tint");
    ASSERT_FALSE(pixel.IsMarkedNotSupported());
    IDirect3DPixelShader9* plain = pixel.GetShaderForFogMode(0, params);
    IDirect3DPixelShader9* linear = pixel.GetShaderForFogMode(1, params);
    ASSERT_NE(linear, nullptr);
    EXPECT_NE(linear, plain);
    EXPECT_EQ(pixel.GetShaderForFogMode(1, params), linear);
    EXPECT_EQ(m_D3D->Count("CreatePixelShader"), 2);
    // _Tint occupies c2, so the fog colour goes to c3 and the parameters to c4.
    EXPECT_EQ(pixel.GetFogRegister(1), 3);
    std::string text, error;
    // The tokens show what the device really received. The disassembler uses its own spelling, so
    // rgb comes back as xyz and texcoord0 as texcoord.
    const std::vector<DWORD>& tokens = *RecordingDevice9::GetShaderTokens(linear);
    ASSERT_TRUE(DisassembleD3D9Shader(tokens.data(), tokens.size(), text, error)) << error;
    EXPECT_EQ(text, "ps_3_0\ndcl_fog v1.x\ndcl_texcoord v0\nmov r0, v0\nmad_sat r1.x, c4.z, v1.x, c4.w\nlrp r0.xyz, r1.x, r0, c3\n"
                    "mov oC0, r0\n");

    GfxFogParams fog;
    fog.mode = 1;
    // Equal start and end would make the linear terms divide by zero. Both are expected as 0,
    // which gives a factor of 0 and thus the full fog colour.
    fog.start = fog.end = 10.0f;
    fog.density = 2.0f;
    fog.color[0] = 0.25f;
    m_Device->EnableFog(fog);
    std::vector<uint8_t> values(size_t(params.GetValuesSize()), 0);
    pixel.Apply(params, values.data());
    EXPECT_EQ(m_D3D->GetPixelConstant(3)[0], 0.25f);
    const float* parameters = m_D3D->GetPixelConstant(4);
    // The shader's exp raises 2, not e, so the density is scaled beforehand. 1.442695 is 1/ln 2
    // for mode 2; 1.2011224 is its square root for mode 3, where the shader squares the product.
    EXPECT_FLOAT_EQ(parameters[0], 2.0f * 1.2011224f);
    EXPECT_FLOAT_EQ(parameters[1], 2.0f * 1.442695f);
    EXPECT_EQ(parameters[2], 0.0f);
    EXPECT_EQ(parameters[3], 0.0f);

    fog.end = 30.0f;
    m_Device->EnableFog(fog);
    pixel.Apply(params, values.data());
    // The terms are -1/(end - start) = -1/20 and end/(end - start) = 30/20, so depth 10 gives 1
    // and depth 30 gives 0. The pointer still refers to the recorder's registers and shows the new
    // upload without another fetch.
    EXPECT_FLOAT_EQ(parameters[2], -0.05f);
    EXPECT_FLOAT_EQ(parameters[3], 1.5f);

    D3D9VertexProgram vertex("vs_3_0\ndcl_position v0\ndcl_position o0\ndp4 o0.z, v0, c2\n");
    IDirect3DVertexShader9* exp2 = vertex.GetShaderForFogMode(3);
    ASSERT_NE(exp2, nullptr);
    EXPECT_NE(exp2, vertex.GetShaderForFogMode(0));
}

TEST_F(D3D9ProgramTest, GeneratedShadersAreMadeOncePerKey)
{
    StartDevice();
    // Counts are compared with a starting value, so builds made earlier do not matter.
    const int combinersBefore = GetD3D9CombinerShaderBuildCount();
    const Tintwork::TextureStage stages[1] = {ProgTestStage(0x01010103u, 0x01010000u)};
    IDirect3DPixelShader9* first = BuildD3D9CombinerShader(1, stages, true, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(BuildD3D9CombinerShader(1, stages, true, false), first);
    EXPECT_EQ(GetD3D9CombinerShaderBuildCount(), combinersBefore + 1);
    // Only the specular flag differs, so it has to be part of the lookup key.
    EXPECT_NE(BuildD3D9CombinerShader(1, stages, true, true), first);
    EXPECT_EQ(GetD3D9CombinerShaderBuildCount(), combinersBefore + 2);

    const int keysBefore = GetFixedFunctionVertexShaderBuildCount();
    uint32_t flags = 0;
    IDirect3DVertexShader9* ff = GetFixedFunctionVertexShader(kProgTestLighting | kProgTestDirectional, flags);
    ASSERT_NE(ff, nullptr);
    // The groups share bits and must be joined with or: the result is 0x2d5, while adding them
    // would give 0x355.
    EXPECT_EQ(flags, 0x1u | 0x4u | 0x40u | 0x240u | 0xd0u);
    EXPECT_EQ(GetFixedFunctionVertexShader(kProgTestLighting | kProgTestDirectional, flags), ff);
    EXPECT_EQ(GetFixedFunctionVertexShaderBuildCount(), keysBefore + 1);
}

TEST_F(D3D9ProgramTest, StagesBecomeRowsWhenTheShaderFormIsNotAvailable)
{
    D3D9AdapterProfile profile = D3D9AdapterProfile::ShaderModel3();
    profile.caps.TextureOpCaps = 0x2 | 0x8 | 0x40;
    profile.caps.MaxSimultaneousTextures = 8;
    StartDevice(profile);
    // Five stages exceed the four texture registers of ps_1_1, so the state has to describe them
    // as rows of texture stage settings. The caller owns the state and deletes it.
    std::vector<Tintwork::TextureStage> five(5, ProgTestStage(0x01010100u, 0x01010000u));
    D3D9CombinerState* state = CreateD3D9CombinerState(5, five.data(), nullptr, false, false);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->pixelShader, nullptr);
    EXPECT_EQ(state->appliedCount, 5);
    EXPECT_EQ(state->rows[0][0], 4u);                    // modulate
    EXPECT_EQ(state->rows[0][1], 2u);                    // texture
    EXPECT_EQ(state->rows[0][2], 1u);                    // current
    EXPECT_EQ(state->rows[5][0], 1u);                    // disabled behind the last stage
    delete state;
    // Modulate 4x is not on this adapter.
    EXPECT_EQ(CreateD3D9CombinerState(5, std::vector<Tintwork::TextureStage>(5, ProgTestStage(0x04010100u, 0x01010000u)).data(), nullptr,
                                      false, false),
              nullptr);
}

TEST_F(D3D9ProgramTest, ASceneWithFixedFunctionCombinerAndProgramPasses)
{
    StartDevice();
    ASSERT_TRUE(gGraphicsCaps.d3d.fixedFunctionThroughVertexShaders);
    // Fixed function: the generated vertex shader and its constants before the draw.
    m_Device->SetShaders(nullptr, nullptr, nullptr);
    m_Device->PrepareDraw(false);
    const std::string ffCalls = m_D3D->Describe();
    EXPECT_NE(ffCalls.find("CreateVertexShader"), std::string::npos);
    EXPECT_NE(ffCalls.find("SetVertexShader 1"), std::string::npos);
    // c0 to c3 hold the position matrix and c45 the constant that the generated text copies to the
    // colour. Without these uploads the shader would read whatever the registers held before.
    EXPECT_NE(ffCalls.find("SetVertexShaderConstantF 0 4"), std::string::npos);
    EXPECT_NE(ffCalls.find("SetVertexShaderConstantF 45 1"), std::string::npos);
    m_D3D->ClearCalls();
    // Nothing has changed since the last draw, so the shader is neither created nor bound again.
    m_Device->PrepareDraw(false);
    EXPECT_EQ(m_D3D->Count("CreateVertexShader"), 0);
    EXPECT_EQ(m_D3D->Count("SetVertexShader"), 0);

    // A combiner pass: its pixel shader with the stage constants.
    const Tintwork::TextureStage stages[1] = {ProgTestStage(0x01000202u, 0x01000000u)};
    FixedFunctionStagesHandle handle = m_Device->CreateFixedFunctionStages(1, stages, nullptr, false, false);
    ASSERT_TRUE(handle.IsValid());
    m_D3D->ClearCalls();
    m_Device->ApplyFixedFunctionStages(handle, nullptr);
    EXPECT_EQ(m_D3D->Count("SetPixelShader"), 1);
    ASSERT_NE(m_D3D->GetBoundPixelShader(), nullptr);
    std::string text, error;
    const std::vector<DWORD>& tokens = *RecordingDevice9::GetShaderTokens(m_D3D->GetBoundPixelShader());
    ASSERT_TRUE(DisassembleD3D9Shader(tokens.data(), tokens.size(), text, error));
    // Source 0 has no previous stage and no vertex colours to read, so it becomes c4; c0 is the
    // stage constant.
    EXPECT_EQ(text, "ps_1_1\ntex t0\nadd r0.xyz, c4, c0\n+mov r0.w, c4\n");
    m_Device->ApplyFixedFunctionStages(handle, nullptr);
    // The calls were not cleared in between, so a count of 1 covers both applications.
    EXPECT_EQ(m_D3D->Count("SetPixelShader"), 1);
    m_Device->DeleteFixedFunctionStages(handle);

    // A program pass through the program factory.
    ShaderErrors errors;
    Tintwork::SubProgram vertex("vs_2_0\ndcl_position v0\ndp4 oPos.x, v0, c0\n", errors);
    Tintwork::SubProgram fragment("ps_2_0\nmov oC0, c1\n", errors);
    ASSERT_NE(vertex.GetGpuProgram(), nullptr);
    ASSERT_TRUE(vertex.IsUsable());
    // This parameter leads to the single upload to c1 in the log below. The vertex program gets no
    // parameter, so nothing is sent for its c0.
    fragment.GetParams().AddVectorParam(1, 4, "_Color");
    // The final check compares the complete log in order, so the creation calls above must be
    // removed first.
    m_D3D->ClearCalls();
    m_Device->SetShaders(&vertex, &fragment, nullptr);
    EXPECT_TRUE(m_Device->IsProgramBound(kShaderVertex));
    EXPECT_TRUE(m_Device->IsProgramBound(kShaderFragment));
    m_Device->PrepareDraw(false);
    // With a vertex program bound the fixed-function set-up sends nothing.
    EXPECT_EQ(m_D3D->Describe(), "SetVertexShader 1\nSetPixelShader 1\nSetPixelShaderConstantF 1 1\n");
}
