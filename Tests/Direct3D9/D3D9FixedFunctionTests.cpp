// The fixed-function vertex pipeline's per-draw set-up as call streams on the recording runtime:
// the device's own transform and lighting, its reset, the generated path's constants and stage
// resets, switching between the two, and the vertex-declaration cache.
#include <cstring>
#include <sstream>
#include <string>

#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Runtime/GfxDevice/d3d9/VertexDeclarationsD3D9.h"
#include "Tests/Direct3D9/D3D9TestSupport.h"

namespace
{
// The recorded calls, one a line, with the matrices of SetTransform left out.
std::string FFTestCalls(const RecordingDevice9& device)
{
    // Works on the text of Describe(), which holds one recorded call per line, so that a test can
    // compare a whole run of calls, order included, with one string.
    std::istringstream lines(device.Describe());
    std::string line, out;
    while (std::getline(lines, line))
    {
        // The prefix "SetTransform " is 13 characters long, so the search from 13 finds the space
        // after the transform's number. "SetTransform 256 1 0 0 ..." becomes "SetTransform 256".
        // With no second space, find gives npos and the line stays whole.
        if (line.rfind("SetTransform ", 0) == 0)
            line = line.substr(0, line.find(' ', 13));
        out += line + "\n";
    }
    return out;
}

// Bit pattern of a float in the form the recorder keeps float arguments. Going through uint32_t
// keeps the result non-negative: -1.0f gives 0xBF800000 and is not sign-extended in the 64-bit
// value.
int64_t FFTestBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// "SetTextureStageState s 11 s" and "... 24 0" for the stages from first to 7.
std::string FFTestUnusedStages(int first)
{
    // 11 is D3DTSS_TEXCOORDINDEX and 24 is D3DTSS_TEXTURETRANSFORMFLAGS. An unused stage reads its
    // own coordinate set with no transform, so each stage adds two calls: 16 from stage 0, 14 from
    // stage 1.
    std::string out;
    for (int s = first; s < 8; ++s)
        out += "SetTextureStageState " + std::to_string(s) + " 11 " + std::to_string(s) + "\nSetTextureStageState " + std::to_string(s) +
               " 24 0\n";
    return out;
}

// Builds a white light with range 10 and quadratic attenuation 0.5. The default spot angle of -1
// means no cone; the light given 60 degrees below is the one packed as a spot light.
GfxLight FFTestLight(int type, float x, float y, float z, float spotAngle = -1.0f)
{
    GfxLight light;
    light.type = type;
    // For a directional light w is 0, so a translation in the view matrix leaves x, y and z alone;
    // with w at 1 the position moves along with the view.
    light.position.Set(x, y, z, type == GfxLight::kLightDirectional ? 0.0f : 1.0f);
    light.spotDirection.Set(0.0f, -1.0f, 0.0f, 0.0f);
    light.color[0] = light.color[1] = light.color[2] = light.color[3] = 1.0f;
    light.range = 10.0f;
    light.quadAtten = 0.5f;
    light.spotAngle = spotAngle;
    return light;
}

// Inverse of FFTestBits: the cast keeps the low 32 bits of the recorded argument, which hold the
// float.
float FFTestFloat(int64_t bits)
{
    const uint32_t b = uint32_t(bits);
    float value;
    std::memcpy(&value, &b, 4);
    return value;
}

// Hardware transform and lighting without vertex shader 2.0: fixed function runs on the device's
// own pipeline.
D3D9AdapterProfile FFTestOwnPipelineAdapter()
{
    // 0xFFFE0101 is the Direct3D version token for vertex shader 1.1. The tests that use this
    // profile assert that fixedFunctionThroughVertexShaders is off before they rely on it.
    D3D9AdapterProfile profile = D3D9AdapterProfile::ShaderModel2();
    profile.caps.VertexShaderVersion = 0xFFFE0101;
    return profile;
}

// A view that moves everything one unit along +x.
Matrix4x4f FFTestView()
{
    Matrix4x4f view;
    view.SetIdentity();
    // Element 12 is the x translation, so a point at (0, 2, 0) ends up at (1, 2, 0) in view space.
    view.GetPtr()[12] = 1.0f;
    return view;
}
} // namespace

class D3D9FixedFunctionTest : public D3D9Test
{
};

// Three draws with ever fewer changes between them. The full string is compared each time, so an
// extra call, a missing one or a different order fails the test.
TEST_F(D3D9FixedFunctionTest, TheDevicesOwnPipelineSendsOnlyWhatChanged)
{
    StartDevice(FFTestOwnPipelineAdapter());
    ASSERT_FALSE(gGraphicsCaps.d3d.fixedFunctionThroughVertexShaders);
    m_Device->SetViewMatrix(FFTestView());
    // The arguments are lighting, specular and the colour material mode. Mode 2 should make the
    // vertex colour feed ambient and diffuse, which shows up below as render states 147 and 145
    // set to 1.
    m_Device->SetFixedFunctionLighting(true, false, 2);
    const float ambient[4] = {0.25f, 0.25f, 0.25f, 1.0f}, diffuse[4] = {1, 0, 0, 1}, black[4] = {0, 0, 0, 0};
    m_Device->SetMaterial(ambient, diffuse, black, black, 0.5f);
    const float scene[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    m_Device->SetAmbient(scene);
    m_Device->SetLight(0, FFTestLight(GfxLight::kLightDirectional, 0.0f, 0.0f, 1.0f));
    m_Device->SetLight(1, FFTestLight(0, 0.0f, 2.0f, 0.0f));
    // Turns off the lights from index 2 up, leaving 0 and 1 on. The first draw still has to write
    // LightEnable for all eight, since nothing has been sent yet.
    m_Device->DisableLights(2);
    m_Device->SetTexture(0, TextureID(77), kTexDim2D);
    Matrix4x4f identity;
    identity.SetIdentity();
    // An identity matrix on a sphere-mapped unit needs no texture transform, so flags of 0 are
    // expected for stage 0 below; 262144 is D3DTSS_TCI_SPHEREMAP.
    m_Device->SetTextureTransform(0, kTexDim2D, kTexGenSphereMap, true, identity);

    m_D3D->ClearCalls();
    m_Device->PrepareDraw(false);
    // The second number of SetLight is the Direct3D light type: 3 is directional, 1 is a point
    // light.
    std::string lights = "SetLight 0 3\nLightEnable 0 1\nSetLight 1 1\nLightEnable 1 1\n";
    for (int i = 2; i < 8; ++i)
        lights += "LightEnable " + std::to_string(i) + " 0\n";
    // Transform 256 is the world matrix and 16 the matrix of texture stage 0. The shininess of 0.5
    // arrives as a specular power of 64. The scene ambient packs as ARGB: 0.2, 0.4 and 0.6 times
    // 255 are 51, 102 and 153, or 0x33, 0x66 and 0x99, which gives 0xFF336699.
    EXPECT_EQ(FFTestCalls(*m_D3D), "SetTransform 256\n"
                                    // vertex colour as ambient and diffuse
                                    "SetRenderState 147 1\nSetRenderState 145 1\nSetRenderState 146 0\nSetRenderState 148 0\n"
                                    "SetRenderState 141 1\n"
                                    "SetMaterial " + std::to_string(FFTestBits(64.0f)) + "\n" + lights +
                                    "SetRenderState 139 " + std::to_string(0xFF336699u) + "\n"
                                    "SetRenderState 137 1\nSetRenderState 29 0\nSetRenderState 143 0\n"
                                    "SetTextureStageState 0 11 262144\nSetTextureStageState 0 24 0\nSetTransform 16\n" +
                                    FFTestUnusedStages(1));
    // Lights in view space: the view moved the lamp, not the sun's direction.
    const D3DLIGHT9& sun = m_D3D->GetLight(0);
    EXPECT_EQ(sun.Direction.z, 1.0f);
    const D3DLIGHT9& lamp = m_D3D->GetLight(1);
    EXPECT_EQ(lamp.Position.x, 1.0f);
    EXPECT_EQ(lamp.Position.y, 2.0f);
    EXPECT_EQ(lamp.Range, 10.0f);
    EXPECT_EQ(lamp.Attenuation0, 1.0f);
    EXPECT_EQ(lamp.Attenuation2, 0.5f);
    // The material keeps its own colours even though the vertex colour is the source for ambient
    // and diffuse.
    EXPECT_EQ(m_D3D->GetMaterial().Diffuse.r, 1.0f);
    EXPECT_EQ(m_D3D->GetMaterial().Ambient.g, 0.25f);

    // Nothing changed: the matrices and the active stage only.
    m_D3D->ClearCalls();
    m_Device->PrepareDraw(false);
    EXPECT_EQ(FFTestCalls(*m_D3D), "SetTransform 256\nSetTextureStageState 0 11 262144\nSetTextureStageState 0 24 0\nSetTransform 16\n");

    // One light fewer, specular on, no colour material: just those changes.
    m_Device->DisableLights(1);
    // Only light 1 changes from on to off, so one LightEnable is expected. With colour material
    // off, state 141 (D3DRS_COLORVERTEX) goes to 0 and the four material source states are not
    // sent again.
    m_Device->SetFixedFunctionLighting(true, true, 0);
    m_D3D->ClearCalls();
    m_Device->PrepareDraw(false);
    EXPECT_EQ(FFTestCalls(*m_D3D), "SetTransform 256\nSetRenderState 141 0\nLightEnable 1 0\nSetRenderState 29 1\n"
                                   "SetTextureStageState 0 11 262144\nSetTextureStageState 0 24 0\nSetTransform 16\n");
}

TEST_F(D3D9FixedFunctionTest, InvalidationWritesTheDevicePipelineDefaults)
{
    StartDevice(FFTestOwnPipelineAdapter());
    // Lighting is turned on and drawn once so that the invalidation has something to undo.
    m_Device->SetFixedFunctionLighting(true, false, 0);
    m_Device->PrepareDraw(false);
    m_D3D->ClearCalls();
    m_Device->InvalidateState();
    // Transforms 256, 2 and 3 are world, view and projection. States 139, 137 and 29 are ambient,
    // lighting and specular.
    std::string expected = "SetTransform 256\nSetTransform 2\nSetTransform 3\nSetRenderState 141 0\n";
    for (int i = 0; i < 8; ++i)
        expected += "LightEnable " + std::to_string(i) + " 0\n";
    expected += "SetRenderState 139 0\nSetRenderState 137 0\nSetRenderState 29 0\n" + FFTestUnusedStages(0);
    const std::string calls = FFTestCalls(*m_D3D);
    // Only the start of the stream is compared, so calls that InvalidateState makes after these
    // are left untested. A shorter stream also fails, as substr then returns less than expected.
    EXPECT_EQ(calls.substr(0, expected.size()), expected);
    // The view only turns the depth axis.
    const RecordedD3D9Call view = m_D3D->Find("SetTransform")[1];
    EXPECT_EQ(view.args[1 + 10], FFTestBits(-1.0f));
    EXPECT_EQ(view.args[1 + 0], FFTestBits(1.0f));
    // Lighting is off again: the next draw does not need to say so, but sends the rest anew.
    m_D3D->ClearCalls();
    m_Device->PrepareDraw(false);
    // The invalidation wrote all eight LightEnable calls, yet the draw repeats them because the
    // remembered state was dropped. No material is sent while lighting is off.
    EXPECT_EQ(m_D3D->Count("LightEnable"), 8);
    EXPECT_EQ(m_D3D->GetRenderState(D3DRS_LIGHTING), 0);
    EXPECT_EQ(m_D3D->Count("SetMaterial"), 0);
}

// Generated coordinates by source, in ordinary and immediate-mode draws (which read a set per
// unit), with object-space coordinates taken back through the inverse world-view matrix.
TEST_F(D3D9FixedFunctionTest, TextureCoordinateSourcesOfTheDevicesOwnPipeline)
{
    StartDevice(FFTestOwnPipelineAdapter());
    ASSERT_FALSE(gGraphicsCaps.d3d.fixedFunctionThroughVertexShaders);
    ASSERT_TRUE(gGraphicsCaps.hasCubeMaps);
    // The texture goes on unit 1 with unit 0 left empty, so that a coordinate set chosen per unit
    // (1) can be told from the default set (0).
    m_Device->SetTexture(1, TextureID(5), kTexDim2D);
    Matrix4x4f world;
    world.SetIdentity();
    // Moves the object by 2 along z. Taking view-space positions back to object space must then
    // add -2, the depthShift of the kTexGenObject row.
    world.GetPtr()[14] = 2.0f;
    m_Device->SetWorldMatrix(world);
    Matrix4x4f shifted;
    shifted.SetIdentity();
    // A shift of 0.5 in x makes the matrix differ from identity, so the transform flags have to
    // carry a coordinate count instead of 0.
    shifted.GetPtr()[12] = 0.5f;
    const struct
    {
        TexGenMode texGen;
        // For ordinary and immediate draws the expected coordinate index differs in the
        // kTexGenDisabled row alone: set 0 against set 1. Generated sources take no vertex
        // coordinates, so both draws agree.
        DWORD index, immediateIndex, flags;
        float depthShift; // the transform's z translation: object space undoes the world's
    } cases[] = {
        {kTexGenDisabled, 0, 1, D3DTTFF_COUNT2, 0.0f},
        {kTexGenSphereMap, D3DTSS_TCI_SPHEREMAP, D3DTSS_TCI_SPHEREMAP, D3DTTFF_COUNT2, 0.0f},
        {kTexGenObject, D3DTSS_TCI_CAMERASPACEPOSITION, D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT3, -2.0f},
        {kTexGenEyeLinear, D3DTSS_TCI_CAMERASPACEPOSITION, D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT3, 0.0f},
        {kTexGenCubeReflect, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_COUNT3, 0.0f},
        {kTexGenCubeNormal, D3DTSS_TCI_CAMERASPACENORMAL, D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT3, 0.0f},
    };
    m_Device->PrepareDraw(false); // the unused stages' first reset
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.texGen));
        m_Device->SetTextureTransform(1, kTexDim2D, c.texGen, false, shifted);
        for (bool immediate : {false, true})
        {
            m_D3D->ClearCalls();
            m_Device->PrepareDraw(immediate);
            const auto stages = m_D3D->Find("SetTextureStageState");
            // Stage 1's two calls come last, at positions 2 and 3. The six stages above it were
            // reset by the draw before the loop and must not appear again, or the count would
            // exceed four.
            ASSERT_EQ(stages.size(), 4u) << FFTestCalls(*m_D3D);
            EXPECT_EQ(stages[2].args, (std::vector<int64_t>{1, D3DTSS_TEXCOORDINDEX, immediate ? c.immediateIndex : c.index}));
            EXPECT_EQ(stages[3].args, (std::vector<int64_t>{1, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags}));
            // The texture matrix is the last transform of the draw. Element 14, its z translation,
            // is read back from the recorded bits.
            const RecordedD3D9Call transform = m_D3D->Find("SetTransform").back();
            ASSERT_EQ(transform.args[0], D3DTS_TEXTURE0 + 1);
            EXPECT_EQ(FFTestFloat(transform.args[1 + 14]), c.depthShift);
        }
    }
}

TEST_F(D3D9FixedFunctionTest, GeneratedPathPacksViewSpaceLightsByKind)
{
    StartDevice();
    ASSERT_TRUE(gGraphicsCaps.d3d.fixedFunctionThroughVertexShaders);
    m_Device->SetViewMatrix(FFTestView());
    m_Device->SetFixedFunctionLighting(true, false, 0);
    m_Device->SetLight(0, FFTestLight(0, 0.0f, 0.0f, 0.0f));
    // The spot light is put between two point lights, so packing in index order would give a
    // different layout from packing by kind.
    m_Device->SetLight(1, FFTestLight(0, 0.0f, 3.0f, 0.0f, 60.0f));
    m_Device->SetLight(2, FFTestLight(0, 0.0f, 0.0f, 4.0f));
    m_Device->DisableLights(3);
    m_Device->PrepareDraw(false);
    const float* c48 = m_D3D->GetVertexConstant(48);
    EXPECT_EQ(std::vector<float>(c48, c48 + 4), (std::vector<float>{0, 4, 4, 0}));
    // The spot light first, at its view-space position, its direction negated; then the points.
    EXPECT_EQ(m_D3D->GetVertexConstant(60)[0], 1.0f);
    EXPECT_EQ(m_D3D->GetVertexConstant(60)[1], 3.0f);
    EXPECT_EQ(m_D3D->GetVertexConstant(61)[1], 1.0f);
    EXPECT_EQ(m_D3D->GetVertexConstant(64)[0], 1.0f);
    EXPECT_EQ(m_D3D->GetVertexConstant(68)[2], 4.0f);
    // Integer constants 0 and 2 match the number of lights of a kind: one spot light and two point
    // lights.
    EXPECT_EQ(m_D3D->GetVertexConstantI(0)[0], 1);
    EXPECT_EQ(m_D3D->GetVertexConstantI(2)[0], 2);
    EXPECT_EQ((m_Device->GetFixedFunctionKey() >> 50) & 7, 5u);
}

// Immediate-mode draws use the device's own pipeline even where shaders are generated: each
// switch sends everything of the new path once, then only what changed.
TEST_F(D3D9FixedFunctionTest, SwitchingPathsSendsTheNewPathsStateOnce)
{
    // The default adapter is used here, so ordinary draws go through a generated vertex shader and
    // PrepareDraw(true) forces the other path.
    StartDevice();
    m_Device->SetFixedFunctionLighting(true, false, 0);
    m_Device->SetLight(0, FFTestLight(GfxLight::kLightDirectional, 0.0f, 0.0f, 1.0f));
    m_Device->DisableLights(1);
    m_Device->PrepareDraw(false);
    ASSERT_NE(m_D3D->GetBoundVertexShader(), nullptr);

    m_D3D->ClearCalls();
    m_Device->PrepareDraw(true);
    EXPECT_EQ(m_D3D->GetBoundVertexShader(), nullptr);
    // The device's own pipeline has not been set up yet, so all eight light switches are written
    // although a single light is on. Vertex shader constants mean nothing to this path and none
    // may be sent.
    EXPECT_EQ(m_D3D->Count("LightEnable"), 8);
    EXPECT_EQ(m_D3D->GetRenderState(D3DRS_LIGHTING), 1);
    EXPECT_EQ(m_D3D->Count("SetVertexShaderConstantF"), 0);
    m_D3D->ClearCalls();
    m_Device->PrepareDraw(true);
    // With no texture bound there is no active stage, which leaves the world matrix as the one
    // thing sent on every such draw.
    EXPECT_EQ(FFTestCalls(*m_D3D), "SetTransform 256\n");

    // Back to the generated shader, with every unused stage reset once.
    m_D3D->ClearCalls();
    m_Device->PrepareDraw(false);
    EXPECT_EQ(m_D3D->Count("SetVertexShader"), 1);
    EXPECT_NE(m_D3D->GetBoundVertexShader(), nullptr);
    EXPECT_EQ(m_D3D->Count("SetRenderState"), 0);
    // Eight stages with two calls each. No render state is written, since lighting is done in the
    // shader on this path.
    EXPECT_EQ(m_D3D->Count("SetTextureStageState"), 16);
    m_D3D->ClearCalls();
    m_Device->PrepareDraw(false);
    // Counts cannot be negative, so a sum of 0 means that neither call was made.
    EXPECT_EQ(m_D3D->Count("SetVertexShader") + m_D3D->Count("SetTextureStageState"), 0);
}

// Stages past a combiner's textures are unbound and leave the key; the generated path then
// resets their coordinate indices once.
TEST_F(D3D9FixedFunctionTest, StagesLeftBehindByACombinerAreResetOnce)
{
    StartDevice();
    for (int unit = 0; unit < 3; ++unit)
        m_Device->SetTexture(unit, TextureID(10 + unit), kTexDim2D);
    m_Device->PrepareDraw(false);
    // The four key bits from bit 43 follow the textured units: 3 here, and 1 once the one-stage
    // combiner is applied.
    EXPECT_EQ((m_Device->GetFixedFunctionKey() >> 43) & 15, 3u);

    Tintwork::TextureStage stage;
    stage.colorCombiner = 0x01000202u;
    stage.alphaCombiner = 0x01000000u;
    FixedFunctionStagesHandle handle = m_Device->CreateFixedFunctionStages(1, &stage, nullptr, false, false);
    ASSERT_TRUE(handle.IsValid());
    m_Device->ApplyFixedFunctionStages(handle, nullptr);
    // The handle is deleted before the draws, so they depend on what ApplyFixedFunctionStages left
    // in the device and not on the handle.
    m_Device->DeleteFixedFunctionStages(handle);
    EXPECT_EQ((m_Device->GetFixedFunctionKey() >> 43) & 15, 1u);

    m_D3D->ClearCalls();
    m_Device->PrepareDraw(false);
    // Two calls for the active stage 0 and two for each of stages 1 to 7. The next draw repeats
    // just the first two.
    EXPECT_EQ(m_D3D->Count("SetTextureStageState"), 2 + 14) << FFTestCalls(*m_D3D);
    m_D3D->ClearCalls();
    m_Device->PrepareDraw(false);
    EXPECT_EQ(m_D3D->Count("SetTextureStageState"), 2);
}

// Checks both the element layout made from a channel mask and that the cache asks the device once
// per mask.
TEST_F(D3D9FixedFunctionTest, VertexDeclarationsPackTheMasksChannelsOnce)
{
    StartDevice();
    const auto bit = [](int channel) { return 1u << channel; };
    const struct
    {
        uint32_t mask;
        std::vector<int> offsets, types, usages, usageIndices;
    } cases[] = {
        {bit(kVertexChannelPosition) | bit(kVertexChannelColor) | bit(kVertexChannelTexCoord1),
         {0, 12, 16},
         {D3DDECLTYPE_FLOAT3, D3DDECLTYPE_D3DCOLOR, D3DDECLTYPE_FLOAT2},
         {D3DDECLUSAGE_POSITION, D3DDECLUSAGE_COLOR, D3DDECLUSAGE_TEXCOORD},
         {0, 0, 1}},
        {bit(kVertexChannelPosition) | bit(kVertexChannelNormal) | bit(kVertexChannelTexCoord0) | bit(kVertexChannelTangent),
         {0, 12, 24, 32},
         {D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT4},
         {D3DDECLUSAGE_POSITION, D3DDECLUSAGE_NORMAL, D3DDECLUSAGE_TEXCOORD, D3DDECLUSAGE_TANGENT},
         {0, 0, 0, 0}},
    };
    const int liveBefore = m_D3D->GetLiveResourceCount(D3DPOOL_MANAGED);
    {
        // The inner scope destroys the cache before the last check, which expects the live
        // resource count to be back where it was.
        D3D9VertexDeclarationCache cache;
        for (const auto& c : cases)
        {
            m_D3D->ClearCalls();
            IDirect3DVertexDeclaration9* made = cache.Get(m_D3D, c.mask);
            ASSERT_NE(made, nullptr);
            // The second request must return the same pointer without another
            // CreateVertexDeclaration.
            EXPECT_EQ(cache.Get(m_D3D, c.mask), made);
            EXPECT_EQ(m_D3D->Count("CreateVertexDeclaration"), 1);
            const std::vector<D3DVERTEXELEMENT9>& elements = m_D3D->GetCreatedVertexDeclarations().back();
            ASSERT_EQ(elements.size(), c.offsets.size());
            for (size_t i = 0; i < elements.size(); ++i)
            {
                EXPECT_EQ(elements[i].Stream, 0);
                EXPECT_EQ(elements[i].Offset, c.offsets[i]);
                EXPECT_EQ(elements[i].Type, c.types[i]);
                EXPECT_EQ(elements[i].Usage, c.usages[i]);
                EXPECT_EQ(elements[i].UsageIndex, c.usageIndices[i]);
            }
        }
        // A refused layout is asked for once.
        m_D3D->ClearCalls();
        // FailNext is set up once, so a second request to the device would not be failed by it.
        // Getting null again, with one call recorded, shows that the cache remembers the refusal;
        // that entry also counts, giving 3.
        m_D3D->FailNext("CreateVertexDeclaration", E_OUTOFMEMORY);
        EXPECT_EQ(cache.Get(m_D3D, bit(kVertexChannelNormal)), nullptr);
        EXPECT_EQ(cache.Get(m_D3D, bit(kVertexChannelNormal)), nullptr);
        EXPECT_EQ(m_D3D->Count("CreateVertexDeclaration"), 1);
        EXPECT_EQ(cache.GetCount(), 3);
    }
    EXPECT_EQ(m_D3D->GetLiveResourceCount(D3DPOOL_MANAGED), liveBefore);
}
