/*
 * Decides at start-up whether the configuration dialog appears, and carries its choices to the
 * player through the preferences. ShowConfigurationDialog either stores the game's defaults, or
 * loads the saved bindings, fills a ConfigurationDialog and hands it to the view; resolution,
 * quality and full-screen mode are stored only once the view reports acceptance. Bindings go
 * another way: BindingCapture runs Begin, then Poll until it stops waiting, then Apply, which
 * changes the input manager's axis and the preferences at once. Both classes address axes by row
 * number, which GetBindingRow resolves anew at each call.
 */
#include "PlatformDependent/WinPlayer/ConfigurationDialog.h"

#include <cmath>
#include <cstdio>

#include "Platform/Windows/KeyState.h"
#include "Platform/Windows/VirtualKeys.h"
#include "PlatformDependent/Win/PlayerPrefs.h"
#include "PlatformDependent/WinPlayer/ConfigurationDialogView.h"
#include "PlatformDependent/WinPlayer/PlayerShell.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

const char* const kQualityNames[kQualityLevelCount] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};

namespace
{
// Input manager key codes, passed to InputManager::GetKey; the virtual keys IsModifierHeld takes
// are a separate numbering.
constexpr int kEscapeKey = 27;
constexpr int kLeftMouseKey = 323;
constexpr float kJoystickMoveThreshold = 0.3f;

ModifierKeyQuery gModifierQuery = nullptr;

bool IsModifierHeld(int virtualKey)
{
    if (gModifierQuery != nullptr)
        return gModifierQuery(virtualKey);
    // Asks the system directly, so it works before the dialog has a window or any key message has
    // arrived.
    return GetAsyncKeyState(virtualKey) != 0;
}

// Shared by the hidden-dialog path, Initialize and Accept, so all three fall back to the same
// level; kGood stands in when there are no quality settings.
int DefaultQuality()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetDefaultStandaloneQuality() : QualitySettings::kGood;
}

// CountBindingRows and GetBindingRow must both filter with this test, or the row count and the row
// lookup disagree.
bool IsBindableAxis(const InputAxis& axis)
{
    return axis.type == kAxisKeyOrMouseButton || axis.type == kAxisJoystickAxis;
}

// The key field a (negative, secondary) cell edits.
int32_t& KeyField(InputAxis& axis, bool negative, bool secondary)
{
    if (secondary)
        return negative ? axis.altNegativeButton : axis.altPositiveButton;
    return negative ? axis.negativeButton : axis.positiveButton;
}

// Keys are stored by name, the form LoadKey reads back. All four are written even when one
// changed, so the stored set matches the axis.
void WriteAxisKeys(const InputAxis& axis)
{
    PlayerPrefs::SetString(kPrefKeyPos + axis.m_Name, KeyCodeToName(axis.positiveButton));
    PlayerPrefs::SetString(kPrefKeyNeg + axis.m_Name, KeyCodeToName(axis.negativeButton));
    PlayerPrefs::SetString(kPrefKeyAltPos + axis.m_Name, KeyCodeToName(axis.altPositiveButton));
    PlayerPrefs::SetString(kPrefKeyAltNeg + axis.m_Name, KeyCodeToName(axis.altNegativeButton));
}

std::string Decimal(int value)
{
    // The longest result, "-2147483648", takes 12 bytes with its terminator.
    char text[16];
    snprintf(text, sizeof(text), "%i", value);
    return text;
}

void LoadKey(const std::string& key, int32_t& field)
{
    const int code = KeyNameToCode(PlayerPrefs::GetString(key, std::string()));
    // Code 0 stands for no key, so a missing or unknown name leaves the axis's own key in place; a
    // stored value can replace a key but not clear it.
    if (code != 0)
        field = code;
}

void LoadNumber(const std::string& key, int32_t& field)
{
    const std::string value = PlayerPrefs::GetString(key, std::string());
    // The text is tested rather than the number, so a stored "0" is applied, unlike in LoadKey.
    if (IsStringNumber(value))
        field = StringToInt(value);
}
} // namespace

void SetModifierKeyQueryForTests(ModifierKeyQuery query)
{
    gModifierQuery = query;
}

bool ShouldShowConfigurationDialog()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr)
        return false;
    const int rule = settings->GetDisplayResolutionDialog();
    if (rule == PlayerSettings::kResolutionDialogEnabled)
        return true;
    // One of the three is enough, and it must be down at the moment of this call.
    if (rule == PlayerSettings::kResolutionDialogHiddenByDefault)
        return IsModifierHeld(VK_SHIFT) || IsModifierHeld(VK_CONTROL) || IsModifierHeld(VK_MENU);
    return false;
}

void WriteDefaultScreenPreferences()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr)
    {
        ErrorString("No player settings: the default screen preferences are not written.");
        return;
    }
    // Replaces whatever an earlier run stored, so a choice once made in the dialog does not
    // outlast a start that hides it.
    PlayerPrefs::SetInt(kPrefScreenWidth, settings->GetDefaultScreenWidth());
    PlayerPrefs::SetInt(kPrefScreenHeight, settings->GetDefaultScreenHeight());
    PlayerPrefs::SetInt(kPrefFullscreen, settings->GetDefaultIsFullScreen() ? 1 : 0);
    PlayerPrefs::SetInt(kPrefQuality, DefaultQuality());
}

bool ShowConfigurationDialog()
{
    if (!ShouldShowConfigurationDialog())
    {
        // The axes keep the game's bindings on this path.
        WriteDefaultScreenPreferences();
        return true;
    }

    // Must come before the view runs, so that the binding list shows the stored bindings instead
    // of the game's own.
    LoadInputBindingsFromPrefs();
    ConfigurationDialog dialog;
    dialog.Initialize();
    dialog.LoadBanner(GetDataFolder());
    switch (RunConfigurationDialogView(dialog))
    {
        // Accept is skipped, so the screen and quality choices are dropped; bindings already
        // applied by a capture stay stored.
        case kConfigurationViewQuit:
            return false;
        case kConfigurationViewAccepted:
            dialog.Accept();
            return true;
        case kConfigurationViewUnavailable:
        default:
            // A dialog that cannot be shown counts as accepted without writing anything: the
            // screen and quality managers then read the stored values, or the game's defaults.
            return true;
    }
}

void LoadInputBindingsFromPrefs()
{
    InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return;
    // The preference names are built from m_Name alone, so two axes of the same type and name load
    // the same values. A key axis and a joystick axis sharing a name use different prefixes and
    // stay apart.
    for (InputAxis& axis : input->GetAxes())
    {
        if (axis.type == kAxisKeyOrMouseButton)
        {
            LoadKey(kPrefKeyPos + axis.m_Name, axis.positiveButton);
            LoadKey(kPrefKeyNeg + axis.m_Name, axis.negativeButton);
            LoadKey(kPrefKeyAltPos + axis.m_Name, axis.altPositiveButton);
            LoadKey(kPrefKeyAltNeg + axis.m_Name, axis.altNegativeButton);
        }
        else if (axis.type == kAxisJoystickAxis)
        {
            LoadNumber(kPrefJoystickNumber + axis.m_Name, axis.joyNum);
            LoadNumber(kPrefJoystickAxis + axis.m_Name, axis.axis);
        }
    }
}

int CountBindingRows()
{
    const InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return 0;
    int rows = 0;
    for (const InputAxis& axis : input->GetAxes())
    {
        if (!IsBindableAxis(axis))
            continue;
        rows += axis.negativeButton != 0 ? 2 : 1;
    }
    return rows;
}

// Walks the axes in table order and counts rows as CountBindingRows does. With a key axis that has
// a negative key, an axis of another type, and a joystick axis without a negative key, rows 0 and
// 1 are the first axis, row 2 is the joystick axis and row 3 gives null. Row numbers shift when an
// axis gains or loses its negative key, so don't keep them across such a change.
InputAxis* GetBindingRow(int row, bool& negative)
{
    negative = false;
    InputManager* input = GetInputManagerPtr();
    if (input == nullptr || row < 0)
        return nullptr;
    int index = 0;
    for (InputAxis& axis : input->GetAxes())
    {
        if (!IsBindableAxis(axis))
            continue;
        if (index == row)
            return &axis;
        ++index;
        if (axis.negativeButton != 0)
        {
            if (index == row)
            {
                negative = true;
                return &axis;
            }
            ++index;
        }
    }
    return nullptr;
}

std::string GetKeyDisplayName(int code)
{
    // These names are for display only; the preferences use KeyCodeToName, so changing the wording
    // here leaves stored bindings readable.
    switch (code)
    {
        case 323: return "Left Mouse";
        case 324: return "Right Mouse";
        case 325: return "Middle Mouse";
        default: return KeyCodeToName(code);
    }
}

std::string FormatResolutionEntry(const Resolution& resolution)
{
    char text[100];
    // 768 by 1024 gives "768 x 1024 (rotated)"; a square mode gets no suffix.
    snprintf(text, sizeof(text), "%i x %i%s", resolution.width, resolution.height,
             resolution.width < resolution.height ? " (rotated)" : "");
    return text;
}

std::string FormatJoystickBinding(int joystick, int axis)
{
    return "Joystick " + Decimal(joystick) + " axis " + Decimal(axis);
}

JoystickSnapshot TakeJoystickSnapshot()
{
    // The table has its full size, filled with zeros, even without an input manager; two such
    // snapshots then compare as unmoved.
    JoystickSnapshot snapshot(kJoystickRowCount, std::vector<float>(InputManager::kJoystickAxisCount, 0.0f));
    if (const InputManager* input = GetInputManagerPtr())
        for (int row = 0; row < kJoystickRowCount; ++row)
            for (int axis = 0; axis < InputManager::kJoystickAxisCount; ++axis)
                snapshot[row][axis] = input->GetJoystickPosition(row, axis);
    return snapshot;
}

// Leaves joystick and axis untouched when it returns false.
bool FindMovedJoystickAxis(const JoystickSnapshot& snapshot, const JoystickSnapshot& current, int& joystick, int& axis)
{
    float best = 0.0f;
    bool found = false;
    // Row 0 combines all joysticks and can show the same movement as the stick that made it. Being
    // first, it would win the tie and hide which joystick moved.
    for (size_t row = 1; row < snapshot.size() && row < current.size(); ++row)
    {
        const std::vector<float>& before = snapshot[row];
        const std::vector<float>& now = current[row];
        for (size_t index = 0; index < before.size() && index < now.size(); ++index)
        {
            const float movement = std::fabs(before[index] - now[index]);
            // The strict comparison keeps the first of equal movements: 0.4, 0.9, 0.9 selects the
            // second.
            if (movement >= kJoystickMoveThreshold && (!found || movement > best))
            {
                found = true;
                best = movement;
                joystick = (int)row;
                axis = (int)index;
            }
        }
    }
    return found;
}

// ---- ConfigurationDialog ----

void ConfigurationDialog::Initialize()
{
    m_Resolutions.clear();
    if (ScreenManager* screen = GetScreenManagerPtr())
        m_Resolutions = screen->GetResolutions(0);

    const PlayerSettings* settings = GetPlayerSettingsPtr();
    const int defaultWidth = settings != nullptr ? settings->GetDefaultScreenWidth() : 1024;
    const int defaultHeight = settings != nullptr ? settings->GetDefaultScreenHeight() : 768;
    const bool defaultFull = settings != nullptr && settings->GetDefaultIsFullScreen();

    const int full = PlayerPrefs::GetInt(kPrefFullscreen, defaultFull ? 1 : 0);
    // The index refers to the list the entries were made from.
    m_ResolutionSelection = ScreenManager::FindClosestResolution(
        m_Resolutions, PlayerPrefs::GetInt(kPrefScreenWidth, defaultWidth), PlayerPrefs::GetInt(kPrefScreenHeight, defaultHeight));
    // A stored level outside 0 to 5 becomes -1 here, and Accept then writes the default level.
    SetQualitySelection(PlayerPrefs::GetInt(kPrefQuality, DefaultQuality()));
    m_Windowed = full == 0;
}

std::vector<std::string> ConfigurationDialog::GetResolutionEntries() const
{
    // Entries keep the order of m_Resolutions, so an entry's position is the index
    // SetResolutionSelection expects.
    std::vector<std::string> entries;
    for (const Resolution& resolution : m_Resolutions)
        entries.push_back(FormatResolutionEntry(resolution));
    return entries;
}

void ConfigurationDialog::SetResolutionSelection(int index)
{
    m_ResolutionSelection = index >= 0 && index < (int)m_Resolutions.size() ? index : -1;
}

void ConfigurationDialog::SetQualitySelection(int level)
{
    m_QualitySelection = level >= 0 && level < kQualityLevelCount ? level : -1;
}

std::string ConfigurationDialog::GetCellText(int row, int column) const
{
    bool negative = false;
    const InputAxis* axis = GetBindingRow(row, negative);
    if (axis == nullptr)
        return std::string();
    if (column == 0)
        return axis->GetDescriptiveName(negative);
    if (axis->type == kAxisKeyOrMouseButton)
    {
        if (column == 1)
            return GetKeyDisplayName(negative ? axis->negativeButton : axis->positiveButton);
        if (column == 2)
            return GetKeyDisplayName(negative ? axis->altNegativeButton : axis->altPositiveButton);
    }
    else if (axis->type == kAxisJoystickAxis && column == 1)
        return FormatJoystickBinding(axis->joyNum, axis->axis);
    return std::string();
}

bool ConfigurationDialog::CanCapture(int row, bool secondary) const
{
    bool negative = false;
    const InputAxis* axis = GetBindingRow(row, negative);
    if (axis == nullptr)
        return false;
    if (axis->type == kAxisJoystickAxis)
        return !secondary;
    return axis->type == kAxisKeyOrMouseButton;
}

void ConfigurationDialog::ApplyCapturedKey(int row, bool secondary, int key)
{
    bool negative = false;
    InputAxis* axis = GetBindingRow(row, negative);
    // Refuses -1, the value BindingCapture holds for its key until one is captured.
    if (axis == nullptr || axis->type != kAxisKeyOrMouseButton || key < 0)
        return;
    // Takes effect on the input manager's axis at once; the preferences make it last until the
    // next start.
    KeyField(*axis, negative, secondary) = key;
    WriteAxisKeys(*axis);
}

void ConfigurationDialog::ApplyCapturedJoystick(int row, int joystick, int axisIndex)
{
    bool negative = false;
    InputAxis* axis = GetBindingRow(row, negative);
    if (axis == nullptr || axis->type != kAxisJoystickAxis)
        return;
    axis->joyNum = joystick;
    axis->axis = axisIndex;
    // Stored as decimal text because LoadNumber reads these entries as strings.
    PlayerPrefs::SetString(kPrefJoystickNumber + axis->m_Name, Decimal(joystick));
    PlayerPrefs::SetString(kPrefJoystickAxis + axis->m_Name, Decimal(axisIndex));
}

void ConfigurationDialog::Accept() const
{
    // Without a valid selection the stored width and height stay as they were, while quality and
    // full-screen mode are still written.
    if (m_ResolutionSelection >= 0 && m_ResolutionSelection < (int)m_Resolutions.size())
    {
        PlayerPrefs::SetInt(kPrefScreenWidth, m_Resolutions[m_ResolutionSelection].width);
        PlayerPrefs::SetInt(kPrefScreenHeight, m_Resolutions[m_ResolutionSelection].height);
    }
    const int quality = m_QualitySelection >= 0 && m_QualitySelection < kQualityLevelCount ? m_QualitySelection : DefaultQuality();
    PlayerPrefs::SetInt(kPrefQuality, quality);
    PlayerPrefs::SetInt(kPrefFullscreen, m_Windowed ? 0 : 1);
}

// ---- BindingCapture ----

bool BindingCapture::Begin(const ConfigurationDialog& dialog, int row, bool secondary)
{
    *this = BindingCapture();
    // A refused capture keeps row -1, for which Poll goes on returning kWaiting; the caller must
    // check this result before starting to poll.
    if (!dialog.CanCapture(row, secondary))
        return false;
    bool negative = false;
    const InputAxis* axis = GetBindingRow(row, negative);
    InputManager* input = GetInputManagerPtr();
    if (axis == nullptr || input == nullptr)
        return false;
    m_Row = row;
    m_Secondary = secondary;
    m_JoystickMode = axis->type == kAxisJoystickAxis;
    m_Prompt = m_JoystickMode ? "Move the joystick axis for:\r\n" + axis->GetDescriptiveName(negative) + " or press escape"
                              : "Press a button or key for:\r\n" + axis->GetDescriptiveName(negative);
    // Only presses from now on count; a cancel key still held (the click that started the
    // capture) counts once it was released.
    input->EndFrame();
    m_EscapeArmed = !input->GetKey(kEscapeKey);
    m_LeftMouseArmed = !input->GetKey(kLeftMouseKey);
    return true;
}

BindingCapture::Result BindingCapture::Poll()
{
    // A settled result is final: further calls return it without reading input.
    if (m_Result != kWaiting || m_Row < 0)
        return m_Result;
    const InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return m_Result = kCancelled;
    // The first pass only records where the joystick axes stand. A stick already held at 0.8 then
    // counts as unmoved while it stays at 0.8.
    if (m_FirstPass)
    {
        m_Snapshot = TakeJoystickSnapshot();
        m_FirstPass = false;
        return m_Result;
    }
    if (!m_JoystickMode)
    {
        int key = 0;
        // The cancel keys have no special role here: Escape or a mouse button can itself be the
        // new binding.
        if (input->GetFirstKeyDown(key))
        {
            m_Key = key;
            m_Result = kCaptured;
        }
        return m_Result;
    }
    // Compares with the first pass, not the previous one, so slow movement adds up: 0.2 in each of
    // two passes makes 0.4 and is captured. Tested before the cancel keys, so a moved axis wins
    // when both happen in one pass.
    if (FindMovedJoystickAxis(m_Snapshot, TakeJoystickSnapshot(), m_Joystick, m_Axis))
        return m_Result = kCaptured;
    const bool escape = input->GetKey(kEscapeKey);
    const bool leftMouse = input->GetKey(kLeftMouseKey);
    if ((m_EscapeArmed && escape) || (m_LeftMouseArmed && leftMouse))
        return m_Result = kCancelled;
    // Arms a cancel key once it is seen released. A left button held since Begin is ignored, its
    // release arms it, and the next press cancels.
    m_EscapeArmed = m_EscapeArmed || !escape;
    m_LeftMouseArmed = m_LeftMouseArmed || !leftMouse;
    return m_Result;
}

// Uses the row given to Begin, so the axes must still yield the same rows as they did then.
void BindingCapture::Apply(ConfigurationDialog& dialog) const
{
    if (m_Result != kCaptured)
        return;
    if (m_JoystickMode)
        dialog.ApplyCapturedJoystick(m_Row, m_Joystick, m_Axis);
    else
        dialog.ApplyCapturedKey(m_Row, m_Secondary, m_Key);
}
