#pragma once
// The DirectInput back-end: the system mouse and every attached joystick read through DirectInput 7
// with buffered device data; keys and mouse buttons come from the window messages. Xbox-style pads
// get their two triggers from XInput on axes 8 and 9.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Windows/DirectInput.h"
#include "Platform/Windows/Library.h"
#include "PlatformDependent/Win/InputBackend.h"
#include "Runtime/Utilities/dynamic_array.h"

class DirectInputBackend;

// Events read from a device between two polls; also its buffer size property.
constexpr DWORD kDirectInputBufferSize = 1024;

// One opened device. Shared between the back-end's device list and whoever else holds it.
class DirectInputDevice
{
public:
    enum Kind
    {
        kKindMouse = 0,
        kKindJoystick = 2,
    };

    virtual ~DirectInputDevice(); // releases the device object
    DirectInputDevice(const DirectInputDevice&) = delete;
    DirectInputDevice& operator=(const DirectInputDevice&) = delete;

    virtual Kind GetKind() const = 0;
    // Gained: acquires (with a flush of the buffer); lost: unacquires. False without a device.
    virtual bool SetFocus(bool gained);
    // Sets the cooperative level again for the window, re-acquiring when it was acquired.
    virtual bool SetFullscreen(bool fullscreen, HWND window);
    // Reads the buffered events into the back-end.
    virtual bool Poll() = 0;

    bool IsAcquired() const { return m_Acquired; }

protected:
    explicit DirectInputDevice(const char* logPrefix);

    // Acquires, polls and flushes the buffer; false when the device could not be acquired.
    bool Acquire();
    void ReleaseDevice();
    // Creates the device object, sets the data format, the cooperative level for the window and
    // the buffer size; false (the object released) on failure.
    bool CreateDevice(IDirectInput7W* directInput, const GUID& instance, const DIDATAFORMAT& format, HWND window);
    // Reads up to kDirectInputBufferSize events into m_Events: the device's result, with count
    // set to the events read.
    HRESULT ReadEvents(DWORD& count);
    // Logs an error "<prefix> <what> (0x%.8x)." with the result.
    void LogFailure(const char* what, HRESULT result) const;

    IDirectInputDevice7W* m_Device = nullptr;
    bool m_Acquired = false;
    const char* m_LogPrefix; // "<DI.Mouse>" or "<DI.Joystick>"
    dynamic_array<DIDEVICEOBJECTDATA> m_Events;
};
typedef std::shared_ptr<DirectInputDevice> DirectInputDevicePtr;

// The non-exclusive cooperative level for a window: foreground when its top-level window belongs
// to this process, background otherwise (a window of a host program).
DWORD GetDirectInputCooperativeLevel(HWND window);

class DirectInputMouse : public DirectInputDevice
{
public:
    explicit DirectInputMouse(DirectInputBackend* backend);

    Kind GetKind() const override { return kKindMouse; }
    bool Poll() override;

    // Creates the device for the system mouse with the extended mouse format and acquires it.
    bool Open(IDirectInput7W* directInput, HWND window);

private:
    DirectInputBackend* m_Backend;
};

class DirectInputJoystick : public DirectInputDevice
{
public:
    // What an offset of the joystick data format means.
    struct Handler
    {
        enum Type
        {
            kAxis,
            kButton,
            kPointOfView,
        };
        Type type;
        int number; // axis number, button index, or the first axis of a point of view
        LONG minimum = 0, maximum = 0;
    };

    DirectInputJoystick(DirectInputBackend* backend, int joystickIndex);

    Kind GetKind() const override { return kKindJoystick; }
    bool SetFocus(bool gained) override;
    bool Poll() override;

    // Opens the enumerated device with the standard joystick format; false (closed) on failure.
    bool Open(IDirectInput7W* directInput, const DIDEVICEINSTANCEW& instance, HWND window);

    int GetJoystickIndex() const { return m_JoystickIndex; }
    const std::string& GetName() const { return m_Name; }
    const std::map<DWORD, Handler>& GetHandlers() const { return m_Handlers; }
    const InputJoystickStatePtr& GetState() const { return m_State; }

private:
    void Close();
    void Apply(const Handler& handler, DWORD data);
    // After a buffer overflow: the current state read directly, so no button stays held and no
    // axis stays where the dropped events left it.
    void Resynchronize();
    // The device is gone: its held buttons are released and its axes centred, once.
    void OnDisconnected();
    void ReadTriggers();

    DirectInputBackend* m_Backend;
    int m_JoystickIndex;
    std::string m_Name;
    std::map<DWORD, Handler> m_Handlers;
    InputJoystickStatePtr m_State;
    uint32_t m_HeldButtons = 0; // bit b: button b is down as far as the input manager knows
    bool m_Disconnected = false;
};

class DirectInputBackend : public InputBackend
{
public:
    DirectInputBackend();
    ~DirectInputBackend() override;

    bool Initialize(HWND window) override;
    void Shutdown() override;
    bool GetJoystickNames(std::vector<std::string>& names) override;
    bool SetFocus(bool gained) override;
    bool SetFullscreen(bool fullscreen, HWND window) override;
    bool PollDevices() override;

    // One enumerated joystick: opened and added, or left out.
    bool OnJoystickEnumerated(const DIDEVICEINSTANCEW& instance);

    const std::vector<DirectInputDevicePtr>& GetDevices() const { return m_Devices; }
    IDirectInput7W* GetDirectInput() const { return m_DirectInput; }

private:
    void ReleaseAll();

    HMODULE m_Library = nullptr;
    IDirectInput7W* m_DirectInput = nullptr;
    std::vector<DirectInputDevicePtr> m_Devices; // the mouse first, then the joysticks
    int m_JoystickCount = 0;
};

// Registers the "DirectInput" factory with the back-end registry.
void RegisterDirectInputBackend();
