// The window layer on the Null provider: message scripts of window procedures, the queue, the
// termination signals, the cursor and the scripted display.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Windows/KeyState.h"
#include "Platform/Windows/VirtualKeys.h"
#include "Platform/Windows/Window.h"
#include "Platform/Windows/WindowInternal.h"

namespace
{
// Every message a test window receives, as "<window> <message> <low word of wParam>".
std::vector<std::string> gScript;
// Names by handle. Entries outlive their windows, so messages to a window being destroyed can
// still be named; SetUp empties the map between tests.
std::map<HWND, std::string> gNames;
std::string gNextName; // the name of the window being created (its WM_CREATE comes first)
// A test's own handling: a value is returned instead of the default handling.
std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> gHandler;

std::string MessageName(UINT message)
{
    static const std::map<UINT, const char*> kNames = {
        {WM_CREATE, "WM_CREATE"},         {WM_DESTROY, "WM_DESTROY"},       {WM_SIZE, "WM_SIZE"},
        {WM_ACTIVATE, "WM_ACTIVATE"},     {WM_SETFOCUS, "WM_SETFOCUS"},     {WM_KILLFOCUS, "WM_KILLFOCUS"},
        {WM_PAINT, "WM_PAINT"},           {WM_CLOSE, "WM_CLOSE"},           {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
        {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"}, {WM_SYSCOMMAND, "WM_SYSCOMMAND"}, {WM_USER, "WM_USER"},
        {WM_USER + 1, "WM_USER+1"},       {WM_USER + 2, "WM_USER+2"},       {WM_QUIT, "WM_QUIT"},
    };
    auto it = kNames.find(message);
    return it != kNames.end() ? it->second : "0x" + std::to_string(message);
}

// Gives a handle its name in the scripts: "-" for null and "?" for a window the test didn't name.
std::string NameOf(HWND window)
{
    if (window == nullptr)
        return "-";
    auto name = gNames.find(window);
    // While Create is inside CreateWindowExW, the test doesn't have the handle yet. The first
    // unknown handle seen in that time takes the pending name, so WM_CREATE already appears as "a
    // WM_CREATE 0".
    if (name == gNames.end() && !gNextName.empty())
        name = gNames.emplace(window, gNextName).first;
    return name != gNames.end() ? name->second : "?";
}

// "<window> <message> <low word of wParam>"; the focus messages name the other window.
std::string Describe(HWND window, UINT message, WPARAM wParam)
{
    // The focus messages carry a window handle in wParam, whose value changes from run to run. Its
    // name makes the expected script stable.
    std::string argument = (message == WM_SETFOCUS || message == WM_KILLFOCUS) ? NameOf(HWND(wParam))
                                                                               : std::to_string(LOWORD(wParam));
    // A message without a window shows as "?", as with a thread message or WM_QUIT, whereas a null
    // window in a focus message shows as "-".
    return (window == nullptr ? "?" : NameOf(window)) + " " + MessageName(message) + " " + argument;
}

// The window procedure of the test classes. It records before anything is handled, so a message
// that the handler refuses is still in the script, and messages sent from within the default
// handling follow the one that caused them.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    gScript.push_back(Describe(window, message, wParam));
    if (gHandler)
    {
        // The condition tests whether a value is present, not what it is: a handler returning 0
        // has handled the message, and std::nullopt passes it on to DefWindowProcW.
        if (std::optional<LRESULT> result = gHandler(window, message, wParam, lParam))
            return *result;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Starts each test from a reset window layer with one registered class. The layer and the
// recording variables are process-wide, so both are cleared for each test. Tests create windows
// with Create, act on them and compare TakeScript or Drain with the expected messages.
class WindowLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetWindowLayer();
        // Cleared after the reset, so anything recorded while leftover windows are torn down can't
        // appear in the new test's script.
        gScript.clear();
        gNames.clear();
        gNextName.clear();
        gHandler = nullptr;
        // Two pointer-sized slots of window data, at offsets 0 and sizeof(intptr_t). The data slot
        // test depends on exactly this size.
        RegisterTestClass(L"KorvuTestClass", 0, 2 * int(sizeof(intptr_t)));
    }
    void TearDown() override
    {
        // Done here as well as in the test body, because a failed ASSERT leaves the body early and
        // would leave the signal handlers installed for later tests.
        UninstallCloseOnTerminationSignals();
        // Handlers capture locals of the test body by reference, and those are gone by now.
        // Dropping the handler before the reset keeps messages sent during teardown from reaching
        // them.
        gHandler = nullptr;
        ResetWindowLayer();
    }

    // Registers a class that uses RecordingProc and returns 0 when it is refused. The name goes
    // through unchecked, so tests can pass null or a duplicate on purpose.
    static ATOM RegisterTestClass(const wchar_t* name, UINT style, int extraBytes)
    {
        WNDCLASSEXW windowClass = {style, RecordingProc, extraBytes, GetModuleHandleW(nullptr), name};
        return RegisterClassExW(&windowClass);
    }

    // A window named in the scripts; hidden unless the style says otherwise.
    static HWND Create(const std::string& name, DWORD style = WS_OVERLAPPED, HWND parent = nullptr,
                       RECT rect = {10, 20, 310, 220}, void* param = nullptr)
    {
        // Must be set before the call, because creation already sends messages to the window
        // procedure, which look the name up.
        gNextName = name;
        // The rectangle is given by its edges, but the call takes a size: the default {10, 20,
        // 310, 220} becomes a 300 x 200 window at 10, 20.
        HWND window = CreateWindowExW(0, L"KorvuTestClass", L"Title", style, rect.left, rect.top,
                                      rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                                      GetModuleHandleW(nullptr), param);
        // Cleared at once; otherwise the next unnamed window that receives a message would be
        // recorded under this name.
        gNextName.clear();
        EXPECT_NE(window, nullptr) << name;
        if (window != nullptr)
            gNames[window] = name;
        return window;
    }

    // Returns the script and leaves it empty, so each comparison covers just what was recorded
    // since the previous take. Calls that ignore the result serve to discard setup messages.
    static std::vector<std::string> TakeScript()
    {
        std::vector<std::string> script;
        script.swap(gScript);
        return script;
    }

    // Takes and dispatches what is waiting, returning the script of the dispatched messages.
    static std::vector<std::string> Drain(HWND filter = nullptr)
    {
        std::vector<std::string> taken;
        MSG message;
        // The guard bounds the loop, since WM_PAINT is delivered again and again while a window
        // stays invalid, and a handler that doesn't validate would keep it running forever.
        for (int guard = 0; guard < 100 && PeekMessageW(&message, filter, 0, 0, PM_REMOVE); ++guard)
        {
            taken.push_back(Describe(message.hwnd, message.message, message.wParam));
            // WM_QUIT is listed but has no window to dispatch to. The loop goes on after it, so
            // anything still queued behind it is listed too.
            if (message.message == WM_QUIT)
                continue;
            DispatchMessageW(&message);
        }
        // Dispatching also fills gScript through RecordingProc. That is dropped, because the
        // result lists what came out of the queue, not what was sent meanwhile.
        gScript.clear();
        return taken;
    }
};

using Script = std::vector<std::string>;

// Covers the life of a class: refused registrations, lookup by name and by atom, and removal,
// which must wait until its windows are gone.
TEST_F(WindowLayerTest, ClassesAreFoundByNameWithoutCaseOrByAtomAndKeptWhileTheyHaveWindows)
{
    WNDCLASSEXW noProcedure = {0, nullptr, 0, nullptr, L"Other"};
    EXPECT_EQ(RegisterClassExW(&noProcedure), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER_WINDOW);
    EXPECT_EQ(RegisterClassExW(nullptr), 0);
    EXPECT_EQ(RegisterTestClass(nullptr, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER_WINDOW);
    // The fixture has already registered this name in other letter case, so it counts as a
    // duplicate.
    EXPECT_EQ(RegisterTestClass(L"KORVUtestCLASS", 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    ATOM atom = RegisterTestClass(L"Korvu.BatchModeWindow", 0, 4);
    ASSERT_NE(atom, 0);
    // With CW_USEDEFAULT for position and size, the window is expected at 0, 0 with 640 x 480, as
    // checked below.
    HWND byAtom = CreateWindowExW(0, MAKEINTATOM(atom), L"", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    HWND byName = CreateWindowExW(0, L"korvu.batchmodewindow", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(byAtom, nullptr);
    ASSERT_NE(byName, nullptr);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(byAtom, &rect));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 640);
    EXPECT_EQ(rect.bottom, 480);

    EXPECT_EQ(CreateWindowExW(0, L"Missing", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_EQ(CreateWindowExW(0, MAKEINTATOM(0x1234), L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

    // The refusal must leave the class in place: the same call succeeds once both windows are
    // destroyed.
    EXPECT_FALSE(UnregisterClassW(MAKEINTATOM(atom), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    EXPECT_TRUE(DestroyWindow(byAtom));
    EXPECT_TRUE(DestroyWindow(byName));
    EXPECT_TRUE(UnregisterClassW(MAKEINTATOM(atom), nullptr));
    EXPECT_FALSE(UnregisterClassW(L"Korvu.BatchModeWindow", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
    // A later class gets a fresh atom: the old one no longer names anything.
    ATOM again = RegisterTestClass(L"Korvu.BatchModeWindow", 0, 4);
    EXPECT_NE(again, 0);
    EXPECT_NE(again, atom);
    // The name is registered again at this point, so the failure shows that the old atom doesn't
    // find the new class.
    EXPECT_FALSE(UnregisterClassW(MAKEINTATOM(atom), nullptr));
}

// Creation hands the arguments to WM_CREATE, and the procedure's answer decides whether the window
// survives.
TEST_F(WindowLayerTest, CreationSendsCreateParamsAndMinusOneDestroysTheWindow)
{
    int payload = 7;
    CREATESTRUCTW seen = {};
    HWND seenWindow = nullptr;
    // Accepts a window only if it was created with the address of payload. The first creation
    // passes it and goes through; the second passes null, gets -1 and is refused.
    gHandler = [&](HWND window, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_CREATE)
            return std::nullopt;
        // Copied so that the fields can be checked after CreateWindowExW has returned.
        seen = *reinterpret_cast<const CREATESTRUCTW*>(lParam);
        seenWindow = window;
        // The handle has to be valid already during WM_CREATE, because procedures use it there.
        EXPECT_TRUE(IsWindow(window));
        return seen.lpCreateParams == &payload ? 0 : -1;
    };
    HWND window = Create("a", WS_CAPTION, nullptr, {5, 6, 105, 206}, &payload);
    EXPECT_EQ(seenWindow, window);
    EXPECT_EQ(seen.x, 5);
    EXPECT_EQ(seen.y, 6);
    // Size rather than edges: 105 - 5 = 100 here and 206 - 6 = 200 below.
    EXPECT_EQ(seen.cx, 100);
    EXPECT_EQ(seen.cy, 200);
    EXPECT_EQ(DWORD(seen.style), DWORD(WS_CAPTION));
    EXPECT_EQ(std::wstring(seen.lpszName), L"Title");
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(TakeScript(), (Script{"a WM_CREATE 0"}));

    // Refused: WM_DESTROY goes to the half-made window, then it is gone.
    HWND refused = CreateWindowExW(0, L"KorvuTestClass", L"", WS_CAPTION, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                   nullptr);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_CREATE_WINDOW);
    // The two entries are WM_CREATE and the WM_DESTROY that follows the refusal. The window had no
    // name, so just the count is compared.
    EXPECT_EQ(gScript.size(), 2u);
    EXPECT_FALSE(IsWindow(seenWindow));
    EXPECT_EQ(seenWindow->windowClass, nullptr); // the record stays allocated, emptied
    gScript.clear();

    // A visible style shows and activates right after WM_CREATE.
    gHandler = nullptr;
    Create("b", WS_CAPTION | WS_VISIBLE);
    EXPECT_EQ(TakeScript(), (Script{"b WM_CREATE 0", "b WM_SHOWWINDOW 1", "b WM_ACTIVATE 1", "b WM_SETFOCUS -"}));
}

// A slot read can return 0 both for a stored 0 and for a failure. The last error tells them apart,
// so these checks look at value and error together.
TEST_F(WindowLayerTest, WindowDataSlotsReportBadIndicesAndStaleWindows)
{
    ASSERT_NE(RegisterTestClass(L"FourBytes", 0, 4), 0);
    HWND batch = CreateWindowExW(0, L"FourBytes", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(batch, nullptr);
    // Four bytes still hold one pointer-sized slot at offset 0.
    int record = 0;
    // A nonzero error is planted first, to prove that a successful read clears it.
    SetLastError(123);
    EXPECT_EQ(GetWindowLongPtrW(batch, 0), 0);
    EXPECT_EQ(GetLastError(), 0u); // a stored 0, not a failure
    // Setting returns the previous value, which is 0 in a slot that hasn't been written.
    EXPECT_EQ(SetWindowLongPtrW(batch, 0, intptr_t(&record)), 0);
    EXPECT_EQ(GetWindowLongPtrW(batch, 0), intptr_t(&record));

    HWND window = Create("a");
    EXPECT_EQ(SetWindowLongPtrW(window, int(sizeof(intptr_t)), 42), 0);
    EXPECT_EQ(GetWindowLongPtrW(window, int(sizeof(intptr_t))), 42);
    // With 8-byte pointers these are 16, just past the second slot; 4, inside the first slot but
    // not at its start; and two negative values that don't name a window attribute.
    for (int bad : {int(2 * sizeof(intptr_t)), 4, -1, -100})
    {
        // Reset before each call, so the error checked next comes from this call and not from the
        // previous round.
        SetLastError(0);
        EXPECT_EQ(GetWindowLongPtrW(window, bad), 0) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX) << bad;
        SetLastError(0);
        EXPECT_EQ(SetWindowLongPtrW(window, bad, 1), 0) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX) << bad;
    }
    // The FourBytes class has room for one slot, so the offset that works on the fixture's class
    // is out of range here.
    EXPECT_EQ(GetWindowLongPtrW(batch, int(sizeof(intptr_t))), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

    EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, 99), 0);
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 99);
    // Setting the style keeps the visibility.
    ShowWindow(window, SW_SHOWNA);
    SetWindowLongPtrW(window, GWL_STYLE, intptr_t(WS_POPUP));
    // WS_POPUP was written without WS_VISIBLE, yet the bit reads back set: visibility changes
    // through ShowWindow, not through the style.
    EXPECT_EQ(DWORD(GetWindowLongPtrW(window, GWL_STYLE)), DWORD(WS_POPUP | WS_VISIBLE));

    ASSERT_TRUE(DestroyWindow(window));
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(SetWindowLongPtrW(window, 0, 5), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// Follows a close from the key press to the destruction of the window and its child, then uses the
// dead handle in one call after another.
TEST_F(WindowLayerTest, CloseDestroysThroughTheDefaultHandlingAndStaleHandlesAreRefused)
{
    HWND window = Create("a");
    HWND child = Create("c", WS_OVERLAPPED, window, {0, 0, 10, 10});
    // One message is left waiting for the parent and one for the child, to show later that
    // destruction removes both.
    ASSERT_TRUE(PostMessageW(window, WM_USER, 0, 0));
    ASSERT_TRUE(PostMessageW(child, WM_USER, 0, 0));
    TakeScript();

    // A procedure may refuse the close.
    gHandler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        return message == WM_CLOSE ? std::optional<LRESULT>(0) : std::nullopt;
    };
    // SendMessageW runs the procedure before it returns, so the state can be checked on the next
    // line without draining the queue.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
    gHandler = nullptr;
    TakeScript();

    // Alt+F4 reaches the default close.
    SendMessageW(child, WM_SYSKEYDOWN, VK_F4, 0);
    // The key goes to the child, but the command goes to its top-level window: 115 is VK_F4 and
    // 61536 is SC_CLOSE (0xF060). The parent gets WM_DESTROY before its child.
    EXPECT_EQ(TakeScript(), (Script{"c WM_SYSKEYDOWN 115", "a WM_SYSCOMMAND 61536", "a WM_CLOSE 0",
                                    "a WM_DESTROY 0", "c WM_DESTROY 0"}));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(child));
    // Their posted messages went with them.
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));

    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 0);
    // A message taken from the queue can outlive its window. Dispatching it must return 0 without
    // calling the procedure.
    MSG stale = {window, WM_USER, 0, 0, 0, {0, 0}};
    EXPECT_EQ(DispatchMessageW(&stale), 0);
    EXPECT_FALSE(ShowWindow(window, SW_SHOW));
    EXPECT_FALSE(SetWindowPos(window, nullptr, 0, 0, 1, 1, 0));
    EXPECT_EQ(SetFocus(window), nullptr);
    EXPECT_FALSE(SetForegroundWindow(window));
    EXPECT_EQ(CreateWindowExW(0, L"KorvuTestClass", L"", 0, 0, 0, 1, 1, window, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // None of the calls above may have reached RecordingProc.
    EXPECT_TRUE(gScript.empty());

    // Destroying again from its own WM_DESTROY does not recurse.
    HWND self = Create("s");
    TakeScript();
    gHandler = [&](HWND w, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_DESTROY)
        {
            // The nested call reports success but sends no second WM_DESTROY, so the script below
            // holds a single entry.
            EXPECT_TRUE(DestroyWindow(w));
        }
        return std::nullopt;
    };
    EXPECT_TRUE(DestroyWindow(self));
    EXPECT_EQ(TakeScript(), (Script{"s WM_DESTROY 0"}));
}

// Pins the order of the activation and focus messages, and who is active and focused after each
// step.
TEST_F(WindowLayerTest, ActivationAndFocusMessagesComeInWindowsOrder)
{
    HWND a = Create("a", WS_CAPTION);
    HWND b = Create("b", WS_CAPTION);
    TakeScript();

    // ShowWindow returns whether the window was visible before, hence false here and true on the
    // second call.
    EXPECT_FALSE(ShowWindow(a, SW_SHOW));
    EXPECT_EQ(TakeScript(), (Script{"a WM_SHOWWINDOW 1", "a WM_ACTIVATE 1", "a WM_SETFOCUS -"}));
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    EXPECT_TRUE(ShowWindow(a, SW_SHOW)); // already visible and active: nothing more
    EXPECT_TRUE(TakeScript().empty());

    // SW_SHOWNA shows without activating, so b gets no activation message and a stays active.
    ShowWindow(b, SW_SHOWNA);
    EXPECT_EQ(TakeScript(), (Script{"b WM_SHOWWINDOW 1"}));
    EXPECT_EQ(GetActiveWindow(), a);

    EXPECT_TRUE(SetForegroundWindow(b));
    // Both activation messages come before the focus pair. WM_KILLFOCUS names the window gaining
    // the focus and WM_SETFOCUS the one losing it.
    EXPECT_EQ(TakeScript(), (Script{"a WM_ACTIVATE 0", "b WM_ACTIVATE 1", "a WM_KILLFOCUS b", "b WM_SETFOCUS a"}));
    EXPECT_EQ(GetForegroundWindow(), b);

    // The system takes the activation away (focus lost on the SDL provider).
    SetWindowActivation(b, false);
    EXPECT_EQ(TakeScript(), (Script{"b WM_ACTIVATE 0", "b WM_KILLFOCUS -"}));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    // Neither window is active any more, so taking the activation away again must send nothing.
    SetWindowActivation(b, false);
    SetWindowActivation(a, false);
    EXPECT_TRUE(TakeScript().empty());

    // A child gets the focus; activating it activates its top-level window.
    HWND child = Create("c", WS_OVERLAPPED, a, {0, 0, 5, 5});
    TakeScript();
    // The activation goes to a, the child's top-level window, and so does the focus; the child
    // gets it only through the explicit SetFocus below, which returns the previous focus.
    SetWindowActivation(child, true);
    EXPECT_EQ(TakeScript(), (Script{"a WM_ACTIVATE 1", "a WM_SETFOCUS -"}));
    EXPECT_EQ(SetFocus(child), a);
    EXPECT_EQ(TakeScript(), (Script{"a WM_KILLFOCUS c", "c WM_SETFOCUS a"}));
    SetWindowActivation(a, false);
    // The focus was on the child, so the child gets WM_KILLFOCUS although a is the window being
    // deactivated.
    EXPECT_EQ(TakeScript(), (Script{"a WM_ACTIVATE 0", "c WM_KILLFOCUS -"}));

    // Hiding the active window deactivates it; destroying the focus leaves none, silently.
    SetForegroundWindow(a);
    SetFocus(child);
    TakeScript();
    ShowWindow(a, SW_HIDE);
    // The hide notice comes first, then the loss of activation, then that of the focus.
    EXPECT_EQ(TakeScript(), (Script{"a WM_SHOWWINDOW 0", "a WM_ACTIVATE 0", "c WM_KILLFOCUS -"}));
    SetForegroundWindow(b);
    // The focus now sits in a child of a while b is the active window, so destroying the child can
    // be checked without touching the activation.
    SetFocus(child);
    TakeScript();
    DestroyWindow(child);
    EXPECT_EQ(TakeScript(), (Script{"c WM_DESTROY 0"}));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetActiveWindow(), b);
    DestroyWindow(b);
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

// Checks outer and client rectangles against each other, when WM_SIZE is sent, and arithmetic at
// the limits of 32-bit coordinates.
TEST_F(WindowLayerTest, RectanglesFollowTheFrameRuleAndClientSizeChangesSendSize)
{
    const DWORD style = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU;
    RECT frame = {0, 0, 284, 161};
    // This style adds 8 on the left, right and bottom and 31 at the top: a 284 x 161 client area
    // becomes -8, -31, 292, 169.
    ASSERT_TRUE(AdjustWindowRectEx(&frame, style, false, 0));
    EXPECT_EQ(frame.left, -8);
    EXPECT_EQ(frame.top, -31);
    EXPECT_EQ(frame.right, 292);
    EXPECT_EQ(frame.bottom, 169);
    RECT plain = {1, 2, 3, 4};
    // The border bit is only part of WS_CAPTION. The frame rule needs the full caption, so the
    // rectangle stays as it is.
    ASSERT_TRUE(AdjustWindowRectEx(&plain, WS_POPUP | 0x00800000 /* border half of WS_CAPTION */, false, 0));
    EXPECT_EQ(plain.left, 1);
    EXPECT_EQ(plain.bottom, 4);
    EXPECT_FALSE(AdjustWindowRectEx(nullptr, style, false, 0));

    HWND window = Create("a", style, nullptr, {10, 20, 310, 220});
    TakeScript();
    RECT rect;
    ASSERT_TRUE(GetClientRect(window, &rect));
    // The reverse of the frame rule: 300 - 8 - 8 = 284 wide and 200 - 31 - 8 = 161 high.
    EXPECT_EQ(rect.right, 284);
    EXPECT_EQ(rect.bottom, 161);

    // SWP_NOMOVE makes the 0, 0 position ignored, so the window keeps 10, 20 and ends at 410, 320.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER));
    ASSERT_EQ(gScript.size(), 1u);
    EXPECT_EQ(TakeScript()[0], "a WM_SIZE 0");
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.right, 410);
    EXPECT_EQ(rect.bottom, 320);

    LPARAM sizeParam = 0;
    // Keeps the lParam of the latest WM_SIZE, which the script doesn't record, and lets the
    // default handling go on.
    gHandler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_SIZE)
            sizeParam = lParam;
        return std::nullopt;
    };
    // Moving only, or sizing to the same size, sends nothing.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    ASSERT_TRUE(SetWindowPos(window, nullptr, 50, 60, 400, 300, SWP_NOZORDER));
    EXPECT_TRUE(TakeScript().empty());
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 50);
    EXPECT_EQ(rect.bottom, 360);

    // Full screen the Windows way: popup style, topmost, shown.
    SetWindowLongPtrW(window, GWL_STYLE, intptr_t(WS_POPUP));
    // Changing the style sends no message by itself; the new client size is reported by the
    // SetWindowPos that follows.
    EXPECT_TRUE(TakeScript().empty());
    ASSERT_TRUE(SetWindowPos(window, HWND_TOPMOST, 0, 0, 640, 480, SWP_FRAMECHANGED | SWP_SHOWWINDOW));
    // The size is reported before the window is shown and activated. A popup has no frame, so the
    // client area is the full 640 x 480.
    EXPECT_EQ(TakeScript(), (Script{"a WM_SIZE 0", "a WM_SHOWWINDOW 1", "a WM_ACTIVATE 1", "a WM_SETFOCUS -"}));
    EXPECT_EQ(LOWORD(sizeParam), 640);
    EXPECT_EQ(HIWORD(sizeParam), 480);
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // SWP_NOZORDER makes the insert-after argument ignored, so the window stays topmost. The next
    // call drops the flag and clears the style.
    ASSERT_TRUE(SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    ASSERT_TRUE(SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_FALSE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);

    // A child's rectangle is relative to its parent's client area.
    HWND child = Create("c", WS_CAPTION, window, {5, 5, 105, 55});
    ASSERT_TRUE(GetWindowRect(child, &rect));
    EXPECT_EQ(rect.left, 5);
    EXPECT_EQ(rect.top, 5);
    // Moving the parent to 100, 200 carries the child along: its offset of 5, 5 gives 105, 205 on
    // the screen.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 100, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    ASSERT_TRUE(GetWindowRect(child, &rect));
    EXPECT_EQ(rect.left, 105);
    EXPECT_EQ(rect.top, 205);
    POINT point = {0, 0};
    ASSERT_TRUE(ClientToScreen(child, &point));
    // A caption without a sizing border takes 3 at the left and 26 at the top, so the child's
    // client area starts at 105 + 3 and 205 + 26.
    EXPECT_EQ(point.x, 108);
    EXPECT_EQ(point.y, 231);
    ASSERT_TRUE(ScreenToClient(window, &point));
    // The same point seen from the parent, whose frameless client area starts at 100, 200.
    EXPECT_EQ(point.x, 8);
    EXPECT_EQ(point.y, 31);

    // Minimizing and restoring.
    TakeScript();
    ShowWindow(window, SW_MINIMIZE);
    ShowWindow(window, SW_RESTORE);
    // The wParam values are SIZE_MINIMIZED (1) and SIZE_RESTORED (0). The window was visible and
    // active already, so nothing else is sent.
    EXPECT_EQ(TakeScript(), (Script{"a WM_SIZE 1", "a WM_SIZE 0"}));

    // Absurd coordinates are bounded, never overflowed.
    HWND huge = Create("h", WS_CAPTION, nullptr, {INT32_MAX - 10, INT32_MIN, INT32_MAX, INT32_MIN + 10});
    // Position plus size would exceed 32 bits here. Whatever bound is applied, the right edge must
    // stay beyond the left one.
    ASSERT_TRUE(SetWindowPos(huge, nullptr, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, SWP_NOZORDER));
    ASSERT_TRUE(GetWindowRect(huge, &rect));
    EXPECT_GT(rect.right, rect.left);
    RECT edge = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    ASSERT_TRUE(AdjustWindowRectEx(&edge, style, false, 0));
    // Subtracting the 8 for the border from INT32_MIN would overflow, so the edge has to stay at
    // the limit.
    EXPECT_EQ(edge.left, INT32_MIN);
    EXPECT_EQ(edge.right, INT32_MAX);
    ASSERT_TRUE(ClipCursor(&edge));
    // From here on only success is checked: the conversions have to cope with extreme input, and
    // their exact results are left open.
    EXPECT_TRUE(SetCursorPos(INT32_MAX, INT32_MIN));
    POINT far = {INT32_MAX, INT32_MIN};
    EXPECT_TRUE(ClientToScreen(huge, &far));
    EXPECT_TRUE(ScreenToClient(child, &far));
    ClipCursor(nullptr);
}

// The order of delivery depends on the kind of message and not just on the time of posting.
TEST_F(WindowLayerTest, PostedMessagesComeFirstThenQuitThenPaint)
{
    HWND window = Create("a");
    HWND hidden = Create("h");
    ShowWindow(window, SW_SHOWNA);
    InvalidateRect(hidden, nullptr, false); // invisible: never painted
    ASSERT_TRUE(PostMessageW(window, WM_USER, 0, 0));
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 1, 0, 0)); // a thread message
    // Posted before WM_USER + 2 but delivered after it: quitting waits until the posted messages
    // are used up.
    PostQuitMessage(3);
    ASSERT_TRUE(PostMessageW(window, WM_USER + 2, 0, 0));

    MSG message;
    // PM_NOREMOVE leaves the message queued, so the GetMessageW that follows returns the same one.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_USER);
    ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.hwnd, window);
    EXPECT_EQ(message.message, WM_USER);
    ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.hwnd, nullptr);
    EXPECT_EQ(message.message, WM_USER + 1u);
    EXPECT_EQ(DispatchMessageW(&message), 0);
    ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.message, WM_USER + 2u);
    // GetMessageW returns 0 for WM_QUIT, which ends the usual message loop; the exit code 3
    // arrives in wParam.
    ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), 0);
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);

    // WM_PAINT keeps coming until the window is validated (here by the default handling).
    gHandler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // Answers WM_PAINT without validating the window, so it stays invalid and the loop below
        // is given the message twice.
        return message == WM_PAINT ? std::optional<LRESULT>(0) : std::nullopt;
    };
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), 1);
        EXPECT_EQ(message.hwnd, window);
        EXPECT_EQ(message.message, WM_PAINT);
        DispatchMessageW(&message);
    }
    gHandler = nullptr;
    // Dispatches the last WM_PAINT once more, now without the handler. The default handling
    // validates the window, so the queue is empty afterwards.
    DispatchMessageW(&message);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
}

// Combines window filters and message ranges on one queue that holds messages for two top-level
// windows, a child and the thread.
TEST_F(WindowLayerTest, FiltersSelectByWindowAndRange)
{
    HWND a = Create("a");
    HWND child = Create("c", WS_OVERLAPPED, a, {0, 0, 1, 1});
    HWND b = Create("b");
    PostMessageW(b, WM_USER, 0, 0);
    PostMessageW(nullptr, WM_USER, 0, 0);
    PostMessageW(child, WM_USER + 1, 0, 0);
    PostMessageW(a, WM_USER + 2, 0, 0);
    PostQuitMessage(0);

    MSG message;
    // A window filter takes the window and its descendants, never thread messages or WM_QUIT's
    // window test (WM_QUIT is limited by the range only).
    EXPECT_EQ(Drain(a), (Script{"c WM_USER+1 0", "a WM_USER+2 0", "? WM_QUIT 0"}));
    // The drain above took the quit message, so a new one is posted for the range checks.
    PostQuitMessage(0);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_EQ(message.hwnd, b);
    // The one WM_USER left is the thread message, which a filter on b doesn't match.
    EXPECT_FALSE(PeekMessageW(&message, b, WM_USER, WM_USER, PM_REMOVE));
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(Drain(), (Script{"? WM_USER 0", "? WM_QUIT 0"}));

    DestroyWindow(b);
    SetLastError(0);
    EXPECT_FALSE(PeekMessageW(&message, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // GetMessageW reports a bad filter window with -1, which is neither 0 for quit nor 1 for a
    // message.
    EXPECT_EQ(GetMessageW(&message, b, 0, 0), -1);
    // True says that the message was a key message, not that a character was posted. WM_CHAR isn't
    // one, so the next line expects false.
    EXPECT_TRUE(TranslateMessage(&(message = MSG{a, WM_SYSKEYDOWN, 0, 0, 0, {0, 0}})));
    EXPECT_FALSE(TranslateMessage(&(message = MSG{a, WM_CHAR, 0, 0, 0, {0, 0}})));
}

// Each row translates one key message under a given modifier and looks at the character posted, if
// any.
TEST_F(WindowLayerTest, KeyDownsOfControlKeysPostTheirCharacters)
{
    HWND a = Create("a");
    struct Case
    {
        UINT message;
        WPARAM virtualKey;
        UINT heldModifier; // 0 for none
        int character;     // -1: no WM_CHAR
    };
    // Ctrl changes some of the characters: Backspace gives 0x7F instead of 0x08 and Enter 0x0A
    // instead of 0x0D, while Ctrl+Tab gives none. Key-ups and system keys post nothing.
    const Case cases[] = {
        {WM_KEYDOWN, VK_BACK, 0, 0x08},
        {WM_KEYDOWN, VK_TAB, 0, 0x09},
        {WM_KEYDOWN, VK_RETURN, 0, 0x0D},
        {WM_KEYDOWN, VK_ESCAPE, 0, 0x1B},
        {WM_KEYDOWN, VK_TAB, VK_SHIFT, 0x09},
        {WM_KEYDOWN, VK_BACK, VK_CONTROL, 0x7F},
        {WM_KEYDOWN, VK_RETURN, VK_CONTROL, 0x0A},
        {WM_KEYDOWN, VK_TAB, VK_CONTROL, -1},
        {WM_KEYDOWN, VK_ESCAPE, VK_CONTROL, 0x1B},
        {WM_KEYUP, VK_BACK, 0, -1},
        {WM_SYSKEYDOWN, VK_RETURN, VK_MENU, -1}, // Alt+Enter is the shell's, not text
        {WM_KEYDOWN, 'A', 0, -1},                // printable text comes from the provider
        {WM_KEYDOWN, VK_SPACE, 0, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "message " << c.message << " key " << c.virtualKey);
        // Drops the modifier noted by the previous row, which would otherwise change the character
        // expected here.
        ResetKeyState();
        if (c.heldModifier != 0)
            NoteKeyMessage(WM_KEYDOWN, c.heldModifier, 1);
        // Repeat count 1 and a fixed scan code, with the up and previously-down bits added for a
        // key-up. The scan code needn't fit the key: it is there to check that lParam is passed on
        // to WM_CHAR unchanged.
        const LPARAM keyData = LPARAM((0x0E << 16) | 1 | (c.message == WM_KEYUP ? KF_UP_BIT | KF_REPEAT_BIT : 0));
        MSG message = {a, c.message, c.virtualKey, keyData, 0, {0, 0}};
        EXPECT_TRUE(TranslateMessage(&message));
        MSG posted;
        const bool any = PeekMessageW(&posted, nullptr, 0, 0, PM_REMOVE);
        EXPECT_EQ(any, c.character >= 0);
        // Without a message, posted hasn't been filled in, so its fields are read only when one
        // was both found and expected.
        if (any && c.character >= 0)
        {
            EXPECT_EQ(posted.hwnd, a);
            EXPECT_EQ(posted.message, UINT(WM_CHAR));
            EXPECT_EQ(posted.wParam, WPARAM(c.character));
            EXPECT_EQ(posted.lParam, keyData);
            EXPECT_FALSE(PeekMessageW(&posted, nullptr, 0, 0, PM_REMOVE)) << "one character per key-down";
        }
    }
    ResetKeyState();
}

// The thread's scheduler state from /proc ('S' while it sleeps in the kernel).
char ThreadState(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state letter follows the thread's name, which stands in parentheses and may itself
    // contain spaces or parentheses, so the search goes from the end. In "12 (a) b) S 1" the last
    // ')' is followed by a space and then 'S'. An unreadable file gives '?'.
    size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '?';
}

// Shows that a waiting GetMessageW blocks in the kernel and that a post from another thread wakes
// it.
TEST_F(WindowLayerTest, GetMessageSleepsUntilAnotherThreadPosts)
{
    HWND window = Create("a");
    // The kernel's thread number, which names the directory under /proc/self/task. It is read
    // here, before the second thread starts, because it must be that of the thread that will wait.
    pid_t mainThread = pid_t(syscall(SYS_gettid));
    std::atomic<bool> sawSleeping{false};
    std::thread poster([&] {
        // Posts once the waiting thread is asleep (a spinning wait never is).
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // When the time runs out, the message is posted anyway: the test then fails on sawSleeping
        // instead of hanging in GetMessageW.
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (ThreadState(mainThread) == 'S')
            {
                sawSleeping = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        PostMessageW(window, WM_USER, 5, 6);
    });
    MSG message;
    int result = GetMessageW(&message, nullptr, 0, 0);
    poster.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(message.hwnd, window);
    EXPECT_EQ(message.message, WM_USER);
    EXPECT_EQ(message.wParam, 5u);
    EXPECT_TRUE(sawSleeping);
}

// Polls until the condition holds, giving up with false after about ten seconds. The condition is
// tested before the first sleep, so one that already holds costs no delay.
bool WaitFor(const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Does nothing when called. The signal test uses its address to recognize that the earlier handler
// is back in place.
void CountingHandler(int)
{
}

// A termination signal is turned into WM_CLOSE messages, so the program closes through its normal
// message loop.
TEST_F(WindowLayerTest, TerminationSignalsPostCloseToEveryTopLevelWindow)
{
    struct sigaction mine = {};
    mine.sa_handler = CountingHandler;
    sigemptyset(&mine.sa_mask);
    struct sigaction saved;
    // The test's own handler has to be in place before the layer installs its handlers, so that
    // there is a known one to restore. The handler found here is kept in saved.
    ASSERT_EQ(sigaction(SIGHUP, &mine, &saved), 0);

    InstallCloseOnTerminationSignals();
    InstallCloseOnTerminationSignals(); // twice does nothing
    HWND a = Create("a");
    // A child window, which must not get a WM_CLOSE of its own; the loop below expects messages
    // for a and b only.
    Create("c", WS_OVERLAPPED, a, {0, 0, 1, 1});
    HWND b = Create("b");
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
    {
        ASSERT_EQ(raise(signalNumber), 0);
        MSG message;
        // GetMessageW waits, so the test doesn't depend on the message being queued by the time
        // raise returns. The windows are served in order of creation.
        ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), 1) << signalNumber;
        EXPECT_EQ(message.hwnd, a);
        EXPECT_EQ(message.message, WM_CLOSE);
        ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), 1) << signalNumber;
        EXPECT_EQ(message.hwnd, b);
        EXPECT_EQ(message.message, WM_CLOSE);
    }
    // Dispatched, the close takes the normal path.
    PostMessageW(a, WM_CLOSE, 0, 0);
    // The default handling of WM_CLOSE destroys the window while it is being dispatched.
    Drain();
    EXPECT_FALSE(IsWindow(a));

    UninstallCloseOnTerminationSignals();
    struct sigaction now;
    // A null action changes nothing and only reads the current handler.
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &CountingHandler);
    // Puts back the handler the process had before the test.
    sigaction(SIGHUP, &saved, nullptr);
}

// A close request that arrives while there is no window is kept, then given to the first window
// created.
TEST_F(WindowLayerTest, SignalBeforeAnyWindowClosesTheFirstOneCreated)
{
    InstallCloseOnTerminationSignals();
    ASSERT_EQ(raise(SIGTERM), 0);
    // Waits for the request to be recorded before creating a window; otherwise the window could
    // come first and the test would take the other path.
    ASSERT_TRUE(WaitFor(IsCloseRequestPending));
    HWND first = Create("a");
    HWND second = Create("b");
    // Creation uses the request up, so the second window isn't closed as well.
    EXPECT_FALSE(IsCloseRequestPending());
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, first);
    EXPECT_EQ(message.message, WM_CLOSE);
    EXPECT_FALSE(PeekMessageW(&message, second, 0, 0, PM_REMOVE));
}

// Enumerates a scripted mode list, then switches modes and checks after each step what the
// metrics, the device context and the stored settings report.
TEST_F(WindowLayerTest, NullDisplayEnumeratesAndChangesModes)
{
    NullDisplaySetup setup;
    // Width, height, bits per pixel and refresh rate. The virtual screen on the next line covers
    // exactly this desktop, which decides how it behaves when the mode changes.
    setup.desktop = {1280, 720, 32, 60};
    setup.virtualScreen = {0, 0, 1280, 720};
    setup.modes = {{640, 480, 32, 60}, {1280, 720, 32, 60}, {1280, 720, 32, 75}, {800, 600, 16, 60}};
    // 800 x 600 is in the mode list but fails when it is set, so a listed mode can be told apart
    // from one that works.
    setup.failingModes = {{800, 600}};
    SetNullDisplay(setup);

    DEVMODEA mode = {};
    for (DWORD i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(EnumDisplaySettingsA(nullptr, i, &mode));
        EXPECT_EQ(int(mode.dmPelsWidth), setup.modes[i].width);
        EXPECT_EQ(int(mode.dmBitsPerPel), setup.modes[i].bitsPerPixel);
        EXPECT_EQ(int(mode.dmDisplayFrequency), setup.modes[i].refreshRate);
        EXPECT_EQ(mode.dmFields, DWORD(DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY));
    }
    // Four modes have the indices 0 to 3, so 4 ends the enumeration.
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 4, &mode));
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 0, nullptr));

    // Reads the active mode back as text, such as "1280x720x32@60", so one comparison covers the
    // four values.
    auto current = [] {
        DEVMODEA m = {};
        EXPECT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &m));
        return std::to_string(m.dmPelsWidth) + "x" + std::to_string(m.dmPelsHeight) + "x" +
               std::to_string(m.dmBitsPerPel) + "@" + std::to_string(m.dmDisplayFrequency);
    };
    // Fills in each value, but only those named in fields count as requested; the zeros passed for
    // the others are not asked for.
    auto request = [](DWORD fields, DWORD width, DWORD height, DWORD bits, DWORD refresh) {
        DEVMODEA m = {};
        m.dmSize = sizeof(DEVMODEA);
        m.dmFields = fields;
        m.dmPelsWidth = width;
        m.dmPelsHeight = height;
        m.dmBitsPerPel = bits;
        m.dmDisplayFrequency = refresh;
        return m;
    };
    const DWORD size = DM_PELSWIDTH | DM_PELSHEIGHT;
    EXPECT_EQ(current(), "1280x720x32@60");

    DEVMODEA small = request(size, 640, 480, 0, 0);
    // CDS_TEST checks the mode without setting it, so the current one is unchanged on the next
    // line.
    EXPECT_EQ(ChangeDisplaySettingsA(&small, CDS_TEST), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(current(), "1280x720x32@60");
    EXPECT_EQ(ChangeDisplaySettingsA(&small, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(current(), "640x480x32@60");
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    // The virtual screen matched the desktop, so it shrinks along with it.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 640);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(dc, VREFRESH), 60);
    EXPECT_EQ(GetDeviceCaps(nullptr, HORZRES), 0);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    DEVMODEA registry = {};
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_REGISTRY_SETTINGS, &registry));
    // The temporary mode leaves the stored one alone. That is the mode a null request returns to
    // later.
    EXPECT_EQ(registry.dmPelsWidth, 1280u);

    // Refused modes leave the current one.
    DEVMODEA unlisted = request(size, 1024, 768, 0, 0);
    DEVMODEA wrongDepth = request(size, 800, 600, 0, 0); // listed at 16 bits only
    DEVMODEA failing = request(size | DM_BITSPERPEL, 800, 600, 16, 0);
    // The size is listed at 60 and 75 Hz, so naming 85 makes the request fail.
    DEVMODEA wrongRate = request(size | DM_DISPLAYFREQUENCY, 1280, 720, 0, 85);
    EXPECT_EQ(ChangeDisplaySettingsA(&unlisted, 0), DISP_CHANGE_BADMODE);
    EXPECT_EQ(ChangeDisplaySettingsA(&wrongDepth, 0), DISP_CHANGE_BADMODE);
    EXPECT_EQ(ChangeDisplaySettingsA(&wrongRate, CDS_TEST), DISP_CHANGE_BADMODE);
    EXPECT_EQ(ChangeDisplaySettingsA(&failing, CDS_TEST), DISP_CHANGE_SUCCESSFUL); // listed
    // CDS_TEST accepted the same request just above. Actually setting it fails, and the mode stays
    // at 640 x 480.
    EXPECT_EQ(ChangeDisplaySettingsA(&failing, CDS_FULLSCREEN), DISP_CHANGE_FAILED);
    EXPECT_EQ(current(), "640x480x32@60");

    // Unnamed fields keep the current values; a named rate picks that mode.
    DEVMODEA rate = request(size | DM_DISPLAYFREQUENCY, 1280, 720, 0, 75);
    EXPECT_EQ(ChangeDisplaySettingsA(&rate, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(current(), "1280x720x32@75");
    DEVMODEA back = request(size, 640, 480, 0, 0); // the current 75 Hz is not listed at 640x480
    EXPECT_EQ(ChangeDisplaySettingsA(&back, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(current(), "640x480x32@60");

    EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(current(), "1280x720x32@60");

    // A scripted virtual screen over two displays stays as it is.
    setup.virtualScreen = {-1920, 0, 1280, 1080};
    SetNullDisplay(setup);
    EXPECT_EQ(ChangeDisplaySettingsA(&small, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -1920);
    // The width runs from -1920 to 1280, which is 3200. Unlike the single-display setup, it
    // doesn't follow the change to 640 x 480.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1080);
    SetNullDisplay(setup); // setting a display restores the registry mode
    EXPECT_EQ(current(), "1280x720x32@60");
}

// Covers the show count, the limits on the cursor position and the position stored with posted
// messages.
TEST_F(WindowLayerTest, CursorCountsShowsAndStaysInsideItsClip)
{
    // The count starts at 0 and the new value is returned. It can go below -1, so each hide needs
    // its own show.
    EXPECT_EQ(ShowCursor(false), -1);
    EXPECT_EQ(ShowCursor(false), -2);
    EXPECT_EQ(ShowCursor(true), -1);
    EXPECT_EQ(ShowCursor(true), 0);
    EXPECT_EQ(ShowCursor(true), 1);

    auto position = [] {
        // Starts outside the screen, so a call that reports success without writing the point
        // would be noticed.
        POINT p = {-1, -1};
        EXPECT_TRUE(GetCursorPos(&p));
        return std::make_pair(int(p.x), int(p.y));
    };
    using P = std::pair<int, int>;
    ASSERT_TRUE(SetCursorPos(5000, -20)); // the default virtual screen is 1024 x 768
    // The right and bottom edges are exclusive, so on a screen 1024 wide the last column is 1023;
    // the negative y becomes 0.
    EXPECT_EQ(position(), P(1023, 0));

    RECT clip = {100, 100, 200, 150};
    ASSERT_TRUE(ClipCursor(&clip));
    // The cursor was at 1023, 0, outside the clip. The nearest point inside is 199, 100, since the
    // right edge of 200 is excluded.
    EXPECT_EQ(position(), P(199, 100)); // moved inside at once
    RECT got;
    ASSERT_TRUE(GetClipCursor(&got));
    EXPECT_EQ(got.left, 100);
    EXPECT_EQ(got.bottom, 150);
    SetCursorPos(0, 0);
    EXPECT_EQ(position(), P(100, 100));
    SetCursorPos(500, 500);
    EXPECT_EQ(position(), P(199, 149));
    SetCursorPos(150, 120);
    EXPECT_EQ(position(), P(150, 120));

    // Locked to a point (the cursor lock of the screen manager).
    RECT point = {300, 200, 300, 200};
    // A rectangle without any area still leaves one position: with the exclusive edge rule there
    // would be none, so it has to be treated as that single point.
    ASSERT_TRUE(ClipCursor(&point));
    SetCursorPos(10, 700);
    EXPECT_EQ(position(), P(300, 200));

    ASSERT_TRUE(ClipCursor(nullptr));
    ASSERT_TRUE(GetClipCursor(&got));
    EXPECT_EQ(got.left, 0);
    // With the clip released, the whole virtual screen is reported as the clip rectangle.
    EXPECT_EQ(got.right, 1024);
    EXPECT_EQ(got.bottom, 768);
    SetCursorPos(700, 700);
    EXPECT_EQ(position(), P(700, 700));
    EXPECT_FALSE(GetCursorPos(nullptr));

    // Posted messages carry the cursor position of their moment.
    HWND window = Create("a");
    PostMessageW(window, WM_USER, 0, 0);
    // Moves the cursor after the post. The message must still carry 700, 700, the position at the
    // time of posting.
    SetCursorPos(1, 2);
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.pt.x, 700);
    EXPECT_EQ(message.pt.y, 700);
}

// Covers choosing the provider, window text as UTF-8 and message boxes that may not wait for an
// answer.
TEST_F(WindowLayerTest, ProvidersAndMessageBoxesNeverWaitWhenNotAllowed)
{
    EXPECT_EQ(GetWindowProvider(), kWindowProviderNull);
    HWND window = Create("a", WS_CAPTION);
    EXPECT_EQ(GetNativeWindow(window), nullptr);
    EXPECT_FALSE(SelectWindowProvider(kWindowProviderSDL)); // windows exist
    EXPECT_FALSE(GetWindowProviderError().empty());
    EXPECT_EQ(GetWindowProvider(), kWindowProviderNull);
    // Selecting the provider already in use succeeds even though a window exists; only a real
    // change is refused.
    EXPECT_TRUE(SelectWindowProvider(kWindowProviderNull));
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(SetWindowTextW(window, L"Gr\u00fc\u00dfe \U0001F600"));
    EXPECT_EQ(GetWindowTextUTF8(window), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");

    EXPECT_TRUE(GetMessageBoxesAllowed());
    SetMessageBoxesAllowed(false);
    // With boxes not allowed, the text goes to stderr as "title: text", so it is captured around
    // this one call.
    testing::internal::CaptureStderr();
    int answer = MessageBoxW(window, L"Could not start \u00e9", L"Korvu", MB_OK | MB_ICONERROR);
    std::string written = testing::internal::GetCapturedStderr();
    // Allowed again before the checks, so the setting doesn't carry over to later tests.
    SetMessageBoxesAllowed(true);
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(written, "Korvu: Could not start \xC3\xA9\n");

    EXPECT_EQ(FormatWindowsErrorText(ERROR_INVALID_WINDOW_HANDLE), "Invalid window handle.");
    EXPECT_EQ(FormatWindowsErrorText(ERROR_CLASS_ALREADY_EXISTS), "Class already exists.");
    // A code without a text of its own falls back to its number.
    EXPECT_EQ(FormatWindowsErrorText(12345), "Error 12345.");
}

} // namespace
