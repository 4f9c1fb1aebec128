#pragma once
// Windows-shaped windows, window classes, the message queue, the cursor, display settings and
// message boxes. The player shell is written against these calls with their Windows numbers
// (WM_*, SW_*, SWP_*, WS_*, lParam bits), so its window procedures run as designed.
//
// Providers (chosen once, before the first window, with SelectWindowProvider):
// - Null: windows without an operating-system window and an in-process message queue; SDL video
//   is never started, so it needs no display. Its display is scripted (SetNullDisplay) and its
//   activation can be driven by tests (SetWindowActivation). Batch mode and in-process tests.
// - SDL: every top-level window created with a non-zero style gets an SDL window (created
//   hidden, shown by ShowWindow); SDL events are translated into the messages below
//   (SDLEventTranslation.h). Display settings are SDL's display modes of display 0.
//
// One thread (the one that selected the provider) owns the windows and the queue. Only
// PostMessageW (it wakes a blocked GetMessageW), IsWindow and the message-box calls may be called
// from other threads. Virtual-key codes are in VirtualKeys.h.
// Window procedures run synchronously inside CreateWindowExW (WM_CREATE), DestroyWindow
// (WM_DESTROY), SendMessageW, DispatchMessageW, SetFocus, ShowWindow, SetWindowPos,
// SetForegroundWindow, SetWindowActivation and, for the activation and WM_SIZE messages of the
// SDL provider, inside PeekMessageW/GetMessageW (as sent messages are on Windows).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Windows/Registry.h"

typedef uint32_t UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uint16_t ATOM;

struct WindowRecord;
typedef WindowRecord* HWND;
struct InstanceRecord;
typedef InstanceRecord* HINSTANCE;
struct DeviceContextRecord;
typedef DeviceContextRecord* HDC;

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct POINT
{
    LONG x, y;
};

struct RECT
{
    LONG left, top, right, bottom;
};

struct MSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time; // timeGetTime() when the message was queued
    POINT pt;   // cursor position in screen coordinates when it was queued
};

struct WNDCLASSEXW
{
    UINT style;
    WNDPROC lpfnWndProc;
    int cbWndExtra; // bytes of window data, read and written in pointer-sized slots
    HINSTANCE hInstance;
    const wchar_t* lpszClassName;
};

struct CREATESTRUCTW
{
    void* lpCreateParams;
    HINSTANCE hInstance;
    HWND hwndParent;
    int cy, cx, y, x;
    LONG style;
    const wchar_t* lpszName;
    const wchar_t* lpszClass;
    DWORD dwExStyle;
};

// An atom passed where a class name is expected.
#define MAKEINTATOM(atom) ((const wchar_t*)(uintptr_t)(ATOM)(atom))

#define LOWORD(l) ((uint16_t)(((uintptr_t)(l)) & 0xFFFF))
#define HIWORD(l) ((uint16_t)((((uintptr_t)(l)) >> 16) & 0xFFFF))
#define MAKELPARAM(l, h) ((LPARAM)(uint32_t)(((uint16_t)(l)) | (((uint32_t)(uint16_t)(h)) << 16)))
#define GET_X_LPARAM(lp) ((int)(int16_t)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(int16_t)HIWORD(lp))
#define GET_WHEEL_DELTA_WPARAM(wp) ((int16_t)HIWORD(wp))

// Messages.
enum : UINT
{
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    WM_SHOWWINDOW = 0x0018,
    WM_ACTIVATEAPP = 0x001C,
    WM_INPUT = 0x00FF,
    WM_KEYFIRST = 0x0100,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCHAR = 0x0106,
    WM_KEYLAST = 0x0109,
    WM_SYSCOMMAND = 0x0112,
    WM_MOUSEFIRST = 0x0200,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEWHEEL = 0x020A,
    WM_XBUTTONDOWN = 0x020B,
    WM_XBUTTONUP = 0x020C,
    WM_XBUTTONDBLCLK = 0x020D,
    WM_MOUSEHWHEEL = 0x020E,
    WM_MOUSELAST = 0x020E,
    WM_CAPTURECHANGED = 0x0215,
    WM_USER = 0x0400,
};

// WM_ACTIVATE low word; WM_SIZE wParam; WM_SYSCOMMAND wParam (low four bits masked off).
enum : UINT
{
    WA_INACTIVE = 0,
    WA_ACTIVE = 1,
    WA_CLICKACTIVE = 2,
    SIZE_RESTORED = 0,
    SIZE_MINIMIZED = 1,
    SIZE_MAXIMIZED = 2,
    SC_KEYMENU = 0xF100,
    SC_CLOSE = 0xF060,
    SC_SCREENSAVE = 0xF140,
    SC_MONITORPOWER = 0xF170,
};

// Mouse message wParam flags; XBUTTON numbers in the high word of WM_XBUTTON* wParam.
enum : UINT
{
    MK_LBUTTON = 0x0001,
    MK_RBUTTON = 0x0002,
    MK_SHIFT = 0x0004,
    MK_CONTROL = 0x0008,
    MK_MBUTTON = 0x0010,
    MK_XBUTTON1 = 0x0020,
    MK_XBUTTON2 = 0x0040,
    XBUTTON1 = 0x0001,
    XBUTTON2 = 0x0002,
    WHEEL_DELTA = 120,
};

// Key message lParam: bits 0-15 repeat count, 16-23 scan code, then these bits.
enum : uint32_t
{
    KF_EXTENDED_BIT = 1u << 24,
    KF_ALTDOWN_BIT = 1u << 29, // context code: Alt held
    KF_REPEAT_BIT = 1u << 30,  // previous key state: the key was already down
    KF_UP_BIT = 1u << 31,      // transition state: the key is being released
};

// Window styles.
enum : DWORD
{
    WS_OVERLAPPED = 0x00000000,
    WS_MAXIMIZEBOX = 0x00010000,
    WS_MINIMIZEBOX = 0x00020000,
    WS_THICKFRAME = 0x00040000,
    WS_SYSMENU = 0x00080000,
    WS_CAPTION = 0x00C00000,
    WS_MAXIMIZE = 0x01000000,
    WS_VISIBLE = 0x10000000,
    WS_POPUP = 0x80000000,
    WS_EX_TOPMOST = 0x00000008,
};

// Class styles.
enum : UINT
{
    CS_VREDRAW = 0x0001,
    CS_HREDRAW = 0x0002,
    CS_DBLCLKS = 0x0008,
    CS_OWNDC = 0x0020,
};

#define CW_USEDEFAULT ((int)0x80000000)
#define HWND_TOP ((HWND)(intptr_t)0)
#define HWND_TOPMOST ((HWND)(intptr_t)-1)
#define HWND_NOTOPMOST ((HWND)(intptr_t)-2)

// ShowWindow commands.
enum : int
{
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWMINNOACTIVE = 7,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
    SW_SHOWDEFAULT = 10,
};

// SetWindowPos flags.
enum : UINT
{
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_NOACTIVATE = 0x0010,
    SWP_FRAMECHANGED = 0x0020,
    SWP_SHOWWINDOW = 0x0040,
    SWP_HIDEWINDOW = 0x0080,
    SWP_NOCOPYBITS = 0x0100,
};

// GetWindowLongW / SetWindowLongW indices (window data slots are 0, sizeof(LONG_PTR), ...).
enum : int
{
    GWL_STYLE = -16,
    GWL_EXSTYLE = -20,
    GWLP_USERDATA = -21,
};

// PeekMessageW removal.
enum : UINT
{
    PM_NOREMOVE = 0x0000,
    PM_REMOVE = 0x0001,
};

// Errors reported through GetLastError by the calls of this header.
enum : DWORD
{
    ERROR_SUCCESS_WINDOW = 0,
    ERROR_NOT_ENOUGH_MEMORY_WINDOW = 8,
    ERROR_INVALID_PARAMETER_WINDOW = 87,
    ERROR_INVALID_WINDOW_HANDLE = 1400,
    ERROR_CANNOT_FIND_WND_CLASS = 1407,
    ERROR_CLASS_ALREADY_EXISTS = 1410,
    ERROR_CLASS_DOES_NOT_EXIST = 1411,
    ERROR_CLASS_HAS_WINDOWS = 1412,
    ERROR_INVALID_INDEX = 1413,
    ERROR_CANNOT_CREATE_WINDOW = 1431, // the provider could not make the native window
};

// The calling thread's last error (0 after a successful call that sets it).
DWORD GetLastError();
void SetLastError(DWORD error);
// The error's text (for example "Invalid window handle."); unknown numbers give "Error N.".
std::string FormatWindowsErrorText(DWORD error);

// --- Providers -------------------------------------------------------------------------------

enum WindowProviderKind
{
    kWindowProviderNull = 0,
    kWindowProviderSDL = 1,
};

// Whether a display can be reached ($DISPLAY or $WAYLAND_DISPLAY set); starts nothing.
bool HasDisplay();
// Chooses the provider. SDL starts SDL's video (SDL's own signal handlers stay off); false when
// that fails (the provider stays as it was). Refused (false) while windows exist.
bool SelectWindowProvider(WindowProviderKind kind);
WindowProviderKind GetWindowProvider();
// Why the last SelectWindowProvider failed (for example SDL's error text), for the log.
std::string GetWindowProviderError();
// The provider's window behind a window: the SDL_Window* of an SDL top-level window (created
// OpenGL-capable when the system allows), null on the Null provider and for windows without one.
void* GetNativeWindow(HWND window);
// Whether top-level windows made from now on are made OpenGL-capable (the default). An EGL
// context draws into plain windows; SDL makes a GLX context of its own while it makes an OpenGL
// window, which a thread with an EGL context current refuses.
void SetNativeWindowsOpenGLCapable(bool capable);
bool AreNativeWindowsOpenGLCapable();

// Tests: destroys every window without messages, unregisters every class, empties the queue,
// clears the quit request, a kept termination close, cursor and display state, and goes back to
// the Null provider with the default display. Handles from before are freed (not to be used
// again); installed termination signals and the message-box switch stay as they are.
void ResetWindowLayer();

// The process instance handle (never null).
HINSTANCE GetModuleHandleW(const wchar_t* moduleName);

// --- Window classes and windows --------------------------------------------------------------

// Registers a class; 0 (ERROR_CLASS_ALREADY_EXISTS) when the name is registered, 0
// (ERROR_INVALID_PARAMETER_WINDOW) for a null pointer, procedure or name. Names compare without
// ASCII case.
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
// By name or by MAKEINTATOM; false with ERROR_CLASS_DOES_NOT_EXIST when unknown and with
// ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
bool UnregisterClassW(const wchar_t* classNameOrAtom, HINSTANCE instance);

// Creates a window of a registered class (by name or atom): x, y, width or height of
// CW_USEDEFAULT take a provider default (0, 0, 640, 480 on Null). The window rectangle is
// (x, y, x + width, y + height); its client rectangle is the window rectangle less the frame of
// its style (AdjustWindowRectEx). WM_CREATE is sent with lParam a CREATESTRUCTW whose
// lpCreateParams is createParam; -1 from it destroys the window (WM_DESTROY is sent) and the
// call returns null with ERROR_CANNOT_CREATE_WINDOW. Null with ERROR_CANNOT_FIND_WND_CLASS for
// an unknown class and ERROR_INVALID_WINDOW_HANDLE for a parent that does not exist. A window is
// created hidden unless WS_VISIBLE is in the style (then it is shown as with SW_SHOW after
// WM_CREATE). No WM_SIZE is sent at creation.
HWND CreateWindowExW(DWORD exStyle, const wchar_t* classNameOrAtom, const wchar_t* windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, void* menu, HINSTANCE instance, void* createParam);
// Sends WM_DESTROY, then destroys the children (each gets its WM_DESTROY), then frees the window
// (its native window too); the handle becomes invalid. False with ERROR_INVALID_WINDOW_HANDLE for
// an unknown handle; true at once when called again while the window is being destroyed.
// Destroying the focus or active window leaves none (no messages).
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);

// The default handling: WM_CLOSE destroys the window; WM_SYSKEYDOWN of VK_F4 (0x73) sends
// WM_SYSCOMMAND SC_CLOSE to the top-level window; WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE; WM_ACTIVATE with a non-zero low
// word sets the focus to the window; WM_PAINT validates the window; WM_ERASEBKGND returns 1;
// WM_IME_COMPOSITION with a result posts its text as WM_CHAR messages (Ime.h); everything else
// returns 0.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// SW_HIDE hides; the SW_SHOW* commands show; SW_SHOWNORMAL, SW_SHOW, SW_SHOWDEFAULT,
// SW_SHOWMAXIMIZED and SW_RESTORE also activate a top-level window (WM_ACTIVATE with WA_ACTIVE,
// then the focus). A change of visibility sends WM_SHOWWINDOW (wParam 1 shown, 0 hidden) first;
// showing invalidates the window; hiding the active window deactivates it (as SetWindowActivation).
// SW_SHOWMINIMIZED, SW_MINIMIZE and SW_SHOWMINNOACTIVE minimize (WM_SIZE SIZE_MINIMIZED, lParam 0);
// SW_SHOWNORMAL, SW_RESTORE, SW_SHOWDEFAULT, SW_SHOWNOACTIVATE and SW_SHOWMAXIMIZED restore a
// minimized window (WM_SIZE SIZE_RESTORED). Returns whether the window was visible before.
bool ShowWindow(HWND window, int command);
bool IsWindowVisible(HWND window);
bool SetWindowTextW(HWND window, const wchar_t* text);
// The window's text as UTF-8 (tests and the SDL title).
std::string GetWindowTextUTF8(HWND window);

bool GetClientRect(HWND window, RECT* rect); // (0, 0, client width, client height)
bool GetWindowRect(HWND window, RECT* rect); // screen coordinates, frame included
// Grows a client rectangle to the window rectangle of the style: WS_CAPTION adds 3 pixels left,
// right and bottom and 26 on top; WS_THICKFRAME 5 more on every side; other styles add nothing
// (there are no menu bars: the menu flag is ignored).
bool AdjustWindowRectEx(RECT* rect, DWORD style, bool menu, DWORD exStyle);
// Moves and sizes the window (window rectangle, frame included) unless SWP_NOMOVE/SWP_NOSIZE;
// HWND_TOPMOST and HWND_NOTOPMOST set or clear WS_EX_TOPMOST unless SWP_NOZORDER;
// SWP_SHOWWINDOW shows (activating unless SWP_NOACTIVATE); SWP_HIDEWINDOW hides; SWP_FRAMECHANGED
// applies a style set with SetWindowLongPtrW. A change of the client size invalidates the window
// and sends WM_SIZE (SIZE_RESTORED, width in the low and height in the high word of lParam); a
// move alone sends nothing. A child's coordinates are in its parent's client area.
bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);

// GWL_STYLE, GWL_EXSTYLE and GWLP_USERDATA, or a window-data offset (a multiple of the pointer
// size below the class's cbWndExtra). The setter returns the previous value; both return 0 with
// ERROR_INVALID_INDEX for a bad index and ERROR_INVALID_WINDOW_HANDLE for a bad window (and
// leave the last error 0 on success, so a stored 0 can be told from a failure). Setting GWL_STYLE
// keeps WS_VISIBLE as it is: visibility changes only through ShowWindow and SetWindowPos.
intptr_t GetWindowLongPtrW(HWND window, int index);
intptr_t SetWindowLongPtrW(HWND window, int index, intptr_t value);

// The keyboard focus: SetFocus sends WM_KILLFOCUS to the previous focus window and WM_SETFOCUS to
// the new one when they differ; returns the previous one.
HWND SetFocus(HWND window);
HWND GetFocus();
// Activates the window's top-level window (WM_ACTIVATE as for ShowWindow); true when it exists.
bool SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
HWND GetActiveWindow();

// The mouse capture: SetCapture returns the previous capture window and sends it
// WM_CAPTURECHANGED (lParam the new one) when it differs; ReleaseCapture sends WM_CAPTURECHANGED
// (lParam null) to the window losing it. Destroying the capture window releases it silently.
// (SDL keeps delivering the motion of a held button outside the window by itself.)
HWND SetCapture(HWND window);
bool ReleaseCapture();
HWND GetCapture();

// GetAncestor: the parent (GA_PARENT) or the top-level ancestor, the window itself for a
// top-level window (GA_ROOT; GA_ROOTOWNER is the same: windows have no owners here); null for a
// window that does not exist.
enum : UINT
{
    GA_PARENT = 1,
    GA_ROOT = 2,
    GA_ROOTOWNER = 3,
};
HWND GetAncestor(HWND window, UINT flags);
// The process (and thread) that made the window. Windows are used only on their owning thread,
// so the thread is the calling one. A handle this layer does not know (a window of another
// program, for example a host that embeds the player) gives 0 for both.
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
DWORD GetCurrentProcessId();

// Marks the window for repainting: WM_PAINT is returned by PeekMessageW/GetMessageW when no other
// message waits, until ValidateRect (only while the window is visible). The rectangle is not
// tracked: the whole window becomes invalid or valid. A null window invalidates every window.
bool InvalidateRect(HWND window, const RECT* rect, bool erase);
bool ValidateRect(HWND window, const RECT* rect);

// --- Messages --------------------------------------------------------------------------------

// Order of retrieval: posted messages (FIFO), then WM_QUIT when requested, then (SDL) newly
// translated native events, then WM_PAINT of an invalid window. A filter window or range limits
// what is returned (0, 0 for all): a filter window takes its own and its descendants' messages but
// no thread messages; WM_QUIT is limited by the range only. Taking WM_QUIT clears the request.
// A filter window that does not exist fails (ERROR_INVALID_WINDOW_HANDLE).
bool PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
// Blocks until a message arrives (no processor time is used while waiting). 1 for a message,
// 0 for WM_QUIT, -1 for a null pointer or a filter window that does not exist.
int GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax);
// Printable characters arrive as their own WM_CHAR messages from the provider (text events);
// a WM_KEYDOWN of Backspace, Tab, Enter or Escape posts its control character here as WM_CHAR
// with the key-down's lParam (8, 9, 13, 27; with Control alone 127, none, 10, 27). Answers whether
// the message is a key message.
bool TranslateMessage(const MSG* message);
// Calls the message's window procedure (nothing for a null or destroyed window) and returns its
// result. Destroying a window drops the messages waiting for it.
LRESULT DispatchMessageW(const MSG* message);
// Any thread. False for a window that does not exist (a null window posts to the thread).
bool PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Requests WM_QUIT with the exit code as its wParam.
void PostQuitMessage(int exitCode);

// SIGTERM, SIGINT and SIGHUP post WM_CLOSE to every top-level window (through a self-pipe and a
// watcher thread, never from the signal handler itself). A signal that comes while no window
// exists is kept and posted to the first top-level window created. Installing twice does
// nothing; uninstalling restores the previous handlers and stops the watcher.
void InstallCloseOnTerminationSignals();
void UninstallCloseOnTerminationSignals();

// --- Cursor ----------------------------------------------------------------------------------

// The display counter: +1 or -1, returns the new count; the cursor shows while it is >= 0.
int ShowCursor(bool show);
bool SetCursorPos(int x, int y);
bool GetCursorPos(POINT* point);
// Null removes the clip. While clipped, SetCursorPos and native motion stay inside the
// rectangle (right and bottom excluded; a rectangle of one point or none pins the cursor to its
// top-left) and the cursor moves into it (SDL: the mouse is grabbed and confined to the
// rectangle, relative mode when the rectangle is a single point). Unclipped, positions are kept
// inside the virtual screen.
bool ClipCursor(const RECT* rect);
bool GetClipCursor(RECT* rect); // the virtual screen when not clipped
bool ScreenToClient(HWND window, POINT* point);
bool ClientToScreen(HWND window, POINT* point);

// --- Display ---------------------------------------------------------------------------------

enum : int
{
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_XVIRTUALSCREEN = 76,
    SM_YVIRTUALSCREEN = 77,
    SM_CXVIRTUALSCREEN = 78,
    SM_CYVIRTUALSCREEN = 79,
    SM_CMONITORS = 80,
};
int GetSystemMetrics(int index);

enum : int
{
    HORZRES = 8,
    VERTRES = 10,
    BITSPIXEL = 12,
    PLANES = 14,
    VREFRESH = 116,
};
// The screen's device context (window ignored; null is the screen).
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
int GetDeviceCaps(HDC dc, int index);

enum : DWORD
{
    DM_BITSPERPEL = 0x00040000,
    DM_PELSWIDTH = 0x00080000,
    DM_PELSHEIGHT = 0x00100000,
    DM_DISPLAYFREQUENCY = 0x00400000,
};
struct DEVMODEA
{
    uint16_t dmSize;
    DWORD dmFields;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFrequency;
};
#define ENUM_CURRENT_SETTINGS ((DWORD)-1)
#define ENUM_REGISTRY_SETTINGS ((DWORD)-2)
// Mode index 0, 1, ... of the display (deviceName ignored, null is the primary display), or the
// current or registry (desktop) mode. False past the last mode.
bool EnumDisplaySettingsA(const char* deviceName, DWORD modeIndex, DEVMODEA* mode);

enum : DWORD
{
    CDS_UPDATEREGISTRY = 0x00000001,
    CDS_TEST = 0x00000002,
    CDS_FULLSCREEN = 0x00000004,
};
enum : LONG
{
    DISP_CHANGE_SUCCESSFUL = 0,
    DISP_CHANGE_RESTART = 1,
    DISP_CHANGE_FAILED = -1,
    DISP_CHANGE_BADMODE = -2,
};
// Changes the display mode (the fields named in dmFields; the others keep the current values)
// or, with null, restores the registry mode. CDS_TEST only checks. A mode the display does not
// list is DISP_CHANGE_BADMODE. A refresh rate not named (or 0 or 1) takes the current one when it
// is listed for the size, else the first listed. CDS_FULLSCREEN and CDS_UPDATEREGISTRY change
// nothing more. On SDL a change applies to the first top-level window that is (or becomes)
// WS_POPUP and topmost (SDL full screen at that mode); restoring leaves full screen.
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);

// The Null provider's display. Defaults: desktop 1024 x 768, 32 bits, 60 Hz; virtual screen the
// desktop at (0, 0); modes 640x480, 800x600, 1024x768 at 32 bits and 60 Hz. A virtual screen equal
// to the desktop follows the current mode (one display); any other stays as scripted. Setting a
// display restores the registry mode.
struct NullDisplayMode
{
    int width, height, bitsPerPixel, refreshRate;
};
struct NullDisplaySetup
{
    NullDisplayMode desktop = {1024, 768, 32, 60};
    RECT virtualScreen = {0, 0, 1024, 768};
    std::vector<NullDisplayMode> modes = {{640, 480, 32, 60}, {800, 600, 32, 60}, {1024, 768, 32, 60}};
    // Modes (width, height) that ChangeDisplaySettingsA refuses with DISP_CHANGE_FAILED even
    // though they are listed.
    std::vector<std::pair<int, int>> failingModes;
};
void SetNullDisplay(const NullDisplaySetup& setup);
// Runs the activation a focus change of the operating system would: activating sends
// WM_ACTIVATE(WA_ACTIVE) to the window's top-level window (whose default handling sets the
// focus), after WM_ACTIVATE(WA_INACTIVE) to the previously active window; deactivating the active
// window sends WM_ACTIVATE(WA_INACTIVE) and then takes the focus away (WM_KILLFOCUS). Nothing
// happens when the state is already as asked. lParam is the other window (or null), the high word
// of wParam 1 while the window is minimized. Also used by the SDL provider for its focus events.
void SetWindowActivation(HWND window, bool active);

// --- Message boxes ---------------------------------------------------------------------------

enum : UINT
{
    MB_OK = 0x00000000,
    MB_ICONERROR = 0x00000010,
    MB_ICONWARNING = 0x00000030,
    MB_ICONINFORMATION = 0x00000040,
    IDOK = 1,
};
// Process-wide switch: while off (batch mode, silent crashes) no message box ever waits for a
// person. Initially on.
void SetMessageBoxesAllowed(bool allowed);
bool GetMessageBoxesAllowed();
// With boxes allowed and a display (SDL's simple message box): shows it modally and returns IDOK.
// Otherwise writes "<caption>: <text>" and a newline to standard error and returns IDOK at once.
int MessageBoxW(HWND window, const wchar_t* text, const wchar_t* caption, UINT type);
