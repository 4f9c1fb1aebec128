// The OpenGL ES 2.0 device's state on a recording table: what each setting sends, what the caches
// keep from being sent again, the fixed-function key it fills, and immediate mode.
#include <gtest/gtest.h>

#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Tests/OpenGLES/GLESTestSupport.h"

namespace
{
// Each test gets a device already started on the recording table m_GL. Tests clear that record
// just before the call they examine, so that what is left in it comes from that call.
class GLES20StateTest : public GLES20RecordingTest
{
protected:
    void SetUp() override
    {
        GLES20RecordingTest::SetUp();
        StartDevice();
    }

    // The factors come as colour source and destination, then alpha source and destination. The
    // alpha test stays disabled unless a test passes a function, and the other fields keep the
    // defaults of BlendStateDesc.
    DeviceBlendState* Blend(int src, int dst, int srcAlpha, int dstAlpha, int alphaTest = kFuncDisabled)
    {
        BlendStateDesc desc;
        desc.srcBlend = src;
        desc.dstBlend = dst;
        desc.srcBlendAlpha = srcAlpha;
        desc.dstBlendAlpha = dstAlpha;
        desc.alphaTest = alphaTest;
        return m_Device->CreateBlendState(desc);
    }

    // Draws four immediate quad vertices.
    void DrawImmediateQuad()
    {
        m_Device->ImmediateBegin(kPrimitiveQuads);
        for (int i = 0; i < 4; ++i)
            m_Device->ImmediateVertex(float(i & 1), float(i >> 1), 0);
        m_Device->ImmediateEnd();
    }
};
}

TEST_F(GLES20StateTest, ApplyingTheSameBlendStateAndReferenceAgainSendsNothing)
{
    DeviceBlendState* alpha = Blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendSrcAlpha, kBlendOneMinusSrcAlpha);
    m_Device->SetBlendState(alpha, 0.5f);
    EXPECT_EQ(m_GL->Count("glBlendFuncSeparate"), 1);
    EXPECT_EQ(m_GL->Count("glEnable"), 1);
    // Emptying the record here lets the next checks ask for no calls of any kind, which is
    // stricter than counting the two names above.
    m_GL->Clear();
    m_Device->SetBlendState(alpha, 0.5f);
    EXPECT_TRUE(m_GL->Calls().empty());
    // Another reference only changes what the shader compares with.
    m_Device->SetBlendState(alpha, 0.25f);
    EXPECT_TRUE(m_GL->Calls().empty());
    // The reference has to be stored even though the state object is unchanged. A cache that
    // returned early on the same object would leave 0.5 here.
    EXPECT_EQ(m_Device->GetDeviceState().alphaRef, 0.25f);
}

TEST_F(GLES20StateTest, BlendingIsOffOnlyForOneZeroWithTheSameAlphaFactors)
{
    // Only the first row has blending off. The second and third rows each change one alpha factor,
    // so a test that looked at the colour factors alone would wrongly switch blending off for
    // them. The last row has One and Zero in alpha only, and that is not enough either.
    struct Case
    {
        int factors[4];
        bool blending;
    } cases[] = {
        {{kBlendOne, kBlendZero, kBlendOne, kBlendZero}, false},
        {{kBlendOne, kBlendZero, kBlendZero, kBlendZero}, true},
        {{kBlendOne, kBlendZero, kBlendOne, kBlendOne}, true},
        {{kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendZero}, true},
    };
    for (const Case& c : cases)
    {
        m_Device->SetBlendState(Blend(c.factors[0], c.factors[1], c.factors[2], c.factors[3]), 0.0f);
        EXPECT_EQ(m_Device->GetDeviceState().blending, c.blending ? 1 : 0) << c.factors[2];
    }
}

TEST_F(GLES20StateTest, PowerVRDropsAGreaterTestThatKeepsNearlyEverything)
{
    // The rows sit on both sides of the limit: a Greater test against 0.01 is dropped and one
    // against 0.011 is kept. GEqual stays even with a reference of 0, and without the PowerVR flag
    // the 0.01 test stays too.
    struct Case
    {
        bool powerVR;
        int func;
        float reference;
        int stored;
    } cases[] = {
        {true, kFuncGreater, 0.01f, kFuncDisabled}, {true, kFuncGreater, 0.011f, kFuncGreater},
        {true, kFuncGEqual, 0.0f, kFuncGEqual},     {false, kFuncGreater, 0.01f, kFuncGreater},
    };
    for (const Case& c : cases)
    {
        // The capability has to be set before the state is applied. The same function gives
        // different results for 0.01 and 0.011, and the reference arrives only with SetBlendState,
        // so the choice cannot be settled when the state object is created.
        gGraphicsCaps.isPowerVR = c.powerVR;
        m_Device->SetBlendState(Blend(kBlendOne, kBlendZero, kBlendOne, kBlendZero, c.func), c.reference);
        EXPECT_EQ(m_Device->GetDeviceState().alphaFunc, c.stored) << c.reference;
        // Nothing of the alpha test reaches OpenGL: the generated shader does the test.
        EXPECT_EQ(m_GL->Count("glAlphaFunc"), 0);
    }
}

TEST_F(GLES20StateTest, DepthFunctionsTranslateAndZeroSwitchesTheTestOff)
{
    // The calls are compared in order, so the function has to be sent before the test is enabled.
    // A glFunc of 0 marks the row that expects no glDepthFunc; it cannot be mistaken for a real
    // function, as GL_NEVER itself is not zero.
    struct Case
    {
        int func;
        std::vector<std::string> calls;
        double glFunc;
    } cases[] = {
        {kFuncDisabled, {"glDisable"}, 0},
        {kFuncNever, {"glDepthFunc", "glEnable"}, GL_NEVER},
        {kFuncAlways, {"glDepthFunc", "glEnable"}, GL_ALWAYS},
        {kFuncLEqual, {"glDepthFunc", "glEnable"}, GL_LEQUAL},
    };
    for (const Case& c : cases)
    {
        DepthStateDesc desc;
        desc.depthFunc = c.func;
        desc.depthWrite = true;
        // This first setting puts the state into the cache. The invalidation below must make the
        // device forget it, or the second setting would find nothing to change and send no calls.
        m_Device->SetDepthState(m_Device->CreateDepthState(desc));
        m_GL->Clear();
        m_Device->InvalidateState();
        // Invalidating may send calls of its own, so the record is emptied once more before the
        // setting that is checked.
        m_GL->Clear();
        m_Device->SetDepthState(m_Device->CreateDepthState(desc));
        std::vector<std::string> names = m_GL->Names();
        // The depth write mask is sent as well, but it is not what this test is about, so its
        // calls are taken out before the names are compared.
        names.erase(std::remove(names.begin(), names.end(), "glDepthMask"), names.end());
        EXPECT_EQ(names, c.calls) << c.func;
        if (c.glFunc != 0)
        {
            // at(0) throws when the call is missing, which is why the disabled row must not get
            // here.
            EXPECT_EQ(m_GL->Find("glDepthFunc").at(0).args[0], c.glFunc);
        }
    }
}

TEST_F(GLES20StateTest, BindingTheTextureAUnitHoldsCostsOnlyAStatisticsCount)
{
    // Statistics have to be on before the first binding, since that one is expected to count as
    // the single texture change.
    m_Device->SetFrameStatisticsEnabled(true);
    m_Device->SetTexture(0, TextureID(5), kTexDim2D);
    m_GL->Clear();
    m_Device->SetTexture(0, TextureID(5), kTexDim2D);
    EXPECT_TRUE(m_GL->Calls().empty());
    // Both counters are read before unit 1 is bound, because that binding is another change. The
    // first setting of texture 5 gives the one change, the repeated setting the one same bind.
    EXPECT_EQ(m_Device->GetFrameStats().textureChanges, 1);
    EXPECT_EQ(m_Device->GetFrameStats().textureSameBinds, 1);
    m_Device->SetTexture(1, TextureID(6), kTexDimCUBE);
    // Unit 1 is not the active one yet, so it has to be selected before the bind; in the other
    // order the texture would land on unit 0.
    EXPECT_EQ(m_GL->Names(), std::vector<std::string>({"glActiveTexture", "glBindTexture"}));
    EXPECT_EQ(m_GL->Find("glBindTexture")[0].args[0], double(GL_TEXTURE_CUBE_MAP));
    // Units 0 and 1 now hold textures, which makes two active stages.
    EXPECT_EQ(m_Device->GetDeviceState().activeStages, 2);
}

TEST_F(GLES20StateTest, SamplingFiltersFollowTheMipMaps)
{
    // A minifying filter that reads mip maps is expected only for filter 2 on a texture that has
    // them. Without the levels such a filter would make the texture incomplete in OpenGL ES, so
    // the first row falls back to GL_LINEAR. Magnification has no mip variant and follows the
    // filter alone.
    struct Case
    {
        int filter;
        bool mips;
        double min, mag;
    } cases[] = {
        {2, false, GL_LINEAR, GL_LINEAR},
        {1, true, GL_LINEAR, GL_LINEAR},
        {2, true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
        {0, true, GL_NEAREST, GL_NEAREST},
        {0, false, GL_NEAREST, GL_NEAREST},
    };
    for (const Case& c : cases)
    {
        m_GL->Clear();
        m_Device->SetTextureParams(TextureID(3), kTexDim2D, c.filter, 0, 1, c.mips);
        // No filter has the value -1, so a parameter that was not sent fails the comparison
        // instead of passing by chance.
        double min = -1, mag = -1;
        for (const RecordedGLESCall& call : m_GL->Find("glTexParameteri"))
        {
            // The arguments of glTexParameteri are target, parameter name and value. Calls for
            // other parameters, such as the wrap mode, pass through the loop unnoticed.
            if (call.args[1] == GL_TEXTURE_MIN_FILTER)
                min = call.args[2];
            if (call.args[1] == GL_TEXTURE_MAG_FILTER)
                mag = call.args[2];
        }
        EXPECT_EQ(min, c.min) << c.filter << c.mips;
        EXPECT_EQ(mag, c.mag) << c.filter << c.mips;
    }
}

TEST_F(GLES20StateTest, LightsBeyondTheFourthAreIgnored)
{
    GfxLight light;
    light.type = GfxLight::kLightDirectional;
    light.position.Set(0, 0, 1, 0);
    light.color[0] = 1;
    // This is a copy of the last light's colour. Lights 4 and -1 lie just outside the range 0 to
    // 3, and comparing with the copy shows that neither was clamped onto light 3.
    const Vector4f before = m_Device->GetBuiltinParamValues().GetVectorParam(kShaderVecLightColor0 + 3);
    m_Device->SetLight(4, light);
    m_Device->SetLight(-1, light);
    EXPECT_EQ(m_Device->GetBuiltinParamValues().GetVectorParam(kShaderVecLightColor0 + 3), before);
    // A count above the limit is cut to four; a smaller one is taken as it is, as the next call
    // shows.
    m_Device->DisableLights(10);
    EXPECT_EQ(m_Device->GetDeviceState().lightCount, 4);
    m_Device->DisableLights(1);
    EXPECT_EQ(m_Device->GetDeviceState().lightCount, 1);
    // Light 2 is among those switched off by DisableLights(1), and its position reads (0, 0, 1, 0)
    // afterwards.
    EXPECT_EQ(m_Device->GetBuiltinParamValues().GetVectorParam(kShaderVecLightPosition0 + 2), Vector4f(0, 0, 1, 0));
    // A spot light's cone goes to the attenuation vector, a point light's is open.
    light.type = 0;
    light.spotAngle = 90.0f;
    light.quadAtten = 0.5f;
    m_Device->SetLight(2, light);
    const Vector4f spot = m_Device->GetBuiltinParamValues().GetVectorParam(kShaderVecLightAtten0 + 2);
    // With a spot angle of 90 degrees, x is the cosine of half the angle, cos 45 = 0.7071. y is
    // the reciprocal of the distance from there to the cosine of a quarter of the angle: 1 /
    // (0.9239 - 0.7071), about 4.61. The quadratic attenuation goes into z unchanged.
    EXPECT_NEAR(spot.x, std::cos(0.25f * 3.14159265f), 1e-6f);
    EXPECT_NEAR(spot.y, 1.0f / (std::cos(0.125f * 3.14159265f) - std::cos(0.25f * 3.14159265f)), 1e-4f);
    EXPECT_EQ(spot.z, 0.5f);
    // The type is still 0, so it is the negative angle that opens the cone. A cosine limit of -1
    // lets every direction through, and a y of 1 avoids dividing by an empty range.
    light.spotAngle = -1;
    m_Device->SetLight(2, light);
    EXPECT_EQ(m_Device->GetBuiltinParamValues().GetVectorParam(kShaderVecLightAtten0 + 2), Vector4f(-1, 1, 0.5f, 0));
}

TEST_F(GLES20StateTest, PassesWithMoreStagesThanAttributesLeftGetNoStageObject)
{
    // Both counts read from the same array, which is sized for the larger one. Twelve stages are
    // the most that still give a valid handle.
    std::vector<Tintwork::TextureStage> stages(13);
    for (int count : {12, 13})
    {
        FixedFunctionStagesHandle handle = m_Device->CreateFixedFunctionStages(count, stages.data(), nullptr, false, false);
        EXPECT_EQ(handle.IsValid(), count == 12) << count;
        // The refused handle comes through here too, so the loop relies on the deletion of an
        // invalid handle doing no harm.
        m_Device->DeleteFixedFunctionStages(handle);
    }
}

TEST_F(GLES20StateTest, PreparingADrawFeedsFogMaterialAndTheFixedFunctionKey)
{
    struct Case
    {
        int mode;
        float start, end, density;
        Vector4f params;
        int keyFog;
    };
    // x and y grow with the density: 0.5 halves both factors and 0 clears them. z and w hold the
    // linear range, -1 / (end - start) and end / (end - start), so 0 to 4 gives -0.25 and 1. The
    // first row has start equal to end, where that would divide by zero, and expects zeros. The
    // Exp2 row expects zeros there as well, although it has a range.
    const Case cases[] = {
        {kFogLinear, 2.0f, 2.0f, 0.5f, Vector4f(0.5f * 1.2011224f, 0.5f * 1.442695f, 0, 0), kFogLinear},
        {kFogLinear, 0.0f, 4.0f, 0.0f, Vector4f(0, 0, -0.25f, 1.0f), kFogLinear},
        {kFogExp2, 0.0f, 4.0f, 1.0f, Vector4f(1.2011224f, 1.442695f, 0, 0), kFogExp2},
    };
    for (const Case& c : cases)
    {
        GfxFogParams fog;
        fog.mode = c.mode;
        fog.start = c.start;
        fog.end = c.end;
        fog.density = c.density;
        m_Device->EnableFog(fog);
        // Both the fog vector and the key are read after this call. The key is the one of the last
        // prepared draw, so a changed setting shows in it only after preparing again.
        m_Device->PrepareDraw(false);
        EXPECT_EQ(m_Device->GetBuiltinParamValues().GetVectorParam(kShaderVecGLESFogParams), c.params) << c.mode;
        EXPECT_EQ(m_Device->GetLastFixedFunctionKey().fogMode, c.keyFog);
    }
    // The last row left Exp2 in the key; the check for fog mode 0 below shows that it does not
    // linger.
    m_Device->DisableFog();
    const float ambient[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    const float diffuse[4] = {1, 0, 0, 0.25f};
    m_Device->SetMaterial(ambient, diffuse, ambient, ambient, 2.0f);
    m_Device->SetFixedFunctionLighting(true, true, 2);
    m_Device->PrepareDraw(false);
    const BuiltinShaderParamValues& values = m_Device->GetBuiltinParamValues();
    // The ambient alpha of 0.5 is replaced by 1, while the diffuse colour keeps its alpha of 0.25.
    // The shininess of 2 comes out as 128 in all four components.
    EXPECT_EQ(values.GetVectorParam(kShaderVecGLESMaterialAmbient), Vector4f(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(values.GetVectorParam(kShaderVecGLESMaterialDiffuse), Vector4f(1, 0, 0, 0.25f));
    EXPECT_EQ(values.GetVectorParam(kShaderVecGLESMaterialShininess), Vector4f(128, 128, 128, 128));
    const FixedFunctionStateGLES20& key = m_Device->GetLastFixedFunctionKey();
    EXPECT_EQ(key.fogMode, 0);
    EXPECT_EQ(key.lighting, 1);
    EXPECT_EQ(key.specular, 1);
    EXPECT_EQ(key.ambientAndDiffuseFromVertex, 1);
    EXPECT_EQ(key.lightCount, 0);
    // One point light counts as four; directional lights count as they are.
    GfxLight light;
    light.type = 2;
    m_Device->SetLight(0, light);
    // Keeping one light makes light 0 count. The key then says 4 for the point light, and 1 once
    // the same light is directional, without the number of lights being set again.
    m_Device->DisableLights(1);
    m_Device->PrepareDraw(false);
    EXPECT_EQ(m_Device->GetLastFixedFunctionKey().lightCount, 4);
    EXPECT_EQ(m_Device->GetLastFixedFunctionKey().allLightsDirectional, 0);
    light.type = GfxLight::kLightDirectional;
    m_Device->SetLight(0, light);
    m_Device->PrepareDraw(false);
    EXPECT_EQ(m_Device->GetLastFixedFunctionKey().lightCount, 1);
    EXPECT_EQ(m_Device->GetLastFixedFunctionKey().allLightsDirectional, 1);
}

TEST_F(GLES20StateTest, TexGenModesGiveTheirTextureMatrices)
{
    Matrix4x4f view;
    view.SetTranslate(Vector3f(1, 2, 3));
    // The view has to be set before the world: setting the view resets the world matrix, as the
    // end of this test checks, and the scale would be lost.
    m_Device->SetViewMatrix(view);
    Matrix4x4f world;
    world.SetScale(Vector3f(2, 2, 2));
    m_Device->SetWorldMatrix(world);
    Matrix4x4f worldView;
    m_Device->GetWorldViewMatrix(worldView);
    Matrix4x4f unit;
    unit.SetScale(Vector3f(3, 3, 3));
    m_Device->SetTexture(0, TextureID(1), kTexDim2D);

    m_Device->SetTextureTransform(0, kTexDim2D, kTexGenEyeLinear, false, unit);
    Matrix4x4f expected;
    // World-view takes p to 2p + (1, 2, 3), and the unit's matrix then multiplies by 3. The
    // expected matrix therefore scales by 6 and moves by (3, 6, 9).
    MultiplyMatrices4x4(unit, worldView, expected);
    EXPECT_TRUE(CompareMatrices(m_Device->CalculateTextureMatrix(0), expected, 1e-5f));

    // Cube normals: the rotation of world-view without the world's scale, no translation.
    m_Device->SetTextureTransform(0, kTexDim2D, kTexGenCubeNormal, false, unit);
    Matrix4x4f cube = m_Device->CalculateTextureMatrix(0);
    // The world scales by 2 and the unit's matrix by 3, so a 1 here shows that neither of them got
    // into the result.
    EXPECT_NEAR(cube.Get(0, 0), 1.0f, 1e-6f);
    EXPECT_EQ(cube.GetPosition(), Vector3f(0, 0, 0));

    // The flag before the matrix makes the result identity, although the matrix passed with it
    // scales by 3. Object coordinates come from the position, so that is needed and the normal is
    // not.
    m_Device->SetTextureTransform(0, kTexDim2D, kTexGenObject, true, unit);
    EXPECT_TRUE(m_Device->CalculateTextureMatrix(0).IsIdentity());
    EXPECT_TRUE(m_Device->NeedsPositionForTexGenUnit(0));
    EXPECT_FALSE(m_Device->NeedsNormalForTexGenUnit(0));

    LogRecorder errors;
    // The identity flag is false here, so the identity comes from the handling of the unknown
    // mode. The message is expected once over both calls, setting the transform and calculating
    // the matrix.
    m_Device->SetTextureTransform(0, kTexDim2D, TexGenMode(9), false, unit);
    EXPECT_TRUE(m_Device->CalculateTextureMatrix(0).IsIdentity());
    EXPECT_EQ(errors.Count("Unknown TexGen mode 9"), 1);

    // Setting the view resets the world.
    m_Device->SetViewMatrix(view);
    EXPECT_TRUE(m_Device->GetWorldMatrix().IsIdentity());
}

TEST_F(GLES20StateTest, ImmediateModeKeepsToTheEightTextureCoordinatePairsOfItsVertices)
{
    // A context with sixteen units still has eight pairs in each immediate vertex.
    gGraphicsCaps.maxTexCoords = 16;
    m_Device->ImmediateBegin(kPrimitiveQuads);
    m_Device->ImmediateColor(1, 0.5f, 0, 1);
    m_Device->ImmediateTexCoordAllUnits(0.25f, 0.75f, 0);
    for (int i = 0; i < 4; ++i)
        m_Device->ImmediateVertex(float(i & 1), float(i >> 1), 0);
    // The vertices are looked at before ImmediateEnd draws them. Index 7 is the last of the eight
    // pairs, so it shows that setting all units reached the whole vertex.
    const ImmediateVertexGLES20& vertex = m_Device->GetImmediateVertices().at(3);
    EXPECT_EQ(vertex.texCoords[7][0], 0.25f);
    EXPECT_EQ(vertex.texCoords[7][1], 0.75f);
    EXPECT_EQ(vertex.color[0], 255);
    // 0.5 * 255 is 127.5, and the conversion to a byte cuts it to 127 rather than rounding up.
    EXPECT_EQ(vertex.color[1], 127);
    m_GL->Clear();
    m_Device->ImmediateEnd();
    // The quads are drawn, and every attribute points inside the 92-byte vertex.
    ASSERT_EQ(m_GL->Count("glDrawElements"), 1);
    // The second argument of glDrawElements is the index count: one quad is two triangles, hence
    // 6.
    EXPECT_EQ(m_GL->Find("glDrawElements")[0].args[1], 6.0);
    std::set<int> locations;
    for (const RecordedGLESCall& call : m_GL->Find("glVertexAttribPointer"))
    {
        // The first argument is the attribute location and the fifth the stride. Locations 0 to 10
        // are the eight texture coordinate pairs and three others; following the sixteen units of
        // the context would have given more.
        locations.insert(int(call.args[0]));
        EXPECT_EQ(call.args[4], 92.0);
    }
    EXPECT_EQ(locations, std::set<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    LogRecorder errors;
    // Unit 8 is the first one past the end. It has to be reported and dropped, and pair 7 beside
    // it must keep its value.
    m_Device->ImmediateTexCoord(8, 1, 1, 0);
    EXPECT_EQ(errors.Count("Invalid unit for texcoord"), 1);
    EXPECT_EQ(m_Device->GetImmediateVertexInProgress().texCoords[7][0], 0.25f);

    // An unfinished quad is left out: its indices would read past the vertices.
    m_Device->ImmediateBegin(kPrimitiveQuads);
    // Six vertices are one whole quad and half of another. Rounding up would give 12 indices, some
    // of them for vertices 6 and 7, which do not exist.
    for (int i = 0; i < 6; ++i)
        m_Device->ImmediateVertex(float(i & 1), float(i >> 1), 0);
    m_GL->Clear();
    m_Device->ImmediateEnd();
    ASSERT_EQ(m_GL->Count("glDrawElements"), 1);
    EXPECT_EQ(m_GL->Find("glDrawElements")[0].args[1], 6.0);
}

TEST_F(GLES20StateTest, LongImmediatePrimitivesAreSplitAtTheirBoundaries)
{
    // A part holds at most 252 vertices, a number divisible by 2, 3 and 4, so no line, triangle or
    // quad is cut. 260 quad vertices give 63 quads with 378 indices, then 2 quads with 12. Exactly
    // 252 vertices make one part: the full part is drawn when a further vertex arrives, not when
    // it fills up.
    struct Case
    {
        ImmediatePrimitive type;
        int vertices;
        std::vector<double> counts; // the vertex or index count of each draw call
        const char* call;
    } cases[] = {
        {kPrimitiveTriangles, 253, {252, 1}, "glDrawArrays"},
        {kPrimitiveQuads, 260, {378, 12}, "glDrawElements"},
        {kPrimitiveLines, 252, {252}, "glDrawArrays"},
    };
    for (const Case& c : cases)
    {
        m_Device->SetFrameStatisticsEnabled(true);
        // The draw calls of the row before must not count towards this one.
        m_Device->GetFrameStats().ResetFrame();
        m_Device->ImmediateBegin(c.type);
        for (int i = 0; i < c.vertices; ++i)
            m_Device->ImmediateVertex(0, 0, 0);
        // This also drops the calls of the parts drawn so far. The record can then show only the
        // final part, and the number of parts is taken from the statistics.
        m_GL->Clear();
        m_Device->ImmediateEnd();
        std::vector<double> counts;
        for (const RecordedGLESCall& call : m_GL->Find(c.call))
            counts.push_back(call.args[c.call == std::string("glDrawArrays") ? 2 : 1]);
        // The earlier parts were drawn while the vertices came in.
        EXPECT_EQ(m_Device->GetFrameStats().drawCalls, int(c.counts.size())) << c.vertices;
        EXPECT_EQ(counts.back(), c.counts.back()) << c.vertices;
    }
}

TEST_F(GLES20StateTest, ClearsLeaveColourAloneOnADepthTarget)
{
    int size = 0;
    // The colour surface has a depth format, which is what makes the device treat the whole target
    // as depth only.
    RenderSurface color = m_Device->CreateColorSurface(TextureID(11), 16, 16, kRTFormatDepth, true, false, false, size);
    RenderSurface depth = m_Device->CreateDepthSurface(TextureID(12), 16, 16, kDepthFormat16, true, false, size);
    ASSERT_TRUE(m_Device->SetRenderTargetFace(color, depth, -1));
    m_GL->Clear();
    const float red[4] = {1, 0, 0, 1};
    m_Device->Clear(kGfxClearAll, red, 1.0f, 0);
    ASSERT_EQ(m_GL->Count("glClear"), 1);
    // All buffers were asked for, yet the colour bit is missing, and the clear colour is not sent
    // either.
    EXPECT_EQ(m_GL->Find("glClear")[0].args[0], double(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    EXPECT_EQ(m_GL->Count("glClearColor"), 0);
    m_Device->SetBlendState(m_Device->CreateBlendState(BlendStateDesc()), 0.0f);
    // The mask is 0 although the blend state is a default one, so the target has its say when the
    // state is applied.
    EXPECT_EQ(m_Device->GetDeviceState().colorMask, 0);
    // The window becomes the target again before the surfaces are destroyed, so that neither of
    // them is in use at that moment.
    m_Device->SetRenderTargetFace(RenderSurface(), RenderSurface(), -1);
    m_Device->DestroySurface(color, size);
    m_Device->DestroySurface(depth, size);
}

TEST_F(GLES20StateTest, ThreeDimensionalTexturesAreRefused)
{
    LogRecorder errors;
    const uint8_t data[8] = {};
    m_Device->UploadTexture3D(TextureID(2), data, 1, 1, 2, kTexFormatRGBA32, 1, true);
    EXPECT_EQ(errors.Count("3D textures are not supported by OpenGLES!"), 1);
    // The record was not cleared in this test, so the check relies on SetUp leaving it empty. The
    // refusal comes before any call, even a texture bind.
    EXPECT_TRUE(m_GL->Calls().empty());
}
