// Transform hierarchy throughput: moving the root of 10,000 transforms hanging in chains of depth
// 40 (every game object is notified, every cache invalidated), then reading each leaf's world
// matrix. The caches make every matrix of the hierarchy computed once per move.

#include <benchmark/benchmark.h>

#include <vector>

#include "Benchmarks/BenchmarkEngine.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/Transform.h"

namespace
{
constexpr int kTransformCount = 10000;
constexpr int kChainDepth = 40;

Transform* MakeObject(Transform* parent, float phase)
{
    GameObject* go = static_cast<GameObject*>(Object::CreateByClassID(ClassID::GameObject));
    go->Reset();
    go->SetName("node");
    Transform* transform = static_cast<Transform*>(AddComponentToGameObject(*go, ClassID::Transform));
    go->Activate();
    transform->SetLocalTRS(Vector3f(0.1f, 0.2f * phase, 0.05f), EulerToQuaternion(Vector3f(0.01f, 0.02f * phase, 0)),
                           Vector3f(1, 1, 1));
    if (parent != nullptr)
        transform->SetParent(parent, false);
    return transform;
}

// A root with kTransformCount / kChainDepth chains of kChainDepth transforms below it.
struct Hierarchy
{
    Transform* root = nullptr;
    std::vector<Transform*> leaves;

    Hierarchy()
    {
        StartEngine();
        root = MakeObject(nullptr, 0);
        for (int chain = 0; chain < kTransformCount / kChainDepth; chain++)
        {
            Transform* parent = root;
            for (int depth = 0; depth < kChainDepth; depth++)
                parent = MakeObject(parent, float(chain % 7));
            leaves.push_back(parent);
        }
    }
};

Hierarchy& GetHierarchy()
{
    static Hierarchy hierarchy;
    return hierarchy;
}
}

static void BM_MoveRootAndReadLeafMatrices(benchmark::State& state)
{
    Hierarchy& h = GetHierarchy();
    float x = 0;
    for (auto _ : state)
    {
        x += 0.001f;
        h.root->SetLocalPosition(Vector3f(x, 0, 0));
        float sum = 0;
        for (Transform* leaf : h.leaves)
        {
            Matrix4x4f m;
            leaf->CalculateLocalToWorldMatrix(m);
            sum += m[12];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (kTransformCount + 1));
}
BENCHMARK(BM_MoveRootAndReadLeafMatrices)->Unit(benchmark::kMicrosecond);

// Notification and invalidation alone.
static void BM_MoveRoot(benchmark::State& state)
{
    Hierarchy& h = GetHierarchy();
    float x = 0;
    for (auto _ : state)
    {
        x += 0.001f;
        h.root->SetLocalPosition(Vector3f(x, 0, 0));
    }
    state.SetItemsProcessed(state.iterations() * (kTransformCount + 1));
}
BENCHMARK(BM_MoveRoot)->Unit(benchmark::kMicrosecond);

// Reading the leaves again while every cache is valid.
static void BM_ReadCachedLeafMatrices(benchmark::State& state)
{
    Hierarchy& h = GetHierarchy();
    h.root->SetLocalPosition(Vector3f(1, 0, 0));
    for (auto _ : state)
    {
        float sum = 0;
        for (Transform* leaf : h.leaves)
        {
            Matrix4x4f m;
            leaf->CalculateLocalToWorldMatrix(m);
            sum += m[12];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(h.leaves.size()));
}
BENCHMARK(BM_ReadCachedLeafMatrices)->Unit(benchmark::kMicrosecond);
