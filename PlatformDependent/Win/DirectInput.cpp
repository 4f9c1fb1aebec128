/*
 * Reads the system mouse and the attached joysticks through buffered DirectInput 7 devices and
 * hands the results to the input back-end. Initialize loads dinput.dll, creates the DirectInput
 * object, opens the mouse and then lets the enumeration callback open the joysticks. On each
 * PollDevices a device drains its event buffer: mouse events go straight to the back-end as
 * movement, while a joystick looks up the event's data offset in its handler table and updates a
 * state object that the back-end also lists in m_Joysticks. A device delivers data only while
 * acquired, so focus, full-screen changes and lost input all go through Acquire. Tear-down runs
 * from the devices to the DirectInput object to the library.
 */
#include "PlatformDependent/Win/DirectInput.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "Platform/Windows/WideText.h"
#include "PlatformDependent/Win/FatalError.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "PlatformDependent/Win/XInput.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
constexpr const char* kDirectInputLogSource = "PlatformDependent/Win/DirectInput";

// The standard joystick format: axes X, Y, Z, Rx, Ry, Rz and two sliders, four points of view,
// then the buttons (one byte each).
constexpr DWORD kJoystickAxisOffsets[8] = {0, 4, 8, 12, 16, 20, 24, 28};
// Each point of view is one DWORD, so the four fill offsets 32 to 47 and the buttons follow at 48.
constexpr DWORD kJoystickPovOffset = 32;
constexpr int kJoystickPovCount = 4;
constexpr DWORD kJoystickButtonOffset = 48;
// The extended mouse format's x, y and wheel.
constexpr DWORD kMouseXOffset = 0;
constexpr DWORD kMouseYOffset = 4;
constexpr DWORD kMouseWheelOffset = 8;
// XInput pads: the triggers' axes.
constexpr int kLeftTriggerAxis = 8;
constexpr int kRightTriggerAxis = 9;

constexpr float kPi = 3.14159274f;

// The caller passes its own line, because __LINE__ taken here would name this helper in the log.
void LogError(const std::string& message, int line)
{
    DebugStringToFile(message, 0, kDirectInputLogSource, line, kLogModeError);
}

// The size counts events, not bytes, and applies to the whole device (dwObj 0 with DIPH_DEVICE).
// Without it DirectInput keeps no events and GetDeviceData fails. It must be set while the device
// is not acquired.
HRESULT SetBufferSize(IDirectInputDevice7W* device)
{
    DIPROPDWORD property = {};
    property.diph.dwSize = sizeof(DIPROPDWORD);
    property.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    property.diph.dwObj = 0;
    property.diph.dwHow = DIPH_DEVICE;
    property.dwData = kDirectInputBufferSize;
    return device->SetProperty(DIPROP_BUFFERSIZE, &property.diph);
}

InputBackend* CreateDirectInputBackend()
{
    return new (std::nothrow) DirectInputBackend();
}
} // namespace

// Foreground access needs a top-level window of this process. When the root window belongs to
// another process, or there is none (process stays 0), background access is chosen, which does not
// depend on that window being in front.
DWORD GetDirectInputCooperativeLevel(HWND window)
{
    HWND root = GetAncestor(window, GA_ROOT);
    DWORD process = 0;
    GetWindowThreadProcessId(root, &process);
    if (root != nullptr && process == GetCurrentProcessId())
        return DISCL_NONEXCLUSIVE | DISCL_FOREGROUND;
    return DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
}

// --- DirectInputDevice -----------------------------------------------------------------------

DirectInputDevice::DirectInputDevice(const char* logPrefix) : m_LogPrefix(logPrefix)
{
}

DirectInputDevice::~DirectInputDevice()
{
    ReleaseDevice();
}

// May be called repeatedly: both fields are reset, so a second call finds nothing to release. An
// acquired device is given back before its reference is dropped.
void DirectInputDevice::ReleaseDevice()
{
    if (m_Device != nullptr)
    {
        if (m_Acquired)
            m_Device->Unacquire();
        m_Device->Release();
    }
    m_Device = nullptr;
    m_Acquired = false;
}

// Gives for example "<DI.Mouse> Failed to set data format (0x80070057)."; the code is padded to
// eight hex digits.
void DirectInputDevice::LogFailure(const char* what, HRESULT result) const
{
    LogError(Format("%s %s (0x%.8x).", m_LogPrefix, what, unsigned(result)), __LINE__);
}

// Configures the new device through a local pointer and stores it in m_Device only when every step
// has succeeded, so after a failure m_Device is null. The device is left unacquired; the caller
// does that once it has finished its own set-up.
bool DirectInputDevice::CreateDevice(IDirectInput7W* directInput, const GUID& instance, const DIDATAFORMAT& format,
                                     HWND window)
{
    ReleaseDevice();
    void* created = nullptr;
    HRESULT result = directInput->CreateDeviceEx(instance, IID_IDirectInputDevice7W, &created, nullptr);
    if (FAILED(result) || created == nullptr)
    {
        LogFailure("Failed to create device", result);
        return false;
    }
    IDirectInputDevice7W* device = static_cast<IDirectInputDevice7W*>(created);
    const char* failure = nullptr;
    // The chain stops at the first step that fails, leaving that step's code in result for the
    // log. All three settings have to be made before the device is acquired.
    if (FAILED(result = device->SetDataFormat(&format)))
        failure = "Failed to set data format";
    else if (FAILED(result = device->SetCooperativeLevel(window, GetDirectInputCooperativeLevel(window))))
        failure = "Failed to set cooperative level";
    else if (FAILED(result = SetBufferSize(device)))
        failure = "Failed to set input buffer size";
    if (failure != nullptr)
    {
        LogFailure(failure, result);
        device->Release();
        return false;
    }
    m_Device = device;
    return true;
}

// Returns false without logging, since failing is normal here: a foreground device cannot be
// acquired while its window is not in front. A failed flush is logged, but the device still counts
// as acquired.
bool DirectInputDevice::Acquire()
{
    if (m_Device == nullptr || FAILED(m_Device->Acquire()))
        return false;
    m_Acquired = true;
    m_Device->Poll();
    // What waited in the buffer happened while the device was not ours: dropped.
    DWORD count = INFINITE;
    // A null array with a count of INFINITE makes GetDeviceData empty the buffer without copying
    // anything.
    HRESULT result = m_Device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &count, 0);
    if (FAILED(result))
        LogFailure("Failed to flush input buffer", result);
    return true;
}

bool DirectInputDevice::SetFocus(bool gained)
{
    if (gained)
        return Acquire();
    if (m_Device == nullptr)
        return false;
    // Cleared before the call, so the device counts as not acquired whatever Unacquire returns.
    m_Acquired = false;
    return SUCCEEDED(m_Device->Unacquire());
}

// DirectInput refuses a new cooperative level on an acquired device, so it is unacquired first and
// taken back only if it was held before. When the level cannot be set the device stays unacquired.
bool DirectInputDevice::SetFullscreen(bool fullscreen, HWND window)
{
    if (m_Device == nullptr)
        return false;
    const bool wasAcquired = m_Acquired;
    m_Device->Unacquire();
    m_Acquired = false;
    HRESULT result = m_Device->SetCooperativeLevel(window, GetDirectInputCooperativeLevel(window));
    if (FAILED(result))
    {
        LogFailure("Failed to set cooperative level", result);
        return false;
    }
    return wasAcquired ? Acquire() : true;
}

// Fills m_Events and sets count to the number of valid entries; on failure count is 0, so a loop
// over it reads nothing. The raw result is returned because callers tell lost input, other errors
// and DI_BUFFEROVERFLOW (a success code) apart. m_Device must not be null.
HRESULT DirectInputDevice::ReadEvents(DWORD& count)
{
    m_Events.resize_uninitialized(kDirectInputBufferSize);
    m_Device->Poll();
    count = kDirectInputBufferSize;
    HRESULT result = m_Device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), m_Events.data(), &count, 0);
    if (FAILED(result) || count > kDirectInputBufferSize)
        count = 0;
    return result;
}

// --- DirectInputMouse ------------------------------------------------------------------------

DirectInputMouse::DirectInputMouse(DirectInputBackend* backend) : DirectInputDevice("<DI.Mouse>"), m_Backend(backend)
{
}

bool DirectInputMouse::Open(IDirectInput7W* directInput, HWND window)
{
    if (!CreateDevice(directInput, GUID_SysMouse, c_dfDIMouse2, window))
        return false;
    // The result is ignored on purpose of the return value: a mouse that cannot be acquired yet is
    // still open, and SetFocus(true) acquires it later.
    Acquire();
    return true;
}

bool DirectInputMouse::Poll()
{
    if (m_Device == nullptr || !m_Acquired)
        return false;
    DWORD count = 0;
    HRESULT result = ReadEvents(count);
    // The device was taken away since the last poll. One attempt is made to get it back, and its
    // outcome is the poll's result; no movement is reported this time, as Acquire empties the
    // buffer.
    if (result == DIERR_INPUTLOST || result == DIERR_NOTACQUIRED)
    {
        m_Acquired = false;
        return Acquire();
    }
    if (FAILED(result))
    {
        LogFailure("Failed to get device data", result);
        return false;
    }
    for (DWORD i = 0; i < count; ++i)
    {
        const DIDEVICEOBJECTDATA& event = m_Events[i];
        // Movement is relative and signed but arrives in an unsigned field: 0xFFFFFFFB is -5.
        const LONG data = LONG(event.dwData);
        switch (event.dwOfs)
        {
        case kMouseXOffset:
            m_Backend->AddMouseMovement(float(data), 0.0f, 0.0f);
            break;
        case kMouseYOffset:
            m_Backend->AddMouseMovement(0.0f, float(data), 0.0f);
            break;
        // Deltas of 120 and 240 both give 1 and -120 gives -1, while -1, 0 and 1 pass through
        // unchanged.
        case kMouseWheelOffset:
            // One step per event, whatever the wheel delta.
            m_Backend->AddMouseMovement(0.0f, 0.0f, data > 1 ? 1.0f : data < -1 ? -1.0f : float(data));
            break;
        default:
            break; // buttons come from the window messages
        }
    }
    return true;
}

// --- DirectInputJoystick ---------------------------------------------------------------------

DirectInputJoystick::DirectInputJoystick(DirectInputBackend* backend, int joystickIndex)
    : DirectInputDevice("<DI.Joystick>"), m_Backend(backend), m_JoystickIndex(joystickIndex)
{
}

// Open calls this on each of its failure paths, so a joystick that did not open keeps no device,
// handlers or state.
void DirectInputJoystick::Close()
{
    ReleaseDevice();
    m_Handlers.clear();
    m_State.reset();
}

// Builds the table from data offset to handler that Poll and Resynchronize use. Buttons keep their
// own numbers; axes are numbered in the order found, without gaps, and the points of view take the
// axis numbers after them. A device with only X, Y and Rz has them as axes 0, 1 and 2.
bool DirectInputJoystick::Open(IDirectInput7W* directInput, const DIDEVICEINSTANCEW& instance, HWND window)
{
    if (!CreateDevice(directInput, instance.guidInstance, c_dfDIJoystick, window))
    {
        Close();
        return false;
    }
    // Read no further than the field, terminated or not.
    const wchar_t* name = instance.tszInstanceName;
    m_Name = WideTextToUTF8Replacing(std::wstring(name, std::find(name, std::end(instance.tszInstanceName), 0)).c_str());

    DIDEVCAPS caps = {};
    caps.dwSize = sizeof(DIDEVCAPS);
    HRESULT result = m_Device->GetCapabilities(&caps);
    if (FAILED(result))
    {
        LogFailure("Failed to get device caps", result);
        Close();
        return false;
    }

    m_Handlers.clear();
    // Buttons past the limit get no handler, so Poll skips their events.
    const DWORD buttons = std::min<DWORD>(caps.dwButtons, kInputJoystickButtonCount);
    for (DWORD i = 0; i < buttons; ++i)
        m_Handlers[kJoystickButtonOffset + i] = Handler{Handler::kButton, int(i)};

    int axisCount = 0;
    for (DWORD offset : kJoystickAxisOffsets)
    {
        DIPROPRANGE range = {};
        range.diph.dwSize = sizeof(DIPROPRANGE);
        range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
        range.diph.dwObj = offset;
        // The axis is named by its offset in the data format, which works only because
        // CreateDevice has already set that format.
        range.diph.dwHow = DIPH_BYOFFSET;
        result = m_Device->GetProperty(DIPROP_RANGE, &range.diph);
        if (result == DIERR_OBJECTNOTFOUND)
            continue; // the device has no such axis
        if (FAILED(result))
        {
            DebugStringToFile(Format("<DI.Joystick> Failed to get axis range value (0x%.8x).", unsigned(result)), 0,
                              kDirectInputLogSource, __LINE__, kLogModeWarning);
            continue;
        }
        // An open-ended range is replaced by 0 to 65535. Scaled against the full 32-bit range, a
        // reading of 65535 would come out near 0.00003 instead of 1.
        if (range.lMin == INT32_MIN || range.lMax == INT32_MAX)
        {
            range.lMin = 0;
            range.lMax = 65535;
        }
        m_Handlers[offset] = Handler{Handler::kAxis, axisCount++, range.lMin, range.lMax};
    }

    // The format holds four points of view; devices may report more.
    const int povs = int(std::min<DWORD>(caps.dwPOVs, kJoystickPovCount));
    // Each point of view uses two axis numbers, x then y: after six axes the first writes axes 6
    // and 7, the second 8 and 9.
    for (int i = 0; i < povs; ++i)
        m_Handlers[kJoystickPovOffset + 4 * DWORD(i)] = Handler{Handler::kPointOfView, axisCount + 2 * i};

    m_State.reset(new (std::nothrow) InputJoystickState(m_JoystickIndex));
    if (m_State == nullptr)
    {
        LogError("<DI.Joystick> Out of memory.", __LINE__);
        Close();
        return false;
    }

    int userIndex = -1;
    // The user index is requested only when the scan recognises the product identifier. If either
    // call fails, the joystick still works as a plain DirectInput device, and ReadTriggers does
    // nothing for it.
    if (ScanXInputDeviceIDs(instance.guidProduct.Data1) && AssignXInputUserIndex(userIndex))
    {
        m_State->isXInputPad = true;
        m_State->xinputUserIndex = userIndex;
    }

    // A failure here is not an error, because Poll tries again while the joystick is not acquired.
    Acquire();
    return true;
}

// Turns one raw value into joystick state, both for buffered events and for the snapshot read by
// Resynchronize. Needs m_State.
void DirectInputJoystick::Apply(const Handler& handler, DWORD data)
{
    InputJoystickState& state = *m_State;
    switch (handler.type)
    {
    case Handler::kAxis:
    {
        if (handler.number < 0 || handler.number >= kInputJoystickAxisCount)
            break;
        // Maps minimum to -1 and maximum to 1. With a range of -1000 to 1000 a reading of 500
        // gives span 2000 and value 2 * 1500 - 2000 = 1000, so 0.5. The 64-bit arithmetic keeps
        // wide ranges from overflowing.
        const int64_t span = int64_t(handler.maximum) - handler.minimum;
        const int64_t value = 2 * (int64_t(LONG(data)) - handler.minimum) - span;
        // A device reporting an empty range reads centred rather than dividing by zero.
        state.axes[handler.number] = span != 0 ? float(double(value) / double(span)) : 0.0f;
        break;
    }
    case Handler::kButton:
    {
        // The top bit of the byte means pressed. Every change is queued as an event, so a press
        // and release within one poll are both kept.
        const bool pressed = (data & 0x80) != 0;
        state.buttonEvents.push_back(InputJoystickState::ButtonEvent{handler.number, pressed});
        // The mask covers buttons 0 to 31; shifting 1u by 32 or more is undefined.
        if (handler.number >= 0 && handler.number < 32)
        {
            if (pressed)
                m_HeldButtons |= 1u << handler.number;
            else
                m_HeldButtons &= ~(1u << handler.number);
        }
        break;
    }
    case Handler::kPointOfView:
    {
        float x = 0.0f, y = 0.0f;
        // A low word of 0xFFFF means centred, since some drivers report 65535 instead of -1. x and
        // y then stay 0.
        if ((data & 0xFFFF) != 0xFFFF)
        {
            // Hundredths of degrees clockwise from north into an angle counter-clockwise from east.
            const float angle = (90.0f - float(data) / 100.0f) / 360.0f * 2.0f * kPi;
            // Up (0) gives x 0 and y 1, right (9000) gives x 1 and y 0, and 4500 gives about 0.707
            // for both.
            x = std::cos(angle);
            y = std::sin(angle);
        }
        // The two numbers are checked separately, so when x falls on the last axis only y is
        // dropped.
        const int a = handler.number;
        if (a >= 0 && a < kInputJoystickAxisCount)
            state.axes[a] = x;
        if (a + 1 >= 0 && a + 1 < kInputJoystickAxisCount)
            state.axes[a + 1] = y;
        break;
    }
    }
}

// Repairs the state after an overflow has lost events, by reading the device's current state.
// DIJOYSTATE has the layout of the data format, so a handler's offset is also its byte offset
// here. If the read fails, the state stays as the received events left it.
void DirectInputJoystick::Resynchronize()
{
    DIJOYSTATE current;
    if (FAILED(m_Device->GetDeviceState(sizeof(current), &current)))
        return;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&current);
    for (const auto& entry : m_Handlers)
    {
        const DWORD offset = entry.first;
        const Handler& handler = entry.second;
        if (handler.type == Handler::kButton)
        {
            const bool pressed = (bytes[offset] & 0x80) != 0;
            const bool held = handler.number < 32 && (m_HeldButtons >> handler.number) & 1u;
            // A button that already agrees with its bit is skipped, because Apply would queue
            // another event for it.
            if (pressed != held)
                Apply(handler, bytes[offset]);
            continue;
        }
        DWORD data;
        // Axes and points of view are absolute DWORD values, so applying them again does no harm.
        std::memcpy(&data, bytes + offset, sizeof(data));
        Apply(handler, data);
    }
}

// Acts once per disconnection, however many polls fail, until a successful read in Poll clears
// m_Disconnected. It queues a release for each set bit of m_HeldButtons (0x5 releases buttons 0
// and 2) and centres the axes, so nothing stays held on an unplugged device.
void DirectInputJoystick::OnDisconnected()
{
    if (m_Disconnected)
        return;
    m_Disconnected = true;
    for (int b = 0; b < 32; ++b)
    {
        if ((m_HeldButtons >> b) & 1u)
            m_State->buttonEvents.push_back(InputJoystickState::ButtonEvent{b, false});
    }
    m_HeldButtons = 0;
    for (float& axis : m_State->axes)
        axis = 0.0f;
}

// Scales each trigger from 0..255 to 0..1, reading 0 when the pad does not answer. DirectInput
// merges both triggers into one axis, so separate values must come from XInput. It runs after the
// events, so it overrides anything a handler wrote to these two axes.
void DirectInputJoystick::ReadTriggers()
{
    if (!m_State->isXInputPad)
        return;
    XINPUT_STATE pad = {};
    if (XInputGetPadState(DWORD(m_State->xinputUserIndex), &pad) == 0)
    {
        m_State->axes[kLeftTriggerAxis] = pad.Gamepad.bLeftTrigger / 255.0f;
        m_State->axes[kRightTriggerAxis] = pad.Gamepad.bRightTrigger / 255.0f;
    }
    else
    {
        m_State->axes[kLeftTriggerAxis] = 0.0f;
        m_State->axes[kRightTriggerAxis] = 0.0f;
    }
}

// The mask is cleared without queueing releases. Left set, it would make OnDisconnected release
// the same buttons a second time.
bool DirectInputJoystick::SetFocus(bool gained)
{
    if (!gained)
        m_HeldButtons = 0; // the back-end releases every joystick button on losing the focus
    return DirectInputDevice::SetFocus(gained);
}

bool DirectInputJoystick::Poll()
{
    if (m_Device == nullptr || m_State == nullptr)
        return false;
    // A joystick that cannot be (re-)acquired is taken as unplugged: it reads nothing, but the
    // other devices go on.
    if (!m_Acquired && !Acquire())
    {
        OnDisconnected();
        return true;
    }
    DWORD count = 0;
    HRESULT result = ReadEvents(count);
    // The joystick is re-acquired at once, but delivers no events until the next poll.
    if (result == DIERR_INPUTLOST || result == DIERR_NOTACQUIRED)
    {
        m_Acquired = false;
        if (!Acquire())
            OnDisconnected();
        return true;
    }
    if (FAILED(result))
    {
        LogFailure("Failed to get device data", result);
        return false;
    }
    // A successful read proves the device is back and lets OnDisconnected act again next time.
    m_Disconnected = false;
    for (DWORD i = 0; i < count; ++i)
    {
        auto handler = m_Handlers.find(m_Events[i].dwOfs);
        if (handler != m_Handlers.end())
            Apply(handler->second, m_Events[i].dwData);
    }
    // The events that did arrive are applied first, so that m_HeldButtons is up to date when the
    // snapshot is compared with it.
    if (result == DI_BUFFEROVERFLOW)
        Resynchronize();
    ReadTriggers();
    return true;
}

// --- DirectInputBackend ----------------------------------------------------------------------

DirectInputBackend::DirectInputBackend() = default;

DirectInputBackend::~DirectInputBackend()
{
    ReleaseAll();
}

// The order matters: devices come from the DirectInput object, and the code of both lives in the
// library, which is therefore freed last. Null checks allow a call after a partial Initialize, or
// a second one.
void DirectInputBackend::ReleaseAll()
{
    m_Devices.clear();
    m_Joysticks.clear();
    m_JoystickCount = 0;
    if (m_DirectInput != nullptr)
        m_DirectInput->Release();
    m_DirectInput = nullptr;
    if (m_Library != nullptr)
        FreeLibrary(m_Library);
    m_Library = nullptr;
}

namespace
{
// userData is the back-end passed to EnumDevices. The result of opening is ignored and the
// enumeration goes on, so one faulty joystick does not hide the ones after it.
int EnumerateJoystick(const DIDEVICEINSTANCEW* instance, void* userData)
{
    if (instance != nullptr)
        static_cast<DirectInputBackend*>(userData)->OnJoystickEnumerated(*instance);
    return DIENUM_CONTINUE;
}
} // namespace

// Failing to get the library, its entry point, the DirectInput object or the enumeration undoes
// everything through Shutdown and returns false. A mouse that does not open is only logged.
bool DirectInputBackend::Initialize(HWND window)
{
    InputBackend::Initialize(window);

    // Cleared so that an older error is not reported as the reason for a failed load.
    SetLastError(0);
    m_Library = LoadLibraryW(L"dinput.dll");
    if (m_Library == nullptr)
    {
        // The layer's loader does not always say why: a missing module is the likely reason.
        DWORD error = GetLastError();
        LogError(Format("<DI> Failed to load library:\r\n%s", FormatWindowsError(error != 0 ? error : 126).c_str()),
                 __LINE__);
        Shutdown();
        return false;
    }
    DIRECTINPUTCREATEEX create =
        reinterpret_cast<DIRECTINPUTCREATEEX>(GetProcAddress(m_Library, "DirectInputCreateEx"));
    if (create == nullptr)
    {
        LogError("<DI> DirectInput is not supported.", __LINE__);
        Shutdown();
        return false;
    }

    void* created = nullptr;
    HRESULT result = create(GetInstanceHandle(), DIRECTINPUT_VERSION, IID_IDirectInput7W, &created, nullptr);
    if (FAILED(result) || created == nullptr)
    {
        LogError(Format("<DI> Failed to create DirectInput object (0x%.8x).", unsigned(result)), __LINE__);
        Shutdown();
        return false;
    }
    m_DirectInput = static_cast<IDirectInput7W*>(created);

    std::shared_ptr<DirectInputMouse> mouse(new (std::nothrow) DirectInputMouse(this));
    if (mouse == nullptr)
        LogError("<DI> Out of memory.", __LINE__);
    else if (mouse->Open(m_DirectInput, window))
        m_Devices.push_back(mouse);

    // The callback runs inside this call and uses m_DirectInput, which must be set by now.
    // Joysticks follow the mouse in m_Devices.
    result = m_DirectInput->EnumDevices(DIDEVTYPE_JOYSTICK, &EnumerateJoystick, this, DIEDFL_ATTACHEDONLY);
    if (FAILED(result))
    {
        LogError(Format("<DI> Failed to enumerate joysticks (0x%.8x).", unsigned(result)), __LINE__);
        Shutdown();
        return false;
    }

    LoadXInput();
    PrintLog("<DI> Input initialized.\r\n");
    return true;
}

// The index is used up only when the joystick opens: if the second of three fails, the third gets
// index 1.
bool DirectInputBackend::OnJoystickEnumerated(const DIDEVICEINSTANCEW& instance)
{
    if (m_DirectInput == nullptr)
        return false;
    std::shared_ptr<DirectInputJoystick> joystick(new (std::nothrow) DirectInputJoystick(this, m_JoystickCount));
    if (joystick == nullptr)
        return false;
    if (!joystick->Open(m_DirectInput, instance, m_Window))
        return false;
    m_Devices.push_back(joystick);
    m_Joysticks[joystick->GetJoystickIndex()] = joystick->GetState();
    ++m_JoystickCount;
    return true;
}

void DirectInputBackend::Shutdown()
{
    UnloadXInput();
    ReleaseAll();
    InputBackend::Shutdown();
}

// Appends the names in the order the joysticks were opened, which is index order. The kind check
// is what makes the cast valid.
bool DirectInputBackend::GetJoystickNames(std::vector<std::string>& names)
{
    bool result = InputBackend::GetJoystickNames(names);
    for (const DirectInputDevicePtr& device : m_Devices)
    {
        if (device->GetKind() == DirectInputDevice::kKindJoystick)
            names.push_back(static_cast<const DirectInputJoystick&>(*device).GetName());
    }
    return result;
}

// The back-end gains the focus before its devices and loses it after them.
bool DirectInputBackend::SetFocus(bool gained)
{
    bool result = true;
    if (gained)
        result = InputBackend::SetFocus(true);
    // The call stands left of && so that each device is told even after an earlier one has failed;
    // SetFullscreen and PollDevices do the same.
    for (const DirectInputDevicePtr& device : m_Devices)
        result = device->SetFocus(gained) && result;
    if (!gained)
        result = InputBackend::SetFocus(false) && result;
    return result;
}

bool DirectInputBackend::SetFullscreen(bool fullscreen, HWND window)
{
    bool result = InputBackend::SetFullscreen(fullscreen, window);
    for (const DirectInputDevicePtr& device : m_Devices)
        result = device->SetFullscreen(fullscreen, window) && result;
    return result;
}

bool DirectInputBackend::PollDevices()
{
    bool result = true;
    for (const DirectInputDevicePtr& device : m_Devices)
        result = device->Poll() && result;
    return result;
}

// Registers only the factory; dinput.dll is not loaded before Initialize runs.
void RegisterDirectInputBackend()
{
    RegisterInputBackendFactory("DirectInput", &CreateDirectInputBackend);
}
