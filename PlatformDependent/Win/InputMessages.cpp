/*
 * Turns window messages into input along two paths. DispatchInputMessage sends raw input and key
 * messages to the back-end, and typed text, mouse position and buttons directly to the input
 * manager. MakeInputEventFromMessage builds a GUI event from the same message but takes the mouse
 * position from the input manager, so dispatching a message first lets its event carry the new
 * position. File-level variables remember the mouse capture, the previous GUI mouse position and
 * half a surrogate pair between messages, so the order of messages matters.
 */
#include "PlatformDependent/Win/InputMessages.h"

#include "Platform/Windows/KeyState.h"
#include "Platform/Windows/VirtualKeys.h"
#include "PlatformDependent/Win/Input.h"
#include "PlatformDependent/Win/InputBackend.h"
#include "PlatformDependent/Win/VirtualKeys.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Utilities/UTF8.h"

namespace
{
constexpr int kLeftMouseKeyCode = kFirstMouseButtonKeyCode; // 323; right 324, middle 325, X 326 and 327
constexpr float kWheelStepsPerNotch = 3.0f;

// The mouse capture over the buttons held.
HWND gCapturedWindow = nullptr;
// Set and cleared together with gCapturedWindow; 0 means that no button holds the capture.
int gCaptureCount = 0;

// The position of the previous GUI mouse event, for the deltas.
Vector2f gPreviousMousePosition(0.0f, 0.0f);

// The first half of a character outside the basic plane, waiting for its second half.
UTF16 gPendingHighSurrogate = 0;

bool IsHighSurrogate(UTF16 unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(UTF16 unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void SetMouseKey(int code, bool pressed)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetKeyState(code, pressed);
}

// The X button of a WM_XBUTTON* message: 326 or 327; 0 for another button number.
int XButtonKeyCode(WPARAM wParam)
{
    switch (HIWORD(wParam))
    {
    case XBUTTON1:
        return kLeftMouseKeyCode + 3;
    case XBUTTON2:
        return kLeftMouseKeyCode + 4;
    default:
        return 0;
    }
}

// A typed UTF-16 unit into the input manager's string as UTF-8. A surrogate pair arrives as two
// messages and is appended as one character; a surrogate without its partner is dropped.
void AppendTypedUnit(UTF16 unit)
{
    UTF16 units[2];
    int count = 0;
    if (IsHighSurrogate(unit))
    {
        // A second high surrogate in a row replaces the first, which is then lost.
        gPendingHighSurrogate = unit;
        return;
    }
    // U+1F600 arrives as 0xD83D, which is stored, and then 0xDE00. The second call builds both
    // units and converts them to one character of four UTF-8 bytes.
    if (IsLowSurrogate(unit) && gPendingHighSurrogate != 0)
        units[count++] = gPendingHighSurrogate;
    units[count++] = unit;
    // Cleared for ordinary units too: a high surrogate followed by "a" is dropped, and "a" is
    // appended alone.
    gPendingHighSurrogate = 0;

    UTF8 bytes[4];
    const UTF16* source = units;
    UTF8* target = bytes;
    // One character needs at most four bytes, so the buffer suffices. Strict conversion refuses a
    // low surrogate on its own, and the return then leaves the typed string unchanged.
    if (ConvertUTF16ToUTF8(&source, units + count, &target, bytes + sizeof(bytes), kStrictConversion) != kConversionOK)
        return;
    if (InputManager* input = GetInputManagerPtr())
        input->AppendInputString(std::string_view(reinterpret_cast<const char*>(bytes), size_t(target - bytes)));
}

void OnCharacter(WPARAM wParam)
{
    const UTF16 unit = LOWORD(wParam);
    // Control characters other than backspace, line feed and carriage return are not text.
    if (unit < 32 && unit != 8 && unit != 10 && unit != 13)
        return;
    AppendTypedUnit(unit);
}

void OnMouseMove(HWND window, LPARAM lParam)
{
    // The signed macros matter: while the mouse is captured, the position can lie left of or above
    // the client area and be negative.
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (!ClientToScreen(window, &point))
        return;
    Vector2f position;
    // Going through screen coordinates lets this path share its conversion with the back-end's
    // cursor polling, so both give the same position for the same point.
    if (!ScreenToInputPosition(window, point.x, point.y, position))
        return;
    if (InputManager* input = GetInputManagerPtr())
        input->SetMousePosition(position);
}

void ButtonDown(HWND window, int code)
{
    // Double-click messages come here as well. Windows sends down, up, double-click, up, so the
    // second press needs its own capture to match the second release.
    CaptureMouse(window);
    SetMouseKey(code, true);
}

void ButtonUp(int code)
{
    SetMouseKey(code, false);
    ReleaseMouseCapture();
}

uint32_t CurrentModifiers()
{
    // The sign bit of GetKeyState says that the key is down, as of the message being handled
    // rather than at this very instant; the toggle bit is ignored.
    auto held = [](int virtualKey) { return GetKeyState(virtualKey) < 0; };
    uint32_t modifiers = 0;
    if (held(VK_SHIFT))
        modifiers |= InputEvent::kShift;
    if (held(VK_CONTROL))
        modifiers |= InputEvent::kControl;
    if (held(VK_MENU))
        modifiers |= InputEvent::kAlt;
    if (held(VK_LWIN) || held(VK_RWIN))
        modifiers |= InputEvent::kCommand;
    if (held(VK_CAPITAL))
        modifiers |= InputEvent::kCapsLock;
    return modifiers;
}

void SetMouseButtonEvent(InputEvent& event, UINT message, UINT firstMessage, int button)
{
    // down, up, double click
    static const int32_t kTypes[3] = {InputEvent::kMouseDown, InputEvent::kMouseUp, InputEvent::kMouseDown};
    static const int32_t kClicks[3] = {1, 1, 2};
    // The down, up and double-click messages of a button have consecutive numbers, so the
    // difference is an index from 0 to 2. WM_RBUTTONDBLCLK minus WM_RBUTTONDOWN is 2, which gives
    // kMouseDown with 2 clicks. Any message outside the button's three would index past the
    // tables.
    event.type = kTypes[message - firstMessage];
    event.clickCount = kClicks[message - firstMessage];
    event.button = button;
}
} // namespace

LRESULT DispatchInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    handled = false;
    InputBackend* backend = GetInputBackend();
    switch (message)
    {
    case WM_INPUT:
        if (backend != nullptr)
            backend->OnInputMessage(window, message, wParam, lParam);
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        if (backend != nullptr)
            backend->OnKeyMessage(window, message, wParam, lParam);
        break;
    case WM_CHAR:
        // Text needs no back-end: it goes to the input manager even when none could be
        // initialised.
        OnCharacter(wParam);
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(window, lParam);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        ButtonDown(window, kLeftMouseKeyCode);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        ButtonDown(window, kLeftMouseKeyCode + 1);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        ButtonDown(window, kLeftMouseKeyCode + 2);
        break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
        // An unknown X button is skipped here and in the release case alike, which keeps the
        // capture count balanced.
        if (int code = XButtonKeyCode(wParam))
            ButtonDown(window, code);
        break;
    case WM_LBUTTONUP:
        ButtonUp(kLeftMouseKeyCode);
        break;
    case WM_RBUTTONUP:
        ButtonUp(kLeftMouseKeyCode + 1);
        break;
    case WM_MBUTTONUP:
        ButtonUp(kLeftMouseKeyCode + 2);
        break;
    case WM_XBUTTONUP:
        if (int code = XButtonKeyCode(wParam))
            ButtonUp(code);
        break;
    case WM_MOUSEWHEEL:
        handled = true;
        break;
    case WM_CAPTURECHANGED:
        // Buttons may still be down at this point. Their later releases find a count of 0 and
        // leave the new owner's capture alone.
        gCapturedWindow = nullptr;
        gCaptureCount = 0;
        break;
    default:
        break;
    }
    return 0;
}

void CaptureMouse(HWND window)
{
    // (Only while the system capture is still ours: destroying a window ends it silently.)
    if (window == gCapturedWindow && gCaptureCount > 0 && GetCapture() == window)
    {
        // Left down, right down, left up, right up counts 1, 2, 1, 0, so a drag keeps the capture
        // until the last button is let go.
        ++gCaptureCount;
        return;
    }
    // The system calls come first: the capture changes they announce (WM_CAPTURECHANGED to the
    // window losing it) forget the old state, not the new one.
    if (gCapturedWindow != nullptr && gCapturedWindow != window)
        ReleaseCapture();
    SetCapture(window);
    gCapturedWindow = window;
    // Also reached when the count was positive but the system no longer names this window as the
    // capture owner; counting then starts afresh instead of going on from a stale number.
    gCaptureCount = 1;
}

void ReleaseMouseCapture()
{
    if (gCaptureCount <= 0)
        return; // nothing held (the capture changed, or a release without its press)
    if (--gCaptureCount == 0)
    {
        // Cleared before the system call, because ReleaseCapture sends WM_CAPTURECHANGED back into
        // DispatchInputMessage before it returns.
        gCapturedWindow = nullptr;
        ReleaseCapture();
    }
}

// The switch sets the type and marks the event as mouse or key; the fields common to both follow,
// then those of each kind. Call it once per message: it advances gPreviousMousePosition, so a
// second call for the same movement sees no change and returns kIgnore.
InputEvent MakeInputEventFromMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    InputEvent event;
    event.delta = Vector2f(0.0f, 0.0f);
    bool mouseEvent = false;
    bool keyEvent = false;
    switch (message)
    {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        event.type = InputEvent::kKeyDown;
        keyEvent = true;
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        event.type = InputEvent::kKeyUp;
        keyEvent = true;
        break;
    case WM_CHAR:
        // A character message with the release bit set carries no key press.
        if ((uint32_t(lParam) & KF_UP_BIT) == 0)
        {
            event.type = InputEvent::kKeyDown;
            keyEvent = true;
        }
        else
            event.type = InputEvent::kIgnore;
        break;
    case WM_MOUSEMOVE:
        event.type = InputEvent::kMouseMove;
        event.button = 0;
        if (wParam & MK_LBUTTON)
        {
            event.type = InputEvent::kMouseDrag;
            event.button = 0;
        }
        // The right button overrides the left: with both held, the drag reports button 1.
        if (wParam & MK_RBUTTON)
        {
            event.type = InputEvent::kMouseDrag;
            event.button = 1;
        }
        // The middle button is combined by OR: alone or with the left it gives 2, with the right
        // held it gives 1 | 2 = 3.
        if (wParam & MK_MBUTTON)
        {
            event.type = InputEvent::kMouseDrag;
            event.button |= 2;
        }
        mouseEvent = true;
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        SetMouseButtonEvent(event, message, WM_LBUTTONDOWN, 0);
        mouseEvent = true;
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        SetMouseButtonEvent(event, message, WM_RBUTTONDOWN, 1);
        mouseEvent = true;
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
        SetMouseButtonEvent(event, message, WM_MBUTTONDOWN, 2);
        mouseEvent = true;
        break;
    case WM_MOUSEWHEEL:
        event.type = InputEvent::kScrollWheel;
        event.button = 0;
        // A notch is a wheel delta of 120. Turning one notch towards the user (-120) gives y = 3,
        // one notch away gives -3, and a finer step of 40 gives -1. The horizontal wheel below
        // keeps its sign.
        event.delta.y = -float(GET_WHEEL_DELTA_WPARAM(wParam)) / float(WHEEL_DELTA) * kWheelStepsPerNotch;
        mouseEvent = true;
        break;
    case WM_MOUSEHWHEEL:
        event.type = InputEvent::kScrollWheel;
        event.button = 0;
        event.delta.x = float(GET_WHEEL_DELTA_WPARAM(wParam)) / float(WHEEL_DELTA) * kWheelStepsPerNotch;
        mouseEvent = true;
        break;
    default:
        event.type = InputEvent::kIgnore;
        break;
    }

    event.modifiers = event.type != InputEvent::kIgnore ? CurrentModifiers() : 0;

    // The GUI's origin is the top left.
    Vector2f mouse(0.0f, 0.0f);
    if (InputManager* input = GetInputManagerPtr())
        mouse = input->GetMousePosition();
    ScreenManager* screen = GetScreenManagerPtr();
    const float height = screen != nullptr ? float(screen->GetHeight()) : 0.0f;
    // At a height of 600, a y of 450 becomes 150. Without a screen manager the height is 0 and y
    // comes out negated.
    event.mousePosition = Vector2f(mouse.x, height - mouse.y);

    if (mouseEvent)
    {
        event.pressure = 1.0f;
        // A wheel event keeps the delta computed above and leaves the previous position alone, so
        // the next movement is still measured from the last button or move event.
        if (event.type != InputEvent::kScrollWheel)
        {
            // From (100, 50) to (104, 47) the delta is (4, -3). Button events update the position
            // too, so a drag starts measuring at the press.
            event.delta = event.mousePosition - gPreviousMousePosition;
            gPreviousMousePosition = event.mousePosition;
            const bool moved = event.delta.x != 0.0f || event.delta.y != 0.0f;
            // Windows can send WM_MOUSEMOVE although the pointer stayed put. Only moves and drags
            // are dropped for that; a click in place remains a click.
            if ((event.type == InputEvent::kMouseMove || event.type == InputEvent::kMouseDrag) && !moved)
                event.type = InputEvent::kIgnore;
        }
    }
    else
    {
        event.pressure = 0.0f;
        event.button = 0;
        event.clickCount = 0;
        event.delta = Vector2f(0.0f, 0.0f);
    }

    event.character = 0;
    event.keyCode = 0;
    if (keyEvent)
    {
        if (message == WM_CHAR)
        {
            event.character = LOWORD(wParam);
            const uint16_t c = event.character;
            // Of the control characters only tab (9), line feed (10) and carriage return (13) get
            // through. The others keep their character in the event but are typed kIgnore.
            if (c <= 8 || c == 11 || c == 12 || (c >= 14 && c <= 31) || c == 127)
                event.type = InputEvent::kIgnore;
        }
        else
        {
            // Control and Alt are told apart by the extended-key bit.
            WPARAM virtualKey = wParam;
            const bool extended = (uint32_t(lParam) & KF_EXTENDED_BIT) != 0;
            if (virtualKey == VK_CONTROL)
                virtualKey = extended ? VK_RCONTROL : VK_LCONTROL;
            else if (virtualKey == VK_MENU)
                virtualKey = extended ? VK_RMENU : VK_LMENU;
            // The range check comes before the cast, so a larger wParam is neither truncated nor
            // looked up and counts as no key.
            const int keyCode = virtualKey < 256 ? VirtualKeyToKeyCode(int(virtualKey)) : 0;
            event.keyCode = uint16_t(keyCode);
            if (keyCode == 0)
                event.type = InputEvent::kIgnore; // the plain Shift key among others
            // This tests the virtual key after the left and right split, so Control and Alt, whose
            // sided codes lie above VK_F1, get the flag too. The second range takes in paging,
            // Home, End, the arrows, Insert and Delete.
            if (virtualKey >= VK_F1 || (virtualKey >= VK_PRIOR && virtualKey <= VK_HELP))
                event.modifiers |= InputEvent::kFunctionKey;
        }
        // Concerns key messages only, since the key code of a WM_CHAR event stays 0.
        if (event.keyCode == 8)
            event.modifiers |= InputEvent::kFunctionKey;
        // Enter types a carriage return, which the GUI receives as a line feed. The filter above
        // lets both through, so this can follow it.
        if (event.character == 13)
            event.character = 10;
    }
    return event;
}

void QueueGUIInputEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Built even when there is no GUI service, which keeps the previous mouse position current for
    // later deltas.
    InputEvent event = MakeInputEventFromMessage(message, wParam, lParam);
    if (GUIService* gui = GetEngineServices().gui)
        gui->QueueEvent(event);
}
