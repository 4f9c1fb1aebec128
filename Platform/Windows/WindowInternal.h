#pragma once
// Inside the window layer: the records behind window and class handles, the provider interface
// and the services the core offers to providers, the signal watcher and the message boxes.
// Tests may include it for the few hooks at the end.

#include <string>
#include <vector>

#include "Platform/Windows/WideText.h"
#include "Platform/Windows/Window.h"

struct WindowClassRecord
{
    std::wstring name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    int extraBytes = 0;
    HINSTANCE instance = nullptr;
    int windowCount = 0;
};

// A window. Handles are pointers to these; a handle is only dereferenced after the set of live
// windows confirmed it. Destroyed records stay allocated (emptied) until ResetWindowLayer, so a
// handle value never names two windows.
struct WindowRecord
{
    WindowClassRecord* windowClass = nullptr;
    HWND parent = nullptr; // set before the window goes live, never changed
    DWORD style = 0;       // WS_VISIBLE tracks the visibility
    DWORD exStyle = 0;
    // The window rectangle, frame included: screen coordinates for a top-level window, the
    // parent's client coordinates for a child.
    RECT rect = {0, 0, 0, 0};
    std::wstring text;
    std::vector<intptr_t> data; // window data slots
    intptr_t userData = 0;
    bool invalid = false;
    bool minimized = false;
    bool destroying = false;
    void* native = nullptr; // the provider's window (SDL_Window*), null without one
};

namespace WindowLayer
{
struct DisplayMode
{
    int width = 0, height = 0, bitsPerPixel = 0, refreshRate = 0;
    bool operator==(const DisplayMode&) const = default;
};

// What differs between providers. Every call comes from the owning thread.
class Provider
{
public:
    virtual ~Provider() = default;
    virtual WindowProviderKind Kind() const = 0;
    virtual void Shutdown() {}

    virtual POINT DefaultWindowPosition() = 0;
    // A native window for the record when the provider makes one (top-level, non-zero style);
    // false when it could not.
    virtual bool CreateNativeWindow(HWND) { return true; }
    virtual void DestroyNativeWindow(HWND) {}
    virtual void ShowNativeWindow(HWND, int /*showCommand*/) {}
    virtual void RaiseNativeWindow(HWND) {}
    virtual void PlaceNativeWindow(HWND) {}   // the rectangle changed
    virtual void RestyleNativeWindow(HWND) {} // style or extended style changed
    virtual void RetitleNativeWindow(HWND) {}
    // Brings native full screen in line with the applied display mode and the windows' styles;
    // false when the system refused.
    virtual bool UpdateFullscreen() { return true; }

    // Translates waiting native events into messages.
    virtual void PumpEvents() {}
    // Blocks until a posted message matching the filter, the quit request or (SDL) a native event.
    virtual void WaitForMessages(HWND filter, UINT filterMin, UINT filterMax) = 0;

    virtual void SetCursorVisible(bool) {}
    virtual bool QueryCursorPos(POINT*) { return false; }
    virtual void WarpCursor(POINT) {}
    virtual void ApplyCursorClip(const RECT*) {}

    virtual std::vector<DisplayMode> DisplayModes() = 0;
    virtual DisplayMode DesktopMode() = 0;
    virtual DisplayMode NativeCurrentMode() { return DesktopMode(); }
    virtual RECT VirtualScreen(const DisplayMode& current) = 0;
    virtual int MonitorCount() = 0;
    // Puts the applied display mode (GetAppliedDisplayMode, null when restored) into effect;
    // DISP_CHANGE_SUCCESSFUL or DISP_CHANGE_FAILED.
    virtual LONG ApplyDisplayMode() = 0;
};

// The SDL provider: started video and a provider, or null with the reason in *error.
Provider* CreateSDLProvider(std::string* error);
// Wakes an SDL provider blocked in WaitForMessages (any thread).
void WakeSDLWait();

// --- Core services for providers (owning thread unless stated) ---
bool IsLiveWindow(HWND window); // any thread
RECT FrameInsets(DWORD style);  // left, top, right, bottom thicknesses
POINT ClientOriginInScreen(HWND window);
POINT ClientSize(HWND window);
HWND TopLevelAncestor(HWND window);
bool IsSelfOrDescendant(HWND window, HWND ancestor);
std::vector<HWND> LiveWindows(); // creation order
// The deepest visible child of the window under a point in its client coordinates (the window
// itself when none); the point becomes the child's client coordinates.
HWND ChildWindowAt(HWND window, POINT* point);
// Queues a native input message behind the posted messages.
void QueueInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The native window's client area changed size or state: updates the rectangle and sends WM_SIZE.
void NativeClientResized(HWND window, UINT sizeType, int width, int height);
// The native window's client area moved to this screen position.
void NativeClientMoved(HWND window, int x, int y);
void NoteCursorPos(POINT screen);
const DisplayMode* GetAppliedDisplayMode();
bool BeginNativeWait(HWND filter, UINT filterMin, UINT filterMax); // false: a message is waiting
void EndNativeWait();
// Blocks until a posted message matches or the time passes (milliseconds, negative: no limit).
void WaitForPostedMessage(HWND filter, UINT filterMin, UINT filterMax, int timeoutMilliseconds);

// Any thread: WM_CLOSE to every top-level window, or kept for the first one created.
void PostCloseToTopLevelWindows();

} // namespace WindowLayer

// Tests: a termination signal arrived while no window existed and waits for the first one.
bool IsCloseRequestPending();
