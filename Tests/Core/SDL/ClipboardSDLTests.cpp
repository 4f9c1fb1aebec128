// The clipboard on a real display (a virtual X server under ctest) is the display's own.

#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xlib.h>

#include "Platform/Windows/Window.h"
#include "PlatformDependent/Linux/FileUtilities.h"

// SDL's video start opens a D-Bus connection; libdbus keeps buffers that only dbus_shutdown
// frees, which SDL never calls. Not ours to free: the leak checker of sanitized builds skips it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

TEST(DesktopClipboard, TextIsOfferedOnTheDisplaysClipboard)
{
    if (!HasDisplay())
        GTEST_SKIP() << "no display";
    ResetWindowLayer();
    ASSERT_TRUE(SelectWindowProvider(kWindowProviderSDL)) << GetWindowProviderError();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    EXPECT_EQ(XGetSelectionOwner(display, clipboard), Window(None));

    // Another client of the display sees an owner of the clipboard's selection once the requests
    // went out (the message loop's next pump sends them).
    // The server takes requests of two clients in no set order, so the owner is awaited (bounded).
    SetClipboardText("shared \xC3\xBC");
    Window owner = None;
    for (int attempt = 0; attempt < 200 && owner == None; attempt++)
    {
        SDL_PumpEvents();
        owner = XGetSelectionOwner(display, clipboard);
        if (owner == None)
            SDL_Delay(10);
    }
    EXPECT_NE(owner, Window(None));
    EXPECT_EQ(GetClipboardText(), "shared \xC3\xBC");

    XCloseDisplay(display);
    ResetWindowLayer();
}
