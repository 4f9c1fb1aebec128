#pragma once
// A small SDL window showing the configuration dialog: a "Graphics" page (resolution, windowed
// mode, quality) and an "Input" page (the binding rows; a click on a key binding's cell captures
// the next key or mouse button), with "Play!" and "Quit". Text is drawn with a built-in 5x7
// bitmap font, so the view needs nothing but SDL's renderer.
//
// Keys: Up/Down resolution, W windowed, PageUp/PageDown quality, Tab next page, Enter "Play!",
// Escape "Quit". Main thread only.

#include <string>

#include "PlatformDependent/WinPlayer/ConfigurationDialog.h"
#include "PlatformDependent/WinPlayer/TabPages.h"

struct SDL_Window;
struct SDL_Renderer;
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

private:
    void HandleEvent(const SDL_Event& event);
    void HandleKey(const SDL_Keysym& key);
    void HandleClick(int x, int y, int button);
    void Draw();
    void DrawText(int x, int y, const std::string& text, int scale);
    void DrawBox(int x, int y, int w, int h, bool filled);
    void StepResolution(int delta);
    void StepQuality(int delta);
    void NextPage();
    void FinishCapture(int keyCode);

    ConfigurationDialog& m_Dialog;
    TabPages m_Pages;
    SDL_Window* m_Window = nullptr;
    SDL_Renderer* m_Renderer = nullptr;
    bool m_StartedVideo = false;
    bool m_Done = false;
    ConfigurationViewResult m_Result = kConfigurationViewUnavailable;
    std::string m_Title;
    int m_FirstRow = 0;
    // The binding cell waiting for a key (-1: none).
    int m_CaptureRow = -1;
    bool m_CaptureSecondary = false;
};
