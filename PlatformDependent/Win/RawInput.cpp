/*
 * Reads joysticks through overlapped HID reports and mouse movement through Raw Input messages.
 * RawInputBackend loads the user32 entry points, lists the HID devices and opens a HidJoystick for
 * each joystick or gamepad; the joystick turns the device's capabilities into a table from data
 * index to button, axis or hat. PollDevices then collects finished reports, and ParseReport writes
 * axes and button events into an InputJoystickState that the backend's joystick map shares. Mouse
 * data arrives separately through OnInputMessage. Initialize must succeed before messages have an
 * effect, and Shutdown undoes it from any stage.
 */
#include "PlatformDependent/Win/RawInput.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "Platform/Windows/WideText.h"
#include "PlatformDependent/Win/FatalError.h"
#include "PlatformDependent/Win/XInput.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
constexpr const char* kRawInputLogSource = "PlatformDependent/Win/RawInput";
constexpr NTSTATUS kHidSuccess = HIDP_STATUS_SUCCESS;
// Devices with fewer buttons still get this many slots; the extra ones stay false because no data
// index maps to them.
constexpr int kMinimumButtonCount = 20;
// Bounds the loop in ReadReports, so a device that always has another report ready cannot hold up
// the poll. Whatever is left is collected at the next poll.
constexpr int kMaxReadRounds = 1000;       // reports completed at once, per poll and device
constexpr int kMaxInputDataAttempts = 1000; // WM_INPUT data that keeps growing
constexpr int kMaxDeviceListAttempts = 1000;
// HidJoystick::Open opens the same path a second time while the first handle is still open, so the
// device has to be shared; it also leaves other programs able to open it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The value the Raw Input list, info and data calls return on failure. It has to be compared
// before the result is used as a count or size.
constexpr UINT kRawInputFailure = UINT(-1);

void LogError(const std::string& message, int line)
{
    DebugStringToFile(message, 0, kRawInputLogSource, line, kLogModeError);
}

void LogWarning(const std::string& message, int line)
{
    DebugStringToFile(message, 0, kRawInputLogSource, line, kLogModeWarning);
}

std::string LastErrorText()
{
    return FormatWindowsError(GetLastError());
}

// The direction of an eight-way hat value (0 up, clockwise in eighths); centred outside 0 to 7.
void HatDirection(int value, float& x, float& y)
{
    static const float kX[8] = {0.0f, 0.70710677f, 1.0f, 0.70710677f, 0.0f, -0.70710677f, -1.0f, -0.70710677f};
    static const float kY[8] = {1.0f, 0.70710677f, 0.0f, -0.70710677f, -1.0f, -0.70710677f, 0.0f, 0.70710677f};
    // The table gives 1 as up and right (0.707, 0.707) and 4 as straight down (0, -1). ParseReport
    // relies on both of its other codes, -1 for no data and 8 for out of range, landing here as
    // centred.
    if (value < 0 || value > 7)
    {
        x = y = 0.0f;
        return;
    }
    x = kX[value];
    y = kY[value];
}

InputBackend* CreateRawInputBackend()
{
    return new (std::nothrow) RawInputBackend();
}
} // namespace

bool IsJoystickUsage(USAGE usagePage, USAGE usage)
{
    return usagePage == HID_USAGE_PAGE_GENERIC &&
           (usage == HID_USAGE_GENERIC_JOYSTICK || usage == HID_USAGE_GENERIC_GAMEPAD);
}

// Classifies one HID value and appends it to the entries, or drops it when the usage is unknown or
// its kind is full. The limits of two sliders and four hats depend on what earlier calls appended,
// so all values of a device must go into the same vector.
void AddHidValueUsage(USAGE usagePage, USAGE usage, USHORT dataIndex, LONG logicalMinimum, LONG logicalMaximum,
                      std::vector<HidAxisEntry>& entries, USHORT bitSize)
{
    auto count = [&entries](uint16_t kind) {
        return uint16_t(std::count_if(entries.begin(), entries.end(),
                                      [kind](const HidAxisEntry& entry) { return entry.kind == kind; }));
    };
    // Axes and sliders: a signed range as it is; otherwise 0 to the maximum read as unsigned
    // (devices store an unsigned maximum such as 65535 in the signed field as -1).
    auto add = [&](uint16_t kind, uint16_t order) {
        HidAxisEntry entry = {kind, order, dataIndex, 0, 0, bitSize};
        // Three cases: -128 to 127 is kept as it is. 0 to -1 in a 10-bit field becomes 0 to 1023
        // through the bit size. 0 to -1 in a 16-bit field becomes 0 to 65535 through the cast. A
        // minimum above 0 is replaced by 0.
        if (logicalMinimum < 0)
        {
            entry.minimum = logicalMinimum;
            entry.maximum = logicalMaximum;
        }
        else if (logicalMaximum < 0 && bitSize < 16)
            entry.maximum = int32_t((1u << bitSize) - 1);
        else
            entry.maximum = int32_t(uint16_t(logicalMaximum));
        entries.push_back(entry);
    };

    if (usagePage == HID_USAGE_PAGE_GENERIC)
    {
        // The order is the distance from X, so X is 0, Y is 1, Z is 2 and RZ is 5, whatever order
        // the device declares them in.
        if (usage >= HID_USAGE_GENERIC_X && usage <= HID_USAGE_GENERIC_RZ)
            add(HidAxisEntry::kAxis, uint16_t(usage - HID_USAGE_GENERIC_X));
        else if (usage >= HID_USAGE_GENERIC_SLIDER && usage <= HID_USAGE_GENERIC_WHEEL)
        {
            // The number of sliders already present becomes the order of the new one, so sliders
            // keep the sequence in which the device declares them; a third is ignored.
            uint16_t sliders = count(HidAxisEntry::kSlider);
            if (sliders < 2)
                add(HidAxisEntry::kSlider, sliders);
        }
        else if (usage == HID_USAGE_GENERIC_HATSWITCH && int64_t(logicalMaximum) == int64_t(logicalMinimum) + 7)
        {
            // Only hats with exactly eight positions get here, as HatDirection knows no others.
            // The comparison is made in 64 bits so that adding 7 cannot overflow.
            uint16_t hats = count(HidAxisEntry::kHat);
            if (hats < 4)
                entries.push_back(HidAxisEntry{HidAxisEntry::kHat, hats, dataIndex, logicalMinimum, logicalMaximum, bitSize});
        }
    }
    else if (usagePage == HID_USAGE_PAGE_SIMULATION)
    {
        if (usage == HID_USAGE_SIMULATION_RUDDER)
            add(HidAxisEntry::kAxis, 2); // in place of Z
        else if (usage == HID_USAGE_SIMULATION_THROTTLE)
        {
            uint16_t sliders = count(HidAxisEntry::kSlider);
            if (sliders < 2)
                add(HidAxisEntry::kSlider, sliders);
        }
    }
}

// --- HidJoystick -----------------------------------------------------------------------------

HidJoystick::HidJoystick(int joystickIndex) : m_JoystickIndex(joystickIndex)
{
}

HidJoystick::~HidJoystick()
{
    Close();
}

// Callers build the message, including the last error text, before this runs, so the system calls
// in Close cannot replace the error being reported.
bool HidJoystick::Fail(const char* message, int line)
{
    LogError(message, line);
    Close();
    return false;
}

// Queries run on a plain handle first; the device is then reopened for overlapped reads. On any
// failure everything acquired so far is released through Close and the object can be opened again.
bool HidJoystick::Open(const wchar_t* devicePath)
{
    Close();
    m_Device = CreateFileW(devicePath, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (m_Device == INVALID_HANDLE_VALUE)
        return Fail(Format("<RI.Hid> Failed to open device handle:\r\n%s", LastErrorText().c_str()).c_str(), __LINE__);
    if (!HidD_GetPreparsedData(m_Device, &m_PreparsedData))
    {
        m_PreparsedData = nullptr;
        return Fail("<RI.Hid> Failed to get preparsed data.", __LINE__);
    }

    // 512 bytes of UTF-16 on the system this stands for: 256 characters.
    wchar_t product[256] = {};
    // The size is given in bytes, not characters. A device without a product string is still
    // opened and simply has an empty name.
    if (HidD_GetProductString(m_Device, product, sizeof(product)))
    {
        product[std::size(product) - 1] = 0;
        m_Name = WideTextToUTF8Replacing(product);
    }

    if (!ReadCapabilities())
        return false;

    try
    {
        // Created after the capabilities are known and before the first read. The backend puts the
        // same object in its joystick map, so the state can outlive this joystick.
        m_State = std::make_shared<InputJoystickState>(m_JoystickIndex);
    }
    catch (const std::bad_alloc&)
    {
        return Fail("<RI.Hid> Out of memory.", __LINE__);
    }
    int userIndex;
    // A pad that gets no XInput user index stays an ordinary joystick, and its axes 8 and 9 keep
    // what the HID report gives.
    if (IsXInputDevicePath(devicePath) && AssignXInputUserIndex(userIndex))
    {
        m_State->isXInputPad = true;
        m_State->xinputUserIndex = userIndex;
    }

    HANDLE overlapped = CreateFileW(devicePath, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                    nullptr);
    if (overlapped == INVALID_HANDLE_VALUE)
        return Fail(Format("<RI.Hid> Failed to open asynchronous device handle:\r\n%s", LastErrorText().c_str()).c_str(),
                    __LINE__);
    // The first handle is closed only once the second exists, so m_Device holds a valid handle
    // throughout and Close can clean up after either failure. The preparsed data stays usable, as
    // it does not depend on the handle.
    CloseHandle(m_Device);
    m_Device = overlapped;
    // An auto-reset event that starts unsignalled. It exists before StartRead, which copies it
    // into the OVERLAPPED.
    m_Event = CreateEventW(nullptr, false, false, nullptr);
    if (m_Event == nullptr)
        return Fail(Format("<RI.Hid> Failed to create input event:\r\n%s", LastErrorText().c_str()).c_str(), __LINE__);

    DWORD error = StartRead();
    if (error != 0 && error != ERROR_IO_PENDING)
    {
        // Restores the error StartRead returned, because LastErrorText takes its code from
        // GetLastError.
        SetLastError(error);
        return Fail(Format("<RI.Hid> Failed to start reading input report:\r\n%s", LastErrorText().c_str()).c_str(),
                    __LINE__);
    }
    // Set for a read that finished at once as well as for a pending one; in both cases ReadReports
    // fetches the result through GetOverlappedResult.
    m_Reading = true;
    return true;
}

// Builds m_Handlers, the table ParseReport uses to route each data index. Buttons get slot
// numbers, axes get axis numbers, and hats get an index into m_Hats.
bool HidJoystick::ReadCapabilities()
{
    HIDP_CAPS caps = {};
    NTSTATUS status = HidP_GetCaps(m_PreparsedData, &caps);
    if (status != kHidSuccess)
        return Fail(Format("<RI.Hid> Failed to get device caps (0x%.8x).", unsigned(status)).c_str(), __LINE__);
    if (!IsJoystickUsage(caps.UsagePage, caps.Usage))
        return Fail("<RI.Hid> Invalid device usage.", __LINE__);
    // The buffer has the device's full report length, and ReadReports parses only reads of exactly
    // this size. It must not be resized while a read is outstanding, since the system writes into
    // it.
    m_Report.resize_initialized(caps.InputReportByteLength);

    // Buttons: numbered in capability order.
    int buttonCount = 0;
    if (caps.NumberInputButtonCaps > 0)
    {
        std::vector<HIDP_BUTTON_CAPS> buttonCaps(caps.NumberInputButtonCaps);
        USHORT length = caps.NumberInputButtonCaps;
        status = HidP_GetButtonCaps(HidP_Input, buttonCaps.data(), &length, m_PreparsedData);
        if (status != kHidSuccess)
            return Fail(Format("<RI.Hid> Failed to get button caps (0x%.8x).", unsigned(status)).c_str(), __LINE__);
        for (size_t i = 0; i < std::min<size_t>(length, buttonCaps.size()); ++i)
        {
            const HIDP_BUTTON_CAPS& cap = buttonCaps[i];
            if (cap.IsRange)
            {
                // The counter is wider than the 16-bit index, so a range ending at 65535 still
                // terminates instead of wrapping round to 0.
                for (uint32_t index = cap.Range.DataIndexMin; index <= cap.Range.DataIndexMax; ++index)
                    m_Handlers[uint16_t(index)] = Handler{Handler::kButton, 1, buttonCount++, 0, 0};
            }
            else
            {
                m_Handlers[cap.NotRange.DataIndex] = Handler{Handler::kButton, 1, buttonCount++, 0, 0};
            }
        }
    }
    // Raised only after the handlers are numbered, so a 12-button device uses slots 0 to 11 of 20.
    buttonCount = std::max(buttonCount, kMinimumButtonCount);
    m_Buttons.assign(size_t(buttonCount), false);
    m_PreviousButtons.assign(size_t(buttonCount), false);

    // Values: classified, ordered by kind and order, then numbered.
    std::vector<HidAxisEntry> entries;
    if (caps.NumberInputValueCaps > 0)
    {
        std::vector<HIDP_VALUE_CAPS> valueCaps(caps.NumberInputValueCaps);
        USHORT length = caps.NumberInputValueCaps;
        status = HidP_GetValueCaps(HidP_Input, valueCaps.data(), &length, m_PreparsedData);
        if (status != kHidSuccess)
            return Fail(Format("<RI.Hid> Failed to get value caps (0x%.8x).", unsigned(status)).c_str(), __LINE__);
        for (size_t i = 0; i < std::min<size_t>(length, valueCaps.size()); ++i)
        {
            const HIDP_VALUE_CAPS& cap = valueCaps[i];
            if (cap.IsRange)
            {
                // Usage and data index advance in step, and the loop stops at the shorter of the
                // two ranges, so no usage is paired with an index outside its capability.
                for (uint32_t usage = cap.Range.UsageMin, index = cap.Range.DataIndexMin;
                     usage <= cap.Range.UsageMax && index <= cap.Range.DataIndexMax; ++usage, ++index)
                    AddHidValueUsage(cap.UsagePage, USAGE(usage), USHORT(index), cap.LogicalMin, cap.LogicalMax, entries,
                                     cap.BitSize);
            }
            else
            {
                AddHidValueUsage(cap.UsagePage, cap.NotRange.Usage, cap.NotRange.DataIndex, cap.LogicalMin,
                                 cap.LogicalMax, entries, cap.BitSize);
            }
        }
    }
    // Stability matters for equal entries: a Z axis and a rudder both have order 2 and stay in the
    // order the device declares them.
    std::stable_sort(entries.begin(), entries.end(), [](const HidAxisEntry& a, const HidAxisEntry& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.order < b.order;
    });
    // Axes and sliders take one axis number, hats two. A hat is keyed by its first axis number,
    // so every further hat gets axes of its own.
    int axis = 0;
    // An entry after two single axes gets axis 2. If it is a hat it takes 2 and 3, and the next
    // entry starts at 4. Numbers may exceed the state's axis array; ParseReport checks the bound
    // when writing.
    for (const HidAxisEntry& entry : entries)
    {
        if (entry.kind == HidAxisEntry::kHat)
        {
            m_Handlers[entry.dataIndex] =
                Handler{Handler::kHat, entry.bitSize, int(m_Hats.size()), entry.minimum, entry.maximum};
            m_Hats.push_back(Hat{axis, -1, -1});
            axis += 2;
        }
        else
        {
            m_Handlers[entry.dataIndex] = Handler{Handler::kAxis, entry.bitSize, axis, entry.minimum, entry.maximum};
            axis += 1;
        }
    }

    // The most items one input report can produce. Sizing the list once here spares ParseReport
    // any allocation.
    ULONG maxItems = HidP_MaxDataListLength(HidP_Input, m_PreparsedData);
    if (maxItems == 0)
        return Fail("<RI.Hid> Failed to get maximum data list length.", __LINE__);
    m_DataList.resize_initialized(maxItems);
    return true;
}

// Releases everything in an order that stops the read before its event and device go away. Each
// member returns to its empty value, so a second call, or one after a partly failed Open, does
// nothing harmful.
void HidJoystick::Close()
{
    // CancelIo reaches only reads issued by the calling thread, so Close belongs on the thread
    // that started them.
    if (m_Device != INVALID_HANDLE_VALUE)
        CancelIo(m_Device);
    m_Reading = false;
    if (m_Event != nullptr)
        CloseHandle(m_Event);
    m_Event = nullptr;
    m_Overlapped = OVERLAPPED{};
    m_Buttons.clear();
    m_PreviousButtons.clear();
    // Swapping with an empty temporary hands the storage over to be freed at the end of the
    // statement.
    dynamic_array<Hat>().swap(m_Hats);
    m_State.reset();
    m_Name.clear();
    m_Handlers.clear();
    dynamic_array<HIDP_DATA>().swap(m_DataList);
    if (m_PreparsedData != nullptr)
        HidD_FreePreparsedData(m_PreparsedData);
    m_PreparsedData = nullptr;
    if (m_Device != INVALID_HANDLE_VALUE)
        CloseHandle(m_Device);
    m_Device = INVALID_HANDLE_VALUE;
}

// Returns 0 when the read finished at once and ERROR_IO_PENDING when it is under way; anything
// else means no read was started. It resets m_Overlapped, so it must not be called while an
// earlier read is still pending.
DWORD HidJoystick::StartRead()
{
    m_Overlapped = OVERLAPPED{};
    m_Overlapped.hEvent = m_Event;
    if (ReadFile(m_Device, m_Report.data(), DWORD(m_Report.size()), nullptr, &m_Overlapped))
        return 0;
    return GetLastError();
}

// Collects finished reports without waiting and leaves a new read running. Each round finishes the
// previous read, parses it and starts the next, so several reports queued since the last poll are
// handled in order.
HidJoystick::ReadResult HidJoystick::ReadReports()
{
    if (!IsOpen())
        return kReadDone;
    for (int round = 0; round < kMaxReadRounds; ++round)
    {
        DWORD bytes = 0;
        if (m_Reading)
        {
            // With waiting turned off, an unfinished read returns ERROR_IO_INCOMPLETE. m_Reading
            // stays true then, so the next poll asks about the same read.
            if (!GetOverlappedResult(m_Device, &m_Overlapped, &bytes, false))
            {
                DWORD error = GetLastError();
                if (error == ERROR_IO_INCOMPLETE)
                    return kReadDone;
                if (error != ERROR_DEVICE_NOT_CONNECTED)
                    LogError(Format("<RI.Hid> Failed to read input report:\r\n%s", FormatWindowsError(error).c_str()),
                             __LINE__);
                // A failed read skips parsing but does not end the loop. A lost device is not
                // logged here, because the StartRead below meets the same condition and reports
                // the disconnection.
                bytes = 0;
            }
            m_Reading = false;
        }
        // Parsing has to come before StartRead, which lets the system overwrite m_Report.
        if (bytes != 0 && bytes == m_Report.size())
            ParseReport();

        DWORD error = StartRead();
        if (error == 0)
        {
            m_Reading = true;
            continue;
        }
        if (error == ERROR_IO_PENDING)
        {
            m_Reading = true;
            return kReadDone;
        }
        if (error == ERROR_DEVICE_NOT_CONNECTED)
        {
            LogWarning("Joystick disconnected.", __LINE__);
            // Done while m_State is still held; the backend erases this joystick as soon as it
            // sees the result.
            ReleaseHeldButtons();
            return kReadDisconnected;
        }
        LogError(Format("<RI.Hid> Failed to start reading input report:\r\n%s", FormatWindowsError(error).c_str()),
                 __LINE__);
        // m_Reading is false at this point, so the next poll goes straight to starting a new read.
        return kReadFailed;
    }
    return kReadDone;
}

int64_t HidJoystick::RawValue(const Handler& handler, uint32_t raw)
{
    // The parser hands out the field's bits; a signed range needs them sign-extended.
    if (handler.minimum >= 0)
        return raw;
    if (handler.bitSize == 0 || handler.bitSize >= 32)
        return int32_t(raw);
    // For an 8-bit field sign is 128. Raw 255 has that bit set and becomes 255 - 256 = -1, while
    // raw 127 stays 127. The mask removes bits above the field first.
    uint32_t sign = 1u << (handler.bitSize - 1);
    uint32_t bits = raw & ((sign << 1) - 1);
    return (bits & sign) != 0 ? int64_t(bits) - (int64_t(sign) << 1) : int64_t(bits);
}

void HidJoystick::ParseReport()
{
    if (m_State == nullptr)
        return;
    ULONG length = ULONG(m_DataList.size());
    NTSTATUS status = HidP_GetData(HidP_Input, m_DataList.data(), &length, m_PreparsedData,
                                   reinterpret_cast<const char*>(m_Report.data()), ULONG(m_Report.size()));
    if (status != kHidSuccess)
    {
        LogError(Format("<RI.Hid> Failed to get report data (0x%.8x).", unsigned(status)), __LINE__);
        return;
    }

    // The parser lists only buttons that are down, so every slot starts as false and a button
    // absent from the report counts as released. The old set is kept for the comparison further
    // down.
    m_PreviousButtons.swap(m_Buttons);
    std::fill(m_Buttons.begin(), m_Buttons.end(), false);
    for (Hat& hat : m_Hats)
    {
        hat.previous = hat.current;
        hat.current = -1;
    }

    InputJoystickState& state = *m_State;
    for (ULONG i = 0; i < std::min<ULONG>(length, ULONG(m_DataList.size())); ++i)
    {
        const HIDP_DATA& item = m_DataList[i];
        auto found = m_Handlers.find(item.DataIndex);
        if (found == m_Handlers.end())
            continue;
        const Handler& handler = found->second;
        switch (handler.kind)
        {
        case Handler::kButton: m_Buttons[size_t(handler.number)] = item.On; break;
        case Handler::kAxis:
        {
            if (handler.number >= kInputJoystickAxisCount)
                break;
            // The logical range onto -1..1; a range without extent (a broken descriptor) gives 0.
            int64_t range = int64_t(handler.maximum) - handler.minimum;
            // With a range of 0 to 255, raw 0 gives -1, raw 255 gives 1 and raw 128 gives 1/255,
            // just off centre. The 64-bit arithmetic keeps full 32-bit ranges from overflowing,
            // and the clamp catches values outside the declared range.
            float value = 0.0f;
            if (range > 0)
            {
                int64_t offset = RawValue(handler, item.RawValue) - handler.minimum;
                value = std::clamp(float(2 * offset - range) / float(range), -1.0f, 1.0f);
            }
            state.axes[handler.number] = value;
            break;
        }
        case Handler::kHat:
        {
            // Subtracting the minimum lets hats that count from 1 work too: with 1 to 8, raw 1
            // becomes 0 (up) and raw 0 becomes -1, which is stored as 8, centred.
            int64_t value = RawValue(handler, item.RawValue) - handler.minimum;
            m_Hats[size_t(handler.number)].current = value >= 0 && value <= 7 ? int(value) : 8;
            break;
        }
        }
    }

    if (state.isXInputPad)
    {
        // The triggers share one HID axis; XInput reports them apart.
        XINPUT_STATE pad = {};
        // Runs after the item loop so that these values replace anything a HID axis wrote to 8 and
        // 9. Triggers go from 0 to 1, not -1 to 1, and a failed query reads as released.
        if (XInputGetPadState(DWORD(state.xinputUserIndex), &pad) == 0)
        {
            state.axes[8] = pad.Gamepad.bLeftTrigger / 255.0f;
            state.axes[9] = pad.Gamepad.bRightTrigger / 255.0f;
        }
        else
        {
            state.axes[8] = state.axes[9] = 0.0f;
        }
    }

    for (size_t i = 0; i < m_Buttons.size(); ++i)
    {
        // Only changes are queued, so a button held over many reports gives one press event and
        // later one release event.
        if (m_Buttons[i] != m_PreviousButtons[i])
            state.buttonEvents.push_back(InputJoystickState::ButtonEvent{int32_t(i), bool(m_Buttons[i])});
    }
    for (const Hat& hat : m_Hats)
    {
        // Axis values persist in the state between reports, so an unmoved hat needs no write. The
        // two bounds are checked separately: a hat on the last axis still delivers its x.
        if (hat.current == hat.previous)
            continue;
        float x, y;
        HatDirection(hat.current, x, y);
        if (hat.axis < kInputJoystickAxisCount)
            state.axes[hat.axis] = x;
        if (hat.axis < kInputJoystickAxisCount - 1)
            state.axes[hat.axis + 1] = y;
    }
}

// Acts only on loss of focus. It forgets held buttons without queuing releases, and since the
// previous set is cleared too, a button still down in the next report counts as a new press.
void HidJoystick::ResetState(bool gained)
{
    if (gained)
        return;
    std::fill(m_Buttons.begin(), m_Buttons.end(), false);
    std::fill(m_PreviousButtons.begin(), m_PreviousButtons.end(), false);
    for (Hat& hat : m_Hats)
        hat.current = hat.previous = -1;
}

void HidJoystick::ReleaseHeldButtons()
{
    // A device that goes away must not leave its buttons held in the input manager.
    for (size_t i = 0; i < m_Buttons.size(); ++i)
    {
        if (m_Buttons[i] && m_State != nullptr)
            m_State->buttonEvents.push_back(InputJoystickState::ButtonEvent{int32_t(i), false});
    }
    // Cleared after the events are queued, so a second call would not release the same buttons
    // again.
    std::fill(m_Buttons.begin(), m_Buttons.end(), false);
    std::fill(m_PreviousButtons.begin(), m_PreviousButtons.end(), false);
}

// --- RawInputBackend -------------------------------------------------------------------------

RawInputBackend::RawInputBackend()
{
}

RawInputBackend::~RawInputBackend()
{
    // Skips the work when Shutdown has already run or nothing was set up. The qualified name makes
    // explicit that this class's version runs, since virtual calls in a destructor do not reach
    // derived classes.
    if (m_User32 != nullptr || !m_Devices.empty())
        RawInputBackend::Shutdown();
}

bool RawInputBackend::FailInitialize(const std::string& message, int line)
{
    LogError(message, line);
    Shutdown();
    return false;
}

bool RawInputBackend::Initialize(HWND window)
{
    InputBackend::Initialize(window);

    // Clears any stale error, so a zero after the failed load really means that the loader set
    // none.
    SetLastError(0);
    m_User32 = LoadLibraryW(L"user32.dll");
    if (m_User32 == nullptr)
    {
        // The library loader keeps no error number of its own.
        DWORD error = GetLastError() != 0 ? GetLastError() : DWORD(ERROR_MOD_NOT_FOUND);
        return FailInitialize(Format("<RI> Failed to load library:\r\n%s", FormatWindowsError(error).c_str()), __LINE__);
    }
    m_GetRawInputDeviceList =
        reinterpret_cast<GetRawInputDeviceListProc>(GetProcAddress(m_User32, "GetRawInputDeviceList"));
    m_GetRawInputDeviceInfo =
        reinterpret_cast<GetRawInputDeviceInfoWProc>(GetProcAddress(m_User32, "GetRawInputDeviceInfoW"));
    m_RegisterRawInputDevices =
        reinterpret_cast<RegisterRawInputDevicesProc>(GetProcAddress(m_User32, "RegisterRawInputDevices"));
    m_GetRawInputData = reinterpret_cast<GetRawInputDataProc>(GetProcAddress(m_User32, "GetRawInputData"));
    if (m_GetRawInputDeviceList == nullptr || m_GetRawInputDeviceInfo == nullptr ||
        m_RegisterRawInputDevices == nullptr || m_GetRawInputData == nullptr)
        return FailInitialize("<RI> Raw Input is not supported.", __LINE__);

    // InitializeDevices has already logged its failure and shut down, so only the result is passed
    // on.
    if (!InitializeDevices())
        return false;

    if (!RegisterMouse(window))
        return FailInitialize(Format("<RI> Failed to register devices:\r\n%s", LastErrorText().c_str()), __LINE__);

    LoadXInput();
    PrintLog("<RI> Input initialized.\r\n");
    return true;
}

bool RawInputBackend::InitializeDevices()
{
    UINT count = 0;
    if (m_GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)) == kRawInputFailure)
        return FailInitialize(Format("<RI> Failed to get device count:\r\n%s", LastErrorText().c_str()), __LINE__);

    std::vector<RAWINPUTDEVICELIST> list;
    for (int attempt = 0;; ++attempt)
    {
        // Never an empty buffer: a null list would be taken as a count query.
        list.resize(std::max<size_t>(count, 1));
        // Passed in as the capacity; when the list does not fit, the call replaces it with the
        // count now needed, which the next attempt uses.
        UINT listed = count;
        UINT result = m_GetRawInputDeviceList(list.data(), &listed, sizeof(RAWINPUTDEVICELIST));
        if (result != kRawInputFailure)
        {
            // The call returns how many entries it filled, which is fewer than requested if
            // devices left in the meantime.
            list.resize(std::min<size_t>(result, list.size()));
            break;
        }
        // Devices arrived since the count: take the new count and read again.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || attempt + 1 >= kMaxDeviceListAttempts)
            return FailInitialize(Format("<RI> Failed to get device list:\r\n%s", LastErrorText().c_str()), __LINE__);
        count = listed;
    }

    // A device that fails is left out with its message; the others still work.
    int opened = 0;
    for (const RAWINPUTDEVICELIST& entry : list)
    {
        if (entry.dwType == RIM_TYPEHID)
            OpenDevice(entry.hDevice, opened);
    }
    return true;
}

// Adds one device to both maps, or leaves them unchanged. The number rises only on success, so if
// the second of three joysticks fails, the others become 0 and 1 without a gap.
void RawInputBackend::OpenDevice(HANDLE device, int& openedCount)
{
    RID_DEVICE_INFO info = {};
    // The call requires the structure's size to be filled in beforehand.
    info.cbSize = sizeof(info);
    UINT size = sizeof(info);
    if (m_GetRawInputDeviceInfo(device, RIDI_DEVICEINFO, &info, &size) == kRawInputFailure)
    {
        LogError(Format("<RI> Failed to get device info:\r\n%s", LastErrorText().c_str()), __LINE__);
        return;
    }
    if (!IsJoystickUsage(info.hid.usUsagePage, info.hid.usUsage))
        return;

    const UINT kNameLength = 1024;
    wchar_t name[kNameLength] = {};
    // For the device name this size counts characters, unlike the byte size used for the device
    // info above.
    size = kNameLength;
    if (m_GetRawInputDeviceInfo(device, RIDI_DEVICENAME, name, &size) == kRawInputFailure)
    {
        LogError(Format("<RI> Failed to get device name:\r\n%s", LastErrorText().c_str()), __LINE__);
        return;
    }
    name[kNameLength - 1] = 0;
    // Older systems name devices "\??\..."; as a path it is "\\?\...".
    if (name[0] == L'\\' && name[1] == L'?' && name[2] == L'?')
        name[1] = L'\\';

    HidJoystickPtr joystick;
    try
    {
        joystick = std::make_shared<HidJoystick>(openedCount);
    }
    catch (const std::bad_alloc&)
    {
        LogWarning("<RI> Out of memory.", __LINE__);
        return;
    }
    if (!joystick->Open(name))
        return;
    m_Devices[device] = joystick;
    // The state is keyed by joystick number while the device is keyed by its handle, so removing
    // the device later does not touch this entry.
    m_Joysticks[openedCount] = joystick->GetState();
    ++openedCount;
}

bool RawInputBackend::RegisterMouse(HWND window)
{
    // Input sink: movement also arrives while the window is in the background. The keyboard is
    // read from the key messages.
    RAWINPUTDEVICE mouse = {HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_MOUSE, RIDEV_INPUTSINK, window};
    // Registering the same usage again replaces the earlier target window, which is how
    // SetFullscreen moves the mouse input to a new one.
    return m_RegisterRawInputDevices != nullptr && m_RegisterRawInputDevices(&mouse, 1, sizeof(RAWINPUTDEVICE));
}

// Every step tolerates members that were never set, as FailInitialize calls this from any stage of
// Initialize.
void RawInputBackend::Shutdown()
{
    UnloadXInput();
    m_Joysticks.clear();
    // Closed explicitly, so device handles go away even if someone else still holds a pointer to
    // the joystick.
    for (auto& entry : m_Devices)
        entry.second->Close();
    m_Devices.clear();
    // The pointers are cleared before the library is freed. Their null value also marks the
    // backend as not initialised for OnInputMessage and SetFullscreen.
    m_GetRawInputDeviceList = nullptr;
    m_GetRawInputDeviceInfo = nullptr;
    m_RegisterRawInputDevices = nullptr;
    m_GetRawInputData = nullptr;
    if (m_User32 != nullptr)
        FreeLibrary(m_User32);
    m_User32 = nullptr;
    InputBackend::Shutdown();
}

bool RawInputBackend::GetJoystickNames(std::vector<std::string>& names)
{
    bool result = InputBackend::GetJoystickNames(names);
    // Disconnected joysticks have left m_Devices and are not listed; a device without a product
    // string contributes an empty name.
    for (const auto& entry : m_Devices)
        names.push_back(entry.second->GetName());
    return result;
}

// The order mirrors itself: on gaining focus the base class goes first, on losing it the devices
// are reset before the base class is told.
bool RawInputBackend::SetFocus(bool gained)
{
    bool result = true;
    if (gained)
        result = InputBackend::SetFocus(true);
    for (auto& entry : m_Devices)
        entry.second->ResetState(gained);
    if (!gained)
        result = InputBackend::SetFocus(false) && result;
    return result;
}

bool RawInputBackend::SetFullscreen(bool fullscreen, HWND window)
{
    bool result = InputBackend::SetFullscreen(fullscreen, window);
    if (m_RegisterRawInputDevices == nullptr)
        return result; // not initialised: nothing registered
    if (!RegisterMouse(window))
    {
        LogError(Format("<RI> Failed to register devices:\r\n%s", LastErrorText().c_str()), __LINE__);
        return false;
    }
    return result;
}

// Takes the mouse record out of one WM_INPUT message and passes on movement and wheel steps. It
// returns 0 on every path, including failures, which are logged.
int RawInputBackend::OnInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_GetRawInputData == nullptr)
        return 0;
    HRAWINPUT input = reinterpret_cast<HRAWINPUT>(lParam);
    uint8_t* data = m_InputBuffer;
    std::unique_ptr<uint8_t[]> large; // only for records beyond the reused buffer
    // In and out: the buffer's capacity going in, and the size required when the record does not
    // fit. The retry loop allocates by that number.
    UINT size = sizeof(m_InputBuffer);
    UINT result = m_GetRawInputData(input, RID_INPUT, data, &size, sizeof(RAWINPUTHEADER));
    for (int attempt = 1; result == kRawInputFailure && GetLastError() == ERROR_INSUFFICIENT_BUFFER &&
                          attempt < kMaxInputDataAttempts && size != 0;
         ++attempt)
    {
        large.reset(new (std::nothrow) uint8_t[size]);
        if (large == nullptr)
        {
            LogError("<RI> Out of memory.", __LINE__);
            return 0;
        }
        data = large.get();
        result = m_GetRawInputData(input, RID_INPUT, data, &size, sizeof(RAWINPUTHEADER));
    }
    if (result == kRawInputFailure)
    {
        LogError(Format("<RI> Failed to get input data:\r\n%s", LastErrorText().c_str()), __LINE__);
        return 0;
    }

    RAWINPUTHEADER header;
    RAWMOUSE mouse;
    // Checked before any copying, so a record too short to hold mouse data is dropped and the
    // copies stay within what was received.
    if (result < offsetof(RAWINPUT, data) + sizeof(RAWMOUSE))
        return 0;
    // Copied out because a byte buffer gives no promise of the alignment the structures need.
    std::memcpy(&header, data, sizeof(header));
    if (header.dwType != RIM_TYPEMOUSE)
        return 0;
    std::memcpy(&mouse, data + offsetof(RAWINPUT, data), sizeof(mouse));
    // Relative movement only: absolute data (tablets, remote sessions) adds nothing.
    if (mouse.usFlags == MOUSE_MOVE_RELATIVE)
        AddMouseMovement(float(mouse.lLastX), float(mouse.lLastY), 0.0f);
    if ((mouse.usButtonFlags & RI_MOUSE_WHEEL) != 0)
    {
        // One step per message in its direction, whatever the amount.
        int wheel = int16_t(mouse.usButtonData);
        // The amount is a signed number in an unsigned field: 65416 means -120 and gives -1, and
        // 240 gives 1.
        AddMouseMovement(0.0f, 0.0f, float(wheel > 1 ? 1 : wheel < -1 ? -1 : wheel));
    }
    return 0;
}

// Polls every device even when one fails. A failed device stays in the map and is tried again next
// time; only a disconnected one is removed.
bool RawInputBackend::PollDevices()
{
    bool result = true;
    for (auto it = m_Devices.begin(); it != m_Devices.end();)
    {
        switch (it->second->ReadReports())
        {
        case HidJoystick::kReadDisconnected:
            // Its joystick state stays in the joystick map with its last axis values.
            it = m_Devices.erase(it);
            // Goes on with the for loop, skipping the increment below, since erase already
            // returned the next element.
            continue;
        case HidJoystick::kReadFailed: result = false; break;
        case HidJoystick::kReadDone: break;
        }
        ++it;
    }
    return result;
}

void RegisterRawInputBackend()
{
    // Only the factory function is registered here; the backend itself is created when it is
    // called, and that call returns null if memory runs out.
    RegisterInputBackendFactory("RawInput", &CreateRawInputBackend);
}
