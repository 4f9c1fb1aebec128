#pragma once
// A small SDL window showing the configuration dialog: the game's banner at the top, a "Graphics"
// page (resolution, windowed mode, quality) and an "Input" page (the binding rows; a click on a
// binding's cell captures the next key, mouse button or joystick button, or for a joystick axis
// the axis moved next), with "Play!" and "Quit". Text is drawn with a built-in 5x7 bitmap font,
// so the view needs nothing but SDL's renderer.
//
// The input back-end starts with the view, on a window of the window layer without a screen
// window of its own; while a binding is captured it is active and feeds the joystick table the
// capture watches. Start-up later attaches it to the game window.
//
// Keys: Up/Down resolution, W windowed, PageUp/PageDown quality, Tab next page, Enter "Play!",
// Escape "Quit". Main thread only.

#include <string>
#include <vector>

#include "Platform/Windows/Window.h"
#include "PlatformDependent/WinPlayer/ConfigurationDialog.h"
#include "PlatformDependent/WinPlayer/TabPages.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Keysym;
union SDL_Event;

enum ConfigurationViewResult
{
    kConfigurationViewUnavailable,
    kConfigurationViewAccepted,
    kConfigurationViewQuit,
};

// The key code a capture binds for a key: the one the game's input gives the same key (through
// the window layer's key table and the rules for Shift, Enter, Control and Alt), so the keypad,
// the lock keys and the sides of the modifiers bind as they are read in the game. 0 for a key the
// game never reports.
int CaptureKeyCodeForSDLKey(const SDL_Keysym& key);
// Mouse button n (SDL's left, right, middle, X1, X2) binds "mouse n"; 0 for other buttons.
int CaptureKeyCodeForSDLMouseButton(int button);

// The picture control at the top of the view, in window pixels: the size the dialog's picture
// control has on a 96-dpi screen.
BannerRect GetBannerControlRect();

// A person can answer the dialog: a display exists and dialogs are allowed (never in batch mode).
bool CanShowConfigurationDialogView();
// Shows the dialog until the user accepts or quits. Unavailable when it cannot be shown.
ConfigurationViewResult RunConfigurationDialogView(ConfigurationDialog& dialog);

class ConfigurationDialogView
{
public:
    explicit ConfigurationDialogView(ConfigurationDialog& dialog) : m_Dialog(dialog) {}
    ~ConfigurationDialogView() { Close(); }
    ConfigurationDialogView(const ConfigurationDialogView&) = delete;
    ConfigurationDialogView& operator=(const ConfigurationDialogView&) = delete;

    // Starts SDL's video when needed and creates the window; false (logged) when that fails.
    bool Open(const std::string& title);
    // Handles the waiting events (waiting up to timeoutMs for the first) and redraws. False once
    // the user has chosen.
    bool Pump(int timeoutMs);
    ConfigurationViewResult GetResult() const { return m_Result; }
    void Close();

    // Where the banner shows (see PlaceBanner); all 0 without one.
    BannerRect GetBannerRect() const { return m_BannerRect; }
    bool IsCapturing() const { return m_Capturing; }
    SDL_Window* GetWindow() const { return m_Window; }

private:
    void HandleEvent(const SDL_Event& event);
    void HandleKey(const SDL_Keysym& key);
    void HandleClick(int x, int y, int button, int clicks);
    void Draw();
    void DrawText(int x, int y, const std::string& text, int scale);
    void DrawBox(int x, int y, int w, int h, bool filled);
    void StepResolution(int delta);
    void StepQuality(int delta);
    void NextPage();
    void OpenInput();
    void CloseInput();
    void CreateBannerTexture();
    void StartCapture(int row, bool secondary);
    // Key and mouse-button transitions during a capture go into the input manager's key table.
    void FeedCaptureKey(int code, bool pressed);
    // One pass of the capture: the back-end's update, then the capture's poll.
    void StepCapture();
    void EndCapture();

    ConfigurationDialog& m_Dialog;
    TabPages m_Pages;
    SDL_Window* m_Window = nullptr;
    SDL_Renderer* m_Renderer = nullptr;
    SDL_Texture* m_Banner = nullptr;
    BannerRect m_BannerRect;
    HWND m_InputWindow = nullptr;
    bool m_StartedVideo = false;
    bool m_Done = false;
    ConfigurationViewResult m_Result = kConfigurationViewUnavailable;
    std::string m_Title;
    int m_FirstRow = 0;
    BindingCapture m_Capture;
    bool m_Capturing = false;
    // The keys the capture set down in the input manager; released when it ends.
    std::vector<int> m_CaptureHeldKeys;
};
