// Culling a camera's view of 1,000, 10,000 and 100,000 renderer nodes of which half lie in the
// frustum (the other half behind the camera). After the first culling the visible renderers keep
// their visible records and the camera's visible list its capacity, so a culling should allocate
// nothing: the "allocations" counter gives the allocations per culling after warm-up. The threaded
// variant runs with the job scheduler, which tests lists of more than 10,000 nodes on its threads.
// The early-change variants walk 200,000 nodes, with a far plane that keeps one in twenty, where the
// first visible node's callback updates the bounds of one just ahead, as a script reacting to a
// visibility message would; their "tests" and "job_tests" counters give the node tests per node
// walked, on any thread and on the job scheduler's. The program ends with the threaded walks' times
// as ratios of the single-thread walks'.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Benchmarks/AllocationCounter.h"
#include "Benchmarks/BenchmarkEngine.h"
#include "Benchmarks/RatioReporter.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Threads/JobScheduler.h"

namespace
{
// A renderer with fixed world bounds and nothing to draw.
class BoundsRenderer : public BaseRenderer
{
public:
    explicit BoundsRenderer(const AABB& bounds) : BaseRenderer(kRendererMesh), m_Bounds(bounds) { m_SceneNode.renderer = this; }
    void Render(int, const ChannelAssigns&) override {}
    bool ApplyCustomProperties(int) override { return false; }
    void GetWorldMatrixAndInverse(Matrix4x4f& world, Matrix4x4f& inverse) override
    {
        world.SetTranslate(m_Bounds.GetCenter());
        inverse.SetTranslate(-m_Bounds.GetCenter());
    }
    void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) override
    {
        position = m_Bounds.GetCenter();
        rotation = Quaternionf();
    }
    void GetWorldMatrix(Matrix4x4f& matrix) override { matrix.SetTranslate(m_Bounds.GetCenter()); }
    void GetWorldAABB(AABB& result) override { result = m_Bounds; }
    void GetLocalAABB(AABB& result) override { result = AABB(Vector3f(0, 0, 0), m_Bounds.GetExtent()); }
    void UpdateTransformInfo(VisibleRecord& record, int flags) override
    {
        if (flags & VisibleRecord::kMatrixOutOfDate)
            GetWorldMatrix(record.worldMatrix);
        if (flags & VisibleRecord::kBoundsOutOfDate)
            GetLocalAABB(record.bounds);
    }
    void BecameVisible() override {}
    void BecameInvisible() override {}
    int GetLayer() override { return 0; }
    int GetMaterialCount() override { return 0; }
    PPtr<Material> GetMaterial(int) override { return PPtr<Material>(); }

private:
    AABB m_Bounds;
};

// The scene in slot 17 with count renderers: a grid of unit boxes, every other one behind the camera.
class GridScene
{
public:
    explicit GridScene(int count)
    {
        StartEngine();
        scene = static_cast<Scene*>(Object::CreateByClassID(ClassID::Scene));
        SetManagerSlot(kSceneSlot, scene);
        renderers.reserve(size_t(count));
        for (int i = 0; i < count; i++)
        {
            const float z = (i % 2 == 0 ? 1.0f : -1.0f) * (5.0f + float(i % 100));
            const float x = float((i / 100) % 8) - 4.0f;
            renderers.push_back(std::make_unique<BoundsRenderer>(AABB(Vector3f(x, 0.0f, z), Vector3f(0.5f, 0.5f, 0.5f))));
            scene->AddRenderer(renderers.back()->GetSceneNode());
        }
    }
    ~GridScene()
    {
        for (auto& renderer : renderers)
            scene->RemoveRenderer(renderer->GetSceneNode());
        SetManagerSlot(kSceneSlot, nullptr);
        Object::DeleteObject(scene);
    }
    GridScene(const GridScene&) = delete;
    GridScene& operator=(const GridScene&) = delete;

    // A 90-degree camera at the origin looking along +z.
    static Matrix4x4f Clip(float farPlane)
    {
        Matrix4x4f projection, view, clip;
        projection.SetPerspective(90.0f, 1.0f, 0.3f, farPlane);
        view.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        MultiplyMatrices4x4(projection, view, clip);
        return clip;
    }

    Scene* scene;
    std::vector<std::unique_ptr<BoundsRenderer>> renderers;
};

void CullRendererNodes(benchmark::State& state)
{
    const int count = int(state.range(0));
    GridScene grid(count);
    const Matrix4x4f clip = GridScene::Clip(1000.0f);
    const float offsets[kLayerCount] = {};
    VisibleNodeList visible;
    visible.reserve(200);
    Culler culler;
    int frame = 1;
    culler.Cull(CullingParameters(), clip, ~0u, offsets, nullptr, visible, false, frame);
    const size_t visibleCount = visible.size();

    long allocations = 0;
    for (auto _ : state)
    {
        ++frame;
        // As the camera does before each culling.
        visible.clear();
        gAllocations = 0;
        {
            CountAllocations counting;
            culler.Cull(CullingParameters(), clip, ~0u, offsets, nullptr, visible, false, frame);
        }
        allocations += gAllocations.load();
        benchmark::DoNotOptimize(visible.data());
    }
    state.counters["visible"] = double(visibleCount);
    state.counters["allocations"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    state.counters["per_node"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The culler's work for a passing node; the first of each walk first updates the bounds of a node
// just ahead of it.
struct EarlyChange
{
    Scene* scene;
    SceneNode* changed;
    VisibleNodeList* visible;
    bool done;
};

void NodeVisibleWithEarlyChange(void* userData, SceneNode& node, const Plane*, int frame, bool)
{
    EarlyChange& change = *static_cast<EarlyChange*>(userData);
    if (!change.done)
    {
        change.done = true;
        change.scene->UpdateRendererBounds(*change.changed);
    }
    change.scene->RefreshVisibleRecord(node, frame);
    change.visible->push_back(node.visibleRecord);
}

void CullWithEarlyChange(benchmark::State& state)
{
    GridScene grid(int(state.range(0)));
    // Far plane 10: about one node in twenty passes, so the tests weigh more than the callbacks.
    Plane planes[kPlaneFrustumCount];
    ExtractProjectionPlanes(GridScene::Clip(10.0f), planes);
    float farDistances[kLayerCount];
    for (float& distance : farDistances)
        distance = planes[kPlaneFrustumFar].d;
    VisibleNodeList visible;
    // Nodes 0 and 2 lie in the frustum.
    EarlyChange change{grid.scene, &grid.renderers[2]->GetSceneNode(), &visible, false};
    int frame = 1;
    size_t visibleCount = 0;
    const Scene::WalkTestCounts before = Scene::GetWalkTestCounts();
    for (auto _ : state)
    {
        ++frame;
        visible.clear();
        change.done = false;
        grid.scene->CullRendererNodes(CullingParameters(), &NodeVisibleWithEarlyChange, &change, planes, ~0u,
                                      farDistances, nullptr, false, frame);
        visibleCount = visible.size();
    }
    // Node tests per node walked: 1 when only the changed node is tested again.
    const Scene::WalkTestCounts after = Scene::GetWalkTestCounts();
    const double walked = double(state.iterations()) * double(state.range(0));
    state.counters["visible"] = double(visibleCount);
    state.counters["tests"] = double(after.tests - before.tests) / walked;
    state.counters["job_tests"] = double(after.jobTests - before.jobTests) / walked;
}

void BM_CullRendererNodesEarlyChange(benchmark::State& state)
{
    DestroyJobScheduler();
    CullWithEarlyChange(state);
}

void BM_CullRendererNodesEarlyChangeThreaded(benchmark::State& state)
{
    CreateJobScheduler();
    CullWithEarlyChange(state);
    DestroyJobScheduler();
}

void BM_CullRendererNodes(benchmark::State& state)
{
    DestroyJobScheduler();
    CullRendererNodes(state);
}

void BM_CullRendererNodesThreaded(benchmark::State& state)
{
    CreateJobScheduler();
    CullRendererNodes(state);
    DestroyJobScheduler();
}
}

BENCHMARK(BM_CullRendererNodes)->Arg(1000)->Arg(10001)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CullRendererNodesThreaded)->Arg(10001)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CullRendererNodesEarlyChange)->Arg(200000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CullRendererNodesEarlyChangeThreaded)->Arg(200000)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Plain names for a single run, medians for repetitions.
    for (const char* suffix : {"", "_median"})
        for (const char* nodes : {"10001", "100000"})
            reporter.PrintRatio((std::string("threaded walk / single-thread walk, ") + nodes + " nodes" + suffix).c_str(),
                                std::string("BM_CullRendererNodesThreaded/") + nodes + "/real_time" + suffix,
                                std::string("BM_CullRendererNodes/") + nodes + suffix);
    reporter.PrintRatio("threaded walk with an early change / single-thread walk with it, 200000 nodes",
                        "BM_CullRendererNodesEarlyChangeThreaded/200000/real_time",
                        "BM_CullRendererNodesEarlyChange/200000");
    return 0;
}
