// The start-up configuration dialog's model: show rule, defaults, resolution list, binding rows,
// capture and what "Play!" writes; the tab pages; and the SDL view under a display.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/Windows/Hid.h"
#include "Platform/Windows/InputDevices.h"
#include "Platform/Windows/RawInput.h"
#include "Platform/Windows/VirtualKeys.h"
#include "Platform/Windows/Window.h"
#include "Platform/Windows/X11KeyState.h"
#include "PlatformDependent/Win/Input.h"
#include "PlatformDependent/Win/PlayerPrefs.h"
#include "PlatformDependent/Win/RawInput.h"
#include "PlatformDependent/Win/XInput.h"
#include "PlatformDependent/WinPlayer/ConfigurationDialog.h"
#include "PlatformDependent/WinPlayer/ConfigurationDialogView.h"
#include "PlatformDependent/WinPlayer/TabPages.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/InputDeviceFixtures.h"
#include "Tests/Player/BitmapTestFiles.h"

namespace
{
// A screen manager offering a fixed list of sizes.
class ListScreenManager : public ScreenManager
{
public:
    // The list's order is kept, because the dialog's selection is an index into it.
    explicit ListScreenManager(std::vector<Resolution> list) : m_List(std::move(list)) {}
    dynamic_array<Resolution> GetResolutions(int) override
    {
        dynamic_array<Resolution> result;
        for (const Resolution& resolution : m_List)
            result.push_back(resolution);
        return result;
    }

private:
    std::vector<Resolution> m_List;
};

// Shift, control and alt, in that order; any value other than 0 means held.
int gHeldModifiers[3] = {};
bool HeldModifier(int virtualKey)
{
    return (virtualKey == VK_SHIFT && gHeldModifiers[0]) || (virtualKey == VK_CONTROL && gHeldModifiers[1]) ||
           (virtualKey == VK_MENU && gHeldModifiers[2]);
}

int Key(const char* name)
{
    return KeyNameToCode(name);
}

// The view's binding list: a point in the Primary cell of its first row (below the banner).
constexpr int kPrimaryColumnX = 260;
// Window coordinates that follow from the view's layout. When the banner, the tabs or the list
// move, both numbers must follow, or the clicks land in another cell and the capture tests fail.
constexpr int kFirstRowY = 294;

// The event is zeroed first, so no modifier is held. The view's own commands need only the key
// code; the capture tests pass the scancode as well.
void PushKey(SDL_Keycode key, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN)
{
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = scancode;
    ASSERT_EQ(1, SDL_PushEvent(&event));
}

// The view takes a double click from the click count of the event, so one event with 2 clicks is
// enough to start a capture.
void PushClick(int x, int y, int clicks = 1)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.clicks = Uint8(clicks);
    event.button.x = x;
    event.button.y = y;
    ASSERT_EQ(1, SDL_PushEvent(&event));
}

// Pumps the view until the condition holds; false when the view ended or it took too long. SDL
// hands out the events queued before a pass's start in that pass, later ones in the next.
template <typename Condition>
bool PumpUntil(ConfigurationDialogView& view, Condition condition)
{
    for (int passes = 0; passes < 50; ++passes)
    {
        // The view is pumped before the condition is looked at, so at least one pass runs, and a
        // view that ends in that pass gives false even when the condition has come true.
        if (!view.Pump(20))
            return false;
        if (condition())
            return true;
    }
    return false;
}

// Pumps the view until it is done (bounded).
void RunView(ConfigurationDialogView& view)
{
    // The bound keeps a view that never receives a closing event from hanging the run. Nothing is
    // reported here; the callers check GetResult.
    for (int passes = 0; view.Pump(20) && passes < 500; ++passes)
    {
    }
}

// Gives each test its own registry folder, player settings, quality settings and input manager,
// and installs them where the dialog's code looks for them. The modifiers start released, the axis
// list empty and the screen sizes fixed, so a result depends on what the test itself sets.
class ConfigurationDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureClassRegistry();
        m_Root = MakeTemporaryFolder("dialog_registry");
        ASSERT_FALSE(m_Root.empty());
        // Redirected before any preference is read or written, so the tests work on their own
        // store and not on the user's.
        RegistrySetUserStoreRoot(m_Root);
        m_Settings = std::make_unique<PlayerSettings>(DefaultMemoryLabel(), kCreateObjectDefault);
        m_Settings->SetCompanyName("Acme");
        m_Settings->SetProductName("Rocket");
        SetManagerSlot(kPlayerSettingsSlot, m_Settings.get());
        // Made by the object system, so TearDown hands it and the input manager back through
        // Object::DeleteObject, while the player settings belong to the unique_ptr.
        m_Quality = static_cast<QualitySettings*>(Object::CreateByClassID(ClassID::QualitySettings));
        ASSERT_NE(m_Quality, nullptr);
        SetManagerSlot(kQualitySettingsSlot, m_Quality);
        m_Input = static_cast<InputManager*>(Object::CreateByClassID(ClassID::InputManager));
        ASSERT_NE(m_Input, nullptr);
        SetManagerSlot(kInputManagerSlot, m_Input);
        // Axes the manager may start with would shift the row numbers and axis indices the tests
        // count on.
        m_Input->GetAxes().clear();
        // Tests select by position: 0 is 800 x 600, 1 is 1024 x 768 and 2 is the portrait size 768
        // x 1024.
        SetScreenManager(new ListScreenManager({{800, 600, 60}, {1024, 768, 60}, {768, 1024, 60}}));
        std::fill(std::begin(gHeldModifiers), std::end(gHeldModifiers), 0);
        SetModifierKeyQueryForTests(&HeldModifier);
    }
    void TearDown() override
    {
        // The view starts the input back-end.
        ShutdownInputBackend();
        SetModifierKeyQueryForTests(nullptr);
        ReleaseScreenManager();
        // Each slot is emptied before its object is deleted, so no lookup can return a deleted
        // manager.
        SetManagerSlot(kInputManagerSlot, nullptr);
        Object::DeleteObject(m_Input);
        SetManagerSlot(kQualitySettingsSlot, nullptr);
        Object::DeleteObject(m_Quality);
        SetManagerSlot(kPlayerSettingsSlot, nullptr);
        m_Settings.reset();
        RegistrySetUserStoreRoot("");
    }

    // Rule 0 hides the dialog, 1 shows it, and 2 shows it only while a modifier is held.
    void SetRule(int rule) { m_Settings->displayResolutionDialog = rule; }

    // A key of 0 stands for no key. The returned reference points into the manager's vector and
    // may become invalid once another axis is added.
    InputAxis& AddKeyAxis(const std::string& name, int pos, int neg, int altPos, int altNeg)
    {
        InputAxis axis(name);
        axis.MakeKeyPair(pos, neg, altPos, altNeg);
        m_Input->GetAxes().push_back(axis);
        return m_Input->GetAxes().back();
    }
    void AddJoystickAxis(const std::string& name, int joystick, int axisIndex)
    {
        InputAxis axis(name);
        axis.MakeJoystickAxis(axisIndex);
        axis.joyNum = joystick;
        m_Input->GetAxes().push_back(axis);
    }
    void AddMouseAxis(const std::string& name)
    {
        InputAxis axis(name);
        axis.MakeMouseAxis(0);
        m_Input->GetAxes().push_back(axis);
    }

    // The preference names stored under this product (without their hash suffix).
    static std::set<std::string> StoredKeys()
    {
        std::set<std::string> names;
        PlayerPrefsKey key;
        // When the product has no key yet there is nothing stored, which the callers see as an
        // empty set.
        if (!key.Open(false))
            return names;
        for (DWORD index = 0;; ++index)
        {
            char name[512];
            // Set again on each pass, because RegEnumValue replaces the buffer size with the
            // length of the name it returned.
            DWORD length = sizeof(name);
            if (RegEnumValue(key.GetKey(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            std::string text(name, length);
            // Searching from the end removes only the suffix: a name such as A_hat_h123 becomes
            // A_hat.
            const size_t suffix = text.rfind("_h");
            names.insert(suffix == std::string::npos ? text : text.substr(0, suffix));
        }
        return names;
    }

    std::string m_Root;
    std::unique_ptr<PlayerSettings> m_Settings;
    QualitySettings* m_Quality = nullptr;
    InputManager* m_Input = nullptr;
};
} // namespace

// Under rule 2 one modifier is enough, whichever of the three it is. Rule 7, which has no meaning
// of its own, hides the dialog even with all three held.
TEST_F(ConfigurationDialogTest, ShowRuleFollowsSettingAndHeldModifiers)
{
    struct Case
    {
        int rule;
        int shift, control, alt;
        bool shown;
    };
    const Case cases[] = {
        {0, 0, 0, 0, false}, {0, 1, 1, 1, false}, {1, 0, 0, 0, true}, {2, 0, 0, 0, false},
        {2, 1, 0, 0, true},  {2, 0, 1, 0, true},  {2, 0, 0, 1, true}, {7, 1, 1, 1, false},
    };
    for (const Case& c : cases)
    {
        SetRule(c.rule);
        gHeldModifiers[0] = c.shift;
        gHeldModifiers[1] = c.control;
        gHeldModifiers[2] = c.alt;
        EXPECT_EQ(c.shown, ShouldShowConfigurationDialog())
            << "rule " << c.rule << " shift " << c.shift << " ctrl " << c.control << " alt " << c.alt;
    }
}

// Before the game window exists no key message has arrived: the display server tells what is held.
TEST_F(ConfigurationDialogTest, ShowRuleSeesModifiersHeldBeforeAnyWindow)
{
    // Takes away the fixture's query, so the rule reads the modifiers through the X11 keyboard
    // state supplied below.
    SetModifierKeyQueryForTests(nullptr);
    SetRule(2);
    static X11KeyboardState server;
    server = X11KeyboardState();
    server.keycodes[kX11AltLeft] = 64;
    SetX11KeyboardQueryForTests([](X11KeyboardState* state) {
        *state = server;
        return true;
    });
    EXPECT_FALSE(ShouldShowConfigurationDialog());
    // The key map holds one bit for each keycode: 64 is byte 8, bit 0.
    server.keymap[64 / 8] |= 1u << (64 % 8);
    EXPECT_TRUE(ShouldShowConfigurationDialog());
    SetX11KeyboardQueryForTests(nullptr);
}

TEST_F(ConfigurationDialogTest, HiddenDialogWritesDefaultsEveryStartAndKeepsGameBindings)
{
    SetRule(0);
    m_Settings->defaultScreenWidth = 1280;
    m_Settings->defaultScreenHeight = 720;
    m_Settings->defaultIsFullScreen = true;
    AddKeyAxis("Jump", Key("space"), 0, 0, 0);
    // Each stored value is meant to differ from the default it competes with, so the checks show
    // which of the two wins.
    PlayerPrefs::SetInt(kPrefScreenWidth, 640);
    PlayerPrefs::SetInt(kPrefQuality, 5);
    PlayerPrefs::SetString(std::string(kPrefKeyPos) + "Jump", "x");

    EXPECT_TRUE(ShowConfigurationDialog());
    EXPECT_EQ(1280, PlayerPrefs::GetInt(kPrefScreenWidth));
    EXPECT_EQ(720, PlayerPrefs::GetInt(kPrefScreenHeight));
    EXPECT_EQ(1, PlayerPrefs::GetInt(kPrefFullscreen));
    EXPECT_EQ(m_Quality->GetDefaultStandaloneQuality(), PlayerPrefs::GetInt(kPrefQuality, -1));
    // The stored "x" is not applied when the dialog is hidden: the game's own binding stays.
    EXPECT_EQ(Key("space"), m_Input->GetAxes()[0].positiveButton);
}

TEST_F(ConfigurationDialogTest, ShownDialogWithoutViewAppliesBindingsAndWritesNothing)
{
    SetRule(1);
    AddKeyAxis("Jump", Key("space"), 0, 0, 0);
    PlayerPrefs::SetString(std::string(kPrefKeyPos) + "Jump", "x");
    const std::set<std::string> before = StoredKeys();
    const bool allowed = GetMessageBoxesAllowed();
    // With message boxes forbidden no view is opened, and ShowConfigurationDialog reports success
    // without one. The old value is put back afterwards so later tests are not affected.
    SetMessageBoxesAllowed(false);
    EXPECT_TRUE(ShowConfigurationDialog());
    SetMessageBoxesAllowed(allowed);
    // Unlike under rule 0, the stored binding is applied, although no dialog has appeared.
    EXPECT_EQ(Key("x"), m_Input->GetAxes()[0].positiveButton);
    EXPECT_EQ(before, StoredKeys());
}

TEST_F(ConfigurationDialogTest, ResolutionEntriesMarkPortraitModesAndSelectClosestStoredSize)
{
    EXPECT_EQ("768 x 1024 (rotated)", FormatResolutionEntry({768, 1024, 60}));
    EXPECT_EQ("1024 x 768", FormatResolutionEntry({1024, 768, 60}));
    EXPECT_EQ("600 x 600", FormatResolutionEntry({600, 600, 0}));

    // 1024 x 768 is nearest to 1000 x 700 in both directions: 24 and 68 pixels away, against 200
    // and 100 for 800 x 600.
    PlayerPrefs::SetInt(kPrefScreenWidth, 1000);
    PlayerPrefs::SetInt(kPrefScreenHeight, 700);
    ConfigurationDialog dialog;
    dialog.Initialize();
    EXPECT_EQ((std::vector<std::string>{"800 x 600", "1024 x 768", "768 x 1024 (rotated)"}), dialog.GetResolutionEntries());
    EXPECT_EQ(1, dialog.GetResolutionSelection());

    // Nothing stored: the game's default size, and its full-screen flag as "not windowed".
    PlayerPrefs::DeleteAll();
    // Only 10 pixels from 800 x 600 in each direction, so entry 0 must be selected.
    m_Settings->defaultScreenWidth = 790;
    m_Settings->defaultScreenHeight = 610;
    m_Settings->defaultIsFullScreen = true;
    dialog.Initialize();
    EXPECT_EQ(0, dialog.GetResolutionSelection());
    EXPECT_FALSE(dialog.IsWindowed());
    EXPECT_EQ(m_Quality->GetDefaultStandaloneQuality(), dialog.GetQualitySelection());

    // Without sizes nothing is selected.
    SetScreenManager(new ListScreenManager({}));
    dialog.Initialize();
    EXPECT_EQ(-1, dialog.GetResolutionSelection());
}

TEST_F(ConfigurationDialogTest, PlayWritesExactlyTheScreenAndQualityPreferences)
{
    AddKeyAxis("Horizontal", Key("right"), Key("left"), Key("d"), Key("a"));
    PlayerPrefs::SetInt(kPrefFullscreen, 0);
    PlayerPrefs::SetInt(kPrefQuality, 9);
    PlayerPrefs::DeleteAll();

    ConfigurationDialog dialog;
    dialog.Initialize();
    EXPECT_TRUE(StoredKeys().empty()) << "opening the dialog writes nothing";
    dialog.SetResolutionSelection(2);
    dialog.SetQualitySelection(4);
    dialog.SetWindowed(true);
    dialog.Accept();
    // An input axis exists, yet no binding is among the names: Accept leaves those to
    // BindingCapture.
    EXPECT_EQ((std::set<std::string>{kPrefScreenWidth, kPrefScreenHeight, kPrefFullscreen, kPrefQuality}), StoredKeys());
    EXPECT_EQ(768, PlayerPrefs::GetInt(kPrefScreenWidth));
    EXPECT_EQ(1024, PlayerPrefs::GetInt(kPrefScreenHeight));
    // The dialog works with windowed and the preference with full screen, so true is stored as 0;
    // the fallback of -1 tells that 0 from a missing value.
    EXPECT_EQ(0, PlayerPrefs::GetInt(kPrefFullscreen, -1));
    EXPECT_EQ(4, PlayerPrefs::GetInt(kPrefQuality));

    // No resolution selected: no resolution written; an invalid quality writes the default one.
    PlayerPrefs::DeleteAll();
    dialog.SetResolutionSelection(-1);
    dialog.SetQualitySelection(6);
    dialog.SetWindowed(false);
    dialog.Accept();
    EXPECT_EQ((std::set<std::string>{kPrefFullscreen, kPrefQuality}), StoredKeys());
    EXPECT_EQ(1, PlayerPrefs::GetInt(kPrefFullscreen));
    EXPECT_EQ(m_Quality->GetDefaultStandaloneQuality(), PlayerPrefs::GetInt(kPrefQuality, -1));
}

// Horizontal has negative keys and takes two rows, Fire1 has none and takes one, the joystick axis
// takes one and the mouse axis none: 2 + 1 + 1 = 4. Rows follow the order of the axes.
TEST_F(ConfigurationDialogTest, BindingRowsListKeyAndJoystickAxesWithNegativeRows)
{
    AddKeyAxis("Horizontal", Key("right"), Key("left"), Key("d"), Key("a"));
    AddMouseAxis("Mouse X");
    AddKeyAxis("Fire1", Key("left ctrl"), 0, 323, 0);
    AddJoystickAxis("Stick", 2, 3);

    ASSERT_EQ(4, CountBindingRows());
    struct Row
    {
        const char* name;
        bool negative;
        const char* control;
        const char* primary;
        const char* secondary;
    };
    const Row rows[] = {
        {"Horizontal", false, "Horizontal (+)", "right", "d"},
        {"Horizontal", true, "Horizontal (-)", "left", "a"},
        {"Fire1", false, "Fire1", "left ctrl", "Left Mouse"},
        {"Stick", false, "Stick", "Joystick 2 axis 3", ""},
    };
    ConfigurationDialog dialog;
    for (int r = 0; r < 4; ++r)
    {
        // Starts true, so a positive row passes only if GetBindingRow writes false.
        bool negative = true;
        const InputAxis* axis = GetBindingRow(r, negative);
        ASSERT_NE(axis, nullptr) << r;
        EXPECT_EQ(rows[r].name, axis->m_Name) << r;
        EXPECT_EQ(rows[r].negative, negative) << r;
        EXPECT_EQ(rows[r].control, dialog.GetCellText(r, 0)) << r;
        EXPECT_EQ(rows[r].primary, dialog.GetCellText(r, 1)) << r;
        EXPECT_EQ(rows[r].secondary, dialog.GetCellText(r, 2)) << r;
    }
    bool negative = true;
    // A row outside the list gives no axis and still sets the flag to false.
    EXPECT_EQ(nullptr, GetBindingRow(4, negative));
    EXPECT_EQ(nullptr, GetBindingRow(-1, negative));
    EXPECT_FALSE(negative);

    // The list shows mouse buttons by their own texts; the stored names differ, as 324 is "mouse
    // 1" in a preference and "Right Mouse" here.
    EXPECT_EQ("Left Mouse", GetKeyDisplayName(323));
    EXPECT_EQ("Right Mouse", GetKeyDisplayName(324));
    EXPECT_EQ("Middle Mouse", GetKeyDisplayName(325));
    EXPECT_EQ("", GetKeyDisplayName(0));

    // A joystick axis has a single binding.
    EXPECT_TRUE(dialog.CanCapture(3, false));
    EXPECT_FALSE(dialog.CanCapture(3, true));
    BindingCapture capture;
    EXPECT_FALSE(capture.Begin(dialog, 3, true));
    EXPECT_FALSE(capture.Begin(dialog, 9, false));
}

TEST_F(ConfigurationDialogTest, KeyCaptureBindsAnyKeyIncludingEscapeAndStoresAllFourKeys)
{
    AddKeyAxis("Horizontal", Key("right"), Key("left"), Key("d"), Key("a"));
    ConfigurationDialog dialog;
    BindingCapture capture;
    // Secondary cell of the negative row: the alternative negative key.
    ASSERT_TRUE(capture.Begin(dialog, 1, true));
    EXPECT_EQ("Press a button or key for:\r\nHorizontal (-)", capture.GetPrompt());
    m_Input->SetKeyState(Key("q"), true);
    // Calling Begin again restarts the capture, and the keys held at this moment are the ones it
    // leaves out.
    capture.Begin(dialog, 1, true); // a key pressed before the capture does not count
    EXPECT_EQ(BindingCapture::kWaiting, capture.Poll());
    EXPECT_EQ(BindingCapture::kWaiting, capture.Poll());
    // 27 is Escape. A key capture binds it like any other key, while a joystick capture takes it
    // as cancel.
    m_Input->SetKeyState(27, true);
    EXPECT_EQ(BindingCapture::kCaptured, capture.Poll());
    EXPECT_EQ(27, capture.GetKey());
    capture.Apply(dialog);

    const InputAxis& axis = m_Input->GetAxes()[0];
    EXPECT_EQ(27, axis.altNegativeButton);
    EXPECT_EQ(Key("left"), axis.negativeButton);
    EXPECT_EQ("escape", dialog.GetCellText(1, 2));
    // One cell was changed, but all four keys of the axis are stored.
    EXPECT_EQ("right", PlayerPrefs::GetString(std::string(kPrefKeyPos) + "Horizontal"));
    EXPECT_EQ("left", PlayerPrefs::GetString(std::string(kPrefKeyNeg) + "Horizontal"));
    EXPECT_EQ("d", PlayerPrefs::GetString(std::string(kPrefKeyAltPos) + "Horizontal"));
    EXPECT_EQ("escape", PlayerPrefs::GetString(std::string(kPrefKeyAltNeg) + "Horizontal"));
}

TEST_F(ConfigurationDialogTest, JoystickCaptureTakesLargestMovementOrCancels)
{
    AddJoystickAxis("Stick", 1, 0);
    ConfigurationDialog dialog;
    BindingCapture capture;
    ASSERT_TRUE(capture.Begin(dialog, 0, false));
    EXPECT_EQ("Move the joystick axis for:\r\nStick or press escape", capture.GetPrompt());
    m_Input->SetJoystickPosition(3, 1, 0.2f);
    EXPECT_EQ(BindingCapture::kWaiting, capture.Poll()); // snapshot
    // The three axes move by 0.5, 0.6 and 0.8, each more than the 0.3 needed. Joystick 3 lies
    // between the other two in the tables, so only the size of its movement can choose it.
    m_Input->SetJoystickPosition(2, 5, 0.5f);
    m_Input->SetJoystickPosition(4, 7, -0.6f);
    m_Input->SetJoystickPosition(3, 1, 1.0f); // 0.8 from its snapshot: the largest movement
    EXPECT_EQ(BindingCapture::kCaptured, capture.Poll());
    EXPECT_EQ(3, capture.GetJoystick());
    EXPECT_EQ(1, capture.GetAxis());
    capture.Apply(dialog);
    EXPECT_EQ(3, m_Input->GetAxes()[0].joyNum);
    EXPECT_EQ(1, m_Input->GetAxes()[0].axis);
    EXPECT_EQ("Joystick 3 axis 1", dialog.GetCellText(0, 1));
    EXPECT_EQ("3", PlayerPrefs::GetString(std::string(kPrefJoystickNumber) + "Stick"));
    EXPECT_EQ("1", PlayerPrefs::GetString(std::string(kPrefJoystickAxis) + "Stick"));

    // Escape or a fresh left click cancel; a button still held from the double-click does not.
    for (int cancelKey : {27, 323})
    {
        m_Input->ResetInputAxes();
        // A double click opens the capture, so its button may still be down. 323 counts as cancel
        // only after it has been released and pressed again.
        m_Input->SetKeyState(323, true);
        ASSERT_TRUE(capture.Begin(dialog, 0, false));
        EXPECT_EQ(BindingCapture::kWaiting, capture.Poll());
        EXPECT_EQ(BindingCapture::kWaiting, capture.Poll()) << "held click cancelled";
        m_Input->SetKeyState(323, false);
        EXPECT_EQ(BindingCapture::kWaiting, capture.Poll());
        m_Input->SetKeyState(cancelKey, true);
        EXPECT_EQ(BindingCapture::kCancelled, capture.Poll()) << cancelKey;
        // Applying a cancelled capture changes nothing, so the binding from above must remain.
        capture.Apply(dialog);
        EXPECT_EQ(3, m_Input->GetAxes()[0].joyNum);
        EXPECT_EQ(1, m_Input->GetAxes()[0].axis);
    }
}

// A movement counts from 0.3 on: 0.3 is found and 0.29 is not. With equal movements the lowest
// joystick and then the lowest axis wins, here 1 and 2, whatever the order in which they were
// made.
TEST(ConfigurationDialogJoystick, FindMovedJoystickAxisKeepsLargestMovementOfAtLeastThreeTenths)
{
    struct Move
    {
        int row, axis;
        float value;
    };
    struct Case
    {
        std::vector<Move> moves;
        bool found;
        int joystick, axis;
    };
    const Case cases[] = {
        {{}, false, -1, -1},
        {{{1, 0, 0.29f}}, false, -1, -1},
        {{{0, 2, 0.9f}}, false, -1, -1},                      // row 0 is all joysticks together
        {{{1, 4, 0.5f}, {2, 3, 0.8f}}, true, 2, 3},
        {{{2, 3, -0.8f}, {1, 4, 0.5f}}, true, 2, 3},          // movement is a magnitude
        {{{2, 6, 0.5f}, {1, 9, 0.5f}, {1, 2, 0.5f}}, true, 1, 2}, // equal: the first in order
        {{{9, 19, 0.3f}}, true, 9, 19},
    };
    for (const Case& c : cases)
    {
        JoystickSnapshot before(kJoystickRowCount, std::vector<float>(InputManager::kJoystickAxisCount, 0.0f));
        JoystickSnapshot after = before;
        for (const Move& move : c.moves)
            after[move.row][move.axis] = move.value;
        int joystick = -1, axis = -1;
        EXPECT_EQ(c.found, FindMovedJoystickAxis(before, after, joystick, axis)) << c.moves.size();
        EXPECT_EQ(c.joystick, joystick);
        EXPECT_EQ(c.axis, axis);
    }
    // Ragged or short tables are read only where both have values.
    int joystick = -1, axis = -1;
    // Row 1 has two values before and three after, so only axes 0 and 1 are compared and the 5.0
    // is passed over; row 2 is missing from the first table, so its 9.0 does not count either.
    EXPECT_TRUE(FindMovedJoystickAxis({{}, {0.0f, 0.0f}}, {{}, {0.0f, 1.0f, 5.0f}, {9.0f}}, joystick, axis));
    EXPECT_EQ(1, joystick);
    EXPECT_EQ(1, axis);
}

TEST_F(ConfigurationDialogTest, StoredBindingsApplyPerSharedNameAndIgnoreUnreadableValues)
{
    // Preferences are looked up by axis name, so both Fire axes read the same stored values.
    AddKeyAxis("Fire", Key("a"), 0, Key("b"), 0);
    AddKeyAxis("Fire", Key("c"), Key("d"), 0, 0);
    AddKeyAxis("Other", Key("e"), Key("f"), Key("g"), Key("h"));
    AddJoystickAxis("Stick", 1, 2);
    AddJoystickAxis("Pad", 1, 2);
    PlayerPrefs::SetString(std::string(kPrefKeyPos) + "Fire", "x");
    PlayerPrefs::SetString(std::string(kPrefKeyNeg) + "Fire", "");
    // A text that names no key leaves the axis as the game set it.
    PlayerPrefs::SetString(std::string(kPrefKeyAltPos) + "Fire", "no such key");
    PlayerPrefs::SetString(std::string(kPrefKeyAltNeg) + "Fire", "mouse 1");
    PlayerPrefs::SetInt(std::string(kPrefKeyPos) + "Other", 5); // not a string
    PlayerPrefs::SetString(std::string(kPrefJoystickNumber) + "Stick", "4");
    PlayerPrefs::SetString(std::string(kPrefJoystickAxis) + "Stick", "7");
    PlayerPrefs::SetString(std::string(kPrefJoystickNumber) + "Pad", "two");
    PlayerPrefs::SetString(std::string(kPrefJoystickAxis) + "Pad", "");

    LoadInputBindingsFromPrefs();
    const std::vector<InputAxis>& axes = m_Input->GetAxes();
    EXPECT_EQ(Key("x"), axes[0].positiveButton);
    EXPECT_EQ(0, axes[0].negativeButton);
    EXPECT_EQ(Key("b"), axes[0].altPositiveButton);
    EXPECT_EQ(324, axes[0].altNegativeButton);
    EXPECT_EQ(Key("x"), axes[1].positiveButton);
    // The second Fire takes the stored x and mouse 1 but keeps its own d. The first Fire could not
    // show this, as it had no negative key to begin with.
    EXPECT_EQ(Key("d"), axes[1].negativeButton);
    EXPECT_EQ(0, axes[1].altPositiveButton);
    EXPECT_EQ(324, axes[1].altNegativeButton);
    EXPECT_EQ(Key("e"), axes[2].positiveButton);
    EXPECT_EQ(Key("h"), axes[2].altNegativeButton);
    EXPECT_EQ(4, axes[3].joyNum);
    EXPECT_EQ(7, axes[3].axis);
    EXPECT_EQ(1, axes[4].joyNum);
    EXPECT_EQ(2, axes[4].axis);
}

TEST(TabPagesModel, SelectionShowsOnePageAndPlacementFollowsStyle)
{
    TabPages pages;
    pages.Create({"Graphics", "Input"}, 1);
    EXPECT_EQ(2, pages.GetPageCount());
    EXPECT_TRUE(pages.IsPageVisible(1));
    EXPECT_FALSE(pages.IsPageVisible(0));
    // A code other than kSelChange is ignored. Its second argument is also 0, so taking it for a
    // selection change would have switched to page 0.
    EXPECT_EQ(0, pages.OnNotify(-552, 0));
    EXPECT_EQ(1, pages.GetCurrentIndex());
    EXPECT_EQ(0, pages.OnNotify(TabPages::kSelChange, 0));
    EXPECT_TRUE(pages.IsPageVisible(0));
    EXPECT_FALSE(pages.IsPageVisible(1));
    pages.OnSelChange(5);
    EXPECT_EQ(0, pages.GetCurrentIndex());
    pages.Destroy();
    EXPECT_EQ(0, pages.GetPageCount());
    EXPECT_EQ(-1, pages.GetCurrentIndex());
    EXPECT_FALSE(pages.IsPageVisible(0));

    const TabRect control = {10, 20, 310, 220};
    struct Case
    {
        int style;
        TabRect area;
    };
    // Tabs on top push the page down by their height: 20 + 18 + 6 = 44; tabs at the bottom leave
    // the top at 26, and the height shrinks by 34 either way. In the vertical styles the tab width
    // of 50 counts instead: 62 is lost across, and the left edge moves to 64 unless kStyleBottom
    // is set too.
    const Case cases[] = {
        {0, {14, 20 + 18 + 6, 298, 220 - 34}},
        {TabPages::kStyleBottom, {14, 26, 298, 220 - 34}},
        {TabPages::kStyleVertical, {10 + 50 + 4, 26, 310 - 62, 208}},
        {TabPages::kStyleVertical | TabPages::kStyleBottom, {14, 26, 310 - 62, 208}},
    };
    for (const Case& c : cases)
    {
        const TabRect area = TabPages::GetPageArea(control, 50, 18, c.style);
        EXPECT_EQ(c.area.left, area.left) << c.style;
        EXPECT_EQ(c.area.top, area.top) << c.style;
        EXPECT_EQ(c.area.right, area.right) << c.style;
        EXPECT_EQ(c.area.bottom, area.bottom) << c.style;
    }

    // In an area, right and bottom are used as its width and height, while PositionPage returns
    // edges: left is 14 + 99 = 113 and right 213, top is 44 + 72 = 116.
    const TabRect area = {14, 44, 298, 186};
    const TabRect small = TabPages::PositionPage(area, 100, 41);
    EXPECT_EQ(14 + (298 - 100) / 2, small.left);
    EXPECT_EQ(44 + (186 - 41) / 2, small.top);
    EXPECT_EQ(small.left + 100, small.right);
    // A page larger than the area is not centred, which would move its start out of the area; it
    // sits at the area's corner and runs over on the right and below.
    const TabRect large = TabPages::PositionPage(area, 400, 300);
    EXPECT_EQ(14, large.left);
    EXPECT_EQ(44, large.top);
    EXPECT_EQ(414, large.right);
    EXPECT_EQ(344, large.bottom);
}

// The view's capture binds what the game's input reports for the same key.
TEST(ConfigurationDialogCapture, EveryReportedKeyAndMouseButtonBindsItsEngineName)
{
    struct Case
    {
        SDL_Scancode scancode;
        SDL_Keycode keycode;
        Uint16 modifiers;
        const char* name; // "" for no binding
    };
    // The keypad rows depend on Num Lock: the same key 8 is "[8]" with it and "up" without, and 5
    // has no navigation meaning, so it binds nothing. For letters the key code decides, not the
    // position: scancode Q with key code a binds "a".
    const Case cases[] = {
        {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 0, "page up"},
        {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, "page down"},
        {SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, 0, "caps lock"},
        {SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK, 0, "scroll lock"},
        {SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, 0, "numlock"},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, "enter"},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, "return"},
        {SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_NUM, "[0]"},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, "[8]"},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM, "[.]"},
        {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, 0, "[/]"},
        {SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, 0, "[*]"},
        {SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, 0, "[-]"},
        {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 0, "[+]"},
        // Without Num Lock the keypad reports the navigation keys, in the game as here.
        {SDL_SCANCODE_KP_8, SDLK_KP_8, 0, "up"},
        {SDL_SCANCODE_KP_5, SDLK_KP_5, 0, ""},
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, "left shift"},
        {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 0, "right shift"},
        {SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0, "left ctrl"},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0, "right ctrl"},
        {SDL_SCANCODE_LALT, SDLK_LALT, 0, "left alt"},
        {SDL_SCANCODE_RALT, SDLK_RALT, 0, "right alt"},
        {SDL_SCANCODE_LGUI, SDLK_LGUI, 0, "left cmd"},
        {SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, 0, "menu"},
        {SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, 0, "sys req"},
        {SDL_SCANCODE_PAUSE, SDLK_PAUSE, 0, "pause"},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, "escape"},
        {SDL_SCANCODE_F15, SDLK_F15, 0, "f15"},
        {SDL_SCANCODE_INSERT, SDLK_INSERT, 0, "insert"},
        {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, 0, "`"},
        {SDL_SCANCODE_Q, SDLK_a, 0, "a"}, // letters follow the layout
        {SDL_SCANCODE_UNKNOWN, SDLK_7, 0, "7"},
        {SDL_SCANCODE_LANG1, SDLK_UNKNOWN, 0, ""},
    };
    for (const Case& c : cases)
    {
        SDL_Keysym key = {};
        key.scancode = c.scancode;
        key.sym = c.keycode;
        key.mod = c.modifiers;
        EXPECT_EQ(KeyCodeToName(CaptureKeyCodeForSDLKey(key)), c.name) << SDL_GetScancodeName(c.scancode);
    }
    // SDL numbers the middle button 2 and the right one 3, while the engine names the right one
    // mouse 1 and the middle one mouse 2, so the two cross over.
    const std::pair<int, const char*> buttons[] = {{SDL_BUTTON_LEFT, "mouse 0"}, {SDL_BUTTON_RIGHT, "mouse 1"},
                                                   {SDL_BUTTON_MIDDLE, "mouse 2"}, {SDL_BUTTON_X1, "mouse 3"},
                                                   {SDL_BUTTON_X2, "mouse 4"}, {9, ""}};
    for (const auto& [button, name] : buttons)
        EXPECT_EQ(KeyCodeToName(CaptureKeyCodeForSDLMouseButton(button)), name) << button;
}

// Runs only with a display (the ctest entry under xvfb-run); skipped elsewhere.
TEST_F(ConfigurationDialogTest, ViewUnderVirtualDisplayAcceptsEnterAndQuitsOnEscape)
{
    if (getenv("DISPLAY") == nullptr || !HasDisplay())
        GTEST_SKIP() << "no display";
    // SDL's video part also starts the event queue, which must exist before the first key is
    // pushed.
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    SetRule(1);
    AddKeyAxis("Horizontal", Key("right"), Key("left"), Key("d"), Key("a"));
    auto push = [](std::initializer_list<SDL_Keycode> keys) {
        for (SDL_Keycode key : keys)
            PushKey(key);
    };

    // The view alone: page switches, one resolution step, the windowed toggle, then Enter.
    PlayerPrefs::SetInt(kPrefScreenWidth, 800);
    // Entry 0 is selected and windowed is off at the start, so Down must lead to entry 1 and W
    // must turn windowed on.
    PlayerPrefs::SetInt(kPrefScreenHeight, 600);
    PlayerPrefs::SetInt(kPrefFullscreen, 1);
    {
        ConfigurationDialog dialog;
        dialog.Initialize();
        ConfigurationDialogView view(dialog);
        ASSERT_TRUE(view.Open("Rocket Configuration"));
        // The first Tab goes to the input page and the second comes back, so that Down moves the
        // resolution.
        push({SDLK_TAB, SDLK_TAB, SDLK_DOWN, SDLK_w, SDLK_RETURN});
        RunView(view);
        EXPECT_EQ(kConfigurationViewAccepted, view.GetResult());
        EXPECT_EQ(1, dialog.GetResolutionSelection());
        EXPECT_TRUE(dialog.IsWindowed());
    }

    // A single click on the first row's Primary cell of the "Input" page captures nothing.
    {
        const int before = m_Input->GetAxes()[0].positiveButton;
        ConfigurationDialog dialog;
        dialog.Initialize();
        ConfigurationDialogView view(dialog);
        ASSERT_TRUE(view.Open("Rocket Configuration"));
        push({SDLK_TAB});
        PushClick(kPrimaryColumnX, kFirstRowY);
        // Were a capture running, it would bind this A; without one the key has no effect and
        // Enter reaches the dialog.
        PushKey(SDLK_a, SDL_SCANCODE_A);
        push({SDLK_RETURN});
        RunView(view);
        EXPECT_EQ(kConfigurationViewAccepted, view.GetResult());
        EXPECT_EQ(before, m_Input->GetAxes()[0].positiveButton);
    }
    // A double click there captures the next key: the keypad Enter binds "enter".
    {
        ConfigurationDialog dialog;
        dialog.Initialize();
        ConfigurationDialogView view(dialog);
        ASSERT_TRUE(view.Open("Rocket Configuration"));
        push({SDLK_TAB});
        PushClick(kPrimaryColumnX, kFirstRowY, 2);
        // The capture takes the keypad Enter, so it does not accept the dialog; the Return after
        // it does.
        PushKey(SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER);
        push({SDLK_RETURN});
        RunView(view);
        EXPECT_EQ(kConfigurationViewAccepted, view.GetResult());
        EXPECT_EQ(Key("enter"), m_Input->GetAxes()[0].positiveButton);
        EXPECT_EQ("enter", PlayerPrefs::GetString(std::string(kPrefKeyPos) + "Horizontal", std::string()));
    }

    // The whole dialog: Escape quits without writing, Enter writes the choice.
    PlayerPrefs::DeleteAll();
    // Pushed ahead of the call, because ShowConfigurationDialog returns only when its view has
    // ended.
    push({SDLK_ESCAPE});
    EXPECT_FALSE(ShowConfigurationDialog());
    EXPECT_TRUE(StoredKeys().empty());
    push({SDLK_RETURN});
    EXPECT_TRUE(ShowConfigurationDialog());
    EXPECT_EQ((std::set<std::string>{kPrefScreenWidth, kPrefScreenHeight, kPrefFullscreen, kPrefQuality}), StoredKeys());
    // SDL's video stays up until the process ends: shutting it down unloads the display
    // libraries, whose remaining allocations the leak checker could then no longer attribute.
}

// The banner at the top of the view: centred in the picture control when smaller, cut when larger.
TEST_F(ConfigurationDialogTest, ViewUnderVirtualDisplayShowsTheBannerInItsPicture)
{
    if (getenv("DISPLAY") == nullptr || !HasDisplay())
        GTEST_SKIP() << "no display";
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    const std::string folder = MakeTemporaryFolder("dialog_banner_view");
    ASSERT_FALSE(folder.empty());
    ConfigurationDialog dialog;
    dialog.Initialize();
    {
        ConfigurationDialogView view(dialog);
        ASSERT_TRUE(view.Open("Rocket Configuration"));
        EXPECT_EQ(0, view.GetBannerRect().width) << "no banner";
    }

    const BannerRect control = GetBannerControlRect();
    struct Case
    {
        int width, height;
        BannerRect shown;
    };
    // The offsets are half the space left over, rounded down: for a control of 437 x 163, (437 -
    // 100) / 2 = 168 and (163 - 40) / 2 = 61. The second picture is larger both ways and fills the
    // control.
    const Case cases[] = {
        {100, 40, {control.x + 168, control.y + 61, 100, 40}},
        {500, 200, control},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        // Each pixel tells where it is: red its column, green its row (top-down rows).
        BitmapLayout layout = {c.width, -c.height, 24};
        // No padding is added, which holds only for widths whose rows are multiples of 4 bytes:
        // 100 x 3 = 300 and 500 x 3 = 1500. The bytes are blue, green, red, and a column past 255
        // wraps, as 300 is stored as 44.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                layout.rows.insert(layout.rows.end(), {0x80, uint8_t(y), uint8_t(x)});
        ASSERT_TRUE(WriteBytesToFile(folder + "/ScreenSelector.bmp", MakeBitmap(layout)));
        ASSERT_TRUE(dialog.LoadBanner(folder));

        ConfigurationDialogView view(dialog);
        ASSERT_TRUE(view.Open("Rocket Configuration"));
        const BannerRect shown = view.GetBannerRect();
        EXPECT_EQ(c.shown.x, shown.x);
        EXPECT_EQ(c.shown.y, shown.y);
        EXPECT_EQ(c.shown.width, shown.width);
        EXPECT_EQ(c.shown.height, shown.height);

        // No Pump has run, so the pixels read below come from what Open itself has drawn.
        SDL_Renderer* renderer = SDL_GetRenderer(view.GetWindow());
        ASSERT_NE(renderer, nullptr);
        // The last point tells a cut from a scaling: in a control 437 wide, the larger picture
        // must still show its own column 436 there, stored as 436 - 256 = 180.
        const std::pair<int, int> points[] = {{0, 0}, {7, 3}, {shown.width - 1, shown.height - 1}};
        for (const auto& [x, y] : points)
        {
            uint8_t pixel[4] = {};
            const SDL_Rect at = {shown.x + x, shown.y + y, 1, 1};
            ASSERT_EQ(0, SDL_RenderReadPixels(renderer, &at, SDL_PIXELFORMAT_RGBA32, pixel, 4)) << SDL_GetError();
            EXPECT_EQ(x & 0xFF, pixel[0]) << x << "," << y;
            EXPECT_EQ(y & 0xFF, pixel[1]) << x << "," << y;
            EXPECT_EQ(0x80, pixel[2]) << x << "," << y;
        }
        // Beside a smaller picture the dialog's background shows.
        if (shown.width < control.width)
        {
            uint8_t pixel[4] = {};
            const SDL_Rect at = {shown.x - 2, shown.y + 5, 1, 1};
            ASSERT_EQ(0, SDL_RenderReadPixels(renderer, &at, SDL_PIXELFORMAT_RGBA32, pixel, 4));
            EXPECT_EQ(236, pixel[0]);
        }
    }
}

// A joystick row's capture in the view binds the axis of the scripted joystick that the Raw Input
// back-end sees move; Escape cancels it.
TEST_F(ConfigurationDialogTest, ViewUnderVirtualDisplayBindsTheMovedJoystickAxis)
{
    if (getenv("DISPLAY") == nullptr || !HasDisplay())
        GTEST_SKIP() << "no display";
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    // A guard object, so the input layer is put back even when an assertion ends the test early.
    // It is declared before the dialog and the view and therefore outlives both.
    struct InputLayer
    {
        InputLayer()
        {
            Reset();
            RegisterRawInputBackend();
        }
        ~InputLayer()
        {
            // The back-end stops first, while the devices and layouts it works with are still in
            // place.
            ShutdownInputBackend();
            Reset();
            UnloadXInput();
            RegisterInputBackendFactory("RawInput", nullptr);
        }
        static void Reset()
        {
            ResetRawInputLayer();
            ResetInputDevices();
            ClearHidTestDeviceLayouts();
        }
    } layer;
    // Names the back-end to start in the registry, which the fixture has redirected. This has to
    // be done before the view opens, as the view starts the input.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(HKEY_CURRENT_USER, kInputBackendRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                            nullptr, &key, nullptr));
    // An array and not a pointer, so sizeof counts the closing zero that a REG_SZ value includes:
    // 9 bytes.
    const char list[] = "RawInput";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, kInputBackendRegistryValue, 0, REG_SZ,
                                           reinterpret_cast<const BYTE*>(list), DWORD(sizeof(list))));
    RegCloseKey(key);
    const int stick = AddScriptedInputDevice(MakeTestJoystick("Stick", 4, 2, 0));
    auto setAxes = [&](std::vector<int16_t> axes) {
        InputDeviceState state;
        state.axes = std::move(axes);
        ASSERT_TRUE(SetScriptedInputDeviceState(stick, state));
    };
    AddJoystickAxis("Throttle", 1, 0);

    ConfigurationDialog dialog;
    dialog.Initialize();
    ConfigurationDialogView view(dialog);
    ASSERT_TRUE(view.Open("Rocket Configuration"));
    ASSERT_TRUE(IsInputInitialized());

    // Axis 1 rests at one end: movement counts from where the axes were when the capture began.
    setAxes({0, -32768, 0, 0});
    PushKey(SDLK_TAB);
    PushClick(kPrimaryColumnX, kFirstRowY, 2);
    // The stick may move only once the capture is running, or the movement would become part of
    // its starting positions.
    ASSERT_TRUE(PumpUntil(view, [&] { return view.IsCapturing(); }));
    setAxes({0, -32768, 9000, 0}); // about 0.27: too little
    // Several passes, so that the capture has its starting positions and then sees the small
    // movement: 9000 / 32768 is below the 0.3 needed.
    for (int pass = 0; pass < 3; ++pass)
        ASSERT_TRUE(view.Pump(20));
    EXPECT_TRUE(view.IsCapturing());
    // Axis 2 now goes from rest to its end, while axis 1, far from the centre but unmoved, does
    // not count.
    setAxes({0, -32768, 32767, 0});
    ASSERT_TRUE(PumpUntil(view, [&] { return !view.IsCapturing(); }));
    // Points into the manager's vector; no axis is added after this, so it stays valid to the end.
    const InputAxis& axis = m_Input->GetAxes()[0];
    EXPECT_EQ(1, axis.joyNum);
    EXPECT_EQ(2, axis.axis);
    EXPECT_EQ("Joystick 1 axis 2", dialog.GetCellText(0, 1));
    EXPECT_EQ("1", PlayerPrefs::GetString(std::string(kPrefJoystickNumber) + "Throttle"));
    EXPECT_EQ("2", PlayerPrefs::GetString(std::string(kPrefJoystickAxis) + "Throttle"));

    // Escape ends the next capture without a change, and the dialog stays open.
    PushClick(kPrimaryColumnX, kFirstRowY, 2);
    // Escape must not arrive before the capture runs, or it would quit the dialog.
    ASSERT_TRUE(PumpUntil(view, [&] { return view.IsCapturing(); }));
    PushKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(PumpUntil(view, [&] { return !view.IsCapturing(); }));
    EXPECT_EQ(2, axis.axis);
    m_Input->EndFrame();
    EXPECT_FALSE(m_Input->GetKey(27)) << "the capture's keys are released";
    PushKey(SDLK_RETURN);
    RunView(view);
    EXPECT_EQ(kConfigurationViewAccepted, view.GetResult());
}
