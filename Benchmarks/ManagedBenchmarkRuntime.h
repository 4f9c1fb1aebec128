#pragma once
// Managed-runtime start-up for the benchmarks that time script loops: the runtime starts once per process
// on a fresh data folder, and the benchmark's class comes from the test assembly. A missing runtime or
// class aborts, since no figure measured without them would mean anything.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <string>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Mono/MonoManager.h"
#include "Tests/Fixtures/ManagedTestRuntime.h"

inline MonoClass* StartManagedBenchmarkClass(const char* className)
{
    static MonoManager* manager = [] {
        RegisterAllClasses();
        Object::InitializeClassRegistry();
        GetMessageHandler().InitializeMessageIDs();
        char pattern[] = "/tmp/korvu_managed_bench_XXXXXX";
        std::string data = mkdtemp(pattern);
        LayOutManagedTestDataFolder(data, KORVU_BENCH_MANAGED_DIR, KORVU_BENCH_MONO_SHIM);
        return StartManagedTestRuntime(data);
    }();
    if (manager == nullptr)
        abort();
    MonoClass* klass = manager->GetScriptClass("KorvuTests.dll", "KorvuTests", className);
    if (klass == nullptr)
        abort();
    return klass;
}

// Times a static managed method of the test class that takes one int and loops that many times; it is
// invoked once per benchmark iteration with `count`.
inline void RunManagedLoop(benchmark::State& state, const char* className, const char* methodName, int32_t count)
{
    MonoClass* klass = StartManagedBenchmarkClass(className); // binds the runtime's entry points first
    MonoMethod* method = MonoEntryPoints.mono_class_get_method_from_name(klass, methodName, 1);
    if (method == nullptr)
        abort();
    void* arguments[] = {&count};
    for (auto _ : state)
    {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(MonoEntryPoints.mono_runtime_invoke(method, nullptr, arguments, &exception));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
