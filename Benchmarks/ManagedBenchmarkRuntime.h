#pragma once
// Managed-runtime start-up for the benchmarks that time script loops: the runtime starts once per process
// on a fresh data folder, and the benchmark's class comes from the test assembly. A missing runtime or
// class aborts, since no figure measured without them would mean anything.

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
