/*
 * Answers the Raw Input calls from this layer's own device list and mouse tap.
 * GetRawInputDeviceList hands out handles that GetRawInputDeviceInfoW maps back to a name or a
 * description. Registering the generic mouse attaches OnMouseTap, which stores each accepted tap
 * as a numbered record and posts that number with WM_INPUT; GetRawInputData then finds the record
 * by the number. The registration, the records and the test settings are plain globals without a
 * lock, so everything here has to run on one thread.
 */
#include "Platform/Windows/RawInput.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Windows/Hid.h"
#include "Platform/Windows/HandlesInternal.h"
#include "Platform/Windows/InputDevices.h"
#include "Platform/Windows/WideText.h"

namespace
{
// Device handles: two fixed ones, and the HID devices by their (never reused) device id.
const uintptr_t kKeyboardHandle = 0x10001;
const uintptr_t kMouseHandle = 0x10002;
// Lies above both fixed handles, so the ranges cannot meet: device id 3 becomes 0x100003, and
// HidDeviceId turns it back into 3.
const uintptr_t kHidHandleBase = 0x100000;

const char kKeyboardName[] = "\\\\?\\ACPI#PNP0303#0#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";
const char kMouseName[] = "\\\\?\\ACPI#PNP0F13#0#{378de44c-56ef-11d1-bc8c-00a0c91405dd}";

HANDLE HidHandle(int deviceId)
{
    return reinterpret_cast<HANDLE>(kHidHandleBase + uintptr_t(deviceId));
}

// The device id behind a HID handle; -1 for other handles.
int HidDeviceId(HANDLE handle)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    // The upper bound keeps the result inside int, so a large foreign handle cannot turn into a
    // negative or wrapped id.
    if (value < kHidHandleBase || value - kHidHandleBase > 0x7FFFFFFF)
        return -1;
    return int(value - kHidHandleBase);
}

bool gLibraryInstalled = true;
bool gLegacyNames = false;
// Zero bytes added after each new record and counted in its dwSize.
UINT gRecordPadding = 0;

// The one mouse registration. While active is set, OnMouseTap is attached to the tap; a null
// target means the window that has the focus when the tap arrives.
struct MouseRegistration
{
    bool active = false;
    HWND target = nullptr;
    DWORD flags = 0;
};
MouseRegistration gMouse;

// The newest records, by handle number (handle % kRecordSlots); a slot whose number differs
// holds a newer record and the older handle is no longer valid.
const size_t kRecordSlots = 4096;
// One slot of the ring. Number 0 marks a slot not yet used, which is why gNextRecord starts at 1.
struct Record
{
    uint64_t number = 0;
    std::vector<uint8_t> bytes;
};
std::vector<Record> gRecords;
uint64_t gNextRecord = 1;

const Record* FindRecord(HRAWINPUT input)
{
    uint64_t number = reinterpret_cast<uintptr_t>(input);
    if (number == 0 || gRecords.empty())
        return nullptr;
    // Handles 5 and 4101 share slot 5; once 4101 is stored, the number no longer matches 5 and the
    // older handle yields null.
    const Record& record = gRecords[number % kRecordSlots];
    return record.number == number ? &record : nullptr;
}

// Turns one tap into a record and a posted message. A tap is dropped without using up a number
// when it carries no movement, has no target window, or reaches a background target registered
// without RIDEV_INPUTSINK.
void OnMouseTap(int deltaX, int deltaY, int wheelSteps, void*)
{
    if (!gMouse.active || (deltaX == 0 && deltaY == 0 && wheelSteps == 0))
        return;
    HWND target = gMouse.target != nullptr ? gMouse.target : GetFocus();
    if (target == nullptr)
        return;
    // The target may be a child window, so its root is compared with the foreground window. The
    // null test keeps a missing foreground window from counting as a match.
    bool foreground = GetForegroundWindow() != nullptr && GetAncestor(target, GA_ROOT) == GetForegroundWindow();
    if (!foreground && (gMouse.flags & RIDEV_INPUTSINK) == 0)
        return;

    WPARAM code = foreground ? RIM_INPUT : RIM_INPUTSINK;
    RAWINPUT input = {};
    input.header.dwType = RIM_TYPEMOUSE;
    // The padding is part of the announced size, so a reader sizing its buffer from the header or
    // from GetRawInputData allows for it.
    input.header.dwSize = DWORD(sizeof(RAWINPUT) + gRecordPadding);
    input.header.hDevice = reinterpret_cast<HANDLE>(kMouseHandle);
    input.header.wParam = code;
    input.data.mouse.usFlags = MOUSE_MOVE_RELATIVE;
    input.data.mouse.lLastX = deltaX;
    input.data.mouse.lLastY = deltaY;
    if (wheelSteps != 0)
    {
        input.data.mouse.usButtonFlags = RI_MOUSE_WHEEL;
        // The signed amount is stored as its 16-bit pattern: -2 steps give -240, kept as 0xFF10.
        // The clamp stops large counts from changing sign: 274 steps would be 32880 and become
        // 32767.
        input.data.mouse.usButtonData = uint16_t(int16_t(std::clamp(wheelSteps * 120, -32768, 32767)));
    }

    if (gRecords.empty())
        gRecords.resize(kRecordSlots);
    uint64_t number = gNextRecord++;
    Record& record = gRecords[number % kRecordSlots];
    record.number = number;
    // Filling the whole size with zeros first clears what the slot's older record left and defines
    // the padding bytes behind the RAWINPUT.
    record.bytes.assign(input.header.dwSize, 0);
    std::memcpy(record.bytes.data(), &input, sizeof(input));
    // Posted after the record is in place, since the receiver looks it up by the number in lParam.
    PostMessageW(target, WM_INPUT, code, LPARAM(number));
}

// Lets TakeInputCallFault force the named call to fail. On true the last error is already set and
// the caller just returns its failure value; the callers ask after their first argument checks.
bool TakeFault(const char* call)
{
    DWORD error;
    if (!TakeInputCallFault(call, error))
        return false;
    SetLastError(error);
    return true;
}

UINT Fail(DWORD error)
{
    SetLastError(error);
    return UINT(-1);
}

// The size protocol of the info and data calls: the size needed with no buffer, the bytes
// written when the buffer is big enough, else ERROR_INSUFFICIENT_BUFFER with the size needed.
UINT Answer(const void* bytes, UINT needed, void* data, UINT* size)
{
    if (data == nullptr)
    {
        *size = needed;
        return 0;
    }
    if (*size < needed)
    {
        *size = needed;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // On success *size keeps the caller's capacity; the return value alone tells how much was
    // written.
    std::memcpy(data, bytes, needed);
    return needed;
}
} // namespace

UINT GetRawInputDeviceList(RAWINPUTDEVICELIST* list, UINT* count, UINT size)
{
    if (count == nullptr || size != sizeof(RAWINPUTDEVICELIST))
        return Fail(ERROR_INVALID_PARAMETER);
    if (TakeFault("GetRawInputDeviceList"))
        return UINT(-1);
    // The list is built anew on each call, so a device connected between the sizing call and the
    // fetch makes the fetch fail with the new count, and the caller can retry.
    std::vector<RAWINPUTDEVICELIST> devices;
    devices.push_back({reinterpret_cast<HANDLE>(kKeyboardHandle), RIM_TYPEKEYBOARD});
    devices.push_back({reinterpret_cast<HANDLE>(kMouseHandle), RIM_TYPEMOUSE});
    for (const InputDeviceInfo& info : ListInputDevices())
        devices.push_back({HidHandle(info.id), RIM_TYPEHID});
    if (list == nullptr)
    {
        *count = UINT(devices.size());
        return 0;
    }
    if (*count < devices.size())
    {
        *count = UINT(devices.size());
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::copy(devices.begin(), devices.end(), list);
    return UINT(devices.size());
}

UINT GetRawInputDeviceInfoW(HANDLE device, UINT command, void* data, UINT* size)
{
    if (size == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (TakeFault("GetRawInputDeviceInfoW"))
        return UINT(-1);

    uintptr_t handle = reinterpret_cast<uintptr_t>(device);
    int deviceId = HidDeviceId(device);
    InputDeviceInfo info;
    // info is filled for HID handles alone. The id test comes first, so GetInputDeviceInfo is not
    // asked about -1, and an id it does not know ends as an invalid handle.
    if (handle != kKeyboardHandle && handle != kMouseHandle && (deviceId < 0 || !GetInputDeviceInfo(deviceId, info)))
        return Fail(ERROR_INVALID_HANDLE);

    switch (command)
    {
    case RIDI_DEVICENAME:
    {
        std::string name = handle == kKeyboardHandle ? kKeyboardName : handle == kMouseHandle ? kMouseName : info.devicePath;
        // Both prefixes are four characters long, so the legacy form does not change the size
        // reported for a name.
        if (gLegacyNames && name.compare(0, 4, "\\\\?\\") == 0)
            name = "\\??\\" + name.substr(4);
        std::wstring wide = UTF8ToWideText(name);
        UINT needed = UINT(wide.size() + 1); // characters
        // Answer cannot serve here, because this size counts characters while the copy counts
        // bytes: a 10-character name reports 11 and copies 11 * sizeof(wchar_t) bytes.
        if (data == nullptr)
        {
            *size = needed;
            return 0;
        }
        if (*size < needed)
        {
            *size = needed;
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        std::memcpy(data, wide.c_str(), needed * sizeof(wchar_t));
        return needed;
    }
    case RIDI_DEVICEINFO:
    {
        RID_DEVICE_INFO result = {};
        result.cbSize = sizeof(RID_DEVICE_INFO);
        if (handle == kKeyboardHandle)
        {
            result.dwType = RIM_TYPEKEYBOARD;
            result.keyboard = RID_DEVICE_INFO_KEYBOARD{4, 0, 1, 12, 3, 101};
        }
        else if (handle == kMouseHandle)
        {
            result.dwType = RIM_TYPEMOUSE;
            result.mouse = RID_DEVICE_INFO_MOUSE{0x100, 5, 0, 0};
        }
        else
        {
            result.dwType = RIM_TYPEHID;
            USAGE usagePage = 0, usage = 0;
            GetHidDeviceUsage(deviceId, usagePage, usage);
            result.hid = RID_DEVICE_INFO_HID{info.vendorID, info.productID, 0x100, usagePage, usage};
        }
        // cbSize is read only from a buffer big enough to hold the structure; a smaller one goes
        // on to Answer, which reports the size needed.
        if (data != nullptr && *size >= sizeof(RID_DEVICE_INFO) &&
            static_cast<RID_DEVICE_INFO*>(data)->cbSize != sizeof(RID_DEVICE_INFO))
            return Fail(ERROR_INVALID_PARAMETER);
        return Answer(&result, sizeof(result), data, size);
    }
    case RIDI_PREPARSEDDATA: return Fail(ERROR_NOT_SUPPORTED);
    default: return Fail(ERROR_INVALID_PARAMETER);
    }
}

bool RegisterRawInputDevices(const RAWINPUTDEVICE* devices, UINT count, UINT size)
{
    if (devices == nullptr || count == 0 || size != sizeof(RAWINPUTDEVICE))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (TakeFault("RegisterRawInputDevices"))
        return false;
    // A first pass checks all entries before the second changes anything, so a bad last entry
    // leaves the earlier registration as it was.
    for (UINT i = 0; i < count; i++)
    {
        const RAWINPUTDEVICE& device = devices[i];
        bool remove = (device.dwFlags & RIDEV_REMOVE) != 0;
        if ((remove && device.hwndTarget != nullptr) ||
            ((device.dwFlags & RIDEV_INPUTSINK) != 0 && device.hwndTarget == nullptr))
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        if (device.hwndTarget != nullptr && !IsWindow(device.hwndTarget))
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
    }
    for (UINT i = 0; i < count; i++)
    {
        const RAWINPUTDEVICE& device = devices[i];
        if (device.usUsagePage != HID_USAGE_PAGE_GENERIC || device.usUsage != HID_USAGE_GENERIC_MOUSE)
            continue;
        if ((device.dwFlags & RIDEV_REMOVE) != 0)
        {
            if (gMouse.active)
                RemoveMouseTapListener(&OnMouseTap, nullptr);
            gMouse = MouseRegistration{};
            continue;
        }
        // The listener is added only on the change from inactive to active. Registering again just
        // replaces target and flags; a second listener would double the records.
        if (!gMouse.active)
            AddMouseTapListener(&OnMouseTap, nullptr);
        gMouse = MouseRegistration{true, device.hwndTarget, device.dwFlags};
    }
    SetLastError(0);
    return true;
}

UINT GetRawInputData(HRAWINPUT input, UINT command, void* data, UINT* size, UINT headerSize)
{
    if (size == nullptr || headerSize != sizeof(RAWINPUTHEADER))
        return Fail(ERROR_INVALID_PARAMETER);
    if (TakeFault("GetRawInputData"))
        return UINT(-1);
    const Record* record = FindRecord(input);
    if (record == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    if (command == RID_INPUT)
        return Answer(record->bytes.data(), UINT(record->bytes.size()), data, size);
    // The dwSize inside the copied header is still that of the whole record, so a reader can fetch
    // the header first and then size its buffer.
    if (command == RID_HEADER)
        return Answer(record->bytes.data(), sizeof(RAWINPUTHEADER), data, size);
    return Fail(ERROR_INVALID_PARAMETER);
}

// Matches names exactly, case included. Callers get an untyped pointer, so each function's
// signature must stay in step with its Proc typedef in the header.
void* LookupUser32LibraryExport(const char* name, void*)
{
    if (name == nullptr)
        return nullptr;
    if (std::strcmp(name, "GetRawInputDeviceList") == 0)
        return reinterpret_cast<void*>(&GetRawInputDeviceList);
    if (std::strcmp(name, "GetRawInputDeviceInfoW") == 0)
        return reinterpret_cast<void*>(&GetRawInputDeviceInfoW);
    if (std::strcmp(name, "RegisterRawInputDevices") == 0)
        return reinterpret_cast<void*>(&RegisterRawInputDevices);
    if (std::strcmp(name, "GetRawInputData") == 0)
        return reinterpret_cast<void*>(&GetRawInputData);
    return nullptr;
}

void SetRawInputLibraryInstalled(bool installed)
{
    gLibraryInstalled = installed;
}

bool IsRawInputLibraryInstalled()
{
    return gLibraryInstalled;
}

void SetRawInputLegacyDeviceNames(bool legacy)
{
    gLegacyNames = legacy;
}

void SetRawInputRecordPadding(UINT bytes)
{
    // Capped at 1 MiB, which also keeps the sum in dwSize from overflowing. Records already stored
    // keep their size.
    gRecordPadding = std::min<UINT>(bytes, 1u << 20);
}

// The listener has to go before gMouse is cleared, as active is the only sign that it is attached.
// gNextRecord runs on, so a handle from before the reset does not match a later record.
void ResetRawInputLayer()
{
    if (gMouse.active)
        RemoveMouseTapListener(&OnMouseTap, nullptr);
    gMouse = MouseRegistration{};
    gRecords.clear();
    gLibraryInstalled = true;
    gLegacyNames = false;
    gRecordPadding = 0;
}
