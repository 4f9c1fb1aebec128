// The SDL provider: one SDL window per top-level window with a non-zero style, SDL events
// translated into messages (SDLEventTranslation), SDL's display modes of display 0.

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "Platform/Windows/Ime.h"
#include "Platform/Windows/InputDevices.h"
#include "Platform/Windows/SDLEventTranslation.h"
#include "Platform/Windows/WindowInternal.h"

namespace
{
using WindowLayer::DisplayMode;

// The registered SDL event type that only wakes a blocked wait (0 while SDL is not running).
std::atomic<Uint32> gWakeEventType{0};

// Requests sent to SDL whose echo events have not come back yet: an echo is not a change made
// by the system, so it must not move the window back to an older state.
struct PendingEchoes
{
    // Oldest request first; Expect caps it at 16 entries by dropping the oldest.
    std::deque<std::pair<int, int>> values;

    // Call it just before the SDL request. A repeat of the newest entry is not stored twice, so
    // two equal requests in a row wait for a single echo.
    void Expect(int a, int b)
    {
        if (!values.empty() && values.back() == std::make_pair(a, b))
            return;
        values.emplace_back(a, b);
        if (values.size() > 16)
            values.pop_front();
    }
    // True when (a, b) is an echo of a request (dropping it and the older ones).
    bool Consume(int a, int b, int currentA, int currentB)
    {
        // The event matches what the record already says, so there is nothing to apply and older
        // requests no longer matter. Example: 640x480 and then 800x600 were requested and the
        // record holds 800x600. The echo 640x480 is found in the list and dropped; the echo
        // 800x600 ends here and empties the list.
        if (a == currentA && b == currentB)
        {
            values.clear();
            return true;
        }
        auto it = std::find(values.begin(), values.end(), std::make_pair(a, b));
        if (it == values.end())
        {
            // A value nobody asked for is a real change by the user or the system. It overrides
            // the outstanding requests, so they are forgotten and the caller applies the event.
            values.clear();
            return false;
        }
        // Requests before the match are dropped as well, since SDL may merge several changes into
        // one event and their echoes would never come.
        values.erase(values.begin(), it + 1);
        return true;
    }
};

// What the provider keeps for each native window, beyond the SDL_Window pointer stored in the
// record.
struct NativeWindow
{
    SDL_Window* sdl = nullptr;
    PendingEchoes sizes;
    PendingEchoes origins;
    // Set only after SDL accepted full screen. While it is set, PlaceNativeWindow does nothing and
    // move events are ignored.
    bool fullscreen = false;
    // Meaningful only while fullscreen is true.
    DisplayMode fullscreenMode; // the mode full screen runs at
};

// SDL_PIXELFORMAT_RGB888 has 24 bits in 4 bytes and gives 32; SDL_PIXELFORMAT_RGB24 has 3 bytes
// and stays at 24.
int BitsPerPixel(Uint32 format)
{
    int bits = int(SDL_BITSPERPIXEL(format));
    if (bits == 24 && SDL_BYTESPERPIXEL(format) == 4)
        bits = 32; // 24 bits of colour in 32-bit pixels, as Windows reports them
    return bits;
}

// Both the mode list and FindSDLMode convert through here, so a mode taken from the list compares
// equal again when it is looked up.
DisplayMode ToMode(const SDL_DisplayMode& mode)
{
    return DisplayMode{mode.w, mode.h, BitsPerPixel(mode.format), mode.refresh_rate};
}

// Events can still be queued for a window that is already gone, so the ID must be known and the
// handle live before anything dereferences it.
HWND TopLevelFromEventWindow(Uint32 windowID, const std::unordered_map<Uint32, HWND>& windows)
{
    auto it = windows.find(windowID);
    if (it == windows.end() || !WindowLayer::IsLiveWindow(it->second))
        return nullptr;
    return it->second;
}

// Each event type keeps its window ID in a different member of the union, so it has to be read by
// type. SDL never gives a window the ID 0, so the default makes the lookup fail and HandleEvent
// stops there.
Uint32 EventWindowID(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return event.key.windowID;
    case SDL_TEXTINPUT:
        return event.text.windowID;
    case SDL_TEXTEDITING:
        return event.edit.windowID;
    case SDL_MOUSEMOTION:
        return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return event.button.windowID;
    case SDL_MOUSEWHEEL:
        return event.wheel.windowID;
    case SDL_WINDOWEVENT:
        return event.window.windowID;
    default:
        return 0;
    }
}

// Keeps the SDL windows in step with the window records in both directions: the overrides push
// record changes to SDL, and HandleEvent turns SDL events into messages and record updates.
// Changes pushed out are noted in PendingEchoes, so that their events do not come back as new
// changes.
class SDLProvider : public WindowLayer::Provider
{
public:
    WindowProviderKind Kind() const override { return kWindowProviderSDL; }

    void Shutdown() override
    {
        // The windows go before the video subsystem they belong to.
        for (auto& entry : m_Native)
            SDL_DestroyWindow(entry.second.sdl);
        m_Native.clear();
        m_ByID.clear();
        // With the type at 0, later WakeSDLWait calls return without pushing an event.
        gWakeEventType = 0;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // SDL's process-wide helpers (its D-Bus connection) go only with SDL_Quit: when no other
        // part of the program keeps an SDL subsystem running, end SDL entirely.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
            SDL_Quit();
    }

    POINT DefaultWindowPosition() override
    {
        // Centred on the first display for the default 640 x 480.
        SDL_Rect bounds;
        // On a 1920 x 1080 display at (0, 0) this gives (640, 300). On a display smaller than 640
        // x 480 the offset stays at 0, so the window's top left corner remains on the display.
        if (SDL_GetDisplayBounds(0, &bounds) != 0)
            return POINT{0, 0};
        return POINT{bounds.x + std::max(0, (bounds.w - 640) / 2), bounds.y + std::max(0, (bounds.h - 480) / 2)};
    }

    // The SDL window starts hidden and appears through ShowNativeWindow. SDL positions and sizes
    // the client area, whereas the record's rectangle includes the frame, hence the conversions.
    bool CreateNativeWindow(HWND window) override
    {
        // Children and windows without a style live only in the record. That counts as success,
        // not as a failed creation.
        if (window->parent != nullptr || window->style == 0)
            return true;
        POINT origin = WindowLayer::ClientOriginInScreen(window);
        POINT size = WindowLayer::ClientSize(window);
        Uint32 flags = SDL_WINDOW_HIDDEN | StyleFlags(window);
        std::string title = WideTextToUTF8Replacing(window->text.c_str());
        // An empty client area still gets a 1 x 1 native window. PlaceNativeWindow and the resize
        // handling raise sizes to 1 in the same way, so their comparisons agree with what SDL was
        // given.
        int width = std::max<int>(1, size.x), height = std::max<int>(1, size.y);
        // OpenGL-capable when the system allows, so that a GL context can be made for it later.
        SDL_Window* sdl = nullptr;
        if (AreNativeWindowsOpenGLCapable())
            sdl = SDL_CreateWindow(title.c_str(), origin.x, origin.y, width, height, flags | SDL_WINDOW_OPENGL);
        // Reached when OpenGL is not available and also when the OpenGL attempt failed; a plain
        // window is better than none.
        if (sdl == nullptr)
            sdl = SDL_CreateWindow(title.c_str(), origin.x, origin.y, width, height, flags);
        if (sdl == nullptr)
            return false;
        window->native = sdl;
        // Events name their window only by SDL's ID, so HandleEvent finds the record through this
        // map.
        m_ByID[SDL_GetWindowID(sdl)] = window;
        m_Native[window].sdl = sdl;
        return true;
    }

    void DestroyNativeWindow(HWND window) override
    {
        auto it = m_Native.find(window);
        if (it == m_Native.end())
            return;
        // The clip must not outlive its window, or the next ApplyCursorClip would pass a destroyed
        // window to SDL.
        if (m_ClipWindow == it->second.sdl)
            m_ClipWindow = nullptr;
        // The ID has to be read while the SDL window still exists.
        m_ByID.erase(SDL_GetWindowID(it->second.sdl));
        SDL_DestroyWindow(it->second.sdl);
        m_Native.erase(it);
    }

    // Works on the native window only. Windows without one are skipped, as in the other calls
    // here.
    void ShowNativeWindow(HWND window, int command) override
    {
        SDL_Window* sdl = Native(window);
        if (sdl == nullptr)
            return;
        switch (command)
        {
        case SW_HIDE:
            SDL_HideWindow(sdl);
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            // Shown first because the window may still be hidden, as it is after creation;
            // minimising alone would not make it visible.
            SDL_ShowWindow(sdl);
            SDL_MinimizeWindow(sdl);
            break;
        case SW_SHOWMAXIMIZED:
            SDL_ShowWindow(sdl);
            SDL_MaximizeWindow(sdl);
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOWDEFAULT:
            SDL_ShowWindow(sdl);
            // Restoring is asked for only when there is a minimised or maximised state to leave.
            if (SDL_GetWindowFlags(sdl) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED))
                SDL_RestoreWindow(sdl);
            break;
        // The remaining commands show the window without touching its minimised or maximised
        // state.
        default:
            SDL_ShowWindow(sdl);
            break;
        }
    }

    void RaiseNativeWindow(HWND window) override
    {
        if (SDL_Window* sdl = Native(window))
            SDL_RaiseWindow(sdl);
    }

    // Moves and sizes the SDL window to match the record. In full screen the display mode decides
    // the size, so the call is skipped; UpdateFullscreen calls it again after leaving, which
    // applies any rectangle change made meanwhile.
    void PlaceNativeWindow(HWND window) override
    {
        auto it = m_Native.find(window);
        if (it == m_Native.end() || it->second.fullscreen)
            return;
        POINT origin = WindowLayer::ClientOriginInScreen(window);
        POINT size = WindowLayer::ClientSize(window);
        int width = std::max<int>(1, size.x), height = std::max<int>(1, size.y);
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(it->second.sdl, &x, &y);
        SDL_GetWindowSize(it->second.sdl, &w, &h);
        // Only a real difference is requested. A request for the present position may bring no
        // event, and the expectation left behind could later swallow a genuine move to that spot.
        if (x != origin.x || y != origin.y)
        {
            it->second.origins.Expect(origin.x, origin.y);
            SDL_SetWindowPosition(it->second.sdl, origin.x, origin.y);
        }
        if (w != width || h != height)
        {
            it->second.sizes.Expect(width, height);
            SDL_SetWindowSize(it->second.sdl, width, height);
        }
    }

    // Uses the same mapping as creation, so a restyled window ends up with the same border,
    // resizing and topmost state as one created with that style.
    void RestyleNativeWindow(HWND window) override
    {
        SDL_Window* sdl = Native(window);
        if (sdl == nullptr)
            return;
        Uint32 flags = StyleFlags(window);
        SDL_SetWindowBordered(sdl, (flags & SDL_WINDOW_BORDERLESS) ? SDL_FALSE : SDL_TRUE);
        SDL_SetWindowResizable(sdl, (flags & SDL_WINDOW_RESIZABLE) ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowAlwaysOnTop(sdl, (flags & SDL_WINDOW_ALWAYS_ON_TOP) ? SDL_TRUE : SDL_FALSE);
    }

    void RetitleNativeWindow(HWND window) override
    {
        if (SDL_Window* sdl = Native(window))
            SDL_SetWindowTitle(sdl, WideTextToUTF8Replacing(window->text.c_str()).c_str());
    }

    // When no mode is applied or no window qualifies, target stays null and the loop only takes
    // windows out of full screen. The result is then still true.
    bool UpdateFullscreen() override
    {
        // The applied mode goes to the first top-level window that is a topmost popup.
        const DisplayMode* mode = WindowLayer::GetAppliedDisplayMode();
        HWND target = nullptr;
        if (mode != nullptr)
        {
            // LiveWindows is in creation order, so the oldest matching window wins when there are
            // several.
            for (HWND window : WindowLayer::LiveWindows())
            {
                if (m_Native.count(window) && (window->style & WS_POPUP) && (window->exStyle & WS_EX_TOPMOST))
                {
                    target = window;
                    break;
                }
            }
        }
        bool ok = true;
        for (auto& entry : m_Native)
        {
            NativeWindow& native = entry.second;
            if (entry.first == target)
            {
                // Already running at this mode; asking again could switch the display for nothing.
                if (native.fullscreen && native.fullscreenMode == *mode)
                    continue;
                SDL_DisplayMode sdlMode;
                // The steps depend on each other: the mode must exist on display 0 and be set on
                // the window before full screen starts, because SDL uses the window's mode when it
                // switches. A failure at any step leaves the stored state as it was.
                if (!FindSDLMode(*mode, &sdlMode) || SDL_SetWindowDisplayMode(native.sdl, &sdlMode) != 0 ||
                    SDL_SetWindowFullscreen(native.sdl, SDL_WINDOW_FULLSCREEN) != 0)
                    ok = false;
                else
                {
                    native.fullscreen = true;
                    native.fullscreenMode = *mode;
                }
            }
            else if (native.fullscreen)
            {
                SDL_SetWindowFullscreen(native.sdl, 0);
                // Cleared before the next call, because PlaceNativeWindow returns at once while
                // the flag is set and the window would not go back to its rectangle.
                native.fullscreen = false;
                PlaceNativeWindow(entry.first);
            }
        }
        return ok;
    }

    void PumpEvents() override
    {
        // Bounded, so that handlers that cause events of their own cannot keep it here forever.
        SDL_Event event;
        // Events beyond the limit stay in SDL's queue for the next pump.
        for (int handled = 0; handled < 4096 && SDL_PollEvent(&event); ++handled)
            HandleEvent(event);
    }

    // Returns after one SDL event, even if that event produced no message matching the filter.
    void WaitForMessages(HWND filter, UINT filterMin, UINT filterMax) override
    {
        // False means a matching message is already there, and blocking in SDL would delay it.
        if (!WindowLayer::BeginNativeWait(filter, filterMin, filterMax))
            return;
        SDL_Event event;
        int got = SDL_WaitEvent(&event);
        WindowLayer::EndNativeWait();
        // SDL_WaitEvent has removed the event from the queue, so it must be handled here or it is
        // lost. A wake event also arrives this way and HandleEvent drops it.
        if (got)
            HandleEvent(event);
        else
            WindowLayer::WaitForPostedMessage(filter, filterMin, filterMax, 10); // SDL failed: no busy loop
    }

    void SetCursorVisible(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

    // On false the point is left unwritten.
    bool QueryCursorPos(POINT* point) override
    {
        if (SDL_GetRelativeMouseMode())
            return false; // the cursor stays where the clip put it
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        *point = POINT{x, y};
        return true;
    }

    // Takes screen coordinates. In relative mode the cursor is pinned by the clip, so the request
    // is dropped.
    void WarpCursor(POINT point) override
    {
        if (SDL_GetRelativeMouseMode())
            return;
        HWND window = CursorWindow();
        if (window == nullptr)
        {
            SDL_WarpMouseGlobal(point.x, point.y);
            return;
        }
        POINT origin = WindowLayer::ClientOriginInScreen(window);
        // SDL wants client coordinates: with the client area at (100, 50), the screen point (420,
        // 290) becomes (320, 240).
        SDL_WarpMouseInWindow(Native(window), point.x - origin.x, point.y - origin.y);
    }

    // A null rectangle lifts the clip. Any other rectangle is in screen coordinates and applies to
    // the window CursorWindow picks.
    void ApplyCursorClip(const RECT* rect) override
    {
        // The old clip is undone first, on the window that holds it, because the active window may
        // have changed since and the grab would otherwise stay behind on the former one.
        if (m_ClipWindow != nullptr)
        {
            SDL_SetRelativeMouseMode(SDL_FALSE);
            SDL_SetWindowMouseRect(m_ClipWindow, nullptr);
            SDL_SetWindowGrab(m_ClipWindow, SDL_FALSE);
            m_ClipWindow = nullptr;
        }
        HWND window = CursorWindow();
        if (rect == nullptr || window == nullptr)
            return;
        m_ClipWindow = Native(window);
        // A rectangle of at most one pixel each way holds the cursor still. Relative mode does
        // that while motion keeps being reported. The 64-bit subtraction keeps extreme edges from
        // overflowing.
        if (int64_t(rect->right) - rect->left <= 1 && int64_t(rect->bottom) - rect->top <= 1)
        {
            SDL_SetRelativeMouseMode(SDL_TRUE);
            return;
        }
        POINT origin = WindowLayer::ClientOriginInScreen(window);
        // Callers may pass edges at the limits of the integer range. A left edge of -2147483648
        // with an origin of 100 gives -2147483748, which is clamped back to -2147483648 instead of
        // wrapping round.
        auto fit = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        SDL_Rect area = {fit(int64_t(rect->left) - origin.x), fit(int64_t(rect->top) - origin.y),
                         fit(int64_t(rect->right) - rect->left), fit(int64_t(rect->bottom) - rect->top)};
        SDL_SetWindowMouseRect(m_ClipWindow, &area);
        SDL_SetWindowGrab(m_ClipWindow, SDL_TRUE);
    }

    std::vector<DisplayMode> DisplayModes() override
    {
        std::vector<DisplayMode> modes;
        // Negative on an SDL error, in which case the loop does not run and the list is empty.
        int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i)
        {
            SDL_DisplayMode sdlMode;
            if (SDL_GetDisplayMode(0, i, &sdlMode) != 0)
                continue;
            DisplayMode mode = ToMode(sdlMode);
            // SDL lists pixel formats separately, and two formats with the same depth become the
            // same DisplayMode, so repeats are dropped. The first occurrence keeps its place in
            // SDL's order.
            if (std::find(modes.begin(), modes.end(), mode) == modes.end())
                modes.push_back(mode);
        }
        return modes;
    }

    // All fields are 0 when SDL cannot tell.
    DisplayMode DesktopMode() override
    {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
            return DisplayMode{};
        return ToMode(mode);
    }

    DisplayMode NativeCurrentMode() override
    {
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(0, &mode) != 0)
            return DesktopMode();
        return ToMode(mode);
    }

    // The smallest rectangle around all displays, empty when there are none. 1920 x 1080 at (0, 0)
    // and 1280 x 1024 at (-1280, 0) give left -1280, top 0, right 1920, bottom 1080.
    RECT VirtualScreen(const DisplayMode&) override
    {
        RECT screen = {0, 0, 0, 0};
        bool any = false;
        int count = SDL_GetNumVideoDisplays();
        for (int i = 0; i < count; ++i)
        {
            SDL_Rect bounds;
            if (SDL_GetDisplayBounds(i, &bounds) != 0)
                continue;
            RECT r = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
            // The first display replaces the zero rectangle instead of being merged with it;
            // otherwise the point (0, 0) would be included even when no display covers it.
            screen = any ? RECT{std::min(screen.left, r.left), std::min(screen.top, r.top),
                                std::max(screen.right, r.right), std::max(screen.bottom, r.bottom)}
                         : r;
            any = true;
        }
        return screen;
    }

    // SDL reports an error as a negative number, which becomes 0 here.
    int MonitorCount() override { return std::max(0, SDL_GetNumVideoDisplays()); }

    // The mode takes effect only through a full-screen window. Without a topmost popup nothing
    // switches and the call still reports success.
    LONG ApplyDisplayMode() override { return UpdateFullscreen() ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED; }

private:
    // The part of the style SDL can express, shared by creation and RestyleNativeWindow.
    static Uint32 StyleFlags(HWND window)
    {
        Uint32 flags = 0;
        if (window->style & WS_POPUP)
            flags |= SDL_WINDOW_BORDERLESS;
        if (window->style & WS_THICKFRAME)
            flags |= SDL_WINDOW_RESIZABLE;
        if (window->exStyle & WS_EX_TOPMOST)
            flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        return flags;
    }

    // Uses find rather than the index operator, so that asking about a window without a native one
    // does not add an empty entry.
    SDL_Window* Native(HWND window) const
    {
        auto it = m_Native.find(window);
        return it == m_Native.end() ? nullptr : it->second.sdl;
    }

    // The window the cursor calls apply to: the active one, else the first with a native window.
    HWND CursorWindow() const
    {
        // The active window may be one without a native window, so it has to be checked before it
        // is used.
        HWND active = GetActiveWindow();
        if (active != nullptr && m_Native.count(active))
            return active;
        for (HWND window : WindowLayer::LiveWindows())
        {
            if (m_Native.count(window))
                return window;
        }
        return nullptr;
    }

    // All four fields must match, refresh rate included. The first match wins when several pixel
    // formats share a depth. On false, *found may hold some other mode and must not be used.
    static bool FindSDLMode(const DisplayMode& mode, SDL_DisplayMode* found)
    {
        int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i)
        {
            if (SDL_GetDisplayMode(0, i, found) == 0 && ToMode(*found) == mode)
                return true;
        }
        return false;
    }

    // Drops wake events, feeds the raw mouse readers, finds the window, picks the mouse and
    // keyboard targets, has TranslateSDLEvent produce the messages and then delivers each one.
    // Mouse events that SDL makes up from touches do not reach the raw readers.
    void HandleEvent(const SDL_Event& event)
    {
        if (event.type == gWakeEventType.load() && event.type != 0)
            return;
        // The raw mouse readers get relative motion and wheel steps as the device reports them.
        if (event.type == SDL_MOUSEMOTION && event.motion.which != SDL_TOUCH_MOUSEID)
            TapMouseMotion(event.motion.xrel, event.motion.yrel);
        else if (event.type == SDL_MOUSEWHEEL && event.wheel.which != SDL_TOUCH_MOUSEID)
            TapMouseWheel(event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y);
        // Everything below needs a live window. The raw readers were served above, so they also
        // get motion and wheel steps that belong to no window.
        HWND top = TopLevelFromEventWindow(EventWindowID(event), m_ByID);
        if (top == nullptr)
            return;
        // The entry exists because both maps are filled and emptied together. The reference dies
        // with the window, which is why the loop checks for a live window before each delivery.
        NativeWindow& native = m_Native[top];

        // Mouse messages go to the deepest visible child under the cursor.
        HWND mouseTarget = top;
        POINT childOffset = {0, 0};
        bool hasPoint = false;
        POINT point = {0, 0};
        if (event.type == SDL_MOUSEMOTION)
        {
            point = POINT{event.motion.x, event.motion.y};
            hasPoint = true;
        }
        else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP)
        {
            point = POINT{event.button.x, event.button.y};
            hasPoint = true;
        }
        POINT origin = WindowLayer::ClientOriginInScreen(top);
        if (hasPoint)
        {
            WindowLayer::NoteCursorPos(POINT{origin.x + point.x, origin.y + point.y});
            POINT local = point;
            mouseTarget = WindowLayer::ChildWindowAt(top, &local);
            // The shift from top-level to child coordinates. For a child at (30, 20), the point
            // (100, 80) becomes (70, 60) and the offset is (-30, -20).
            childOffset = POINT{local.x - point.x, local.y - point.y};
        }
        HWND focus = GetFocus();
        // The focus may be in another top-level window; keys for this one then go to the window
        // itself.
        HWND keyTarget = (focus != nullptr && WindowLayer::IsSelfOrDescendant(focus, top)) ? focus : top;

        SDLTranslationContext context;
        // Double clicks depend on the class of the window that receives the click, which may be a
        // child, not on the top-level window's class.
        context.doubleClicks = (mouseTarget->windowClass->style & CS_DBLCLKS) != 0;
        context.mouseButtons = SDL_GetMouseState(nullptr, nullptr);
        context.keyModifiers = uint16_t(SDL_GetModState());
        context.clientOrigin = origin;
        context.clientSize = WindowLayer::ClientSize(top);
        context.imeComposing = WindowLayer::IsImeComposing();
        std::vector<SDLTranslatedMessage> messages;
        TranslateSDLEvent(event, context, messages);

        for (const SDLTranslatedMessage& message : messages)
        {
            // Delivering a message can run window procedures, and one of them may destroy this
            // window; the remaining messages are then dropped.
            if (!WindowLayer::IsLiveWindow(top))
                return;
            switch (message.delivery)
            {
            // Keys and wheel steps go to the keyboard target, with the wheel's position passed on
            // unchanged. Other mouse messages go to the child under the cursor, with the position
            // moved into its client coordinates.
            case kSDLQueueInput:
                if (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST)
                    WindowLayer::QueueInputMessage(keyTarget, message.message, message.wParam, message.lParam);
                else if (message.message == WM_MOUSEWHEEL || message.message == WM_MOUSEHWHEEL)
                    WindowLayer::QueueInputMessage(keyTarget, message.message, message.wParam, message.lParam);
                else
                    WindowLayer::QueueInputMessage(
                        mouseTarget, message.message, message.wParam,
                        MAKELPARAM(GET_X_LPARAM(message.lParam) + childOffset.x, GET_Y_LPARAM(message.lParam) + childOffset.y));
                break;
            case kSDLPostMessage:
                PostMessageW(top, message.message, message.wParam, message.lParam);
                break;
            case kSDLActivate:
                SetWindowActivation(top, true);
                break;
            case kSDLDeactivate:
                SetWindowActivation(top, false);
                break;
            case kSDLInvalidate:
                InvalidateRect(top, nullptr, false);
                break;
            case kSDLClientResized:
            {
                int width = LOWORD(message.lParam), height = HIWORD(message.lParam);
                POINT size = WindowLayer::ClientSize(top);
                // Only a plain size change can be an echo. Minimising, maximising and coming back
                // from minimised must get through even when the size is the same, because the
                // window's state changes.
                if (message.wParam == SIZE_RESTORED && !top->minimized &&
                    native.sizes.Consume(width, height, std::max<int>(1, size.x), std::max<int>(1, size.y)))
                    break;
                WindowLayer::NativeClientResized(top, UINT(message.wParam), width, height);
                break;
            }
            case kSDLImeComposition:
            {
                // The event's text, terminated even when SDL filled the whole array.
                char text[SDL_TEXTINPUTEVENT_TEXT_SIZE + 1] = {};
                static_assert(sizeof(event.edit.text) <= SDL_TEXTINPUTEVENT_TEXT_SIZE &&
                              sizeof(event.text.text) <= SDL_TEXTINPUTEVENT_TEXT_SIZE);
                if (event.type == SDL_TEXTINPUT)
                    memcpy(text, event.text.text, sizeof(event.text.text));
                else
                    memcpy(text, event.edit.text, sizeof(event.edit.text));
                // Cancelling needs no text. Otherwise the result flag separates finished text from
                // a composition still being edited.
                if (message.message == WM_IME_ENDCOMPOSITION)
                    WindowLayer::ImeCompositionCancelled(keyTarget);
                else if (DWORD(message.lParam) & GCS_RESULTSTR)
                    WindowLayer::ImeCompositionCommitted(keyTarget, text);
                else
                    WindowLayer::ImeCompositionUpdated(keyTarget, text);
                break;
            }
            case kSDLClientMoved:
            {
                int x = GET_X_LPARAM(message.lParam), y = GET_Y_LPARAM(message.lParam);
                // In full screen the position is that of the display, and storing it would
                // overwrite the place the window returns to afterwards.
                if (native.fullscreen || native.origins.Consume(x, y, origin.x, origin.y))
                    break;
                WindowLayer::NativeClientMoved(top, x, y);
                break;
            }
            }
        }
    }

    // One entry for each window that has an SDL window; m_ByID holds the same windows by SDL's ID.
    std::unordered_map<HWND, NativeWindow> m_Native;
    std::unordered_map<Uint32, HWND> m_ByID;
    // The window holding the clip, or null; ApplyCursorClip needs it to undo the right one.
    SDL_Window* m_ClipWindow = nullptr;
};

} // namespace

namespace WindowLayer
{
// On failure nothing stays started: video is shut down again when no event type can be registered.
Provider* CreateSDLProvider(std::string* error)
{
    // The layer handles SIGTERM, SIGINT and SIGHUP itself (InstallCloseOnTerminationSignals).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        *error = std::string("SDL video could not start: ") + SDL_GetError();
        return nullptr;
    }
    Uint32 wake = SDL_RegisterEvents(1);
    if (wake == Uint32(-1))
    {
        *error = "SDL has no user event left.";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // Set last, so WakeSDLWait does nothing until SDL is ready to take its event.
    gWakeEventType = wake;
    return new SDLProvider();
}

void WakeSDLWait()
{
    // Read once, so that the check and the pushed event use the same value even if Shutdown clears
    // it in between.
    Uint32 type = gWakeEventType.load();
    if (type == 0)
        return;
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    SDL_PushEvent(&event);
}
} // namespace WindowLayer
