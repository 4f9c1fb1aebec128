/*
 * Backs Win32-style handles with in-process objects: events that threads can wait on, and device
 * files whose reads may be overlapped. Each handle is a key into one table guarded by gMutex, and
 * a lookup checks the object's dynamic type, so an event handle passed to a file call fails like
 * an unknown one. Overlapped reads that find no report queue up on their file and move on only
 * inside later ReadFile or GetOverlappedResult calls; waiting on their event does not poll the
 * device. Completion goes through SetEvent, which takes gMutex itself, so it must run with that
 * mutex released. A separate list of injected faults lets chosen calls fail on demand.
 */
#include "Platform/Windows/Handles.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Platform/Windows/HandlesInternal.h"
#include "Platform/Windows/WideText.h"
#include "Platform/Windows/Window.h"

using WindowsHandles::DeviceFile;

namespace
{
// The virtual destructor lets the table own every kind of object through one pointer type, and
// makes the dynamic_cast checks possible.
struct KernelObject
{
    virtual ~KernelObject() = default;
};

struct EventObject : KernelObject
{
    bool manualReset = false;
    bool signalled = false;
};

// Both pointers belong to the caller and must stay valid until the read completes or is cancelled,
// since the report and the result are written through them later.
struct PendingRead
{
    OVERLAPPED* overlapped;
    uint8_t* buffer;
};

struct FileObject : KernelObject
{
    std::unique_ptr<DeviceFile> device;
    bool overlapped = false;
    std::deque<PendingRead> pending; // oldest first
};

// Handles are numbers that are never reused, so a stale handle never names a new object. The
// table and the events are guarded (events may be set and waited for on any thread); file
// operations run on the main thread outside the lock.
std::mutex gMutex;
std::condition_variable gEventChanged;
std::unordered_map<uintptr_t, std::unique_ptr<KernelObject>> gObjects;
uintptr_t gNextHandle = 0x1000;

// Handles count up from 0x1000 in steps of 4 (0x1000, 0x1004, ...), so the first ones are never
// null.
HANDLE AddObject(std::unique_ptr<KernelObject> object)
{
    std::lock_guard<std::mutex> lock(gMutex);
    uintptr_t handle = gNextHandle;
    gNextHandle += 4;
    gObjects.emplace(handle, std::move(object));
    return reinterpret_cast<HANDLE>(handle);
}

// Called with gMutex held.
KernelObject* FindObject(HANDLE handle)
{
    auto found = gObjects.find(reinterpret_cast<uintptr_t>(handle));
    return found != gObjects.end() ? found->second.get() : nullptr;
}

// The lock covers only the lookup. The returned pointer stays valid until CloseHandle removes the
// file, so a file must not be closed while another call is using it.
FileObject* FindFile(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(gMutex);
    FileObject* file = dynamic_cast<FileObject*>(FindObject(handle));
    if (file == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

void Complete(const PendingRead& read, DWORD error, DWORD bytes)
{
    // The result is stored before the event is signalled, so a thread woken by the event finds the
    // final status and byte count.
    read.overlapped->Internal = error;
    read.overlapped->InternalHigh = bytes;
    WindowsHandles::SignalEvent(read.overlapped->hEvent);
}

// Completes the file's pending reads, oldest first, while reports are ready; a failing device
// ends all of them with its error.
void ServicePendingReads(FileObject& file)
{
    while (!file.pending.empty())
    {
        // Copied, not referenced, because the entry is popped before it is completed.
        PendingRead read = file.pending.front();
        DWORD error = file.device->ReadReport(read.buffer, true);
        // No report is ready: the read stays at the front and keeps its place for the next call.
        if (error == ERROR_IO_PENDING)
            return;
        file.pending.pop_front();
        Complete(read, error, error == 0 ? file.device->GetReportSize() : 0);
        if (error != 0)
        {
            for (const PendingRead& other : file.pending)
                Complete(other, error, 0);
            file.pending.clear();
        }
    }
}

void CancelPendingReads(FileObject& file)
{
    for (const PendingRead& read : file.pending)
        Complete(read, ERROR_OPERATION_ABORTED, 0);
    file.pending.clear();
}

struct Fault
{
    // Matched by exact text against the name each call passes to TakeInputCallFault.
    std::string call;
    DWORD error;
    // Matching calls still to let through before the fault starts.
    int skip;
    // Failures left to deliver; a negative count never runs out.
    int times;
};
std::mutex gFaultMutex;
std::vector<Fault> gFaults;
} // namespace

namespace WindowsHandles
{
DeviceFile* GetDeviceFile(HANDLE handle)
{
    FileObject* file = FindFile(handle);
    return file != nullptr ? file->device.get() : nullptr;
}

// A null event is allowed, for overlapped reads that are only polled through GetOverlappedResult.
void SignalEvent(HANDLE event)
{
    if (event != nullptr)
        SetEvent(event);
}
} // namespace WindowsHandles

HANDLE CreateEventW(void* security, bool manualReset, bool initialState, const wchar_t* name)
{
    DWORD error;
    if (TakeInputCallFault("CreateEventW", error))
    {
        SetLastError(error);
        return nullptr;
    }
    // Named events are refused, as the table has no lookup by name.
    if (name != nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto event = std::make_unique<EventObject>();
    event->manualReset = manualReset;
    event->signalled = initialState;
    SetLastError(0);
    return AddObject(std::move(event));
}

bool SetEvent(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(gMutex);
    EventObject* event = dynamic_cast<EventObject*>(FindObject(handle));
    if (event == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    event->signalled = true;
    // One condition variable serves all events, so every waiter must wake and check its own;
    // waking just one could pick a thread waiting for a different event.
    gEventChanged.notify_all();
    return true;
}

bool ResetEvent(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(gMutex);
    EventObject* event = dynamic_cast<EventObject*>(FindObject(handle));
    if (event == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    event->signalled = false;
    return true;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    std::unique_lock<std::mutex> lock(gMutex);
    // Fixed once before the loop, so wake-ups for other events do not extend the wait: with 50 ms
    // and such a wake-up after 30, 20 remain.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;)
    {
        // Looked up again on every pass, because the event may have been closed and destroyed
        // while the lock was released in the wait.
        EventObject* event = dynamic_cast<EventObject*>(FindObject(handle));
        if (event == nullptr)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (event->signalled)
        {
            // An auto-reset event is consumed under the lock, so one SetEvent releases a single
            // waiter; the others find it unsignalled and wait on.
            if (!event->manualReset)
                event->signalled = false;
            return WAIT_OBJECT_0;
        }
        if (milliseconds == 0)
            return WAIT_TIMEOUT;
        if (milliseconds == INFINITE)
            gEventChanged.wait(lock);
        else if (gEventChanged.wait_until(lock, deadline) == std::cv_status::timeout)
            return WAIT_TIMEOUT;
    }
}

bool CloseHandle(HANDLE handle)
{
    // Declared outside the locked block so the object outlives it: cancelling reads signals
    // events, which locks gMutex again and would deadlock inside the block.
    std::unique_ptr<KernelObject> object;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto found = gObjects.find(reinterpret_cast<uintptr_t>(handle));
        if (found == gObjects.end())
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        object = std::move(found->second);
        gObjects.erase(found);
        gEventChanged.notify_all(); // waiters on a closed event fail
    }
    if (FileObject* file = dynamic_cast<FileObject*>(object.get()))
        CancelPendingReads(*file);
    return true;
}

HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD shareMode, void* security, DWORD creation, DWORD flags,
                   HANDLE templateFile)
{
    DWORD error;
    if (TakeInputCallFault("CreateFileW", error))
    {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    std::string utf8;
    // The null check must come first, since the conversion reads the path.
    if (path == nullptr || creation != OPEN_EXISTING || !WideTextToUTF8(path, utf8))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::unique_ptr<DeviceFile> device = OpenHidDeviceFile(utf8);
    if (device == nullptr)
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_unique<FileObject>();
    file->device = std::move(device);
    file->overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
    SetLastError(0);
    return AddObject(std::move(file));
}

bool ReadFile(HANDLE handle, void* buffer, DWORD size, DWORD* bytesRead, OVERLAPPED* overlapped)
{
    // Cleared up front, so failed and still pending reads report 0 bytes.
    if (bytesRead != nullptr)
        *bytesRead = 0;
    FileObject* file = FindFile(handle);
    if (file == nullptr)
        return false;
    DWORD error;
    if (TakeInputCallFault("ReadFile", error))
    {
        SetLastError(error);
        return false;
    }
    DWORD reportSize = file->device->GetReportSize();
    // ReadReport is not told the buffer size, so a buffer smaller than one whole report has to be
    // refused here.
    if (buffer == nullptr || size < reportSize || (file->overlapped && overlapped == nullptr))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    uint8_t* bytes = static_cast<uint8_t*>(buffer);

    if (!file->overlapped)
    {
        error = file->device->ReadReport(bytes, false);
        if (error != 0)
        {
            SetLastError(error);
            return false;
        }
        if (bytesRead != nullptr)
            *bytesRead = reportSize;
        return true;
    }

    // One OVERLAPPED can track only one read; queued twice, the two results would overwrite each
    // other.
    for (const PendingRead& read : file->pending)
    {
        if (read.overlapped == overlapped)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
    }
    ServicePendingReads(*file);
    PendingRead read = {overlapped, bytes};
    overlapped->Internal = ERROR_IO_PENDING;
    overlapped->InternalHigh = 0;
    // Must precede the read attempt, because an immediate completion signals this event again.
    if (overlapped->hEvent != nullptr)
        ResetEvent(overlapped->hEvent);
    // Earlier reads are served first.
    error = file->pending.empty() ? file->device->ReadReport(bytes, true) : ERROR_IO_PENDING;
    // A queued read returns false with ERROR_IO_PENDING, which callers must tell apart from a real
    // failure.
    if (error == ERROR_IO_PENDING)
    {
        file->pending.push_back(read);
        SetLastError(ERROR_IO_PENDING);
        return false;
    }
    Complete(read, error, error == 0 ? reportSize : 0);
    if (error != 0)
    {
        SetLastError(error);
        return false;
    }
    if (bytesRead != nullptr)
        *bytesRead = reportSize;
    // Set after Complete, whose SetEvent changes the last error if the event handle is invalid.
    SetLastError(0);
    return true;
}

bool GetOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* bytesTransferred, bool wait)
{
    FileObject* file = FindFile(handle);
    if (file == nullptr)
        return false;
    if (overlapped == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    DWORD error;
    if (TakeInputCallFault("GetOverlappedResult", error))
    {
        // The read ended with the error.
        for (auto it = file->pending.begin(); it != file->pending.end(); ++it)
        {
            if (it->overlapped == overlapped)
            {
                Complete(*it, error, 0);
                file->pending.erase(it);
                break;
            }
        }
        SetLastError(error);
        return false;
    }
    // Gives queued reads a chance to finish before the status is examined.
    ServicePendingReads(*file);
    if (overlapped->Internal == ERROR_IO_PENDING)
    {
        SetLastError(ERROR_IO_INCOMPLETE);
        return false;
    }
    if (bytesTransferred != nullptr)
        *bytesTransferred = DWORD(overlapped->InternalHigh);
    if (overlapped->Internal != 0)
    {
        SetLastError(DWORD(overlapped->Internal));
        return false;
    }
    SetLastError(0);
    return true;
}

bool CancelIo(HANDLE handle)
{
    FileObject* file = FindFile(handle);
    if (file == nullptr)
        return false;
    CancelPendingReads(*file);
    return true;
}

void AddInputCallFault(const char* call, DWORD error, int skip, int times)
{
    // A count of 0 is refused because TakeInputCallFault would treat it as unlimited.
    if (call == nullptr || times == 0)
        return;
    std::lock_guard<std::mutex> lock(gFaultMutex);
    gFaults.push_back(Fault{call, error, skip, times});
}

void ClearInputCallFaults()
{
    std::lock_guard<std::mutex> lock(gFaultMutex);
    gFaults.clear();
}

// Writes error only when it returns true. With skip 2 and times 1, the first two matching calls
// pass, the third fails and removes the entry, and the fourth passes.
bool TakeInputCallFault(const char* call, DWORD& error)
{
    std::lock_guard<std::mutex> lock(gFaultMutex);
    for (auto it = gFaults.begin(); it != gFaults.end(); ++it)
    {
        if (it->call != call)
            continue;
        // Returning here means a later entry for the same call is not consulted, so entries for
        // one call take effect in the order they were added.
        if (it->skip > 0)
        {
            it->skip--;
            return false;
        }
        error = it->error;
        if (it->times > 0 && --it->times == 0)
            gFaults.erase(it);
        return true;
    }
    return false;
}
