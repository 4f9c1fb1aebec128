// The DirectInput 7 stand-in: the DirectInput object, the mouse and joystick device objects over
// InputDevices.h, and the two data formats the player uses.

#include "Platform/Windows/DirectInput.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Windows/Clock.h"
#include "Platform/Windows/InputDevices.h"
#include "Platform/Windows/WideText.h"

const GUID IID_IDirectInput7W = {0x9A4CB685, 0x236D, 0x11D3, {0x8E, 0x9D, 0x00, 0xC0, 0x4F, 0x68, 0x44, 0xAE}};
const GUID IID_IDirectInputDevice7W = {0x57D7C6BD, 0x2356, 0x11D3, {0x8E, 0x9D, 0x00, 0xC0, 0x4F, 0x68, 0x44, 0xAE}};
const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_XAxis = {0xA36D02E0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_YAxis = {0xA36D02E1, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_ZAxis = {0xA36D02E2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_RxAxis = {0xA36D02F4, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_RyAxis = {0xA36D02F5, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_RzAxis = {0xA36D02E3, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_Slider = {0xA36D02E4, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_Button = {0xA36D02F0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_POV = {0xA36D02F2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

namespace
{
constexpr DWORD kAnyAxis = DIDFT_AXIS | DIDFT_ANYINSTANCE;
constexpr DWORD kAnyButton = DIDFT_BUTTON | DIDFT_ANYINSTANCE;
constexpr DWORD kAnyPov = DIDFT_POV | DIDFT_ANYINSTANCE;

const DIOBJECTDATAFORMAT kMouse2Objects[] = {
    {&GUID_XAxis, 0, kAnyAxis, 0},
    {&GUID_YAxis, 4, kAnyAxis, 0},
    {&GUID_ZAxis, 8, kAnyAxis | DIDFT_OPTIONAL, 0},
    {nullptr, 12, kAnyButton, 0},
    {nullptr, 13, kAnyButton, 0},
    {nullptr, 14, kAnyButton | DIDFT_OPTIONAL, 0},
    {nullptr, 15, kAnyButton | DIDFT_OPTIONAL, 0},
    {nullptr, 16, kAnyButton | DIDFT_OPTIONAL, 0},
    {nullptr, 17, kAnyButton | DIDFT_OPTIONAL, 0},
    {nullptr, 18, kAnyButton | DIDFT_OPTIONAL, 0},
    {nullptr, 19, kAnyButton | DIDFT_OPTIONAL, 0},
};

struct JoystickObjectTable
{
    DIOBJECTDATAFORMAT objects[44];
};

// Built at compile time, so the format is complete before any code runs.
constexpr JoystickObjectTable MakeJoystickObjects()
{
    // The 8 axes, 4 hats and 32 buttons make up the 44 entries. Their offsets leave no gap: axes
    // from 0, hats from 32 and buttons from 48 to 79, 80 bytes in all. Every entry is optional, so
    // a joystick with few controls still accepts the format.
    JoystickObjectTable table{};
    // Both sliders carry the same GUID and are told apart by order alone, because MatchObject
    // gives each entry the first matching object not yet placed.
    const GUID* axes[8] = {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis, &GUID_RxAxis,
                           &GUID_RyAxis, &GUID_RzAxis, &GUID_Slider, &GUID_Slider};
    int n = 0;
    for (int i = 0; i < 8; ++i)
        table.objects[n++] = {axes[i], DWORD(4 * i), kAnyAxis | DIDFT_OPTIONAL, 0};
    for (int i = 0; i < 4; ++i)
        table.objects[n++] = {&GUID_POV, DWORD(32 + 4 * i), kAnyPov | DIDFT_OPTIONAL, 0};
    for (int i = 0; i < 32; ++i)
        table.objects[n++] = {nullptr, DWORD(48 + i), kAnyButton | DIDFT_OPTIONAL, 0};
    return table;
}
constexpr JoystickObjectTable kJoystickObjects = MakeJoystickObjects();
} // namespace

const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT),  sizeof(DIOBJECTDATAFORMAT),
                                   DIDF_RELAXIS,          sizeof(DIMOUSESTATE2),
                                   DWORD(std::size(kMouse2Objects)), kMouse2Objects};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT),
                                     sizeof(DIOBJECTDATAFORMAT),
                                     DIDF_ABSAXIS,
                                     sizeof(DIJOYSTATE),
                                     DWORD(std::size(kJoystickObjects.objects)),
                                     kJoystickObjects.objects};

namespace
{
// Joystick instance GUIDs: {id, "KR", "VO", "JOYSTICK"}.
constexpr uint16_t kJoystickGuidData2 = 0x4B52;
constexpr uint16_t kJoystickGuidData3 = 0x564F;
constexpr uint8_t kJoystickGuidData4[8] = {'J', 'O', 'Y', 'S', 'T', 'I', 'C', 'K'};

// Marks an object the format did not place. It can't clash with a real offset, since SetDataFormat
// accepts at most 0x10000 bytes of data.
constexpr DWORD kNoOffset = 0xFFFFFFFF;
constexpr DWORD kPovCentred = 0xFFFFFFFF;
constexpr int kMaxJoystickAxes = 8;
constexpr DWORD kMaxBufferSize = 1u << 20;

// A result to be returned in place of a call's own work. A positive count is used up one match at
// a time, and a negative one lasts until ResetDirectInputStandIn; offset -1 matches whatever
// offset the call passes.
struct Injection
{
    DirectInputCall call;
    HRESULT result;
    int device;
    int count;
    int offset;
};

// Range of one device axis, as a new joystick object takes it over. With scaled false GetProperty
// still reports the range, but the values stay 0 to 65535.
struct AxisRange
{
    LONG minimum, maximum;
    bool scaled;
};

std::vector<Injection> gInjections;
// Keyed by device id and the device's own axis number, not by slot. Read only while a joystick
// object is constructed, so later changes don't reach live objects.
std::map<std::pair<int, int>, AxisRange> gAxisRanges;
// For each device, the slot (0 for X up to 7 for the second slider) of its axes, in device axis
// order. A slot outside 0 to 7 hides that axis.
std::map<int, std::vector<int>> gAxisSlots;
int gObjectCount = 0;
std::atomic<bool> gInstalled{true}; // read by LoadLibraryW on any thread
// Shared by all devices, so events from different devices can be put in order; the events of one
// reading or one mouse movement carry the same number.
DWORD gSequence = 0;

// The forced result of the call on the device, when one is injected.
bool TakeInjection(DirectInputCall call, int device, HRESULT& result, int offset = -1)
{
    // The earliest matching injection wins, so several for the same call play back in the order
    // they were added: one with count 2 followed by one with count 1 gives the first result twice,
    // the second once, and then the call's normal behaviour.
    for (auto it = gInjections.begin(); it != gInjections.end(); ++it)
    {
        if (it->call != call || (it->device != kDIAnyDevice && it->device != device) ||
            (it->offset != -1 && it->offset != offset))
            continue;
        result = it->result;
        if (it->count > 0 && --it->count == 0)
            gInjections.erase(it);
        return true;
    }
    return false;
}

GUID JoystickInstanceGuid(int id)
{
    GUID guid = {uint32_t(id), kJoystickGuidData2, kJoystickGuidData3, {}};
    std::memcpy(guid.Data4, kJoystickGuidData4, 8);
    return guid;
}

// The InputDevices id of a joystick instance GUID; -1 for others.
int JoystickIdFromGuid(const GUID& guid)
{
    // Accepted ids run from 1 to 0x7FFFFFFF, so Data1 fits an int and -1 stays free to mean that
    // the GUID isn't a joystick's.
    if (guid.Data2 != kJoystickGuidData2 || guid.Data3 != kJoystickGuidData3 ||
        std::memcmp(guid.Data4, kJoystickGuidData4, 8) != 0 || guid.Data1 == 0 || guid.Data1 > 0x7FFFFFFF)
        return -1;
    return int(guid.Data1);
}

GUID ProductGuid(uint16_t vendor, uint16_t product)
{
    // The product goes in the high half and the vendor in the low half: vendor 0x1234 with product
    // 0x5678 gives Data1 0x56781234. The PIDVID tail is the form DirectInput uses for HID
    // products.
    return GUID{uint32_t(product) << 16 | vendor, 0, 0, {0x00, 0x00, 'P', 'I', 'D', 'V', 'I', 'D'}};
}

void CopyName(const std::string& utf8, wchar_t (&out)[260])
{
    std::wstring wide = UTF8ToWideText(utf8);
    size_t n = std::min(wide.size(), std::size(out) - 1);
    std::copy_n(wide.begin(), n, out);
    out[n] = 0;
}

DWORD HatToPov(uint8_t hat)
{
    // Opposite directions cancel each other before the angle is chosen. Up, down and right
    // together leave just right, 9000; up with left gives 31500. Angles are hundredths of a
    // degree, clockwise from up.
    const bool up = (hat & kInputHatUp) && !(hat & kInputHatDown);
    const bool down = (hat & kInputHatDown) && !(hat & kInputHatUp);
    const bool right = (hat & kInputHatRight) && !(hat & kInputHatLeft);
    const bool left = (hat & kInputHatLeft) && !(hat & kInputHatRight);
    if (up)
        return right ? 4500 : left ? 31500 : 0;
    if (down)
        return right ? 13500 : left ? 22500 : 18000;
    if (right)
        return 9000;
    if (left)
        return 27000;
    return kPovCentred;
}

enum ObjectKind
{
    kObjectAxis,
    kObjectButton,
    kObjectPov,
};

// One object of a device: what it is, where the data format put it and its current value.
struct DeviceObject
{
    const GUID* guid;
    DWORD type;   // DIDFT_RELAXIS, DIDFT_ABSAXIS, DIDFT_PSHBUTTON or DIDFT_POV
    int instance; // among the objects of its kind
    ObjectKind kind;
    int source = 0; // the axis, button or hat of the device state
    DWORD offset = kNoOffset;
    LONG minimum = 0, maximum = 65535; // absolute axes: the reported range
    bool scaled = true;                // values are scaled into the reported range (else 0..65535)
    // For the mouse axes this is instead the motion summed since the last GetDeviceState.
    DWORD value = 0;                   // last value read (joysticks)
};

class StandInDevice;
// Plain pointers that own nothing: the constructor adds an entry and the destructor takes it out,
// so no entry outlives its object.
std::vector<StandInDevice*> gJoystickDevices; // live joystick device objects

// One mouse or joystick. SetDataFormat places the objects in the caller's layout, Acquire starts
// the flow of input, and values then reach the caller as a snapshot from GetDeviceState or as
// buffered events from GetDeviceData. Mouse motion is pushed in by OnMouseTap, while joysticks are
// read by Poll or Pump, both through TakeState. Calls that accept a forced result look for it
// before they check their arguments.
class StandInDevice final : public ComObject<IDirectInputDevice7W>
{
public:
    // deviceID: kDIMouseDevice or an InputDevices id.
    StandInDevice(int deviceID, const InputDeviceInfo* info)
        : ComObject<IDirectInputDevice7W>(IID_IDirectInputDevice7W), m_DeviceID(deviceID)
    {
        ++gObjectCount;
        if (IsMouse())
        {
            // OnMouseTap indexes these three by position, so X, Y and wheel must stay the first
            // objects, in this order.
            m_Objects.push_back({&GUID_XAxis, DIDFT_RELAXIS, 0, kObjectAxis, 0});
            m_Objects.push_back({&GUID_YAxis, DIDFT_RELAXIS, 1, kObjectAxis, 1});
            m_Objects.push_back({&GUID_ZAxis, DIDFT_RELAXIS, 2, kObjectAxis, 2});
            for (int i = 0; i < 3; ++i)
                m_Objects.push_back({&GUID_Button, DIDFT_PSHBUTTON, i, kObjectButton, i});
            // The listener holds this object's bare address, which is why the destructor must
            // remove the same pair of function and pointer.
            AddMouseTapListener(&OnMouseTap, this);
            return;
        }
        m_Info = *info;
        gJoystickDevices.push_back(this);
        const GUID* axes[kMaxJoystickAxes] = {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis, &GUID_RxAxis,
                                              &GUID_RyAxis, &GUID_RzAxis, &GUID_Slider, &GUID_Slider};
        // Device axis of each slot, in slot order (so that the axes are numbered as DirectInput
        // numbers them: X first, sliders last).
        int slotAxis[kMaxJoystickAxes];
        std::fill(std::begin(slotAxis), std::end(slotAxis), -1);
        auto slots = gAxisSlots.find(m_DeviceID);
        for (int i = 0; i < m_Info.axisCount; ++i)
        {
            int slot = i;
            // With slots {0, 1, 5, 2} device axis 2 becomes Rz and axis 3 becomes Z. An axis
            // beyond the end of the list is hidden. When two axes claim one slot, the first keeps
            // it and the other is dropped.
            if (slots != gAxisSlots.end())
                slot = i < int(slots->second.size()) ? slots->second[size_t(i)] : -1;
            if (slot >= 0 && slot < kMaxJoystickAxes && slotAxis[slot] < 0)
                slotAxis[slot] = i;
        }
        // Instances count just the slots in use, so they stay consecutive: if only slots 0, 1 and
        // 5 are taken, Rz gets instance 2.
        int instance = 0;
        for (int slot = 0; slot < kMaxJoystickAxes; ++slot)
        {
            if (slotAxis[slot] < 0)
                continue;
            DeviceObject axis{axes[slot], DIDFT_ABSAXIS, instance++, kObjectAxis, slotAxis[slot]};
            auto range = gAxisRanges.find({m_DeviceID, slotAxis[slot]});
            if (range != gAxisRanges.end())
            {
                axis.minimum = range->second.minimum;
                axis.maximum = range->second.maximum;
                axis.scaled = range->second.scaled;
            }
            m_Objects.push_back(axis);
        }
        for (int i = 0; i < m_Info.hatCount; ++i)
            m_Objects.push_back({&GUID_POV, DIDFT_POV, i, kObjectPov, i});
        for (int i = 0; i < m_Info.buttonCount; ++i)
            m_Objects.push_back({&GUID_Button, DIDFT_PSHBUTTON, i, kObjectButton, i});
    }

    // Reads the joystick into its buffer, as its driver would, when acquired.
    void Pump()
    {
        // A failed read changes nothing here; it is Poll that declares an unreadable joystick
        // lost.
        InputDeviceState state;
        if (m_Acquired && StillForeground() && ReadInputDeviceState(m_DeviceID, state))
            TakeState(state, true);
    }


    HRESULT GetCapabilities(DIDEVCAPS* caps) override
    {
        HRESULT forced;
        if (TakeInjection(kDICallGetCapabilities, m_DeviceID, forced))
            return forced;
        if (caps == nullptr || caps->dwSize != sizeof(DIDEVCAPS))
            return DIERR_INVALIDPARAM;
        *caps = DIDEVCAPS{};
        caps->dwSize = sizeof(DIDEVCAPS);
        caps->dwFlags = IsMouse() ? DWORD(DIDC_ATTACHED) : DWORD(DIDC_ATTACHED | DIDC_POLLEDDEVICE);
        caps->dwDevType = DeviceType();
        for (const DeviceObject& object : m_Objects)
        {
            caps->dwAxes += object.kind == kObjectAxis;
            caps->dwButtons += object.kind == kObjectButton;
            caps->dwPOVs += object.kind == kObjectPov;
        }
        return DI_OK;
    }

    HRESULT GetProperty(DIPROPID property, DIPROPHEADER* header) override
    {
        HRESULT forced;
        int offset = header != nullptr && header->dwHow == DIPH_BYOFFSET ? int(header->dwObj) : -1;
        if (TakeInjection(kDICallGetProperty, m_DeviceID, forced, offset))
            return forced;
        if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER))
            return DIERR_INVALIDPARAM;
        switch (property)
        {
        case DIPROP_BUFFERSIZE:
            if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE || header->dwObj != 0)
                return DIERR_INVALIDPARAM;
            reinterpret_cast<DIPROPDWORD*>(header)->dwData = m_BufferSize;
            return DI_OK;
        case DIPROP_RANGE:
        {
            if (header->dwSize != sizeof(DIPROPRANGE) || header->dwHow != DIPH_BYOFFSET)
                return DIERR_INVALIDPARAM;
            DeviceObject* object = FindByOffset(header->dwObj);
            if (object == nullptr)
                return DIERR_OBJECTNOTFOUND;
            if (object->type != DIDFT_ABSAXIS)
                return DIERR_UNSUPPORTED;
            DIPROPRANGE* range = reinterpret_cast<DIPROPRANGE*>(header);
            range->lMin = object->minimum;
            range->lMax = object->maximum;
            return DI_OK;
        }
        default:
            return DIERR_UNSUPPORTED;
        }
    }

    HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) override
    {
        HRESULT forced;
        if (TakeInjection(kDICallSetProperty, m_DeviceID, forced))
            return forced;
        if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER))
            return DIERR_INVALIDPARAM;
        switch (property)
        {
        case DIPROP_BUFFERSIZE:
        {
            if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE || header->dwObj != 0)
                return DIERR_INVALIDPARAM;
            if (m_Acquired)
                return DIERR_ACQUIRED;
            DWORD size = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            if (size > kMaxBufferSize)
                return DIERR_INVALIDPARAM;
            m_BufferSize = size;
            // Events are cut from the back, so when the buffer shrinks the oldest ones remain.
            while (m_Events.size() > m_BufferSize)
                m_Events.pop_back();
            return DI_OK;
        }
        case DIPROP_RANGE:
        {
            if (header->dwSize != sizeof(DIPROPRANGE))
                return DIERR_INVALIDPARAM;
            const DIPROPRANGE* range = reinterpret_cast<const DIPROPRANGE*>(header);
            if (range->lMin >= range->lMax)
                return DIERR_INVALIDPARAM;
            if (m_Acquired)
                return DIERR_ACQUIRED;
            if (header->dwHow == DIPH_DEVICE && header->dwObj == 0)
            {
                // A device-wide range applies to all absolute axes, placed or not. The mouse has
                // none, so the call succeeds there without effect. Stored values aren't rescaled;
                // the next Acquire reads them anew.
                for (DeviceObject& object : m_Objects)
                    if (object.type == DIDFT_ABSAXIS)
                        object.minimum = range->lMin, object.maximum = range->lMax;
                return DI_OK;
            }
            if (header->dwHow != DIPH_BYOFFSET)
                return DIERR_INVALIDPARAM;
            DeviceObject* object = FindByOffset(header->dwObj);
            if (object == nullptr)
                return DIERR_OBJECTNOTFOUND;
            if (object->type != DIDFT_ABSAXIS)
                return DIERR_UNSUPPORTED;
            object->minimum = range->lMin;
            object->maximum = range->lMax;
            return DI_OK;
        }
        default:
            return DIERR_UNSUPPORTED;
        }
    }

    HRESULT Acquire() override
    {
        HRESULT forced;
        if (TakeInjection(kDICallAcquire, m_DeviceID, forced))
            return forced;
        // StillForeground may drop the acquisition as a side effect; the call then goes on and
        // tries to acquire afresh.
        if (m_Acquired && StillForeground())
            return DI_NOEFFECT;
        if (!m_FormatSet)
            return DIERR_INVALIDPARAM;
        InputDeviceState state;
        if (!IsMouse() && !ReadInputDeviceState(m_DeviceID, state))
            return DIERR_UNPLUGGED;
        if ((m_Level & DISCL_FOREGROUND) && !WindowIsForeground())
            return DIERR_OTHERAPPHASPRIO;
        // Takes the current position as the starting point without creating events, so only
        // changes after this moment are buffered. A fresh hat object holds 0, which means up,
        // until this sets it.
        if (!IsMouse())
            TakeState(state, false);
        m_Acquired = true;
        m_Lost = false;
        return DI_OK;
    }

    HRESULT Unacquire() override
    {
        HRESULT forced;
        if (TakeInjection(kDICallUnacquire, m_DeviceID, forced))
            return forced;
        // Giving the device up on purpose clears the lost mark, so later reads answer
        // DIERR_NOTACQUIRED rather than DIERR_INPUTLOST.
        m_Lost = false;
        if (!m_Acquired)
            return DI_NOEFFECT;
        m_Acquired = false;
        return DI_OK;
    }

    HRESULT GetDeviceState(DWORD size, void* data) override
    {
        if (data == nullptr || !m_FormatSet || size != m_DataSize)
            return DIERR_INVALIDPARAM;
        // StillForeground runs before m_Lost is read, so the very call that notices the window has
        // left the front already answers DIERR_INPUTLOST.
        if (!m_Acquired || !StillForeground())
            return m_Lost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
        std::memset(data, 0, size);
        uint8_t* bytes = static_cast<uint8_t*>(data);
        for (DeviceObject& object : m_Objects)
        {
            if (object.offset == kNoOffset)
                continue;
            // Buttons take a single byte, 0x80 when pressed; writing four would run over the
            // neighbouring buttons.
            if (object.kind == kObjectButton)
                bytes[object.offset] = uint8_t(object.value);
            else
                std::memcpy(bytes + object.offset, &object.value, 4);
            if (IsMouse() && object.kind == kObjectAxis)
                object.value = 0; // relative: motion since the last call
        }
        return DI_OK;
    }

    HRESULT GetDeviceData(DWORD objectDataSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) override
    {
        HRESULT forced;
        if (TakeInjection(kDICallGetDeviceData, m_DeviceID, forced))
            return forced;
        if (count == nullptr || objectDataSize != sizeof(DIDEVICEOBJECTDATA) || (flags & ~DIGDD_PEEK) != 0)
            return DIERR_INVALIDPARAM;
        if (!m_FormatSet)
            return DIERR_INVALIDPARAM;
        if (m_BufferSize == 0)
            return DIERR_NOTBUFFERED;
        if (!m_Acquired || !StillForeground())
        {
            *count = 0;
            return m_Lost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
        }
        // With room for 16 and 5 events waiting, n is 5. With null data nothing is copied, but n
        // events are still counted and, without DIGDD_PEEK, removed, so a caller can empty the
        // buffer this way.
        const DWORD n = DWORD(std::min<size_t>(*count, m_Events.size()));
        if (data != nullptr)
            std::copy_n(m_Events.begin(), n, data);
        *count = n;
        // Saved before the flag is cleared below, so the read that removes events still reports
        // the overflow. A peek leaves both events and flag in place.
        const bool overflowed = m_Overflowed;
        if (!(flags & DIGDD_PEEK))
        {
            m_Events.erase(m_Events.begin(), m_Events.begin() + n);
            m_Overflowed = false;
        }
        return overflowed ? DI_BUFFEROVERFLOW : DI_OK;
    }

    HRESULT SetDataFormat(const DIDATAFORMAT* format) override
    {
        HRESULT forced;
        if (TakeInjection(kDICallSetDataFormat, m_DeviceID, forced))
            return forced;
        // A data size that is a nonzero multiple of 4 is at least 4, so subtracting the entry
        // width below can't wrap round.
        if (format == nullptr || format->dwSize != sizeof(DIDATAFORMAT) ||
            format->dwObjSize != sizeof(DIOBJECTDATAFORMAT) || format->dwDataSize % 4 != 0 ||
            format->dwDataSize == 0 || format->dwDataSize > 0x10000 || format->dwNumObjs > 0x10000 ||
            (format->dwNumObjs > 0 && format->rgodf == nullptr))
            return DIERR_INVALIDPARAM;
        if (m_Acquired)
            return DIERR_ACQUIRED;

        // The new layout is built aside and copied to the objects after the whole format has been
        // accepted, so a refused format leaves the old one in force.
        std::vector<DWORD> offsets(m_Objects.size(), kNoOffset);
        // One flag per byte of the caller's structure. Overlap is refused because two objects
        // would write over each other in GetDeviceState: an axis at 4 takes bytes 4 to 7, so a
        // button at 6 fails. A skipped optional entry marks no bytes.
        std::vector<bool> used(format->dwDataSize, false);
        for (DWORD i = 0; i < format->dwNumObjs; ++i)
        {
            const DIOBJECTDATAFORMAT& entry = format->rgodf[i];
            const DWORD width = (entry.dwType & DIDFT_BUTTON) ? 1 : 4;
            if (entry.dwOfs > format->dwDataSize - width || (width == 4 && entry.dwOfs % 4 != 0) ||
                std::any_of(used.begin() + entry.dwOfs, used.begin() + entry.dwOfs + width, [](bool b) { return b; }))
                return DIERR_INVALIDPARAM;
            const int object = MatchObject(entry, offsets);
            if (object < 0)
            {
                if (entry.dwType & DIDFT_OPTIONAL)
                    continue;
                return DIERR_INVALIDPARAM;
            }
            offsets[size_t(object)] = entry.dwOfs;
            std::fill(used.begin() + entry.dwOfs, used.begin() + entry.dwOfs + width, true);
        }
        for (size_t i = 0; i < m_Objects.size(); ++i)
            m_Objects[i].offset = offsets[i];
        m_DataSize = format->dwDataSize;
        m_FormatSet = true;
        // Waiting events carry offsets of the old layout, which could name the wrong objects now.
        m_Events.clear();
        m_Overflowed = false;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override
    {
        HRESULT forced;
        if (TakeInjection(kDICallSetCooperativeLevel, m_DeviceID, forced))
            return forced;
        // Exactly one flag of each pair must be set; both or neither leaves a value equal to no
        // single flag and is refused.
        const DWORD exclusivity = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const DWORD timing = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        if ((flags & ~DWORD(0x1F)) != 0 || (exclusivity != DISCL_EXCLUSIVE && exclusivity != DISCL_NONEXCLUSIVE) ||
            (timing != DISCL_FOREGROUND && timing != DISCL_BACKGROUND))
            return DIERR_INVALIDPARAM;
        // Only background, nonexclusive access works without a window of this process. The process
        // id starts at 0, and one still 0 after the lookup is refused as having no owner.
        if (timing == DISCL_FOREGROUND || exclusivity == DISCL_EXCLUSIVE)
        {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == 0 || process != GetCurrentProcessId())
                return E_HANDLE;
        }
        if (m_Acquired)
            return DIERR_ACQUIRED;
        m_Window = window;
        m_Level = flags;
        return DI_OK;
    }

    HRESULT GetDeviceInfo(DIDEVICEINSTANCEW* instance) override
    {
        if (instance == nullptr || instance->dwSize != sizeof(DIDEVICEINSTANCEW))
            return DIERR_INVALIDPARAM;
        if (IsMouse())
            FillMouseInstance(*instance);
        else
            FillJoystickInstance(m_Info, *instance);
        return DI_OK;
    }

    HRESULT Poll() override
    {
        HRESULT forced;
        if (TakeInjection(kDICallPoll, m_DeviceID, forced))
            return forced;
        if (!m_Acquired || !StillForeground())
            return m_Lost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
        if (IsMouse())
            return DI_NOEFFECT;
        InputDeviceState state;
        if (!ReadInputDeviceState(m_DeviceID, state))
        {
            // A joystick that can't be read loses its acquisition, and reads answer
            // DIERR_INPUTLOST until it is acquired again or Unacquire is called.
            Lose();
            return DIERR_INPUTLOST;
        }
        TakeState(state, true);
        return DI_OK;
    }

    static void FillMouseInstance(DIDEVICEINSTANCEW& instance)
    {
        instance = DIDEVICEINSTANCEW{};
        instance.dwSize = sizeof(DIDEVICEINSTANCEW);
        instance.guidInstance = GUID_SysMouse;
        instance.guidProduct = GUID_SysMouse;
        instance.dwDevType = DIDEVTYPE_MOUSE | (2u << 8);
        CopyName("Mouse", instance.tszInstanceName);
        CopyName("Mouse", instance.tszProductName);
        instance.wUsagePage = 1;
        instance.wUsage = 2;
    }

    static void FillJoystickInstance(const InputDeviceInfo& info, DIDEVICEINSTANCEW& instance)
    {
        instance = DIDEVICEINSTANCEW{};
        instance.dwSize = sizeof(DIDEVICEINSTANCEW);
        instance.guidInstance = JoystickInstanceGuid(info.id);
        instance.guidProduct = ProductGuid(info.vendorID, info.productID);
        instance.dwDevType = JoystickDeviceType(info);
        CopyName(info.name, instance.tszInstanceName);
        CopyName(info.name, instance.tszProductName);
        instance.wUsagePage = 1;
        instance.wUsage = info.isGamePad ? 5 : 4;
    }

private:
    // Runs from the last Release. The registrations made in the constructor are undone here, so
    // that no later mouse movement or pump reaches a deleted object.
    ~StandInDevice() override
    {
        if (IsMouse())
            RemoveMouseTapListener(&OnMouseTap, this);
        else
            gJoystickDevices.erase(std::find(gJoystickDevices.begin(), gJoystickDevices.end(), this));
        --gObjectCount;
    }

    static DWORD JoystickDeviceType(const InputDeviceInfo& info)
    {
        // Subtype: game pad (5) or traditional joystick (2); HID device (0x10000).
        return DIDEVTYPE_JOYSTICK | ((info.isGamePad ? 5u : 2u) << 8) | 0x10000u;
    }

    bool IsMouse() const { return m_DeviceID == kDIMouseDevice; }
    DWORD DeviceType() const { return IsMouse() ? DIDEVTYPE_MOUSE | (2u << 8) : JoystickDeviceType(m_Info); }

    DeviceObject* FindByOffset(DWORD offset)
    {
        // The marker kNoOffset is turned away first, because it would otherwise match an object
        // the format left out.
        if (!m_FormatSet || offset == kNoOffset)
            return nullptr;
        for (DeviceObject& object : m_Objects)
            if (object.offset == offset)
                return &object;
        return nullptr;
    }

    // The first object not yet placed that the format entry describes; -1 when none.
    int MatchObject(const DIOBJECTDATAFORMAT& entry, const std::vector<DWORD>& offsets) const
    {
        // DIDFT_ANYINSTANCE yields 0xFFFF here, and that value accepts whichever free object comes
        // first. An entry must also share a type bit with the object; its GUID counts just when
        // the entry gives one.
        const uint16_t instance = DIDFT_GETINSTANCE(entry.dwType);
        for (size_t i = 0; i < m_Objects.size(); ++i)
        {
            const DeviceObject& object = m_Objects[i];
            if (offsets[i] != kNoOffset || (object.type & entry.dwType & 0x1F) == 0)
                continue;
            if (entry.pguid != nullptr && !(*entry.pguid == *object.guid))
                continue;
            if (instance != 0xFFFF && instance != object.instance)
                continue;
            return int(i);
        }
        return -1;
    }

    bool WindowIsForeground() const
    {
        // Compared by top-level window, so a child window counts as in front while the window that
        // contains it is.
        HWND root = GetAncestor(m_Window, GA_ROOT);
        return root != nullptr && root == GetForegroundWindow();
    }

    // A foreground device loses its acquisition once its window is no longer in front.
    bool StillForeground()
    {
        // The loss is noticed only when a call asks, not at the moment the window changes. A
        // window that leaves the front and returns between two calls keeps the device acquired.
        if (m_Acquired && (m_Level & DISCL_FOREGROUND) && !WindowIsForeground())
            Lose();
        return m_Acquired;
    }

    void Lose()
    {
        m_Acquired = false;
        m_Lost = true;
    }

    void Buffer(DWORD offset, DWORD data, DWORD sequence)
    {
        // A full buffer drops the new event and keeps the older ones; GetDeviceData reports the
        // gap.
        if (m_Events.size() >= m_BufferSize)
        {
            m_Overflowed = true;
            return;
        }
        m_Events.push_back(DIDEVICEOBJECTDATA{offset, data, timeGetTime(), sequence});
    }

    // The joystick's new state: every changed object placed by the format gets an event (when
    // buffering) and the new value.
    void TakeState(const InputDeviceState& state, bool buffer)
    {
        const DWORD sequence = ++gSequence;
        for (DeviceObject& object : m_Objects)
        {
            DWORD value = 0;
            const size_t i = size_t(object.source);
            switch (object.kind)
            {
            case kObjectAxis:
            {
                // Moves the signed axis value up to start at 0, so -32768 becomes 0. An axis
                // missing from the state counts as centred, 32768.
                const int64_t raw = (i < state.axes.size() ? state.axes[i] : 0) + 32768;
                if (!object.scaled)
                {
                    value = DWORD(raw);
                    break;
                }
                // The product needs 64 bits, because the span of a wide range times 65535
                // overflows 32. Adding 32767 rounds to the nearest step: for -1000 to 1000 a raw
                // 32768 gives 65568767 / 65535 = 1000, so the axis reads 0.
                const int64_t span = int64_t(object.maximum) - object.minimum;
                value = DWORD(LONG(object.minimum + (raw * span + 32767) / 65535));
                break;
            }
            case kObjectButton:
                value = i < state.buttons.size() && state.buttons[i] ? 0x80 : 0;
                break;
            case kObjectPov:
                value = HatToPov(i < state.hats.size() ? state.hats[i] : 0);
                break;
            }
            // Compared with the old value before it is replaced. The event carries the new
            // absolute value, not the difference.
            if (value != object.value && buffer && object.offset != kNoOffset)
                Buffer(object.offset, value, sequence);
            object.value = value;
        }
    }

    static void OnMouseTap(int deltaX, int deltaY, int wheelSteps, void* userData)
    {
        StandInDevice* self = static_cast<StandInDevice*>(userData);
        if (!self->m_Acquired || !self->StillForeground())
            return;
        const DWORD sequence = ++gSequence;
        // Wheel steps are turned into Windows units of WHEEL_DELTA, 120 a step: two steps back
        // give -240.
        const int values[3] = {deltaX, deltaY, wheelSteps * int(WHEEL_DELTA)};
        for (int axis = 0; axis < 3; ++axis)
        {
            DeviceObject& object = self->m_Objects[size_t(axis)];
            if (values[axis] == 0)
                continue;
            // Unsigned addition wraps, so negative motion works: 5 then -3 leaves 2, and -3 alone
            // is stored as 0xFFFFFFFD, which the caller reads as -3. The event below carries this
            // movement alone, not the sum.
            object.value += DWORD(values[axis]);
            if (object.offset != kNoOffset)
                self->Buffer(object.offset, DWORD(values[axis]), sequence);
        }
    }

    int m_DeviceID;
    InputDeviceInfo m_Info; // joysticks
    std::vector<DeviceObject> m_Objects;
    bool m_FormatSet = false;
    DWORD m_DataSize = 0;
    HWND m_Window = nullptr;
    // Background, nonexclusive access is the starting level, so a device can be acquired without
    // SetCooperativeLevel.
    DWORD m_Level = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    bool m_Acquired = false;
    bool m_Lost = false; // lost its acquisition (not released by the caller)
    DWORD m_BufferSize = 0;
    std::deque<DIDEVICEOBJECTDATA> m_Events;
    bool m_Overflowed = false;
};

// Lists the devices and creates their objects. It keeps no list of what it created, so a device
// object lives on after this one is released.
class StandInDirectInput final : public ComObject<IDirectInput7W>
{
public:
    StandInDirectInput() : ComObject<IDirectInput7W>(IID_IDirectInput7W) { ++gObjectCount; }


    HRESULT EnumDevices(DWORD deviceType, LPDIENUMDEVICESCALLBACKW callback, void* userData, DWORD flags) override
    {
        HRESULT forced;
        if (TakeInjection(kDICallEnumDevices, kDIAnyDevice, forced))
            return forced;
        if (callback == nullptr)
            return DIERR_INVALIDPARAM;
        const DWORD type = deviceType & 0xFF;
        if (type == 0 || type == DIDEVTYPE_MOUSE)
        {
            DIDEVICEINSTANCEW instance;
            StandInDevice::FillMouseInstance(instance);
            // Stopping at the mouse must leave the function, or the joysticks would still be
            // listed. An enumeration stopped by the callback counts as success.
            if (callback(&instance, userData) == DIENUM_STOP)
                return DI_OK;
        }
        if (type == 0 || type == DIDEVTYPE_JOYSTICK)
        {
            for (const InputDeviceInfo& info : ListInputDevices())
            {
                DIDEVICEINSTANCEW instance;
                StandInDevice::FillJoystickInstance(info, instance);
                if (callback(&instance, userData) == DIENUM_STOP)
                    break;
            }
        }
        return DI_OK;
    }

    HRESULT CreateDeviceEx(REFGUID instance, REFIID iid, void** device, LPUNKNOWN outer) override
    {
        if (device == nullptr)
            return DIERR_INVALIDPARAM;
        *device = nullptr;
        const bool mouse = instance == GUID_SysMouse;
        // The id is -1 for a GUID that is neither mouse nor joystick. Injections are looked up
        // before that is refused, so one for any device still applies.
        const int id = mouse ? kDIMouseDevice : JoystickIdFromGuid(instance);
        HRESULT forced;
        if (TakeInjection(kDICallCreateDevice, id, forced))
            return forced;
        if (outer != nullptr)
            return DIERR_NOAGGREGATION;
        if (!(iid == IID_IDirectInputDevice7W))
            return DIERR_NOINTERFACE;
        if (mouse)
        {
            *device = static_cast<IDirectInputDevice7W*>(new StandInDevice(kDIMouseDevice, nullptr));
            // The object starts with one reference, which now belongs to the caller.
            return DI_OK;
        }
        InputDeviceInfo info;
        if (id < 0 || !GetInputDeviceInfo(id, info))
            return DIERR_DEVICENOTREG;
        *device = static_cast<IDirectInputDevice7W*>(new StandInDevice(id, &info));
        return DI_OK;
    }

    HRESULT GetDeviceStatus(REFGUID instance) override
    {
        if (instance == GUID_SysMouse)
            return DI_OK;
        InputDeviceInfo info;
        const int id = JoystickIdFromGuid(instance);
        if (id < 0)
            return DIERR_DEVICENOTREG;
        // A well-formed joystick GUID without a device present answers DI_NOEFFECT, meaning not
        // attached; other GUIDs were refused above.
        return GetInputDeviceInfo(id, info) ? DI_OK : DI_NOEFFECT;
    }

private:
    ~StandInDirectInput() override { --gObjectCount; }
};
} // namespace

HRESULT DirectInputCreateEx(HINSTANCE instance, DWORD version, REFIID iid, void** object, LPUNKNOWN outer)
{
    if (object == nullptr)
        return DIERR_INVALIDPARAM;
    *object = nullptr;
    HRESULT forced;
    if (TakeInjection(kDICallCreate, kDIAnyDevice, forced))
        return forced;
    if (outer != nullptr)
        return DIERR_NOAGGREGATION;
    if (instance == nullptr)
        return DIERR_INVALIDPARAM;
    // Versions from 0x0300 to DIRECTINPUT_VERSION pass. A newer one means the caller expects more
    // than this DirectInput offers, and a lower one such as 0x0200 is answered as a beta.
    if (version > DIRECTINPUT_VERSION)
        return DIERR_OLDDIRECTINPUTVERSION;
    if (version < 0x0300)
        return DIERR_BETADIRECTINPUTVERSION;
    if (!(iid == IID_IDirectInput7W))
        return DIERR_NOINTERFACE;
    *object = static_cast<IDirectInput7W*>(new StandInDirectInput());
    return DI_OK;
}

void* LookupDirectInputLibraryExport(const char* name, void*)
{
    if (name != nullptr && std::strcmp(name, "DirectInputCreateEx") == 0)
        return reinterpret_cast<void*>(&DirectInputCreateEx);
    return nullptr;
}

void InjectDirectInputResult(DirectInputCall call, HRESULT result, int device, int count, int offset)
{
    // A count of 0 is refused because TakeInjection removes an entry only when a positive count
    // runs down to 0, so it would otherwise last like a negative one.
    if (call < 0 || call >= kDICallCount || count == 0)
        return;
    gInjections.push_back(Injection{call, result, device, count, offset});
}

void SetDirectInputAxisRange(int deviceID, int axis, LONG minimum, LONG maximum, bool scaled)
{
    gAxisRanges[{deviceID, axis}] = AxisRange{minimum, maximum, scaled};
}

void SetDirectInputAxisSlots(int deviceID, const std::vector<int>& slots)
{
    // Replaces the whole list for the device. An empty list hides all its axes, unlike having no
    // list, where axis i takes slot i.
    gAxisSlots[deviceID] = slots;
}

void PumpDirectInputDevices()
{
    // Works on a copy, so the loop doesn't depend on the shared list staying unchanged.
    const std::vector<StandInDevice*> devices = gJoystickDevices;
    for (StandInDevice* device : devices)
        device->Pump();
}

void SetDirectInputInstalled(bool installed)
{
    gInstalled = installed;
}

bool IsDirectInputInstalled()
{
    return gInstalled;
}

int GetDirectInputObjectCount()
{
    return gObjectCount;
}

void ResetDirectInputStandIn()
{
    // Live objects, the object count and the event sequence are left alone, so existing joystick
    // objects keep the ranges and slots they were created with.
    gInjections.clear();
    gAxisRanges.clear();
    gAxisSlots.clear();
    gInstalled = true;
}
