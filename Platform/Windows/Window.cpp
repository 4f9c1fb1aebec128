// The window layer's core: classes, windows, the message queue, focus and activation, the cursor
// and display settings, shared by the providers.

#include "Platform/Windows/Window.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

#include <unistd.h>

#include "Platform/Windows/Clock.h"
#include "Platform/Windows/Ime.h"
#include "Platform/Windows/KeyState.h"
#include "Platform/Windows/VirtualKeys.h"
#include "Platform/Windows/WindowInternal.h"

// The address of the one instance of this type serves as the module handle; its content carries no
// meaning.
struct InstanceRecord
{
    int unused;
};
struct DeviceContextRecord
{
    int unused;
};

namespace
{
using WindowLayer::DisplayMode;
using WindowLayer::Provider;

const ATOM kFirstAtom = 0xC000;
// Window positions and sizes are kept within this range, so that no sum of coordinates overflows.
const int64_t kCoordinateLimit = 1 << 24;

// Kept per thread, so a failure in a PostMessageW call from another thread does not overwrite the
// error the owning thread is about to read.
thread_local DWORD tLastError = 0;

// --- Shared with other threads (PostMessageW, the signal watcher): guarded by gLock ---
std::mutex gLock;
// Signalled after a change to gPosted or the quit request; waiters recheck their own filter under
// gLock, so a message that does not match leaves them asleep.
std::condition_variable gPostedSignal;
// The test for a valid handle: a handle is looked up here before it is dereferenced. Entries are
// added once the native window exists and removed in FreeWindow, both under gLock.
std::unordered_set<const WindowRecord*> gLive;
std::vector<HWND> gWindows; // live windows in creation order
std::deque<MSG> gPosted;
// A flag rather than a queued message, so WM_QUIT can be held back until no posted message matches
// the filter. Repeated quit requests before retrieval collapse into one that carries the latest
// code.
bool gQuitRequested = false;
int gQuitCode = 0;
// Remembers a close request that found no top-level window; CreateWindowExW turns it into WM_CLOSE
// for the next top-level window it finishes creating.
bool gCloseRequestPending = false;
// True between BeginNativeWait and EndNativeWait. A thread that posts then has to call WakeSDLWait
// as well, because signalling gPostedSignal does not end a native wait.
bool gWaitingNative = false;
// Last known cursor position in screen coordinates. It is under gLock because messages posted from
// other threads are stamped with it.
POINT gCursorPos = {0, 0};

// --- Owning thread only ---
std::deque<MSG> gInput;
// Held by pointer so that growth of the vector does not move a record: windows keep raw pointers
// to their class.
std::vector<std::unique_ptr<WindowClassRecord>> gClasses;
// A destroyed record stays allocated until ResetWindowLayer. Its address is therefore not given to
// a new window, and an old handle keeps failing the liveness test instead of naming a different
// window.
std::vector<std::unique_ptr<WindowRecord>> gRecords; // live and destroyed
ATOM gNextAtom = kFirstAtom;
HWND gFocus = nullptr;
HWND gActive = nullptr;
HWND gCapture = nullptr;
// The cursor is shown while this is 0 or more; the provider is told only when that condition
// changes.
int gCursorCount = 0;
bool gClipped = false;
RECT gClip = {0, 0, 0, 0};
NullDisplaySetup gNullDisplay;
// Empty while no mode change is in force; CurrentMode then asks the provider for the mode.
std::optional<DisplayMode> gAppliedMode;
std::string gProviderError;
InstanceRecord gInstance;
DeviceContextRecord gScreenDC;

// The Null provider: no operating-system windows, a scripted display.
class NullProvider : public Provider
{
public:
    WindowProviderKind Kind() const override { return kWindowProviderNull; }
    POINT DefaultWindowPosition() override { return POINT{0, 0}; }
    void WaitForMessages(HWND filter, UINT filterMin, UINT filterMax) override
    {
        // The timeout of -1 waits without limit. This provider has no native events, so a matching
        // posted message or a quit request is what can end the wait.
        WindowLayer::WaitForPostedMessage(filter, filterMin, filterMax, -1);
    }
    std::vector<DisplayMode> DisplayModes() override
    {
        std::vector<DisplayMode> modes;
        for (const NullDisplayMode& mode : gNullDisplay.modes)
            modes.push_back(DisplayMode{mode.width, mode.height, mode.bitsPerPixel, mode.refreshRate});
        return modes;
    }
    DisplayMode DesktopMode() override
    {
        const NullDisplayMode& desktop = gNullDisplay.desktop;
        return DisplayMode{desktop.width, desktop.height, desktop.bitsPerPixel, desktop.refreshRate};
    }
    RECT VirtualScreen(const DisplayMode& current) override
    {
        // A single-display setup (the virtual screen is the desktop) follows the current mode.
        const RECT& screen = gNullDisplay.virtualScreen;
        const NullDisplayMode& desktop = gNullDisplay.desktop;
        // With a 1920x1080 desktop and a virtual screen of {0, 0, 1920, 1080}, applying 800x600
        // gives {0, 0, 800, 600}. A virtual screen of {-1280, 0, 1920, 1080} describes more than
        // the desktop and is returned unchanged.
        if (screen.left == 0 && screen.top == 0 && screen.right == desktop.width && screen.bottom == desktop.height)
            return RECT{0, 0, current.width, current.height};
        return screen;
    }
    int MonitorCount() override { return 1; }
    // Applies nothing but reports the scripted outcome: a size listed in failingModes fails at
    // whatever depth or rate. Without an applied mode it succeeds, so going back to the desktop
    // mode works in any setup.
    LONG ApplyDisplayMode() override
    {
        const DisplayMode* mode = WindowLayer::GetAppliedDisplayMode();
        if (mode == nullptr)
            return DISP_CHANGE_SUCCESSFUL;
        for (const std::pair<int, int>& failing : gNullDisplay.failingModes)
        {
            if (failing.first == mode->width && failing.second == mode->height)
                return DISP_CHANGE_FAILED;
        }
        return DISP_CHANGE_SUCCESSFUL;
    }
};

// A static object, so SwitchProvider compares against its address before it shuts down and deletes
// the old provider.
NullProvider gNullProvider;
Provider* gProvider = &gNullProvider;

// --- Helpers ---

LONG Saturate(int64_t value)
{
    // Takes a 64-bit sum so that the addition cannot overflow before the clamp: 2147483647 + 10
    // yields 2147483647.
    return LONG(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Keeps a position within 16777216 either way; a position plus an extent then stays near 33554432
// at most, well inside 32 bits even with a frame added.
LONG Coordinate(int64_t value)
{
    return LONG(std::clamp<int64_t>(value, -kCoordinateLimit, kCoordinateLimit));
}

// As Coordinate, but a negative size becomes 0.
LONG Extent(int64_t value)
{
    return LONG(std::clamp<int64_t>(value, 0, kCoordinateLimit));
}

// Class names may be given as an atom packed into the pointer; values below 0x10000 are taken as
// atoms and must not be read as strings.
bool IsAtom(const wchar_t* name)
{
    return name != nullptr && uintptr_t(name) < 0x10000;
}

wchar_t LowerAscii(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c;
}

// Ignores case for A to Z only. The test for a terminator in b comes before the letters are
// compared, so a shorter b is not read past its end, and the last line rejects a longer b.
bool NamesEqual(const std::wstring& a, const wchar_t* b)
{
    size_t i = 0;
    for (; i < a.size(); ++i)
    {
        if (b[i] == 0 || LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return b[i] == 0;
}

// A null name matches nothing. The pointer returned stays valid until the class is unregistered,
// which UnregisterClassW refuses while windows of the class exist.
WindowClassRecord* FindClass(const wchar_t* nameOrAtom)
{
    if (nameOrAtom == nullptr)
        return nullptr;
    for (const std::unique_ptr<WindowClassRecord>& windowClass : gClasses)
    {
        if (IsAtom(nameOrAtom) ? windowClass->atom == ATOM(uintptr_t(nameOrAtom)) : NamesEqual(windowClass->name, nameOrAtom))
            return windowClass.get();
    }
    return nullptr;
}

// The record of a live window, or null with ERROR_INVALID_WINDOW_HANDLE.
WindowRecord* Live(HWND window)
{
    if (WindowLayer::IsLiveWindow(window))
        return window;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

bool IsVisible(const WindowRecord* window)
{
    return (window->style & WS_VISIBLE) != 0;
}

LONG Width(const RECT& rect)
{
    return rect.right - rect.left;
}
LONG Height(const RECT& rect)
{
    return rect.bottom - rect.top;
}

// A child's rect is relative to its parent's client area, so the parent's client origin is added.
// That origin is itself computed through this function, which climbs the chain until it reaches a
// window without a parent.
RECT ScreenWindowRect(HWND window)
{
    RECT rect = window->rect;
    if (window->parent != nullptr)
    {
        // For a parent at (100, 50) with a caption only, the client origin is (103, 76), and a
        // child at (10, 10) lands at (113, 86).
        POINT origin = WindowLayer::ClientOriginInScreen(window->parent);
        rect.left = Saturate(int64_t(rect.left) + origin.x);
        rect.right = Saturate(int64_t(rect.right) + origin.x);
        rect.top = Saturate(int64_t(rect.top) + origin.y);
        rect.bottom = Saturate(int64_t(rect.bottom) + origin.y);
    }
    return rect;
}

bool MessageMatches(HWND messageWindow, UINT message, HWND filter, UINT filterMin, UINT filterMax)
{
    // A range of 0 to 0 means no limit on the message number; otherwise both ends are included.
    if ((filterMin != 0 || filterMax != 0) && (message < filterMin || message > filterMax))
        return false;
    // A window filter also accepts messages of the window's descendants, but a message posted
    // without a window does not pass it.
    if (filter != nullptr && (messageWindow == nullptr || !WindowLayer::IsSelfOrDescendant(messageWindow, filter)))
        return false;
    return true;
}

// Takes no window filter on purpose of the callers: a loop that retrieves messages for one window
// still sees the quit request, provided the range admits WM_QUIT.
bool QuitMatches(UINT filterMin, UINT filterMax)
{
    return (filterMin == 0 && filterMax == 0) || (filterMin <= WM_QUIT && WM_QUIT <= filterMax);
}

// With gLock held: a posted message or the quit request matches the filter.
bool PostedMatchLocked(HWND filter, UINT filterMin, UINT filterMax)
{
    // Applies the same tests as the first two stages of RetrieveMessage. If the two disagreed, a
    // wait could sleep through a message that retrieval would return, or end at once again and
    // again for one it would refuse.
    if (gQuitRequested && QuitMatches(filterMin, filterMax))
        return true;
    for (const MSG& message : gPosted)
    {
        if (MessageMatches(message.hwnd, message.message, filter, filterMin, filterMax))
            return true;
    }
    return false;
}

// The caller must hold gLock.
POINT CursorPosLocked()
{
    return gCursorPos;
}

// Posted messages, then WM_QUIT, then native input, then WM_PAINT of an invalid visible window.
bool RetrieveMessage(MSG* message, HWND filter, UINT filterMin, UINT filterMax, bool remove)
{
    {
        // The lock covers the posted messages and the quit request only. It has to be released
        // before the later stages, since LiveWindows takes it again and std::mutex is not
        // recursive.
        std::lock_guard<std::mutex> lock(gLock);
        for (auto it = gPosted.begin(); it != gPosted.end(); ++it)
        {
            if (MessageMatches(it->hwnd, it->message, filter, filterMin, filterMax))
            {
                *message = *it;
                // A peek without removal leaves the entry in place, so the next call with the same
                // filter finds it again.
                if (remove)
                    gPosted.erase(it);
                return true;
            }
        }
        if (gQuitRequested && QuitMatches(filterMin, filterMax))
        {
            *message = MSG{nullptr, WM_QUIT, WPARAM(intptr_t(gQuitCode)), 0, timeGetTime(), CursorPosLocked()};
            if (remove)
                gQuitRequested = false;
            return true;
        }
    }
    // Input is owned by this thread and needs no lock. Messages that fail the filter stay queued
    // in their order.
    for (auto it = gInput.begin(); it != gInput.end(); ++it)
    {
        if (MessageMatches(it->hwnd, it->message, filter, filterMin, filterMax))
        {
            *message = *it;
            if (remove)
            {
                gInput.erase(it);
                // The input method hears of a message when it leaves the queue, not when it is
                // peeked at, so repeated peeks do not report it twice.
                WindowLayer::ImeMessageRetrieved(*message);
            }
            return true;
        }
    }
    for (HWND window : WindowLayer::LiveWindows())
    {
        // WM_PAINT is made up here and not stored in a queue. The invalid flag is left set even
        // when remove is true, so the message returns until ValidateRect clears the flag.
        if (window->invalid && IsVisible(window) && MessageMatches(window, WM_PAINT, filter, filterMin, filterMax))
        {
            POINT cursor;
            {
                std::lock_guard<std::mutex> lock(gLock);
                cursor = gCursorPos;
            }
            *message = MSG{window, WM_PAINT, 0, 0, timeGetTime(), cursor};
            return true;
        }
    }
    return false;
}

// Frees a window after its WM_DESTROY: no more messages, focus or activation.
void FreeWindow(HWND window)
{
    // Focus, activation and capture are dropped without WM_KILLFOCUS, WM_ACTIVATE or
    // WM_CAPTURECHANGED, so the window's procedure is not called again from here.
    if (gFocus == window)
        gFocus = nullptr;
    if (gActive == window)
        gActive = nullptr;
    if (gCapture == window)
        gCapture = nullptr;
    gProvider->DestroyNativeWindow(window);
    window->native = nullptr;
    {
        // Leaving gLive and purging the posted messages happen under one lock. A PostMessageW on
        // another thread comes either before, and its message is purged, or after, and it fails on
        // the handle.
        std::lock_guard<std::mutex> lock(gLock);
        gLive.erase(window);
        gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), window), gWindows.end());
        gPosted.erase(std::remove_if(gPosted.begin(), gPosted.end(), [&](const MSG& m) { return m.hwnd == window; }),
                      gPosted.end());
    }
    gInput.erase(std::remove_if(gInput.begin(), gInput.end(), [&](const MSG& m) { return m.hwnd == window; }),
                 gInput.end());
    // The class can be unregistered once this count reaches 0. The pointer is cleared after the
    // window has left gLive, so a live window has a class.
    window->windowClass->windowCount--;
    window->windowClass = nullptr;
    window->text.clear();
    // The record itself outlives the window, so its text and extra data are given back here rather
    // than at the reset.
    window->text.shrink_to_fit();
    window->data.clear();
    window->data.shrink_to_fit();
}

void SendSize(HWND window, UINT sizeType)
{
    POINT size = WindowLayer::ClientSize(window);
    // Width goes in the low word and height in the high word: 640x480 gives 0x01E00280. A
    // minimized window reports 0 although its rect keeps the normal size for the restore.
    LPARAM lParam = sizeType == SIZE_MINIMIZED ? 0 : MAKELPARAM(size.x, size.y);
    SendMessageW(window, WM_SIZE, sizeType, lParam);
}

// Shows or hides; activation for top-level windows when asked.
void ShowInternal(HWND window, bool show, bool activate, int command)
{
    bool wasVisible = IsVisible(window);
    if (!show)
    {
        if (!wasVisible)
            return;
        // The style bit changes before WM_SHOWWINDOW is sent, so a handler that asks
        // IsWindowVisible sees the new state.
        window->style &= ~DWORD(WS_VISIBLE);
        SendMessageW(window, WM_SHOWWINDOW, 0, 0);
        // The window procedure may destroy the window while handling a message; here and after the
        // later sends, liveness is tested again before the record is used.
        if (!WindowLayer::IsLiveWindow(window))
            return;
        gProvider->ShowNativeWindow(window, SW_HIDE);
        // A hidden window must not stay active; the deactivation also takes the focus away if it
        // lies within this window.
        if (gActive == window)
            SetWindowActivation(window, false);
        return;
    }
    if (!wasVisible)
    {
        window->style |= WS_VISIBLE;
        window->invalid = true;
        SendMessageW(window, WM_SHOWWINDOW, 1, 0);
        if (!WindowLayer::IsLiveWindow(window))
            return;
    }
    gProvider->ShowNativeWindow(window, command);
    // Commands in neither group, such as SW_SHOW and SW_SHOWNA, leave the minimized flag alone.
    bool minimize = command == SW_SHOWMINIMIZED || command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE;
    bool restore = command == SW_SHOWNORMAL || command == SW_RESTORE || command == SW_SHOWDEFAULT ||
                   command == SW_SHOWNOACTIVATE || command == SW_SHOWMAXIMIZED;
    // WM_SIZE goes out on a change of state, so minimizing a window that is already minimized
    // sends nothing.
    if (minimize && !window->minimized)
    {
        window->minimized = true;
        SendSize(window, SIZE_MINIMIZED);
    }
    else if (restore && window->minimized)
    {
        window->minimized = false;
        window->invalid = true;
        SendSize(window, SIZE_RESTORED);
    }
    // Liveness is tested before parent is read, because the WM_SIZE above may have destroyed the
    // window. Children are shown but not activated.
    if (activate && WindowLayer::IsLiveWindow(window) && window->parent == nullptr)
    {
        SetWindowActivation(window, true);
        if (WindowLayer::IsLiveWindow(window))
            gProvider->RaiseNativeWindow(window);
    }
}

POINT ClampIntoRect(POINT point, const RECT& rect)
{
    // Right and bottom are exclusive: in {0, 0, 800, 600} an x of 900 becomes 799. For an empty
    // rect the inner maximum raises the upper bound to the left edge, as std::clamp needs a lower
    // bound that is not above the upper.
    point.x = std::clamp(point.x, rect.left, std::max<LONG>(rect.left, Saturate(int64_t(rect.right) - 1)));
    point.y = std::clamp(point.y, rect.top, std::max<LONG>(rect.top, Saturate(int64_t(rect.bottom) - 1)));
    return point;
}

DisplayMode CurrentMode()
{
    return gAppliedMode ? *gAppliedMode : gProvider->NativeCurrentMode();
}

// Without a clip the limits follow the current display mode, because the virtual screen is
// computed from it.
RECT CursorLimits()
{
    return gClipped ? gClip : gProvider->VirtualScreen(CurrentMode());
}

// Takes gLock itself, unlike CursorPosLocked and PostedMatchLocked, so it must be called without
// the lock.
void SetCursorPosLocked(POINT point)
{
    std::lock_guard<std::mutex> lock(gLock);
    gCursorPos = point;
}

} // namespace

// --- Core services ---

namespace WindowLayer
{
// Looks the pointer up without reading through it, so a handle of a destroyed window is a valid
// argument. Takes gLock, so code that already holds the lock looks in gLive directly.
bool IsLiveWindow(HWND window)
{
    if (window == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(gLock);
    return gLive.count(window) != 0;
}

// Grows an empty rect by the frame and reads the widths back: a caption with a thick frame gives 8
// on the left, right and bottom and 31 on top.
RECT FrameInsets(DWORD style)
{
    RECT rect = {0, 0, 0, 0};
    AdjustWindowRectEx(&rect, style, false, 0);
    return RECT{-rect.left, -rect.top, rect.right, rect.bottom};
}

POINT ClientOriginInScreen(HWND window)
{
    RECT rect = ScreenWindowRect(window);
    RECT insets = FrameInsets(window->style);
    return POINT{rect.left + insets.left, rect.top + insets.top};
}

POINT ClientSize(HWND window)
{
    RECT insets = FrameInsets(window->style);
    // A window smaller than its frame has an empty client area: with a caption only, a width of 4
    // less 3 on both sides would be -2 and becomes 0.
    return POINT{std::max<LONG>(0, Width(window->rect) - insets.left - insets.right),
                 std::max<LONG>(0, Height(window->rect) - insets.top - insets.bottom)};
}

HWND TopLevelAncestor(HWND window)
{
    while (window != nullptr && window->parent != nullptr)
        window = window->parent;
    return window;
}

bool IsSelfOrDescendant(HWND window, HWND ancestor)
{
    // Compares handles only until one is known to be live: a stale filter is never read.
    if (window == ancestor)
        return true;
    // Reads gLive without locking, since PostedMatchLocked and RetrieveMessage reach this line
    // with gLock held. Insertions and removals happen on the owning thread.
    if (!gLive.count(window))
        return false;
    for (HWND parent = window->parent; parent != nullptr; parent = parent->parent)
    {
        if (parent == ancestor)
            return true;
    }
    return false;
}

// Returns a copy, so the caller may create or destroy windows while walking it. An entry may
// therefore be dead by the time it is reached, which matters wherever the walk runs window
// procedures.
std::vector<HWND> LiveWindows()
{
    std::lock_guard<std::mutex> lock(gLock);
    return gWindows;
}

// The point comes in as client coordinates of window and leaves as client coordinates of the
// returned one. The loop goes down a level at a time until no visible child contains the point.
HWND ChildWindowAt(HWND window, POINT* point)
{
    for (;;)
    {
        HWND found = nullptr;
        for (HWND child : LiveWindows())
        {
            // The last created child wins where children overlap (it is drawn on top).
            if (child->parent == window && IsVisible(child) && point->x >= child->rect.left &&
                point->x < child->rect.right && point->y >= child->rect.top && point->y < child->rect.bottom)
                found = child;
        }
        if (found == nullptr)
            return window;
        // With a frameless child at (10, 20), the point (50, 60) becomes (40, 40). The hit test
        // uses the child's whole rect, so a point on its left or top frame turns negative here.
        RECT insets = FrameInsets(found->style);
        point->x -= found->rect.left + insets.left;
        point->y -= found->rect.top + insets.top;
        window = found;
    }
}

void QueueInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsLiveWindow(window))
        return;
    POINT cursor;
    {
        std::lock_guard<std::mutex> lock(gLock);
        // The message records where the cursor is at queueing, not at retrieval.
        cursor = gCursorPos;
    }
    gInput.push_back(MSG{window, message, wParam, lParam, timeGetTime(), cursor});
    // Key state is told when the message is queued, after the push, and not when the message is
    // retrieved.
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST)
        NoteKeyMessage(message, wParam, lParam);
}

void NativeClientResized(HWND window, UINT sizeType, int width, int height)
{
    if (!IsLiveWindow(window))
        return;
    // Minimizing leaves rect untouched, so the restore below can compare the reported size with
    // the one from before.
    if (sizeType == SIZE_MINIMIZED)
    {
        if (!window->minimized)
        {
            window->minimized = true;
            SendSize(window, SIZE_MINIMIZED);
        }
        return;
    }
    bool wasMinimized = window->minimized;
    window->minimized = false;
    POINT size = ClientSize(window);
    // A report that matches the stored size is dropped. A resize made through SetWindowPos is thus
    // not announced a second time when the native window confirms it.
    bool changed = size.x != width || size.y != height;
    if (changed)
    {
        RECT insets = FrameInsets(window->style);
        // The rect covers the frame too, so it is rebuilt as left inset, client width and right
        // inset from an unchanged left edge; a client width of 800 with a caption only gives 806.
        window->rect.right = window->rect.left + insets.left + Extent(width) + insets.right;
        window->rect.bottom = window->rect.top + insets.top + Extent(height) + insets.bottom;
    }
    // Coming back from minimized sends WM_SIZE even at an unchanged size, because the window was
    // last told SIZE_MINIMIZED.
    if (changed || wasMinimized)
    {
        window->invalid = true;
        SendSize(window, SIZE_RESTORED);
    }
}

void NativeClientMoved(HWND window, int x, int y)
{
    // Children are skipped because their rects are relative to the parent and do not change when
    // it moves on the screen.
    if (!IsLiveWindow(window) || window->parent != nullptr)
        return;
    RECT insets = FrameInsets(window->style);
    LONG left = Coordinate(int64_t(x) - insets.left);
    LONG top = Coordinate(int64_t(y) - insets.top);
    // Right and bottom shift by the distance moved and so have to be computed before left and top
    // are overwritten: a left edge going from 100 to 130 takes a right edge of 740 to 770.
    window->rect.right += left - window->rect.left;
    window->rect.bottom += top - window->rect.top;
    window->rect.left = left;
    window->rect.top = top;
}

void NoteCursorPos(POINT screen)
{
    SetCursorPosLocked(screen);
}

// Null means that no mode is applied. The pointer refers to the stored mode itself, so it must not
// be kept across a mode change.
const DisplayMode* GetAppliedDisplayMode()
{
    return gAppliedMode ? &*gAppliedMode : nullptr;
}

// Checks the queue and raises the flag under one lock. A post made earlier is seen here and false
// says not to wait; one made later sees the flag and wakes the wait. True has to be paired with
// EndNativeWait.
bool BeginNativeWait(HWND filter, UINT filterMin, UINT filterMax)
{
    std::lock_guard<std::mutex> lock(gLock);
    if (PostedMatchLocked(filter, filterMin, filterMax))
        return false;
    gWaitingNative = true;
    return true;
}

void EndNativeWait()
{
    std::lock_guard<std::mutex> lock(gLock);
    gWaitingNative = false;
}

// A negative timeout waits without limit. The predicate is tested before sleeping and after each
// wake-up, so a message posted earlier is not missed and a spurious wake-up does not end the wait.
void WaitForPostedMessage(HWND filter, UINT filterMin, UINT filterMax, int timeoutMilliseconds)
{
    std::unique_lock<std::mutex> lock(gLock);
    auto ready = [&] { return PostedMatchLocked(filter, filterMin, filterMax); };
    if (timeoutMilliseconds < 0)
        gPostedSignal.wait(lock, ready);
    else
        gPostedSignal.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), ready);
}

// Called from the signal watcher's thread, so it touches shared state under gLock and leaves the
// closing itself to the thread that retrieves WM_CLOSE.
void PostCloseToTopLevelWindows()
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(gLock);
        POINT cursor = gCursorPos;
        bool posted = false;
        for (HWND window : gWindows)
        {
            if (window->parent == nullptr)
            {
                gPosted.push_back(MSG{window, WM_CLOSE, 0, 0, timeGetTime(), cursor});
                posted = true;
            }
        }
        // With no top-level window to take the message, the request is kept for CreateWindowExW.
        if (!posted)
            gCloseRequestPending = true;
        // Sampled under the lock but acted on after its release, so the woken thread does not run
        // straight into a held mutex.
        wake = posted && gWaitingNative;
    }
    gPostedSignal.notify_all();
    if (wake)
        WakeSDLWait();
}

} // namespace WindowLayer

bool IsCloseRequestPending()
{
    std::lock_guard<std::mutex> lock(gLock);
    return gCloseRequestPending;
}

// --- Errors ---

DWORD GetLastError()
{
    return tLastError;
}

void SetLastError(DWORD error)
{
    tLastError = error;
}

// Fixed English texts; a number not listed gives its decimal value, for example "Error 1234.".
std::string FormatWindowsErrorText(DWORD error)
{
    switch (error)
    {
    case 0: return "The operation completed successfully.";
    case 2: return "The system cannot find the file specified.";
    case 5: return "Access is denied.";
    case 6: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY_WINDOW: return "Not enough memory resources are available to process this command.";
    case ERROR_INVALID_PARAMETER_WINDOW: return "The parameter is incorrect.";
    case ERROR_INVALID_WINDOW_HANDLE: return "Invalid window handle.";
    case ERROR_CANNOT_FIND_WND_CLASS: return "Cannot find window class.";
    case ERROR_CLASS_ALREADY_EXISTS: return "Class already exists.";
    case ERROR_CLASS_DOES_NOT_EXIST: return "Class does not exist.";
    case ERROR_CLASS_HAS_WINDOWS: return "Class still has open windows.";
    case ERROR_INVALID_INDEX: return "Invalid index.";
    case ERROR_CANNOT_CREATE_WINDOW: return "The window could not be created.";
    // The input calls (Handles.h).
    case 31: return "A device attached to the system is not functioning.";
    case 50: return "The request is not supported.";
    case 122: return "The data area passed to a system call is too small.";
    case 126: return "The specified module could not be found.";
    case 127: return "The specified procedure could not be found.";
    case 160: return "One or more arguments are not correct.";
    case 995: return "The I/O operation has been aborted because of either a thread exit or an application request.";
    case 996: return "Overlapped I/O event is not in a signaled state.";
    case 997: return "Overlapped I/O operation is in progress.";
    case 1167: return "The device is not connected.";
    default: return "Error " + std::to_string(error) + ".";
    }
}

// --- Providers ---

bool HasDisplay()
{
    // A variable that is set but empty counts as no display.
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != 0) || (wayland != nullptr && *wayland != 0);
}

namespace
{
// Takes ownership of provider unless it is the static null one. Cursor clip and hiding are undone
// on the old provider before it shuts down and applied again on the new one, so the caller's
// cursor settings survive the switch; an applied display mode does not.
void SwitchProvider(Provider* provider)
{
    if (gClipped)
        gProvider->ApplyCursorClip(nullptr);
    if (gCursorCount < 0)
        gProvider->SetCursorVisible(true);
    if (gProvider != &gNullProvider)
    {
        gProvider->Shutdown();
        delete gProvider;
    }
    gProvider = provider;
    gAppliedMode.reset();
    if (gCursorCount < 0)
        gProvider->SetCursorVisible(false);
    if (gClipped)
        gProvider->ApplyCursorClip(&gClip);
}
} // namespace

bool SelectWindowProvider(WindowProviderKind kind)
{
    if (kind != kWindowProviderNull && kind != kWindowProviderSDL)
    {
        gProviderError = "Unknown window provider.";
        return false;
    }
    // Asking for the current kind succeeds even while windows exist, as the test for windows comes
    // later.
    if (kind == gProvider->Kind())
        return true;
    // Native windows belong to the provider that created them, so a change has to wait until the
    // last window is gone.
    if (!WindowLayer::LiveWindows().empty())
    {
        gProviderError = "The window provider cannot change while windows exist.";
        return false;
    }
    if (kind == kWindowProviderNull)
    {
        SwitchProvider(&gNullProvider);
        return true;
    }
    std::string error;
    // The new provider is created before the old one is given up; on failure the current one stays
    // in use and the error text is kept for GetWindowProviderError.
    Provider* provider = WindowLayer::CreateSDLProvider(&error);
    if (provider == nullptr)
    {
        gProviderError = error;
        return false;
    }
    SwitchProvider(provider);
    return true;
}

WindowProviderKind GetWindowProvider()
{
    return gProvider->Kind();
}

std::string GetWindowProviderError()
{
    return gProviderError;
}

void ResetWindowLayer()
{
    // Native windows go first, while their records still exist. No WM_DESTROY is sent, so window
    // procedures do not run during a reset.
    for (HWND window : WindowLayer::LiveWindows())
        gProvider->DestroyNativeWindow(window);
    if (gClipped)
        gProvider->ApplyCursorClip(nullptr);
    if (gCursorCount < 0)
        gProvider->SetCursorVisible(true);
    gClipped = false;
    gCursorCount = 0;
    {
        std::lock_guard<std::mutex> lock(gLock);
        gLive.clear();
        gWindows.clear();
        gPosted.clear();
        gQuitRequested = false;
        gQuitCode = 0;
        gCloseRequestPending = false;
        gWaitingNative = false;
        gCursorPos = POINT{0, 0};
    }
    gInput.clear();
    // This frees the records of live and destroyed windows alike, so no handle from before the
    // reset may be used afterwards.
    gRecords.clear();
    gClasses.clear();
    gNextAtom = kFirstAtom;
    gFocus = nullptr;
    gActive = nullptr;
    gCapture = nullptr;
    ResetKeyState();
    WindowLayer::ResetIme();
    // Comes after the clip and the cursor count are cleared, so nothing is carried over to the
    // null provider.
    SwitchProvider(&gNullProvider);
    gNullDisplay = NullDisplaySetup();
    gAppliedMode.reset();
    gProviderError.clear();
    SetNativeWindowsOpenGLCapable(true);
    SetLastError(0);
}

HINSTANCE GetModuleHandleW(const wchar_t*)
{
    return &gInstance;
}

// --- Window classes and windows ---

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass)
{
    // A name is required in string form, since the atom is handed out below; the atom test comes
    // before the first character is read because an atom is not a readable address.
    if (windowClass == nullptr || windowClass->lpfnWndProc == nullptr || windowClass->lpszClassName == nullptr ||
        IsAtom(windowClass->lpszClassName) || windowClass->lpszClassName[0] == 0 || windowClass->cbWndExtra < 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER_WINDOW);
        return 0;
    }
    // The comparison ignores ASCII case, so "Main" and "MAIN" count as the same class.
    if (FindClass(windowClass->lpszClassName) != nullptr)
    {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // Atoms of unregistered classes are reused only once the range is exhausted.
    ATOM atom = gNextAtom;
    // The range 0xC000 to 0xFFFF holds 0x4000 atoms, so the probe passes each of them once and
    // ends where it began. The test after the loop then tells a free atom from a full range.
    for (int tries = 0; tries < 0x4000 && FindClass(MAKEINTATOM(atom)) != nullptr; ++tries)
        atom = atom == 0xFFFF ? kFirstAtom : ATOM(atom + 1);
    if (FindClass(MAKEINTATOM(atom)) != nullptr)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY_WINDOW);
        return 0;
    }
    gNextAtom = atom == 0xFFFF ? kFirstAtom : ATOM(atom + 1);
    auto record = std::make_unique<WindowClassRecord>();
    record->name = windowClass->lpszClassName;
    record->atom = atom;
    record->style = windowClass->style;
    record->procedure = windowClass->lpfnWndProc;
    record->extraBytes = windowClass->cbWndExtra;
    record->instance = windowClass->hInstance;
    gClasses.push_back(std::move(record));
    return atom;
}

bool UnregisterClassW(const wchar_t* classNameOrAtom, HINSTANCE)
{
    WindowClassRecord* windowClass = FindClass(classNameOrAtom);
    if (windowClass == nullptr)
    {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return false;
    }
    // Live windows hold a raw pointer to this record and call its procedure, so the record must
    // outlive them.
    if (windowClass->windowCount > 0)
    {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return false;
    }
    gClasses.erase(std::find_if(gClasses.begin(), gClasses.end(),
                                [&](const std::unique_ptr<WindowClassRecord>& r) { return r.get() == windowClass; }));
    return true;
}

HWND CreateWindowExW(DWORD exStyle, const wchar_t* classNameOrAtom, const wchar_t* windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, void*, HINSTANCE instance, void* createParam)
{
    WindowClassRecord* windowClass = FindClass(classNameOrAtom);
    if (windowClass == nullptr)
    {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (parent != nullptr && !WindowLayer::IsLiveWindow(parent))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // CW_USEDEFAULT is replaced for each of the four values separately, and before clamping, which
    // would otherwise alter the marker value.
    POINT position = gProvider->DefaultWindowPosition();
    if (x == CW_USEDEFAULT)
        x = position.x;
    if (y == CW_USEDEFAULT)
        y = position.y;
    if (width == CW_USEDEFAULT)
        width = 640;
    if (height == CW_USEDEFAULT)
        height = 480;
    LONG left = Coordinate(x), top = Coordinate(y);
    width = Extent(width);
    height = Extent(height);

    auto owned = std::make_unique<WindowRecord>();
    HWND window = owned.get();
    window->windowClass = windowClass;
    window->parent = parent;
    // The window starts hidden whatever was asked; ShowInternal sets the bit after WM_CREATE, so
    // that it sees a change and sends WM_SHOWWINDOW.
    window->style = style & ~DWORD(WS_VISIBLE);
    window->exStyle = exStyle;
    window->rect = RECT{left, top, left + width, top + height};
    window->text = windowName ? windowName : L"";
    size_t slot = sizeof(intptr_t);
    // Rounds the byte count up to whole pointer-sized slots: with 8-byte slots, 12 bytes give (12
    // + 7) / 8 = 2. The slots start at zero.
    window->data.assign((size_t(windowClass->extraBytes) + slot - 1) / slot, 0);
    gRecords.push_back(std::move(owned));
    windowClass->windowCount++;

    if (!gProvider->CreateNativeWindow(window))
    {
        // The window has not entered gLive yet, so undoing the count and the class link is enough.
        // The record remains in gRecords as a dead one.
        windowClass->windowCount--;
        window->windowClass = nullptr;
        SetLastError(ERROR_CANNOT_CREATE_WINDOW);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(gLock);
        // Has to precede WM_CREATE, because SendMessageW refuses a handle that is not live.
        gLive.insert(window);
        gWindows.push_back(window);
    }

    CREATESTRUCTW create = {};
    create.lpCreateParams = createParam;
    create.hInstance = instance;
    create.hwndParent = parent;
    create.cx = width;
    create.cy = height;
    create.x = left;
    create.y = top;
    // The handler is shown the style as requested, including WS_VISIBLE, although the record does
    // not carry that bit yet.
    create.style = LONG(style);
    create.lpszName = windowName;
    create.lpszClass = classNameOrAtom;
    create.dwExStyle = exStyle;
    LRESULT created = SendMessageW(window, WM_CREATE, 0, LPARAM(&create));
    // A result of -1 from WM_CREATE refuses the creation. The handler may also have destroyed the
    // window itself, so DestroyWindow runs only if it is still live.
    if (created == -1 || !WindowLayer::IsLiveWindow(window))
    {
        if (WindowLayer::IsLiveWindow(window))
            DestroyWindow(window);
        SetLastError(ERROR_CANNOT_CREATE_WINDOW);
        return nullptr;
    }
    if (style & WS_VISIBLE)
        ShowInternal(window, true, true, SW_SHOW);
    if (!WindowLayer::IsLiveWindow(window))
    {
        SetLastError(ERROR_CANNOT_CREATE_WINDOW);
        return nullptr;
    }
    // Delivers a close request that arrived before a top-level window existed. It is posted, not
    // sent, so the caller has its handle before WM_CLOSE is processed.
    if (parent == nullptr)
    {
        std::lock_guard<std::mutex> lock(gLock);
        if (gCloseRequestPending)
        {
            gCloseRequestPending = false;
            gPosted.push_back(MSG{window, WM_CLOSE, 0, 0, timeGetTime(), gCursorPos});
        }
    }
    gProvider->UpdateFullscreen();
    return window;
}

bool DestroyWindow(HWND window)
{
    if (Live(window) == nullptr)
        return false;
    if (window->destroying)
        return true; // already on its way (called again from its own WM_DESTROY)
    // Set before WM_DESTROY is sent, so a nested call from the handler returns at once and the
    // window is freed a single time.
    window->destroying = true;
    SendMessageW(window, WM_DESTROY, 0, 0);
    // Children go after the parent's WM_DESTROY and before the parent is freed, so a child's own
    // handler still finds a live parent. The list is a copy; the liveness test covers children
    // that went away in the meantime.
    for (HWND child : WindowLayer::LiveWindows())
    {
        if (child->parent == window && WindowLayer::IsLiveWindow(child))
            DestroyWindow(child);
    }
    FreeWindow(window);
    gProvider->UpdateFullscreen();
    return true;
}

bool IsWindow(HWND window)
{
    return WindowLayer::IsLiveWindow(window);
}

// Defaults that lead from one message to the next. Alt+F4 becomes WM_SYSCOMMAND at the top-level
// window, then WM_CLOSE, then DestroyWindow; each step is sent through the window's procedure,
// which can stop the chain by handling the message itself.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!WindowLayer::IsLiveWindow(window))
        return 0;
    switch (message)
    {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4)
            SendMessageW(WindowLayer::TopLevelAncestor(window), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved for the system in Win32, so they are
        // masked before the comparison.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_ACTIVATE:
        // This is how focus follows activation: a procedure that handles WM_ACTIVATE without
        // passing it on has to set the focus itself.
        if (LOWORD(wParam) != WA_INACTIVE)
            SetFocus(window);
        return 0;
    case WM_PAINT:
        // Without this the window would stay invalid and RetrieveMessage would produce WM_PAINT
        // again and again.
        ValidateRect(window, nullptr);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_IME_COMPOSITION:
        return WindowLayer::DefaultImeProcessing(window, message, wParam, lParam);
    default:
        return 0;
    }
}

bool ShowWindow(HWND window, int command)
{
    if (Live(window) == nullptr)
        return false;
    // The return value is the visibility before the call, not success, so it is read before
    // ShowInternal changes it.
    bool wasVisible = IsVisible(window);
    switch (command)
    {
    case SW_HIDE:
        ShowInternal(window, false, false, command);
        break;
    case SW_SHOWNORMAL:
    case SW_SHOW:
    case SW_SHOWDEFAULT:
    case SW_SHOWMAXIMIZED:
    case SW_RESTORE:
        ShowInternal(window, true, true, command);
        break;
    // These commands show the window without activating it, minimizing included.
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
        ShowInternal(window, true, false, command);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER_WINDOW);
        return wasVisible;
    }
    if (WindowLayer::IsLiveWindow(window))
        gProvider->UpdateFullscreen();
    return wasVisible;
}

bool IsWindowVisible(HWND window)
{
    if (!WindowLayer::IsLiveWindow(window))
        return false;
    // A window counts as visible if its own bit and those of its ancestors are set; a shown child
    // of a hidden parent gives false.
    for (HWND w = window; w != nullptr; w = w->parent)
    {
        if (!IsVisible(w))
            return false;
    }
    return true;
}

bool SetWindowTextW(HWND window, const wchar_t* text)
{
    if (Live(window) == nullptr)
        return false;
    window->text = text ? text : L"";
    gProvider->RetitleNativeWindow(window);
    return true;
}

std::string GetWindowTextUTF8(HWND window)
{
    if (Live(window) == nullptr)
        return std::string();
    return WideTextToUTF8Replacing(window->text.c_str());
}

bool GetClientRect(HWND window, RECT* rect)
{
    if (Live(window) == nullptr)
        return false;
    if (rect == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER_WINDOW);
        return false;
    }
    POINT size = WindowLayer::ClientSize(window);
    *rect = RECT{0, 0, size.x, size.y};
    return true;
}

bool GetWindowRect(HWND window, RECT* rect)
{
    if (Live(window) == nullptr)
        return false;
    if (rect == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER_WINDOW);
        return false;
    }
    *rect = ScreenWindowRect(window);
    return true;
}

// Grows a client rect into a window rect by the fixed frame of this layer. With caption and thick
// frame, {0, 0, 800, 600} becomes {-8, -31, 808, 608}. FrameInsets depends on these numbers, so
// the client size, origins and hit tests change with them.
bool AdjustWindowRectEx(RECT* rect, DWORD style, bool, DWORD)
{
    if (rect == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER_WINDOW);
        return false;
    }
    LONG side = 0, top = 0, bottom = 0;
    // In Win32 WS_CAPTION is made of two bits, one of which is WS_BORDER, so the whole mask is
    // compared; a window with a border alone gets no caption.
    if ((style & WS_CAPTION) == WS_CAPTION)
    {
        side += 3;
        top += 26;
        bottom += 3;
    }
    if (style & WS_THICKFRAME)
    {
        side += 5;
        top += 5;
        bottom += 5;
    }
    rect->left = Saturate(int64_t(rect->left) - side);
    rect->right = Saturate(int64_t(rect->right) + side);
    rect->top = Saturate(int64_t(rect->top) - top);
    rect->bottom = Saturate(int64_t(rect->bottom) + bottom);
    return true;
}

bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    if (Live(window) == nullptr)
        return false;
    bool restyle = (flags & SWP_FRAMECHANGED) != 0;
    if (!(flags & SWP_NOZORDER))
    {
        // Of the z-order only the topmost bit is tracked. Setting it to the value it already has
        // does not cause a restyle.
        DWORD before = window->exStyle;
        if (insertAfter == HWND_TOPMOST)
            window->exStyle |= WS_EX_TOPMOST;
        else if (insertAfter == HWND_NOTOPMOST)
            window->exStyle &= ~DWORD(WS_EX_TOPMOST);
        restyle = restyle || before != window->exStyle;
    }
    // Taken before rect changes, since it decides further down whether the window is told of a new
    // client size.
    POINT oldClient = WindowLayer::ClientSize(window);
    RECT oldRect = window->rect;
    RECT rect = window->rect;
    if (!(flags & SWP_NOMOVE))
    {
        LONG left = Coordinate(x), top = Coordinate(y);
        // Width and Height read the old edges, so right and bottom are computed before left and
        // top are replaced.
        rect.right = left + Width(rect);
        rect.bottom = top + Height(rect);
        rect.left = left;
        rect.top = top;
    }
    if (!(flags & SWP_NOSIZE))
    {
        rect.right = rect.left + Extent(width);
        rect.bottom = rect.top + Extent(height);
    }
    window->rect = rect;
    // The new rect is already stored here, so the provider finds the final geometry in the record,
    // and the restyle comes before the placement.
    if (restyle)
        gProvider->RestyleNativeWindow(window);
    POINT newClient = WindowLayer::ClientSize(window);
    bool placed = rect.left != oldRect.left || rect.top != oldRect.top || rect.right != oldRect.right ||
                  rect.bottom != oldRect.bottom;
    if (placed || restyle)
        gProvider->PlaceNativeWindow(window);
    if (newClient.x != oldClient.x || newClient.y != oldClient.y)
    {
        // A minimized window is marked for repainting but gets no WM_SIZE now; that follows when
        // it is restored.
        window->invalid = true;
        if (!window->minimized)
            SendSize(window, SIZE_RESTORED);
        // The position has been changed by now, so the call counts as a success even if the
        // WM_SIZE handler destroyed the window.
        if (!WindowLayer::IsLiveWindow(window))
            return true;
    }
    if (flags & SWP_SHOWWINDOW)
        ShowInternal(window, true, !(flags & SWP_NOACTIVATE), (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    else if (flags & SWP_HIDEWINDOW)
        ShowInternal(window, false, false, SW_HIDE);
    gProvider->UpdateFullscreen();
    return true;
}

// Zero is a legal stored value as well as the result of a failure. The last error is therefore
// cleared on success, and a caller can tell the two apart by GetLastError.
intptr_t GetWindowLongPtrW(HWND window, int index)
{
    if (Live(window) == nullptr)
        return 0;
    intptr_t value = 0;
    switch (index)
    {
    case GWL_STYLE:
        value = intptr_t(window->style);
        break;
    case GWL_EXSTYLE:
        value = intptr_t(window->exStyle);
        break;
    case GWLP_USERDATA:
        value = window->userData;
        break;
    default:
        // Indexes are byte offsets on slot boundaries: with 16 extra bytes and 8-byte slots, 0 and
        // 8 are accepted, 4 and 16 refused.
        if (index < 0 || index % int(sizeof(intptr_t)) != 0 || index >= window->windowClass->extraBytes)
        {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        value = window->data[size_t(index) / sizeof(intptr_t)];
        break;
    }
    SetLastError(0);
    return value;
}

// Changes the record alone. RestyleNativeWindow is called from SetWindowPos, which a caller has to
// invoke with SWP_FRAMECHANGED for a new style. The client size follows at once, because it is
// computed from the style.
intptr_t SetWindowLongPtrW(HWND window, int index, intptr_t value)
{
    if (Live(window) == nullptr)
        return 0;
    intptr_t previous = 0;
    switch (index)
    {
    case GWL_STYLE:
        previous = intptr_t(window->style);
        // Visibility changes only through ShowWindow and SetWindowPos.
        window->style = (DWORD(value) & ~DWORD(WS_VISIBLE)) | (window->style & WS_VISIBLE);
        break;
    case GWL_EXSTYLE:
        previous = intptr_t(window->exStyle);
        window->exStyle = DWORD(value);
        break;
    case GWLP_USERDATA:
        previous = window->userData;
        window->userData = value;
        break;
    default:
        if (index < 0 || index % int(sizeof(intptr_t)) != 0 || index >= window->windowClass->extraBytes)
        {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        previous = window->data[size_t(index) / sizeof(intptr_t)];
        window->data[size_t(index) / sizeof(intptr_t)] = value;
        break;
    }
    SetLastError(0);
    return previous;
}

HWND SetFocus(HWND window)
{
    if (window != nullptr && Live(window) == nullptr)
        return nullptr;
    // Null for no previous focus; the same value is returned when the given handle is not live.
    HWND previous = WindowLayer::IsLiveWindow(gFocus) ? gFocus : nullptr;
    if (previous == window)
        return previous;
    // The focus moves before the messages go out, so GetFocus called from the WM_KILLFOCUS handler
    // gives the new window.
    gFocus = window;
    if (previous != nullptr)
        SendMessageW(previous, WM_KILLFOCUS, WPARAM(window), 0);
    // The WM_KILLFOCUS handler may have moved the focus elsewhere or destroyed the window; in both
    // cases gFocus no longer equals it and WM_SETFOCUS is skipped.
    if (window != nullptr && gFocus == window)
        SendMessageW(window, WM_SETFOCUS, WPARAM(previous), 0);
    return previous;
}

HWND GetFocus()
{
    return WindowLayer::IsLiveWindow(gFocus) ? gFocus : nullptr;
}

bool SetForegroundWindow(HWND window)
{
    if (Live(window) == nullptr)
        return false;
    HWND top = WindowLayer::TopLevelAncestor(window);
    SetWindowActivation(top, true);
    // Activation runs window procedures, which may destroy the window before it can be raised.
    if (WindowLayer::IsLiveWindow(top))
        gProvider->RaiseNativeWindow(top);
    return true;
}

HWND GetForegroundWindow()
{
    return GetActiveWindow();
}

HWND GetActiveWindow()
{
    return WindowLayer::IsLiveWindow(gActive) ? gActive : nullptr;
}

HWND SetCapture(HWND window)
{
    HWND previous = GetCapture();
    if (window != nullptr && Live(window) == nullptr)
        return previous;
    // Changed before WM_CAPTURECHANGED is sent, so the old holder's handler already sees the new
    // owner. Capturing again with the same window sends nothing.
    gCapture = window;
    if (previous != nullptr && previous != window)
        SendMessageW(previous, WM_CAPTURECHANGED, 0, LPARAM(window));
    return previous;
}

bool ReleaseCapture()
{
    HWND previous = GetCapture();
    // Cleared first, so that GetCapture returns null inside the handler, and a nested
    // ReleaseCapture sends no second message.
    gCapture = nullptr;
    if (previous != nullptr)
        SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND GetCapture()
{
    return WindowLayer::IsLiveWindow(gCapture) ? gCapture : nullptr;
}

HWND GetAncestor(HWND window, UINT flags)
{
    if (!WindowLayer::IsLiveWindow(window))
        return nullptr;
    switch (flags)
    {
    case GA_PARENT:
        return window->parent;
    // The record links a window to its parent only, so both root queries climb the same chain and
    // give the same answer.
    case GA_ROOT:
    case GA_ROOTOWNER:
        return WindowLayer::TopLevelAncestor(window);
    default:
        return nullptr;
    }
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId)
{
    const bool live = WindowLayer::IsLiveWindow(window);
    if (processId != nullptr)
        *processId = live ? GetCurrentProcessId() : 0;
    return live ? DWORD(gettid()) : 0;
}

DWORD GetCurrentProcessId()
{
    return DWORD(getpid());
}

// Activation applies to the top-level ancestor of the given window. The old window is told first,
// then the new one, and both sends may run code that destroys either of them.
void SetWindowActivation(HWND window, bool active)
{
    if (!WindowLayer::IsLiveWindow(window))
        return;
    if (active)
    {
        window = WindowLayer::TopLevelAncestor(window);
        HWND previous = GetActiveWindow();
        if (previous == window)
            return;
        if (previous != nullptr)
        {
            // No window is active while the old one handles WA_INACTIVE; its focus is not taken
            // away here but moves when the new window sets its own.
            gActive = nullptr;
            SendMessageW(previous, WM_ACTIVATE, WPARAM(WA_INACTIVE) | (previous->minimized ? 0x10000 : 0),
                         LPARAM(window));
        }
        if (!WindowLayer::IsLiveWindow(window))
            return;
        gActive = window;
        // The high word tells whether the window is minimized. The previous window is named only
        // if its handler left it alive.
        SendMessageW(window, WM_ACTIVATE, WPARAM(WA_ACTIVE) | (window->minimized ? 0x10000 : 0),
                     WindowLayer::IsLiveWindow(previous) ? LPARAM(previous) : 0);
        return;
    }
    // Deactivation compares the handle as given, without climbing to the top level, so a child or
    // a window that is not active changes nothing.
    if (GetActiveWindow() != window)
        return;
    gActive = nullptr;
    SendMessageW(window, WM_ACTIVATE, WPARAM(WA_INACTIVE) | (window->minimized ? 0x10000 : 0), 0);
    HWND focus = GetFocus();
    // With no successor the focus is cleared, but only if it lies in the window that lost
    // activation; its holder gets WM_KILLFOCUS.
    if (focus != nullptr && WindowLayer::IsLiveWindow(window) && WindowLayer::IsSelfOrDescendant(focus, window))
        SetFocus(nullptr);
}

// The rect is ignored: a window is invalid as a whole or not at all. A null window invalidates the
// live windows together.
bool InvalidateRect(HWND window, const RECT*, bool)
{
    if (window == nullptr)
    {
        for (HWND each : WindowLayer::LiveWindows())
            each->invalid = true;
        return true;
    }
    if (Live(window) == nullptr)
        return false;
    window->invalid = true;
    return true;
}

bool ValidateRect(HWND window, const RECT*)
{
    if (Live(window) == nullptr)
        return false;
    window->invalid = false;
    return true;
}

// --- Messages ---

bool PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove)
{
    if (message == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER_WINDOW);
        return false;
    }
    if (window != nullptr && Live(window) == nullptr)
        return false;
    // Native events are turned into queued messages before the search, so input that has already
    // happened is found in this same call.
    gProvider->PumpEvents();
    return RetrieveMessage(message, window, filterMin, filterMax, (remove & PM_REMOVE) != 0);
}

int GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax)
{
    if (message == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER_WINDOW);
        return -1;
    }
    for (;;)
    {
        // Checked on each turn, because the window used as the filter may disappear while events
        // are pumped; waiting for its messages would then not end.
        if (window != nullptr && Live(window) == nullptr)
            return -1;
        gProvider->PumpEvents();
        // WM_QUIT gives 0, which ends the usual message loop, and the quit request is consumed by
        // it.
        if (RetrieveMessage(message, window, filterMin, filterMax, true))
            return message->message == WM_QUIT ? 0 : 1;
        // Reached when nothing matched. The wait returns no message itself; the loop pumps and
        // searches again.
        gProvider->WaitForMessages(window, filterMin, filterMax);
    }
}

// The character a key-down of a control key gives (0 for none): the plain column, and with
// Control alone the control column of the standard layout (Control+Tab gives none). Printable
// characters come from the provider's text events instead.
namespace
{
uint16_t ControlKeyCharacter(WPARAM virtualKey)
{
    // A negative state means that the key is down, as the high bit of the 16-bit value is set.
    const bool control = GetKeyState(VK_CONTROL) < 0;
    if (control && (GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_MENU) < 0))
        return 0;
    switch (virtualKey)
    {
    // Backspace gives 0x08, and 0x7F with Control; Control together with Shift or Alt has already
    // returned 0 above.
    case VK_BACK:
        return control ? 0x7F : 0x08;
    case VK_TAB:
        return control ? 0 : 0x09;
    case VK_RETURN:
        return control ? 0x0A : 0x0D;
    case VK_ESCAPE:
        return 0x1B;
    default:
        return 0;
    }
}
} // namespace

bool TranslateMessage(const MSG* message)
{
    if (message == nullptr)
        return false;
    UINT m = message->message;
    // WM_SYSKEYDOWN gives no character, so Alt with Enter or Tab produces no WM_CHAR here.
    if (m == WM_KEYDOWN)
    {
        // The character is posted, and posted messages are retrieved before input, so it arrives
        // ahead of key messages still waiting in gInput.
        if (uint16_t character = ControlKeyCharacter(message->wParam))
            PostMessageW(message->hwnd, WM_CHAR, character, message->lParam);
    }
    // True tells that this was a key message, whether or not a character was posted.
    return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
}

LRESULT DispatchMessageW(const MSG* message)
{
    // A message can outlive its window between retrieval and dispatch, and thread messages have no
    // window; both are ignored with 0.
    if (message == nullptr || !WindowLayer::IsLiveWindow(message->hwnd))
        return 0;
    return message->hwnd->windowClass->procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

bool PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(gLock);
        // Looks in gLive directly because gLock is held. A null window is accepted: the message is
        // queued without a target and is found by a retrieval without a window filter.
        if (window != nullptr && gLive.count(window) == 0)
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        gPosted.push_back(MSG{window, message, wParam, lParam, timeGetTime(), gCursorPos});
        wake = gWaitingNative;
    }
    gPostedSignal.notify_all();
    // Called after the lock is released; needed when the owning thread sleeps in the native wait,
    // which gPostedSignal does not reach.
    if (wake)
        WindowLayer::WakeSDLWait();
    return true;
}

// Calls the procedure directly on the calling thread and returns its result, bypassing the queue.
// The procedure may call back into this layer, so no caller may hold gLock, and the window may be
// gone on return.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (Live(window) == nullptr)
        return 0;
    return window->windowClass->procedure(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode)
{
    {
        std::lock_guard<std::mutex> lock(gLock);
        gQuitRequested = true;
        gQuitCode = exitCode;
    }
    gPostedSignal.notify_all();
}

// --- Cursor ---

int ShowCursor(bool show)
{
    bool wasShown = gCursorCount >= 0;
    // Calls nest: from 0, two hides give -2, and the cursor reappears with the second show. The
    // provider is called on the steps from 0 to -1 and from -1 to 0.
    gCursorCount += show ? 1 : -1;
    bool shown = gCursorCount >= 0;
    if (shown != wasShown)
        gProvider->SetCursorVisible(shown);
    return gCursorCount;
}

bool SetCursorPos(int x, int y)
{
    // The point is clamped to the clip, or else to the virtual screen, so a position outside is
    // moved to the nearest edge and not refused.
    POINT point = ClampIntoRect(POINT{x, y}, CursorLimits());
    SetCursorPosLocked(point);
    gProvider->WarpCursor(point);
    return true;
}

bool GetCursorPos(POINT* point)
{
    if (point == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER_WINDOW);
        return false;
    }
    POINT native;
    // A provider that cannot tell the position returns false, and the last stored one is used. The
    // native value is stored too, so messages queued later carry it.
    if (gProvider->QueryCursorPos(&native))
        SetCursorPosLocked(ClampIntoRect(native, CursorLimits()));
    std::lock_guard<std::mutex> lock(gLock);
    *point = gCursorPos;
    return true;
}

bool ClipCursor(const RECT* rect)
{
    if (rect == nullptr)
    {
        if (gClipped)
        {
            gClipped = false;
            gProvider->ApplyCursorClip(nullptr);
        }
        return true;
    }
    RECT clip = *rect;
    // A rect with its edges reversed becomes empty at its left or top edge, for example left 100
    // and right 50 give right 100, which pins the cursor to that coordinate.
    clip.right = std::max(clip.left, clip.right);
    clip.bottom = std::max(clip.top, clip.bottom);
    gClipped = true;
    gClip = clip;
    POINT before;
    {
        std::lock_guard<std::mutex> lock(gLock);
        before = gCursorPos;
    }
    POINT inside = ClampIntoRect(before, clip);
    SetCursorPosLocked(inside);
    // The native clip is applied before the cursor is moved, and the move is made only if the old
    // position lay outside.
    gProvider->ApplyCursorClip(&gClip);
    if (inside.x != before.x || inside.y != before.y)
        gProvider->WarpCursor(inside);
    return true;
}

bool GetClipCursor(RECT* rect)
{
    if (rect == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER_WINDOW);
        return false;
    }
    *rect = CursorLimits();
    return true;
}

namespace
{
// Moves a point between screen and client coordinates (sign -1: into the client area).
bool OffsetByClientOrigin(HWND window, POINT* point, int sign)
{
    if (Live(window) == nullptr)
        return false;
    if (point == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER_WINDOW);
        return false;
    }
    POINT origin = WindowLayer::ClientOriginInScreen(window);
    // With a client origin of (103, 76), the screen point (110, 80) becomes (7, 4), and sign 1
    // takes it back. The sum is made in 64 bits and then saturated.
    point->x = Saturate(int64_t(point->x) + sign * int64_t(origin.x));
    point->y = Saturate(int64_t(point->y) + sign * int64_t(origin.y));
    return true;
}
}

bool ScreenToClient(HWND window, POINT* point)
{
    return OffsetByClientOrigin(window, point, -1);
}

bool ClientToScreen(HWND window, POINT* point)
{
    return OffsetByClientOrigin(window, point, 1);
}

// --- Display ---

int GetSystemMetrics(int index)
{
    // Metrics follow an applied mode: after a change to 800x600 the screen width reads 800.
    DisplayMode current = CurrentMode();
    switch (index)
    {
    case SM_CXSCREEN:
        return current.width;
    case SM_CYSCREEN:
        return current.height;
    case SM_XVIRTUALSCREEN:
        return gProvider->VirtualScreen(current).left;
    case SM_YVIRTUALSCREEN:
        return gProvider->VirtualScreen(current).top;
    case SM_CXVIRTUALSCREEN:
        return Width(gProvider->VirtualScreen(current));
    case SM_CYVIRTUALSCREEN:
        return Height(gProvider->VirtualScreen(current));
    case SM_CMONITORS:
        return gProvider->MonitorCount();
    default:
        return 0;
    }
}

HDC GetDC(HWND)
{
    // One context stands for the whole screen whatever window is given, so nothing is allocated
    // and ReleaseDC only checks the handle.
    return &gScreenDC;
}

int ReleaseDC(HWND, HDC dc)
{
    return dc == &gScreenDC ? 1 : 0;
}

int GetDeviceCaps(HDC dc, int index)
{
    if (dc != &gScreenDC)
        return 0;
    DisplayMode current = CurrentMode();
    switch (index)
    {
    case HORZRES:
        return current.width;
    case VERTRES:
        return current.height;
    case BITSPIXEL:
        return current.bitsPerPixel;
    case PLANES:
        return 1;
    case VREFRESH:
        return current.refreshRate;
    default:
        return 0;
    }
}

bool EnumDisplaySettingsA(const char*, DWORD modeIndex, DEVMODEA* mode)
{
    if (mode == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER_WINDOW);
        return false;
    }
    DisplayMode found;
    if (modeIndex == ENUM_CURRENT_SETTINGS)
        found = CurrentMode();
    else if (modeIndex == ENUM_REGISTRY_SETTINGS)
        found = gProvider->DesktopMode();
    else
    {
        std::vector<DisplayMode> modes = gProvider->DisplayModes();
        // Callers count the index up from 0 until this returns false, so the end of the list sets
        // no error.
        if (modeIndex >= modes.size())
            return false;
        found = modes[modeIndex];
    }
    mode->dmSize = uint16_t(sizeof(DEVMODEA));
    mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    mode->dmBitsPerPel = DWORD(found.bitsPerPixel);
    mode->dmPelsWidth = DWORD(found.width);
    mode->dmPelsHeight = DWORD(found.height);
    mode->dmDisplayFrequency = DWORD(found.refreshRate);
    return true;
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags)
{
    // A null mode means back to the desktop mode. A test of that changes nothing and succeeds.
    if (mode == nullptr)
    {
        if (flags & CDS_TEST)
            return DISP_CHANGE_SUCCESSFUL;
        gAppliedMode.reset();
        gProvider->ApplyDisplayMode();
        return DISP_CHANGE_SUCCESSFUL;
    }
    DisplayMode current = CurrentMode();
    // Fields that the request does not name keep their current values; a request for 800x600 alone
    // therefore looks for the present colour depth.
    DisplayMode wanted = current;
    if (mode->dmFields & DM_PELSWIDTH)
        wanted.width = int(mode->dmPelsWidth);
    if (mode->dmFields & DM_PELSHEIGHT)
        wanted.height = int(mode->dmPelsHeight);
    if (mode->dmFields & DM_BITSPERPEL)
        wanted.bitsPerPixel = int(mode->dmBitsPerPel);
    // A refresh rate not named, or 0 or 1 (the hardware default), takes the current one when the
    // display lists it, else the first listed; a listed rate of 0 (unknown) accepts any.
    bool anyRefresh = !(mode->dmFields & DM_DISPLAYFREQUENCY) || mode->dmDisplayFrequency <= 1;
    if (!anyRefresh)
        wanted.refreshRate = int(mode->dmDisplayFrequency);
    std::optional<DisplayMode> match;
    for (const DisplayMode& listed : gProvider->DisplayModes())
    {
        if (listed.width != wanted.width || listed.height != wanted.height || listed.bitsPerPixel != wanted.bitsPerPixel)
            continue;
        if (listed.refreshRate == wanted.refreshRate)
        {
            // An exact rate ends the search, while another acceptable entry is only remembered.
            // With 60, 75 and 85 listed, 75 current and no rate named, 60 is kept first and then
            // replaced by 75.
            match = listed;
            break;
        }
        if ((anyRefresh || listed.refreshRate == 0) && !match)
            match = listed;
    }
    if (!match)
        return DISP_CHANGE_BADMODE;
    // A test stops after the match, so the mode is checked against the list but not tried on the
    // display.
    if (flags & CDS_TEST)
        return DISP_CHANGE_SUCCESSFUL;
    std::optional<DisplayMode> previous = gAppliedMode;
    // Stored before the call, because the provider takes the mode to apply from
    // GetAppliedDisplayMode.
    gAppliedMode = *match;
    LONG result = gProvider->ApplyDisplayMode();
    if (result != DISP_CHANGE_SUCCESSFUL)
    {
        // On failure the earlier mode is put back and applied again, and the caller gets the code
        // of the first attempt.
        gAppliedMode = previous;
        gProvider->ApplyDisplayMode();
    }
    return result;
}

void SetNullDisplay(const NullDisplaySetup& setup)
{
    gNullDisplay = setup;
    // A mode applied from the old setup may not exist in the new one. While another provider is in
    // use, its applied mode is left alone.
    if (gProvider == &gNullProvider)
        gAppliedMode.reset();
}

void* GetNativeWindow(HWND window)
{
    // Null for a dead handle as well as for a window to which the provider gave no native object.
    return WindowLayer::IsLiveWindow(window) ? window->native : nullptr;
}

namespace
{
bool gNativeWindowsOpenGLCapable = true;
}

void SetNativeWindowsOpenGLCapable(bool capable)
{
    gNativeWindowsOpenGLCapable = capable;
}

bool AreNativeWindowsOpenGLCapable()
{
    return gNativeWindowsOpenGLCapable;
}
