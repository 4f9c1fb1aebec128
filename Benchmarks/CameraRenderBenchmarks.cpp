// One camera frame of 1,000 cubes (mesh filters and mesh renderers) with 10 flat-colour materials
// on the OpenGL device over a dispatch table that executes nothing: the CPU time of culling, the
// render queues, the material passes and the draws per frame, and the GL calls they make.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Benchmarks/BenchmarkEngine.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Fixtures/BuiltinResourcesWriter.h"
#include "Tests/OpenGL/RecordingGL.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Builds a scene in code, renders it once to warm up, then times further frames and reports the GL
// calls each one makes. The counting dispatch table goes into gGL before the device is created,
// and the scene and render manager go into their slots before any object is made. Cubes share one
// mesh and take the materials in turn, and a single camera looks at them. Teardown runs backwards:
// objects, materials, mesh, managers, device, and last the saved dispatch table.
void BM_FrameOf1000CubesWith10Materials(benchmark::State& state)
{
    StartEngine();
    long long calls = 0;
    const GLDispatch saved = gGL;
    gGraphicsCaps = GraphicsCapabilities();
    gGraphicsCaps.maxTexUnits = 4;
    gGraphicsCaps.maxTexCoords = 4;
    gGraphicsCaps.hasMultitexture = true;
    gGraphicsCaps.hasVBO = true;
    // The table keeps the address of the local counter, so gGL must be restored before this
    // function returns.
    gGL = MakeNonExecutingGLDispatch(&calls);
    SetGfxDevice(new GfxDeviceGL());

    Scene* scene = static_cast<Scene*>(Object::CreateByClassID(ClassID::Scene));
    SetManagerSlot(kSceneSlot, scene);
    RenderManager* manager = static_cast<RenderManager*>(Object::CreateByClassID(ClassID::RenderManager));
    SetManagerSlot(kRenderManagerSlot, manager);
    manager->SetWindowRect(Rectf(0, 0, 800, 600));

    Mesh* cube = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
    cube->Reset();
    BuildPrimitiveMesh(*cube, 3);
    std::vector<Material*> materials;
    // Each material is made from its own shader source, so the ten differ in shader name and in
    // the red value: i = 3 gives Flat3 with 0.3.
    for (int i = 0; i < 10; i++)
        materials.push_back(Material::CreateWithString(
            Format("Shader \"Bench/Flat%d\" { SubShader { Pass { Color (%g, 0.5, 0.5, 1) } } }", i, 0.1 * i), 0));
    std::vector<GameObject*> gameObjects;
    for (int i = 0; i < 1000; i++)
    {
        GameObject& cubeObject = CreateGameObjectWithComponents("Cube", 0, {"Transform", "MeshFilter", "MeshRenderer"});
        // 40 columns by 25 rows give each cube its own place: i = 999 lands at x = 39 - 20 = 19, y
        // = 24 - 12 = 12.
        cubeObject.GetComponent<Transform>()->SetPosition(Vector3f(float(i % 40) - 20.0f, float(i / 40 % 25) - 12.0f, 40.0f));
        cubeObject.GetComponent<MeshFilter>()->SetSharedMesh(cube);
        MeshRenderer& renderer = *cubeObject.GetComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        // Neighbours in creation order have different materials, 100 cubes for each, so any
        // grouping by material is left to the renderer.
        renderer.SetMaterialAt(materials[size_t(i % 10)], 0);
        gameObjects.push_back(&cubeObject);
    }
    GameObject& cameraObject = CreateGameObjectWithComponents("Camera", 0, {"Transform", "Camera"});
    Camera& camera = *cameraObject.GetComponent<Camera>();
    camera.SetClearFlags(kCameraClearSolidColor);
    gameObjects.push_back(&cameraObject);

    auto frame = [&] {
        Renderer::UpdateQueuedRenderers();
        manager->RenderScreenCameras();
    };
    frame(); // uploads the mesh and builds the passes' device objects once
    // Read here because the camera is destroyed before the function ends. Nothing moves between
    // frames, so the number holds for the timed ones too.
    const size_t visible = camera.GetVisibleNodes().size();
    // Drops the calls of the set-up and the first frame, so that the average covers timed frames
    // only.
    calls = 0;
    for (auto _ : state)
        frame();
    state.counters["visible"] = double(visible);
    state.counters["GLCallsPerFrame"] = double(calls) / double(state.iterations());

    for (auto it = gameObjects.rbegin(); it != gameObjects.rend(); ++it)
        DestroyObjectImmediately(*it);
    for (Material* material : materials)
    {
        // The shader has to be fetched while the material still exists.
        Shader* shader = material->GetShader();
        Object::DeleteObject(material);
        Object::DeleteObject(shader);
    }
    Object::DeleteObject(cube);
    // The slot is emptied before the delete, so it never holds a dangling pointer.
    SetManagerSlot(kRenderManagerSlot, nullptr);
    Object::DeleteObject(manager);
    SetManagerSlot(kSceneSlot, nullptr);
    Object::DeleteObject(scene);
    // Goes before the restore of gGL, so that calls the device makes through gGL while closing
    // still reach the table it worked with.
    DestroyGfxDevice();
    gGL = saved;
}
}

BENCHMARK(BM_FrameOf1000CubesWith10Materials)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
