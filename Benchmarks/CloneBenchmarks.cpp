// Cloning throughput: instantiating a hierarchy of 1,000 objects (500 game objects with a
// transform each, four children per node), which copies every object through the block store,
// remaps every reference and runs every after-load call.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "Benchmarks/BenchmarkEngine.h"
#include "Runtime/BaseClasses/CloneObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/Transform.h"

namespace
{
// Builds one tree of game objects, then times InstantiateObject on its root. MakeNode creates and
// links each node, and DeleteHierarchy removes every copy while the timer is paused, so memory
// does not grow with the iterations. The source tree stays untouched during the loop and is
// deleted the same way at the end.
constexpr int kGameObjectCount = 500;
constexpr int kChildrenPerNode = 4;

Transform* MakeNode(Transform* parent, int index)
{
    GameObject* go = static_cast<GameObject*>(Object::CreateByClassID(ClassID::GameObject));
    go->Reset();
    go->SetName("node");
    Transform* transform = static_cast<Transform*>(Object::CreateByClassID(ClassID::Transform));
    transform->Reset();
    go->AddComponentInternal(transform);
    go->Activate();
    transform->SetLocalPosition(Vector3f(0.1f * float(index), 0.2f, 0.3f));
    if (parent != nullptr)
        transform->SetParent(parent, false);
    return transform;
}

// Deletes a hierarchy: components before their game objects.
void DeleteHierarchy(Object* root)
{
    // Uses the collection step of cloning to find the objects, so what is deleted matches what a
    // clone of this root covers.
    CloneObjectList objects;
    CollectObjectsToClone(root, objects);
    std::stable_partition(objects.begin(), objects.end(),
                          [](Object* object) { return !object->IsDerivedFrom(ClassID::GameObject); });
    for (Object* object : objects)
        Object::DeleteObject(object);
}

void BM_InstantiateHierarchy(benchmark::State& state)
{
    StartEngine();
    std::vector<Transform*> nodes;
    nodes.push_back(MakeNode(nullptr, 0));
    // Fills the tree level by level: nodes 1 to 4 go under node 0, and node 5 under (5 - 1) / 4 =
    // 1. The parent's index is always below i, so the parent already exists.
    for (int i = 1; i < kGameObjectCount; i++)
        nodes.push_back(MakeNode(nodes[size_t((i - 1) / kChildrenPerNode)], i));
    GameObject* root = nodes[0]->GetGameObjectPtr();

    for (auto _ : state)
    {
        Object* copy = InstantiateObject(root);
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        DeleteHierarchy(copy);
        state.ResumeTiming();
    }
    // Each node counts as two objects, the game object and its transform: 1000 per iteration.
    state.SetItemsProcessed(state.iterations() * kGameObjectCount * 2);
    DeleteHierarchy(root);
}
BENCHMARK(BM_InstantiateHierarchy)->Unit(benchmark::kMicrosecond);
}
