// Shadow maps and shadow receiving on the recording device: split fractions, map sizes by light
// kind, quality and video memory, the memory fit, the fade vectors, the shadow keywords, and the
// map rendering with its caster culling.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/ShadowReceiving.h"
#include "Runtime/Camera/Shadows.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Meshes/MeshTestSupport.h"
#include "Tests/Rendering/CameraTestSupport.h"

namespace
{
class ShadowTest : public CameraTestBase
{
protected:
    void SetUp() override
    {
        CameraTestBase::SetUp();
        m_Device = &InstallSharedRecordingDevice();
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps.videoMemoryMB = 512.0f;
        gGraphicsCaps.maxRenderTextureSize = 4096;
        gGraphicsCaps.maxTextureSize = 4096;
        gGraphicsCaps.maxCubeMapSize = 2048;
        gGraphicsCaps.hasRenderToTexture = true;
        gGraphicsCaps.hasRenderToCubemap = true;
        gGraphicsCaps.shaderCaps = 30;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatDepth] = true;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
        m_Quality = static_cast<QualitySettings*>(Object::CreateByClassID(ClassID::QualitySettings));
        m_Quality->Reset();
        SetManagerSlot(kQualitySettingsSlot, m_Quality);
        m_Settings = static_cast<RenderSettings*>(Object::CreateByClassID(ClassID::RenderSettings));
        m_Settings->Reset();
        SetManagerSlot(kRenderSettingsSlot, m_Settings);
        GetGlobalShaderKeywordSet() = 0;
    }
    void TearDown() override
    {
        CameraTestBase::TearDown();
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            pool->Cleanup();
        SetManagerSlot(kRenderSettingsSlot, nullptr);
        Object::DeleteObject(m_Settings);
        SetManagerSlot(kQualitySettingsSlot, nullptr);
        Object::DeleteObject(m_Quality);
        GetGlobalShaderKeywordSet() = 0;
        gGraphicsCaps = m_SavedCaps;
        SetGfxDevice(nullptr);
    }
    QualitySetting& Quality() { return m_Quality->GetLevel(m_Quality->GetCurrentIndex()); }
    Light& NewLight(int type, const Vector3f& position)
    {
        GameObject& gameObject = NewGameObject({"Light"});
        gameObject.GetComponent<Transform>()->SetPosition(position);
        Light& light = *gameObject.GetComponent<Light>();
        light.SetType(type);
        return light;
    }
    // A camera at the origin looking along +z with a 90-degree view of a square viewport.
    Camera& NewSquareCamera(float side)
    {
        m_RenderManager->SetWindowRect(Rectf(0, 0, side, side));
        Camera& camera = NewCamera();
        camera.SetFieldOfView(90.0f);
        camera.SetNear(0.5f);
        camera.SetFar(1000.0f);
        return camera;
    }
    ShadowCullData CullDataFor(Camera& camera)
    {
        ShadowCullData data;
        SetupShadowCullData(camera, Vector3f(0, 0, 0), data, false);
        return data;
    }

    RecordingGfxDevice* m_Device = nullptr;
    GraphicsCapabilities m_SavedCaps;
    QualitySettings* m_Quality = nullptr;
    RenderSettings* m_Settings = nullptr;
};

TEST(ShadowSplits, FractionsByCascadeCountWithTheTailGrowingByATenth)
{
    struct Case
    {
        int count;
        float fractions[5];
    };
    const Case cases[] = {
        {1, {0.0f, 1.0f, 1.1f, 1.1f * 1.1f, 1.1f * 1.1f * 1.1f}},
        {2, {0.0f, 0.33333334f, 1.0f, 1.1f, 1.1f * 1.1f}},
        {3, {0.0f, 0.0f, 0.0f, 1.0f, 1.1f}},
        {4, {0.0f, 0.06666667f, 0.2f, 0.46666667f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        float fractions[5], distances[5];
        CalculateSplitDistances(2.0f, 62.0f, c.count, fractions, distances);
        for (int i = 0; i < 5; i++)
            EXPECT_FLOAT_EQ(fractions[i], c.fractions[i]) << i;
        for (int i = 0; i <= c.count; i++)
            EXPECT_FLOAT_EQ(distances[i], 2.0f + 60.0f * c.fractions[i]) << i;
        for (int i = c.count + 1; i < 5; i++)
            EXPECT_FLOAT_EQ(distances[i], distances[i - 1] * 1.1f) << i;
    }
}

TEST_F(ShadowTest, CascadesOnlyForDirectionalLightsSeenInPerspective)
{
    Camera& camera = NewSquareCamera(1024);
    Quality().shadowCascades = 4;
    Quality().shadowResolution = 2;
    Light& sun = NewLight(kLightDirectional, Vector3f(0, 10, 0));
    Light& spot = NewLight(kLightSpot, Vector3f(0, 10, 0));
    spot.GetShadowSettings().m_Resolution = 0;
    Matrix4x4f matrices[4];
    for (Matrix4x4f& m : matrices)
        m.SetIdentity();

    ShadowCullData data = CullDataFor(camera);
    CalculateShadowSplits(data, sun, matrices);
    EXPECT_EQ(data.splitCount, 4);
    EXPECT_EQ(data.resolutionShift, 1) << "the quality's resolution when the light says -1";
    EXPECT_FLOAT_EQ(data.splitFractions[2], 0.2f);
    EXPECT_EQ(data.splitSpheres[3].w, -std::numeric_limits<float>::infinity());

    CalculateShadowSplits(data, spot, matrices);
    EXPECT_EQ(data.splitCount, 1);
    EXPECT_EQ(data.resolutionShift, 3);
    EXPECT_EQ(matrices[0][0], 1.0f) << "the split's matrix is kept";
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(matrices[i][0], 0.0f) << "matrices past the split count are zeroed";

    camera.SetOrthographic(true);
    data = CullDataFor(camera);
    CalculateShadowSplits(data, sun, matrices);
    EXPECT_EQ(data.splitCount, 1);
}

TEST_F(ShadowTest, MapSizesByLightKindResolutionAndVideoMemory)
{
    Camera& camera = NewSquareCamera(1024);
    // A spot light 10 in front, 90 degrees, range 10: its base square at z = 20 spans half the view.
    Light& spot = NewLight(kLightSpot, Vector3f(0, 0, 10));
    spot.SetRange(10.0f);
    spot.SetSpotAngle(90.0f);
    // A point light of range 5 at z = 20: its near face spans a third of the view.
    Light& point = NewLight(kLightPoint, Vector3f(0, 0, 20));
    point.SetRange(5.0f);
    Light& sun = NewLight(kLightDirectional, Vector3f(0, 0, 0));

    ShadowCullData data = CullDataFor(camera);
    Rectf rect;
    CalculateLightScreenRect(data.worldToClip, spot, rect);
    EXPECT_NEAR(rect.x, 0.25f, 1e-5f);
    EXPECT_NEAR(rect.width, 0.5f, 1e-5f);
    CalculateLightScreenRect(data.worldToClip, sun, rect);
    EXPECT_EQ(rect, Rectf(0, 0, 1, 1));

    struct Case
    {
        Light* light;
        int shift;
        float videoMemory;
        int size;
    };
    const Case cases[] = {
        {&sun, 0, 512, 4096},   // 3.8 x 1024 = 3891 -> 4096
        {&sun, 3, 512, 512},
        {&sun, 0, 256, 2048},   // low video memory limit
        {&spot, 0, 512, 1024},  // 2 x 512
        {&spot, 2, 512, 256},
        {&point, 0, 512, 512},  // 1024 / 3 = 341 -> 512
        {&point, 0, 256, 512},
        {&point, 3, 512, 64},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.light->GetType() * 100 + c.shift * 10 + int(c.videoMemory));
        gGraphicsCaps.videoMemoryMB = c.videoMemory;
        data.resolutionShift = c.shift;
        EXPECT_EQ(CalculateShadowMapSize(data, *c.light), c.size);
    }

    // Sizes past the integer range are clamped before they become integers.
    gGraphicsCaps.videoMemoryMB = 512.0f;
    data.resolutionShift = 0;
    data.viewWidth = 3.0e9f;
    EXPECT_EQ(CalculateShadowMapSize(data, sun), 4096);
    EXPECT_EQ(CalculateShadowMapSize(data, spot), 2048);
    data.viewWidth = std::numeric_limits<float>::quiet_NaN();
    data.viewHeight = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(CalculateShadowMapSize(data, spot), 16);
}

TEST_F(ShadowTest, TheMemoryFitHalvesUntilThirtyPercentOfTheFreeVideoMemoryHolds)
{
    struct Case
    {
        float videoMemory;
        int side, colorBytes;
        bool cube;
        bool fits;
        int fitted;
    };
    const Case cases[] = {
        {64.0f, 4096, 0, false, true, 2048},  // 32768 KB of depth against 19660
        {64.0f, 1024, 4, true, true, 512},    // six colour faces
        {0.01f, 80, 4, false, true, 20},      // a 3 KB budget
        {0.0f, 64, 0, false, false, 4},       // nothing fits: down to 4 and refused
        {0.01f, 5, 4, false, true, 5},        // 5 x 5 is usable
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.side);
        gGraphicsCaps.videoMemoryMB = c.videoMemory;
        int width = c.side, height = c.side;
        EXPECT_EQ(FitShadowMapToMemory(width, height, c.colorBytes, c.cube), c.fits);
        EXPECT_EQ(width, c.fitted);
        EXPECT_EQ(height, c.fitted);
    }
    gGraphicsCaps.hasNativeShadowMap = true;
    EXPECT_EQ(GetShadowMapFormat(kLightSpot), kRTFormatShadowMap);
    EXPECT_EQ(GetShadowMapColorBytes(kRTFormatShadowMap), 0);
    EXPECT_EQ(GetShadowMapFormat(kLightPoint), kRTFormatARGB32);
    gGraphicsCaps.hasNativeShadowMap = false;
    EXPECT_EQ(GetShadowMapFormat(kLightDirectional), kRTFormatDepth);
    gGraphicsCaps.depthRTNeedsColorBuffer = true;
    EXPECT_EQ(GetShadowMapColorBytes(kRTFormatDepth), 4);
}

TEST_F(ShadowTest, ShadowDataFadesOverTheLastFifthOfTheShadowDistance)
{
    Camera& camera = NewSquareCamera(256);
    camera.SetFieldOfView(60.0f);
    Quality().shadowDistance = 50.0f;
    Quality().shadowProjection = 0;
    Vector4f data, center;
    SetShadowFadeParams(camera, 0.75f, data, center);
    EXPECT_FLOAT_EQ(data.x, 0.25f);
    EXPECT_FLOAT_EQ(data.y, 20.0f);
    EXPECT_FLOAT_EQ(data.z, 0.1f);
    EXPECT_FLOAT_EQ(data.w, -4.0f);
    EXPECT_EQ(center, Vector4f(0, 0, 0, 0));

    camera.SetFar(30.0f);
    SetShadowFadeParams(camera, 1.0f, data, center);
    EXPECT_FLOAT_EQ(data.y, 0.6f);
    EXPECT_FLOAT_EQ(-data.w / data.z, 20.0f) << "fade from 20 to 30";

    // Stable fit: the fade sphere sits c = 0.2667 shadow distances along the view.
    Quality().shadowProjection = 1;
    camera.SetFar(1000.0f);
    EXPECT_NEAR(GetShadowSphereOffsetFactor(camera), 0.26666668f, 1e-6f);
    SetShadowFadeParams(camera, 1.0f, data, center);
    EXPECT_NEAR(center.z, 0.26666668f * 50.0f, 1e-4f);
    EXPECT_EQ(center.w, 1.0f);
    const float radius = (1.0f - 0.26666668f) * 50.0f;
    EXPECT_NEAR(-data.w / data.z, radius - 10.0f, 1e-3f);

    for (float fov : {180.0f, 200.0f})
    {
        camera.SetFieldOfView(fov);
        EXPECT_EQ(GetShadowSphereOffsetFactor(camera), 0.0f);
    }
    Quality().shadowDistance = 0.0f;
    SetShadowFadeParams(camera, 1.0f, data, center);
    EXPECT_EQ(data.y, std::numeric_limits<float>::infinity());
    EXPECT_EQ(data.z, 0.0f);
    EXPECT_EQ(data.w, 1.0f);
}

TEST_F(ShadowTest, KeywordsByLightKindScreenSpaceAndFit)
{
    auto on = [](const char* name) { return IsShaderKeywordEnabled(GetGlobalShaderKeywordSet(), ShaderKeyword::Create(name)); };
    ClearShadowKeywords();
    EXPECT_TRUE(on("SHADOWS_OFF"));
    EXPECT_FALSE(on("SHADOWS_DEPTH"));

    SetShadowKeywords(kLightPoint, kShadowHard, false, true);
    EXPECT_TRUE(on("SHADOWS_CUBE"));
    EXPECT_FALSE(on("SHADOWS_OFF"));
    EXPECT_FALSE(on("SHADOWS_SCREEN"));

    Quality().shadowProjection = 1;
    SetShadowKeywords(kLightDirectional, kShadowSoft, true, true);
    EXPECT_TRUE(on("SHADOWS_SCREEN"));
    EXPECT_TRUE(on("SHADOWS_SOFT"));
    EXPECT_TRUE(on("SHADOWS_SPLIT_SPHERES"));
    EXPECT_FALSE(on("SHADOWS_CUBE"));
    Quality().shadowProjection = 0;
    SetShadowKeywords(kLightDirectional, kShadowSoft, true, false);
    EXPECT_FALSE(on("SHADOWS_SPLIT_SPHERES"));
    EXPECT_FALSE(on("SHADOWS_SOFT"));

    gGraphicsCaps.hasNativeShadowMap = true;
    SetShadowKeywords(kLightSpot, kShadowHard, false, true);
    EXPECT_TRUE(on("SHADOWS_DEPTH"));
    EXPECT_TRUE(on("SHADOWS_NATIVE"));
    EXPECT_FALSE(on("SHADOWS_SCREEN"));
    EXPECT_TRUE(AreShadowsSupported());
    gGraphicsCaps.hasRenderToCubemap = false;
    EXPECT_FALSE(AreShadowsSupported());
}

// A material whose shader has a fixed-function shadow caster pass.
Material* NewCasterMaterial()
{
    Shader* shader = static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader));
    shader->SetScript("Shader \"Test/Caster\" { SubShader { Pass { Color (1,1,1,1) }"
                      " Pass { Tags { \"LightMode\" = \"ShadowCaster\" } } } }");
    Material* material = static_cast<Material*>(Object::CreateByClassID(ClassID::Material));
    material->SetShader(shader);
    return material;
}

TEST_F(ShadowTest, ASpotMapDrawsTheCastersInsideTheLightAndTheRangeOnly)
{
    Camera& camera = NewSquareCamera(512);
    camera.SetFieldOfView(60.0f);
    Quality().shadowDistance = 100.0f;
    Light& spot = NewLight(kLightSpot, Vector3f(0, 10, 10));
    spot.GetGameObject().GetComponent<Transform>()->SetRotation(Quaternionf(0.70710678f, 0, 0, 0.70710678f)); // down
    spot.SetRange(20.0f);
    spot.SetSpotAngle(60.0f);
    spot.SetShadows(kShadowHard);
    // Ahead of the casters in the scene's lists; it casts no shadow.
    NewRendererAt("Trigger", Vector3f(0, -5, 10)).SetCastShadows(false);
    Material* material = NewCasterMaterial();
    Mesh* cube = Track(NewUnitCubeMesh());
    auto addCube = [&](const Vector3f& position, bool cast) {
        GameObject& gameObject = NewGameObject({"MeshFilter", "MeshRenderer"});
        gameObject.GetComponent<Transform>()->SetPosition(position);
        gameObject.GetComponent<MeshFilter>()->SetSharedMesh(cube);
        MeshRenderer& renderer = *gameObject.GetComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterialAt(PPtr<Material>(material), 0);
        renderer.SetCastShadows(cast);
        return &renderer;
    };
    addCube(Vector3f(0, 2, 10), true);    // under the light
    addCube(Vector3f(0, 4, 10), false);   // casts no shadows
    addCube(Vector3f(50, 2, 10), true);   // outside the light's cone
    Renderer::UpdateQueuedRenderers();

    ShadowCullData data = CullDataFor(camera);
    MinMaxAABB receivers;
    Matrix4x4f matrices[4];
    EXPECT_EQ(RenderShadowMap(data, receivers, spot, matrices), nullptr) << "no receivers";
    receivers.Encapsulate(Vector3f(-5, 0, 5));
    receivers.Encapsulate(Vector3f(5, 0, 15));

    MinMaxAABB castersBounds;
    ShadowCasters casters;
    ShadowCasterPasses passes;
    CalculateShadowSplits(data, spot, matrices);
    ASSERT_TRUE(CullShadowCasters(spot, castersBounds, casters, passes, data, 0));
    EXPECT_EQ(casters.size(), 1u);
    EXPECT_EQ(passes.size(), 1u);
    spot.SetCullingMask(0);
    EXPECT_FALSE(CullShadowCasters(spot, castersBounds, casters, passes, data, 0)) << "culled by the light's mask";
    spot.SetCullingMask(~0u);
    // Collected from a callback of the camera's culling (a camera rendered from "OnBecameVisible")
    // before the culling reached the casters: the casters are found all the same.
    size_t collectedWhileCulling = 0;
    VisibilityProbe::onMessage = [&](Component& receiver, const char* what) {
        if (what != kHeardVisible || std::string(receiver.GetName()) != "Trigger")
            return;
        CullShadowCasters(spot, castersBounds, casters, passes, data, 0);
        collectedWhileCulling = casters.size();
    };
    camera.Cull();
    EXPECT_EQ(std::count(Heard().begin(), Heard().end(), "+Trigger"), 1);
    EXPECT_EQ(collectedWhileCulling, 1u);
    VisibilityProbe::onMessage = nullptr;

    m_Device->SetFrameStatisticsEnabled(true);
    m_Device->GetFrameStats().ResetFrame();
    m_Device->ClearCalls();
    RenderTexture* map = RenderShadowMap(data, receivers, spot, matrices);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetColorFormat(), kRTFormatDepth);
    EXPECT_EQ(map->GetWidth(), map->GetHeight());
    EXPECT_EQ(m_Device->GetFrameStats().shadowCasters, 1);
    EXPECT_EQ(m_Device->CountCalls("VBO::DrawVBO"), 1);
    // The cube's top centre maps into the middle of the map, at a depth inside it.
    Vector4f clip;
    {
        const Matrix4x4f& m = matrices[0];
        const Vector3f p(0, 2.5f, 10);
        clip.Set(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                 m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14], m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15]);
    }
    EXPECT_NEAR(clip.x / clip.w, 0.5f, 1e-4f);
    EXPECT_NEAR(clip.y / clip.w, 0.5f, 1e-4f);
    EXPECT_GT(clip.z / clip.w, 0.0f);
    EXPECT_LT(clip.z / clip.w, 1.0f);
    GetRenderBufferManager().ReleaseTempBuffer(map);

    // Point lights need cube render textures.
    Light& point = NewLight(kLightPoint, Vector3f(0, 6, 10));
    point.SetShadows(kShadowHard);
    gGraphicsCaps.hasRenderToCubemap = false;
    EXPECT_EQ(RenderShadowMap(data, receivers, point, matrices), nullptr);
}

TEST_F(ShadowTest, DirectionalCascadesDrawIntoTilesOfOneMap)
{
    Camera& camera = NewSquareCamera(256);
    camera.SetFieldOfView(60.0f);
    camera.SetNear(0.3f);
    Quality().shadowDistance = 40.0f;
    Quality().shadowResolution = 3;
    gGraphicsCaps.videoMemoryMB = 512.0f;
    Light& sun = NewLight(kLightDirectional, Vector3f(0, 10, 0));
    sun.GetGameObject().GetComponent<Transform>()->SetRotation(Quaternionf(0.38268343f, 0, 0, 0.92387953f)); // 45 degrees down
    sun.SetShadows(kShadowHard);
    Material* material = NewCasterMaterial();
    Mesh* cube = Track(NewUnitCubeMesh());
    GameObject& gameObject = NewGameObject({"MeshFilter", "MeshRenderer"});
    gameObject.GetComponent<Transform>()->SetPosition(Vector3f(0, 1, 8));
    gameObject.GetComponent<MeshFilter>()->SetSharedMesh(cube);
    MeshRenderer& renderer = *gameObject.GetComponent<MeshRenderer>();
    renderer.SetMaterialCount(1);
    renderer.SetMaterialAt(PPtr<Material>(material), 0);
    Renderer::UpdateQueuedRenderers();
    MinMaxAABB receivers;
    receivers.Encapsulate(Vector3f(-10, 0, 0));
    receivers.Encapsulate(Vector3f(10, 0, 30));

    struct Case
    {
        int cascades;
        int width, height;
        std::vector<std::string> viewports;
    };
    // 3.8 x 256 = 972 -> 1024 at very high resolution.
    const Case cases[] = {
        {1, 1024, 1024, {"SetViewport 1 1 1022 1022"}},
        {2, 1024, 512, {"SetViewport 0 0 512 512", "SetViewport 512 0 512 512"}},
        {4, 1024, 1024, {"SetViewport 0 0 512 512", "SetViewport 512 0 512 512", "SetViewport 0 512 512 512", "SetViewport 512 512 512 512"}},
    };
    for (int projection : {1, 0})
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cascades * 10 + projection);
        Quality().shadowProjection = projection; // stable fit, then close fit
        Quality().shadowCascades = c.cascades;
        ShadowCullData data = CullDataFor(camera);
        Matrix4x4f matrices[4];
        m_Device->ClearCalls();
        RenderTexture* map = RenderShadowMap(data, receivers, sun, matrices);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->GetWidth(), c.width);
        EXPECT_EQ(map->GetHeight(), c.height);
        std::vector<std::string> viewports;
        for (const std::string& call : m_Device->GetCalls())
            if (call.rfind("SetViewport", 0) == 0 && call != "SetViewport 0 0 " + std::to_string(c.width) + " " + std::to_string(c.height))
                viewports.push_back(call);
        EXPECT_EQ(viewports, c.viewports);
        // A receiving point on the ground 8 along the view maps into the tile of the split that holds its depth.
        int split = 0;
        while (split + 1 < c.cascades && data.splitDistances[split + 1] < 8.0f)
            split++;
        const int columns = c.cascades >= 2 ? 2 : 1;
        const int rows = c.cascades == 4 ? 2 : 1;
        const float column = float(split % columns), row = float(split / columns);
        const Vector3f p(0, 0, 8);
        const Matrix4x4f& m = matrices[split];
        const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
        const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
        const float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
        EXPECT_GT(x, column / float(columns));
        EXPECT_LT(x, (column + 1) / float(columns));
        EXPECT_GT(y, row / float(rows));
        EXPECT_LT(y, (row + 1) / float(rows));
        EXPECT_GT(z, 0.0f);
        EXPECT_LT(z, 1.0f);
        for (int i = 0; i < c.cascades; i++)
            EXPECT_EQ(data.splitSpheres[i].w > 0.0f, projection == 1) << "stable fit keeps a sphere per split";
        GetRenderBufferManager().ReleaseTempBuffer(map);
    }
}

TEST_F(ShadowTest, APointLightDrawsSixCubeFacesLookingAlongTheCubeMapAxes)
{
    // Each face looks along its axis with the cube-map orientation: +X has right -Z and up -Y,
    // +Y right +X and up +Z, -Z right -X and up -Y.
    struct Face
    {
        int face;
        Vector3f look, right, up;
    };
    const Face faces[] = {{0, Vector3f(1, 0, 0), Vector3f(0, 0, -1), Vector3f(0, -1, 0)},
                          {1, Vector3f(-1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0)},
                          {2, Vector3f(0, 1, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1)},
                          {3, Vector3f(0, -1, 0), Vector3f(1, 0, 0), Vector3f(0, 0, -1)},
                          {4, Vector3f(0, 0, 1), Vector3f(1, 0, 0), Vector3f(0, -1, 0)},
                          {5, Vector3f(0, 0, -1), Vector3f(-1, 0, 0), Vector3f(0, -1, 0)}};
    const Vector3f light(1, 2, 3);
    for (const Face& f : faces)
    {
        SCOPED_TRACE(f.face);
        Matrix4x4f viewProjection;
        SetupPointLightShadowFace(f.face, light, 10.0f, viewProjection);
        Vector3f centre, right, up;
        viewProjection.PerspectiveMultiplyPoint3(light + f.look * 5.0f, centre);
        viewProjection.PerspectiveMultiplyPoint3(light + f.look * 5.0f + f.right * 2.0f, right);
        viewProjection.PerspectiveMultiplyPoint3(light + f.look * 5.0f + f.up * 2.0f, up);
        EXPECT_NEAR(centre.x, 0.0f, 1e-5f);
        EXPECT_NEAR(centre.y, 0.0f, 1e-5f);
        EXPECT_GT(centre.z, -1.0f);
        EXPECT_LT(centre.z, 1.0f);
        EXPECT_NEAR(right.x, 0.4f, 1e-4f);
        EXPECT_NEAR(up.y, 0.4f, 1e-4f);
    }

    Camera& camera = NewSquareCamera(512);
    Quality().shadowDistance = 100.0f;
    Light& point = NewLight(kLightPoint, Vector3f(0, 3, 10));
    point.SetRange(10.0f);
    point.SetShadows(kShadowHard);
    Material* material = NewCasterMaterial();
    Mesh* cube = Track(NewUnitCubeMesh());
    GameObject& below = NewGameObject({"MeshFilter", "MeshRenderer"});
    below.GetComponent<Transform>()->SetPosition(Vector3f(0, 0, 10)); // under the light: face -Y
    below.GetComponent<MeshFilter>()->SetSharedMesh(cube);
    MeshRenderer& renderer = *below.GetComponent<MeshRenderer>();
    renderer.SetMaterialCount(1);
    renderer.SetMaterialAt(PPtr<Material>(material), 0);
    Renderer::UpdateQueuedRenderers();
    ShadowCullData data = CullDataFor(camera);
    MinMaxAABB receivers;
    receivers.Encapsulate(Vector3f(-5, -1, 5));
    receivers.Encapsulate(Vector3f(5, 0, 15));
    Matrix4x4f matrices[4];
    m_Device->ClearCalls();
    RenderTexture* map = RenderShadowMap(data, receivers, point, matrices);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->GetIsCubemap());
    EXPECT_EQ(map->GetColorFormat(), kRTFormatARGB32);
    EXPECT_EQ(m_Device->CountCalls("Clear 7 1 1 1 1 1 0"), 6);
    for (int face = 0; face < 6; face++)
    {
        bool activated = false;
        for (const std::string& call : m_Device->GetCalls())
            activated |= call.rfind("SetRenderTargetFace", 0) == 0 && call.substr(call.rfind(' ') + 1) == std::to_string(face);
        EXPECT_TRUE(activated) << face;
    }
    EXPECT_EQ(m_Device->CountCalls("VBO::DrawVBO"), 1) << "the cube is drawn into the downward face only";
    GetRenderBufferManager().ReleaseTempBuffer(map);
}

TEST_F(ShadowTest, TheBlurSamplesEightOffsetsScaledByTheWindowAndSoftness)
{
    ScriptMapper* mapper = static_cast<ScriptMapper*>(Object::CreateByClassID(ClassID::ScriptMapper));
    SetManagerSlot(kScriptMapperSlot, mapper);
    Shader* shader = static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader));
    shader->SetScript("Shader \"Hidden/Shadow-ScreenBlur\" { SubShader { Pass { Color (1,1,1,1) } } }");
    mapper->AddShader(shader, "Hidden/Shadow-ScreenBlur");

    struct Case
    {
        float windowWidth, windowHeight, factor;
    };
    const Case cases[] = {{1280, 960, 2.0f}, {320, 240, 1.0f}, {800, 600, 1.5625f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.windowWidth);
        m_RenderManager->SetWindowRect(Rectf(0, 0, c.windowWidth, c.windowHeight));
        RenderTexture* collected = GetRenderBufferManager().GetTempBuffer(128, 64, kDepthFormatNone, kRTFormatARGB32, false, false);
        ASSERT_NE(collected, nullptr);
        m_Device->ClearCalls();
        RenderTexture* blurred = BlurScreenSpaceShadows(collected, 100.0f, 4.0f, 2.0f);
        ASSERT_NE(blurred, nullptr);
        EXPECT_NE(blurred, collected);
        EXPECT_EQ(blurred->GetWidth(), 128);
        EXPECT_EQ(m_Device->CountCalls("ImmediateBegin 2"), 1);
        Material* material = GetHiddenShaderMaterial("Hidden/Shadow-ScreenBlur", "Shadow-ScreenBlur.shader");
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->GetHideFlags(), 13);
        const Vector4f* offset = material->GetProperties().FindVector(FastPropertyName("_BlurOffsets3"));
        ASSERT_NE(offset, nullptr);
        EXPECT_FLOAT_EQ(offset->x, 0.59923f * 4.0f * c.factor / 128.0f);
        EXPECT_FLOAT_EQ(offset->y, -0.8810998f * 4.0f * c.factor / 64.0f);
        const Vector4f* params = Tintwork::GetGlobalProperties().FindVector(FastPropertyName("korvu_ShadowBlurParams"));
        ASSERT_NE(params, nullptr);
        EXPECT_FLOAT_EQ(params->x, 0.002f);
        EXPECT_FLOAT_EQ(params->y, 0.08f);
        EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 1u) << "the collected texture went back to the pool";
        GetRenderBufferManager().ReleaseTempBuffer(blurred);
    }
    SetManagerSlot(kScriptMapperSlot, nullptr);
    Object::DeleteObject(mapper);
}
}
