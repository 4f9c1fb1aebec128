// The clipboard: the desktop's through SDL while the window layer runs on SDL's video, otherwise a
// text kept in this process; reading or writing it never starts SDL's video.

#include <SDL.h>

#include "Platform/Windows/Window.h"
#include "PlatformDependent/Linux/FileUtilities.h"
#include "Tests/Core/CoreTestSupport.h"

namespace
{
class ClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetWindowLayer(); }
    void TearDown() override { ResetWindowLayer(); }
};

std::string SDLClipboard()
{
    char* text = SDL_GetClipboardText();
    std::string result = text != nullptr ? text : "";
    SDL_free(text);
    return result;
}

TEST_F(ClipboardTest, WithoutSDLVideoTheTextStaysInTheProcess)
{
    // A display is there, but the window layer does not use it (batch mode).
    EnvironmentOverride environment;
    environment.Set("DISPLAY", ":0");
    ASSERT_EQ(GetWindowProvider(), kWindowProviderNull);
    for (const char* text : {"kept here \xC3\xBC", ""})
    {
        SetClipboardText(text);
        EXPECT_EQ(GetClipboardText(), text);
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(ClipboardTest, WithSDLVideoTheDesktopClipboardIsUsed)
{
    // SDL's dummy video driver needs no display and keeps the clipboard inside SDL.
    EnvironmentOverride environment;
    environment.Set("SDL_VIDEODRIVER", "dummy");
    SetClipboardText("in the process");
    ASSERT_TRUE(SelectWindowProvider(kWindowProviderSDL)) << GetWindowProviderError();

    SetClipboardText("on the desktop \xC3\xBC");
    EXPECT_EQ(SDLClipboard(), "on the desktop \xC3\xBC");
    SDL_SetClipboardText("from another program");
    EXPECT_EQ(GetClipboardText(), "from another program");
    SetClipboardText("");
    EXPECT_EQ(GetClipboardText(), "");

    // Back on the window layer without SDL, the process's own text is there again.
    ResetWindowLayer();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(GetClipboardText(), "in the process");
}
} // namespace
