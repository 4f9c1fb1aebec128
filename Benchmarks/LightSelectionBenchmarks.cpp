// Per-object light selection for a frame: 1,000 renderers against 8 lights (a directional light,
// point and spot lights spread over the scene), in forward and vertex-lit form. The light buffers
// are reused from frame to frame, so a frame allocates nothing once they have grown.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Benchmarks/AllocationCounter.h"
#include "Benchmarks/BenchmarkEngine.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GfxNullDevice.h"
#include "Runtime/Graphics/Transform.h"

namespace
{
// SelectionBench builds the scene, and its two frame methods ask the light manager for the lights
// of each object in turn. RunFrames runs one frame untimed to grow the buffers, then times the
// rest and reports allocations and buffer growth.
constexpr int kObjectCount = 1000;

// record.node is set to point at the node in the same element, so an element must not be copied or
// moved after set-up.
struct Object3D
{
    SceneNode node;
    VisibleRecord record{};
};

struct SelectionBench
{
    SelectionBench()
    {
        StartEngine();
        SetGfxDevice(&device);
        settings = static_cast<RenderSettings*>(Object::CreateByClassID(ClassID::RenderSettings));
        settings->Reset();
        SetManagerSlot(kRenderSettingsSlot, settings);
        // A 10 x 10 x 10 grid of objects 2 apart, lit by lights spread through it.
        const int types[8] = {kLightDirectional, kLightPoint, kLightPoint, kLightPoint, kLightPoint, kLightSpot, kLightSpot, kLightSpot};
        // Light 0 sits at (3, 9, 3) and light 7 at (17, 9, 9): x rises by 2 per light while z
        // cycles through 3, 9 and 15.
        for (int i = 0; i < 8; i++)
        {
            GameObject& gameObject = CreateGameObjectWithComponents("Light", 0, {"Transform", "Light"});
            gameObjects.push_back(&gameObject);
            Light& light = *gameObject.GetComponent<Light>();
            light.SetType(types[i]);
            light.SetRange(8.0f);
            gameObject.GetComponent<Transform>()->SetPosition(Vector3f(float(i * 2 + 3), 9.0f, float(i % 3) * 6.0f + 3.0f));
        }
        objects.reset(new Object3D[kObjectCount]);
        for (int i = 0; i < kObjectCount; i++)
        {
            // The digits of i give the cell: i = 345 becomes x = 5, y = 4, z = 3, which is
            // position (10, 8, 6).
            const Vector3f position(float(i % 10) * 2.0f, float(i / 10 % 10) * 2.0f, float(i / 100) * 2.0f);
            Object3D& object = objects[size_t(i)];
            object.node.worldAABB = AABB(position, Vector3f(0.5f, 0.5f, 0.5f));
            object.record.worldMatrix.SetIdentity();
            object.record.worldMatrix.SetPosition(position);
            object.record.invScale = 1.0f;
            // This box stays at the origin because worldMatrix carries the position, whereas the
            // node's box above is already placed in the world.
            object.record.bounds = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
            object.record.node = &object.node;
        }
    }
    ~SelectionBench()
    {
        // The lights are destroyed while the settings that own the light manager still exist. The
        // slot is emptied before the settings are deleted, so it never holds a dangling pointer.
        for (GameObject* gameObject : gameObjects)
            DestroyObjectImmediately(gameObject);
        SetManagerSlot(kRenderSettingsSlot, nullptr);
        Object::DeleteObject(settings);
        SetGfxDevice(nullptr);
    }
    void ForwardFrame()
    {
        // Starting empty each frame keeps the buffer from growing with the iteration count and
        // makes its used size that of one frame.
        out.Clear();
        LightManager& manager = settings->GetLightManager();
        for (int i = 0; i < kObjectCount; i++)
            manager.GetForwardLightsForObject(objects[size_t(i)].record, false, false, 4, false, ambient, out, scratch);
    }
    void VertexLitFrame()
    {
        out.Clear();
        LightManager& manager = settings->GetLightManager();
        for (int i = 0; i < kObjectCount; i++)
            manager.GetVertexLightsForObject(objects[size_t(i)].record, false, out, scratch);
    }

    NullGfxDevice device;
    RenderSettings* settings = nullptr;
    std::vector<GameObject*> gameObjects;
    std::unique_ptr<Object3D[]> objects;
    LightListBuffer out{8192};
    LightListBuffer scratch{8192};
    ColorRGBA ambient{0.2f, 0.2f, 0.2f, 1.0f};
};

// The frame method is a template argument, so the compiler knows the target of the call and need
// not go through a run-time pointer.
template<void (SelectionBench::*Frame)()>
void RunFrames(benchmark::State& state)
{
    SelectionBench bench;
    (bench.*Frame)(); // the buffers grow to a frame's size
    // Read after the warm-up frame, as is the allocation count below, so growth during that frame
    // is not reported.
    const size_t capacity = bench.out.GetCapacity();
    const long before = gAllocations.load();
    {
        CountAllocations counting;
        for (auto _ : state)
            (bench.*Frame)();
    }
    // An average over all frames: 5 allocations in 1000 frames show as 0.005, so only an exact 0
    // means there were none.
    state.counters["allocations/frame"] = benchmark::Counter(double(gAllocations.load() - before) / double(state.iterations()));
    // This is 0 or 1, not a count: it tells whether the capacity changed at all during the timed
    // frames.
    state.counters["buffer growths"] = double(bench.out.GetCapacity() != capacity);
    state.counters["bytes/frame"] = double(bench.out.GetUsed());
    // One item is one object, so the reported rate is objects per second rather than frames.
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
}

void BM_ForwardLightSelection1000Renderers8Lights(benchmark::State& state)
{
    RunFrames<&SelectionBench::ForwardFrame>(state);
}
BENCHMARK(BM_ForwardLightSelection1000Renderers8Lights);

void BM_VertexLightSelection1000Renderers8Lights(benchmark::State& state)
{
    RunFrames<&SelectionBench::VertexLitFrame>(state);
}
BENCHMARK(BM_VertexLightSelection1000Renderers8Lights);
} // namespace

BENCHMARK_MAIN();
