// The detail renderer: which patches a camera visits and draws, the properties of its draws, the
// camera vectors (also looking straight up or down), the wave phase per call, reloading, and the
// meshes of queued draws, which outlive their entries until the draws are released.

#include <cmath>
#include <memory>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/DetailRenderer.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Terrain/DetailTestSupport.h"

namespace
{
// Sine and cosine of 45 degrees are equal, and a quaternion holds half the angle, so this one
// number builds the turns by 90 degrees below.
const float kCos45 = 0.70710678f;

// The values a queued draw would write over its material.
struct DrawProperties
{
    // A squared distance cannot be negative, so -1 shows that the draw wrote no such property.
    float maxDistanceSqr = -1;
    Vector4f cameraPosition, waveAndDistance, wavingTint, cameraRight, cameraUp;
};

class DetailRendererTest : public DetailTest
{
protected:
    // The base fixture is set up first and the device after it. TearDown runs the other way: the
    // renderers go first, as they own materials and meshes, and the device is taken away last, so
    // that it is still there while the base fixture cleans up.
    void SetUp() override
    {
        DetailTest::SetUp();
        SetGfxDevice(&m_Device);
    }
    void TearDown() override
    {
        m_Renderers.clear();
        if (m_Mapper != nullptr)
        {
            // The slot is emptied before the mapper is deleted, so that it does not point to a
            // deleted object in between.
            SetManagerSlot(kScriptMapperSlot, nullptr);
            Object::DeleteObject(m_Mapper);
        }
        DetailTest::TearDown();
        SetGfxDevice(nullptr);
    }

    // 64 x 64 units of flat ground with 8 x 8 detail patches of 8 samples (one unit each); one
    // grass prototype of the mode whose objects stand on every sample of the listed patches.
    TerrainData& MakeGrassTerrain(int renderMode, std::vector<std::pair<int, int>> patches = {})
    {
        TerrainData& terrain = MakeDetailTerrain(64, 8);
        DetailDatabase& details = terrain.GetDetailDatabase();
        details.SetDetailPrototypes({GrassPrototype(MakeTexture(), renderMode)});
        // No list means every patch of the 8 x 8 grid. The parameter is a copy, so filling it here
        // does not reach the caller.
        if (patches.empty())
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++)
                    patches.push_back({x, y});
        for (const auto& [x, y] : patches)
            FillPatch(details, x, y, 0, 1);
        return terrain;
    }

    DetailRenderer& MakeRenderer(TerrainData& terrain, const Vector3f& position = Vector3f(0, 0, 0), int lightmap = 7)
    {
        // Each renderer has its own allocation, so the references handed out stay valid when the
        // vector grows.
        m_Renderers.push_back(std::make_unique<DetailRenderer>(PPtr<TerrainData>(&terrain), position, lightmap));
        return *m_Renderers.back();
    }

    Camera& MakeCamera(const Vector3f& position, const Quaternionf& rotation = Quaternionf())
    {
        Camera& camera = Add<Camera>(MakeGameObject(position, Vector3f(1, 1, 1), rotation));
        camera.SetAspect(1.0f);
        camera.SetFar(500.0f);
        return camera;
    }

    // A supported shader under the billboard shader's name, so that billboards are drawn.
    void ProvideBillboardShader()
    {
        m_Mapper = static_cast<ScriptMapper*>(Object::CreateByClassID(ClassID::ScriptMapper));
        SetManagerSlot(kScriptMapperSlot, m_Mapper);
        const char* name = "Hidden/TerrainEngine/Details/BillboardWavingDoublePass";
        // The shader comes from a source string and gets its name from it. Material and shader are
        // two objects, and both IDs are put on the fixture's list for deletion. The mapper then
        // finds the shader under the same name.
        Material* material =
            Material::CreateWithString(std::string("Shader \"") + name + "\" { SubShader { Pass { } } }", 0);
        ASSERT_NE(material, nullptr);
        Shader* shader = material->GetShader();
        m_Objects.push_back(material->GetInstanceID());
        m_Objects.push_back(shader->GetInstanceID());
        ASSERT_TRUE(shader->IsSupported());
        m_Mapper->AddShader(shader, name);
    }

    static std::vector<IntermediateRenderer*> Queued(Camera& camera)
    {
        // A copy of the pointers, not of the draws: they can be used until the camera's queue
        // releases its draws, even if more draws are queued meanwhile.
        IntermediateRenderers& queue = camera.GetIntermediateRenderers();
        return std::vector<IntermediateRenderer*>(queue.begin(), queue.end());
    }

    DrawProperties PropertiesOf(IntermediateRenderer& draw)
    {
        Material* material = ResolveInstanceIDAs<Material>(draw.GetMaterialInstanceID());
        EXPECT_NE(material, nullptr);
        DrawProperties values;
        // The values are not stored on the material until the draw applies them. Draws of one mode
        // share a material and overwrite each other's values there, so they are copied out right
        // after applying.
        if (material == nullptr || !draw.ApplyCustomProperties(0))
            return values;
        const Tintwork::PropertySheet& sheet = material->GetProperties();
        auto vector = [&](const char* name) {
            const Vector4f* v = sheet.FindVector(FastPropertyName(name));
            EXPECT_NE(v, nullptr) << name;
            return v != nullptr ? *v : Vector4f(-1, -1, -1, -1);
        };
        const float* maxDistance = sheet.FindFloat(FastPropertyName("_maxDistanceSqr"));
        values.maxDistanceSqr = maxDistance != nullptr ? *maxDistance : -1;
        values.cameraPosition = vector("_CameraPosition");
        values.waveAndDistance = vector("_WaveAndDistance");
        values.wavingTint = vector("_WavingTint");
        values.cameraRight = vector("_CameraRight");
        values.cameraUp = vector("_CameraUp");
        return values;
    }

    RecordingGfxDevice m_Device;
    ScriptMapper* m_Mapper = nullptr;
    std::vector<std::unique_ptr<DetailRenderer>> m_Renderers;
};

Vector3f Xyz(const Vector4f& v)
{
    return Vector3f(v.x, v.y, v.z);
}
}

TEST_F(DetailRendererTest, MaterialsComeFromTheDetailShadersAndGoWithDispose)
{
    ProvideBillboardShader();
    TerrainData& terrain = MakeGrassTerrain(kDetailMeshGrass);
    DetailRenderer& renderer = MakeRenderer(terrain);
    std::vector<InstanceID> materials;
    for (int mode = 0; mode < DetailRenderer::kRenderModeCount; mode++)
    {
        Material* material = renderer.GetMaterial(mode);
        ASSERT_NE(material, nullptr) << mode;
        EXPECT_EQ(material->GetHideFlags(), 13);
        // Only the billboard shader exists here; the others leave their materials without one.
        EXPECT_EQ(material->GetShaderPPtr().GetInstanceID() != 0, mode == kDetailBillboard) << mode;
        // IDs are remembered because the pointers cannot be used once Dispose has deleted the
        // materials. Looking an ID up afterwards tells a deleted material from one the renderer
        // merely let go of.
        materials.push_back(material->GetInstanceID());
    }
    EXPECT_EQ(renderer.GetMaterial(0)->GetFloat(FastPropertyName("_Cutoff")), 0.375f);
    renderer.Dispose();
    for (int mode = 0; mode < DetailRenderer::kRenderModeCount; mode++)
    {
        EXPECT_EQ(renderer.GetMaterial(mode), nullptr);
        EXPECT_EQ(Object::FindByInstanceID(materials[size_t(mode)]), nullptr);
    }
}

TEST_F(DetailRendererTest, ADistanceOfZeroVisitsTheNeighbouringPatchesAndDrawsOnlyTheOneAroundTheCamera)
{
    TerrainData& terrain = MakeGrassTerrain(kDetailMeshGrass);
    DetailRenderer& renderer = MakeRenderer(terrain);
    // On the ground in the middle of patch (3, 4), looking along +z.
    Camera& camera = MakeCamera(Vector3f(28, 0.5f, 36));
    renderer.Render(&camera, 0.0f, 0, 1.0f);

    // The camera's patch is (floor(28 / 8 + 0.5), floor(36 / 8 + 0.5)) = (4, 5), reach 1.
    EXPECT_EQ(renderer.GetEntryCount(kDetailMeshGrass), 9u);
    EXPECT_EQ(renderer.GetEntryCount(kDetailMeshLit), 9u);
    EXPECT_EQ(renderer.GetEntryCount(kDetailBillboard), 0u);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
        {
            const DetailPatchEntry* entry = renderer.FindEntry(x, y, kDetailMeshGrass);
            ASSERT_EQ(entry != nullptr, x >= 3 && x <= 5 && y >= 4 && y <= 6) << x << ", " << y;
            if (entry == nullptr)
                continue;
            EXPECT_FALSE(entry->empty);
            // Patch (3, 4) covers x 24 to 32 and z 32 to 40 and so contains the camera. Patch (4,
            // 4) begins 4 units away, which is already beyond a distance of 0.
            EXPECT_EQ(entry->visible, x == 3 && y == 4) << x << ", " << y;
            // No object of the lit mode anywhere.
            EXPECT_TRUE(renderer.FindEntry(x, y, kDetailMeshLit)->empty);
        }

    std::vector<IntermediateRenderer*> queued = Queued(camera);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]->GetMesh(), renderer.FindEntry(3, 4, kDetailMeshGrass)->mesh);
    EXPECT_EQ(queued[0]->GetMaterialInstanceID(), renderer.GetMaterial(kDetailMeshGrass)->GetInstanceID());
    EXPECT_EQ(queued[0]->GetLightmapIndex(), 7);
}

TEST_F(DetailRendererTest, DrawsCarryTheWavingGrassAndCameraProperties)
{
    TerrainData& terrain = MakeDetailTerrain(64, 8);
    DetailDatabase& details = terrain.GetDetailDatabase();
    Texture2D& texture = MakeTexture();
    details.SetDetailPrototypes({GrassPrototype(texture, kDetailMeshLit), GrassPrototype(texture, kDetailMeshGrass)});
    FillPatch(details, 3, 4, 0, 1);
    FillPatch(details, 3, 4, 1, 1);
    details.SetWavingGrassSpeed(2.0f);
    details.SetWavingGrassAmount(0.25f);
    details.SetWavingGrassTint(ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    DetailRenderer& renderer = MakeRenderer(terrain, Vector3f(100, 0, -50), 3);
    // Seen from the renderer's position this is (128 - 100, 0.5, -14 + 50) = (28, 0.5, 36), the
    // middle of patch (3, 4), the one patch that holds objects.
    Camera& camera = MakeCamera(Vector3f(128, 0.5f, -14));
    renderer.Render(&camera, 10.0f, 5, 1.0f);

    std::vector<IntermediateRenderer*> queued = Queued(camera);
    ASSERT_EQ(queued.size(), 2u);
    for (IntermediateRenderer* draw : queued)
    {
        // The draws are told apart by their material, so the test does not depend on the order in
        // which the modes are queued.
        const bool lit = draw->GetMaterialInstanceID() == renderer.GetMaterial(kDetailMeshLit)->GetInstanceID();
        SCOPED_TRACE(lit ? "lit" : "grass");
        EXPECT_EQ(draw->GetLayer(), 5);
        EXPECT_EQ(draw->GetLightmapIndex(), 3);
        Matrix4x4f world;
        draw->GetWorldMatrix(world);
        EXPECT_EQ(world.GetPosition(), Vector3f(100, 0, -50));
        DrawProperties p = PropertiesOf(*draw);
        // The distance of 10 arrives squared as 100 and, in the w of the camera position, as its
        // inverse 1 / 100 = 0.01.
        EXPECT_EQ(p.maxDistanceSqr, 100.0f);
        EXPECT_TRUE(VectorNear(Xyz(p.cameraPosition), Vector3f(28, 0.5f, 36), 0));
        EXPECT_FLOAT_EQ(p.cameraPosition.w, 0.01f);
        EXPECT_EQ(p.waveAndDistance.x, renderer.GetWavePhase());
        EXPECT_FLOAT_EQ(p.waveAndDistance.y, 0.8f);
        // Meshes with their own normals do not wave.
        EXPECT_EQ(p.waveAndDistance.z, lit ? 0.0f : 1.5f);
        EXPECT_EQ(p.waveAndDistance.w, 100.0f);
        EXPECT_TRUE(VectorNear(Xyz(p.wavingTint), Vector3f(0.1f, 0.2f, 0.3f), 0));
        EXPECT_EQ(p.wavingTint.w, 0.4f);
        EXPECT_TRUE(VectorNear(Xyz(p.cameraRight), Vector3f(1, 0, 0), 1e-6f));
        EXPECT_TRUE(VectorNear(Xyz(p.cameraUp), Vector3f(0, 1, 0), 1e-6f));
        EXPECT_EQ(p.cameraRight.w, 0.0f);
        EXPECT_EQ(p.cameraUp.w, 0.0f);
    }
}

TEST_F(DetailRendererTest, CameraVectorsAreUnitAndUprightWhateverWayTheCameraLooks)
{
    struct Case
    {
        const char* what;
        Quaternionf rotation;
        Vector3f up, right;
    };
    // The up vector is the world's up made perpendicular to the view, and right follows from up
    // and the viewing direction. Tilted down by 45 degrees, up leans forward to (0, 0.707, 0.707).
    // Looking straight up or down, nothing of the world's up is left after that step, and a vector
    // of length zero cannot be normalized.
    const Case cases[] = {
        {"level", Quaternionf(), Vector3f(0, 1, 0), Vector3f(1, 0, 0)},
        {"turned to +x", Quaternionf(0, kCos45, 0, kCos45), Vector3f(0, 1, 0), Vector3f(0, 0, -1)},
        {"tilted down by 45 degrees", Quaternionf(0.38268343f, 0, 0, 0.92387953f), Vector3f(0, 0.70710678f, 0.70710678f),
         Vector3f(1, 0, 0)},
        // The world's up is the viewing axis: the camera's own up stands in for it.
        {"straight down", Quaternionf(kCos45, 0, 0, kCos45), Vector3f(0, 0, 1), Vector3f(1, 0, 0)},
        {"straight up", Quaternionf(-kCos45, 0, 0, kCos45), Vector3f(0, 0, -1), Vector3f(1, 0, 0)},
        {"straight down, turned", Quaternionf(0.5f, 0.5f, -0.5f, 0.5f), Vector3f(1, 0, 0), Vector3f(0, 0, -1)},
    };
    TerrainData& terrain = MakeGrassTerrain(kDetailMeshGrass);
    DetailRenderer& renderer = MakeRenderer(terrain);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Inside the grass of patch (3, 3): its draw is queued whichever way the camera looks.
        Camera& camera = MakeCamera(Vector3f(28, 0.5f, 28), c.rotation);
        renderer.Render(&camera, 30.0f, 0, 1.0f);
        std::vector<IntermediateRenderer*> queued = Queued(camera);
        ASSERT_FALSE(queued.empty());
        DrawProperties p = PropertiesOf(*queued[0]);
        EXPECT_TRUE(VectorNear(Xyz(p.cameraUp), c.up, 1e-5f));
        EXPECT_TRUE(VectorNear(Xyz(p.cameraRight), c.right, 1e-5f));
        EXPECT_NEAR(Magnitude(Xyz(p.cameraUp)), 1.0f, 1e-5f);
        EXPECT_NEAR(Magnitude(Xyz(p.cameraRight)), 1.0f, 1e-5f);
        // The camera takes its queue with it, so the next case starts with a new camera and an
        // empty queue.
        DestroyObjectImmediately(&camera.GetGameObject());
    }
}

TEST_F(DetailRendererTest, EveryCallAdvancesTheWaveAndDropsThePatchesItDidNotVisit)
{
    TerrainData& terrain = MakeGrassTerrain(kDetailMeshGrass);
    terrain.GetDetailDatabase().SetWavingGrassStrength(4.0f);
    DetailRenderer& renderer = MakeRenderer(terrain);
    Camera& near = MakeCamera(Vector3f(4, 0.5f, 4));
    Camera& far = MakeCamera(Vector3f(60, 0.5f, 60));
    // One frame of a fixed length.
    m_Time->SetCaptureFramerate(10);
    for (int i = 0; i < 3; i++)
        m_Time->Update();
    ASSERT_GT(m_Time->GetDeltaTime(), 0.0f);
    // With a frame of 0.1 seconds the step is 0.1 * 4 * 0.05 = 0.02. Both calls below fall into
    // the same frame and each adds a step, so the phase is 0.02 and then 0.04: it counts calls,
    // not frames.
    const float step = m_Time->GetDeltaTime() * 4.0f * 0.05f;

    renderer.Render(&near, 0.0f, 0, 1.0f);
    EXPECT_FLOAT_EQ(renderer.GetWavePhase(), step);
    // The near camera's patch is floor(4 / 8 + 0.5) = 1 each way, so the first call made entries
    // for patches 0 to 2. None of them is in reach of the far camera.
    EXPECT_NE(renderer.FindEntry(0, 0, kDetailMeshGrass), nullptr);
    renderer.Render(&far, 0.0f, 0, 1.0f);
    EXPECT_FLOAT_EQ(renderer.GetWavePhase(), 2 * step);
    // Only the far camera's patch is left: its own is (8, 8), past the grid, reach 1.
    EXPECT_EQ(renderer.FindEntry(0, 0, kDetailMeshGrass), nullptr);
    EXPECT_NE(renderer.FindEntry(7, 7, kDetailMeshGrass), nullptr);
    EXPECT_EQ(renderer.GetEntryCount(kDetailMeshGrass), 1u);
}

TEST_F(DetailRendererTest, AQueuedDrawKeepsItsMeshWhenItsPatchIsDroppedInTheSameFrame)
{
    struct Case
    {
        const char* what;
        bool secondCamera;
    };
    const Case cases[] = {{"the camera moved away", false}, {"another camera far away", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TerrainData& terrain = MakeGrassTerrain(kDetailMeshGrass);
        DetailRenderer& renderer = MakeRenderer(terrain);
        Camera& first = MakeCamera(Vector3f(4, 0.5f, 4));
        renderer.Render(&first, 0.0f, 0, 1.0f);
        std::vector<IntermediateRenderer*> queued = Queued(first);
        ASSERT_EQ(queued.size(), 1u);
        Mesh* mesh = queued[0]->GetMesh();
        ASSERT_NE(mesh, nullptr);
        // The ID is kept for the check at the end, when the mesh is deleted and its pointer may no
        // longer be used.
        const InstanceID meshID = mesh->GetInstanceID();

        // The next call leaves patch (0, 0) behind: its entry goes, its mesh waits for the draw.
        Camera* second = &first;
        if (c.secondCamera)
            second = &MakeCamera(Vector3f(60, 0.5f, 60));
        else
            first.GetGameObject().GetComponent<Transform>()->SetPosition(Vector3f(60, 0.5f, 60));
        renderer.Render(second, 0.0f, 0, 1.0f);
        EXPECT_EQ(renderer.FindEntry(0, 0, kDetailMeshGrass), nullptr);
        EXPECT_EQ(queued[0]->GetMesh(), mesh);
        EXPECT_EQ(Object::FindByInstanceID(meshID), mesh);
        // The first call built the neighbouring patches too, but did not queue them. Their meshes
        // can go at once with their entries, and just the one that a draw still points to has to
        // wait.
        EXPECT_EQ(renderer.GetRetiredMeshCount(), 1u);

        // Once the camera's queue lets go, the next call deletes the mesh.
        first.GetIntermediateRenderers().Release(0);
        if (c.secondCamera)
            second->GetIntermediateRenderers().Release(0);
        // Releasing the draws does not delete the mesh by itself; the renderer looks through its
        // retired meshes during a call.
        renderer.Render(second, 0.0f, 0, 1.0f);
        EXPECT_EQ(renderer.GetRetiredMeshCount(), 0u);
        EXPECT_EQ(Object::FindByInstanceID(meshID), nullptr);
    }
}

TEST_F(DetailRendererTest, ReloadingDropsMeshesSoThatTheNextCallBuildsThemAgain)
{
    TerrainData& terrain = MakeGrassTerrain(kDetailMeshGrass);
    DetailDatabase& details = terrain.GetDetailDatabase();
    DetailRenderer& renderer = MakeRenderer(terrain);
    Camera& camera = MakeCamera(Vector3f(28, 0.5f, 28));
    // Gives -1 both for a missing entry and for an entry without a mesh, so neither can pass for a
    // vertex count.
    auto vertices = [&](int x, int y) {
        const DetailPatchEntry* entry = renderer.FindEntry(x, y, kDetailMeshGrass);
        return entry != nullptr && entry->mesh != nullptr ? int(entry->mesh->GetVertexCount()) : -1;
    };
    renderer.Render(&camera, 0.0f, 0, 1.0f);
    EXPECT_EQ(vertices(3, 3), 64 * 4);

    // The density is baked in until the meshes are dropped.
    renderer.Render(&camera, 0.0f, 0, 0.5f);
    EXPECT_EQ(vertices(3, 3), 64 * 4);
    renderer.ReloadAllDetails();
    EXPECT_EQ(renderer.GetEntryCount(kDetailMeshGrass), 0u);
    renderer.Render(&camera, 0.0f, 0, 0.5f);
    for (int y = 3; y <= 5; y++)
        for (int x = 3; x <= 5; x++)
            EXPECT_EQ(vertices(x, y), 32 * 4) << x << ", " << y;

    // A layer edit: the user reloads the changed patches while it hears of the edit.
    MakeListeningUser(terrain);
    DetailTerrainListener() = [&](int flags) {
        // The reload has to happen inside the notice. The database clears the dirty flags once its
        // users have heard of the change, so a call made after the edit would find no patch to
        // drop.
        if (flags == kTerrainDetailLayersChanged)
            renderer.ReloadDirtyDetails();
    };
    const Mesh* untouched = renderer.FindEntry(3, 4, kDetailMeshGrass)->mesh;
    FillPatch(details, 4, 4, 0, 2);
    EXPECT_EQ(renderer.FindEntry(4, 4, kDetailMeshGrass), nullptr);
    EXPECT_EQ(renderer.FindEntry(3, 4, kDetailMeshGrass)->mesh, untouched);
    renderer.Render(&camera, 0.0f, 0, 0.5f);
    // Two objects per sample at half the density make one on each of the 64 samples. The patch
    // next to it kept its mesh with 32 objects.
    EXPECT_EQ(vertices(4, 4), 64 * 4);
    EXPECT_EQ(vertices(3, 4), 32 * 4);
}

TEST_F(DetailRendererTest, BillboardsAreDrawnOnlyWhenTheirShaderIsSupported)
{
    // The case without the shader has to come first, because the shader stays registered until the
    // test is torn down.
    for (bool supported : {false, true})
    {
        SCOPED_TRACE(supported);
        if (supported)
            ProvideBillboardShader();
        TerrainData& terrain = MakeGrassTerrain(kDetailBillboard, {{3, 3}});
        DetailRenderer& renderer = MakeRenderer(terrain);
        Camera& camera = MakeCamera(Vector3f(28, 0.5f, 20));
        renderer.Render(&camera, 20.0f, 0, 1.0f);
        // The camera is in reach of several patches, but just (3, 3) has any layer stored, and a
        // patch without layers gets no entry at all. This differs from a patch whose layers belong
        // to another mode, which gets an empty one.
        EXPECT_EQ(renderer.GetEntryCount(kDetailBillboard), supported ? 1u : 0u);
        EXPECT_EQ(Queued(camera).size(), supported ? 1u : 0u);
    }
}

TEST_F(DetailRendererTest, MissingCamerasDeadTerrainsAndHostileNumbersDrawNothingAndNeverFail)
{
    TerrainData& terrain = MakeGrassTerrain(kDetailMeshGrass);
    DetailRenderer& renderer = MakeRenderer(terrain);
    Camera& camera = MakeCamera(Vector3f(28, 0.5f, 28));
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float distance, density;
    };
    const Case cases[] = {{nan, 1}, {inf, 1}, {-inf, 1}, {-5, 1}, {1e30f, 1}, {5, nan}, {5, -1}, {5, 7}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.distance << " " << c.density);
        // Dropping the meshes makes each case build them again, so that the density is used as
        // well and not just the distance.
        renderer.ReloadAllDetails();
        renderer.Render(&camera, c.distance, 0, c.density);
        camera.GetIntermediateRenderers().Release(0);
    }
    renderer.Render(nullptr, 10.0f, 0, 1.0f);

    // A terrain without size and one without detail patches.
    terrain.GetHeightmap().SetSize(Vector3f(0, 0, 0));
    // Without the reload, patches built at the old size could still stand in for the ones this
    // call has to handle at size zero.
    renderer.ReloadAllDetails();
    renderer.Render(&camera, 10.0f, 0, 1.0f);
    terrain.GetDetailDatabase().SetDetailResolution(0, 8);
    renderer.Render(&camera, 10.0f, 0, 1.0f);
    // With a detail resolution of 0 there is no patch to visit, and the call also drops the
    // entries that earlier calls may have left.
    EXPECT_EQ(renderer.GetEntryCount(kDetailMeshGrass), 0u);
    camera.GetIntermediateRenderers().Release(0);

    // A renderer whose terrain data is gone.
    TerrainData& gone = MakeGrassTerrain(kDetailMeshGrass);
    DetailRenderer& orphan = MakeRenderer(gone);
    // The renderer refers to its terrain data through a PPtr, which is looked up by ID, so after
    // the deletion it finds nothing instead of following a stale pointer. Both calls below have to
    // cope with that.
    Object::DeleteObject(&gone);
    orphan.Render(&camera, 10.0f, 0, 1.0f);
    orphan.ReloadDirtyDetails();
    EXPECT_TRUE(Queued(camera).empty());
}

// On a drawing device, the shader of a mode is checked when the mode first has a patch to draw: the
// waving grass of this terrain, whose shader the game lacks, is logged once with its terrain data
// over two frames; the modes with nothing to draw are not.
TEST_F(DetailRendererTest, AMissingShaderOfAModeInUseIsLoggedOnceOnADrawingDevice)
{
    m_Device.SetRendererKind(0);
    TerrainData& terrain = MakeGrassTerrain(kDetailMeshGrass);
    DetailRenderer& renderer = MakeRenderer(terrain);
    Camera& camera = MakeCamera(Vector3f(28, 0.5f, 36));
    LogRecorder log;
    for (int frame = 0; frame < 2; frame++)
        renderer.Render(&camera, 0.0f, 0, 1.0f);
    EXPECT_EQ(log.Count("Shader 'Hidden/TerrainEngine/Details/WavingDoublePass' asked for by the details of terrain data '' "
                        "(instance ID " + std::to_string(terrain.GetInstanceID()) + ") was not found"),
              1);
    // The shorter text would match the message for any mode. The lit and billboard shaders are
    // missing here too, so a total of 1 shows that they were not reported.
    EXPECT_EQ(log.Count("asked for by"), 1);
}
