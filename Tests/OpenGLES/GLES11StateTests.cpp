// The OpenGL ES 1.1 device's state on a recording table: what it sends for blending, stencil,
// alpha test, material, matrices, texgen, texture stages and immediate mode, and what it keeps
// from sending again.
#include <gtest/gtest.h>

#include <cstring>

#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/ProgramVariants.h"
#include "Tests/OpenGLES/GLES11TestSupport.h"

namespace
{
// Each test drives m_Device and then looks at up to three kinds of evidence: the calls recorded in
// m_GL, the device's cached state, and the captured log. The recording accumulates, so a test that
// counts the calls of one step clears it just before that step. Tests that loop over cases and
// count calls invalidate the device state for each case, because the device would otherwise hold
// back calls for state it had already sent.
class GLES11StateTest : public GLES11RecordingTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to be set up before the device starts. The stencil, material and
        // model-view tests read the recording without clearing it, so they depend on it holding
        // none of the calls they look for once this returns.
        GLES11RecordingTest::SetUp();
        StartDevice();
    }
    // What the body logged, with the calls it made left in the recording.
    std::string Logged(const std::function<void()>& body)
    {
        // Clearing comes first so that Args and Count, used after this returns, see the calls of
        // the body alone.
        m_GL->Clear();
        return CaptureGLESLog(body);
    }
    // Arguments of the index-th recorded call of that name. When there were fewer calls the result
    // is empty, so a missing call fails the caller's comparison instead of reading past the end.
    std::vector<double> Args(const char* name, int index = 0)
    {
        const std::vector<RecordedGLESCall> calls = m_GL->Find(name);
        return index < int(calls.size()) ? calls[size_t(index)].args : std::vector<double>();
    }
    // glLoadMatrixf records no values: the matrices come from the device's own view of them.
    int LoadedMatrices() { return m_GL->Count("glLoadMatrixf") + m_GL->Count("glLoadIdentity"); }
};

// Colour and alpha get the same factors, which is why the blend test can expect
// glBlendFuncSeparate to stay unused.
BlendStateDesc Blend(int src, int dst)
{
    BlendStateDesc desc;
    desc.srcBlend = src;
    desc.dstBlend = dst;
    desc.srcBlendAlpha = src;
    desc.dstBlendAlpha = dst;
    return desc;
}

// A program the shader system made: the device only looks at whether there is one.
class AnyProgram : public GpuProgram
{
public:
    // Does nothing on purpose: the test using it needs a non-null program, not one that runs.
    void ApplyGpuProgram(const ProgramParameterTable&, const uint8_t*, const Tintwork::PropertySheet*) override {}
};
}

TEST_F(GLES11StateTest, BlendFactorsWithoutAnEquivalentSwitchBlendingOffWithTheirAssertion)
{
    const struct
    {
        int src, dst;
        const char* message; // empty: none
        // GL_ZERO is itself 0, as the destination of the DstColor/Zero row shows, so only glSrc
        // decides whether a glBlendFunc call is expected.
        GLenum glSrc, glDst; // 0: no glBlendFunc
        bool blending;
    } cases[] = {
        {kBlendSrcAlpha, kBlendOneMinusSrcAlpha, "", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, true},
        {kBlendDstColor, kBlendZero, "", GL_DST_COLOR, GL_ZERO, true},
        {kBlendOne, kBlendOneMinusSrcColor, "", GL_ONE, GL_ONE_MINUS_SRC_COLOR, true},
        {kBlendSrcAlphaSaturate, kBlendOne, "", GL_SRC_ALPHA_SATURATE, GL_ONE, true},
        {kBlendOne, kBlendZero, "", 0, 0, false},
        {kBlendSrcColor, kBlendOne, "Blend mode not supported by OpenGLES! Check source factor", 0, 0, false},
        {kBlendOneMinusSrcColor, kBlendOne, "Blend mode not supported by OpenGLES! Check source factor", 0, 0, false},
        {kBlendOne, kBlendDstColor, "Blend mode not supported by OpenGLES! Check destination factor", 0, 0, false},
        {kBlendOne, kBlendSrcAlphaSaturate, "Blend mode not supported by OpenGLES! Check destination factor", 0, 0, false},
        // Both sides wrong: the destination is named.
        {kBlendSrcColor, kBlendOneMinusDstColor, "Blend mode not supported by OpenGLES! Check destination factor", 0, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.src << " " << c.dst);
        // Several rows in succession end with blending off. Without forgetting the state, the
        // later ones would find it off already and the glDisable expected below would not be sent.
        m_Device->InvalidateState();
        // Created outside the logged body, so the message has to come from applying the state, not
        // from making it.
        DeviceBlendState* state = m_Device->CreateBlendState(Blend(c.src, c.dst));
        const std::string log = Logged([&] { m_Device->SetBlendState(state, 0.0f); });
        if (*c.message)
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("Blend mode"), std::string::npos) << log;
        if (c.glSrc != 0)
            EXPECT_EQ(Args("glBlendFunc"), (std::vector<double>{double(c.glSrc), double(c.glDst)}));
        else
            EXPECT_EQ(m_GL->Count("glBlendFunc"), 0);
        // This counts calls for any capability, and more than one may be switched while the state
        // is applied, hence "at least one". The device's blending flag, checked next, ties the
        // result to blending.
        EXPECT_EQ(m_GL->Count(c.blending ? "glEnable" : "glDisable") >= 1, true);
        EXPECT_EQ(m_Device->GetDeviceState().blending, c.blending ? 1 : 0);
        EXPECT_EQ(m_GL->Count("glBlendFuncSeparate"), 0);
        // The same object again sends nothing.
        Logged([&] { m_Device->SetBlendState(state, 0.0f); });
        // The streamed part is evaluated only when the check fails, so front() is not reached on
        // an empty list.
        EXPECT_TRUE(m_GL->Calls().empty()) << m_GL->Names().front();
    }
}

TEST_F(GLES11StateTest, TheAlphaTestIsDroppedOnlyForANearlyZeroGreaterTestOnPowerVR)
{
    // The rows bracket the limit: on PowerVR a greater test against 0.005 or 0.01 is dropped, and
    // one against 0.02 is kept. The same 0.005 is kept with greater-or-equal, or on another GPU.
    // The last row is a test that was disabled to begin with.
    const struct
    {
        bool powerVR;
        int func;
        float ref;
        bool tested;
    } cases[] = {
        {true, kFuncGreater, 0.005f, false}, {true, kFuncGreater, 0.01f, false}, {true, kFuncGreater, 0.02f, true},
        {true, kFuncGEqual, 0.005f, true},   {false, kFuncGreater, 0.005f, true}, {false, kFuncDisabled, 0.5f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.powerVR << " " << c.func << " " << c.ref);
        // The capability is a global, set before the state is both created and applied so that the
        // row's value holds for the two steps.
        gGraphicsCaps.isPowerVR = c.powerVR;
        m_Device->InvalidateState();
        BlendStateDesc desc;
        desc.alphaTest = c.func;
        DeviceBlendState* state = m_Device->CreateBlendState(desc);
        m_GL->Clear();
        m_Device->SetBlendState(state, c.ref);
        EXPECT_EQ(m_GL->Count("glAlphaFunc"), c.tested ? 1 : 0);
        // Other capabilities may be enabled by the same call, so the alpha test is looked for by
        // its argument instead of by counting glEnable.
        bool enabled = false;
        for (const RecordedGLESCall& call : m_GL->Find("glEnable"))
            enabled = enabled || call.args[0] == GL_ALPHA_TEST;
        EXPECT_EQ(enabled, c.tested);
    }
}

TEST_F(GLES11StateTest, StencilIsOneSidedAndItsWrappingOperationsSaturate)
{
    StencilStateDesc desc;
    desc.stencilEnable = true;
    desc.readMask = 0x0F;
    desc.writeMask = 0xF0;
    desc.stencilFuncFront = kFuncEqual;
    desc.stencilFailOpFront = kStencilOpIncrWrap;
    desc.depthFailOpFront = kStencilOpDecrWrap;
    desc.stencilPassOpFront = kStencilOpReplace;
    // The back face gets a function and a pass operation that differ from the front's. Neither
    // GL_NEVER nor GL_INVERT may turn up in the calls below, which carry the front values only.
    desc.stencilFuncBack = kFuncNever;
    desc.stencilPassOpBack = kStencilOpInvert;
    m_Device->SetStencilState(m_Device->CreateStencilState(desc), 3);
    EXPECT_EQ(Args("glStencilFunc"), (std::vector<double>{GL_EQUAL, 3, 0x0F}));
    // The order is stencil fail, depth fail, pass. GL_INCR and GL_DECR stop at the ends of the
    // stencil range, where the wrapping operations asked for would go round.
    EXPECT_EQ(Args("glStencilOp"), (std::vector<double>{GL_INCR, GL_DECR, GL_REPLACE}));
    EXPECT_EQ(Args("glStencilMask"), (std::vector<double>{0xF0}));
    for (const char* separate : {"glStencilFuncSeparate", "glStencilOpSeparate", "glStencilMaskSeparate"})
        EXPECT_EQ(m_GL->Count(separate), 0) << separate;
}

TEST_F(GLES11StateTest, ColorMaterialTracksAmbientAndDiffuseOnly)
{
    const struct
    {
        int mode;
        bool asserted;
        bool enabled;
    } cases[] = {{0, false, false}, {2, false, true}, {1, true, true}, {3, true, true}};
    // An unsupported mode is reported but not refused: modes 1 and 3 log the message and still
    // enable GL_COLOR_MATERIAL, as mode 2 does silently. Mode 0 leaves it off.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        m_Device->InvalidateState();
        const std::string log = Logged([&] { m_Device->SetFixedFunctionLighting(true, true, c.mode); });
        EXPECT_EQ(log.find("Unsupported color material mode (only AmbientAndDiffuse is supported by OpenGLES)!") != std::string::npos, c.asserted)
            << log;
        bool enabled = false;
        for (const RecordedGLESCall& call : m_GL->Find("glEnable"))
            enabled = enabled || call.args[0] == GL_COLOR_MATERIAL;
        EXPECT_EQ(enabled, c.enabled);
    }
}

TEST_F(GLES11StateTest, MaterialColoursGoToBothFacesWithOpaqueAmbientSpecularAndEmission)
{
    const float ambient[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const float diffuse[4] = {0.5f, 0.6f, 0.7f, 0.8f};
    const float specular[4] = {0.9f, 0.8f, 0.7f, 0.0f};
    const float emission[4] = {0.25f, 0.5f, 0.75f, 0.5f};
    // Only diffuse keeps the alpha it was given, 0.8. The 0.4 of ambient, 0.0 of specular and 0.5
    // of emission are all replaced by 1.
    const float expectedAlpha[4] = {1.0f, 0.8f, 1.0f, 1.0f};
    m_Device->SetMaterial(ambient, diffuse, specular, emission, 0.5f);
    const std::vector<RecordedGLESCall> calls = m_GL->Find("glMaterialfv");
    ASSERT_EQ(calls.size(), 4u);
    for (const RecordedGLESCall& call : calls)
        EXPECT_EQ(call.args[0], GL_FRONT_AND_BACK);
    const GLESDeviceState& state = m_Device->GetDeviceState();
    const float* cached[4] = {state.matAmbient, state.matDiffuse, state.matSpecular, state.matEmission};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cached[i][3], expectedAlpha[i]) << i;
    // Shininess is scaled to GL's range of 0 to 128, so 0.5 arrives as 64.
    EXPECT_EQ(Args("glMaterialf"), (std::vector<double>{GL_FRONT_AND_BACK, GL_SHININESS, 64.0}));
    // The same material again sends nothing.
    m_GL->Clear();
    m_Device->SetMaterial(ambient, diffuse, specular, emission, 0.5f);
    EXPECT_TRUE(m_GL->Calls().empty());
}

TEST_F(GLES11StateTest, TheModelViewIsViewTimesWorldAndAnEqualOneIsNotLoadedAgain)
{
    Matrix4x4f view, world, expected, got;
    view.SetTranslate(Vector3f(0, 0, -5));
    world.SetTranslate(Vector3f(1, 2, 3));
    // The product translates by (1, 2, -2). The comparisons below are bit for bit, so the device
    // has to multiply in this order and with the same arithmetic.
    MultiplyMatrices4x4(view, world, expected);
    m_Device->SetViewMatrix(view);
    m_Device->SetWorldMatrix(world);
    m_Device->GetWorldViewMatrix(got);
    EXPECT_EQ(std::memcmp(got.GetPtr(), expected.GetPtr(), sizeof(float) * 16), 0);
    EXPECT_EQ(std::memcmp(m_Device->GetDeviceState().loadedModelView.GetPtr(), expected.GetPtr(), sizeof(float) * 16), 0);
    // Each setter loads the product at once: one load for the new view with the old world, another
    // when the world follows.
    EXPECT_EQ(m_GL->Count("glLoadMatrixf"), 2);
    m_GL->Clear();
    m_Device->SetWorldMatrix(world);
    EXPECT_EQ(m_GL->Count("glLoadMatrixf"), 0);
    // The projection is kept as set.
    Matrix4x4f projection;
    projection.SetOrtho(-1, 1, -1, 1, 0.5f, 10);
    m_Device->SetProjectionMatrix(projection, false);
    EXPECT_EQ(std::memcmp(m_Device->GetProjectionMatrix().GetPtr(), projection.GetPtr(), sizeof(float) * 16), 0);
    // The backend's form of the projection equals the one passed in, so no depth range or axis
    // conversion is applied on this device.
    EXPECT_EQ(std::memcmp(m_Device->GetBackendProjectionMatrix().GetPtr(), projection.GetPtr(), sizeof(float) * 16), 0);
}

TEST_F(GLES11StateTest, TexGenUnitsGetTheirMatricesAtEachDraw)
{
    m_Device->SetTexture(0, TextureID(5), kTexDim2D);
    m_Device->SetTexture(1, TextureID(6), kTexDim2D);
    Matrix4x4f scale;
    scale.SetScale(Vector3f(2, 2, 2));
    m_Device->SetTextureTransform(0, kTexDim2D, kTexGenSphereMap, true, Matrix4x4f::identity);
    m_Device->SetTextureTransform(1, kTexDim2D, kTexGenEyeLinear, false, scale);
    // The two modes need different vertex data: the sphere map on unit 0 reads normals, eye linear
    // on unit 1 reads positions. Each query is checked both for the device as a whole and for each
    // unit, so a mixed-up unit would show.
    EXPECT_TRUE(m_Device->NeedsNormalForTexGen() && m_Device->NeedsNormalForTexGenUnit(0) && !m_Device->NeedsNormalForTexGenUnit(1));
    EXPECT_TRUE(m_Device->NeedsPositionForTexGen() && m_Device->NeedsPositionForTexGenUnit(1) && !m_Device->NeedsPositionForTexGenUnit(0));

    Matrix4x4f view, world;
    view.SetTranslate(Vector3f(0, 0, -4));
    world.SetScale(Vector3f(3, 3, 3));
    m_Device->SetViewMatrix(view);
    m_Device->SetWorldMatrix(world);
    // Sphere map: the rotation of view times world without its scale, onto the map's square.
    Matrix4x4f sphere = m_Device->CalculateTextureMatrix(0);
    // Had the world's scale of 3 been left in, this would be 1.5. With 0.5 as both factor and
    // offset, a normal component of -1 lands on 0 and one of 1 lands on 1.
    EXPECT_FLOAT_EQ(sphere.Get(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(sphere.Get(1, 1), 0.5f);
    EXPECT_FLOAT_EQ(sphere.Get(2, 2), 0.0f);
    EXPECT_FLOAT_EQ(sphere.Get(0, 3), 0.5f);
    EXPECT_FLOAT_EQ(sphere.Get(1, 3), 0.5f);
    // Eye linear: the unit's matrix times view times world.
    Matrix4x4f worldView, eye;
    MultiplyMatrices4x4(view, world, worldView);
    // The unit's matrix goes on the left, so its scale of 2 also acts on the view's translation:
    // the diagonal becomes 2 * 3 = 6 and the z translation 2 * -4 = -8.
    MultiplyMatrices4x4(scale, worldView, eye);
    EXPECT_EQ(std::memcmp(m_Device->CalculateTextureMatrix(1).GetPtr(), eye.GetPtr(), sizeof(float) * 16), 0);

    m_GL->Clear();
    m_Device->PrepareDraw(false);
    // One load for each texgen unit. The model-view was loaded by the setters before the recording
    // was cleared, so it does not count here.
    EXPECT_EQ(m_GL->Count("glLoadMatrixf"), 2);
    // Nothing moved: nothing is loaded again. A new scale changes only the eye-linear matrix (the
    // sphere map takes the scale out); a turn changes both.
    m_GL->Clear();
    m_Device->PrepareDraw(false);
    EXPECT_EQ(LoadedMatrices(), 0);
    world.SetScale(Vector3f(1, 1, 1));
    m_Device->SetWorldMatrix(world);
    // Setting the world loads the model-view, so the recording is cleared after it, leaving only
    // the texture matrices to count.
    m_GL->Clear();
    m_Device->PrepareDraw(false);
    EXPECT_EQ(m_GL->Count("glLoadMatrixf"), 1);
    // A quarter turn about z, taking x to y and y to -x. It has no scale to take out, so the
    // sphere map's rotation changes as well.
    world.Get(0, 0) = 0.0f;
    world.Get(0, 1) = -1.0f;
    world.Get(1, 0) = 1.0f;
    world.Get(1, 1) = 0.0f;
    m_Device->SetWorldMatrix(world);
    m_GL->Clear();
    m_Device->PrepareDraw(false);
    EXPECT_EQ(m_GL->Count("glLoadMatrixf"), 2);
    // Loading texture matrices changes the matrix mode; the draw has to hand it back as
    // GL_MODELVIEW.
    EXPECT_EQ(m_Device->GetDeviceState().matrixMode, GLenum(GL_MODELVIEW));
}

TEST_F(GLES11StateTest, CubeTexGenHasNoEquivalent)
{
    m_Device->SetTexture(0, TextureID(5), kTexDim2D);
    m_Device->SetTextureTransform(0, kTexDim2D, kTexGenCubeReflect, true, Matrix4x4f::identity);
    // The mode is accepted when it is set and reported when the draw is prepared. The unit's
    // texture matrix then falls back to identity.
    const std::string log = Logged([&] { m_Device->PrepareDraw(false); });
    EXPECT_NE(log.find("TexGen cube modes are not supported by OpenGLES!"), std::string::npos) << log;
    EXPECT_EQ(std::memcmp(m_Device->CalculateTextureMatrix(0).GetPtr(), Matrix4x4f::identity.GetPtr(), sizeof(float) * 16), 0);
}

TEST_F(GLES11StateTest, ProgramsRaiseTheirAssertionOnEachBind)
{
    Tintwork::SubProgram withProgram(new AnyProgram());
    // A subprogram holding no program counts as none at all: binding it raises no message, just
    // like a null pointer.
    Tintwork::SubProgram empty(nullptr);
    const struct
    {
        const Tintwork::SubProgram* vertex;
        const Tintwork::SubProgram* fragment;
        bool asserted;
    } cases[] = {{&withProgram, nullptr, true}, {nullptr, &withProgram, true}, {&empty, &empty, false}, {nullptr, nullptr, false}};
    for (const auto& c : cases)
        for (int bind = 0; bind < 2; ++bind)
        {
            const std::string log = Logged([&] { m_Device->SetShaders(c.vertex, c.fragment, nullptr); });
            EXPECT_EQ(log.find("Shaders are not supported by OpenGLES!") != std::string::npos, c.asserted) << log;
        }
    EXPECT_FALSE(m_Device->IsProgramBound(kShaderVertex));
    EXPECT_FALSE(m_Device->IsProgramBound(kShaderFragment));
}

TEST_F(GLES11StateTest, StagesBeyondLerpAreRefusedAndUnitsAboveTheStagesAreSwitchedOff)
{
    Tintwork::TextureStage stages[2];
    stages[1].colorCombiner = 0x01000100u | (0x80u << 8); // lerp by the previous alpha
    FixedFunctionStagesHandle lerp = m_Device->CreateFixedFunctionStages(2, stages, nullptr, false, false);
    ASSERT_TRUE(lerp.IsValid());
    Tintwork::TextureStage multiplyAdd = stages[0];
    multiplyAdd.colorCombiner = 0x01010000u | (0xA0u << 8);
    FixedFunctionStagesHandle refused = m_Device->CreateFixedFunctionStages(1, &multiplyAdd, nullptr, false, false);
    // A refusal is reported through an invalid handle, so callers have to test it before applying
    // the stages.
    EXPECT_FALSE(refused.IsValid());
    Tintwork::TextureStage tooMany[5];
    EXPECT_FALSE(m_Device->CreateFixedFunctionStages(5, tooMany, nullptr, false, false).IsValid());

    // Four units enabled, then a pass of two stages: units 2 and 3 go off, unit 0 ends active.
    for (int unit = 0; unit < 4; ++unit)
        m_Device->SetTexture(unit, TextureID(10 + unit), kTexDim2D);
    // The four units were enabled by SetTexture above. Clearing here leaves only what applying the
    // stages sends.
    m_GL->Clear();
    m_Device->ApplyFixedFunctionStages(lerp, nullptr);
    int disabled = 0;
    for (const RecordedGLESCall& call : m_GL->Find("glDisable"))
        disabled += call.args[0] == GL_TEXTURE_2D;
    EXPECT_EQ(disabled, 2);
    EXPECT_FALSE(m_Device->GetDeviceState().units[2].enabled || m_Device->GetDeviceState().units[3].enabled);
    EXPECT_EQ(m_Device->GetDeviceState().activeUnit, 0);
    std::vector<double> combine;
    // The second argument of glTexEnvi is the parameter name. Keeping just the RGB combine modes,
    // in call order, gives one entry per stage: the default stage replaces and the second
    // interpolates.
    for (const RecordedGLESCall& call : m_GL->Find("glTexEnvi"))
        if (call.args[1] == GL_COMBINE_RGB)
            combine.push_back(call.args[2]);
    EXPECT_EQ(combine, (std::vector<double>{GL_REPLACE, GL_INTERPOLATE}));
    // The same stages again: the combiners are programmed already.
    m_GL->Clear();
    m_Device->ApplyFixedFunctionStages(lerp, nullptr);
    EXPECT_EQ(m_GL->Count("glTexEnvi"), 0);
    EXPECT_EQ(m_GL->Count("glDisable"), 0);
    m_Device->DeleteFixedFunctionStages(lerp);
}

TEST_F(GLES11StateTest, ImmediateListsLongerThan252VerticesAreDrawnInPieces)
{
    m_Device->ImmediateBegin(kPrimitiveTriangles);
    for (int i = 0; i < 300; ++i)
        m_Device->ImmediateVertex(float(i), 0, 0);
    m_Device->ImmediateEnd();
    const std::vector<RecordedGLESCall> draws = m_GL->Find("glDrawArrays");
    // 252 is a multiple of 3, so the cut falls between triangles: 84 in the first piece and 16 in
    // the remaining 48 vertices. Both draws start at vertex 0 of their arrays.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].args, (std::vector<double>{GL_TRIANGLES, 0, 252}));
    EXPECT_EQ(draws[1].args, (std::vector<double>{GL_TRIANGLES, 0, 48}));

    m_GL->Clear();
    m_Device->ImmediateBegin(kPrimitiveQuads);
    for (int i = 0; i < 8; ++i)
        m_Device->ImmediateVertex(float(i), 0, 0);
    m_Device->ImmediateEnd();
    // OpenGL ES has no quads, so each one is drawn as two indexed triangles: 8 vertices make 2
    // quads, and 2 * 6 = 12 indices.
    EXPECT_EQ(Args("glDrawElements"), (std::vector<double>{GL_TRIANGLES, 12, GL_UNSIGNED_SHORT, 0}));
    // An empty list draws nothing.
    m_GL->Clear();
    m_Device->ImmediateBegin(kPrimitiveLines);
    m_Device->ImmediateEnd();
    EXPECT_TRUE(m_GL->Calls().empty());
}

TEST_F(GLES11StateTest, ImmediateModeFeedsNoMoreTexCoordArraysThanAVertexHolds)
{
    // A driver with sixteen units: the vertex record still holds eight pairs.
    gGraphicsCaps.maxTexUnits = 16;
    m_Device->InvalidateState();
    m_Device->ImmediateBegin(kPrimitiveTriangles);
    for (int i = 0; i < 3; ++i)
    {
        // The coordinates are set before the vertex, which takes up whatever is current when it is
        // issued.
        m_Device->ImmediateTexCoordAllUnits(0.5f, 0.5f, 0);
        m_Device->ImmediateVertex(float(i), 0, 0);
    }
    // The arrays are pointed at the vertices when the list ends, so clearing here keeps those
    // calls in view.
    m_GL->Clear();
    m_Device->ImmediateEnd();
    EXPECT_EQ(m_GL->Count("glTexCoordPointer"), 8);
    for (const RecordedGLESCall& call : m_GL->Find("glClientActiveTexture"))
        EXPECT_LT(call.args[0], double(GL_TEXTURE0 + 8));
    // Units 0 to 7 fit the record, so 8 is the first one refused, even though the driver claims
    // sixteen.
    const std::string log = Logged([&] { m_Device->ImmediateTexCoord(8, 0, 0, 0); });
    EXPECT_NE(log.find("Invalid unit for texcoord"), std::string::npos) << log;
}

TEST_F(GLES11StateTest, InvalidatingTheStateResetsTheFixedFunctionPipeline)
{
    m_Device->InvalidateState();
    const std::vector<std::string> names = m_GL->Names();
    int textures = 0, lights = 0;
    for (const RecordedGLESCall& call : m_GL->Find("glDisable"))
    {
        textures += call.args[0] == GL_TEXTURE_2D;
        // The light capabilities are numbered consecutively from GL_LIGHT0, so a range check finds
        // all eight.
        lights += call.args[0] >= GL_LIGHT0 && call.args[0] < GL_LIGHT0 + 8;
    }
    // An exact count: each unit's 2D texturing is switched off once, and the active unit must be
    // back at 0 afterwards.
    EXPECT_EQ(textures, gGraphicsCaps.maxTexUnits);
    EXPECT_EQ(lights, 8);
    EXPECT_EQ(Args("glHint"), (std::vector<double>{GL_FOG_HINT, GL_NICEST}));
    EXPECT_EQ(Args("glLightModelf"), (std::vector<double>{GL_LIGHT_MODEL_TWO_SIDE, 0}));
    EXPECT_EQ(Args("glFrontFace"), (std::vector<double>{GL_CW}));
    EXPECT_EQ(m_Device->GetDeviceState().activeUnit, 0);
    // Either mask having a bit set would make the result non-zero, so this one check shows that no
    // unit is left needing positions or normals for texgen.
    EXPECT_EQ(m_Device->GetDeviceState().texGenPositionMask | m_Device->GetDeviceState().texGenNormalMask, 0u);
}
