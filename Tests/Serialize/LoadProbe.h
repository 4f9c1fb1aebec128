#pragma once
// Test classes whose loading steps are recorded, for the threaded-loading and background-loading
// tests, and a fixture with a fresh data folder and writers of files made of them.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/Mutex.h"

class SerializedFileWriter;

// What the probes did, in order, from every thread.
struct LoadProbeEvent
{
    enum Kind
    {
        kReadOnLoadingThread, // Object::AfterReadOnLoadingThread
        kAfterLoad,
        kDestroyed,
    };
    Kind kind;
    int32_t value;  // the probe's m_Value
    int mode;       // the after-load mode
    bool onMainThread;
};

class LoadProbeLog
{
public:
    // Forgets the events and the hooks.
    static void Clear();
    static void ClearEvents();
    static void Add(const LoadProbeEvent& event);
    static std::vector<LoadProbeEvent> Events();
    // The values of the events of one kind, in order.
    static std::vector<int32_t> Values(LoadProbeEvent::Kind kind);
    // Runs at every after-load call (main thread), before it is recorded; reset by Clear.
    static std::function<void(Object& probe, int mode)>& OnAfterLoad();
    // Runs at every loading-thread step; reset by Clear.
    static std::function<void(Object& probe)>& OnReadOnLoadingThread();
};

// Class 190: an asset with one value.
class LoadProbe : public EditorExtension
{
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef EditorExtension Super;
    static constexpr int kClassID = 190;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "LoadProbe"; }
    static Object* Produce(MemoryLabel& label, CreationMode mode) { return ProduceObjectOfClass<LoadProbe>(label, mode); }
    int GetClassID() const override { return kClassID; }

    LoadProbe(MemoryLabel& label, CreationMode mode) : EditorExtension(label, mode) {}
    ~LoadProbe() override;
    void AfterReadOnLoadingThread() override;
    void AfterLoad(int mode) override;

    int32_t m_Value = 0;
};

// Class 191: a component with one value (its after-load runs after those of plain assets).
class LoadProbeComponent : public Component
{
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef Component Super;
    static constexpr int kClassID = 191;
    static constexpr bool kIsAbstract = false;
    static const char* GetClassStringStatic() { return "LoadProbeComponent"; }
    static Object* Produce(MemoryLabel& label, CreationMode mode)
    {
        return ProduceObjectOfClass<LoadProbeComponent>(label, mode);
    }
    int GetClassID() const override { return kClassID; }

    LoadProbeComponent(MemoryLabel& label, CreationMode mode) : Component(label, mode) {}
    void AfterReadOnLoadingThread() override;
    void AfterLoad(int mode) override;

    int32_t m_Value = 0;
};

// A clock for the integration budget that only moves when a test moves it (whole milliseconds).
struct ManualClock
{
    static std::atomic<int64_t>& Milliseconds();
    static double Now() { return double(Milliseconds().load()) / 1000.0; }
};

// A fresh data folder as the base folder of relative paths; the probes registered.
class LoadProbeTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    struct ProbeEntry
    {
        LocalIdentifierInFile pathID;
        int32_t value;
        bool component = false;
    };
    // Probes in path ID order; truncated path IDs get a stored size too small for their value.
    void WriteProbeFile(const std::string& name, const std::vector<ProbeEntry>& probes,
                        const std::vector<LocalIdentifierInFile>& truncated = {});
    // A file in the data folder filled by fill (in path ID order); references are written as
    // ID = 1000 x file ID + 2 x path ID.
    void WriteFile(const std::string& name, const std::function<void(SerializedFileWriter&)>& fill);
    static void AddProbe(SerializedFileWriter& writer, const ProbeEntry& probe);
    // Deletes every probe in memory.
    static void DeleteAllProbes();

    std::string m_Folder;
};
