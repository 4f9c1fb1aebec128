#pragma once
// A DirectInput 7 stand-in: "dinput.dll" loads by name through LoadLibraryW (any case) and its
// "DirectInputCreateEx" creates the DirectInput object below. Devices are the system mouse (fed by
// the mouse tap of InputDevices.h) and one joystick per device of InputDevices.h.
//
// Only the calls the player makes exist, with DirectInput's names, numbers and results:
// - DirectInputCreateEx (version 0x0700, IID_IDirectInput7W);
// - IDirectInput7W: CreateDeviceEx (GUID_SysMouse or a joystick's instance GUID, with
//   IID_IDirectInputDevice7W), EnumDevices (DIDEVTYPE_MOUSE, DIDEVTYPE_JOYSTICK or 0 for all);
// - IDirectInputDevice7W: GetCapabilities, GetDeviceInfo, GetProperty (DIPROP_BUFFERSIZE,
//   DIPROP_RANGE), SetProperty (the same), SetDataFormat, SetCooperativeLevel, Acquire, Unacquire,
//   Poll, GetDeviceState, GetDeviceData.
//
// Devices:
// - Buffered data is kept only while the device is acquired, with a data format and a buffer size
//   set. A full buffer keeps its events and drops the new ones; the next GetDeviceData then
//   answers DI_BUFFEROVERFLOW (a success code) with the events that were kept.
// - The mouse buffers relative x and y counts and wheel steps (WHEEL_DELTA, 120, per step) as
//   they are tapped. Its three buttons never report a press: buttons come from the window
//   messages.
// - A joystick's axes are the device's axes in order X, Y, Z, Rx, Ry, Rz, slider 0, slider 1 (at
//   most eight; tests may place them otherwise), scaled from -32768..32767 into the axis range
//   (default 0..65535); its point-of-view controllers are the device's hats in hundredths of
//   degrees clockwise from north (0xFFFFFFFF centred); its buttons 0x80 when pressed. Joysticks
//   are polled devices: Poll reads the device and buffers one event per changed object
//   (GetDeviceState answers what the last Poll or Acquire read). A joystick that is no longer
//   connected loses its acquisition: Poll and GetDeviceData answer DIERR_INPUTLOST (until
//   Unacquire), and Acquire DIERR_UNPLUGGED until it is back.
// - Foreground cooperative levels need the window's top-level window to be the foreground window
//   to acquire (else DIERR_OTHERAPPHASPRIO); the acquisition is lost when a call or a tapped
//   motion finds it no longer in front (the next Poll or GetDeviceData answers DIERR_INPUTLOST).
// Instance GUIDs: the mouse GUID_SysMouse; joystick n (an InputDevices id) {n, 0x4B52, 0x564F,
// "JOYSTICK"}. Product GUIDs: Data1 = product ID << 16 | vendor ID, then the "PIDVID" tail.
//
// Main thread only, like the window layer.

#include <cstdint>
#include <vector>

#include "Platform/Windows/Com.h"
#include "Platform/Windows/Window.h"

enum : DWORD
{
    DIRECTINPUT_VERSION = 0x0700,
};

enum : HRESULT
{
    DI_OK = S_OK,
    DI_BUFFEROVERFLOW = S_FALSE,
    DI_NOEFFECT = S_FALSE,
    DI_PROPNOEFFECT = S_FALSE,
    DI_POLLEDDEVICE = 2,
    DIERR_OLDDIRECTINPUTVERSION = (HRESULT)0x8007047Eu,
    DIERR_BETADIRECTINPUTVERSION = (HRESULT)0x80070481u,
    DIERR_BADDRIVERVER = (HRESULT)0x80070077u,
    DIERR_DEVICENOTREG = REGDB_E_CLASSNOTREG,
    DIERR_NOTFOUND = (HRESULT)0x80070002u,
    DIERR_OBJECTNOTFOUND = (HRESULT)0x80070002u,
    DIERR_INVALIDPARAM = E_INVALIDARG,
    DIERR_NOINTERFACE = E_NOINTERFACE,
    DIERR_GENERIC = E_FAIL,
    DIERR_OUTOFMEMORY = E_OUTOFMEMORY,
    DIERR_UNSUPPORTED = E_NOTIMPL,
    DIERR_NOTINITIALIZED = (HRESULT)0x80070015u,
    DIERR_ALREADYINITIALIZED = (HRESULT)0x800704DFu,
    DIERR_NOAGGREGATION = CLASS_E_NOAGGREGATION,
    DIERR_OTHERAPPHASPRIO = E_ACCESSDENIED,
    DIERR_INPUTLOST = (HRESULT)0x8007001Eu,
    DIERR_ACQUIRED = (HRESULT)0x800700AAu,
    DIERR_NOTACQUIRED = (HRESULT)0x8007000Cu,
    DIERR_NOTBUFFERED = (HRESULT)0x80040207u,
    DIERR_UNPLUGGED = (HRESULT)0x80040209u,
};

// Device types (low byte of dwDevType).
enum : DWORD
{
    DIDEVTYPE_DEVICE = 1,
    DIDEVTYPE_MOUSE = 2,
    DIDEVTYPE_KEYBOARD = 3,
    DIDEVTYPE_JOYSTICK = 4,
};

// EnumDevices flags and callback results.
enum : DWORD
{
    DIEDFL_ALLDEVICES = 0x00000000,
    DIEDFL_ATTACHEDONLY = 0x00000001,
};
enum : int
{
    DIENUM_STOP = 0,
    DIENUM_CONTINUE = 1,
};

// Cooperative levels.
enum : DWORD
{
    DISCL_EXCLUSIVE = 0x00000001,
    DISCL_NONEXCLUSIVE = 0x00000002,
    DISCL_FOREGROUND = 0x00000004,
    DISCL_BACKGROUND = 0x00000008,
    DISCL_NOWINKEY = 0x00000010,
};

// Data format flags and object types.
enum : DWORD
{
    DIDF_ABSAXIS = 0x00000001,
    DIDF_RELAXIS = 0x00000002,

    DIDFT_RELAXIS = 0x00000001,
    DIDFT_ABSAXIS = 0x00000002,
    DIDFT_AXIS = 0x00000003,
    DIDFT_PSHBUTTON = 0x00000004,
    DIDFT_TGLBUTTON = 0x00000008,
    DIDFT_BUTTON = 0x0000000C,
    DIDFT_POV = 0x00000010,
    DIDFT_ANYINSTANCE = 0x00FFFF00,
    DIDFT_OPTIONAL = 0x80000000,
};
#define DIDFT_MAKEINSTANCE(n) ((DWORD)(uint16_t)(n) << 8)
#define DIDFT_GETINSTANCE(n) ((uint16_t)((n) >> 8))

// GetDeviceData flags.
enum : DWORD
{
    DIGDD_PEEK = 0x00000001,
};
#ifndef INFINITE
#define INFINITE ((DWORD)0xFFFFFFFF)
#endif

// Property identifiers and how a property names its object.
typedef uintptr_t DIPROPID;
enum : DIPROPID
{
    DIPROP_BUFFERSIZE = 1,
    DIPROP_RANGE = 4,
};
enum : DWORD
{
    DIPH_DEVICE = 0,
    DIPH_BYOFFSET = 1,
};

extern const GUID IID_IDirectInput7W;
extern const GUID IID_IDirectInputDevice7W;
extern const GUID GUID_SysMouse;
extern const GUID GUID_XAxis;
extern const GUID GUID_YAxis;
extern const GUID GUID_ZAxis;
extern const GUID GUID_RxAxis;
extern const GUID GUID_RyAxis;
extern const GUID GUID_RzAxis;
extern const GUID GUID_Slider;
extern const GUID GUID_POV;
extern const GUID GUID_Button;

struct DIOBJECTDATAFORMAT
{
    const GUID* pguid; // null: any object of the type
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
};

struct DIDATAFORMAT
{
    DWORD dwSize;    // sizeof(DIDATAFORMAT)
    DWORD dwObjSize; // sizeof(DIOBJECTDATAFORMAT)
    DWORD dwFlags;   // DIDF_ABSAXIS or DIDF_RELAXIS
    DWORD dwDataSize;
    DWORD dwNumObjs;
    const DIOBJECTDATAFORMAT* rgodf;
};

// The extended mouse format (DIMOUSESTATE2, 20 bytes): x 0, y 4, wheel 8, buttons 12 to 19.
extern const DIDATAFORMAT c_dfDIMouse2;
// The standard joystick format (DIJOYSTATE, 80 bytes): X 0, Y 4, Z 8, Rx 12, Ry 16, Rz 20,
// sliders 24 and 28, point-of-view controllers 32 to 44, buttons 48 to 79.
extern const DIDATAFORMAT c_dfDIJoystick;

struct DIMOUSESTATE2
{
    LONG lX, lY, lZ;
    BYTE rgbButtons[8];
};

struct DIJOYSTATE
{
    LONG lX, lY, lZ;
    LONG lRx, lRy, lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[32];
};

// One buffered event (16 bytes).
struct DIDEVICEOBJECTDATA
{
    DWORD dwOfs;  // the object's offset in the data format
    DWORD dwData; // axis value or motion, point of view, or button byte
    DWORD dwTimeStamp;
    DWORD dwSequence;
};

struct DIDEVCAPS
{
    DWORD dwSize; // sizeof(DIDEVCAPS)
    DWORD dwFlags;
    DWORD dwDevType;
    DWORD dwAxes;
    DWORD dwButtons;
    DWORD dwPOVs;
    DWORD dwFFSamplePeriod;
    DWORD dwFFMinTimeResolution;
    DWORD dwFirmwareRevision;
    DWORD dwHardwareRevision;
    DWORD dwFFDriverVersion;
};
enum : DWORD
{
    DIDC_ATTACHED = 0x00000001,
    DIDC_POLLEDDEVICE = 0x00000002,
};

struct DIDEVICEINSTANCEW
{
    DWORD dwSize; // sizeof(DIDEVICEINSTANCEW)
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    wchar_t tszInstanceName[260];
    wchar_t tszProductName[260];
    GUID guidFFDriver;
    uint16_t wUsagePage;
    uint16_t wUsage;
};

struct DIPROPHEADER
{
    DWORD dwSize;       // of the whole property structure
    DWORD dwHeaderSize; // sizeof(DIPROPHEADER)
    DWORD dwObj;        // 0 for DIPH_DEVICE, else the object's offset
    DWORD dwHow;
};
struct DIPROPDWORD
{
    DIPROPHEADER diph;
    DWORD dwData;
};
struct DIPROPRANGE
{
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};

struct IDirectInputDevice7W : IUnknown
{
    virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
    virtual HRESULT GetProperty(DIPROPID property, DIPROPHEADER* header) = 0;
    virtual HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) = 0;
    // DI_NOEFFECT when already acquired.
    virtual HRESULT Acquire() = 0;
    // DI_NOEFFECT when not acquired.
    virtual HRESULT Unacquire() = 0;
    // The current state in the data format (size = the format's data size).
    virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
    // Up to *count events (in: room, out: events returned), oldest first, removed unless
    // DIGDD_PEEK. A null buffer removes up to *count events without returning them (INFINITE:
    // all). objectDataSize must be sizeof(DIDEVICEOBJECTDATA).
    virtual HRESULT GetDeviceData(DWORD objectDataSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) = 0;
    // DIERR_ACQUIRED while acquired.
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    // One of DISCL_EXCLUSIVE / DISCL_NONEXCLUSIVE and one of DISCL_FOREGROUND / DISCL_BACKGROUND.
    // Foreground levels need a window of this process (E_HANDLE otherwise); background levels
    // accept any window. DIERR_ACQUIRED while acquired.
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEW* instance) = 0;
    // DI_NOEFFECT for the mouse (not a polled device).
    virtual HRESULT Poll() = 0;

protected:
    ~IDirectInputDevice7W() = default;
};

typedef int (*LPDIENUMDEVICESCALLBACKW)(const DIDEVICEINSTANCEW* instance, void* userData);

struct IDirectInput7W : IUnknown
{
    virtual HRESULT EnumDevices(DWORD deviceType, LPDIENUMDEVICESCALLBACKW callback, void* userData, DWORD flags) = 0;
    // DIERR_DEVICENOTREG for an unknown instance GUID (a joystick no longer connected).
    virtual HRESULT CreateDeviceEx(REFGUID instance, REFIID iid, void** device, LPUNKNOWN outer) = 0;
    // DI_OK when the device is attached, DI_NOEFFECT when not.
    virtual HRESULT GetDeviceStatus(REFGUID instance) = 0;

protected:
    ~IDirectInput7W() = default;
};

typedef HRESULT (*DIRECTINPUTCREATEEX)(HINSTANCE instance, DWORD version, REFIID iid, void** object, LPUNKNOWN outer);

// The creation entry point: DIERR_OLDDIRECTINPUTVERSION for a version above 0x0700,
// DIERR_BETADIRECTINPUTVERSION below 0x0300, DIERR_NOINTERFACE for another interface,
// DIERR_INVALIDPARAM without an instance handle.
HRESULT DirectInputCreateEx(HINSTANCE instance, DWORD version, REFIID iid, void** object, LPUNKNOWN outer);

// The stand-in module's exports: "DirectInputCreateEx"; null for other names.
void* LookupDirectInputLibraryExport(const char* name, void* userData);

// --- Tests ------------------------------------------------------------------------------------

// The calls whose result tests can force.
enum DirectInputCall
{
    kDICallCreate,           // DirectInputCreateEx
    kDICallEnumDevices,
    kDICallCreateDevice,     // CreateDeviceEx
    kDICallSetDataFormat,
    kDICallSetCooperativeLevel,
    kDICallSetProperty,
    kDICallGetProperty,
    kDICallGetCapabilities,
    kDICallAcquire,
    kDICallUnacquire,
    kDICallPoll,
    kDICallGetDeviceData,
    kDICallCount
};
enum : int
{
    kDIAnyDevice = -1,  // every device
    kDIMouseDevice = 0, // the system mouse; joysticks are named by their InputDevices id
};
// The next `count` calls (every call with -1) of the kind on the device answer `result` instead
// of doing anything. For GetProperty the injection applies only to objects at `offset` (any
// offset with -1). Creation and enumeration ignore the device.
void InjectDirectInputResult(DirectInputCall call, HRESULT result, int device = kDIAnyDevice, int count = -1,
                             int offset = -1);
// The range a joystick's axis (the device's axis index) reports to device objects created from
// now on, instead of 0..65535. Values are scaled into it, unless `scaled` is false: a driver that
// reports a range it does not deliver (values stay 0..65535).
void SetDirectInputAxisRange(int deviceID, int axis, LONG minimum, LONG maximum, bool scaled = true);
// Where the device's axes appear (0 = X ... 7 = slider 1) for device objects created from now on,
// instead of in order; axes without a slot (or a slot used twice) are left out.
void SetDirectInputAxisSlots(int deviceID, const std::vector<int>& slots);
// Reads every acquired joystick as its driver would between two polls, buffering the changes.
void PumpDirectInputDevices();
// Whether LoadLibraryW answers "dinput.dll" (initially true); off, the library is missing.
void SetDirectInputInstalled(bool installed);
bool IsDirectInputInstalled();
// The number of DirectInput objects and device objects alive (leak checks).
int GetDirectInputObjectCount();
// Forgets the injections, ranges and slots and installs the library again. Objects still alive stay usable.
void ResetDirectInputStandIn();
