// The program factory and its cache, and the parameter tables of program stages, on a device of
// a back-end without programs of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/GfxDevice/GpuProgramTestSupport.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace
{
// A program of no particular back-end, made directly so the cache rules can be seen without one.
class TestProgram : public GpuProgram
{
public:
    // The counter belongs to the caller and must outlive the program, because the destructor still
    // writes to it.
    explicit TestProgram(int* deletions) : m_Deletions(deletions) { m_Type = kGpuProgramVertex; }
    // Release deletes through the base class, and this count is how a test sees that it happened.
    ~TestProgram() override { ++*m_Deletions; }
    void ApplyGpuProgram(const ProgramParameterTable&, const uint8_t*, const Tintwork::PropertySheet*) override {}

private:
    int* m_Deletions;
};

// Each test gets a fresh device and an empty error list. The program cache is not reset here, so
// tests compare its size with an earlier reading.
class GpuProgramFactoryTest : public ::testing::Test
{
protected:
    void SetUp() override { SetGfxDevice(new RecordingGfxDevice(1)); } // Direct3D 9
    void TearDown() override { DestroyGfxDevice(); }
    ShaderErrors m_Errors;
};
} // namespace

TEST_F(GpuProgramFactoryTest, TextsOfOtherBackEndsMakeNothingAndAreAnsweredFromTheCache)
{
    // The cache is global and may already hold entries, so only the growth is checked.
    const int before = GetGpuProgramCacheSize();
    const char* const texts[] = {"!!ARBvp1.0\nEND\n", "3.0-!!ARBfp1.0\nEND\n", "!!GLSL\nvoid main(){}\n", "!!GLES\nx", "vs_dx11 abc", "ps_dx11 abc",
                                 "vs_360 a", "ps_360 a", "sce_vp_rsx a", "sce_fp_rsx a", "agal_vs a", "agal_ps a"};
    for (const char* text : texts)
    {
        EXPECT_EQ(CreateGpuProgram(text, m_Errors), nullptr) << text;
        // The same text again must be answered from the cache. A null result is cached like a
        // program: twelve texts asked for twice add 12 entries, not 24.
        EXPECT_EQ(CreateGpuProgram(text, m_Errors), nullptr) << text;
    }
    EXPECT_EQ(GetGpuProgramCacheSize(), before + int(std::size(texts)));
    // A text meant for another back-end is an expected case and not a shader error.
    EXPECT_TRUE(ErrorList(m_Errors).empty());
}

TEST_F(GpuProgramFactoryTest, UnknownErrorAndEmptyTextsAreReported)
{
    // Must exist before the first call to catch what is printed; Finish then returns the text.
    PrintedLog log;
    EXPECT_EQ(CreateGpuProgram("!!error", m_Errors), nullptr);
    EXPECT_EQ(CreateGpuProgram("!!ATIfs1.0\nEND", m_Errors), nullptr);
    EXPECT_EQ(CreateGpuProgram("!!MYSTERY-PROGRAM text", m_Errors), nullptr);
    EXPECT_EQ(CreateGpuProgram("short", m_Errors), nullptr);
    EXPECT_EQ(CreateGpuProgram("", m_Errors), nullptr);
    const std::string printed = log.Finish();
    EXPECT_NE(printed.find("Shader had programs with errors, disabling subshader"), std::string::npos);
    EXPECT_NE(printed.find("@TODO: found ATIfs1.0 shader; those are not supported anymore"), std::string::npos);
    // Five texts give three errors: the first two only print to the log. The list is sorted by
    // line and then message, and every line is -1, so the message decides. That puts the empty
    // text first although it was passed last, and '!' before 's'.
    ASSERT_EQ(ErrorList(m_Errors).size(), 3u);
    EXPECT_EQ(ErrorList(m_Errors)[0].message, "Empty program string");
    // The message quotes at most the first ten characters of the text, here "!!MYSTERY-"; the
    // shorter "short" appears whole.
    EXPECT_EQ(ErrorList(m_Errors)[1].message, "Unrecognized program string: !!MYSTERY- ...");
    EXPECT_EQ(ErrorList(m_Errors)[2].message, "Unrecognized program string: short ...");
    for (const ShaderErrors::ShaderError& e : ErrorList(m_Errors))
    {
        EXPECT_EQ(e.line, -1);
        EXPECT_FALSE(e.warning);
    }
}

TEST_F(GpuProgramFactoryTest, TextSupportFollowsTheRenderer)
{
    struct Case
    {
        // Only the beginning of the text matters. The three flags are the expected answers on
        // renderers 1, 0 and 10, in that order. A text with no known beginning counts as supported
        // everywhere.
        const char* text;
        bool onD3D9;
        bool onGL;
        bool onGLES;
    };
    const Case cases[] = {{"!!ARBvp1.0", false, true, false},  {"3.0-!!ARBfp1.0", false, true, false}, {"!!GLSL", false, true, false},
                          {"!!GLES", false, false, true},     {"vs_2_0", true, false, false},        {"ps_3_0", true, false, false},
                          {"vs_dx11", false, false, false},   {"agal_ps", false, false, false},      {"anything else", true, true, true}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsGpuProgramTextSupported(c.text), c.onD3D9) << c.text;
    }
    // The answer depends on the current device, so the device is replaced between the loops. The
    // last one is left for TearDown to destroy.
    DestroyGfxDevice();
    SetGfxDevice(new RecordingGfxDevice(0));
    for (const Case& c : cases)
        EXPECT_EQ(IsGpuProgramTextSupported(c.text), c.onGL) << c.text;
    DestroyGfxDevice();
    SetGfxDevice(new RecordingGfxDevice(10));
    for (const Case& c : cases)
        EXPECT_EQ(IsGpuProgramTextSupported(c.text), c.onGLES) << c.text;
    EXPECT_TRUE(IsGpuProgramTextSupported("vs_dx11") == false);
}

TEST_F(GpuProgramFactoryTest, ReleaseDeletesAtZeroUses)
{
    int deletions = 0;
    GpuProgram* program = new TestProgram(&deletions);
    // A new program starts with one use, which belongs to its creator. Retain makes it 2, the
    // first Release brings it back to 1, and the second reaches 0 and deletes it. After that only
    // the counter may be read.
    EXPECT_EQ(program->GetUseCount(), 1);
    program->Retain();
    program->Release();
    EXPECT_EQ(deletions, 0);
    EXPECT_TRUE(program->IsSupported()); // not OpenGL: nothing to ask of the driver
    program->Release();
    EXPECT_EQ(deletions, 1);
}

TEST(ProgramParameterTableTest, ListsParametersWithIndicesAndSizes)
{
    ProgramParameterTable table;
    table.AddVectorParam(3, 4, "_Color");
    // A single float is listed with dimension 1 but still takes a full 16-byte vector in the
    // values.
    table.AddVectorParam(5, 1, "_Shininess");
    table.AddMatrixParam(8, "_MyMatrix", 4, 4);
    table.AddMatrixParam(4, "glstate_matrix_mvp", 4, 3);
    table.AddMatrixParam(12, "glstate_matrix_texture7", 4, 4);
    table.AddTextureParam(2, "_MainTex", kTexDim2D);

    ASSERT_EQ(table.GetVectorParams().size(), 2u);
    EXPECT_EQ(table.GetVectorParams()[0].index, 3);
    EXPECT_STREQ(table.GetVectorParams()[0].name.GetName(), "_Color");
    EXPECT_EQ(table.GetVectorParams()[1].dimension, 1);
    ASSERT_EQ(table.GetMatrixParams().size(), 1u); // GL-state matrices go to the binding table only
    EXPECT_EQ(table.GetMatrixParams()[0].index, 8);
    ASSERT_EQ(table.GetTextureParams().size(), 1u);
    EXPECT_EQ(table.GetTextureParams()[0].index, 2);
    EXPECT_EQ(table.GetTextureParams()[0].dimension, kTexDim2D);
    // Two vectors of 16 bytes, one matrix of 64 and one texture of 80 make 176. The two GL-state
    // matrices add nothing, as they are not copied with the values.
    EXPECT_EQ(table.GetValuesSize(), 16 * 2 + 64 + 80);

    const BuiltinMatrixBindingTable& bindings = table.GetBuiltinMatrixBindings();
    EXPECT_EQ(bindings.entries[0].gpuIndex, 4);
    EXPECT_EQ(bindings.entries[0].rows, 4);
    EXPECT_EQ(bindings.entries[0].cols, 3);
    // The name ending in texture7 lands in entry 14. The loop checks that the entries between the
    // two bound ones kept the -1 of an unbound matrix.
    EXPECT_EQ(bindings.entries[14].gpuIndex, 12);
    for (int i = 1; i < 14; ++i)
        EXPECT_EQ(bindings.entries[i].gpuIndex, -1) << i;
}

TEST(ProgramParameterTableTest, PrepareValuesReadsSheetsAndTheBuiltinBlock)
{
    RecordingGfxDevice* device = new RecordingGfxDevice(4);
    SetGfxDevice(device);
    {
        // The inner block ends the sheet and the table before the device is destroyed and the
        // shader system shut down.
        Tintwork::PropertySheet sheet;
        sheet.SetFloat(FastPropertyName("_Shininess"), 3.0f);
        sheet.SetVector(FastPropertyName("_Color"), Vector4f(0.1f, 0.2f, 0.3f, 0.4f));
        Matrix4x4f m;
        for (int i = 0; i < 16; ++i)
            m[i] = float(i);
        sheet.SetMatrix(FastPropertyName("_MyMatrix"), m);
        // Light 2's position comes from slot 6 of the device's built-in values and not from the
        // sheet, so it is set on the device.
        device->GetBuiltinParamValues().GetVectorParam(6).Set(7.0f, 8.0f, 9.0f, 1.0f);

        ProgramParameterTable table;
        table.AddVectorParam(0, 1, "_Shininess");
        table.AddVectorParam(1, 4, "_Color");
        table.AddVectorParam(2, 4, "glstate_light2_position"); // alias of korvu_LightPosition2
        table.AddMatrixParam(3, "_MyMatrix", 4, 4);
        table.AddTextureParam(5, "_MainTex", kTexDim2D);

        // The 16 extra bytes and the 0xEE fill form a guard area: a write past the reported size
        // would change the byte checked at the end.
        std::vector<uint8_t> buffer(size_t(table.GetValuesSize()) + 16, 0xEE);
        uint8_t* end = table.PrepareValues(&sheet, buffer.data());
        // The return value points just past the last byte written, so its distance from the start
        // must equal the announced size.
        EXPECT_EQ(end - buffer.data(), table.GetValuesSize());
        float v[12];
        std::memcpy(v, buffer.data(), sizeof(v));
        // The single float is padded with zeros to (3, 0, 0, 0). The colour comes from the sheet,
        // and the last four values come from the device.
        const float expected[12] = {3, 0, 0, 0, 0.1f, 0.2f, 0.3f, 0.4f, 7, 8, 9, 1};
        for (int i = 0; i < 12; ++i)
            EXPECT_FLOAT_EQ(v[i], expected[i]) << i;
        float mv[16];
        // The matrix follows the three vectors, at 3 * 16 = 48, and its elements keep their order.
        std::memcpy(mv, buffer.data() + 48, sizeof(mv));
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(mv[i], float(i));
        TexEnvData data;
        // The texture block follows the matrix at 48 + 64 = 112. Its unit is the index given to
        // AddTextureParam, filled in although the sheet has no _MainTex.
        std::memcpy(&data, buffer.data() + 48 + 64, sizeof(data));
        EXPECT_EQ(data.unit, 5);
        EXPECT_EQ(buffer[size_t(table.GetValuesSize())], 0xEE); // nothing past the end
    }
    DestroyGfxDevice();
    Tintwork::ShutdownShaderSystem();
}

TEST(BuiltinMatrixBindingTableTest, OnlyGLStateNamesAreBound)
{
    BuiltinMatrixBindingTable table;
    // Sets the entries to unbound first, so a later index can only come from the calls below.
    table.Reset();
    EXPECT_TRUE(table.FindBuiltinGLStateMatrix("glstate_matrix_invtrans_modelview0", 9, 3, 3));
    EXPECT_EQ(table.entries[6].gpuIndex, 9);
    EXPECT_EQ(table.entries[6].rows, 3);
    // The trailing space is deliberate: names must match in full, so this one is refused while the
    // exact name further down is bound to entry 2.
    EXPECT_FALSE(table.FindBuiltinGLStateMatrix("_Object2World ", 1, 4, 4));
    EXPECT_FALSE(table.FindBuiltinGLStateMatrix("_WorldToCamera", 1, 4, 4));
    EXPECT_FALSE(table.FindBuiltinGLStateMatrix("_glesNormalMatrix", 1, 4, 4));
    EXPECT_TRUE(table.FindBuiltinGLStateMatrix("_Object2World", 1, 4, 4));
    EXPECT_EQ(table.entries[2].gpuIndex, 1);
}

TEST(GpuProgramCacheTest, EqualTextsShareOneProgramUntilTheLastRelease)
{
    SetGfxDevice(new RecordingGfxDevice(0)); // OpenGL: the programs are made, though this device has no driver
    // With this capability off the program is still created and cached, but reports itself as
    // unsupported.
    gGraphicsCaps.hasVertexPrograms = false;
    ShaderErrors errors;
    const int before = GetGpuProgramCacheSize();
    GpuProgram* a = CreateGpuProgram("!!ARBvp1.0\n# shared\nEND\n", errors);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->IsSupported()); // the capability is missing
    // The same text returns the same object and adds a use, so each of the two create calls needs
    // its own Release.
    EXPECT_EQ(CreateGpuProgram("!!ARBvp1.0\n# shared\nEND\n", errors), a);
    EXPECT_EQ(a->GetUseCount(), 2);
    EXPECT_EQ(GetGpuProgramCacheSize(), before + 1);
    a->Release();
    a->Release();
    // The last Release also removes the cache entry; otherwise the next request would be given a
    // deleted program.
    EXPECT_EQ(GetGpuProgramCacheSize(), before);
    GpuProgram* b = CreateGpuProgram("!!ARBvp1.0\n# shared\nEND\n", errors);
    ASSERT_NE(b, nullptr);
    // A count of 1 shows a newly made program. The pointers are not compared, because the
    // allocator may reuse the old address.
    EXPECT_EQ(b->GetUseCount(), 1);
    b->Release();
    DestroyGfxDevice();
    // This test has no fixture to restore the capabilities, so it sets them back to their defaults
    // itself.
    gGraphicsCaps = GraphicsCapabilities();
}
