#pragma once
// The start-up configuration dialog: screen resolution, windowed mode, quality level and the key
// or joystick bindings of the input axes. Its choice reaches the rest of the player only through
// the player preferences (and, for bindings, the input manager's axes). This file holds the
// dialog's state and rules independent of any window; ConfigurationDialogView draws it.
//
// Main thread only; one dialog at a time.

#include <string>
#include <vector>

#include "PlatformDependent/WinPlayer/ConfigurationBanner.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Utilities/dynamic_array.h"

struct InputAxis;

// Preference keys.
constexpr const char* kPrefScreenWidth = "Screenmanager Resolution Width";
constexpr const char* kPrefScreenHeight = "Screenmanager Resolution Height";
constexpr const char* kPrefFullscreen = "Screenmanager Is Fullscreen mode";
constexpr const char* kPrefQuality = "KorvuGraphicsQuality";
constexpr const char* kPrefKeyPos = "__Input Key Pos";
constexpr const char* kPrefKeyNeg = "__Input Key Neg";
constexpr const char* kPrefKeyAltPos = "__Input Key Alt Pos";
constexpr const char* kPrefKeyAltNeg = "__Input Key Alt Neg";
constexpr const char* kPrefJoystickNumber = "__Input Joystick Number ";
constexpr const char* kPrefJoystickAxis = "__Input Joystick Axis ";

constexpr int kQualityLevelCount = 6;
// Quality names by level ("Fastest" ... "Fantastic").
extern const char* const kQualityNames[kQualityLevelCount];

// False only when the user chose "Quit" (or closed the dialog). When the player settings do not
// ask for the dialog, the game's defaults are written to the preferences instead.
bool ShowConfigurationDialog();

// Whether the player settings ask for the dialog: always (1), or (2) while Shift, Control or Alt
// is held at start.
bool ShouldShowConfigurationDialog();
// Writes the default resolution, full-screen mode and quality level to the preferences.
void WriteDefaultScreenPreferences();
// Tests: answers "is this virtual key held" instead of GetAsyncKeyState (null restores it).
typedef bool (*ModifierKeyQuery)(int virtualKey);
void SetModifierKeyQueryForTests(ModifierKeyQuery query);

// Applies bindings stored in the preferences to the input manager's axes; missing, empty, unknown
// or non-numeric values keep the axis's own value.
void LoadInputBindingsFromPrefs();

// Binding rows: one per key axis (type 0) or joystick axis (type 2) in table order, directly
// followed by a second, negative row when the axis has a negative key.
int CountBindingRows();
// The axis of a row (null when there is none) and whether it is the negative row.
InputAxis* GetBindingRow(int row, bool& negative);
// Mouse buttons 323-325 by name, every other code its key name (empty for unnamed codes).
std::string GetKeyDisplayName(int code);
// "W x H", with " (rotated)" for a portrait mode.
std::string FormatResolutionEntry(const Resolution& resolution);
// "Joystick J axis A".
std::string FormatJoystickBinding(int joystick, int axis);

// A copy of the joystick table: row 0 is all joysticks together, row n joystick n.
typedef std::vector<std::vector<float>> JoystickSnapshot;
JoystickSnapshot TakeJoystickSnapshot();
// The axis moved the most (at least 0.3) between the snapshots, joystick rows 1 and up; the
// first one on equal movements. False when none moved enough.
bool FindMovedJoystickAxis(const JoystickSnapshot& snapshot, const JoystickSnapshot& current, int& joystick, int& axis);

// The dialog's state from opening to closing.
class ConfigurationDialog
{
public:
    // Takes the resolution list from the screen manager (empty without one) and the selections
    // from the preferences, the game's defaults where none are stored.
    void Initialize();

    const dynamic_array<Resolution>& GetResolutions() const { return m_Resolutions; }
    std::vector<std::string> GetResolutionEntries() const;
    // -1: nothing selected.
    int GetResolutionSelection() const { return m_ResolutionSelection; }
    void SetResolutionSelection(int index);
    int GetQualitySelection() const { return m_QualitySelection; }
    void SetQualitySelection(int level);
    bool IsWindowed() const { return m_Windowed; }
    void SetWindowed(bool windowed) { m_Windowed = windowed; }

    // The banner of the data folder ("ScreenSelector.bmp"); none without one (see
    // LoadConfigurationBanner).
    bool LoadBanner(const std::string& dataFolder)
    {
        return m_HasBanner = LoadConfigurationBanner(dataFolder, m_Banner);
    }
    // Null without a banner.
    const BannerImage* GetBanner() const { return m_HasBanner ? &m_Banner : nullptr; }

    // Cell text of the binding list: column 0 the axis's name, 1 primary, 2 secondary binding.
    std::string GetCellText(int row, int column) const;
    // Whether a binding of that row and column can be captured (joystick axes have no secondary).
    bool CanCapture(int row, bool secondary) const;
    // A captured key into the row's field, then all four keys of the axis into the preferences.
    void ApplyCapturedKey(int row, bool secondary, int key);
    // A captured joystick axis into a joystick row and the preferences.
    void ApplyCapturedJoystick(int row, int joystick, int axis);

    // "Play!": writes the chosen resolution (when one is selected), quality and full-screen mode.
    void Accept() const;

private:
    dynamic_array<Resolution> m_Resolutions;
    int m_ResolutionSelection = -1;
    int m_QualitySelection = -1;
    bool m_Windowed = false;
    BannerImage m_Banner;
    bool m_HasBanner = false;
};

// One binding capture: the prompt is shown while the caller feeds input (InputProcess) and calls
// Poll about every 20 ms until it stops waiting.
class BindingCapture
{
public:
    enum Result
    {
        kWaiting,
        kCaptured,
        kCancelled,
    };

    // False (nothing to capture) for a row without a key or joystick axis, or the secondary
    // column of a joystick axis. Clears the keys gone down so far.
    bool Begin(const ConfigurationDialog& dialog, int row, bool secondary);
    // "Press a button or key for:\r\n<name>" or "Move the joystick axis for:\r\n<name> or press escape".
    const std::string& GetPrompt() const { return m_Prompt; }
    bool IsJoystickMode() const { return m_JoystickMode; }
    // One pass of the capture loop. Key mode captures any key gone down (Escape included);
    // joystick mode captures a moved axis and is cancelled by Escape or the left mouse button.
    Result Poll();
    // Hands the result to the dialog (nothing unless captured).
    void Apply(ConfigurationDialog& dialog) const;

    int GetKey() const { return m_Key; }
    int GetJoystick() const { return m_Joystick; }
    int GetAxis() const { return m_Axis; }

private:
    int m_Row = -1;
    bool m_Secondary = false;
    bool m_JoystickMode = false;
    bool m_FirstPass = true;
    Result m_Result = kWaiting;
    // Cancel keys held when the capture began count only after being released.
    bool m_EscapeArmed = true;
    bool m_LeftMouseArmed = true;
    std::string m_Prompt;
    JoystickSnapshot m_Snapshot;
    int m_Key = -1;
    int m_Joystick = -1;
    int m_Axis = -1;
};
