#pragma once
// Input method (IME) composition: the messages, the input context and the few IMM calls the
// game window uses to show text being composed inside its own text fields.
//
// One input context serves the thread's windows (there is one keyboard focus). The SDL provider
// feeds it from SDL's text editing: a non-empty SDL_TEXTEDITING starts a composition
// (WM_IME_STARTCOMPOSITION once, then WM_IME_COMPOSITION with GCS_COMPSTR per update) and an
// SDL_TEXTINPUT while composing commits it (WM_IME_COMPOSITION with GCS_RESULTSTR, then
// WM_IME_ENDCOMPOSITION; no WM_CHAR of its own). An empty SDL_TEXTEDITING while composing cancels
// the composition (WM_IME_ENDCOMPOSITION). The messages go to the focus window, queued with the
// other input. After each update WM_IME_REQUEST(IMR_QUERYCHARPOSITION) is sent to that window;
// an answer of 1 places the system's candidate list at the point (SDL_SetTextInputRect).
// DefWindowProcW of WM_IME_COMPOSITION with GCS_RESULTSTR posts one WM_CHAR per UTF-16 unit of
// the result, so windows that ignore the IME still receive the text.
//
// Strings are UTF-16 code units (wchar_t is 32 bits here, so the buffers are uint16_t); lengths
// are in bytes, 2 per unit, as the IMM calls count them. Owning thread of the windows only.

#include <cstdint>

#include "Platform/Windows/Window.h"

struct InputContextRecord;
typedef InputContextRecord* HIMC;

enum : UINT
{
    WM_IME_STARTCOMPOSITION = 0x010D,
    WM_IME_ENDCOMPOSITION = 0x010E,
    WM_IME_COMPOSITION = 0x010F,
    WM_IME_NOTIFY = 0x0282,
    WM_IME_CHAR = 0x0286,
    WM_IME_REQUEST = 0x0288,
};

// WM_IME_COMPOSITION lParam flags and ImmGetCompositionStringW indices.
enum : DWORD
{
    GCS_COMPSTR = 0x0008,
    GCS_RESULTSTR = 0x0800,
};

// WM_IME_NOTIFY wParam values of the candidate list.
enum : WPARAM
{
    IMN_CHANGECANDIDATE = 3,
    IMN_CLOSECANDIDATE = 4,
    IMN_OPENCANDIDATE = 5,
};

// WM_IME_REQUEST wParam.
enum : WPARAM
{
    IMR_QUERYCHARPOSITION = 6,
};

// ImmSetCompositionStringW index.
enum : DWORD
{
    SCS_SETSTR = 0x0009,
};

// ImmGetCompositionStringW failures.
enum : LONG
{
    IMM_ERROR_NODATA = -1,
    IMM_ERROR_GENERAL = -2,
};

// The WM_IME_REQUEST(IMR_QUERYCHARPOSITION) record (lParam points to it): the window fills in pt,
// the screen position where the candidate list goes.
struct IMECHARPOSITION
{
    DWORD dwSize;
    DWORD dwCharPos;
    POINT pt;
    UINT cLineHeight;
    RECT rcDocument;
};

// The input context of a live window; null for a window that does not exist.
HIMC ImmGetContext(HWND window);
bool ImmReleaseContext(HWND window, HIMC context);
// GCS_COMPSTR or GCS_RESULTSTR (the result of the WM_IME_COMPOSITION being processed). With a
// null buffer or a size of 0: the string's length in bytes. Otherwise copies as many whole units
// as fit and returns the bytes copied. IMM_ERROR_GENERAL for a bad context or index.
LONG ImmGetCompositionStringW(HIMC context, DWORD index, void* buffer, DWORD bufferBytes);
// Closing ends a composition in progress without a result (WM_IME_ENDCOMPOSITION is queued) and
// resets the system's IME; the system's IME opens again with its next composition.
bool ImmSetOpenStatus(HIMC context, bool open);
// SCS_SETSTR only (other indices fail): an empty string ends the composition as closing does; a
// non-empty one replaces the composition string as an update from the IME would. The reading
// string is ignored.
bool ImmSetCompositionStringW(HIMC context, DWORD index, const void* composition, DWORD compositionBytes,
                              const void* reading, DWORD readingBytes);

// --- Inside the layer ------------------------------------------------------------------------

namespace WindowLayer
{
// The system's IME: a composition update (non-empty UTF-8 text), a cancel, a commit (returns
// false, doing nothing, when no composition is active: the text is then ordinary typing).
void ImeCompositionUpdated(HWND target, const char* utf8);
void ImeCompositionCancelled(HWND target);
bool ImeCompositionCommitted(HWND target, const char* utf8);
bool IsImeComposing();
// A WM_IME_COMPOSITION with GCS_RESULTSTR was taken from the queue: its result becomes current.
void ImeMessageRetrieved(const MSG& message);
// DefWindowProcW's handling of the IME messages.
LRESULT DefaultImeProcessing(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void ResetIme();
} // namespace WindowLayer

// --- Tests -----------------------------------------------------------------------------------

// Drive the context as the system's IME would (any provider): an update of the composition, or a
// commit (which starts a composition first when none is active, as an IME does).
void SimulateImeComposition(HWND window, const char* utf8);
void SimulateImeCommit(HWND window, const char* utf8);
// Where the last answered IMR_QUERYCHARPOSITION put the candidate list; false when none was.
bool GetImeCandidatePosition(POINT* screen);
