// The DirectInput and WMI stand-ins over scripted devices and the mouse tap, on the Null window
// provider.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/Windows/DirectInput.h"
#include "Platform/Windows/InputDevices.h"
#include "Platform/Windows/Library.h"
#include "Platform/Windows/WideText.h"
#include "Platform/Windows/Window.h"
#include "Platform/Windows/Wmi.h"
#include "Tests/Fixtures/InputDeviceFixtures.h"

namespace
{
// The tests change activation through SetWindowActivation, so no message needs handling of its
// own.
LRESULT TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}


// Finds the device's place in the input list, then walks the joystick enumeration to the same
// place and takes the GUID there. This relies on both lists having the same order. An unknown id
// gives an index past the end, which the enumeration never reaches, so the check on found fails.
GUID InstanceGuidOf(int deviceID)
{
    // Taken from the enumeration, as the player does.
    struct Search
    {
        int id;
        GUID guid;
        bool found;
    } search{deviceID, {}, false};
    std::vector<InputDeviceInfo> devices = ListInputDevices();
    int index = 0;
    for (; index < int(devices.size()) && devices[size_t(index)].id != deviceID; ++index)
    {
    }
    // From here on id is a countdown and no longer a device id.
    search.id = index;
    // A separate object, released before returning, so that the object count checked in TearDown
    // is not affected.
    IDirectInput7W* directInput = nullptr;
    DirectInputCreateEx(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput7W,
                        reinterpret_cast<void**>(&directInput), nullptr);
    directInput->EnumDevices(
        DIDEVTYPE_JOYSTICK,
        [](const DIDEVICEINSTANCEW* instance, void* userData) {
            Search& s = *static_cast<Search*>(userData);
            // Compares before counting down: for index 2 the calls see 2, 1 and 0, and the third
            // one stops. The lambda has to work through userData, since one with captures would
            // not convert to a callback pointer.
            if (s.id-- == 0)
            {
                s.guid = instance->guidInstance;
                s.found = true;
                return int(DIENUM_STOP);
            }
            return int(DIENUM_CONTINUE);
        },
        &search, DIEDFL_ATTACHEDONLY);
    directInput->Release();
    EXPECT_TRUE(search.found);
    return search.guid;
}

class DirectInputLayerTest : public ::testing::Test
{
protected:
    // Clears windows, devices and the DirectInput state first, so that nothing an earlier test
    // scripted or injected carries over.
    void SetUp() override
    {
        ResetWindowLayer();
        ResetInputDevices();
        ResetDirectInputStandIn();
        ASSERT_EQ(DI_OK, DirectInputCreateEx(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput7W,
                                             reinterpret_cast<void**>(&m_DirectInput), nullptr));
    }

    // Devices go before the object that made them. The count is checked before the resets, so it
    // reflects what the test itself failed to release.
    void TearDown() override
    {
        for (IDirectInputDevice7W* device : m_Devices)
            device->Release();
        m_DirectInput->Release();
        EXPECT_EQ(0, GetDirectInputObjectCount());
        ResetInputDevices();
        ResetDirectInputStandIn();
        ResetWindowLayer();
    }

    // Remembers the device for release in TearDown, so tests must not release it themselves. Gives
    // null, with a failed expectation, when creation is refused.
    IDirectInputDevice7W* Create(const GUID& instance)
    {
        IDirectInputDevice7W* device = nullptr;
        EXPECT_EQ(DI_OK, m_DirectInput->CreateDeviceEx(instance, IID_IDirectInputDevice7W,
                                                       reinterpret_cast<void**>(&device), nullptr));
        if (device != nullptr)
            m_Devices.push_back(device);
        return device;
    }

    // Created, formatted, background, buffered and acquired.
    IDirectInputDevice7W* Open(const GUID& instance, DWORD bufferSize = 64, HWND window = nullptr,
                               DWORD level = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)
    {
        IDirectInputDevice7W* device = Create(instance);
        if (device == nullptr)
            return nullptr;
        const bool mouse = instance == GUID_SysMouse;
        EXPECT_EQ(DI_OK, device->SetDataFormat(mouse ? &c_dfDIMouse2 : &c_dfDIJoystick));
        EXPECT_EQ(DI_OK, device->SetCooperativeLevel(window, level));
        EXPECT_EQ(DI_OK, SetBufferSize(device, bufferSize));
        EXPECT_EQ(DI_OK, device->Acquire());
        return device;
    }

    static HRESULT SetBufferSize(IDirectInputDevice7W* device, DWORD size)
    {
        // Addressed to the whole device, so the object offset in the header is 0. The last value
        // is the number of events to hold; 0 turns buffering off.
        DIPROPDWORD property = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, size};
        return device->SetProperty(DIPROP_BUFFERSIZE, &property.diph);
    }

    static HRESULT GetRange(IDirectInputDevice7W* device, DWORD offset, LONG& minimum, LONG& maximum)
    {
        // The axis is named by its offset in the data format, so a format has to be set before
        // asking. Both limits start at 0.
        DIPROPRANGE range = {{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET}, 0, 0};
        HRESULT result = device->GetProperty(DIPROP_RANGE, &range.diph);
        minimum = range.lMin;
        maximum = range.lMax;
        return result;
    }

    // Every buffered event as (offset, data).
    static std::vector<std::pair<DWORD, DWORD>> Read(IDirectInputDevice7W* device, HRESULT* result = nullptr)
    {
        DIDEVICEOBJECTDATA events[64];
        DWORD count = 64;
        HRESULT r = device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0);
        if (result != nullptr)
            *result = r;
        std::vector<std::pair<DWORD, DWORD>> list;
        for (DWORD i = 0; i < count; ++i)
            list.emplace_back(events[i].dwOfs, events[i].dwData);
        return list;
    }

    // Registers the class before creating a window of it, so tests that make further windows of
    // this class must call this first. The new window is not active.
    HWND MakeWindow()
    {
        WNDCLASSEXW windowClass = {};
        windowClass.lpfnWndProc = &TestWindowProc;
        windowClass.lpszClassName = L"DirectInputTest";
        RegisterClassExW(&windowClass);
        return CreateWindowExW(0, L"DirectInputTest", L"", WS_OVERLAPPED | WS_CAPTION, 0, 0, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
    }

    IDirectInput7W* m_DirectInput = nullptr;
    std::vector<IDirectInputDevice7W*> m_Devices;
};
} // namespace

TEST_F(DirectInputLayerTest, LoadsByNameAndChecksTheCreationArguments)
{
    // Upper case here and lower case below: the name is matched without regard to case.
    HMODULE module = LoadLibraryW(L"DINPUT.DLL");
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(reinterpret_cast<void*>(&DirectInputCreateEx), GetProcAddress(module, "DirectInputCreateEx"));
    EXPECT_EQ(nullptr, GetProcAddress(module, "DirectInput8Create"));
    EXPECT_TRUE(FreeLibrary(module));

    // With the library marked as not installed, loading has to fail. It is switched back on before
    // the creation checks.
    SetDirectInputInstalled(false);
    EXPECT_EQ(nullptr, LoadLibraryW(L"dinput.dll"));
    SetDirectInputInstalled(true);

    struct Case
    {
        HINSTANCE instance;
        DWORD version;
        const IID* iid;
        HRESULT expected;
    };
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // A version above 7 is answered with "old DirectInput", because the library is older than the
    // caller; 0x0200 counts as a beta. An earlier release version such as 0x0500 is accepted and
    // still gives the version 7 interface.
    const Case cases[] = {
        {instance, 0x0800, &IID_IDirectInput7W, DIERR_OLDDIRECTINPUTVERSION},
        {instance, 0x0200, &IID_IDirectInput7W, DIERR_BETADIRECTINPUTVERSION},
        {instance, 0x0700, &IID_IDirectInputDevice7W, DIERR_NOINTERFACE},
        {nullptr, 0x0700, &IID_IDirectInput7W, DIERR_INVALIDPARAM},
        {instance, 0x0500, &IID_IDirectInput7W, DI_OK},
    };
    for (const Case& c : cases)
    {
        // Starts as a non-null marker, so the test can tell that a refused call really writes null
        // and does not just leave the pointer alone.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.expected, DirectInputCreateEx(c.instance, c.version, *c.iid, &object, nullptr)) << c.version;
        EXPECT_EQ(c.expected == DI_OK, object != nullptr);
        if (object != nullptr)
            static_cast<IDirectInput7W*>(object)->Release();
    }
}

TEST_F(DirectInputLayerTest, EnumeratesJoysticksWithProductGuidsAndNames)
{
    // The name holds a two-byte UTF-8 character, which has to survive the way into wide text and
    // back.
    AddScriptedInputDevice(MakeTestJoystick("Stick \xC3\xA9", 3, 4, 1));
    AddScriptedInputDevice(MakeTestJoystick("Pad", 5, 10, 1, true));

    struct Seen
    {
        std::vector<std::string> names;
        std::vector<DIDEVICEINSTANCEW> instances;
    } seen;
    auto collect = [](const DIDEVICEINSTANCEW* instance, void* userData) {
        Seen& s = *static_cast<Seen*>(userData);
        s.names.push_back(WideTextToUTF8Replacing(instance->tszInstanceName));
        s.instances.push_back(*instance);
        return int(DIENUM_CONTINUE);
    };
    ASSERT_EQ(DI_OK, m_DirectInput->EnumDevices(DIDEVTYPE_JOYSTICK, collect, &seen, DIEDFL_ATTACHEDONLY));
    ASSERT_EQ((std::vector<std::string>{"Stick \xC3\xA9", "Pad"}), seen.names);
    // The product number is in the upper 16 bits and the vendor in the lower: 0x028E045E is
    // product 028E of vendor 045E. The WMI test expects the same numbers in its device paths.
    EXPECT_EQ(0x0001045Eu, seen.instances[0].guidProduct.Data1);
    EXPECT_EQ(0x028E045Eu, seen.instances[1].guidProduct.Data1);
    // The device type is in the low byte alone; higher bits may carry more detail.
    EXPECT_EQ(DWORD(DIDEVTYPE_JOYSTICK), seen.instances[0].dwDevType & 0xFF);
    EXPECT_FALSE(seen.instances[0].guidInstance == seen.instances[1].guidInstance);

    // All devices: the mouse first; a stop ends the enumeration.
    seen = Seen();
    // Type 0 asks for all kinds, which adds the mouse to the two sticks.
    ASSERT_EQ(DI_OK, m_DirectInput->EnumDevices(0, collect, &seen, 0));
    ASSERT_EQ(3u, seen.instances.size());
    EXPECT_TRUE(seen.instances[0].guidInstance == GUID_SysMouse);
    auto stop = [](const DIDEVICEINSTANCEW*, void* userData) {
        ++*static_cast<int*>(userData);
        return int(DIENUM_STOP);
    };
    int calls = 0;
    ASSERT_EQ(DI_OK, m_DirectInput->EnumDevices(DIDEVTYPE_JOYSTICK, stop, &calls, 0));
    EXPECT_EQ(1, calls);

    // A device that went away cannot be created.
    GUID gone = seen.instances[1].guidInstance;
    ResetInputDevices();
    void* device = nullptr;
    EXPECT_EQ(DIERR_DEVICENOTREG, m_DirectInput->CreateDeviceEx(gone, IID_IDirectInputDevice7W, &device, nullptr));
    EXPECT_EQ(nullptr, device);
}

TEST_F(DirectInputLayerTest, JoystickObjectsFollowTheStandardFormat)
{
    // Seven axes (X to Rz, then slider 0), three hats, 40 buttons.
    int id = AddScriptedInputDevice(MakeTestJoystick("Big", 7, 40, 3));
    // Gives the second axis the full 32-bit range, to show that scaling is done per axis and copes
    // with the extreme values.
    SetDirectInputAxisRange(id, 1, INT32_MIN, INT32_MAX);
    IDirectInputDevice7W* device = Create(InstanceGuidOf(id));
    ASSERT_NE(nullptr, device);

    DIDEVCAPS caps = {};
    // The size field is still 0 here. A caller has to fill it in before the call, or the structure
    // is refused.
    EXPECT_EQ(DIERR_INVALIDPARAM, device->GetCapabilities(&caps));
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(DI_OK, device->GetCapabilities(&caps));
    EXPECT_EQ(7u, caps.dwAxes);
    EXPECT_EQ(40u, caps.dwButtons);
    EXPECT_EQ(3u, caps.dwPOVs);

    ASSERT_EQ(DI_OK, device->SetDataFormat(&c_dfDIJoystick));
    LONG minimum, maximum;
    EXPECT_EQ(DI_OK, GetRange(device, 0, minimum, maximum));
    EXPECT_EQ(0, minimum);
    EXPECT_EQ(65535, maximum);
    // Axes are four bytes each in this format, so offset 4 is the second axis, the one with the
    // widened range.
    EXPECT_EQ(DI_OK, GetRange(device, 4, minimum, maximum));
    EXPECT_EQ(INT32_MIN, minimum);
    EXPECT_EQ(INT32_MAX, maximum);
    EXPECT_EQ(DI_OK, GetRange(device, 24, minimum, maximum)); // the seventh axis is slider 0
    // Offset 28 is the second slider, which would need an eighth axis.
    EXPECT_EQ(DIERR_OBJECTNOTFOUND, GetRange(device, 28, minimum, maximum));
    EXPECT_EQ(DIERR_UNSUPPORTED, GetRange(device, 32, minimum, maximum)); // a point of view

    // Only 32 buttons fit; the format places hats at 32, 36, 40.
    ASSERT_EQ(DI_OK, device->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND));
    ASSERT_EQ(DI_OK, SetBufferSize(device, 128));
    ASSERT_EQ(DI_OK, device->Acquire());
    InputDeviceState state;
    // Raw axis values run from -32768 to 32767 and are mapped onto the range: 32767 becomes 65535
    // and 0 becomes 32768. On the second axis -32768 maps to the lowest 32-bit value.
    state.axes = {32767, -32768, 0, 0, 0, 0, 0};
    state.buttons.assign(40, 1);
    state.hats = {0, kInputHatRight, kInputHatUp | kInputHatLeft};
    SetScriptedInputDeviceState(id, state);
    // Polling compares the scripted state with the previous one and turns the differences into
    // buffered events.
    ASSERT_EQ(DI_OK, device->Poll());
    auto events = Read(device);
    // The full picture in offset order: seven axes, three hats, then buttons from offset 48, after
    // eight 4-byte axes and four 4-byte hats. A centred hat reads 0xFFFFFFFF; up and left together
    // read 31500.
    std::vector<std::pair<DWORD, DWORD>> expected = {{0, 65535}, {4, DWORD(INT32_MIN)}, {8, 32768}, {12, 32768},
                                                     {16, 32768}, {20, 32768}, {24, 32768}, {32, 0xFFFFFFFFu},
                                                     {36, 9000}, {40, 31500}};
    for (DWORD b = 0; b < 32; ++b)
        expected.emplace_back(48 + b, 0x80);
    // Only the changed objects: the X axis was at the centre before, as were the others, and the
    // first hat stayed centred.
    std::vector<std::pair<DWORD, DWORD>> changed;
    for (const auto& e : expected)
    {
        if (e.second != 32768 && e.second != 0xFFFFFFFFu)
            changed.push_back(e);
    }
    // That leaves 36 events: two axes, two hats and 32 buttons, which fits into both the buffer
    // and a single Read.
    EXPECT_EQ(changed, events);

    // The immediate state holds all objects, also those that caused no event, such as the centred
    // first hat.
    DIJOYSTATE now;
    ASSERT_EQ(DI_OK, device->GetDeviceState(sizeof(now), &now));
    EXPECT_EQ(65535, now.lX);
    EXPECT_EQ(INT32_MIN, now.lY);
    EXPECT_EQ(0xFFFFFFFFu, now.rgdwPOV[0]);
    EXPECT_EQ(31500u, now.rgdwPOV[2]);
    EXPECT_EQ(0x80, now.rgbButtons[31]);
}

// Angles run clockwise from up in steps of 4500. Opposite directions cancel out: up with down is
// centred, and up, down and right together count as right.
TEST_F(DirectInputLayerTest, HatsBecomeHundredthsOfDegrees)
{
    int id = AddScriptedInputDevice(MakeTestJoystick("Hat", 0, 0, 1));
    IDirectInputDevice7W* device = Open(InstanceGuidOf(id));
    ASSERT_NE(nullptr, device);
    const std::pair<uint8_t, DWORD> cases[] = {
        {kInputHatUp, 0},
        {kInputHatUp | kInputHatRight, 4500},
        {kInputHatRight, 9000},
        {kInputHatDown | kInputHatRight, 13500},
        {kInputHatDown, 18000},
        {kInputHatDown | kInputHatLeft, 22500},
        {kInputHatLeft, 27000},
        {kInputHatUp | kInputHatLeft, 31500},
        {kInputHatUp | kInputHatDown, 0xFFFFFFFFu},
        {kInputHatUp | kInputHatDown | kInputHatRight, 9000},
    };
    for (const auto& c : cases)
    {
        InputDeviceState state;
        state.hats = {c.first};
        SetScriptedInputDeviceState(id, state);
        device->Poll();
        DIJOYSTATE now;
        ASSERT_EQ(DI_OK, device->GetDeviceState(sizeof(now), &now));
        EXPECT_EQ(c.second, now.rgdwPOV[0]) << int(c.first);
        // Drops the events this case caused, so that the next one starts with an empty buffer.
        Read(device);
    }
}

TEST_F(DirectInputLayerTest, MouseBuffersTappedMotionWhileAcquired)
{
    IDirectInputDevice7W* mouse = Open(GUID_SysMouse);
    ASSERT_NE(nullptr, mouse);
    // The mouse needs no polling: motion reaches its buffer as it is tapped, and the call reports
    // that it did nothing.
    EXPECT_EQ(DI_NOEFFECT, mouse->Poll());
    TapMouseMotion(5, -3);
    TapMouseWheel(2);
    TapMouseMotion(0, 7);
    // One event per axis that moved, in the order of arrival: X at offset 0, Y at 4, wheel at 8.
    // Two wheel notches give 2 * 120 = 240, and the motion (0, 7) adds no X event.
    EXPECT_EQ((std::vector<std::pair<DWORD, DWORD>>{{0, 5}, {4, DWORD(-3)}, {8, 240}, {4, 7}}), Read(mouse));

    // Peeking leaves the events; a null buffer drops them.
    TapMouseMotion(1, 0);
    // Without a buffer, the count asks how many events to pass over and comes back as the number
    // there were. INFINITE means all of them.
    DWORD count = INFINITE;
    EXPECT_EQ(DI_OK, mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &count, DIGDD_PEEK));
    EXPECT_EQ(1u, count);
    count = INFINITE;
    EXPECT_EQ(DI_OK, mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &count, 0));
    EXPECT_EQ(1u, count);
    EXPECT_TRUE(Read(mouse).empty());

    // Nothing is kept while unacquired.
    EXPECT_EQ(DI_OK, mouse->Unacquire());
    TapMouseMotion(9, 9);
    HRESULT result;
    Read(mouse, &result);
    // After a deliberate Unacquire the error is "not acquired"; losing the device from outside
    // gives "input lost" instead, as later tests show.
    EXPECT_EQ(DIERR_NOTACQUIRED, result);
    EXPECT_EQ(DI_OK, mouse->Acquire());
    // The motion of 9 tapped in between must not turn up after acquiring again.
    EXPECT_TRUE(Read(mouse).empty());

    DIDEVICEOBJECTDATA one;
    count = 1;
    // The entry size has to be that of the event structure; 12 bytes is too small and is refused
    // even though the buffer itself would do.
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->GetDeviceData(12, &one, &count, 0));
}

// Three motions make six events for a buffer of four, so both events of the third motion are
// dropped. The first read still delivers data along with the overflow code; the next read is back
// to plain success.
TEST_F(DirectInputLayerTest, FullBufferKeepsTheOldestAndReportsOverflowOnce)
{
    IDirectInputDevice7W* mouse = Open(GUID_SysMouse, 4);
    ASSERT_NE(nullptr, mouse);
    for (int i = 1; i <= 3; ++i)
        TapMouseMotion(i, i);
    HRESULT result;
    EXPECT_EQ((std::vector<std::pair<DWORD, DWORD>>{{0, 1}, {4, 1}, {0, 2}, {4, 2}}), Read(mouse, &result));
    EXPECT_EQ(DI_BUFFEROVERFLOW, result);
    TapMouseMotion(4, 0);
    EXPECT_EQ((std::vector<std::pair<DWORD, DWORD>>{{0, 4}}), Read(mouse, &result));
    EXPECT_EQ(DI_OK, result);

    // Unbuffered devices have no data to give.
    EXPECT_EQ(DI_OK, mouse->Unacquire());
    EXPECT_EQ(DI_OK, SetBufferSize(mouse, 0));
    EXPECT_EQ(DI_OK, mouse->Acquire());
    Read(mouse, &result);
    EXPECT_EQ(DIERR_NOTBUFFERED, result);
}

TEST_F(DirectInputLayerTest, ForegroundLevelsFollowTheActiveWindow)
{
    HWND window = MakeWindow();
    ASSERT_NE(nullptr, window);
    IDirectInputDevice7W* mouse = Create(GUID_SysMouse);
    ASSERT_EQ(DI_OK, mouse->SetDataFormat(&c_dfDIMouse2));
    ASSERT_EQ(DI_OK, SetBufferSize(mouse, 16));

    // A handle this process does not own (a host's window) only takes background levels.
    HWND foreign = reinterpret_cast<HWND>(uintptr_t(0x1234));
    EXPECT_EQ(E_HANDLE, mouse->SetCooperativeLevel(foreign, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND));
    EXPECT_EQ(DI_OK, mouse->SetCooperativeLevel(foreign, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND));
    // Exactly one of exclusive and non-exclusive has to be given: here neither is, and in the next
    // call both are.
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->SetCooperativeLevel(window, DISCL_FOREGROUND));
    EXPECT_EQ(DIERR_INVALIDPARAM,
              mouse->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_EXCLUSIVE | DISCL_FOREGROUND));

    ASSERT_EQ(DI_OK, mouse->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND));
    // The window has not been activated yet, so a foreground device cannot be taken.
    EXPECT_EQ(DIERR_OTHERAPPHASPRIO, mouse->Acquire());
    SetWindowActivation(window, true);
    ASSERT_EQ(DI_OK, mouse->Acquire());
    // Acquiring twice is harmless and reports that nothing changed. While acquired, the level and
    // the format are locked.
    EXPECT_EQ(DI_NOEFFECT, mouse->Acquire());
    EXPECT_EQ(DIERR_ACQUIRED, mouse->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND));
    EXPECT_EQ(DIERR_ACQUIRED, mouse->SetDataFormat(&c_dfDIMouse2));
    TapMouseMotion(1, 0);

    // Deactivation takes the device away: the input is lost until it is acquired again.
    SetWindowActivation(window, false);
    // Tapped after the loss, so it is not recorded.
    TapMouseMotion(2, 0);
    HRESULT result;
    Read(mouse, &result);
    EXPECT_EQ(DIERR_INPUTLOST, result);
    EXPECT_EQ(DIERR_INPUTLOST, mouse->Poll());
    SetWindowActivation(window, true);
    ASSERT_EQ(DI_OK, mouse->Acquire());
    // The motion from before the loss is still in the buffer and is delivered after acquiring
    // again, without the one tapped while the window was inactive.
    EXPECT_EQ((std::vector<std::pair<DWORD, DWORD>>{{0, 1}}), Read(mouse));
}

TEST_F(DirectInputLayerTest, UnpluggedJoystickLosesItsAcquisition)
{
    int id = AddScriptedInputDevice(MakeTestJoystick("Gone", 2, 2, 0));
    IDirectInputDevice7W* device = Open(InstanceGuidOf(id));
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(DI_OK, m_DirectInput->GetDeviceStatus(InstanceGuidOf(id)));
    // Fetched before the removal, because InstanceGuidOf can find only devices that are still
    // listed.
    GUID instance = InstanceGuidOf(id);
    RemoveScriptedInputDevice(id);
    // Not an error code: this is how an absent device is told apart from an attached one, which
    // gives DI_OK.
    EXPECT_EQ(DI_NOEFFECT, m_DirectInput->GetDeviceStatus(instance));
    EXPECT_EQ(DIERR_INPUTLOST, device->Poll());
    HRESULT result;
    Read(device, &result);
    EXPECT_EQ(DIERR_INPUTLOST, result);
    // Unlike a lost foreground, this cannot be mended by acquiring again while the stick is gone.
    EXPECT_EQ(DIERR_UNPLUGGED, device->Acquire());
    // The loss already ended the acquisition, so there is nothing to give up. The call does settle
    // the state, though: the read after it answers "not acquired" and no longer "input lost".
    EXPECT_EQ(DI_NOEFFECT, device->Unacquire());
    Read(device, &result);
    EXPECT_EQ(DIERR_NOTACQUIRED, result);
}

TEST_F(DirectInputLayerTest, DataFormatsAreChecked)
{
    int id = AddScriptedInputDevice(MakeTestJoystick("Two", 2, 1, 0));
    IDirectInputDevice7W* device = Create(InstanceGuidOf(id));
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(DIERR_INVALIDPARAM, device->Acquire()); // no format yet

    // Two 4-byte axes at 0 and 4 and a one-byte button at 8, in a packet of 12 because the size
    // must be a multiple of four.
    DIOBJECTDATAFORMAT objects[] = {
        {&GUID_XAxis, 0, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
        {&GUID_RzAxis, 4, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0}, // required, but the device has none
        {nullptr, 8, DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    };
    DIDATAFORMAT format = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_ABSAXIS, 12, 3, objects};
    EXPECT_EQ(DIERR_INVALIDPARAM, device->SetDataFormat(&format));
    // The format points at this array, so changing an entry changes the format too. An optional
    // object that the device lacks is accepted.
    objects[1].dwType |= DIDFT_OPTIONAL;
    EXPECT_EQ(DI_OK, device->SetDataFormat(&format));

    struct Case
    {
        DWORD DIDATAFORMAT::*field;
        DWORD value;
    };
    // Each case spoils one field of a format that was just accepted, so a refusal can be put down
    // to that field. A data size of 10 is not a multiple of four.
    const Case cases[] = {
        {&DIDATAFORMAT::dwSize, 8}, {&DIDATAFORMAT::dwObjSize, 4}, {&DIDATAFORMAT::dwDataSize, 10},
        {&DIDATAFORMAT::dwDataSize, 8}, // the button at 8 does not fit
    };
    for (const Case& c : cases)
    {
        DIDATAFORMAT bad = format;
        bad.*c.field = c.value;
        EXPECT_EQ(DIERR_INVALIDPARAM, device->SetDataFormat(&bad)) << c.value;
    }
    // The X axis fills bytes 0 to 3, so a button at 2 lies inside it.
    objects[2].dwOfs = 2; // overlaps the X axis
    EXPECT_EQ(DIERR_INVALIDPARAM, device->SetDataFormat(&format));
    EXPECT_EQ(DIERR_INVALIDPARAM, device->SetDataFormat(nullptr));
}

TEST_F(DirectInputLayerTest, InjectedResultsReplaceCalls)
{
    // Replaces one Acquire of the mouse and is then used up: the first call below gets the
    // injected error, the second one really acquires. It can be set before the device exists.
    InjectDirectInputResult(kDICallAcquire, DIERR_GENERIC, kDIMouseDevice, 1);
    IDirectInputDevice7W* mouse = Create(GUID_SysMouse);
    ASSERT_EQ(DI_OK, mouse->SetDataFormat(&c_dfDIMouse2));
    EXPECT_EQ(DIERR_GENERIC, mouse->Acquire());
    EXPECT_EQ(DI_OK, mouse->Acquire());

    InjectDirectInputResult(kDICallCreate, DIERR_OUTOFMEMORY);
    void* object = nullptr;
    EXPECT_EQ(DIERR_OUTOFMEMORY,
              DirectInputCreateEx(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput7W, &object, nullptr));
    // An injected failure has to leave the output null, as a real one would.
    EXPECT_EQ(nullptr, object);
}

// The window calls the cooperative level depends on.
TEST_F(DirectInputLayerTest, WindowAncestryAndProcess)
{
    HWND window = MakeWindow();
    // Uses the class that MakeWindow registered, so the parent has to be made first.
    HWND child = CreateWindowExW(0, L"DirectInputTest", L"", 0, 0, 0, 10, 10, window, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, child);
    EXPECT_EQ(window, GetAncestor(child, GA_ROOT));
    EXPECT_EQ(window, GetAncestor(child, GA_PARENT));
    // A window without a parent is its own root.
    EXPECT_EQ(window, GetAncestor(window, GA_ROOT));
    DWORD process = 0;
    EXPECT_NE(0u, GetWindowThreadProcessId(child, &process));
    EXPECT_EQ(GetCurrentProcessId(), process);
    HWND foreign = reinterpret_cast<HWND>(uintptr_t(0x1234));
    EXPECT_EQ(nullptr, GetAncestor(foreign, GA_ROOT));
    EXPECT_EQ(0u, GetWindowThreadProcessId(foreign, &process));
    // The variable still held this process's id from the call before, so the failed lookup must
    // have written 0.
    EXPECT_EQ(0u, process);
}

// --- WMI -------------------------------------------------------------------------------------

namespace
{
class WmiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetInputDevices();
        ResetWmiStandIn();
    }
    void TearDown() override
    {
        EXPECT_EQ(0, GetWmiObjectCount());
        EXPECT_EQ(0, GetWmiStringCount());
        ResetInputDevices();
        ResetWmiStandIn();
    }
};

// Every "DeviceID" of "Win32_PNPEntity" ("<null>" for a null one), read in batches.
std::vector<std::string> ReadDeviceIDs(ULONG batch, std::vector<ULONG>* batches = nullptr)
{
    std::vector<std::string> ids;
    IWbemLocator* locator = nullptr;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                     reinterpret_cast<void**>(&locator)));
    if (locator == nullptr)
        return ids;
    BSTR space = SysAllocString(L"\\\\.\\ROOT\\cimv2");
    BSTR className = SysAllocString(L"Win32_PNPEntity");
    IWbemServices* services = nullptr;
    EXPECT_EQ(WBEM_S_NO_ERROR, locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services));
    EXPECT_EQ(S_OK, CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE));
    IEnumWbemClassObject* enumerator = nullptr;
    EXPECT_EQ(WBEM_S_NO_ERROR, services->CreateInstanceEnum(className, 0, nullptr, &enumerator));
    for (;;)
    {
        std::vector<IWbemClassObject*> objects(batch, nullptr);
        ULONG returned = 0;
        HRESULT result = enumerator->Next(10000, batch, objects.data(), &returned);
        // Noted before the loop can end, so the final empty batch is in the list as well.
        if (batches != nullptr)
            batches->push_back(returned);
        // A batch that is not full does not end the loop; a failure or an empty batch does.
        if (FAILED(result) || returned == 0)
            break;
        for (ULONG i = 0; i < returned; ++i)
        {
            VARIANT value;
            VariantInit(&value);
            // The property is asked for in lower case on purpose: names are matched without regard
            // to case.
            EXPECT_EQ(WBEM_S_NO_ERROR, objects[i]->Get(L"deviceid", 0, &value, nullptr, nullptr));
            ids.push_back(value.vt == VT_BSTR ? WideTextToUTF8Replacing(value.bstrVal) : "<null>");
            // Frees the string the variant holds, which TearDown would otherwise count, and leaves
            // the variant empty for the next query.
            VariantClear(&value);
            EXPECT_EQ(WBEM_E_NOT_FOUND, objects[i]->Get(L"Name", 0, &value, nullptr, nullptr));
            objects[i]->Release();
        }
    }
    enumerator->Release();
    services->Release();
    locator->Release();
    SysFreeString(space);
    SysFreeString(className);
    return ids;
}
} // namespace

// Each successful initialisation on a thread needs its own CoUninitialize, and S_FALSE counts as
// one. The refused change of mode does not, so two calls are enough here: after the first the
// thread still counts as initialised, after the second it does not.
TEST_F(WmiTest, InitialisationIsCountedPerThread)
{
    void* object = nullptr;
    EXPECT_EQ(CO_E_NOTINITIALIZED,
              CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &object));
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    // An interface id in place of the class id is an unknown class; the next call names the right
    // class but asks for a server outside the process.
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(IID_IWbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &object));
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_LOCAL_SERVER, IID_IWbemLocator, &object));
    CoUninitialize();
    EXPECT_EQ(1, GetComInitializedThreadCount());
    CoUninitialize();
    EXPECT_EQ(0, GetComInitializedThreadCount());
}

TEST_F(WmiTest, EntitiesAreTheDevicesInBatches)
{
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    int stick = AddScriptedInputDevice(MakeTestJoystick("Stick", 2, 2, 0));
    int pad = AddScriptedInputDevice(MakeTestJoystick("Pad", 5, 10, 1, true));
    // Together with the two sticks and the entity without an id below, this makes 25 entries, more
    // than one batch of 20.
    for (int i = 0; i < 22; ++i)
        AddWmiEntity("ROOT\\LEGACY_" + std::to_string(i) + "\\0000");
    AddWmiEntity("", false);

    std::vector<ULONG> batches;
    std::vector<std::string> ids = ReadDeviceIDs(20, &batches);
    ASSERT_EQ(25u, ids.size());
    // Input devices come before the added entities. The second one's path carries an extra IG_00
    // part, and both end in the device's id.
    EXPECT_EQ("HID\\VID_045E&PID_0001\\" + std::to_string(stick), ids[0]);
    EXPECT_EQ("HID\\VID_045E&PID_028E&IG_00\\" + std::to_string(pad), ids[1]);
    EXPECT_EQ("<null>", ids[24]);
    // 20, the remaining 5, and the empty batch that ended the loop.
    EXPECT_EQ((std::vector<ULONG>{20, 5, 0}), batches);

    // Set after ReadDeviceIDs, whose own connection has to succeed. It covers one call: the first
    // connection fails as injected, the second is really tried and refused because of its
    // namespace.
    InjectWmiResult(kWmiCallConnect, WBEM_E_FAILED, 1);
    IWbemLocator* locator = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                     reinterpret_cast<void**>(&locator)));
    BSTR space = SysAllocString(L"root\\default");
    IWbemServices* services = nullptr;
    EXPECT_EQ(WBEM_E_FAILED, locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services));
    EXPECT_EQ(WBEM_E_INVALID_NAMESPACE,
              locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services));
    EXPECT_EQ(nullptr, services);
    // "root\default" has 4 + 1 + 7 characters; the length of a BSTR does not include the
    // terminator.
    EXPECT_EQ(12u, SysStringLen(space));
    SysFreeString(space);
    locator->Release();
    CoUninitialize();
}
