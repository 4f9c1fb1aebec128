// Terrains and their trees drawn on the OpenGL device (Mesa llvmpipe, no display) with the built-in
// terrain shaders, the window's pixels read back: a one-layer terrain in its layer's colour with
// no cracks where patches of two levels meet, two layers blended by the alpha map (and no trace of
// a removed layer), mesh trees near and billboards from the imposter atlas far, the fade across
// the cross-fade band, the atlas width for three prototypes, and waving grass quads and detail
// meshes in their colours where their layers put them.

#include <cmath>
#include <memory>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Terrain/DetailRenderer.h"
#include "Runtime/Terrain/PatchIndexStrips.h"
#include "Runtime/Terrain/TerrainShaderLookup.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Runtime/Terrain/TreeRenderer.h"
#include "Tests/Fixtures/BuiltinResourcesWriter.h"
#include "Tests/Rendering/Pixels/CameraPixelTestSupport.h"
#include "Tests/Terrain/TerrainRenderingTestSupport.h"

namespace
{
// The tree's mesh in the material colour times the squash amount, squashed towards the plane
// through its root across the camera's forward direction; drawn into the atlas, pure green.
const char kTreeMeshShader[] = R"(Shader "Test/Tree Mesh" {
    Properties { _Color ("Colour", Color) = (1,1,1,1) _Cutoff ("Cutoff", Float) = 0.5 }
    SubShader {
        Tags { "BillboardShader" = "Test/Tree Imposter" }
        Pass {
            Cull Off
            Program "vp" { SubProgram "opengl " { "!!GLSL
#ifdef VERTEX
uniform vec4 _Scale, _SquashPlaneNormal;
uniform float _SquashAmount;
uniform mat4 _TerrainEngineBendTree;
void main() {
    vec3 p = gl_Vertex.xyz * _Scale.xyz;
    p -= _SquashPlaneNormal.xyz * dot(p, _SquashPlaneNormal.xyz) * (1.0 - _SquashAmount);
    p = (_TerrainEngineBendTree * vec4(p, 0.0)).xyz;
    gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);
}
#endif
#ifdef FRAGMENT
uniform vec4 _Color;
uniform float _SquashAmount;
void main() { gl_FragColor = vec4(_Color.rgb * _SquashAmount, 1.0); }
#endif
" } }
            Program "fp" { SubProgram "opengl " { "!!GLSL" } }
        }
    }
})";

class TerrainPixelTest : public TerrainDrawingTest<CameraPixelTest>
{
protected:
    void SetUp() override
    {
        TerrainDrawingTest<CameraPixelTest>::SetUp();
        RegisterTerrainShaders();
        // White ambient and no light: the splat passes draw their layers' colours as they are.
        m_Settings->SetAmbientLight(ColorRGBA(1, 1, 1, 1));
    }
    void TearDown() override
    {
        m_Terrain.reset();
        m_TreeRenderer.reset();
        m_Details.reset();
        TerrainDrawingTest<CameraPixelTest>::TearDown();
    }

    // The camera above (x, z), looking straight down, clearing to blue.
    Camera& TopCamera(float x, float height, float z)
    {
        Camera& camera = SolidCamera("Top", ColorRGBA(0, 0, 1, 1));
        camera.SetRenderingPath(kRenderPathForward);
        Transform& transform = *camera.GetGameObject().GetComponent<Transform>();
        transform.SetPosition(Vector3f(x, height, z));
        transform.SetRotation(FromToRotation(Vector3f(0, 0, 1), Vector3f(0, -1, 0)));
        return camera;
    }
    TerrainData& OneLayerTerrain(const ColorRGBA& colour)
    {
        TerrainData& data = MakeTerrain(129, Vector3f(128, 40, 128));
        SplatPrototype layer;
        layer.texture = &SolidTexture(colour);
        data.GetSplatDatabase().SetSplatPrototypes({layer});
        return data;
    }
    void StepTerrain(Camera& selection, Camera& drawing, float pixelError)
    {
        m_Terrain->RenderStep1(&selection, 0, pixelError, 1000);
        m_Terrain->RenderStep2();
        m_Terrain->RenderStep3(&drawing, 0, false);
    }
    int StitchedPatches() const
    {
        int stitched = 0;
        for (const TerrainRenderer::QuadTreeNode& node : m_Terrain->GetNodes())
            stitched += node.state == TerrainRenderer::kRendered && node.meshMask != TerrainPatch::kNoEdgeStitched;
        return stitched;
    }
    // Pixels that differ from the colour by more than the tolerance on some channel.
    int PixelsOtherThan(const Pixel& colour, int tolerance)
    {
        std::vector<uint8_t> rgba(kWidth * kHeight * 4);
        m_Device->CaptureScreenshot(0, 0, kWidth, kHeight, rgba.data());
        int count = 0;
        for (size_t i = 0; i < rgba.size(); i += 4)
            count += std::abs(rgba[i] - colour.r) > tolerance || std::abs(rgba[i + 1] - colour.g) > tolerance ||
                     std::abs(rgba[i + 2] - colour.b) > tolerance;
        return count;
    }
    Pixel AtWorld(Camera& camera, const Vector3f& point)
    {
        const Vector3f screen = camera.WorldToScreenPoint(point);
        return At(int(screen.x), int(screen.y));
    }
    int CountColour(const Pixel& colour, int tolerance)
    {
        return kWidth * kHeight - PixelsOtherThan(colour, tolerance);
    }

    std::unique_ptr<TerrainRenderer> m_Terrain;
    std::unique_ptr<TreeRenderer> m_TreeRenderer;
    std::unique_ptr<DetailRenderer> m_Details;
};
} // namespace

TEST_F(TerrainPixelTest, AFlatOneLayerTerrainReadsBackAsTheLayerColourAcrossStitchedBorders)
{
    TerrainData& data = OneLayerTerrain(ColorRGBA(0.8f, 0.4f, 0.2f, 1));
    MakeFlat(data);
    m_Terrain = std::make_unique<TerrainRenderer>(data.GetInstanceID(), Vector3f(0, 0, 0), -1);
    // A camera on the flat ground in the corner patch splits the patches holding it down to the
    // finest level; levelling adds the rings between, so patches of three levels meet, stitched.
    Camera& selection = NewCamera("Selection");
    selection.GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(24, 20, 24));
    selection.SetEnabled(false);
    Camera& top = TopCamera(32, 60, 32);
    StepTerrain(selection, top, 1.0f);
    ASSERT_GT(StitchedPatches(), 0);
    RenderFrame();
    EXPECT_EQ(PixelsOtherThan(Pixel{204, 102, 51}, 1), 0);
}

TEST_F(TerrainPixelTest, AHillyTerrainShowsNoCracksWherePatchesOfTwoLevelsMeet)
{
    // Under white ambient light alone every slope has the layer's colour: any other pixel is the
    // background seen through a crack. The camera looks down across the terrain at 50 degrees, so
    // that every pixel is ground.
    TerrainData& data = OneLayerTerrain(ColorRGBA(0.8f, 0.4f, 0.2f, 1));
    MakeHills(data);
    m_Terrain = std::make_unique<TerrainRenderer>(data.GetInstanceID(), Vector3f(0, 0, 0), -1);
    struct Case
    {
        Vector3f eye;
        float yaw;
    };
    for (const Case& c : {Case{{64, 45, 4}, 0}, Case{{4, 45, 64}, 90}, Case{{124, 45, 64}, 270}, Case{{64, 45, 124}, 180}})
    {
        Camera& camera = TopCamera(c.eye.x, c.eye.y, c.eye.z);
        camera.GetGameObject().GetComponent<Transform>()->SetLocalEulerAngles(Vector3f(50, c.yaw, 0));
        for (float pixelError : {0.5f, 1.0f, 2.0f, 4.0f})
        {
            StepTerrain(camera, camera, pixelError);
            if (StitchedPatches() == 0)
                continue;
            RenderFrame();
            EXPECT_EQ(PixelsOtherThan(Pixel{204, 102, 51}, 1), 0) << c.yaw << " " << pixelError;
        }
        camera.SetEnabled(false);
    }
}

TEST_F(TerrainPixelTest, TwoLayersBlendByTheAlphaMapAndARemovedLayerLeavesNoTrace)
{
    TerrainData& data = MakeTerrain(129, Vector3f(128, 40, 128));
    SplatDatabase& splats = data.GetSplatDatabase();
    SplatPrototype red, green;
    red.texture = &SolidTexture(ColorRGBA(1, 0, 0, 1));
    green.texture = &SolidTexture(ColorRGBA(0, 1, 0, 1));
    splats.SetSplatPrototypes({red, green});
    splats.SetAlphamapResolution(16);
    // Left half red, right half green; the far half of the right side half and half.
    std::vector<float> weights(16 * 16 * 2);
    for (int z = 0; z < 16; z++)
        for (int x = 0; x < 16; x++)
        {
            float* w = &weights[size_t((z * 16 + x) * 2)];
            w[0] = x < 8 ? 1.0f : z < 8 ? 0.0f : 0.5f;
            w[1] = 1.0f - w[0];
        }
    ASSERT_TRUE(splats.SetAlphamaps(0, 0, 16, 16, weights.data(), weights.size()));
    m_Terrain = std::make_unique<TerrainRenderer>(data.GetInstanceID(), Vector3f(0, 0, 0), -1);
    Camera& top = TopCamera(64, 130, 64);
    StepTerrain(top, top, 1.0f);
    RenderFrame();
    struct Case
    {
        Vector3f point;
        Pixel colour;
    };
    const Case cases[] = {{{30, 0, 30}, {255, 0, 0}}, {{30, 0, 100}, {255, 0, 0}}, {{100, 0, 30}, {0, 255, 0}},
                          {{100, 0, 100}, {128, 128, 0}}};
    for (const Case& c : cases)
    {
        const Pixel pixel = AtWorld(top, c.point);
        EXPECT_NEAR(pixel.r, c.colour.r, 2) << c.point.x << "," << c.point.z;
        EXPECT_NEAR(pixel.g, c.colour.g, 2) << c.point.x << "," << c.point.z;
        EXPECT_NEAR(pixel.b, c.colour.b, 2) << c.point.x << "," << c.point.z;
    }

    // Only the red layer left: the alpha map's green channel still holds the old weights, which
    // no longer draw anything.
    splats.SetSplatPrototypes({red});
    StepTerrain(top, top, 1.0f);
    RenderFrame();
    EXPECT_EQ(AtWorld(top, Vector3f(30, 0, 30)), (Pixel{255, 0, 0}));
    EXPECT_EQ(AtWorld(top, Vector3f(100, 0, 30)), (Pixel{0, 0, 0}));
    EXPECT_NEAR(AtWorld(top, Vector3f(100, 0, 100)).r, 128, 2);
    EXPECT_EQ(AtWorld(top, Vector3f(100, 0, 100)).g, 0);
}

TEST_F(TerrainPixelTest, TreesAreMeshesNearAndImposterBillboardsFarFadingAcrossTheBand)
{
    RegisterShader("Test/Tree Mesh", kTreeMeshShader);
    RegisterShader("Test/Tree Imposter", kTreeImposterShader);
    Material& bark = *Material::CreateMaterialFromShader(GetScriptMapper()->FindShader("Test/Tree Mesh"), 0);
    bark.SetColor(FastPropertyName("_Color"), ColorRGBA(1, 0, 0, 1));
    TerrainData& data = MakeTerrain(129, Vector3f(1000, 100, 1000));
    SetTreePrototypes(data, {&MakeTreePrefab(40, 80, {&bark})});
    // Seen from (500, 40, 0) along +z: a mesh tree at 100 to the left, a billboard at 400 to the
    // right.
    TreeDatabase& trees = data.GetTreeDatabase();
    trees.GetInstances() = {MakeTree(Vector3f(0.46f, 0, 0.1f), 0), MakeTree(Vector3f(0.58f, 0, 0.4f), 0)};
    trees.SetTreeInstances();
    m_TreeRenderer = std::make_unique<TreeRenderer>(data, Vector3f(0, 0, 0), -1);
    Camera& camera = SolidCamera("Trees", ColorRGBA(0, 0, 1, 1));
    camera.SetRenderingPath(kRenderPathForward);
    camera.SetFar(2000);
    camera.GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(500, 40, 0));

    m_TreeRenderer->Render(camera, nullptr, 0, 200, 1000, 0, 10, 0);
    ASSERT_EQ(m_TreeRenderer->GetMeshTrees().size(), 1u);
    ASSERT_EQ(m_TreeRenderer->GetSingleBillboards().size() + m_TreeRenderer->GetBillboardLeaves().size(), 1u);
    RenderFrame();
    // The mesh tree in its material's red, the billboard in the imposter's green.
    const Pixel near = AtWorld(camera, Vector3f(460, 40, 100));
    const Pixel far = AtWorld(camera, Vector3f(580, 40, 400));
    EXPECT_EQ(near, kRed);
    EXPECT_EQ(far, kGreen);
    EXPECT_GT(CountColour(kRed, 0), 100);
    EXPECT_GT(CountColour(kGreen, 0), 4);

    // Mesh distance 50 and a band of 100: the near tree fades by its distance across the band and
    // dims with its squash amount.
    m_TreeRenderer->Render(camera, nullptr, 0, 50, 1000, 100, 10, 0);
    ASSERT_EQ(m_TreeRenderer->GetMeshTrees().size(), 1u);
    RenderFrame();
    const float t = (150.0f - std::sqrt(40.0f * 40.0f + 100.0f * 100.0f)) / 100.0f;
    const float fade = 3 * t * t - 2 * t * t * t;
    const Pixel faded = AtWorld(camera, Vector3f(460, 40, 100));
    EXPECT_NEAR(faded.r, 255 * (fade + (1 - fade) * 0.04f), 2);
    EXPECT_EQ(faded.g, 0);

    // Without render textures no billboard is drawn: the far tree is gone, the near one a mesh.
    gGraphicsCaps.hasRenderToTexture = false;
    m_TreeRenderer->Render(camera, nullptr, 0, 200, 1000, 0, 10, 0);
    RenderFrame();
    EXPECT_EQ(CountColour(kGreen, 0), 0);
    EXPECT_EQ(AtWorld(camera, Vector3f(460, 40, 100)), kRed);
}

TEST_F(TerrainPixelTest, TheImposterAtlasOfThreePrototypesIs512Wide)
{
    RegisterShader("Test/Tree Mesh", kTreeMeshShader);
    RegisterShader("Test/Tree Imposter", kTreeImposterShader);
    Material& bark = *Material::CreateMaterialFromShader(GetScriptMapper()->FindShader("Test/Tree Mesh"), 0);
    TerrainData& data = MakeTerrain(129, Vector3f(1000, 100, 1000));
    // Aspects 1, 0.5 and 2 (the width is 1.9 times the largest horizontal reach of the mesh).
    SetTreePrototypes(data, {&MakeTreePrefab(2 * 8 / 1.9f, 8, {&bark}), &MakeTreePrefab(2 * 4 / 1.9f, 8, {&bark}),
                             &MakeTreePrefab(2 * 8 / 1.9f, 4, {&bark})});
    const std::vector<TreeDatabase::Prototype>& prototypes = data.GetTreeDatabase().GetPrototypes();
    ASSERT_EQ(prototypes.size(), 3u);
    EXPECT_NEAR(prototypes[0].treeAspectRatio, 1, 1e-5f);
    EXPECT_NEAR(prototypes[1].treeAspectRatio, 0.5f, 1e-5f);
    EXPECT_NEAR(prototypes[2].treeAspectRatio, 2, 1e-5f);
    ASSERT_TRUE(RenderTexture::IsEnabled());
    TreeImposter imposter(data.GetTreeDatabase());
    ASSERT_NE(imposter.GetAtlas(), nullptr);
    EXPECT_EQ(imposter.GetAtlas()->GetWidth(), 512);
    EXPECT_EQ(imposter.GetAtlas()->GetHeight(), 256);
    // Cells of 256, 128 and 256 units out of 643, each a texel in from its edges.
    const float cellWidths[3] = {256.0f / 643, 128.0f / 643, 256.0f / 643};
    float x = 0;
    for (int i = 0; i < 3; i++)
    {
        const Rectf cell = imposter.GetCell(i);
        EXPECT_NEAR(cell.x, x + 1.0f / 512, 1e-5f);
        EXPECT_NEAR(cell.width, cellWidths[i] - 2.0f / 512, 1e-5f);
        x += cellWidths[i];
    }
}

TEST_F(TerrainPixelTest, DetailLayersDrawTheirGrassAndMeshesInTheirColoursWhereTheyStand)
{
    // 64 x 64 units of flat ground at height 5, 8 x 8 detail patches of 8 samples of one unit.
    TerrainData& data = MakeTerrain(33, Vector3f(64, 10, 64));
    MakeFlat(data);
    DetailDatabase& details = data.GetDetailDatabase();
    details.SetDetailResolution(64, 8);
    // A double-sided flat square of side 3 on its origin, facing up, for the mesh layers.
    GameObject& prefab = NewGameObject({"MeshFilter", "MeshRenderer"});
    Mesh& mesh = *Track(static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh)));
    mesh.Reset();
    mesh.AfterLoad(kAfterLoadInstantiate);
    const Vector3f corners[4] = {{-1.5f, 0, -1.5f}, {-1.5f, 0, 1.5f}, {1.5f, 0, 1.5f}, {1.5f, 0, -1.5f}};
    const Vector3f normals[4] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    const Vector2f uvs[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const uint16_t square[12] = {0, 1, 2, 2, 3, 0, 0, 2, 1, 2, 0, 3};
    mesh.SetVertices(corners, 4);
    mesh.SetNormals(normals, 4);
    mesh.SetUV(uvs, 4);
    mesh.SetIndices(square, 12, 0, Mesh::k16BitIndices);
    mesh.RecalculateBounds();
    prefab.GetComponent<MeshFilter>()->SetSharedMesh(&mesh);
    Texture2D& white = SolidTexture(ColorRGBA(1, 1, 1, 1), 16);
    Material& material = *Material::CreateMaterialFromShader(GetScriptMapper()->FindShader("Diffuse"), 0);
    material.SetTexture(FastPropertyName("_MainTex"), &white);
    MeshRenderer& renderer = *prefab.GetComponent<MeshRenderer>();
    renderer.SetMaterialCount(1);
    renderer.SetMaterialAt(PPtr<Material>(&material), 0);
    // A prefab, not a thing in the scene.
    prefab.Deactivate(0);

    // Each layer in its own colour (the noise blends two equal ones) on every sample of one patch.
    struct Layer
    {
        int renderMode;
        ColorRGBA colour;
        int patchX, patchZ;
    };
    const Layer layers[] = {{kDetailBillboard, ColorRGBA(1, 0, 0, 1), 1, 1},
                            {kDetailMeshLit, ColorRGBA(0, 1, 0, 1), 4, 1},
                            {kDetailMeshGrass, ColorRGBA(1, 1, 0, 1), 1, 4}};
    std::vector<DetailPrototype> prototypes;
    for (const Layer& layer : layers)
    {
        DetailPrototype prototype;
        prototype.renderMode = layer.renderMode;
        prototype.healthyColor = prototype.dryColor = layer.colour;
        prototype.minWidth = prototype.maxWidth = prototype.minHeight = prototype.maxHeight = 3.0f;
        if (layer.renderMode == kDetailBillboard)
            prototype.prototypeTexture = &white;
        else
        {
            prototype.prototype = PPtr<GameObject>(&prefab);
            prototype.usePrototypeMesh = 1;
            prototype.minWidth = prototype.maxWidth = prototype.minHeight = prototype.maxHeight = 1.0f;
        }
        prototypes.push_back(prototype);
    }
    details.SetDetailPrototypes(prototypes);
    const std::vector<int> ones(64, 1);
    for (size_t i = 0; i < std::size(layers); i++)
        details.SetLayer(layers[i].patchX * 8, layers[i].patchZ * 8, 8, 8, int(i), ones.data(), ones.size());
    // Strong waves under a white tint: the grass moves but keeps its colour.
    details.SetWavingGrassAmount(1.0f);
    details.SetWavingGrassSpeed(1.0f);
    details.SetWavingGrassTint(ColorRGBA(1, 1, 1, 1));

    m_Details = std::make_unique<DetailRenderer>(PPtr<TerrainData>(&data), Vector3f(0, 0, 0), -1);
    Camera& top = TopCamera(32, 60, 32);
    m_Details->Render(&top, 200, 0, 1.0f);
    for (const Layer& layer : layers)
    {
        const DetailPatchEntry* entry = m_Details->FindEntry(layer.patchX, layer.patchZ, layer.renderMode);
        ASSERT_TRUE(entry != nullptr && entry->visible) << layer.renderMode;
    }
    RenderFrame();
    // A grass quad's colour darkens towards its roots, to 160 / 255 of it.
    struct Case
    {
        Vector3f point;
        Pixel colour;
        float darkest;
    };
    const float roots = 160.0f / 255.0f;
    const Case cases[] = {{{12, 5, 12}, kRed, roots},           {{11, 5, 13}, kRed, roots},
                          {{36, 5, 12}, kGreen, 1},             {{37, 5, 11}, kGreen, 1},
                          {{12, 5, 36}, {255, 255, 0}, 1},      {{13, 5, 37}, {255, 255, 0}, 1},
                          {{36, 5, 36}, kBlue, 1},              {{24, 5, 24}, kBlue, 1},
                          {{56, 5, 56}, kBlue, 1}};
    for (const Case& c : cases)
    {
        const Pixel pixel = AtWorld(top, c.point);
        const int got[3] = {pixel.r, pixel.g, pixel.b}, wanted[3] = {c.colour.r, c.colour.g, c.colour.b};
        for (int k = 0; k < 3; k++)
        {
            EXPECT_GE(got[k], int(float(wanted[k]) * c.darkest) - 3) << c.point.x << "," << c.point.z << " " << pixel;
            EXPECT_LE(got[k], wanted[k] + 3) << c.point.x << "," << c.point.z << " " << pixel;
        }
    }
}

TEST_F(TerrainPixelTest, WithoutProgramsTheDetailAndBillboardShadersFallBackToFixedFunction)
{
    // The fallbacks run no vertex program: the renderers spread the quads of grass and distant
    // trees themselves.
    gGraphicsCaps.hasGLSL = false;
    const char* const names[] = {"Hidden/TerrainEngine/BillboardTree", "Hidden/TerrainEngine/Details/Vertexlit",
                                 "Hidden/TerrainEngine/Details/WavingDoublePass",
                                 "Hidden/TerrainEngine/Details/BillboardWavingDoublePass"};
    int found = 0;
    for (const char* name : names)
        for (const BuiltinShaderText& resource : GetBuiltinTerrainShaders())
            if (resource.text.find(std::string("\"") + name + "\"") != std::string::npos)
            {
                found++;
                Shader& shader = RegisterShader(std::string("Test/") + name, resource.text);
                EXPECT_TRUE(shader.IsSupported()) << name;
                EXPECT_TRUE(TerrainShaderDrawsWithoutVertexProgram(&shader)) << name;
                std::string renderType;
                EXPECT_FALSE(shader.GetTag("RenderType", false, renderType)) << name;
            }
    EXPECT_EQ(found, 4);
}

TEST_F(TerrainPixelTest, TheBuiltInResourcesHoldTheTerrainShadersWhichRunHere)
{
    const std::string folder = MakeTemporaryFolder("korvu_terrain_resources");
    auto persistent = std::make_unique<StandalonePersistentManager>(2);
    const std::string path = folder + "/korvu default resources";
    ASSERT_TRUE(WriteBuiltinResources(path));
    GetPersistentManager().SetPathRemap("library/korvu default resources", path);
    GetBuiltinResourceManager().InitializeResources();
    const struct
    {
        const char* resource;
        const char* name;
    } cases[] = {{"TerrainShaders/Splats/FirstPass.shader", "Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass"},
                 {"TerrainShaders/Splats/AddPass.shader", "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass"},
                 {"TerrainShaders/Trees/BillboardTree.shader", "Hidden/TerrainEngine/BillboardTree"},
                 {"TerrainShaders/Details/VertexLit.shader", "Hidden/TerrainEngine/Details/Vertexlit"},
                 {"TerrainShaders/Details/WavingGrass.shader", "Hidden/TerrainEngine/Details/WavingDoublePass"},
                 {"TerrainShaders/Details/WavingGrassBillboard.shader",
                  "Hidden/TerrainEngine/Details/BillboardWavingDoublePass"}};
    for (const auto& c : cases)
    {
        Object* resource = GetBuiltinResourceManager().GetResource(ClassID::Shader, c.resource);
        ASSERT_NE(resource, nullptr) << c.resource;
        Shader& shader = *static_cast<Shader*>(resource);
        EXPECT_STREQ(shader.GetName(), c.name);
        EXPECT_TRUE(shader.IsSupported()) << c.name;
        // The GLSL sub-shader runs, not a fallback.
        std::string renderType;
        EXPECT_TRUE(shader.GetTag("RenderType", false, renderType)) << c.name;
    }
    for (const BuiltinResourceManager::Entry& entry : GetBuiltinResourceManager().GetEntries())
        if (Object* object = Object::FindByInstanceID(entry.instanceID))
            Object::DeleteObject(object);
    persistent.reset();
    DeletePath(folder);
}
