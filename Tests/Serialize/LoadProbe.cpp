/*
 * Records what probe objects do while they are loaded and destroyed, and provides the fixture that
 * writes files of such probes. The probes' callbacks first run an optional test hook and then
 * append an event to one global log, which loading threads and the main thread share under a
 * mutex. SetUp registers the classes, resets the log and the clock and creates the data folder;
 * TearDown undoes this in an order that keeps one test's events out of the next.
 */
#include "Tests/Serialize/LoadProbe.h"

#include <algorithm>
#include <cstdlib>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
// Held around each access to gEvents, since probes record from several threads.
Mutex gLogLock;
std::vector<LoadProbeEvent> gEvents;
std::function<void(Object&, int)> gOnAfterLoad;
std::function<void(Object&)> gOnRead;

// The main thread is the one that registered the probes.
Thread::ThreadID gMainThread = 0;

void Record(LoadProbeEvent::Kind kind, int32_t value, int mode)
{
    // The thread is compared here, in the caller's own thread, so the flag tells where the step
    // really ran.
    LoadProbeLog::Add({kind, value, mode, Thread::GetCurrentThreadID() == gMainThread});
}
}

void LoadProbeLog::Clear()
{
    Mutex::AutoLock lock(gLogLock);
    gEvents.clear();
    gOnAfterLoad = nullptr;
    gOnRead = nullptr;
}

void LoadProbeLog::ClearEvents()
{
    Mutex::AutoLock lock(gLogLock);
    gEvents.clear();
}

void LoadProbeLog::Add(const LoadProbeEvent& event)
{
    Mutex::AutoLock lock(gLogLock);
    gEvents.push_back(event);
}

std::vector<LoadProbeEvent> LoadProbeLog::Events()
{
    Mutex::AutoLock lock(gLogLock);
    // Returns a copy made under the lock, so a caller can walk it while other threads keep adding
    // events.
    return gEvents;
}

std::vector<int32_t> LoadProbeLog::Values(LoadProbeEvent::Kind kind)
{
    std::vector<int32_t> values;
    // Filters a snapshot, so the lock is not held during the loop. After-load events of 5 and 7
    // with a destruction of 5 between them give {5, 7} for kAfterLoad.
    for (const LoadProbeEvent& event : Events())
    {
        if (event.kind == kind)
            values.push_back(event.value);
    }
    return values;
}

std::function<void(Object&, int)>& LoadProbeLog::OnAfterLoad()
{
    return gOnAfterLoad;
}

std::function<void(Object&)>& LoadProbeLog::OnReadOnLoadingThread()
{
    return gOnRead;
}

std::atomic<int64_t>& ManualClock::Milliseconds()
{
    // Shared by the whole process and therefore set back to 0 in SetUp. A stored 1500 makes Now()
    // return 1.5.
    static std::atomic<int64_t> milliseconds{0};
    return milliseconds;
}

// --- The probes -------------------------------------------------------------------------------

template<class T>
void LoadProbe::Transfer(T& transfer)
{
    // The base class data goes first, which leaves m_Value at the end of the object's bytes; the
    // truncation in WriteProbeFile relies on this.
    Super::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
}
IMPLEMENT_OBJECT_SERIALIZE(LoadProbe)

LoadProbe::~LoadProbe()
{
    // Only this class logs its destruction; deleting a LoadProbeComponent leaves no event.
    Record(LoadProbeEvent::kDestroyed, m_Value, 0);
}

void LoadProbe::AfterReadOnLoadingThread()
{
    if (gOnRead)
        gOnRead(*this);
    Record(LoadProbeEvent::kReadOnLoadingThread, m_Value, 0);
}

void LoadProbe::AfterLoad(int mode)
{
    if (gOnAfterLoad)
        gOnAfterLoad(*this, mode);
    // m_Value is read after the hook has run, so a change made by the hook is what gets recorded.
    Record(LoadProbeEvent::kAfterLoad, m_Value, mode);
}

template<class T>
void LoadProbeComponent::Transfer(T& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
}
IMPLEMENT_OBJECT_SERIALIZE(LoadProbeComponent)

void LoadProbeComponent::AfterReadOnLoadingThread()
{
    // The same hook serves both probe classes, so it receives an Object and has to tell them apart
    // itself if that matters.
    if (gOnRead)
        gOnRead(*this);
    Record(LoadProbeEvent::kReadOnLoadingThread, m_Value, 0);
}

void LoadProbeComponent::AfterLoad(int mode)
{
    if (gOnAfterLoad)
        gOnAfterLoad(*this, mode);
    Record(LoadProbeEvent::kAfterLoad, m_Value, mode);
}

// --- The fixture ------------------------------------------------------------------------------

void LoadProbeTest::SetUp()
{
    EnsureSerializedFileTestClasses();
    // The class registry outlasts a test, so only the first one registers. The two classes are
    // always added together, which makes one lookup enough for both.
    if (Object::GetClassRecord(LoadProbe::kClassID) == nullptr)
    {
        RegisterClassOfType<LoadProbe>();
        RegisterClassOfType<LoadProbeComponent>();
        Object::InitializeClassRegistry();
    }
    gMainThread = Thread::GetCurrentThreadID();
    LoadProbeLog::Clear();
    ManualClock::Milliseconds().store(0);

    m_Folder = MakeTemporaryFolder("korvu_load");
    ASSERT_FALSE(m_Folder.empty());
    SetBaseFolder(m_Folder);
}

void LoadProbeTest::TearDown()
{
    // Must come before the log is cleared, because each LoadProbe destructor adds a kDestroyed
    // event.
    DeleteAllProbes();
    LoadProbeLog::Clear();
    DeletePath(m_Folder);
}

void LoadProbeTest::AddProbe(SerializedFileWriter& writer, const ProbeEntry& entry)
{
    if (entry.component)
    {
        LoadProbeComponent probe(DefaultMemoryLabel(), kCreateObjectDefault);
        probe.m_Value = entry.value;
        writer.AddObject(probe, entry.pathID);
    }
    else
    {
        // The temporary probe dies at the end of this block and logs a kDestroyed event, which
        // WriteFile removes afterwards.
        LoadProbe probe(DefaultMemoryLabel(), kCreateObjectDefault);
        probe.m_Value = entry.value;
        writer.AddObject(probe, entry.pathID);
    }
}

void LoadProbeTest::WriteFile(const std::string& name, const std::function<void(SerializedFileWriter&)>& fill)
{
    // The fixture mapping stands in for the persistent manager while the file is written.
    ObjectPersistence* persistence = GetObjectPersistence();
    {
        FixtureReferenceMapping mapping;
        SerializedFileWriter writer;
        fill(writer);
        // A failed write must not leave the function early, as an ASSERT would, because the
        // persistence saved above still has to be restored.
        EXPECT_TRUE(writer.WriteFiles(m_Folder + "/" + name));
    }
    SetObjectPersistence(persistence);
    // ClearEvents instead of Clear keeps hooks that the test has already installed. Events
    // recorded before the write are dropped too.
    LoadProbeLog::ClearEvents(); // the probes made for writing are gone
}

void LoadProbeTest::WriteProbeFile(const std::string& name, const std::vector<ProbeEntry>& probes,
                                   const std::vector<LocalIdentifierInFile>& truncated)
{
    WriteFile(name, [&](SerializedFileWriter& writer) {
        for (const ProbeEntry& entry : probes)
        {
            AddProbe(writer, entry);
            // back() is the probe just added, so this has to follow AddProbe directly. With 20
            // bytes the stored size becomes 18, which covers only two of the four bytes of
            // m_Value.
            if (std::find(truncated.begin(), truncated.end(), entry.pathID) != truncated.end())
                writer.Objects().back().storedSize = int32_t(writer.Objects().back().bytes.size()) - 2;
        }
    });
}

void LoadProbeTest::DeleteAllProbes()
{
    for (int classID : {LoadProbe::kClassID, LoadProbeComponent::kClassID})
    {
        // The pointers are collected before the first deletion, so the search never runs over
        // objects that are being removed.
        std::vector<Object*> probes;
        Object::FindAllDerivedObjectPointers(classID, &probes);
        for (Object* probe : probes)
            Object::DeleteObject(probe);
    }
}
