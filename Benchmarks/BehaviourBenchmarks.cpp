// Ticking the update list with 100,000 empty behaviours spread over a few execution orders, and
// queuing and running one-shot delayed calls. Heap allocations are counted through a replaced
// global operator new: both should allocate nothing per tick or per call once warmed up. The
// "per_behaviour" and "per_call" counters give the time per item; "allocs_per_tick" and
// "allocs_per_call" the heap allocations.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameTime.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"

namespace
{
std::atomic<uint64_t> gAllocations{0};
}

// The replacements pair malloc with free; GCC cannot see that the library's own calls go through
// them too and warns about a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](size_t size)
{
    return operator new(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, size_t) noexcept
{
    std::free(memory);
}

namespace
{
constexpr int kBehaviourCount = 100000;
constexpr int kOrderCount = 4;

int gUpdates = 0;

// Class 10: does nothing in its update but count; registers straight into the update list.
class EmptyBehaviour : public Behaviour
{
public:
    typedef Behaviour Super;
    static constexpr int kClassID = 10;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "EmptyBehaviour"; }
    static Object* Produce(MemoryLabel& label, CreationMode mode) { return ProduceObjectOfClass<EmptyBehaviour>(label, mode); }
    int GetClassID() const override { return kClassID; }
    EmptyBehaviour(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode) {}

    void Update() override { gUpdates++; }
    void Join(int32_t order) { GetUpdateList().AddBehaviour(m_Node, order); }

protected:
    void RegisterForUpdates() override {}
    void UnregisterFromUpdates() override {}

private:
    BehaviourListNode m_Node{this};
};

void EnsureClasses()
{
    static bool done = false;
    if (done)
        return;
    RegisterAllClasses();
    RegisterClassOfType<EmptyBehaviour>();
    Object::InitializeClassRegistry();
    CreateBehaviourUpdateLists();
    done = true;
}

void BM_TickEmptyBehaviours(benchmark::State& state)
{
    EnsureClasses();
    std::vector<EmptyBehaviour*> behaviours;
    behaviours.reserve(kBehaviourCount);
    for (int i = 0; i < kBehaviourCount; i++)
    {
        behaviours.push_back(static_cast<EmptyBehaviour*>(Object::CreateByClassID(EmptyBehaviour::kClassID)));
        behaviours.back()->Join(i % kOrderCount - 1);
    }
    GetUpdateList().Tick(); // integrates the pending nodes
    gUpdates = 0;
    uint64_t allocationsBefore = gAllocations.load();
    for (auto _ : state)
        GetUpdateList().Tick();
    uint64_t allocations = gAllocations.load() - allocationsBefore;
    if (gUpdates != kBehaviourCount * int(state.iterations()))
        state.SkipWithError("not every behaviour ran once per tick");
    state.counters["per_behaviour"] =
        benchmark::Counter(double(state.iterations()) * kBehaviourCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_tick"] = double(allocations) / double(state.iterations());
    for (EmptyBehaviour* behaviour : behaviours)
        Object::DeleteObject(behaviour);
}
BENCHMARK(BM_TickEmptyBehaviours)->Unit(benchmark::kMicrosecond);

int gCalls = 0;
void CountCall(Object*, void*)
{
    gCalls++;
}

// 1,000 one-shot calls on one object, queued and then all run by one update.
void BM_DelayedCallsQueueAndRun(benchmark::State& state)
{
    EnsureClasses();
    constexpr int kCalls = 1000;
    DelayedCallManager* manager = static_cast<DelayedCallManager*>(Object::CreateByClassID(ClassID::DelayedCallManager));
    Object* target = Object::CreateByClassID(EmptyBehaviour::kClassID);
    // Warm-up: the pool's chunks exist before counting.
    for (int i = 0; i < kCalls; i++)
        manager->AddDelayedCall(&CountCall, target, float(i % 7) - 8.0f);
    manager->Update(DelayedCallManager::kRunDynamicFrameRate);
    gCalls = 0;
    uint64_t allocationsBefore = gAllocations.load();
    for (auto _ : state)
    {
        for (int i = 0; i < kCalls; i++)
            manager->AddDelayedCall(&CountCall, target, float(i % 7) - 8.0f);
        manager->Update(DelayedCallManager::kRunDynamicFrameRate);
    }
    uint64_t allocations = gAllocations.load() - allocationsBefore;
    if (gCalls != kCalls * int(state.iterations()))
        state.SkipWithError("not every call ran");
    state.counters["per_call"] =
        benchmark::Counter(double(state.iterations()) * kCalls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_call"] = double(allocations) / (double(state.iterations()) * kCalls);
    Object::DeleteObject(manager);
    Object::DeleteObject(target);
}
BENCHMARK(BM_DelayedCallsQueueAndRun)->Unit(benchmark::kMicrosecond);
}
