/*
 * Creates and destroys batch mode windows, each tied to a heap record that the caller holds. The
 * record travels through CreateWindowExW as the creation parameter, and WM_CREATE stores it in the
 * window's extra bytes and writes the window handle back into it. WM_DESTROY undoes both links, so
 * the record outlives its window until DestroyBatchModeWindow deletes it. All windows share one
 * window class, registered for the first and unregistered after the last by a use count.
 */
#include "PlatformDependent/WinPlayer/BatchModeWindow.h"

#include <new>

#include "Platform/Windows/Library.h"
#include "Platform/Windows/Shell.h"
#include "PlatformDependent/Win/FatalError.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const wchar_t kBatchModeWindowClass[] = L"Korvu.BatchModeWindow";
int gClassUseCount = 0;
// Non-zero exactly while the use count is above zero, apart from the moments of registering and
// unregistering.
ATOM gClassAtom = 0;

std::string LastErrorText()
{
    // Has to be called directly after the failing call, before another system call replaces the
    // thread's error code.
    return FormatWindowsError(GetLastError());
}

// The window class needs shell version 5 or later.
bool CheckShellVersion()
{
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (shell == nullptr)
    {
        PrintLog("Failed to load \"shell32.dll\": %s\n", LastErrorText().c_str());
        return false;
    }
    bool supported = false;
    DLLGETVERSIONPROC getVersion = reinterpret_cast<DLLGETVERSIONPROC>(GetProcAddress(shell, "DllGetVersion"));
    if (getVersion == nullptr)
        PrintLog("\"shell32.dll\" does not export \"DllGetVersion\" function: %s\n", LastErrorText().c_str());
    else
    {
        DLLVERSIONINFO info = {};
        // DllGetVersion reads the size to learn which structure it was given, so it is set before
        // the call.
        info.cbSize = sizeof(info);
        HRESULT result = getVersion(&info);
        if (result != S_OK)
            PrintLog("Failed to get \"shell32.dll\" version: 0x%.8x.\n", unsigned(result));
        else if (info.dwMajorVersion < 5)
            PrintLog("Unsupported platform.\n");
        else
            supported = true;
    }
    // Comes after the last use of getVersion, which points into this library.
    FreeLibrary(shell);
    return supported;
}

bool RegisterBatchModeWindowClass()
{
    if (gClassUseCount == 0)
    {
        if (!CheckShellVersion())
            return false;
        WNDCLASSEXW windowClass = {};
        windowClass.style = 0;
        windowClass.lpfnWndProc = &BatchModeWindowProc;
        // Room for one pointer per window at offset 0, where the window procedure keeps the
        // record.
        windowClass.cbWndExtra = sizeof(void*);
        windowClass.hInstance = GetInstanceHandle();
        windowClass.lpszClassName = kBatchModeWindowClass;
        gClassAtom = RegisterClassExW(&windowClass);
        if (gClassAtom == 0)
        {
            PrintLog("Failed to register batch mode window class: %s\n", LastErrorText().c_str());
            return false;
        }
    }
    // Counted only once the class exists, so a failed attempt leaves nothing for the caller to
    // undo.
    gClassUseCount++;
    return true;
}

void UnregisterBatchModeWindowClass()
{
    if (gClassUseCount == 0)
        return;
    if (--gClassUseCount == 0)
    {
        if (!UnregisterClassW(MAKEINTATOM(gClassAtom), GetInstanceHandle()))
            PrintLog("Failed to unregister batch mode window class: %s\n", LastErrorText().c_str());
        gClassAtom = 0;
    }
}
}

BatchModeWindow* CreateBatchModeWindow(const wchar_t* name)
{
    if (!RegisterBatchModeWindowClass())
    {
        PrintLog("Failed to create batch mode window.\n");
        return nullptr;
    }
    BatchModeWindow* record = new (std::nothrow) BatchModeWindow();
    if (record == nullptr)
    {
        PrintLog("Failed to create batch mode window: Out of memory.\n");
        UnregisterBatchModeWindowClass();
        return nullptr;
    }
    // The atom stands in for the class name. WM_CREATE is handled inside this call, so on success
    // record->window is already set when it returns.
    HWND window = CreateWindowExW(0, MAKEINTATOM(gClassAtom), name, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, nullptr, nullptr, GetInstanceHandle(), record);
    if (window == nullptr)
    {
        PrintLog("Failed to create batch mode window: %s\n", LastErrorText().c_str());
        delete record;
        UnregisterBatchModeWindowClass();
        return nullptr;
    }
    return record;
}

void DestroyBatchModeWindow(BatchModeWindow* record)
{
    if (record == nullptr)
        return;
    // DestroyWindow runs the WM_DESTROY handler before it returns, and that handler writes to the
    // record, so the record is deleted afterwards. If the window was already closed, the handle is
    // null and only the record and the class use remain to be given up.
    if (record->window != nullptr && !DestroyWindow(record->window))
        PrintLog("Failed to destroy batch mode window: %s\n", LastErrorText().c_str());
    delete record;
    UnregisterBatchModeWindowClass();
}

LRESULT BatchModeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_CREATE:
    {
        const CREATESTRUCTW* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        BatchModeWindow* record = static_cast<BatchModeWindow*>(create->lpCreateParams);
        // SetWindowLongPtrW returns the previous value, which is 0 for a new window as well as on
        // failure. Clearing the error first makes a non-zero code afterwards proof of failure.
        SetLastError(0);
        SetWindowLongPtrW(window, 0, reinterpret_cast<intptr_t>(record));
        if (GetLastError() != 0)
        {
            PrintLog("Failed to initialize batch mode window: %s\n", LastErrorText().c_str());
            // Returning -1 makes CreateWindowExW destroy the window and return null, and the
            // creator then deletes the record.
            return -1;
        }
        record->window = window;
        return 0;
    }
    case WM_CLOSE:
        // The window goes only if PlayerQuit returns true. Returning 0 in either case keeps the
        // message from DefWindowProcW, which would destroy the window regardless.
        if (PlayerQuit(true, false) && !DestroyWindow(window))
            PrintLog("Failed to destroy batch mode window: %s\n", LastErrorText().c_str());
        return 0;
    case WM_DESTROY:
    {
        // A stored null and a failed read both return 0, so the error code is cleared here to tell
        // them apart.
        SetLastError(0);
        BatchModeWindow* record = reinterpret_cast<BatchModeWindow*>(GetWindowLongPtrW(window, 0));
        if (record == nullptr && GetLastError() != 0)
        {
            PlayerQuit(true, true);
            FatalErrorExit("Invalid batch mode window handle.");
        }
        PostQuitMessage(0);
        // Clearing the handle keeps DestroyBatchModeWindow from destroying the window a second
        // time.
        if (record != nullptr)
            record->window = nullptr;
        SetWindowLongPtrW(window, 0, 0);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
