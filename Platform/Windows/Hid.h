#pragma once
// Windows-shaped HID calls over the devices of InputDevices.h: the device query calls (HidD_*)
// on handles from CreateFileW (Handles.h) and the report parser (HidP_*) on the device's
// preparsed data.
//
// Every device is described from its InputDeviceInfo (unless a test layout replaces the values):
// - top-level collection: usage page 1, usage 5 (game pad) or 4 (joystick);
// - one button range capability: usage page 9, usages 1 to buttonCount, data indices 0 to
//   buttonCount - 1 (none without buttons);
// - value capabilities, data indices after the buttons: axis i as usage 0x30 + i (X, Y, Z, Rx,
//   Ry, Rz, then slider, dial, wheel; at most nine axes) in 16 bits, logical range
//   -32768..32767 (joysticks) or 0..65535 (game pads: the axis value + 32768; their shared
//   trigger axis is Z); then every hat as usage 0x39 with logical range 0..7 in 8 bits (0 up,
//   clockwise in eighths; 8, outside the range, when centred).
// An input report is report ID 0, the button bits (button i at bit i % 8 of byte 1 + i / 8),
// then the value fields bit-packed in capability order (least significant bit first).
//
// HidP_GetData lists, by data index, the buttons that are pressed (On set) and every value usage
// with its raw field bits (not sign-extended, as the system's parser does).
//
// The HidP_ calls return the statuses below; the HidD_ calls return false and set the last
// error. Main thread only.

#include <cstdint>
#include <vector>

#include "Platform/Windows/Handles.h"

typedef uint16_t USAGE;
typedef uint16_t USHORT;
typedef uint32_t ULONG;
typedef int32_t NTSTATUS;

enum : NTSTATUS
{
    HIDP_STATUS_SUCCESS = 0x00110000,
    HIDP_STATUS_INVALID_REPORT_TYPE = (NTSTATUS)0xC0110002u,
    HIDP_STATUS_INVALID_REPORT_LENGTH = (NTSTATUS)0xC0110003u,
    HIDP_STATUS_BUFFER_TOO_SMALL = (NTSTATUS)0xC0110007u,
    HIDP_STATUS_INVALID_PREPARSED_DATA = (NTSTATUS)0xC0110001u,
    HIDP_STATUS_INCOMPATIBLE_REPORT_ID = (NTSTATUS)0xC011000Au,
};

enum HIDP_REPORT_TYPE
{
    HidP_Input = 0,
    HidP_Output = 1,
    HidP_Feature = 2,
};

// Usage pages and the generic desktop usages the devices use.
enum : USAGE
{
    HID_USAGE_PAGE_GENERIC = 0x01,
    HID_USAGE_PAGE_SIMULATION = 0x02,
    HID_USAGE_PAGE_BUTTON = 0x09,
    HID_USAGE_GENERIC_MOUSE = 0x02,
    HID_USAGE_GENERIC_JOYSTICK = 0x04,
    HID_USAGE_GENERIC_GAMEPAD = 0x05,
    HID_USAGE_GENERIC_KEYBOARD = 0x06,
    HID_USAGE_GENERIC_X = 0x30,
    HID_USAGE_GENERIC_Y = 0x31,
    HID_USAGE_GENERIC_Z = 0x32,
    HID_USAGE_GENERIC_RX = 0x33,
    HID_USAGE_GENERIC_RY = 0x34,
    HID_USAGE_GENERIC_RZ = 0x35,
    HID_USAGE_GENERIC_SLIDER = 0x36,
    HID_USAGE_GENERIC_DIAL = 0x37,
    HID_USAGE_GENERIC_WHEEL = 0x38,
    HID_USAGE_GENERIC_HATSWITCH = 0x39,
    HID_USAGE_SIMULATION_RUDDER = 0xBA,
    HID_USAGE_SIMULATION_THROTTLE = 0xBB,
};

// The device's parsed report descriptor, owned by the caller of HidD_GetPreparsedData.
typedef struct HidPreparsedDataRecord* PHIDP_PREPARSED_DATA;

struct HIDP_CAPS
{
    USAGE Usage;
    USAGE UsagePage;
    USHORT InputReportByteLength;
    USHORT OutputReportByteLength;
    USHORT FeatureReportByteLength;
    USHORT NumberInputButtonCaps;
    USHORT NumberInputValueCaps;
    USHORT NumberInputDataIndices;
    USHORT NumberOutputButtonCaps;
    USHORT NumberOutputValueCaps;
    USHORT NumberOutputDataIndices;
    USHORT NumberFeatureButtonCaps;
    USHORT NumberFeatureValueCaps;
    USHORT NumberFeatureDataIndices;
};

// The usages and data indices of a capability: a range (IsRange) or a single one.
struct HidCapsRange
{
    USAGE UsageMin, UsageMax;
    USHORT DataIndexMin, DataIndexMax;
};
struct HidCapsSingle
{
    USAGE Usage;
    USAGE Reserved;
    USHORT DataIndex;
    USHORT Reserved2;
};

struct HIDP_BUTTON_CAPS
{
    USAGE UsagePage;
    uint8_t ReportID;
    bool IsRange;
    bool IsAbsolute;
    union
    {
        HidCapsRange Range;
        HidCapsSingle NotRange;
    };
};

struct HIDP_VALUE_CAPS
{
    USAGE UsagePage;
    uint8_t ReportID;
    bool IsRange;
    bool IsAbsolute;
    bool HasNull; // values outside the logical range mean "no value"
    USHORT BitSize;
    USHORT ReportCount;
    LONG LogicalMin, LogicalMax;
    LONG PhysicalMin, PhysicalMax;
    union
    {
        HidCapsRange Range;
        HidCapsSingle NotRange;
    };
};

// One item of HidP_GetData: the data index and the raw value (values) or the on flag (buttons).
struct HIDP_DATA
{
    USHORT DataIndex;
    USHORT Reserved;
    union
    {
        ULONG RawValue;
        bool On;
    };
};

// The device's parsed descriptor (freed with HidD_FreePreparsedData); false with
// ERROR_DEVICE_NOT_CONNECTED once the device is gone.
bool HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* data);
bool HidD_FreePreparsedData(PHIDP_PREPARSED_DATA data);
// The product name as a NUL-terminated wide string into a buffer of bufferLength bytes (cut to
// fit); false (ERROR_NOT_SUPPORTED) when the device has no name.
bool HidD_GetProductString(HANDLE device, void* buffer, ULONG bufferLength);

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA data, HIDP_CAPS* caps);
// The capabilities of the report type: length is the array size on entry and the number of
// capabilities on return; HIDP_STATUS_BUFFER_TOO_SMALL (after filling what fits) when it is
// smaller. Output and feature reports have none.
NTSTATUS HidP_GetButtonCaps(HIDP_REPORT_TYPE type, HIDP_BUTTON_CAPS* caps, USHORT* length, PHIDP_PREPARSED_DATA data);
NTSTATUS HidP_GetValueCaps(HIDP_REPORT_TYPE type, HIDP_VALUE_CAPS* caps, USHORT* length, PHIDP_PREPARSED_DATA data);
// The most items HidP_GetData can return for the report type (0 for bad data).
ULONG HidP_MaxDataListLength(HIDP_REPORT_TYPE type, PHIDP_PREPARSED_DATA data);
// The items of a report; length is the list size on entry and the item count on return
// (HIDP_STATUS_BUFFER_TOO_SMALL, with the count needed, when it is smaller).
// HIDP_STATUS_INVALID_REPORT_LENGTH unless reportLength is the input report length,
// HIDP_STATUS_INCOMPATIBLE_REPORT_ID for another report ID.
NTSTATUS HidP_GetData(HIDP_REPORT_TYPE type, HIDP_DATA* list, ULONG* length, PHIDP_PREPARSED_DATA data,
                      const char* report, ULONG reportLength);

// --- Tests -----------------------------------------------------------------------------------

// Where a value field of a test layout takes its raw value from.
enum HidTestValueSource
{
    kHidValueFromAxis,     // axis `index` (+ j within a range) of the state, plus `bias`
    kHidValueFromHat,      // hat `index` (+ j): logicalMin + direction 0..7, logicalMin + 8 centred
    kHidValueConstant,     // `bias`
};

struct HidTestValueField
{
    USAGE usagePage = HID_USAGE_PAGE_GENERIC;
    USAGE usage = HID_USAGE_GENERIC_X;
    USHORT usageCount = 1; // above 1: one range capability of consecutive usages and data indices
    LONG logicalMin = -32768;
    LONG logicalMax = 32767;
    USHORT bitSize = 16; // 1 to 32; the raw value is cut to it
    HidTestValueSource source = kHidValueFromAxis;
    int index = 0;
    LONG bias = 0;
};

// Replaces the description of one device for handles opened (and preparsed data taken) later.
struct HidTestDeviceLayout
{
    std::vector<HidTestValueField> values;
    bool singleButtonCaps = false; // one single capability per button instead of one range
    USAGE usagePage = 0;           // top-level collection; 0 keeps the device's
    USAGE usage = 0;
};
void SetHidTestDeviceLayout(int deviceId, const HidTestDeviceLayout& layout);
void ClearHidTestDeviceLayouts();
// The top-level usage a connected device is described with (the Raw Input device information
// reports it); false for an unknown device.
bool GetHidDeviceUsage(int deviceId, USAGE& usagePage, USAGE& usage);
