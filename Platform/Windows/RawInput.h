#pragma once
// Windows-shaped Raw Input calls, answered by "user32.dll" (loaded by name through LoadLibraryW
// as a stand-in module of this layer; the player looks the four calls up at run time).
//
// Devices: one keyboard, one mouse, then every device of InputDevices.h as a HID device (the
// top-level usage Hid.h describes it with: usage page 1, usage 4 joystick or 5 game pad), in
// connection order. A HID device's name is its device path (CreateFileW opens it).
//
// Registering the mouse (usage page 1, usage 2) listens to the mouse tap of InputDevices.h: each
// tapped motion or wheel step becomes a raw input record (relative movement, the wheel as
// RI_MOUSE_WHEEL with 120 per step) and WM_INPUT (Window.h) is posted to the target window (or, with no
// target, to the focus window) with the record's handle in lParam and wParam RIM_INPUT when the
// target's top-level window is the foreground window, RIM_INPUTSINK otherwise. Without RIDEV_INPUTSINK nothing is
// posted while the target is in the background. Records stay readable until 4096 newer ones
// were made. Registering other usages is accepted and delivers nothing.
//
// Failures return (UINT)-1 (or false) and set the last error (Window.h). Main thread only.

#include <cstdint>

#include "Platform/Windows/Handles.h"
#include "Platform/Windows/Window.h"

// WM_INPUT wParam (low byte).
enum : WPARAM
{
    RIM_INPUT = 0,
    RIM_INPUTSINK = 1,
};

typedef struct RawInputRecord* HRAWINPUT;

enum : DWORD
{
    RIM_TYPEMOUSE = 0,
    RIM_TYPEKEYBOARD = 1,
    RIM_TYPEHID = 2,
};

struct RAWINPUTDEVICELIST
{
    HANDLE hDevice;
    DWORD dwType;
};

// GetRawInputDeviceInfoW commands.
enum : UINT
{
    RIDI_PREPARSEDDATA = 0x20000005,
    RIDI_DEVICENAME = 0x20000007, // size in characters, NUL included
    RIDI_DEVICEINFO = 0x2000000B, // a RID_DEVICE_INFO with cbSize set
};

struct RID_DEVICE_INFO_MOUSE
{
    DWORD dwId;
    DWORD dwNumberOfButtons;
    DWORD dwSampleRate;
    DWORD fHasHorizontalWheel;
};

struct RID_DEVICE_INFO_KEYBOARD
{
    DWORD dwType;
    DWORD dwSubType;
    DWORD dwKeyboardMode;
    DWORD dwNumberOfFunctionKeys;
    DWORD dwNumberOfIndicators;
    DWORD dwNumberOfKeysTotal;
};

struct RID_DEVICE_INFO_HID
{
    DWORD dwVendorId;
    DWORD dwProductId;
    DWORD dwVersionNumber;
    uint16_t usUsagePage;
    uint16_t usUsage;
};

struct RID_DEVICE_INFO
{
    DWORD cbSize;
    DWORD dwType;
    union
    {
        RID_DEVICE_INFO_MOUSE mouse;
        RID_DEVICE_INFO_KEYBOARD keyboard;
        RID_DEVICE_INFO_HID hid;
    };
};

// RAWINPUTDEVICE flags.
enum : DWORD
{
    RIDEV_REMOVE = 0x00000001,
    RIDEV_INPUTSINK = 0x00000100,
};

struct RAWINPUTDEVICE
{
    uint16_t usUsagePage;
    uint16_t usUsage;
    DWORD dwFlags;
    HWND hwndTarget;
};

struct RAWINPUTHEADER
{
    DWORD dwType;
    DWORD dwSize; // of the whole record
    HANDLE hDevice;
    WPARAM wParam;
};

// RAWMOUSE flags and button flags.
enum : uint16_t
{
    MOUSE_MOVE_RELATIVE = 0x0000,
    MOUSE_MOVE_ABSOLUTE = 0x0001,
    RI_MOUSE_WHEEL = 0x0400,
};

struct RAWMOUSE
{
    uint16_t usFlags;
    uint16_t usReserved;
    uint16_t usButtonFlags;
    uint16_t usButtonData; // the wheel amount (signed) with RI_MOUSE_WHEEL
    uint32_t ulRawButtons;
    LONG lLastX;
    LONG lLastY;
    uint32_t ulExtraInformation;
};

struct RAWKEYBOARD
{
    uint16_t MakeCode;
    uint16_t Flags;
    uint16_t Reserved;
    uint16_t VKey;
    UINT Message;
    uint32_t ExtraInformation;
};

struct RAWINPUT
{
    RAWINPUTHEADER header;
    union
    {
        RAWMOUSE mouse;
        RAWKEYBOARD keyboard;
    } data;
};

// GetRawInputData commands.
enum : UINT
{
    RID_INPUT = 0x10000003,
    RID_HEADER = 0x10000005,
};

// With list null: *count = the number of devices, 0. Else the devices (their number) when *count
// is enough, else -1 with ERROR_INSUFFICIENT_BUFFER and *count the number needed. size must be
// sizeof(RAWINPUTDEVICELIST) (ERROR_INVALID_PARAMETER).
UINT GetRawInputDeviceList(RAWINPUTDEVICELIST* list, UINT* count, UINT size);
// With data null: *size = the size needed, 0. Else the size written when *size is enough, else
// -1 with ERROR_INSUFFICIENT_BUFFER and *size the size needed. ERROR_INVALID_HANDLE for a device
// that is not (any more) in the list; RIDI_PREPARSEDDATA is not supported (ERROR_NOT_SUPPORTED).
UINT GetRawInputDeviceInfoW(HANDLE device, UINT command, void* data, UINT* size);
// Registers (or with RIDEV_REMOVE and no target, removes) the usages. False with
// ERROR_INVALID_PARAMETER for a wrong size, no entries, RIDEV_INPUTSINK without a target or
// RIDEV_REMOVE with one, and ERROR_INVALID_WINDOW_HANDLE for a target that does not exist.
bool RegisterRawInputDevices(const RAWINPUTDEVICE* devices, UINT count, UINT size);
// The record (RID_INPUT) or its header (RID_HEADER) of a WM_INPUT message, with the same size
// protocol as GetRawInputDeviceInfoW. headerSize must be sizeof(RAWINPUTHEADER).
UINT GetRawInputData(HRAWINPUT input, UINT command, void* data, UINT* size, UINT headerSize);

typedef UINT (*GetRawInputDeviceListProc)(RAWINPUTDEVICELIST* list, UINT* count, UINT size);
typedef UINT (*GetRawInputDeviceInfoWProc)(HANDLE device, UINT command, void* data, UINT* size);
typedef bool (*RegisterRawInputDevicesProc)(const RAWINPUTDEVICE* devices, UINT count, UINT size);
typedef UINT (*GetRawInputDataProc)(HRAWINPUT input, UINT command, void* data, UINT* size, UINT headerSize);

// The stand-in module's exports: the four calls above by name; null for other names.
void* LookupUser32LibraryExport(const char* name, void* userData);

// --- Tests -----------------------------------------------------------------------------------

// Whether LoadLibraryW answers "user32.dll" (initially true); false makes it fail to load.
void SetRawInputLibraryInstalled(bool installed);
bool IsRawInputLibraryInstalled();
// Device names in the form older systems gave ("\??\HID#..." instead of "\\?\HID#...").
void SetRawInputLegacyDeviceNames(bool legacy);
// Appends this many bytes to every new record (as large HID records would be), so readers meet
// records bigger than their buffer.
void SetRawInputRecordPadding(UINT bytes);
// Forgets the registrations (stops listening to the mouse tap), the records and the settings
// above.
void ResetRawInputLayer();
