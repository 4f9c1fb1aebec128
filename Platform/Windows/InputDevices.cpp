// The device source under the layer's joystick and raw-mouse stand-ins: SDL's joysticks and game
// controllers (polled, never through SDL's event queue) and scripted devices in one list in
// connection order, plus the relative mouse tap.

#include "Platform/Windows/InputDevices.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace
{
// The HID device interface class every HID device path ends with.
constexpr const char* kHidInterfaceClass = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Game pads are presented the way an Xbox-style pad shows itself to HID: left X, left Y, both
// triggers on one axis, right X, right Y; ten buttons; the d-pad as one hat.
constexpr int kGamePadAxisCount = 5;
constexpr int kGamePadButtonCount = 10;
constexpr int kGamePadHatCount = 1;
// The position in this table is the button index callers see: A is button 0 and the right stick is
// button 9. Changing the order renumbers the buttons.
constexpr SDL_GameControllerButton kGamePadButtons[kGamePadButtonCount] = {
    SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,      SDL_CONTROLLER_BUTTON_START,      SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK};

// One connected device. A scripted one uses scriptedState and leaves the SDL fields at their
// defaults; an SDL one is the reverse.
struct Device
{
    InputDeviceInfo info;
    // Stays -1 for devices that are not game pads, so they never take up a number in
    // FreePadNumber.
    int padNumber = -1; // game pads: the number in "&IG_nn"
    bool scripted = false;
    InputDeviceState scriptedState;
    // SDL's identity for the connection, used to recognise a device whose index in SDL's list has
    // shifted.
    SDL_JoystickID instance = -1;
    // For a game pad this is borrowed from the controller and must not be closed separately.
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;
};

// A callback and its user data together form the identity, so one function can be registered
// several times with different data.
struct MouseListener
{
    MouseTapListener listener;
    void* userData;
    bool operator==(const MouseListener&) const = default;
};

std::vector<Device> gDevices; // connection order
// Only counts up, even across a stop and restart, so an old id does not come to mean a new device.
int gNextDeviceID = 1;
bool gSDLStarted = false;
std::vector<MouseListener> gMouseListeners;

// The smallest pad number no connected game pad uses.
int FreePadNumber()
{
    // Ends because the list is finite. With pads 0 and 2 connected, the result is 1.
    for (int number = 0;; ++number)
    {
        bool used = std::any_of(gDevices.begin(), gDevices.end(),
                                [number](const Device& device) { return device.padNumber == number; });
        if (!used)
            return number;
    }
}

// Vendor 0x1234, product 0x0ABC, id 3 and pad 0 give \\?\HID#VID_1234&PID_0ABC&IG_00#3# followed
// by the class. The id keeps two equal devices apart, and a device that reconnects gets a new
// path. The pad number is cut to two digits.
std::string MakeDevicePath(const InputDeviceInfo& info, int padNumber)
{
    char gamePad[16] = "";
    if (padNumber >= 0)
        std::snprintf(gamePad, sizeof(gamePad), "&IG_%02d", padNumber % 100);
    char path[160];
    std::snprintf(path, sizeof(path), "\\\\?\\HID#VID_%04X&PID_%04X%s#%d#%s", unsigned(info.vendorID),
                  unsigned(info.productID), gamePad, info.id, kHidInterfaceClass);
    return path;
}

// Makes a scripted state match the device's counts: missing entries become 0 and extra ones are
// cut. Buttons are reduced to 0 or 1, and hats keep just the four direction bits.
void FitState(const InputDeviceInfo& info, InputDeviceState& state)
{
    state.axes.resize(size_t(std::max(0, info.axisCount)), 0);
    state.buttons.resize(size_t(std::max(0, info.buttonCount)), 0);
    state.hats.resize(size_t(std::max(0, info.hatCount)), 0);
    for (uint8_t& button : state.buttons)
        button = button != 0 ? 1 : 0;
    for (uint8_t& hat : state.hats)
        hat &= kInputHatUp | kInputHatRight | kInputHatDown | kInputHatLeft;
}

void CloseSDLDevice(Device& device)
{
    // Closing the controller also closes the joystick it opened, so closing both would release the
    // joystick twice.
    if (device.controller != nullptr)
        SDL_GameControllerClose(device.controller);
    else if (device.joystick != nullptr)
        SDL_JoystickClose(device.joystick);
    device.controller = nullptr;
    device.joystick = nullptr;
}

// Opens the SDL device at the index and adds it to the list.
void AddSDLDevice(int deviceIndex)
{
    Device device;
    device.instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (SDL_IsGameController(deviceIndex))
    {
        device.controller = SDL_GameControllerOpen(deviceIndex);
        if (device.controller != nullptr)
            device.joystick = SDL_GameControllerGetJoystick(device.controller);
    }
    // A pad that cannot be used as a controller falls back to a plain joystick, with SDL's own
    // axis, button and hat counts instead of the fixed pad layout.
    if (device.joystick == nullptr)
    {
        device.controller = nullptr;
        device.joystick = SDL_JoystickOpen(deviceIndex);
    }
    if (device.joystick == nullptr)
        return; // could not be opened: tried again on the next refresh

    InputDeviceInfo& info = device.info;
    // Taken after the device has opened, so failed attempts that repeat on each refresh use up no
    // ids.
    info.id = gNextDeviceID++;
    const char* name = SDL_JoystickName(device.joystick);
    // SDL may return null for the name, which a std::string cannot be built from.
    info.name = name != nullptr ? name : "";
    info.vendorID = SDL_JoystickGetVendor(device.joystick);
    info.productID = SDL_JoystickGetProduct(device.joystick);
    if (device.controller != nullptr)
    {
        info.axisCount = kGamePadAxisCount;
        info.buttonCount = kGamePadButtonCount;
        info.hatCount = kGamePadHatCount;
        info.isGamePad = true;
        // The number counts as used once the device is in the list, which happens at the end of
        // this function.
        device.padNumber = FreePadNumber();
    }
    else
    {
        // SDL reports a failure as a negative count, which becomes 0 here and keeps the loops in
        // ReadSDLState empty.
        info.axisCount = std::max(0, SDL_JoystickNumAxes(device.joystick));
        info.buttonCount = std::max(0, SDL_JoystickNumButtons(device.joystick));
        info.hatCount = std::max(0, SDL_JoystickNumHats(device.joystick));
    }
    // Needs the ids and the pad number, so it comes after both branches.
    info.devicePath = MakeDevicePath(info, device.padNumber);
    gDevices.push_back(std::move(device));
}

// Brings the SDL devices up to date: their state, removals and new connections.
void RefreshSDLDevices()
{
    // Before the start and after a stop, scripted devices are still listed and read without SDL.
    if (!gSDLStarted)
        return;
    // With joystick events ignored, this call is what brings axis and button values up to date.
    SDL_JoystickUpdate();
    // Removals come before additions so that their pad numbers are free again: if pad 0 is swapped
    // for another between two polls, the new one becomes pad 0. Scripted devices have no SDL
    // joystick to ask and are passed over.
    for (auto it = gDevices.begin(); it != gDevices.end();)
    {
        if (!it->scripted && !SDL_JoystickGetAttached(it->joystick))
        {
            CloseSDLDevice(*it);
            it = gDevices.erase(it);
        }
        else
            ++it;
    }
    int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index)
    {
        SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
        // A negative id means the index no longer names a device.
        if (instance < 0)
            continue;
        // Compared by instance because SDL's indices move when a device leaves.
        bool known = std::any_of(gDevices.begin(), gDevices.end(), [instance](const Device& device) {
            return !device.scripted && device.instance == instance;
        });
        if (!known)
            AddSDLDevice(index);
    }
}

// The pointer is good until gDevices next changes, so callers refresh first and look up
// afterwards.
Device* FindDevice(int id)
{
    for (Device& device : gDevices)
    {
        if (device.info.id == id)
            return &device;
    }
    return nullptr;
}

uint8_t TriggerValue(SDL_GameController* controller, SDL_GameControllerAxis axis)
{
    // Rounds to the nearest step of 0 to 255: 16384 gives (16384 * 255 + 16383) / 32767 = 128, and
    // 32767 gives 255. Negative readings count as released.
    int value = std::clamp<int>(SDL_GameControllerGetAxis(controller, axis), 0, 32767);
    return uint8_t((value * 255 + 16383) / 32767);
}

void ReadSDLState(const Device& device, InputDeviceState& state)
{
    const InputDeviceInfo& info = device.info;
    // Starts from an empty state, since the code below appends to the lists and a caller may pass
    // the same object again.
    state = InputDeviceState();
    if (device.controller != nullptr)
    {
        SDL_GameController* pad = device.controller;
        state.leftTrigger = TriggerValue(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        state.rightTrigger = TriggerValue(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        // Both triggers share one axis, left positive and right negative. Left fully pressed gives
        // 32767, right fully pressed -32767, and both together cancel to 0; left at 128 alone
        // gives 16447. Multiplying first keeps the precision, and the product fits easily in an
        // int.
        int triggers = (int(state.leftTrigger) - int(state.rightTrigger)) * 32767 / 255;
        state.axes = {SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX),
                      SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY), int16_t(triggers),
                      SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX),
                      SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY)};
        for (SDL_GameControllerButton button : kGamePadButtons)
            state.buttons.push_back(SDL_GameControllerGetButton(pad, button) ? 1 : 0);
        // Directions combine as bits, so up with right gives both bits, a diagonal.
        uint8_t hat = 0;
        if (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP))
            hat |= kInputHatUp;
        if (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT))
            hat |= kInputHatRight;
        if (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN))
            hat |= kInputHatDown;
        if (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT))
            hat |= kInputHatLeft;
        state.hats.push_back(hat);
        return;
    }
    // Uses the counts stored at connection, so the state has the sizes the device information
    // promises.
    for (int i = 0; i < info.axisCount; ++i)
        state.axes.push_back(SDL_JoystickGetAxis(device.joystick, i));
    for (int i = 0; i < info.buttonCount; ++i)
        state.buttons.push_back(SDL_JoystickGetButton(device.joystick, i) ? 1 : 0);
    for (int i = 0; i < info.hatCount; ++i)
    {
        // SDL's hat bits are ours (up 1, right 2, down 4, left 8).
        state.hats.push_back(uint8_t(SDL_JoystickGetHat(device.joystick, i) & 0x0F));
    }
}
} // namespace

bool StartInputDevices()
{
    // Starts are not counted: several starts are undone by a single stop.
    if (gSDLStarted)
        return true;
    // The window layer handles the termination signals itself; the devices are read whatever
    // window has the focus (the back-ends decide what to do while inactive).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Both hints are set before the subsystem starts, as SDL reads them while starting up.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // A failure leaves gSDLStarted false, so a later call tries again.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    // Polled: no joystick events pile up in SDL's queue when no SDL window pumps it.
    SDL_JoystickEventState(SDL_IGNORE);
    SDL_GameControllerEventState(SDL_IGNORE);
    gSDLStarted = true;
    // Must follow the flag, because the refresh returns at once while it is false.
    RefreshSDLDevices();
    return true;
}

void StopInputDevices()
{
    if (!gSDLStarted)
        return;
    // Devices are closed before the subsystem that owns them is shut down. Scripted ones stay in
    // the list with their ids.
    for (auto it = gDevices.begin(); it != gDevices.end();)
    {
        if (!it->scripted)
        {
            CloseSDLDevice(*it);
            it = gDevices.erase(it);
        }
        else
            ++it;
    }
    gSDLStarted = false;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    // As the window layer does: SDL's process-wide helpers go only with SDL_Quit.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
}

// Returns copies, which stay usable after the device list changes.
std::vector<InputDeviceInfo> ListInputDevices()
{
    RefreshSDLDevices();
    std::vector<InputDeviceInfo> list;
    list.reserve(gDevices.size());
    for (const Device& device : gDevices)
        list.push_back(device.info);
    return list;
}

bool GetInputDeviceInfo(int id, InputDeviceInfo& info)
{
    RefreshSDLDevices();
    const Device* device = FindDevice(id);
    // For an unknown or disconnected id, the caller's record is left as it was.
    if (device == nullptr)
        return false;
    info = device->info;
    return true;
}

bool ReadInputDeviceState(int id, InputDeviceState& state)
{
    RefreshSDLDevices();
    const Device* device = FindDevice(id);
    if (device == nullptr)
        return false;
    // Scripted states were already fitted when they were stored, so a copy is enough.
    if (device->scripted)
        state = device->scriptedState;
    else
        ReadSDLState(*device, state);
    return true;
}

int AddScriptedInputDevice(const InputDeviceInfo& info)
{
    Device device;
    device.scripted = true;
    device.info = info;
    // Replaces whatever id the caller filled in, as ids must be unique across scripted and SDL
    // devices.
    device.info.id = gNextDeviceID++;
    device.info.axisCount = std::max(0, info.axisCount);
    device.info.buttonCount = std::max(0, info.buttonCount);
    device.info.hatCount = std::max(0, info.hatCount);
    if (info.isGamePad)
        device.padNumber = FreePadNumber();
    // A path given by the caller is kept. A generated one needs the new id and pad number, so it
    // is made after them.
    if (device.info.devicePath.empty())
        device.info.devicePath = MakeDevicePath(device.info, device.padNumber);
    // Gives a full-sized neutral state, so a read before the first SetScriptedInputDeviceState
    // already has all its entries.
    FitState(device.info, device.scriptedState);
    gDevices.push_back(std::move(device));
    return gDevices.back().info.id;
}

bool SetScriptedInputDeviceState(int id, const InputDeviceState& state)
{
    Device* device = FindDevice(id);
    // SDL devices are refused, since their state comes from the hardware on each read.
    if (device == nullptr || !device->scripted)
        return false;
    device->scriptedState = state;
    // Works from the counts fixed when the device was added, so a state of another size cannot
    // change the device's shape.
    FitState(device->info, device->scriptedState);
    return true;
}

bool RemoveScriptedInputDevice(int id)
{
    // Nothing needs closing here because scripted devices hold no SDL objects; the id of an SDL
    // device is treated as unknown.
    auto it = std::find_if(gDevices.begin(), gDevices.end(),
                           [id](const Device& device) { return device.scripted && device.info.id == id; });
    if (it == gDevices.end())
        return false;
    gDevices.erase(it);
    return true;
}

// SDL devices stay open and the id counter goes on, so ids handed out earlier are not given again.
void ResetInputDevices()
{
    gDevices.erase(std::remove_if(gDevices.begin(), gDevices.end(), [](const Device& device) { return device.scripted; }),
                   gDevices.end());
    gMouseListeners.clear();
}

void AddMouseTapListener(MouseTapListener listener, void* userData)
{
    MouseListener entry{listener, userData};
    // A null callback or a pair already registered is ignored, so each pair is called once per
    // tap.
    if (listener == nullptr || std::find(gMouseListeners.begin(), gMouseListeners.end(), entry) != gMouseListeners.end())
        return;
    gMouseListeners.push_back(entry);
}

void RemoveMouseTapListener(MouseTapListener listener, void* userData)
{
    MouseListener entry{listener, userData};
    // Removes nothing when the pair is unknown. A listener may call this for itself during a tap,
    // as TapMouse walks a copy.
    gMouseListeners.erase(std::remove(gMouseListeners.begin(), gMouseListeners.end(), entry), gMouseListeners.end());
}

namespace
{
void TapMouse(int deltaX, int deltaY, int wheelSteps)
{
    // A listener may add or remove listeners: every one registered at the start is called unless
    // it was removed in the meantime.
    std::vector<MouseListener> listeners = gMouseListeners;
    for (const MouseListener& entry : listeners)
    {
        // Checked against the live list just before each call, so user data of a listener removed
        // by an earlier one is not used. Listeners added during the tap are first called at the
        // next one.
        if (std::find(gMouseListeners.begin(), gMouseListeners.end(), entry) != gMouseListeners.end())
            entry.listener(deltaX, deltaY, wheelSteps, entry.userData);
    }
}
} // namespace

void TapMouseMotion(int deltaX, int deltaY)
{
    // Empty movements are not reported. Motion always has 0 wheel steps and a wheel tap has 0
    // motion, so listeners can tell the two apart.
    if (deltaX != 0 || deltaY != 0)
        TapMouse(deltaX, deltaY, 0);
}

void TapMouseWheel(int steps)
{
    // The sign of the steps is passed on unchanged.
    if (steps != 0)
        TapMouse(0, 0, steps);
}
