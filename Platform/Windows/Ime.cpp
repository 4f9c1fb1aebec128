/*
 * Turns input method events into queued window messages and keeps the text those messages refer
 * to. Updates, cancels and commits change the one shared context at once, while their messages
 * wait in the input queue. A committed text therefore waits in a pending list until its message is
 * taken, and then becomes the current result. The Imm calls read the composition or that result,
 * and the default processing posts the result as characters. The context has no lock, so
 * everything here must run on the windows' thread.
 */
#include "Platform/Windows/Ime.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "Platform/Windows/SDLEventTranslation.h"
#include "Platform/Windows/WindowInternal.h"

struct InputContextRecord
{
    // Not stored per message as results are: a window handling an older queued update reads the
    // newest text.
    std::vector<uint16_t> composition;
    // The result of the WM_IME_COMPOSITION being processed.
    std::vector<uint16_t> result;
    // Results of commits whose WM_IME_COMPOSITION still waits in the queue, oldest first: each
    // becomes the current result when its message is taken, so that commits queued together
    // keep their own text.
    struct PendingResult
    {
        // Pairs the text with its message, which is looked up by window when it is taken.
        HWND window;
        std::vector<uint16_t> text;
    };
    std::deque<PendingResult> pending;
    bool composing = false;
    HWND target = nullptr; // the window of the composition in progress
    // Stays set after the composition ends; ResetIme clears it.
    bool hasCandidatePoint = false;
    POINT candidatePoint = {0, 0};
};

namespace
{
// Commits are taken in order; a window whose messages never get taken cannot grow this forever.
const size_t kMaxPendingResults = 256;

InputContextRecord gContext;

// There is one context, so comparing addresses is enough, and a wrong pointer is rejected without
// being dereferenced.
bool ValidContext(HIMC context)
{
    return context == &gContext;
}

// Does nothing without an SDL window behind the target, so a simulated composition under another
// provider leaves SDL alone.
void ResetNativeIme(HWND window)
{
    if (GetWindowProvider() != kWindowProviderSDL || GetNativeWindow(WindowLayer::TopLevelAncestor(window)) == nullptr)
        return;
    // Stopping text input drops the system's composition; start it again for the next one.
    SDL_StopTextInput();
    SDL_StartTextInput();
}

void PlaceCandidates(HWND window)
{
    IMECHARPOSITION position = {};
    position.dwSize = sizeof(position);
    // The length in UTF-16 units, which asks for the position just after the last composed unit.
    position.dwCharPos = DWORD(gContext.composition.size());
    // The window's own code runs inside this call and may destroy the window, so it is checked
    // again before its ancestor is looked up.
    if (SendMessageW(window, WM_IME_REQUEST, IMR_QUERYCHARPOSITION, reinterpret_cast<LPARAM>(&position)) != 1 ||
        !WindowLayer::IsLiveWindow(window))
        return;
    gContext.hasCandidatePoint = true;
    gContext.candidatePoint = position.pt;
    HWND top = WindowLayer::TopLevelAncestor(window);
    if (GetWindowProvider() != kWindowProviderSDL || GetNativeWindow(top) == nullptr)
        return;
    // SDL takes the rectangle relative to the window: a point at (500, 420) with the client origin
    // at (100, 120) becomes (400, 300). The cap on the height keeps a huge unsigned value from
    // turning negative as an int.
    POINT origin = WindowLayer::ClientOriginInScreen(top);
    SDL_Rect rect = {position.pt.x - origin.x, position.pt.y - origin.y, 1, int(std::min<UINT>(position.cLineHeight, 4096))};
    SDL_SetTextInputRect(&rect);
}

void UpdateComposition(HWND target, std::vector<uint16_t> text)
{
    // Empty text is ignored here, which also makes the back() call below valid. Ending a
    // composition is the work of EndComposition.
    if (!WindowLayer::IsLiveWindow(target) || text.empty())
        return;
    if (!gContext.composing || gContext.target != target)
    {
        // When the composition moves to another window, the old one gets its end message before
        // the new one gets its start, so each window sees a complete pair.
        if (gContext.composing && WindowLayer::IsLiveWindow(gContext.target))
            WindowLayer::QueueInputMessage(gContext.target, WM_IME_ENDCOMPOSITION, 0, 0);
        gContext.composing = true;
        gContext.target = target;
        WindowLayer::QueueInputMessage(target, WM_IME_STARTCOMPOSITION, 0, 0);
    }
    gContext.composition = std::move(text);
    WindowLayer::QueueInputMessage(target, WM_IME_COMPOSITION, gContext.composition.back(), GCS_COMPSTR);
    // Last, because the window's answer runs its code, which may call back into this context.
    PlaceCandidates(target);
}

// Ends the composition without a result.
void EndComposition(bool resetNative)
{
    // Keeps a repeated cancel or close from queueing a second end message.
    if (!gContext.composing)
        return;
    // Kept aside because the context is cleared first. The clearing happens even when the window
    // is gone; the message and the native reset need a live one.
    HWND target = gContext.target;
    gContext.composing = false;
    gContext.target = nullptr;
    gContext.composition.clear();
    if (WindowLayer::IsLiveWindow(target))
    {
        WindowLayer::QueueInputMessage(target, WM_IME_ENDCOMPOSITION, 0, 0);
        if (resetNative)
            ResetNativeIme(target);
    }
}

LONG CopyOut(const std::vector<uint16_t>& text, void* buffer, DWORD bufferBytes)
{
    const DWORD bytes = DWORD(text.size() * sizeof(uint16_t));
    if (buffer == nullptr || bufferBytes == 0)
        return LONG(bytes);
    // Rounds down to whole units: three units are 6 bytes, and a buffer of 5 bytes takes 5 / 2 * 2
    // = 4 of them. No terminator is added.
    const DWORD copied = std::min(bytes, bufferBytes / DWORD(sizeof(uint16_t)) * DWORD(sizeof(uint16_t)));
    if (copied > 0)
        memcpy(buffer, text.data(), copied);
    return LONG(copied);
}
} // namespace

HIMC ImmGetContext(HWND window)
{
    return WindowLayer::IsLiveWindow(window) ? &gContext : nullptr;
}

// Nothing is counted or freed, as the context outlives its users; the result just tells whether
// the handle was valid.
bool ImmReleaseContext(HWND, HIMC context)
{
    return ValidContext(context);
}

LONG ImmGetCompositionStringW(HIMC context, DWORD index, void* buffer, DWORD bufferBytes)
{
    if (!ValidContext(context))
        return IMM_ERROR_GENERAL;
    switch (index)
    {
    case GCS_COMPSTR:
        return CopyOut(gContext.composition, buffer, bufferBytes);
    case GCS_RESULTSTR:
        return CopyOut(gContext.result, buffer, bufferBytes);
    default:
        return IMM_ERROR_GENERAL;
    }
}

bool ImmSetOpenStatus(HIMC context, bool open)
{
    if (!ValidContext(context))
        return false;
    // Opening changes nothing, since the context takes compositions at any time.
    if (!open)
        EndComposition(true);
    return true;
}

bool ImmSetCompositionStringW(HIMC context, DWORD index, const void* composition, DWORD compositionBytes,
                              const void*, DWORD)
{
    if (!ValidContext(context) || index != SCS_SETSTR || (composition == nullptr && compositionBytes != 0))
        return false;
    // A single byte is less than one unit and counts as an empty string.
    if (compositionBytes < sizeof(uint16_t))
    {
        EndComposition(true);
        return true;
    }
    // A running composition stays with its window even if the focus has moved; a new one starts in
    // the focus window.
    HWND target = gContext.composing ? gContext.target : GetFocus();
    if (!WindowLayer::IsLiveWindow(target))
        return false;
    // An odd last byte is dropped: 5 bytes give two units.
    std::vector<uint16_t> text(compositionBytes / sizeof(uint16_t));
    memcpy(text.data(), composition, text.size() * sizeof(uint16_t));
    UpdateComposition(target, std::move(text));
    return true;
}

namespace WindowLayer
{
void ImeCompositionUpdated(HWND target, const char* utf8)
{
    UpdateComposition(target, UTF8ToUTF16Units(utf8));
}

void ImeCompositionCancelled(HWND)
{
    // The system's IME already dropped it: nothing to reset there.
    EndComposition(false);
}

bool ImeCompositionCommitted(HWND target, const char* utf8)
{
    if (!gContext.composing)
        return false;
    // If the given window is gone, the text goes to the window that was composing.
    HWND window = IsLiveWindow(target) ? target : gContext.target;
    std::vector<uint16_t> text = UTF8ToUTF16Units(utf8);
    if (IsLiveWindow(window) && !text.empty())
    {
        // Entries of windows that are gone never get taken.
        std::erase_if(gContext.pending, [](const InputContextRecord::PendingResult& entry) {
            return !IsLiveWindow(entry.window);
        });
        if (gContext.pending.size() >= kMaxPendingResults)
            gContext.pending.pop_front();
        // Queued together with its message, and ahead of the end message below, so the window gets
        // the result before the composition ends.
        gContext.pending.push_back({window, text});
        QueueInputMessage(window, WM_IME_COMPOSITION, text.back(), GCS_RESULTSTR);
    }
    gContext.composition.clear();
    // The system's IME has finished by itself, so it is not reset. An empty commit also gets here
    // and ends the composition without a result.
    EndComposition(false);
    return true;
}

bool IsImeComposing()
{
    return gContext.composing;
}

void ImeMessageRetrieved(const MSG& message)
{
    if (message.message != WM_IME_COMPOSITION || (DWORD(message.lParam) & GCS_RESULTSTR) == 0)
        return;
    // Takes the oldest entry of this window. With commits "a" to one window, "b" to a second and
    // "c" to the first, the first window's messages get "a" and then "c", whatever the second one
    // does.
    auto it = std::find_if(gContext.pending.begin(), gContext.pending.end(),
                           [&](const InputContextRecord::PendingResult& entry) { return entry.window == message.hwnd; });
    if (it == gContext.pending.end())
        return;
    gContext.result = std::move(it->text);
    gContext.pending.erase(it);
}

LRESULT DefaultImeProcessing(HWND window, UINT message, WPARAM, LPARAM lParam)
{
    // As the system does for windows that pass the result on: the text arrives as typed characters.
    if (message == WM_IME_COMPOSITION && (DWORD(lParam) & GCS_RESULTSTR) != 0)
    {
        // A character outside the basic plane arrives as two messages, one per surrogate. The
        // lParam of 1 is the repeat count.
        for (uint16_t unit : gContext.result)
            PostMessageW(window, WM_CHAR, unit, 1);
    }
    return 0;
}

// Drops the composition and pending results silently: no end message is queued and SDL's text
// input is not touched.
void ResetIme()
{
    gContext = InputContextRecord();
}
} // namespace WindowLayer

void SimulateImeComposition(HWND window, const char* utf8)
{
    WindowLayer::ImeCompositionUpdated(window, utf8);
}

void SimulateImeCommit(HWND window, const char* utf8)
{
    // A commit without a composition is refused as ordinary typing, so one is started first. Empty
    // text starts none, and the commit then does nothing.
    if (!WindowLayer::IsImeComposing())
        WindowLayer::ImeCompositionUpdated(window, utf8);
    WindowLayer::ImeCompositionCommitted(window, utf8);
}

bool GetImeCandidatePosition(POINT* screen)
{
    if (screen == nullptr || !gContext.hasCandidatePoint)
        return false;
    *screen = gContext.candidatePoint;
    return true;
}
