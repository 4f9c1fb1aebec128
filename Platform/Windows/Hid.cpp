/*
 * Presents the input devices of InputDevices.h as HID devices: it makes up a report layout for a
 * device, packs the device's state into reports of that layout and unpacks them for the HidP_
 * calls. Describe builds the layout that both directions share, so encoder and parser agree on
 * every bit position. Opening a path stores that layout in a device file, and
 * HidD_GetPreparsedData copies it into a record which the HidP_ calls look up, so a report can be
 * parsed without the handle. Records live until HidD_FreePreparsedData; test layouts replace the
 * default value fields of devices described after they are set.
 */
#include "Platform/Windows/Hid.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "Platform/Windows/HandlesInternal.h"
#include "Platform/Windows/InputDevices.h"
#include "Platform/Windows/WideText.h"
#include "Platform/Windows/Window.h"

namespace
{
// One value field placed in the report. A field with several usages is an array of equally wide
// elements, stored back to back with consecutive data indices.
struct ValueField
{
    HidTestValueField layout;
    USHORT dataIndex = 0; // of the first usage
    // Counted from the start of the report, so the report ID byte takes bits 0 to 7.
    uint32_t bitOffset = 0;
};

// The report descriptor of one device, as this layer synthesises it.
struct HidDescription
{
    int deviceId = -1;
    std::wstring name;
    USAGE usagePage = HID_USAGE_PAGE_GENERIC;
    USAGE usage = HID_USAGE_GENERIC_JOYSTICK;
    int buttonCount = 0;
    // Gives every button its own caps entry instead of one range for all; the report bytes are the
    // same either way.
    bool singleButtonCaps = false;
    std::vector<ValueField> values;
    // In bytes, with the leading report ID byte included.
    USHORT reportLength = 1;
    USHORT dataIndexCount = 0;
};

// Read when a device is described. An open file keeps the description it was opened with, so a
// layout set later has no effect on that handle or on the preparsed data taken from it.
std::map<int, HidTestDeviceLayout> gTestLayouts;

HidTestValueField Field(USAGE usage, LONG minimum, LONG maximum, USHORT bits, HidTestValueSource source, int index,
                        LONG bias)
{
    HidTestValueField field;
    field.usage = usage;
    field.logicalMin = minimum;
    field.logicalMax = maximum;
    field.bitSize = bits;
    field.source = source;
    field.index = index;
    field.bias = bias;
    return field;
}

std::vector<HidTestValueField> DefaultValueFields(const InputDeviceInfo& info)
{
    // Game pads use the unsigned range of Xbox-style pads, other joysticks a signed one.
    LONG minimum = info.isGamePad ? 0 : -32768;
    LONG maximum = info.isGamePad ? 65535 : 32767;
    // Shifts the signed axis state into the unsigned range: -32768 becomes 0, 0 becomes 32768 and
    // 32767 becomes 65535.
    LONG bias = info.isGamePad ? 32768 : 0;
    std::vector<HidTestValueField> fields;
    // Nine usages run from X to Wheel; the next usage in the HID table is the hat switch, so a
    // tenth axis would pass for a hat.
    for (int i = 0; i < std::min(info.axisCount, 9); i++)
        fields.push_back(Field(USAGE(HID_USAGE_GENERIC_X + i), minimum, maximum, 16, kHidValueFromAxis, i, bias));
    // All hats share one usage and differ by data index. A centred hat is sent as 8, which fits
    // the 8 bits but lies outside 0 to 7, the HID way to say "no direction".
    for (int i = 0; i < info.hatCount; i++)
        fields.push_back(Field(HID_USAGE_GENERIC_HATSWITCH, 0, 7, 8, kHidValueFromHat, i, 0));
    return fields;
}

// Lays out the report: ID byte, one bit per button padded to a whole byte, then the value fields
// without gaps. Data indices follow the same order, buttons first.
HidDescription Describe(const InputDeviceInfo& info)
{
    HidDescription description;
    description.deviceId = info.id;
    description.name = UTF8ToWideText(info.name);
    description.usage = info.isGamePad ? HID_USAGE_GENERIC_GAMEPAD : HID_USAGE_GENERIC_JOYSTICK;
    description.buttonCount = std::clamp(info.buttonCount, 0, 1024);

    std::vector<HidTestValueField> fields;
    // A test layout replaces the value fields as a whole, while the button count still comes from
    // the device. A usage page or usage of 0 keeps the default.
    auto testLayout = gTestLayouts.find(info.id);
    if (testLayout != gTestLayouts.end())
    {
        fields = testLayout->second.values;
        description.singleButtonCaps = testLayout->second.singleButtonCaps;
        if (testLayout->second.usagePage != 0)
            description.usagePage = testLayout->second.usagePage;
        if (testLayout->second.usage != 0)
            description.usage = testLayout->second.usage;
    }
    else
    {
        fields = DefaultValueFields(info);
    }

    // With 10 buttons, 6 axes of 16 bits and one hat of 8 bits, the buttons take 2 bytes and the
    // values start at bit 24. The hat sits at bit 120 and the report ends at bit 128, 16 bytes
    // long. The axes get data indices 10 to 15 and the hat 16, 17 indices in all.
    uint32_t bit = 8 + uint32_t((description.buttonCount + 7) / 8) * 8;
    USHORT dataIndex = USHORT(description.buttonCount);
    for (HidTestValueField& layout : fields)
    {
        // Raw values travel in 32-bit integers, so a wider field could not be packed or read back.
        // The limits are applied before the field is stored, so encoder, parser and caps see the
        // same sizes.
        layout.bitSize = std::clamp<USHORT>(layout.bitSize, 1, 32);
        layout.usageCount = std::max<USHORT>(layout.usageCount, 1);
        ValueField field;
        field.layout = layout;
        field.dataIndex = dataIndex;
        field.bitOffset = bit;
        description.values.push_back(field);
        dataIndex = USHORT(dataIndex + layout.usageCount);
        bit += uint32_t(layout.bitSize) * layout.usageCount;
    }
    description.reportLength = USHORT((bit + 7) / 8);
    description.dataIndexCount = dataIndex;
    return description;
}

// 0 up, clockwise in eighths; 8 centred (also for contradictory directions).
uint32_t HatDirection(uint8_t hat)
{
    switch (hat)
    {
    case kInputHatUp: return 0;
    case kInputHatUp | kInputHatRight: return 1;
    case kInputHatRight: return 2;
    case kInputHatDown | kInputHatRight: return 3;
    case kInputHatDown: return 4;
    case kInputHatDown | kInputHatLeft: return 5;
    case kInputHatLeft: return 6;
    case kInputHatUp | kInputHatLeft: return 7;
    default: return 8;
    }
}

uint32_t FieldMask(USHORT bits)
{
    // Shifting a 32-bit value by 32 is undefined, so the full width is handled apart.
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

uint32_t RawFieldValue(const HidTestValueField& layout, int j, const InputDeviceState& state)
{
    int64_t value = 0;
    int index = layout.index + j;
    switch (layout.source)
    {
    case kHidValueFromAxis:
        // Added in 64 bits so that a large bias cannot overflow before the mask cuts the sum to
        // the field's width.
        value = (index >= 0 && size_t(index) < state.axes.size() ? state.axes[index] : 0) + int64_t(layout.bias);
        break;
    case kHidValueFromHat:
        value = int64_t(layout.logicalMin) +
                HatDirection(index >= 0 && size_t(index) < state.hats.size() ? state.hats[index] : 0);
        break;
    case kHidValueConstant: value = layout.bias; break;
    }
    // Negative values keep their two's complement bits: -1 in a 16-bit field is sent as 0xFFFF.
    return uint32_t(value) & FieldMask(layout.bitSize);
}

// Writes the lowest bit first and may cross byte borders: the value 5 in 3 bits at bit 14 sets bit
// 6 of byte 1 and bit 0 of byte 2. It only sets bits, so the target must be zeroed beforehand.
void PutBits(uint8_t* report, uint32_t bit, USHORT bits, uint32_t value)
{
    for (USHORT i = 0; i < bits; i++, bit++)
    {
        if ((value >> i) & 1)
            report[bit / 8] |= uint8_t(1u << (bit % 8));
    }
}

// The reverse of PutBits. The result is not sign-extended, so a signed field holding -1 in 16 bits
// comes back as 65535.
uint32_t GetBits(const uint8_t* report, uint32_t bit, USHORT bits)
{
    uint32_t value = 0;
    for (USHORT i = 0; i < bits; i++, bit++)
        value |= uint32_t((report[bit / 8] >> (bit % 8)) & 1) << i;
    return value;
}

void EncodeReport(const HidDescription& description, const InputDeviceState& state, uint8_t* report)
{
    // Clears the button and value bits, which are only ever set below, and leaves report ID 0 in
    // the first byte, the one HidP_GetData accepts.
    std::memset(report, 0, description.reportLength);
    for (int i = 0; i < description.buttonCount; i++)
    {
        // Button 9 lands in byte 2, bit 1. Buttons the state does not have read as released.
        if (size_t(i) < state.buttons.size() && state.buttons[i] != 0)
            report[1 + i / 8] |= uint8_t(1u << (i % 8));
    }
    for (const ValueField& field : description.values)
    {
        for (int j = 0; j < field.layout.usageCount; j++)
            PutBits(report, field.bitOffset + uint32_t(j) * field.layout.bitSize, field.layout.bitSize,
                    RawFieldValue(field.layout, j, state));
    }
}

// Compares the device state rather than the encoded bytes, so a change in an input the layout
// leaves out still produces a report.
bool SameState(const InputDeviceState& a, const InputDeviceState& b)
{
    return a.axes == b.axes && a.buttons == b.buttons && a.hats == b.hats && a.leftTrigger == b.leftTrigger &&
           a.rightTrigger == b.rightTrigger;
}

// An open HID device. The description is copied at opening, so the report size stays the same for
// the life of the handle; the last reported state belongs to this handle, so two handles of one
// device each see every change.
class HidDeviceFile : public WindowsHandles::DeviceFile
{
public:
    explicit HidDeviceFile(const HidDescription& description) : m_Description(description) {}

    DWORD GetReportSize() const override { return m_Description.reportLength; }

    DWORD ReadReport(uint8_t* buffer, bool onlyWhenChanged) override
    {
        InputDeviceState state;
        // Asked before the comparison, so a device that is gone ends a waiting read instead of
        // leaving it pending.
        if (!ReadInputDeviceState(m_Description.deviceId, state))
            return ERROR_DEVICE_NOT_CONNECTED;
        if (onlyWhenChanged && m_HasReported && SameState(state, m_LastReported))
            return ERROR_IO_PENDING;
        EncodeReport(m_Description, state, buffer);
        // Done for unconditional reads too: a later read that waits for changes compares with
        // whatever this file delivered last. The state is moved from, so it has to be encoded
        // first.
        m_LastReported = std::move(state);
        m_HasReported = true;
        return 0;
    }

    bool IsConnected() const
    {
        InputDeviceInfo info;
        return GetInputDeviceInfo(m_Description.deviceId, info);
    }
    const HidDescription& GetDescription() const { return m_Description; }

private:
    HidDescription m_Description;
    InputDeviceState m_LastReported;
    // Lets the first read deliver a report even when the state equals a default one.
    bool m_HasReported = false;
};

HidDeviceFile* GetHidFile(HANDLE handle)
{
    HidDeviceFile* file = dynamic_cast<HidDeviceFile*>(WindowsHandles::GetDeviceFile(handle));
    if (file == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}
} // namespace

// What the opaque preparsed data pointer refers to. It holds a copy of the description, so it
// stays usable after the device handle is closed.
struct HidPreparsedDataRecord
{
    HidDescription description;
};

namespace
{
// The records handed out and not yet freed. Looking a pointer up here needs no access to the
// memory behind it, so null and freed pointers can be refused without reading them.
std::unordered_set<HidPreparsedDataRecord*> gPreparsedData;

const HidDescription* GetDescription(PHIDP_PREPARSED_DATA data)
{
    return gPreparsedData.count(data) != 0 ? &data->description : nullptr;
}
} // namespace

std::unique_ptr<WindowsHandles::DeviceFile> OpenHidDeviceFile(const std::string& path)
{
    for (const InputDeviceInfo& info : ListInputDevices())
    {
        // Devices without a path are skipped, otherwise an empty path would open the first of
        // them.
        if (!info.devicePath.empty() && strcasecmp(info.devicePath.c_str(), path.c_str()) == 0)
            return std::make_unique<HidDeviceFile>(Describe(info));
    }
    return nullptr;
}

bool HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* data)
{
    // The handle is checked before the fault, so calls with a bad handle do not use up an injected
    // fault.
    HidDeviceFile* file = GetHidFile(device);
    if (file == nullptr)
        return false;
    DWORD error;
    if (TakeInputCallFault("HidD_GetPreparsedData", error))
    {
        SetLastError(error);
        return false;
    }
    if (data == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!file->IsConnected())
    {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    // The caller owns the record and gives it back with HidD_FreePreparsedData.
    HidPreparsedDataRecord* record = new HidPreparsedDataRecord{file->GetDescription()};
    gPreparsedData.insert(record);
    *data = record;
    return true;
}

bool HidD_FreePreparsedData(PHIDP_PREPARSED_DATA data)
{
    // Erasing first makes a second free of the same pointer fail here instead of reaching the
    // delete.
    if (gPreparsedData.erase(data) == 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    delete data;
    return true;
}

bool HidD_GetProductString(HANDLE device, void* buffer, ULONG bufferLength)
{
    HidDeviceFile* file = GetHidFile(device);
    if (file == nullptr)
        return false;
    DWORD error;
    if (TakeInputCallFault("HidD_GetProductString", error))
    {
        SetLastError(error);
        return false;
    }
    // The length is given in bytes; a trailing part of a character is ignored.
    ULONG capacity = bufferLength / sizeof(wchar_t);
    if (buffer == nullptr || capacity == 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::wstring& name = file->GetDescription().name;
    if (name.empty())
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    // A long name is cut to leave room for the terminator: with room for 8 characters,
    // "Controller" becomes "Control".
    size_t count = std::min<size_t>(name.size(), capacity - 1);
    wchar_t* text = static_cast<wchar_t*>(buffer);
    std::memcpy(text, name.data(), count * sizeof(wchar_t));
    text[count] = 0;
    return true;
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA data, HIDP_CAPS* caps)
{
    const HidDescription* description = GetDescription(data);
    if (description == nullptr || caps == nullptr)
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    DWORD error;
    // The injected error is itself the returned status; the HidP_ calls here do not set the last
    // error.
    if (TakeInputCallFault("HidP_GetCaps", error))
        return NTSTATUS(error);
    *caps = HIDP_CAPS{};
    caps->UsagePage = description->usagePage;
    caps->Usage = description->usage;
    caps->InputReportByteLength = description->reportLength;
    // Must match the number of entries HidP_GetButtonCaps produces, since callers size their
    // arrays by it.
    caps->NumberInputButtonCaps =
        USHORT(description->buttonCount == 0 ? 0 : description->singleButtonCaps ? description->buttonCount : 1);
    caps->NumberInputValueCaps = USHORT(description->values.size());
    caps->NumberInputDataIndices = description->dataIndexCount;
    return HIDP_STATUS_SUCCESS;
}

NTSTATUS HidP_GetButtonCaps(HIDP_REPORT_TYPE type, HIDP_BUTTON_CAPS* caps, USHORT* length, PHIDP_PREPARSED_DATA data)
{
    const HidDescription* description = GetDescription(data);
    if (description == nullptr || length == nullptr)
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    DWORD error;
    if (TakeInputCallFault("HidP_GetButtonCaps", error))
        return NTSTATUS(error);
    std::vector<HIDP_BUTTON_CAPS> all;
    if (type == HidP_Input && description->buttonCount > 0)
    {
        HIDP_BUTTON_CAPS cap = {};
        cap.UsagePage = HID_USAGE_PAGE_BUTTON;
        cap.IsAbsolute = true;
        if (description->singleButtonCaps)
        {
            for (int i = 0; i < description->buttonCount; i++)
            {
                // Button usages count from 1 and data indices from 0, so the fifth button is usage
                // 5 with data index 4.
                cap.NotRange = HidCapsSingle{USAGE(i + 1), 0, USHORT(i), 0};
                all.push_back(cap);
            }
        }
        else
        {
            cap.IsRange = true;
            cap.Range = HidCapsRange{1, USAGE(description->buttonCount), 0, USHORT(description->buttonCount - 1)};
            all.push_back(cap);
        }
    }
    // Null caps ask for the size: nothing is written, length receives the full count and the
    // status is "buffer too small" unless there are no entries. A short array is filled as far as
    // it goes, with the same status.
    USHORT capacity = caps != nullptr ? *length : 0;
    for (size_t i = 0; i < all.size() && i < capacity; i++)
        caps[i] = all[i];
    *length = USHORT(all.size());
    return all.size() > capacity ? HIDP_STATUS_BUFFER_TOO_SMALL : HIDP_STATUS_SUCCESS;
}

NTSTATUS HidP_GetValueCaps(HIDP_REPORT_TYPE type, HIDP_VALUE_CAPS* caps, USHORT* length, PHIDP_PREPARSED_DATA data)
{
    const HidDescription* description = GetDescription(data);
    if (description == nullptr || length == nullptr)
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    DWORD error;
    if (TakeInputCallFault("HidP_GetValueCaps", error))
        return NTSTATUS(error);
    size_t count = type == HidP_Input ? description->values.size() : 0;
    USHORT capacity = caps != nullptr ? *length : 0;
    for (size_t i = 0; i < count && i < capacity; i++)
    {
        const ValueField& field = description->values[i];
        HIDP_VALUE_CAPS cap = {};
        cap.UsagePage = field.layout.usagePage;
        cap.IsAbsolute = true;
        // Tells callers that a hat may report a value outside its logical range, which means
        // centred.
        cap.HasNull = field.layout.usage == HID_USAGE_GENERIC_HATSWITCH;
        cap.BitSize = field.layout.bitSize;
        cap.ReportCount = field.layout.usageCount;
        cap.LogicalMin = field.layout.logicalMin;
        cap.LogicalMax = field.layout.logicalMax;
        if (field.layout.usageCount > 1)
        {
            cap.IsRange = true;
            // Both ends are inclusive: 3 usages starting at 0x30 with data index 10 cover usages
            // 0x30 to 0x32 and indices 10 to 12.
            cap.Range = HidCapsRange{field.layout.usage, USAGE(field.layout.usage + field.layout.usageCount - 1),
                                     field.dataIndex, USHORT(field.dataIndex + field.layout.usageCount - 1)};
        }
        else
        {
            cap.NotRange = HidCapsSingle{field.layout.usage, 0, field.dataIndex, 0};
        }
        caps[i] = cap;
    }
    *length = USHORT(count);
    return count > capacity ? HIDP_STATUS_BUFFER_TOO_SMALL : HIDP_STATUS_SUCCESS;
}

ULONG HidP_MaxDataListLength(HIDP_REPORT_TYPE type, PHIDP_PREPARSED_DATA data)
{
    const HidDescription* description = GetDescription(data);
    DWORD error;
    // The fault is tested last, so only calls that would have succeeded are counted against it.
    if (description == nullptr || type != HidP_Input || TakeInputCallFault("HidP_MaxDataListLength", error))
        return 0;
    // Enough for any report, as HidP_GetData lists a data index at most once.
    return description->dataIndexCount;
}

// Unpacks a report into data entries, buttons first and then values, in ascending data index.
// Pressed buttons alone are listed, so a caller must take a missing button index as released;
// every value element is listed, changed or not.
NTSTATUS HidP_GetData(HIDP_REPORT_TYPE type, HIDP_DATA* list, ULONG* length, PHIDP_PREPARSED_DATA data,
                      const char* report, ULONG reportLength)
{
    const HidDescription* description = GetDescription(data);
    if (description == nullptr || length == nullptr)
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    DWORD error;
    if (TakeInputCallFault("HidP_GetData", error))
        return NTSTATUS(error);
    if (type != HidP_Input)
        return HIDP_STATUS_INVALID_REPORT_TYPE;
    // The length has to match exactly, which also keeps the bit reads below inside the buffer.
    if (report == nullptr || reportLength != description->reportLength)
        return HIDP_STATUS_INVALID_REPORT_LENGTH;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(report);
    if (bytes[0] != 0)
        return HIDP_STATUS_INCOMPATIBLE_REPORT_ID;

    ULONG capacity = list != nullptr ? *length : 0;
    ULONG count = 0;
    // Counts entries even when the list is full or null, so that length ends up as the number
    // needed.
    auto add = [&](USHORT index, ULONG value) {
        if (count < capacity)
        {
            list[count] = HIDP_DATA{};
            list[count].DataIndex = index;
            list[count].RawValue = value;
        }
        count++;
    };
    for (int i = 0; i < description->buttonCount; i++)
    {
        if ((bytes[1 + i / 8] >> (i % 8)) & 1)
        {
            add(USHORT(i), 0);
            // The entry exists only if it fitted; add has already raised count, so it is at count
            // - 1.
            if (count <= capacity)
                list[count - 1].On = true;
        }
    }
    for (const ValueField& field : description->values)
    {
        for (int j = 0; j < field.layout.usageCount; j++)
            add(USHORT(field.dataIndex + j),
                GetBits(bytes, field.bitOffset + uint32_t(j) * field.layout.bitSize, field.layout.bitSize));
    }
    *length = count;
    return count > capacity ? HIDP_STATUS_BUFFER_TOO_SMALL : HIDP_STATUS_SUCCESS;
}

void SetHidTestDeviceLayout(int deviceId, const HidTestDeviceLayout& layout)
{
    gTestLayouts[deviceId] = layout;
}

void ClearHidTestDeviceLayouts()
{
    gTestLayouts.clear();
}

// Describes the device afresh, so a test layout shows here at once, even while open handles keep
// their older description. The outputs are left untouched when the device is unknown.
bool GetHidDeviceUsage(int deviceId, USAGE& usagePage, USAGE& usage)
{
    InputDeviceInfo info;
    if (!GetInputDeviceInfo(deviceId, info))
        return false;
    HidDescription description = Describe(info);
    usagePage = description.usagePage;
    usage = description.usage;
    return true;
}
