// The modifier query against a real X server (a virtual one under ctest): it answers before any
// window exists, and with the SDL provider selected GetAsyncKeyState asks it.

#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/Windows/KeyState.h"
#include "Platform/Windows/VirtualKeys.h"
#include "Platform/Windows/Window.h"
#include "Platform/Windows/X11KeyState.h"

TEST(X11KeyStateServer, TheServerAnswersBeforeAnyWindowWithNothingHeld)
{
    const char* display = getenv("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no X display";
    X11KeyboardState state;
    ASSERT_TRUE(QueryX11KeyboardState(&state));
    EXPECT_NE(state.keycodes[kX11ShiftLeft], 0);
    EXPECT_NE(state.keycodes[kX11ControlLeft], 0);
    for (int key : {VK_SHIFT, VK_CONTROL, VK_MENU})
        EXPECT_FALSE(IsX11ModifierDown(state, key)) << key;

    ResetWindowLayer();
    ASSERT_TRUE(SelectWindowProvider(kWindowProviderSDL)) << GetWindowProviderError();
    EXPECT_EQ(GetX11KeyboardQuery(), &QueryX11KeyboardState);
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    ResetWindowLayer();
}
