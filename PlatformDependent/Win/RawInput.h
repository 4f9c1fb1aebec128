#pragma once
// The Raw Input back-end ("RawInput"): relative mouse movement and the wheel from WM_INPUT, keys
// and mouse buttons from the ordinary window messages, and every joystick and game pad read
// directly as a HID device with overlapped reads, each input report parsed with the system's HID
// parser. The Raw Input calls are looked up in "user32.dll" at run time, so the player still
// starts (with the next back-end) where they are missing. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Windows/Hid.h"
#include "Platform/Windows/Library.h"
#include "Platform/Windows/RawInput.h"
#include "PlatformDependent/Win/InputBackend.h"
#include "Runtime/Utilities/dynamic_array.h"

// One value usage of a HID device, before axis numbers are handed out.
struct HidAxisEntry
{
    enum : uint16_t
    {
        kAxis = 0,
        kSlider = 1,
        kHat = 2,
    };
    uint16_t kind;
    uint16_t order;     // entries are ordered by (kind, order)
    uint16_t dataIndex;
    int32_t minimum;
    int32_t maximum;
    uint16_t bitSize;   // of the report field; raw values of signed ranges are sign-extended from it
};

// Generic desktop (page 1) joystick (4) or game pad (5).
bool IsJoystickUsage(USAGE usagePage, USAGE usage);

// Classifies one value usage and appends its entry (or drops it):
// - page 1, X to Rz (0x30 to 0x35): axis, order usage - 0x30;
// - page 1, slider, dial, wheel (0x36 to 0x38) and page 2 throttle (0xBB): slider, order = the
//   sliders already listed (at most 2);
// - page 2 rudder (0xBA): axis, order 2 (the place of Z);
// - page 1 hat switch (0x39) with logical maximum = logical minimum + 7: hat, order = the hats
//   already listed (at most 4), the logical range as given.
// Axes and sliders take the range 0 to the logical maximum read as an unsigned 16-bit number
// (devices that store 65535 as -1), or the logical range itself when the minimum is negative.
void AddHidValueUsage(USAGE usagePage, USAGE usage, USHORT dataIndex, LONG logicalMinimum, LONG logicalMaximum,
                      std::vector<HidAxisEntry>& entries, USHORT bitSize = 32);

// One joystick or game pad read through HID.
class HidJoystick
{
public:
    enum ReadResult
    {
        kReadDone = 0,         // nothing more to read now
        kReadFailed = 1,
        kReadDisconnected = 2, // the device is gone
    };

    explicit HidJoystick(int joystickIndex);
    ~HidJoystick();
    HidJoystick(const HidJoystick&) = delete;
    HidJoystick& operator=(const HidJoystick&) = delete;

    // Opens the device path, reads its capabilities and starts the first overlapped read. On
    // failure (logged) the device is closed and the result is false.
    bool Open(const wchar_t* devicePath);
    void Close();
    // Completes the pending read and parses reports while they are available.
    ReadResult ReadReports();
    // Parses the report in the report buffer into the joystick state.
    void ParseReport();
    // Losing the focus forgets the held buttons and hats, so the next report reports every
    // pressed one anew.
    void ResetState(bool gained);

    int GetJoystickIndex() const { return m_JoystickIndex; }
    const std::string& GetName() const { return m_Name; }
    const InputJoystickStatePtr& GetState() const { return m_State; }
    int GetButtonCount() const { return int(m_Buttons.size()); }
    bool IsOpen() const { return m_Device != INVALID_HANDLE_VALUE; }

private:
    struct Handler
    {
        enum : uint8_t
        {
            kButton,
            kAxis,
            kHat,
        };
        uint8_t kind;
        uint16_t bitSize;
        int number; // button number, first axis number, or hat slot
        int32_t minimum;
        int32_t maximum;
    };
    struct Hat
    {
        int axis; // the first of the hat's two axes
        int current;
        int previous;
    };

    bool Fail(const char* message, int line);
    bool ReadCapabilities();
    // Starts the next overlapped read: true when it completed at once or is pending.
    DWORD StartRead();
    // The raw value of a field, sign-extended when its range is signed.
    static int64_t RawValue(const Handler& handler, uint32_t raw);
    void ReleaseHeldButtons();

    int m_JoystickIndex;
    HANDLE m_Device = INVALID_HANDLE_VALUE;
    std::string m_Name;
    PHIDP_PREPARSED_DATA m_PreparsedData = nullptr;
    dynamic_array<uint8_t> m_Report;
    HANDLE m_Event = nullptr;
    OVERLAPPED m_Overlapped = {};
    bool m_Reading = false;
    dynamic_array<HIDP_DATA> m_DataList;
    std::map<uint16_t, Handler> m_Handlers; // by data index
    std::vector<bool> m_Buttons, m_PreviousButtons;
    dynamic_array<Hat> m_Hats;
    InputJoystickStatePtr m_State;
};
typedef std::shared_ptr<HidJoystick> HidJoystickPtr;

class RawInputBackend : public InputBackend
{
public:
    RawInputBackend();
    ~RawInputBackend() override;

    bool Initialize(HWND window) override;
    void Shutdown() override;
    bool GetJoystickNames(std::vector<std::string>& names) override;
    bool SetFocus(bool gained) override;
    bool SetFullscreen(bool fullscreen, HWND window) override;
    int OnInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool PollDevices() override;

    const std::map<HANDLE, HidJoystickPtr>& GetDevices() const { return m_Devices; }

private:
    bool InitializeDevices();
    void OpenDevice(HANDLE device, int& openedCount);
    bool RegisterMouse(HWND window);
    bool FailInitialize(const std::string& message, int line);

    HMODULE m_User32 = nullptr;
    GetRawInputDeviceListProc m_GetRawInputDeviceList = nullptr;
    GetRawInputDeviceInfoWProc m_GetRawInputDeviceInfo = nullptr;
    RegisterRawInputDevicesProc m_RegisterRawInputDevices = nullptr;
    GetRawInputDataProc m_GetRawInputData = nullptr;
    std::map<HANDLE, HidJoystickPtr> m_Devices; // by raw input device handle
    // The reused buffer of WM_INPUT data; larger records get a buffer of their own.
    alignas(RAWINPUT) uint8_t m_InputBuffer[1024];
};

// Adds "RawInput" to the back-end factories (InitializeInput chooses from them).
void RegisterRawInputBackend();
