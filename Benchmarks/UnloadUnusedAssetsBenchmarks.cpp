// Unused-asset collection over 100,000 loaded objects: 20,000 scene game objects, each with a
// transform and a component that references one of 20,000 assets, plus 20,000 assets nothing
// references. In one run those are flagged to stay, so everything is marked and nothing deleted;
// in the other they are re-created before each collection, which deletes them.

#include <benchmark/benchmark.h>

#include <vector>

#include "Benchmarks/BenchmarkEngine.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
constexpr int kSceneObjectCount = 20000;
// The scene holds 4 x 20,000 = 80,000 objects (game object, transform, renderer, asset), so these
// 20,000 are a fifth of the 100,000.
constexpr int kUnreferencedAssetCount = 20000;

// Class 35: an asset without references.
class BenchAsset : public NamedObject
{
public:
    typedef NamedObject Super;
    static constexpr int kClassID = 35;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "BenchAsset"; }
    int GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel& label, CreationMode mode) { return ProduceObjectOfClass<BenchAsset>(label, mode); }
    BenchAsset(MemoryLabel& label, CreationMode mode) : NamedObject(label, mode) {}
};

// Class 37: a component with one reference.
class BenchRenderer : public Component
{
public:
    typedef Component Super;
    static constexpr int kClassID = 37;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "BenchRenderer"; }
    int GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel& label, CreationMode mode) { return ProduceObjectOfClass<BenchRenderer>(label, mode); }
    BenchRenderer(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}
    DECLARE_OBJECT_SERIALIZE()
public:
    PPtr<Object> material;
};

// The base class's data goes first, then the one reference, under the name "m_Material".
template<class TransferFunction>
void BenchRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(material, "m_Material");
}
IMPLEMENT_OBJECT_SERIALIZE(BenchRenderer)

template<class T>
T* New()
{
    // The class number picks what is created, so the cast holds only if T is registered under its
    // own kClassID. MakeScene therefore registers both bench classes before anything calls New on
    // them.
    T* object = static_cast<T*>(Object::CreateByClassID(T::kClassID));
    object->Reset();
    return object;
}

// No object refers to these assets; the returned vector holds plain pointers and keeps nothing
// alive. The flags alone decide whether a collection spares them.
std::vector<Object*> MakeUnreferencedAssets(int hideFlags)
{
    std::vector<Object*> assets;
    for (int i = 0; i < kUnreferencedAssetCount; i++)
    {
        assets.push_back(New<BenchAsset>());
        assets.back()->SetHideFlags(hideFlags);
    }
    return assets;
}

// The scene: built once per process.
void MakeScene()
{
    // Both benchmarks call this in one process, and a second pass would double the scene and
    // register the classes again.
    static bool made = false;
    if (made)
        return;
    StartEngine();
    // The two classes are registered before the class registry is initialised and the message
    // tables are built, and all of that precedes the first object of either class.
    RegisterClassOfType<BenchAsset>();
    RegisterClassOfType<BenchRenderer>();
    Object::InitializeClassRegistry();
    GetMessageHandler().BuildTables();
    for (int i = 0; i < kSceneObjectCount; i++)
    {
        GameObject* gameObject = New<GameObject>();
        // Both components are attached before Activate, so the game object is complete when it
        // becomes active.
        gameObject->AddComponentInternal(New<Transform>());
        BenchRenderer* renderer = New<BenchRenderer>();
        gameObject->AddComponentInternal(renderer);
        gameObject->Activate();
        // This reference is all that sets these assets apart from the unreferenced ones, and it is
        // what keeps them through a collection.
        renderer->material.SetObject(New<BenchAsset>());
    }
    made = true;
}

void BM_UnloadUnusedAssetsNothingToFree(benchmark::State& state)
{
    MakeScene();
    std::vector<Object*> kept = MakeUnreferencedAssets(4);
    // Counted once, after the kept assets exist and before the timed loop, so it gives the number
    // of objects each collection has to go through.
    state.counters["objects"] = double(Object::FindAllDerivedObjects(ClassID::Object, nullptr));
    for (auto _ : state)
        UnloadUnusedAssets(true);
    // The collections left these alive, so they are deleted by hand; otherwise they would add
    // 20,000 objects to whatever benchmark runs next.
    for (Object* asset : kept)
        Object::DeleteObject(asset);
}
BENCHMARK(BM_UnloadUnusedAssetsNothingToFree)->Unit(benchmark::kMillisecond);

void BM_UnloadUnusedAssetsFreeingAFifth(benchmark::State& state)
{
    MakeScene();
    for (auto _ : state)
    {
        state.PauseTiming();
        // The returned pointers are dropped at once, since the collection below deletes what they
        // point to. Creating the assets while timing is paused leaves only the collection in the
        // result, and every iteration starts with the same number of objects.
        MakeUnreferencedAssets(0);
        state.ResumeTiming();
        UnloadUnusedAssets(true);
    }
}
BENCHMARK(BM_UnloadUnusedAssetsFreeingAFifth)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
