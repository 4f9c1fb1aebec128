// Terrain data: loading a 2049 x 2049 terrain through the persistent manager against reading the
// same file's bytes into memory (the ratio is printed at the end), and writing a 513 x 513 block of
// heights into it, with the patch errors computed at once and delayed. No physics SDK runs here,
// so the times leave out the physics height field. Detail patches: the mesh of one patch of grass
// quads or turned meshes, built as a patch comes within a camera's reach.
// Terrain drawing, per frame of a camera moving over the ground: the patch selection, levelling and
// mesh updates of a 2049 x 2049 terrain (goal: at most 1 ms), and 10,000 trees culled into mesh
// trees, single billboards and billboard leaves, queued on the camera of a recording device.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Benchmarks/RatioReporter.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Runtime/Terrain/TreeRenderer.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Fixtures/StoredTerrainData.h"
#include "Tests/Fixtures/TransferFixtures.h"

namespace
{
constexpr int kLevels = 7; // 2049 samples a side

// Writes the file once into a temporary folder that is removed at exit.
const std::string& GetTerrainFile()
{
    // The static initializer runs the lambda once per process; later calls return the same path,
    // so both file benchmarks read the same file.
    static std::string path = [] {
        EnsureSerializedFileTestClasses();
        std::string pattern = "/tmp/korvu_terrain_bench_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the
        // characters copied from the string come without their terminating zero.
        buffer.push_back(0);
        std::string folder = mkdtemp(buffer.data());
        std::string file = folder + "/level0";
        StoredTerrainData stored = StoredTerrainData::Flat(kLevels);
        stored.name = "Bench";
        // Scatters the heights repeatably over 0 to 32766, which fits int16_t. Samples 1, 2 and 3
        // become 13858, 27716 and 8807, so neighbours differ strongly.
        for (size_t i = 0; i < stored.heightmap.heights.size(); i++)
            stored.heightmap.heights[i] = int16_t((i * 2654435761u) % 32767);
        FixtureReferenceMapping mapping;
        SerializedFileWriter writer;
        TypeTree tree = GenerateFixtureTypeTree(stored, "TerrainData", kReadWriteFromSerializedFile);
        // The object is stored under identifier 1, the one BM_LoadTerrain asks for.
        writer.AddObjectBytes(1, ClassID::TerrainData, ClassID::TerrainData,
                              WriteFixtureBytes(stored, kReadWriteFromSerializedFile), &tree);
        writer.WriteFiles(file);
        // The exit handler is a plain function pointer and cannot capture, so the folder name must
        // be static. It is initialized before atexit is called, so it is destroyed only after the
        // handler has run.
        static std::string toRemove = folder;
        atexit([] { DeletePath(toRemove); });
        return file;
    }();
    return path;
}

void BM_LoadTerrain(benchmark::State& state)
{
    // Fetched before the loop, so writing the file is not timed even when this is the first
    // benchmark to need it.
    const std::string& file = GetTerrainFile();
    for (auto _ : state)
    {
        // A new manager for each iteration makes the load start from the file again. Its
        // construction and destruction both fall within the timing.
        StandalonePersistentManager manager(2);
        Object* terrain = Object::LoadByInstanceID(manager.GetInstanceIDFromPath(file, 1));
        benchmark::DoNotOptimize(terrain);
        // Deleting the loaded terrain is kept out of the measurement, which covers loading only.
        state.PauseTiming();
        if (terrain == nullptr)
            state.SkipWithError("the terrain did not load");
        else
            Object::DeleteObject(terrain);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadTerrain)->Unit(benchmark::kMillisecond);

void BM_ReadTerrainFileBytes(benchmark::State& state)
{
    const std::string& file = GetTerrainFile();
    for (auto _ : state)
    {
        // The string starts empty in each iteration, so the measured time includes allocating its
        // memory as well as reading.
        std::string bytes;
        ReadStringFromFile(bytes, file);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadTerrainFileBytes)->Unit(benchmark::kMillisecond);

// Argument: 1 to delay the patch errors (computed afterwards, outside the timing).
void BM_SetHeightsBlock(benchmark::State& state)
{
    const bool delayed = state.range(0) != 0;
    EnsureSerializedFileTestClasses();
    TerrainData* terrain = TerrainData::CreateForScript();
    Heightmap& heightmap = terrain->GetHeightmap();
    heightmap.SetResolution(2049);
    constexpr int kBlock = 513;
    std::vector<float> values(size_t(kBlock) * kBlock);
    for (size_t i = 0; i < values.size(); i++)
        values[i] = float(i % 1000) / 1000.0f;
    std::vector<int> computed;
    for (auto _ : state)
    {
        // The block of 513 samples a side starts at 700 and 900 and so ends at 1212 and 1412, well
        // inside the 2049 samples of the terrain.
        heightmap.SetHeights(700, 900, kBlock, kBlock, values.data(), values.size(), delayed);
        if (delayed)
        {
            state.PauseTiming();
            // Run after each write, so that delayed work does not pile up from one iteration to
            // the next.
            heightmap.ComputeDelayedLod(computed);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock * kBlock);
    Object::DeleteObject(terrain);
}
BENCHMARK(BM_SetHeightsBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A camera of an 800 x 600 window: the render manager gives its pixel rectangle.
Camera& MakeBenchmarkCamera()
{
    // Made once and shared by the benchmarks that fly over a terrain. Whatever one of them queues
    // on the camera therefore has to be released before the next frame.
    static Camera* camera = [] {
        RenderManager* manager = static_cast<RenderManager*>(Object::CreateByClassID(ClassID::RenderManager));
        // The manager is put in its slot and given its window before the camera is created.
        SetManagerSlot(kRenderManagerSlot, manager);
        manager->SetWindowRect(Rectf(0, 0, 800, 600));
        GameObject& cameraObject = CreateGameObjectWithComponents("Camera", 0, {"Transform", "Camera"});
        Camera* made = cameraObject.GetComponent<Camera>();
        // The diagonal of a 2048 x 2048 terrain is about 2,896, so the far plane does not cut off
        // ground that lies in view.
        made->SetFar(3000.0f);
        return made;
    }();
    return *camera;
}

// Where the camera is in frame i of a slow flight over the terrain, looking ahead and down.
void PlaceCamera(Camera& camera, int frame, float side)
{
    // The flight repeats after 2,000 frames, going from 0.1 to 0.9 of the side in x and from 0.3
    // to 0.7 in z. Frame 1000 with side 2048 gives t = 0.5 and the position (1024, 102.4, 1024).
    const float t = float(frame % 2000) / 2000.0f;
    Transform& transform = *camera.GetGameObject().GetComponent<Transform>();
    transform.SetPosition(Vector3f(side * (0.1f + 0.8f * t), side * 0.05f, side * (0.3f + 0.4f * t)));
    transform.SetLocalEulerAngles(Vector3f(20.0f, 60.0f, 0.0f));
}

void BM_TerrainPatchesPerFrame(benchmark::State& state)
{
    EnsureSerializedFileTestClasses();
    TerrainData* terrain = TerrainData::CreateForScript();
    Heightmap& heightmap = terrain->GetHeightmap();
    heightmap.SetResolution(2049);
    heightmap.SetSize(Vector3f(2048.0f, 300.0f, 2048.0f));
    std::vector<float> heights(size_t(2049) * 2049);
    for (int z = 0; z < 2049; z++)
        for (int x = 0; x < 2049; x++)
            heights[size_t(z) * 2049 + size_t(x)] =
                0.5f + 0.3f * std::sin(float(x) * 0.004f) * std::cos(float(z) * 0.005f) + 0.01f * std::sin(float(x + 3 * z) * 0.2f);
    heightmap.SetHeights(0, 0, 2049, 2049, heights.data(), heights.size(), false);
    Camera& camera = MakeBenchmarkCamera();
    TerrainRenderer renderer(terrain->GetInstanceID(), Vector3f(0, 0, 0), -1);
    int frame = 0;
    for (auto _ : state)
    {
        PlaceCamera(camera, frame++, 2048.0f);
        // The three steps together make one frame and run in the order of their numbers; the time
        // reported is their sum plus the camera move.
        renderer.RenderStep1(&camera, 0, 5.0f, 150.0f);
        renderer.RenderStep2();
        renderer.RenderStep3(&camera, 0, true);
        state.PauseTiming();
        // Empties the shared camera's queue outside the timing. Without it the queue would grow
        // with each iteration.
        camera.GetIntermediateRenderers().Release(0);
        state.ResumeTiming();
    }
    // The renderer's meshes are released before the terrain they were built from is deleted.
    renderer.ReleaseAllMeshes();
    Object::DeleteObject(terrain);
}
BENCHMARK(BM_TerrainPatchesPerFrame)->Unit(benchmark::kMicrosecond);

void BM_TreesCulledAndBatchedPerFrame(benchmark::State& state)
{
    EnsureSerializedFileTestClasses();
    RecordingGfxDevice device;
    SetGfxDevice(&device);
    // The capabilities are global, so they are saved here and put back at the end; otherwise the
    // change below would reach the benchmarks that run later.
    const GraphicsCapabilities savedCaps = gGraphicsCaps;
    gGraphicsCaps.hasRenderToTexture = true;

    TerrainData* terrain = TerrainData::CreateForScript();
    terrain->GetHeightmap().SetSize(Vector3f(2000.0f, 100.0f, 2000.0f));
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
    mesh->Reset();
    const Vector3f positions[4] = {{-2, 0, 0}, {2, 0, 0}, {-2, 8, 0}, {2, 8, 0}};
    // Two triangles that share the diagonal from corner 0 to corner 3 and together cover the 4 x 8
    // upright quad.
    const uint16_t quad[6] = {0, 2, 3, 0, 3, 1};
    mesh->SetVertices(positions, 4);
    mesh->SetIndices(quad, 6, 0, Mesh::k16BitIndices);
    // Has to follow SetVertices, since the bounds come from the vertices.
    mesh->RecalculateBounds();
    Material* material = Material::CreateWithString(
        "Shader \"Bench/Tree\" { Properties { _Color (\"\", Color) = (1,1,1,1) } SubShader { Pass { } } }", 0);
    GameObject& prefab = CreateGameObjectWithComponents("Tree", 0, {"Transform", "MeshFilter", "MeshRenderer"});
    prefab.GetComponent<MeshFilter>()->SetSharedMesh(mesh);
    // The slot has to exist before a material can be put in it, so the count is set first.
    prefab.GetComponent<MeshRenderer>()->SetMaterialCount(1);
    prefab.GetComponent<MeshRenderer>()->SetMaterialAt(PPtr<Material>(material), 0);
    TreePrototype prototype;
    prototype.prefab = PPtr<GameObject>(&prefab);
    TreeDatabase& trees = terrain->GetTreeDatabase();
    trees.SetTreePrototypes({prototype});
    for (int i = 0; i < 10000; i++)
    {
        TreeInstance tree;
        // Scatters the trees repeatably over 0 to just under 1. Tree 2 gets 5831 / 10007 = 0.583
        // and 9278 / 10009 = 0.927. No two trees share an x, because 7919 and 10007 have no common
        // factor and i stays below 10007. The largest product, 9999 * 104729, still fits an int.
        tree.position = Vector3f(float((i * 7919) % 10007) / 10007.0f, 0, float((i * 104729) % 10009) / 10009.0f);
        tree.widthScale = tree.heightScale = 1.0f;
        tree.color = tree.lightmapColor = Color32(255, 255, 255, 255);
        trees.GetInstances().push_back(tree);
    }
    // Called once the list is full, and before the renderer below is made from the terrain.
    trees.SetTreeInstances();

    Camera& camera = MakeBenchmarkCamera();
    TreeRenderer renderer(*terrain, Vector3f(0, 0, 0), -1);
    int frame = 0;
    size_t meshTrees = 0, billboards = 0;
    for (auto _ : state)
    {
        PlaceCamera(camera, frame++, 2000.0f);
        renderer.Render(camera, nullptr, 0, 60.0f, 800.0f, 20.0f, 150, 0);
        // The counts are summed over the frames because the number of trees in each group changes
        // as the camera moves.
        meshTrees += renderer.GetMeshTrees().size();
        billboards += renderer.GetSingleBillboards().size();
        state.PauseTiming();
        camera.GetIntermediateRenderers().Release(0);
        state.ResumeTiming();
    }
    // An average per frame; the lower limit of 1 avoids a division by zero when the loop did not
    // run.
    state.counters["meshTrees"] = double(meshTrees) / double(std::max<size_t>(1, size_t(frame)));
    state.counters["singleBillboards"] = double(billboards) / double(std::max<size_t>(1, size_t(frame)));

    // The prefab goes first, since its components refer to the material and the mesh deleted after
    // it.
    DestroyObjectImmediately(&prefab);
    Object::DeleteObject(material);
    Object::DeleteObject(mesh);
    Object::DeleteObject(terrain);
    gGraphicsCaps = savedCaps;
    // The device is a local object, so the global pointer to it must be cleared before the
    // function returns.
    SetGfxDevice(nullptr);
}
BENCHMARK(BM_TreesCulledAndBatchedPerFrame)->Unit(benchmark::kMicrosecond);

// Arguments: the render mode (0 billboards, 2 meshes turned and scaled) and the objects on each of
// a patch's 16 x 16 samples. One item is one patch mesh, built and deleted as a camera passes:
// the patches are built in turn and each deleted again when the next is built.
void BM_BuildDetailPatchMesh(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const int perSample = int(state.range(1));
    EnsureSerializedFileTestClasses();
    TerrainData* terrain = TerrainData::CreateForScript();
    Heightmap& heightmap = terrain->GetHeightmap();
    heightmap.SetResolution(513);
    heightmap.SetSize(Vector3f(1000.0f, 200.0f, 1000.0f));
    std::vector<float> heights(513u * 513u);
    for (size_t i = 0; i < heights.size(); i++)
        heights[i] = float((i * 2654435761u) % 1000u) / 1000.0f;
    heightmap.SetHeights(0, 0, 513, 513, heights.data(), heights.size(), false);

    Texture2D* texture = static_cast<Texture2D*>(Object::CreateByClassID(ClassID::Texture2D));
    texture->InitTexture(64, 64, kTexFormatRGBA32, Texture2D::kMipmapMask);
    DetailPrototype grass;
    grass.prototypeTexture = texture;
    grass.renderMode = mode;
    DetailDatabase& details = terrain->GetDetailDatabase();
    details.SetDetailPrototypes({grass});
    constexpr int kPatches = 8, kSamples = 16;
    details.SetDetailResolution(kPatches * kSamples, kSamples);
    // The layer is 8 * 16 = 128 samples a side, so 16,384 counts. At 8 objects per sample, a patch
    // of 256 samples asks for 2,048 objects.
    std::vector<int> counts(size_t(kPatches * kSamples) * size_t(kPatches * kSamples), perSample);
    details.SetLayer(0, 0, kPatches * kSamples, kPatches * kSamples, 0, counts.data(), counts.size());

    const Vector3f size = heightmap.GetSize();
    Mesh* previous = nullptr;
    int patch = 0;
    int64_t vertices = 0;
    for (auto _ : state)
    {
        // The running number is split into column and row: patch 13 is column 5, row 1.
        Mesh* mesh = details.CreatePatchMesh(patch % kPatches, patch / kPatches, size, mode, 1.0f);
        // The old mesh is deleted only after the new one is built, so two exist for a moment. The
        // deletion is part of the timed item.
        Object::DeleteObject(previous);
        previous = mesh;
        // A patch without a mesh counts as zero vertices.
        vertices += mesh != nullptr ? int64_t(mesh->GetVertexCount()) : 0;
        patch = (patch + 1) % (kPatches * kPatches);
    }
    // The loop leaves the last mesh undeleted, so it is deleted here.
    Object::DeleteObject(previous);
    state.SetItemsProcessed(state.iterations());
    state.counters["vertices/patch"] = benchmark::Counter(double(vertices) / double(std::max<int64_t>(state.iterations(), 1)));
    // The terrain's detail prototype points to the texture, so the terrain is deleted first.
    Object::DeleteObject(terrain);
    Object::DeleteObject(texture);
}
BENCHMARK(BM_BuildDetailPatchMesh)->Args({0, 1})->Args({0, 8})->Args({2, 4})->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered benchmarks exactly, as the reporter finds the times by
    // them.
    reporter.PrintRatio("loading a 2049 x 2049 terrain / reading the file's bytes", "BM_LoadTerrain",
                        "BM_ReadTerrainFileBytes");
    benchmark::Shutdown();
    return 0;
}
