// The layer's Raw Input ("user32.dll"), HID, device-file and XInput ("xinput9_1_0.dll") calls over
// scripted devices, on the Null window provider.

#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "Platform/Windows/Handles.h"
#include "Platform/Windows/Hid.h"
#include "Platform/Windows/InputDevices.h"
#include "Platform/Windows/Library.h"
#include "Platform/Windows/RawInput.h"
#include "Platform/Windows/WideText.h"
#include "Platform/Windows/Window.h"
#include "Platform/Windows/XInput.h"
#include "Tests/Fixtures/InputDeviceFixtures.h"

namespace
{

// Builds a device state from axes, buttons and hats, in that order. The triggers keep their
// defaults, so a test that needs them sets them afterwards.
InputDeviceState State(std::vector<int16_t> axes, std::vector<uint8_t> buttons, std::vector<uint8_t> hats)
{
    InputDeviceState state;
    state.axes = std::move(axes);
    state.buttons = std::move(buttons);
    state.hats = std::move(hats);
    return state;
}

// Gives the device's path in the wide form that CreateFileW takes and that the device name query
// returns. An unknown ID fails the test but still returns, because the fatal assertions cannot be
// used in a function with a result.
std::wstring PathOf(int id)
{
    InputDeviceInfo info;
    EXPECT_TRUE(GetInputDeviceInfo(id, info));
    return UTF8ToWideText(info.devicePath);
}

LRESULT QuietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// Starts and ends with cleared layers, and remembers the handles and preparsed data that its
// helpers hand out so that TearDown can release them. A test that releases one of these itself
// must also take it off the list.
class RawInputLayer : public ::testing::Test
{
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override
    {
        // Preparsed data and handles are released before the reset, while the layers that issued
        // them still have their state.
        for (PHIDP_PREPARSED_DATA data : m_Preparsed)
            HidD_FreePreparsedData(data);
        for (HANDLE handle : m_Handles)
            CloseHandle(handle);
        ResetAll();
    }
    // Runs before the test as well as after it, since the devices, layouts, faults and windows are
    // held outside the fixture and could carry over within one process.
    static void ResetAll()
    {
        ResetRawInputLayer();
        ResetInputDevices();
        ClearHidTestDeviceLayouts();
        ClearInputCallFaults();
        ResetWindowLayer();
    }

    // Opens a device for reading; the flags decide between plain and overlapped reads. A failed
    // open is returned without being stored, so the caller can still check GetLastError.
    HANDLE Open(int id, DWORD flags)
    {
        HANDLE file = CreateFileW(PathOf(id).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, flags, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            m_Handles.push_back(file);
        return file;
    }
    PHIDP_PREPARSED_DATA Preparse(HANDLE file)
    {
        PHIDP_PREPARSED_DATA data = nullptr;
        // A failure here marks the test as failed but returns null, so the test goes on with a
        // null pointer.
        EXPECT_TRUE(HidD_GetPreparsedData(file, &data));
        if (data != nullptr)
            m_Preparsed.push_back(data);
        return data;
    }
    HANDLE Event()
    {
        // Auto-reset and not signalled at first: a wait that succeeds also clears the event, so
        // the next wait shows whether a new completion arrived.
        HANDLE event = CreateEventW(nullptr, false, false, nullptr);
        m_Handles.push_back(event);
        return event;
    }
    // "index=value" items of a report (buttons as "index=on").
    static std::vector<std::string> Items(PHIDP_PREPARSED_DATA data, const std::vector<uint8_t>& report)
    {
        // Sized for the largest possible list. The call then lowers length to the number of items
        // actually present, because buttons that are up are left out.
        std::vector<HIDP_DATA> list(HidP_MaxDataListLength(HidP_Input, data));
        ULONG length = ULONG(list.size());
        EXPECT_EQ(HidP_GetData(HidP_Input, list.data(), &length, data, reinterpret_cast<const char*>(report.data()),
                               ULONG(report.size())),
                  HIDP_STATUS_SUCCESS);
        std::vector<std::string> items;
        for (ULONG i = 0; i < length; i++)
            items.push_back(std::to_string(list[i].DataIndex) + "=" + std::to_string(list[i].RawValue));
        return items;
    }
    static HWND CreateTarget()
    {
        WNDCLASSEXW windowClass = {0, QuietProc, 0, GetModuleHandleW(nullptr), L"RawInputTarget"};
        RegisterClassExW(&windowClass);
        return CreateWindowExW(0, L"RawInputTarget", L"", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                               nullptr);
    }

    std::vector<HANDLE> m_Handles;
    std::vector<PHIDP_PREPARSED_DATA> m_Preparsed;
};

TEST_F(RawInputLayer, StandInLibrariesAnswerTheirCallsByName)
{
    // Upper case here and lower case at the end of the test: the library name has to match without
    // regard to case.
    HMODULE user32 = LoadLibraryW(L"USER32.DLL");
    ASSERT_NE(user32, nullptr);
    for (const char* name : {"GetRawInputDeviceList", "GetRawInputDeviceInfoW", "RegisterRawInputDevices", "GetRawInputData"})
        EXPECT_NE(GetProcAddress(user32, name), nullptr) << name;
    EXPECT_EQ(GetProcAddress(user32, "MessageBoxW"), nullptr);
    EXPECT_TRUE(FreeLibrary(user32));

    HMODULE xinput = LoadLibraryW(L"xinput9_1_0.dll");
    ASSERT_NE(xinput, nullptr);
    // The lookup must give the layer's own function, not a wrapper with another address.
    EXPECT_EQ(GetProcAddress(xinput, "XInputGetState"), reinterpret_cast<void*>(&XInputGetState));
    EXPECT_TRUE(FreeLibrary(xinput));

    SetRawInputLibraryInstalled(false);
    EXPECT_EQ(LoadLibraryW(L"user32.dll"), nullptr);
}

TEST_F(RawInputLayer, DeviceListHasKeyboardMouseAndEveryJoystickWithTheSizeProtocol)
{
    int stick = AddScriptedInputDevice(MakeTestJoystick("Stick", 3, 8, 1));
    int pad = AddScriptedInputDevice(MakeTestJoystick("Pad", 5, 10, 1, true));

    UINT count = 0;
    // With no buffer the call returns 0 and writes the number of devices: a keyboard, a mouse and
    // the two joysticks added above make 4.
    EXPECT_EQ(GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)), 0u);
    ASSERT_EQ(count, 4u);
    std::vector<RAWINPUTDEVICELIST> list(4);
    // Room for 2 of 4 entries: the call fails and overwrites the capacity with the number needed.
    UINT small = 2;
    EXPECT_EQ(GetRawInputDeviceList(list.data(), &small, sizeof(RAWINPUTDEVICELIST)), UINT(-1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(small, 4u);
    // An entry size that does not match the structure is refused, even though the buffer is large
    // enough.
    EXPECT_EQ(GetRawInputDeviceList(list.data(), &count, 8), UINT(-1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    ASSERT_EQ(GetRawInputDeviceList(list.data(), &count, sizeof(RAWINPUTDEVICELIST)), 4u);
    // The keyboard and mouse come first, then the joysticks in the order they were added. The loop
    // below depends on this when it pairs list[2 + i] with ids[i].
    EXPECT_EQ(list[0].dwType, RIM_TYPEKEYBOARD);
    EXPECT_EQ(list[1].dwType, RIM_TYPEMOUSE);
    EXPECT_EQ(list[2].dwType, RIM_TYPEHID);
    EXPECT_EQ(list[3].dwType, RIM_TYPEHID);

    const int ids[2] = {stick, pad};
    const uint16_t usages[2] = {HID_USAGE_GENERIC_JOYSTICK, HID_USAGE_GENERIC_GAMEPAD};
    for (int i = 0; i < 2; i++)
    {
        RID_DEVICE_INFO info = {};
        UINT size = sizeof(info);
        // The structure was zeroed, so its cbSize is 0 and the query is refused although the
        // separate size argument is right.
        EXPECT_EQ(GetRawInputDeviceInfoW(list[2 + i].hDevice, RIDI_DEVICEINFO, &info, &size), UINT(-1))
            << "cbSize must be set";
        info.cbSize = sizeof(info);
        ASSERT_EQ(GetRawInputDeviceInfoW(list[2 + i].hDevice, RIDI_DEVICEINFO, &info, &size), UINT(sizeof(info)));
        EXPECT_EQ(info.dwType, RIM_TYPEHID);
        EXPECT_EQ(info.hid.usUsagePage, HID_USAGE_PAGE_GENERIC);
        EXPECT_EQ(info.hid.usUsage, usages[i]);
        EXPECT_EQ(info.hid.dwVendorId, 0x045Eu);

        UINT length = 0;
        EXPECT_EQ(GetRawInputDeviceInfoW(list[2 + i].hDevice, RIDI_DEVICENAME, nullptr, &length), 0u);
        std::wstring expected = PathOf(ids[i]);
        // The length counts characters, not bytes, and includes the terminating NUL.
        EXPECT_EQ(length, expected.size() + 1);
        std::vector<wchar_t> name(length);
        // One character short is already too small, so the name must be refused instead of being
        // cut.
        UINT tooSmall = length - 1;
        EXPECT_EQ(GetRawInputDeviceInfoW(list[2 + i].hDevice, RIDI_DEVICENAME, name.data(), &tooSmall), UINT(-1));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(GetRawInputDeviceInfoW(list[2 + i].hDevice, RIDI_DEVICENAME, name.data(), &length), length);
        EXPECT_EQ(std::wstring(name.data()), expected);
    }

    SetRawInputLegacyDeviceNames(true);
    wchar_t legacy[512] = {};
    UINT length = 512;
    ASSERT_NE(GetRawInputDeviceInfoW(list[2].hDevice, RIDI_DEVICENAME, legacy, &length), UINT(-1));
    EXPECT_EQ(std::wstring(legacy, 4), L"\\??\\");

    RemoveScriptedInputDevice(stick);
    RID_DEVICE_INFO info = {};
    info.cbSize = sizeof(info);
    UINT size = sizeof(info);
    // The handle was listed before the device went away, and must now be refused.
    EXPECT_EQ(GetRawInputDeviceInfoW(list[2].hDevice, RIDI_DEVICEINFO, &info, &size), UINT(-1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(RawInputLayer, JoystickCapabilitiesDescribeButtonsAxesAndHats)
{
    int stick = AddScriptedInputDevice(MakeTestJoystick("Flight Stick", 3, 12, 1));
    HANDLE file = Open(stick, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    PHIDP_PREPARSED_DATA data = Preparse(file);

    wchar_t product[8];
    // The size is given in bytes, so the eight wide characters hold seven letters and the NUL.
    ASSERT_TRUE(HidD_GetProductString(file, product, sizeof(product)));
    EXPECT_EQ(std::wstring(product), L"Flight "); // cut to fit, NUL-terminated

    HIDP_CAPS caps;
    ASSERT_EQ(HidP_GetCaps(data, &caps), HIDP_STATUS_SUCCESS);
    EXPECT_EQ(caps.UsagePage, HID_USAGE_PAGE_GENERIC);
    EXPECT_EQ(caps.Usage, HID_USAGE_GENERIC_JOYSTICK);
    // One byte for the report ID, two for 12 buttons, two for each of 3 axes and one for the hat:
    // 10 bytes.
    EXPECT_EQ(caps.InputReportByteLength, 1 + 2 + 3 * 2 + 1);
    // All 12 buttons share one range entry, while each of the 3 axes and the hat has an entry of
    // its own. The longest data list has one item for each control: 12 + 4 = 16.
    EXPECT_EQ(caps.NumberInputButtonCaps, 1);
    EXPECT_EQ(caps.NumberInputValueCaps, 4);
    EXPECT_EQ(HidP_MaxDataListLength(HidP_Input, data), 16u);

    HIDP_BUTTON_CAPS buttons[1];
    USHORT length = 1;
    ASSERT_EQ(HidP_GetButtonCaps(HidP_Input, buttons, &length, data), HIDP_STATUS_SUCCESS);
    EXPECT_TRUE(buttons[0].IsRange);
    EXPECT_EQ(buttons[0].UsagePage, HID_USAGE_PAGE_BUTTON);
    EXPECT_EQ(buttons[0].Range.DataIndexMin, 0);
    EXPECT_EQ(buttons[0].Range.DataIndexMax, 11);

    HIDP_VALUE_CAPS values[4];
    // length is the capacity going in and the count coming out. The refused call with 2 raises it
    // to 4, and the next call uses that value.
    length = 2;
    EXPECT_EQ(HidP_GetValueCaps(HidP_Input, values, &length, data), HIDP_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 4);
    ASSERT_EQ(HidP_GetValueCaps(HidP_Input, values, &length, data), HIDP_STATUS_SUCCESS);
    const USAGE usages[4] = {HID_USAGE_GENERIC_X, HID_USAGE_GENERIC_Y, HID_USAGE_GENERIC_Z, HID_USAGE_GENERIC_HATSWITCH};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_FALSE(values[i].IsRange);
        EXPECT_EQ(values[i].NotRange.Usage, usages[i]);
        // Data indices run on after the buttons, which take 0 to 11, so the axes are 12 to 14 and
        // the hat is 15.
        EXPECT_EQ(values[i].NotRange.DataIndex, 12 + i);
    }
    EXPECT_EQ(values[0].LogicalMin, -32768);
    EXPECT_EQ(values[0].LogicalMax, 32767);
    EXPECT_EQ(values[3].LogicalMin, 0);
    EXPECT_EQ(values[3].LogicalMax, 7);
    // Asking for output values is not an error: the device has none, so the call succeeds with a
    // count of 0.
    EXPECT_EQ(HidP_GetValueCaps(HidP_Output, values, &length, data), HIDP_STATUS_SUCCESS);
    EXPECT_EQ(length, 0);

    // A game pad uses the unsigned range.
    int pad = AddScriptedInputDevice(MakeTestJoystick("Pad", 5, 10, 1, true));
    PHIDP_PREPARSED_DATA padData = Preparse(Open(pad, 0));
    // The call above left length at 0, so it is set again.
    length = 4;
    // Five axes and a hat make 6 values, too many for this array. The first four are filled in all
    // the same, and the checks below read one of them.
    ASSERT_EQ(HidP_GetValueCaps(HidP_Input, values, &length, padData), HIDP_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(values[2].NotRange.Usage, HID_USAGE_GENERIC_Z);
    EXPECT_EQ(values[2].LogicalMin, 0);
    EXPECT_EQ(values[2].LogicalMax, 65535);
    ASSERT_EQ(HidP_GetCaps(padData, &caps), HIDP_STATUS_SUCCESS);
    EXPECT_EQ(caps.Usage, HID_USAGE_GENERIC_GAMEPAD);

    EXPECT_TRUE(HidD_FreePreparsedData(data));
    // The data was released by hand, and it was the first one stored, so the first entry is
    // removed to keep TearDown from releasing it again.
    m_Preparsed.erase(m_Preparsed.begin());
    // A second release and a later query must both notice that the pointer is no longer valid.
    EXPECT_FALSE(HidD_FreePreparsedData(data));
    EXPECT_EQ(HidP_GetCaps(data, &caps), HIDP_STATUS_INVALID_PREPARSED_DATA);
}

TEST_F(RawInputLayer, OverlappedReadsReportChangesAndEndWhenTheDeviceGoes)
{
    int stick = AddScriptedInputDevice(MakeTestJoystick("Stick", 2, 3, 1));
    SetScriptedInputDeviceState(stick, State({-32768, 32767}, {0, 1, 0}, {kInputHatRight}));
    HANDLE file = Open(stick, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    PHIDP_PREPARSED_DATA data = Preparse(file);
    HIDP_CAPS caps;
    ASSERT_EQ(HidP_GetCaps(data, &caps), HIDP_STATUS_SUCCESS);
    // Reads need a buffer of the device's full report length; a shorter one is refused.
    std::vector<uint8_t> report(caps.InputReportByteLength);
    HANDLE event = Event();
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event;

    // The first read completes at once with the current state.
    DWORD bytes = 0;
    ASSERT_TRUE(ReadFile(file, report.data(), DWORD(report.size()), &bytes, &overlapped));
    EXPECT_EQ(bytes, report.size());
    // This wait also clears the auto-reset event, which the timeout check further down depends on.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // Buttons take indices 0 to 2, the axes 3 and 4, the hat 5. Only button 1 is down. The axis at
    // -32768 shows its raw 16 bits, 0x8000 = 32768, and the hat counts eighths of a turn clockwise
    // from up, so right is 2.
    EXPECT_EQ(Items(data, report), (std::vector<std::string>{"1=1", "3=32768", "4=32767", "5=2"}));

    // Then reads wait for a change.
    EXPECT_FALSE(ReadFile(file, report.data(), DWORD(report.size()), &bytes, &overlapped));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    // The last argument is false, so the call reports an unfinished read instead of waiting for
    // it.
    EXPECT_FALSE(GetOverlappedResult(file, &overlapped, &bytes, false));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_INCOMPLETE));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    // Changing the state is what completes the pending read; the result call after it then
    // succeeds without waiting.
    SetScriptedInputDeviceState(stick, State({0, -1}, {1, 0, 1}, {0}));
    ASSERT_TRUE(GetOverlappedResult(file, &overlapped, &bytes, false));
    EXPECT_EQ(bytes, report.size());
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // Raw field bits (not sign-extended); a centred hat is 8, outside its 0..7 range.
    EXPECT_EQ(Items(data, report), (std::vector<std::string>{"0=1", "2=1", "3=0", "4=65535", "5=8"}));

    // A pending read ends with the device.
    EXPECT_FALSE(ReadFile(file, report.data(), DWORD(report.size()), &bytes, &overlapped));
    // Removing the device must end the read already pending, refuse new ones and refuse preparsed
    // data, all with the same error, although the file handle is still open.
    RemoveScriptedInputDevice(stick);
    EXPECT_FALSE(GetOverlappedResult(file, &overlapped, &bytes, false));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_FALSE(ReadFile(file, report.data(), DWORD(report.size()), &bytes, &overlapped));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    PHIDP_PREPARSED_DATA none = nullptr;
    EXPECT_FALSE(HidD_GetPreparsedData(file, &none));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
}

TEST_F(RawInputLayer, BadCallsAreRefusedWithTheirErrors)
{
    int stick = AddScriptedInputDevice(MakeTestJoystick("Stick", 1, 1, 0));
    // A well-formed device path that matches no device gives file not found.
    EXPECT_EQ(CreateFileW(L"\\\\?\\HID#VID_0000&PID_0000#99#x", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    // Paths compare without case.
    std::wstring path = PathOf(stick);
    for (wchar_t& c : path)
        c = towlower(c);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Opened without the helper, so it is stored by hand. It is the first entry in the list, which
    // the erase after CloseHandle relies on.
    m_Handles.push_back(file);
    PHIDP_PREPARSED_DATA data = Preparse(file);
    HIDP_CAPS caps;
    ASSERT_EQ(HidP_GetCaps(data, &caps), HIDP_STATUS_SUCCESS);
    std::vector<uint8_t> report(caps.InputReportByteLength);

    DWORD bytes;
    // One byte less than a report is refused instead of giving part of one.
    EXPECT_FALSE(ReadFile(file, report.data(), DWORD(report.size() - 1), &bytes, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // A handle opened for overlapped reads needs an OVERLAPPED structure.
    EXPECT_FALSE(ReadFile(file, report.data(), DWORD(report.size()), &bytes, nullptr)) << "overlapped handle";
    EXPECT_FALSE(ReadFile(nullptr, report.data(), DWORD(report.size()), &bytes, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // An event is a valid handle but not a HID device, so the kind of handle has to be checked
    // too.
    EXPECT_FALSE(HidD_GetProductString(Event(), report.data(), 8));

    ULONG length = 4;
    HIDP_DATA items[4];
    EXPECT_EQ(HidP_GetData(HidP_Input, items, &length, data, reinterpret_cast<const char*>(report.data()),
                           ULONG(report.size() + 1)),
              HIDP_STATUS_INVALID_REPORT_LENGTH);
    // The first byte of a report is its ID. This device uses 0, so 5 is refused, and 0 is put back
    // for the next check.
    report[0] = 5;
    EXPECT_EQ(HidP_GetData(HidP_Input, items, &length, data, reinterpret_cast<const char*>(report.data()),
                           ULONG(report.size())),
              HIDP_STATUS_INCOMPATIBLE_REPORT_ID);
    report[0] = 0;
    length = 0;
    EXPECT_EQ(HidP_GetData(HidP_Input, items, &length, data, reinterpret_cast<const char*>(report.data()),
                           ULONG(report.size())),
              HIDP_STATUS_BUFFER_TOO_SMALL);
    // The report is all zeros, so the button is up and the single axis is the only item that needs
    // room.
    EXPECT_EQ(length, 1u);

    // A cancelled read ends aborted; a closed handle is refused.
    OVERLAPPED overlapped = {};
    overlapped.hEvent = Event();
    // The first read finishes at once with the current state. The second has to wait, which gives
    // CancelIo something to cancel.
    ASSERT_TRUE(ReadFile(file, report.data(), DWORD(report.size()), &bytes, &overlapped));
    ASSERT_FALSE(ReadFile(file, report.data(), DWORD(report.size()), &bytes, &overlapped));
    EXPECT_TRUE(CancelIo(file));
    EXPECT_FALSE(GetOverlappedResult(file, &overlapped, &bytes, false));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OPERATION_ABORTED));
    // A cancelled read also signals its event, so a waiting caller wakes up.
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(file));
    // Taken off the list because the handle is closed already.
    m_Handles.erase(m_Handles.begin());
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    // Injected faults: after the skipped calls, the given number fail.
    AddInputCallFault("CreateFileW", ERROR_ACCESS_DENIED, 1, 1);
    // With one call skipped and one failing, the first open works, the second is denied and the
    // third works again.
    EXPECT_NE(Open(stick, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(stick, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_NE(Open(stick, 0), INVALID_HANDLE_VALUE);
}

TEST_F(RawInputLayer, TestLayoutsGiveRangesSingleButtonsAndOddValues)
{
    int stick = AddScriptedInputDevice(MakeTestJoystick("Odd", 4, 3, 2));
    HidTestDeviceLayout layout;
    // Gives each button an entry of its own instead of one range, so 3 buttons are reported as 3
    // entries.
    layout.singleButtonCaps = true;
    HidTestValueField axes; // X and Y as one range, 0..65535 stored with a maximum of -1
    axes.usage = HID_USAGE_GENERIC_X;
    axes.usageCount = 2;
    axes.logicalMin = 0;
    axes.logicalMax = -1;
    // The bias moves the signed axis onto the unsigned range: -32768 becomes 0 and 32767 becomes
    // 65535. In 16 bits the maximum of -1 has the same bits as 65535.
    axes.bias = 32768;
    HidTestValueField hat;
    hat.usage = HID_USAGE_GENERIC_HATSWITCH;
    hat.logicalMin = 1;
    hat.logicalMax = 8;
    hat.bitSize = 4;
    hat.source = kHidValueFromHat;
    // Reads the second of the two hats; the first stays centred in the state set below.
    hat.index = 1;
    HidTestValueField constant;
    constant.usage = HID_USAGE_GENERIC_SLIDER;
    constant.source = kHidValueConstant;
    // Does not depend on the device state. In 12 bits -2 is 0xFFE, which reads back as 4094.
    constant.bias = -2;
    constant.bitSize = 12;
    layout.values = {axes, hat, constant};
    SetHidTestDeviceLayout(stick, layout);
    SetScriptedInputDeviceState(stick, State({-32768, 32767, 5, 5}, {1, 0, 1}, {0, kInputHatDown | kInputHatLeft}));

    HANDLE file = Open(stick, 0);
    PHIDP_PREPARSED_DATA data = Preparse(file);
    HIDP_CAPS caps;
    ASSERT_EQ(HidP_GetCaps(data, &caps), HIDP_STATUS_SUCCESS);
    EXPECT_EQ(caps.NumberInputButtonCaps, 3);
    EXPECT_EQ(caps.NumberInputValueCaps, 3);
    // One byte for the ID and one for 3 buttons, then the value bits rounded up to whole bytes: 32
    // + 4 + 12 = 48 bits make 6, so 8 in all.
    EXPECT_EQ(caps.InputReportByteLength, 1 + 1 + (32 + 4 + 12 + 7) / 8);

    HIDP_BUTTON_CAPS buttons[3];
    USHORT length = 3;
    ASSERT_EQ(HidP_GetButtonCaps(HidP_Input, buttons, &length, data), HIDP_STATUS_SUCCESS);
    EXPECT_FALSE(buttons[2].IsRange);
    EXPECT_EQ(buttons[2].NotRange.DataIndex, 2);
    HIDP_VALUE_CAPS values[3];
    length = 3;
    ASSERT_EQ(HidP_GetValueCaps(HidP_Input, values, &length, data), HIDP_STATUS_SUCCESS);
    ASSERT_TRUE(values[0].IsRange);
    EXPECT_EQ(values[0].Range.UsageMax, HID_USAGE_GENERIC_Y);
    // The range comes after the three buttons and uses one index for each usage: 3 for X and 4 for
    // Y. The hat therefore gets 5 and the constant 6.
    EXPECT_EQ(values[0].Range.DataIndexMin, 3);
    EXPECT_EQ(values[0].Range.DataIndexMax, 4);
    EXPECT_EQ(values[0].LogicalMax, -1);
    EXPECT_EQ(values[1].NotRange.DataIndex, 5);

    std::vector<uint8_t> report(caps.InputReportByteLength);
    DWORD bytes;
    // The handle was opened without the overlapped flag, so a null OVERLAPPED is accepted, and
    // this first read returns the current state.
    ASSERT_TRUE(ReadFile(file, report.data(), DWORD(report.size()), &bytes, nullptr));
    // Hat 1 down-left is direction 5 on a range starting at 1; the constant is cut to 12 bits.
    EXPECT_EQ(Items(data, report), (std::vector<std::string>{"0=1", "2=1", "3=0", "4=65535", "5=6", "6=4094"}));
}

TEST_F(RawInputLayer, RegisteredMouseMotionArrivesAsWMInputRecords)
{
    HWND window = CreateTarget();
    ASSERT_NE(window, nullptr);
    RAWINPUTDEVICE mouse = {HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_MOUSE, RIDEV_INPUTSINK, nullptr};
    EXPECT_FALSE(RegisterRawInputDevices(&mouse, 1, sizeof(mouse))) << "an input sink needs a target";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // A structure size that is one byte off is refused.
    EXPECT_FALSE(RegisterRawInputDevices(&mouse, 1, sizeof(mouse) - 1));

    TapMouseMotion(5, 5); // nobody registered yet
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));

    mouse.hwndTarget = window;
    ASSERT_TRUE(RegisterRawInputDevices(&mouse, 1, sizeof(mouse)));
    // Motion and wheel are tapped together, so two separate messages must be queued, in this
    // order.
    TapMouseMotion(7, -3);
    TapMouseWheel(-2);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, window);
    EXPECT_EQ(message.message, UINT(WM_INPUT));
    EXPECT_EQ(message.wParam, WPARAM(RIM_INPUTSINK)) << "the window is in the background";
    // lParam carries the handle of the record, which is read below in several steps.
    HRAWINPUT motion = reinterpret_cast<HRAWINPUT>(message.lParam);

    UINT size = 0;
    // Without a buffer the call returns 0 and writes the size needed; with a buffer it returns the
    // number of bytes copied.
    EXPECT_EQ(GetRawInputData(motion, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)), 0u);
    EXPECT_EQ(size, sizeof(RAWINPUT));
    RAWINPUT input;
    UINT small = size - 1;
    EXPECT_EQ(GetRawInputData(motion, RID_INPUT, &input, &small, sizeof(RAWINPUTHEADER)), UINT(-1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // The refused call writes the needed size back, so a caller can enlarge the buffer and try
    // again.
    EXPECT_EQ(small, size);
    EXPECT_EQ(GetRawInputData(motion, RID_INPUT, &input, &size, 16), UINT(-1)) << "wrong header size";
    ASSERT_EQ(GetRawInputData(motion, RID_INPUT, &input, &size, sizeof(RAWINPUTHEADER)), UINT(sizeof(RAWINPUT)));
    EXPECT_EQ(input.header.dwType, RIM_TYPEMOUSE);
    EXPECT_EQ(input.header.dwSize, sizeof(RAWINPUT));
    EXPECT_EQ(input.data.mouse.usFlags, MOUSE_MOVE_RELATIVE);
    EXPECT_EQ(input.data.mouse.lLastX, 7);
    EXPECT_EQ(input.data.mouse.lLastY, -3);
    EXPECT_EQ(input.data.mouse.usButtonFlags, 0);

    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(GetRawInputData(reinterpret_cast<HRAWINPUT>(message.lParam), RID_INPUT, &input, &size,
                              sizeof(RAWINPUTHEADER)),
              UINT(sizeof(RAWINPUT)));
    EXPECT_EQ(input.data.mouse.usButtonFlags, RI_MOUSE_WHEEL);
    // Two notches towards the user at 120 each give -240. The field is unsigned, so it is cast to
    // see the sign.
    EXPECT_EQ(int16_t(input.data.mouse.usButtonData), -240);
    EXPECT_EQ(GetRawInputData(nullptr, RID_INPUT, &input, &size, sizeof(RAWINPUTHEADER)), UINT(-1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    // Padded records need a bigger buffer; the foreground window gets RIM_INPUT.
    SetRawInputRecordPadding(2000);
    // Activating the window is what changes wParam from RIM_INPUTSINK to RIM_INPUT.
    SetWindowActivation(window, true);
    TapMouseMotion(1, 1);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.wParam, WPARAM(RIM_INPUT));
    // The plain structure size is now too small: the call must fail and report the padded size, so
    // callers cannot rely on a fixed buffer.
    size = sizeof(input);
    EXPECT_EQ(GetRawInputData(reinterpret_cast<HRAWINPUT>(message.lParam), RID_INPUT, &input, &size,
                              sizeof(RAWINPUTHEADER)),
              UINT(-1));
    EXPECT_EQ(size, sizeof(RAWINPUT) + 2000);

    // Removing the registration stops the messages.
    RAWINPUTDEVICE remove = {HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_MOUSE, RIDEV_REMOVE, nullptr};
    // Removal names the usage only and passes no target window.
    ASSERT_TRUE(RegisterRawInputDevices(&remove, 1, sizeof(remove)));
    TapMouseMotion(1, 1);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(RawInputLayer, WithoutInputSinkBackgroundMotionIsNotDelivered)
{
    HWND window = CreateTarget();
    // Flags of 0 ask for input only while the target is in the foreground, so the same motion is
    // dropped first and delivered after the window is activated.
    RAWINPUTDEVICE mouse = {HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_MOUSE, 0, window};
    ASSERT_TRUE(RegisterRawInputDevices(&mouse, 1, sizeof(mouse)));
    MSG message;
    TapMouseMotion(3, 3);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    SetWindowActivation(window, true);
    TapMouseMotion(3, 3);
    EXPECT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));

    RAWINPUTDEVICE gone = {HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_MOUSE, 0, window};
    DestroyWindow(window);
    // The window handle is no longer valid, so the registration must be refused with a window
    // error, not a parameter error.
    EXPECT_FALSE(RegisterRawInputDevices(&gone, 1, sizeof(gone)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(RawInputLayer, XInputUserIndicesFollowTheGamePadsInConnectionOrder)
{
    int first = AddScriptedInputDevice(MakeTestJoystick("Pad A", 5, 10, 1, true));
    // A joystick that is not a game pad takes no user index, so the pad added after it is index 1,
    // not 2.
    AddScriptedInputDevice(MakeTestJoystick("Stick", 2, 4, 0));
    int second = AddScriptedInputDevice(MakeTestJoystick("Pad B", 5, 10, 1, true));
    // The axes are left X, left Y, one that the checks below do not read, right X and right Y.
    // Buttons 0, 3 and 7 are expected as A, Y and START.
    InputDeviceState state = State({100, -200, 0, 300, 32767}, {1, 0, 0, 1, 0, 0, 0, 1, 0, 0}, {kInputHatUp});
    state.leftTrigger = 10;
    state.rightTrigger = 255;
    SetScriptedInputDeviceState(second, state);

    XINPUT_STATE pad = {};
    ASSERT_EQ(XInputGetState(1, &pad), 0u);
    EXPECT_EQ(pad.Gamepad.bLeftTrigger, 10);
    EXPECT_EQ(pad.Gamepad.bRightTrigger, 255);
    EXPECT_EQ(pad.Gamepad.sThumbLX, 100);
    // Y axes change sign, because up is negative on the device and positive in XInput: -200
    // becomes 200 and 32767 becomes -32767.
    EXPECT_EQ(pad.Gamepad.sThumbLY, 200);
    EXPECT_EQ(pad.Gamepad.sThumbRX, 300);
    EXPECT_EQ(pad.Gamepad.sThumbRY, -32767);
    EXPECT_EQ(pad.Gamepad.wButtons, XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_Y | XINPUT_GAMEPAD_START | XINPUT_GAMEPAD_DPAD_UP);
    // The packet number tells callers whether anything changed: it stays the same for an identical
    // state and goes up by one after the trigger moves from 10 to 11.
    DWORD packet = pad.dwPacketNumber;
    ASSERT_EQ(XInputGetState(1, &pad), 0u);
    EXPECT_EQ(pad.dwPacketNumber, packet) << "unchanged state";
    state.leftTrigger = 11;
    SetScriptedInputDeviceState(second, state);
    ASSERT_EQ(XInputGetState(1, &pad), 0u);
    EXPECT_EQ(pad.dwPacketNumber, packet + 1);

    ASSERT_EQ(XInputGetState(0, &pad), 0u);
    // The first pad was given no state, so a zero here shows that the two pads are not mixed up.
    EXPECT_EQ(pad.Gamepad.bRightTrigger, 0);
    // Index 2 is valid but has no pad, while 4 is beyond the four users XInput allows, so the
    // errors differ.
    EXPECT_EQ(XInputGetState(2, &pad), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(XInputGetState(4, &pad), DWORD(ERROR_BAD_ARGUMENTS));
    EXPECT_EQ(XInputGetState(0, nullptr), DWORD(ERROR_BAD_ARGUMENTS));
    RemoveScriptedInputDevice(first);
    ASSERT_EQ(XInputGetState(0, &pad), 0u);
    // The trigger value 11 was set on the second pad only, which identifies it at index 0 after
    // the first is removed.
    EXPECT_EQ(pad.Gamepad.bLeftTrigger, 11) << "the remaining pad moves up";
}
} // namespace
