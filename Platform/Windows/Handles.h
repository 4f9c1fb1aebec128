#pragma once
// Windows-shaped kernel handles: events, device files opened by path and overlapped reads.
//
// The only files this layer opens are the HID devices of Hid.h ("\\?\HID#..." paths, compared
// without case); other paths fail with ERROR_FILE_NOT_FOUND. A device file produces an input
// report whenever a read finds the device's state changed since the last report of that handle
// (and at the first read). An overlapped read that finds no report stays pending and completes
// when GetOverlappedResult or a later read of the handle finds one; completion signals the
// OVERLAPPED's event. Nothing completes in the background: reads are polled (as the input
// back-ends do), and waiting for a pending read is not supported (GetOverlappedResult answers
// ERROR_IO_INCOMPLETE whether or not it is asked to wait).
//
// Failures set the thread's last error (Window.h's GetLastError). Main thread only.

#include <cstdint>

#include "Platform/Windows/Registry.h"

typedef void* HANDLE;
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

// Errors of these calls and of the input calls built on them (Registry.h has 2, 5, 6, 8, 87).
enum : DWORD
{
    ERROR_GEN_FAILURE = 31,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_MOD_NOT_FOUND = 126,
    ERROR_PROC_NOT_FOUND = 127,
    ERROR_BAD_ARGUMENTS = 160,
    ERROR_OPERATION_ABORTED = 995,
    ERROR_IO_INCOMPLETE = 996,
    ERROR_IO_PENDING = 997,
    ERROR_DEVICE_NOT_CONNECTED = 1167,
};

// CreateFileW access, sharing, disposition and flags.
enum : DWORD
{
    GENERIC_READ = 0x80000000u,
    GENERIC_WRITE = 0x40000000u,
    FILE_SHARE_READ = 0x00000001,
    FILE_SHARE_WRITE = 0x00000002,
    FILE_SHARE_DELETE = 0x00000004,
    OPEN_EXISTING = 3,
    FILE_FLAG_OVERLAPPED = 0x40000000u,
};

// WaitForSingleObject results.
enum : DWORD
{
    WAIT_OBJECT_0 = 0,
    WAIT_TIMEOUT = 258,
    WAIT_FAILED = 0xFFFFFFFFu,
};
#ifndef INFINITE
#define INFINITE ((DWORD)0xFFFFFFFF)
#endif

// One overlapped read: Internal holds its status (ERROR_IO_PENDING while pending, else the
// Win32 error it ended with, 0 for success), InternalHigh the bytes transferred.
struct OVERLAPPED
{
    uintptr_t Internal;
    uintptr_t InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};

// An event (security and name are ignored; a name must be null).
HANDLE CreateEventW(void* security, bool manualReset, bool initialState, const wchar_t* name);
bool SetEvent(HANDLE event);
bool ResetEvent(HANDLE event);
// Events only. An auto-reset event is reset by a successful wait. Other threads may set the
// event while a thread waits.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Closes an event or a file (cancelling its pending reads first); false (ERROR_INVALID_HANDLE)
// for anything else.
bool CloseHandle(HANDLE handle);

// Opens a HID device path (OPEN_EXISTING only; access, sharing and security are accepted as
// given). INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when no connected device has the path,
// ERROR_INVALID_PARAMETER for a null path or another disposition.
HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD shareMode, void* security, DWORD creation, DWORD flags,
                   HANDLE templateFile);
// Reads one input report. Without an OVERLAPPED (handles opened without FILE_FLAG_OVERLAPPED)
// the current state is returned at once. With one: true when a report was ready (the
// OVERLAPPED completed at once), else false with ERROR_IO_PENDING. ERROR_DEVICE_NOT_CONNECTED
// once the device is gone; ERROR_INVALID_PARAMETER for a buffer smaller than a report, a missing
// OVERLAPPED on an overlapped handle or an OVERLAPPED that is already pending.
bool ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* bytesRead, OVERLAPPED* overlapped);
// The result of an overlapped read (see above for waiting). ERROR_IO_INCOMPLETE while still
// pending; the read's own error when it failed (ERROR_DEVICE_NOT_CONNECTED, ERROR_OPERATION_ABORTED).
bool GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* bytesTransferred, bool wait);
// Ends every pending read of the handle with ERROR_OPERATION_ABORTED (their events are set).
bool CancelIo(HANDLE file);

// --- Tests -----------------------------------------------------------------------------------

// Makes calls of the named input function of this layer ("CreateFileW", "ReadFile",
// "GetOverlappedResult", "CreateEventW", "GetRawInputDeviceList", "HidP_GetCaps",
// "XInputGetState", ...) fail: after `skip` calls that go through, `times` calls (-1: all) fail
// with the error -- a Win32 error for the calls that set the last error, the status for the
// HidP_ calls, the result for XInputGetState; HidP_MaxDataListLength answers 0. A failing
// GetOverlappedResult ends its pending read with the error.
void AddInputCallFault(const char* call, DWORD error, int skip = 0, int times = 1);
void ClearInputCallFaults();
