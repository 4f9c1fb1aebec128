#pragma once
// Inside the layer: the device files behind file handles, and the failure injection shared by
// the input calls (Handles.h, Hid.h, RawInput.h, XInput.h).

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Windows/Handles.h"

namespace WindowsHandles
{
// What a file handle reads from.
class DeviceFile
{
public:
    virtual ~DeviceFile() = default;
    // The size of one report; smaller read buffers are refused.
    virtual DWORD GetReportSize() const = 0;
    // Writes one report of GetReportSize() bytes into the buffer: 0 when written,
    // ERROR_IO_PENDING when onlyWhenChanged is set and nothing changed since the last report of
    // this file, else the error that ends the read (ERROR_DEVICE_NOT_CONNECTED).
    virtual DWORD ReadReport(uint8_t* buffer, bool onlyWhenChanged) = 0;
};

// The device file behind a handle; null (ERROR_INVALID_HANDLE set) for anything else.
DeviceFile* GetDeviceFile(HANDLE file);

// Marks the event of a finished overlapped read; nothing for a null or unknown handle.
void SignalEvent(HANDLE event);
} // namespace WindowsHandles

// Opens the HID device with this path (UTF-8, compared without case); null when none is
// connected (Hid.cpp).
std::unique_ptr<WindowsHandles::DeviceFile> OpenHidDeviceFile(const std::string& path);

// True when a fault added with AddInputCallFault applies to this call of the named function
// (the call is counted); error is then what the call fails with.
bool TakeInputCallFault(const char* call, DWORD& error);
