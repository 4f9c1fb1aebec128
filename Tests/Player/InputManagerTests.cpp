/*
 * Checks the input manager frame by frame, then its stored form, and last its place in the running
 * player. Most tests set keys, mouse movement or joystick positions, call ProcessInput with a time
 * step to turn them into axis values, read those, and call EndFrame, which ends transitions and
 * movement but keeps what is held. The manager also registers itself as the engine's input
 * service, so tests reach it through the service table as well as directly. The stored-form tests
 * compare the field layout and exact bytes of an axis, in which keys are saved by name and not by
 * code. The file tests write a main data file and preload it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/Fixtures/SerializedFileWriter.h"
#include "Tests/Player/MainDataFileTest.h"
#include "Tests/Fixtures/TransferFixtures.h"
#include "Tests/Player/PlayerTestGame.h"

namespace
{
// The codes behind the names "right" and "left", which the default "Horizontal" axis is bound to.
const int kRight = 275;
const int kLeft = 276;

class InputManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Objects are created by class ID below, which needs the registered classes.
        EnsureClassRegistry();
        m_Input = static_cast<InputManager*>(Object::CreateByClassID(ClassID::InputManager));
        ASSERT_NE(m_Input, nullptr);
    }
    void TearDown() override
    {
        // A test may delete the manager itself and set the pointer to null to say so.
        if (m_Input != nullptr)
            Object::DeleteObject(m_Input);
        // Runs after the deletion, so services that a test installed do not stay behind for the
        // next one.
        ResetEngineServices();
    }
    // The only axis of the table.
    InputAxis& OnlyAxis(const std::string& name)
    {
        // Clearing the table invalidates references from an earlier call, so a caller may use only
        // the latest axis returned.
        m_Input->GetAxes().clear();
        return m_Input->GetAxes().emplace_back(name);
    }
    // Runs frames of dt seconds and returns the axis value after each.
    std::vector<float> Frames(const InputAxis& axis, int count, float dt = 0.1f)
    {
        std::vector<float> values;
        for (int i = 0; i < count; i++)
        {
            m_Input->ProcessInput(dt);
            // Read before EndFrame, so the list holds what the game would see within each frame.
            values.push_back(axis.value);
            // Closes the frame, so that a press made before the run counts as a transition in the
            // first frame only.
            m_Input->EndFrame();
        }
        return values;
    }

    InputManager* m_Input = nullptr;
};

void ExpectValues(const std::vector<float>& actual, const std::vector<float>& expected)
{
    // An assertion and not an expectation: with unequal sizes the loop would index past the end of
    // the shorter vector.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i++)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "frame " << i;
}
}

TEST_F(InputManagerTest, TheDefaultAxesExistInOrder)
{
    struct Expected
    {
        const char* name;
        int type;
        int axis;
        const char* positive;
        const char* negative;
        const char* altPositive;
        const char* altNegative;
        float gravity;
        float dead;
        float sensitivity;
        bool snap;
        bool invert;
    };
    // Type 0 is a key axis, 1 mouse, 2 joystick and 3 window shake. Names such as "Horizontal" and
    // "Fire1" occur twice on purpose, once for the keyboard and once for the joystick; a read by
    // name picks the entry with the larger magnitude. Of the joystick pair, only "Vertical" is
    // inverted.
    const Expected kAxes[] = {
        {"Horizontal", 0, 0, "right", "left", "d", "a", 3, 0.001f, 3, true, false},
        {"Vertical", 0, 0, "up", "down", "w", "s", 3, 0.001f, 3, true, false},
        {"Fire1", 0, 0, "left ctrl", "", "mouse 0", "", 1000, 0.001f, 1000, false, false},
        {"Fire2", 0, 0, "left alt", "", "mouse 1", "", 1000, 0.001f, 1000, false, false},
        {"Fire3", 0, 0, "left cmd", "", "mouse 2", "", 1000, 0.001f, 1000, false, false},
        {"Jump", 0, 0, "space", "", "", "", 1000, 0.001f, 1000, false, false},
        {"Mouse X", 1, 0, "", "", "", "", 0, 0, 0.1f, false, false},
        {"Mouse Y", 1, 1, "", "", "", "", 0, 0, 0.1f, false, false},
        {"Mouse ScrollWheel", 1, 2, "", "", "", "", 0, 0, 0.1f, false, false},
        {"Window Shake X", 3, 0, "", "", "", "", 0, 0, 0.1f, false, false},
        {"Window Shake Y", 3, 1, "", "", "", "", 0, 0, 0.1f, false, false},
        {"Horizontal", 2, 0, "", "", "", "", 0, 0.19f, 1, false, false},
        {"Vertical", 2, 1, "", "", "", "", 0, 0.19f, 1, false, true},
        {"Fire1", 0, 0, "joystick button 0", "", "", "", 1000, 0.001f, 1000, false, false},
        {"Fire2", 0, 0, "joystick button 1", "", "", "", 1000, 0.001f, 1000, false, false},
        {"Fire3", 0, 0, "joystick button 2", "", "", "", 1000, 0.001f, 1000, false, false},
        {"Jump", 0, 0, "joystick button 3", "", "", "", 1000, 0.001f, 1000, false, false},
    };
    // Run on the fresh manager and again after Reset. The size assertion returns from the lambda,
    // not from the test, and keeps the indexing within the table.
    auto check = [&](const std::vector<InputAxis>& axes) {
        ASSERT_EQ(axes.size(), std::size(kAxes));
        for (size_t i = 0; i < axes.size(); i++)
        {
            const InputAxis& a = axes[i];
            const Expected& e = kAxes[i];
            SCOPED_TRACE(testing::Message() << "axis " << i << " " << e.name);
            EXPECT_EQ(a.m_Name, e.name);
            EXPECT_EQ(a.type, e.type);
            EXPECT_EQ(a.axis, e.axis);
            EXPECT_EQ(a.joyNum, 0);
            // Buttons are compared by name, so an unbound button, code 0, matches the empty string
            // in the table.
            EXPECT_EQ(KeyCodeToName(a.positiveButton), e.positive);
            EXPECT_EQ(KeyCodeToName(a.negativeButton), e.negative);
            EXPECT_EQ(KeyCodeToName(a.altPositiveButton), e.altPositive);
            EXPECT_EQ(KeyCodeToName(a.altNegativeButton), e.altNegative);
            EXPECT_EQ(a.gravity, e.gravity);
            EXPECT_EQ(a.dead, e.dead);
            EXPECT_EQ(a.sensitivity, e.sensitivity);
            EXPECT_EQ(a.snap, e.snap);
            EXPECT_EQ(a.invert, e.invert);
            EXPECT_EQ(a.value, 0.0f);
            EXPECT_TRUE(a.descriptiveName.empty());
        }
    };
    check(m_Input->GetAxes());
    EXPECT_TRUE(m_Input->GetEatKeyPressOnTextFieldFocus());
    EXPECT_FALSE(m_Input->GetTextFieldInput());
    EXPECT_FALSE(m_Input->GetShouldQuit());

    // Reset replaces a changed table with the defaults and empties the composition string.
    m_Input->GetAxes().resize(2);
    m_Input->GetAxes()[0].m_Name = "Changed";
    m_Input->SetCompositionString("ka");
    m_Input->Reset();
    check(m_Input->GetAxes());
    EXPECT_TRUE(m_Input->GetCompositionString().empty());
}

TEST_F(InputManagerTest, AKeyAxisRisesWithSensitivityAndFallsWithGravity)
{
    // The default "Horizontal" key axis: sensitivity 3, gravity 3, snap.
    InputAxis& horizontal = m_Input->GetAxes()[0];
    m_Input->SetKeyState(kRight, true);
    // Each frame adds sensitivity * dt = 3 * 0.1 = 0.3. The fourth step would reach 1.2 and is
    // clamped to 1.
    ExpectValues(Frames(horizontal, 5), {0.3f, 0.6f, 0.9f, 1.0f, 1.0f});
    EXPECT_EQ(horizontal.rawValue, 1.0f);
    EXPECT_NEAR(m_Input->GetAxis("Horizontal"), 1.0f, 1e-6f);
    m_Input->SetKeyState(kRight, false);
    // With no key held, gravity takes 3 * 0.1 = 0.3 per frame: 0.7, 0.4, 0.1, and then it stops at
    // 0 and does not swing to -0.2.
    ExpectValues(Frames(horizontal, 5), {0.7f, 0.4f, 0.1f, 0.0f, 0.0f});
    EXPECT_EQ(horizontal.value, 0.0f); // never below 0
    EXPECT_EQ(horizontal.rawValue, 0.0f);

    // The alternative keys drive the same axis; the negative side mirrors the positive one.
    m_Input->SetKeyState(KeyNameToCode("a"), true);
    ExpectValues(Frames(horizontal, 4), {-0.3f, -0.6f, -0.9f, -1.0f});
    EXPECT_EQ(m_Input->GetAxisRaw("Horizontal"), -1.0f);
}

TEST_F(InputManagerTest, SnapJumpsToZeroFirstAndGravityPullsFromTheOtherSide)
{
    struct Case
    {
        bool snap;
        std::vector<float> values; // after each frame of holding only the negative key from 0.5
    };
    // With snap the first frame lands exactly on 0 and the value leaves it in the next one.
    // Without snap the sensitivity step and gravity both pull while the value is still above 0.
    const Case kCases[] = {
        {true, {0.0f, -0.3f, -0.6f}},
        {false, {-0.1f, -0.4f, -0.7f}},
    };
    // Sensitivity and gravity are both 3, so each can move the value by 0.3 in a frame. Without
    // snap the first frame applies both, 0.5 - 0.3 - 0.3 = -0.1, and from then on the value is on
    // the key's side and only sensitivity moves it: -0.4, -0.7.
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.snap ? "snap" : "no snap");
        InputAxis& axis = OnlyAxis("Axis");
        axis.MakeKeyPair(kRight, kLeft, 0, 0);
        // Set after MakeKeyPair, since a key pair made by it has snap on.
        axis.snap = c.snap;
        axis.value = 0.5f;
        m_Input->SetKeyState(kLeft, true);
        std::vector<float> values = Frames(axis, 3);
        if (c.snap)
        {
            // ExpectValues allows a small tolerance; snapping has to give 0 itself, not a value
            // close to it.
            EXPECT_EQ(values[0], 0.0f); // exactly
        }
        ExpectValues(values, c.values);
        // Releases the left key before the next case, which starts again from 0.5 with a new axis.
        m_Input->ResetInputAxes();
    }

    // Both keys held: the value stays and the raw value is 0.
    InputAxis& axis = OnlyAxis("Axis");
    axis.MakeKeyPair(kRight, kLeft, 0, 0);
    axis.value = 0.4f;
    // A leftover from an earlier frame, so that the 0 expected below proves the raw value was
    // written even though the value stood still.
    axis.rawValue = 1.0f;
    m_Input->SetKeyState(kRight, true);
    m_Input->SetKeyState(kLeft, true);
    ExpectValues(Frames(axis, 2), {0.4f, 0.4f});
    EXPECT_EQ(axis.rawValue, 0.0f);
}

TEST_F(InputManagerTest, JoystickAxesApplyTheDeadZoneClampAndInvert)
{
    InputAxis& axis = OnlyAxis("Stick");
    axis.MakeJoystickAxis(3);
    // Reads the row of joystick 2 alone; the number 0 would read the row shared by all joysticks.
    axis.joyNum = 2;
    struct Case
    {
        float position;
        float expected;
    };
    // The dead zone is 0.19 and the rest is stretched to the full range: (0.595 - 0.19) / (1 -
    // 0.19) = 0.405 / 0.81 = 0.5. A position exactly on the edge gives 0, and positions beyond 1
    // are clamped.
    const Case kCases[] = {{0.1f, 0.0f}, {0.19f, 0.0f}, {0.595f, 0.5f}, {1.5f, 1.0f}, {-0.595f, -0.5f}, {-3.0f, -1.0f}};
    for (bool invert : {false, true})
    {
        axis.invert = invert;
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(testing::Message() << "position " << c.position << (invert ? " inverted" : ""));
            m_Input->SetJoystickPosition(2, 3, c.position);
            m_Input->ProcessInput(0.1f);
            const float expected = invert ? -c.expected : c.expected;
            EXPECT_NEAR(m_Input->GetAxis("Stick"), expected, 1e-6f);
            EXPECT_NEAR(m_Input->GetAxisRaw("Stick"), expected, 1e-6f);
            // The field rawValue keeps the position before dead zone and clamping, with just the
            // inversion applied: 1.5 stays 1.5. GetAxisRaw does not return this field for a
            // joystick axis; it gives the processed value checked above.
            EXPECT_EQ(axis.rawValue, invert ? -c.position : c.position);
        }
    }

    // Joystick 0 reads row 0, which every joystick's writes reach.
    axis.invert = false;
    axis.joyNum = 0;
    m_Input->SetJoystickPosition(5, 3, 1.0f);
    m_Input->ProcessInput(0.1f);
    EXPECT_EQ(axis.value, 1.0f);

    // A dead zone that covers the whole range gives 0, never a division by zero.
    axis.dead = 1.0f;
    // The stretching would divide by 1 - dead = 0 here. Position 1.0 lies right on the edge of the
    // zone and has to count as inside it.
    for (float position : {1.0f, -1.0f, 0.5f})
    {
        m_Input->SetJoystickPosition(0, 3, position);
        m_Input->ProcessInput(0.1f);
        EXPECT_EQ(axis.value, 0.0f) << position;
    }
}

TEST_F(InputManagerTest, MouseAxesScaleTheFrameMovementAndWindowAxesStayZero)
{
    m_Input->SetMouseDelta(Vector3f(2.0f, -4.0f, 1.0f));
    // The time step does not scale mouse movement. With sensitivity 0.1 the result is 2 * 0.1 =
    // 0.2; multiplied by the step as well it would be 0.02.
    m_Input->ProcessInput(0.1f);
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Mouse X"), 0.2f);
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Mouse Y"), -0.4f);
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Mouse ScrollWheel"), 0.1f);
    EXPECT_FLOAT_EQ(m_Input->GetAxisRaw("Mouse X"), 0.2f); // the scaled movement
    // Entry 6 is "Mouse X". Its field holds the movement before scaling, while GetAxisRaw above
    // returned the scaled one.
    EXPECT_EQ(m_Input->GetAxes()[6].rawValue, 2.0f);
    EXPECT_EQ(m_Input->GetAxis("Window Shake X"), 0.0f);
    EXPECT_EQ(m_Input->GetAxis("Window Shake Y"), 0.0f);
    // No smoothing: the next frame without movement reads 0.
    m_Input->EndFrame();
    m_Input->ProcessInput(0.1f);
    EXPECT_EQ(m_Input->GetAxis("Mouse X"), 0.0f);
}

TEST_F(InputManagerTest, AxesOfOneNameAnswerWithTheLargestMagnitude)
{
    std::vector<InputAxis>& axes = m_Input->GetAxes();
    axes.clear();
    struct Case
    {
        float first;
        float second;
        float expected;
    };
    // On equal magnitudes the earlier entry wins, so {0.5, -0.5} answers 0.5 and {-0.5, 0.5}
    // answers -0.5. The comparison uses the magnitude, but the sign is kept in the answer.
    const Case kCases[] = {{0.2f, -0.7f, -0.7f}, {0.9f, 0.3f, 0.9f}, {0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f}};
    for (const Case& c : kCases)
    {
        axes.clear();
        // The reference from emplace_back is used within the statement; the next insertion may
        // move the vector's elements.
        axes.emplace_back("Horizontal").value = c.first;
        axes.emplace_back("horizontal").value = 1.0f; // names compare case-sensitively
        axes.emplace_back("Horizontal").value = c.second;
        EXPECT_EQ(m_Input->GetAxis("Horizontal"), c.expected) << c.first << " " << c.second;
    }
    EXPECT_EQ(m_Input->GetAxis("Unknown"), 0.0f);
    EXPECT_EQ(m_Input->GetAxisRaw("Unknown"), 0.0f);
    EXPECT_FALSE(m_Input->GetButton("Unknown"));
}

TEST_F(InputManagerTest, ButtonsAndKeysSeeTransitionsWithinOneFrame)
{
    // "Fire1": left ctrl or mouse 0 (key axis), and joystick button 0.
    const int kCtrl = KeyNameToCode("left ctrl");
    // Pressed and released before the frame ends. The key has to read as held, down and up at
    // once, or a tap shorter than a frame would be lost.
    m_Input->SetKeyState(kCtrl, true);
    m_Input->SetKeyState(kCtrl, false);
    EXPECT_TRUE(m_Input->GetKey(kCtrl));
    EXPECT_TRUE(m_Input->GetButton("Fire1"));
    EXPECT_TRUE(m_Input->GetButtonDown("Fire1"));
    EXPECT_TRUE(m_Input->GetButtonUp("Fire1"));
    EXPECT_TRUE(m_Input->GetAnyKey());
    EXPECT_TRUE(m_Input->GetAnyKeyDown());
    m_Input->EndFrame();
    EXPECT_FALSE(m_Input->GetKey(kCtrl));
    EXPECT_FALSE(m_Input->GetButton("Fire1"));
    EXPECT_FALSE(m_Input->GetButtonDown("Fire1"));
    EXPECT_FALSE(m_Input->GetButtonUp("Fire1"));
    EXPECT_FALSE(m_Input->GetAnyKey());

    // A held key stays held across frames and goes down only once; a repeated press is no transition.
    m_Input->SetKeyState(kFirstMouseButtonKeyCode, true);
    // Ends the frame of the first press, so the second press below meets a key that is already
    // held and records no new transition.
    m_Input->EndFrame();
    m_Input->SetKeyState(kFirstMouseButtonKeyCode, true);
    EXPECT_TRUE(m_Input->GetButton("Fire1"));
    EXPECT_FALSE(m_Input->GetButtonDown("Fire1"));
    EXPECT_TRUE(m_Input->GetAnyKey());
    EXPECT_FALSE(m_Input->GetAnyKeyDown());
    m_Input->SetKeyState(kFirstMouseButtonKeyCode, false);
    m_Input->EndFrame();

    // Only key axes count for GetButtonDown and GetButtonUp; GetButton looks at every axis.
    std::vector<InputAxis>& axes = m_Input->GetAxes();
    axes.clear();
    InputAxis& mouseAxis = axes.emplace_back("Look");
    mouseAxis.MakeMouseAxis(0);
    // Gives a mouse axis a key, which it normally lacks, to separate the two rules: GetButton
    // finds the key, the transition queries pass over the axis because of its type.
    mouseAxis.positiveButton = KeyNameToCode("q");
    m_Input->SetKeyState(KeyNameToCode("q"), true);
    EXPECT_TRUE(m_Input->GetButton("Look"));
    EXPECT_FALSE(m_Input->GetButtonDown("Look"));
    m_Input->SetKeyState(KeyNameToCode("q"), false);
    EXPECT_FALSE(m_Input->GetButtonUp("Look"));
}

TEST_F(InputManagerTest, FirstKeyDownSkipsTheButtonsOfAnyJoystick)
{
    int code = -1;
    EXPECT_FALSE(m_Input->GetFirstKeyDown(code));
    // A button of joystick 1 arrives as both the any-joystick code and its own code.
    m_Input->SetKeyState(JoystickButtonKeyCode(0, 4), true);
    // Button 4 of any joystick is code 330 + 4 = 334. It is down but is skipped, because the same
    // press is also reported for the joystick it belongs to, here as 350 + 4 = 354.
    EXPECT_FALSE(m_Input->GetFirstKeyDown(code));
    m_Input->SetKeyState(JoystickButtonKeyCode(1, 4), true);
    ASSERT_TRUE(m_Input->GetFirstKeyDown(code));
    EXPECT_EQ(code, 354);
    // Code 323 + 6 = 329 is pressed after 354 but returned before it: "first" means the lowest
    // code, not the earliest press.
    m_Input->SetKeyState(kFirstMouseButtonKeyCode + 6, true);
    ASSERT_TRUE(m_Input->GetFirstKeyDown(code));
    EXPECT_EQ(code, 329);
    // Ends the earlier transitions; those keys remain held, but only 529, the last code of the
    // table, goes down in the new frame.
    m_Input->EndFrame();
    m_Input->SetKeyState(529, true);
    ASSERT_TRUE(m_Input->GetFirstKeyDown(code));
    EXPECT_EQ(code, 529);
}

TEST_F(InputManagerTest, KeyAndJoystickReadsAndWritesStayInsideTheirTables)
{
    LogRecorder log;
    // One below the table, one past its end (530), and both limits of int, where arithmetic on the
    // code could overflow.
    for (int code : {-1, kKeyCodeCount, INT_MAX, INT_MIN})
    {
        m_Input->SetKeyState(code, true);
        EXPECT_FALSE(m_Input->GetKey(code)) << code;
    }
    // Four codes, each written once and read once, give 4 * 2 = 8 messages.
    EXPECT_EQ(log.Count("outside the key codes 0 to 529"), 8);
    EXPECT_FALSE(m_Input->GetAnyKey());
    // An axis bound to an impossible code never fires.
    InputAxis& axis = OnlyAxis("Broken");
    // Unusable codes may sit in an axis, so processing and the button queries have to cope with
    // them and not only the direct key calls.
    axis.MakeButton(1000, -5);
    m_Input->ProcessInput(0.1f);
    EXPECT_EQ(axis.value, 0.0f);
    EXPECT_FALSE(m_Input->GetButtonDown("Broken"));
    // The edges of the table are keys like any other.
    m_Input->SetKeyState(0, true);
    m_Input->SetKeyState(529, true);
    EXPECT_TRUE(m_Input->GetKey(0));
    EXPECT_TRUE(m_Input->GetKey(529));

    // Joystick rows and axes outside the table read 0; a row outside still reaches row 0.
    m_Input->SetJoystickPosition(9, 19, 0.5f);
    EXPECT_EQ(m_Input->GetJoystickPosition(9, 19), 0.5f);
    EXPECT_EQ(m_Input->GetJoystickPosition(0, 19), 0.5f);
    // Row 10 is one past the last row. Its own value is not stored, but the copy for row 0 is
    // still made.
    m_Input->SetJoystickPosition(10, 2, 0.25f);
    EXPECT_EQ(m_Input->GetJoystickPosition(0, 2), 0.25f);
    EXPECT_EQ(m_Input->GetJoystickPosition(10, 2), 0.0f);
    m_Input->SetJoystickPosition(1, 20, 0.75f);
    m_Input->SetJoystickPosition(1, -1, 0.75f);
    // With 20 axes to a row, axis 20 of row 1 would fall on axis 0 of row 2 in a flat table.
    // Looking at axis 0 of all rows shows that the write did not spill over.
    for (int row = 0; row < kJoystickRowCount; row++)
        EXPECT_EQ(m_Input->GetJoystickPosition(row, 0), 0.0f);
    EXPECT_EQ(m_Input->GetJoystickPosition(1, 20), 0.0f);
    EXPECT_EQ(m_Input->GetJoystickPosition(-1, 0), 0.0f);
}

TEST_F(InputManagerTest, EndFrameAndResetClearWhatTheyOwn)
{
    m_Input->SetKeyState(kRight, true);
    m_Input->SetMouseDelta(Vector3f(1.0f, 2.0f, 3.0f));
    m_Input->SetJoystickPosition(1, 0, 0.9f);
    // Backspace and carriage return are kept as characters of the typed text; the string is
    // emptied when the frame ends.
    m_Input->AppendInputString("a\b\r");
    m_Input->ProcessInput(0.1f);
    EXPECT_GT(m_Input->GetAxis("Horizontal"), 0.0f);

    // The end of a frame keeps held keys, axis values and joystick positions.
    m_Input->EndFrame();
    EXPECT_TRUE(m_Input->GetKey(kRight));
    EXPECT_FALSE(m_Input->GetAnyKeyDown());
    EXPECT_EQ(m_Input->GetMouseDelta().x, 0.0f);
    EXPECT_EQ(m_Input->GetMouseDelta().z, 0.0f);
    EXPECT_TRUE(m_Input->GetInputString().empty());
    EXPECT_GT(m_Input->GetAxis("Horizontal"), 0.0f);
    EXPECT_EQ(m_Input->GetJoystickPosition(1, 0), 0.9f);

    // A reset forgets everything held.
    m_Input->SetMouseDelta(Vector3f(1.0f, 2.0f, 3.0f));
    // Clears the axis table's values, keys, movement and joystick rows, including row 0, which
    // holds the copy of joystick 1's position. The axes themselves stay in the table.
    m_Input->ResetInputAxes();
    EXPECT_FALSE(m_Input->GetAnyKey());
    for (const InputAxis& axis : m_Input->GetAxes())
    {
        EXPECT_EQ(axis.value, 0.0f) << axis.m_Name;
        EXPECT_EQ(axis.rawValue, 0.0f) << axis.m_Name;
    }
    EXPECT_EQ(m_Input->GetJoystickPosition(1, 0), 0.0f);
    EXPECT_EQ(m_Input->GetJoystickPosition(0, 0), 0.0f);
    EXPECT_EQ(m_Input->GetMouseDelta().y, 0.0f);
}

TEST_F(InputManagerTest, DescriptiveNamesMarkTheSidesOfTwoSidedAxes)
{
    struct Case
    {
        const char* descriptive;
        const char* descriptiveNegative;
        bool hasNegativeKey;
        const char* positive;
        const char* negative;
    };
    // The base is the descriptive name or, if that is empty, the axis name. The negative side uses
    // its own text when given, otherwise the base with " (-)". The positive side gets " (+)" when
    // a negative key exists, except when both descriptive texts are given, as with "Right" and
    // "Left".
    const Case kCases[] = {
        {"", "", false, "Move", "Move (-)"},
        {"", "", true, "Move (+)", "Move (-)"},
        {"Right", "", true, "Right (+)", "Right (-)"},
        {"Right", "Left", true, "Right", "Left"},
        {"Right", "", false, "Right", "Right (-)"},
        {"", "Left", true, "Move (+)", "Left"},
    };
    for (const Case& c : kCases)
    {
        InputAxis axis("Move");
        axis.descriptiveName = c.descriptive;
        axis.descriptiveNegativeName = c.descriptiveNegative;
        axis.negativeButton = c.hasNegativeKey ? kLeft : 0;
        EXPECT_EQ(axis.GetDescriptiveName(false), c.positive);
        EXPECT_EQ(axis.GetDescriptiveName(true), c.negative);
    }
}

TEST_F(InputManagerTest, IsTheInputServiceWhileItExists)
{
    InputService* service = GetEngineServices().input;
    service->SetShouldQuit(true);
    EXPECT_TRUE(m_Input->GetShouldQuit());
    // The flag is set through the service and cleared through the manager, to show that both are
    // one object and not two copies.
    m_Input->SetShouldQuit(false);
    EXPECT_FALSE(service->GetShouldQuit());
    m_Input->SetTextFieldInput(true);
    EXPECT_TRUE(service->GetTextFieldInput());

    // The frame's step is the time manager's delta time; without one no time passes.
    m_Input->SetKeyState(kRight, true);
    // Makes sure that the first step runs without a time manager. The right key is held but the
    // axis stays at 0, because the step is 3 * 0.
    ASSERT_EQ(GetTimeManagerPtr(), nullptr);
    service->ProcessInput();
    EXPECT_EQ(m_Input->GetAxis("Horizontal"), 0.0f);
    TimeManager* time = static_cast<TimeManager*>(Object::CreateByClassID(ClassID::TimeManager));
    SetManagerSlot(kTimeManagerSlot, time);
    // With a zero delta time the comparison below would hold without testing anything.
    ASSERT_GT(time->GetDeltaTime(), 0.0f);
    service->ProcessInput();
    // One step from 0 at the default sensitivity of 3.
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Horizontal"), 3.0f * time->GetDeltaTime());
    Object::DeleteObject(time);
    service->EndFrame();
    EXPECT_FALSE(m_Input->GetAnyKeyDown());
    service->ResetInputAfterLoad();
    EXPECT_FALSE(m_Input->GetAnyKey());
    EXPECT_EQ(m_Input->GetAxis("Horizontal"), 0.0f);

    // A second manager takes over; destroying the first then leaves the second installed.
    InputManager* second = static_cast<InputManager*>(Object::CreateByClassID(ClassID::InputManager));
    EXPECT_EQ(GetEngineServices().input->GetShouldQuit(), false);
    // Both flags are false up to here; setting one on the second manager lets the check after the
    // deletion tell which manager answers.
    second->SetShouldQuit(true);
    Object::DeleteObject(m_Input);
    // TearDown deletes the manager unless this is null, so it prevents a second deletion.
    m_Input = nullptr;
    EXPECT_TRUE(GetEngineServices().input->GetShouldQuit());

    // Destroying the installed one restores the default service; other services stay.
    ScreenService screen;
    EngineServices services = {};
    services.screen = &screen;
    SetEngineServices(services);
    Object::DeleteObject(second);
    EXPECT_FALSE(GetEngineServices().input->GetShouldQuit());
    // The default service accepts the call with no manager alive, so the frame loop needs no
    // check.
    GetEngineServices().input->ProcessInput();
    EXPECT_EQ(GetEngineServices().screen, &screen);
}

// --- The stored form ------------------------------------------------------------------------------

namespace
{
// Turns each child into "name:type:flag", where the flag part is 2048 if bit 0x800 is set and 0 if
// not. A single comparison of the list then covers order, types and flags.
std::vector<std::string> ChildFields(const TypeTree& node)
{
    std::vector<std::string> names;
    for (const TypeTree& child : node.m_Children)
        names.push_back(child.m_Name + ":" + child.m_Type + ":" + std::to_string(child.m_MetaFlag & 0x800));
    return names;
}

// An axis as an older layout stored it: fewer fields, a key name the table does not have.
struct StoredOldAxis
{
    // The values differ from those of a new InputAxis, so that a field which was not read would
    // show.
    std::string m_Name = "Old";
    std::string negativeButton = "left";
    std::string positiveButton = "no such key";
    float sensitivity = 2.5f;
    int32_t type = 1;
    static const char* GetTypeString() { return "InputAxis"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The current layout is version 3. The lower version and the missing fields force the
        // reader to match fields by name.
        transfer.SetVersion(2);
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(negativeButton, "negativeButton");
        transfer.Transfer(positiveButton, "positiveButton");
        transfer.Transfer(sensitivity, "sensitivity");
        transfer.TransferWithTypeString(type, "type", "int");
    }
};
}

TEST(InputAxisStoredForm, TheLayoutListsTheFieldsInOrderWithKeyNames)
{
    EnsureClassRegistry();
    InputAxis axis;
    TypeTree tree = GenerateFixtureTypeTree(axis, "InputAxis");
    // A change to the field list below alters the stored layout, and data written before it has to
    // go through the field-by-field reading of the next test.
    EXPECT_EQ(tree.m_Version, 3);
    EXPECT_EQ(ChildFields(tree),
              (std::vector<std::string>{"m_Name:string:0", "descriptiveName:string:0", "descriptiveNegativeName:string:0",
                                        "negativeButton:string:2048", "positiveButton:string:2048",
                                        "altNegativeButton:string:0", "altPositiveButton:string:0", "gravity:float:0",
                                        "dead:float:0", "sensitivity:float:2048", "snap:bool:0", "invert:bool:0",
                                        "type:int:2048", "axis:int:0", "joyNum:int:0"}));
    // Index 11 is "invert". The two bools take one byte each, and two bytes of padding follow so
    // that "type" starts on a multiple of four.
    EXPECT_NE(std::next(tree.m_Children.begin(), 11)->m_MetaFlag & kAlignBytesFlag, 0u); // aligned after "invert"

    // The bytes of one axis, built by hand: strings are a count, the bytes and alignment.
    const std::vector<uint8_t> kBytes = HexBytes(
        "01 00 00 00 58 00 00 00"  // m_Name "X"
        "00 00 00 00 00 00 00 00"  // descriptive names
        "00 00 00 00"              // negativeButton: code 65 has no name
        "01 00 00 00 61 00 00 00"  // positiveButton "a"
        "00 00 00 00"              // altNegativeButton
        "05 00 00 00 73 70 61 63 65 00 00 00" // altPositiveButton "space"
        "00 00 80 3F 00 00 00 3F 00 00 00 40" // gravity 1, dead 0.5, sensitivity 2
        "01 00 00 00"              // snap, invert, alignment
        "02 00 00 00 03 00 00 00 04 00 00 00"); // type, axis, joyNum
    InputAxis written("X");
    written.positiveButton = 97;
    // Code 65 has no name, so it is written as an empty string and comes back as 0. Saving a key
    // by name loses codes that the name table lacks.
    written.negativeButton = 65;
    written.altPositiveButton = 32;
    written.gravity = 1.0f;
    written.dead = 0.5f;
    written.sensitivity = 2.0f;
    written.snap = true;
    written.type = 2;
    written.axis = 3;
    written.joyNum = 4;
    EXPECT_EQ(WriteFixtureBytes(written), kBytes);

    std::vector<uint8_t> bytes = kBytes;
    InputAxis read;
    // The returned count equals the size of the data, so the reader took in the padding too and
    // nothing is left over.
    EXPECT_EQ(ReadFixtureBytes(read, bytes), int64_t(bytes.size()));
    EXPECT_EQ(read.m_Name, "X");
    EXPECT_EQ(read.positiveButton, 97);
    EXPECT_EQ(read.negativeButton, 0);
    EXPECT_EQ(read.altPositiveButton, 32);
    EXPECT_EQ(read.altNegativeButton, 0);
    EXPECT_EQ(read.dead, 0.5f);
    EXPECT_TRUE(read.snap);
    EXPECT_FALSE(read.invert);
    EXPECT_EQ(read.type, 2);
    EXPECT_EQ(read.axis, 3);
    EXPECT_EQ(read.joyNum, 4);
}

TEST(InputAxisStoredForm, AnOlderLayoutIsReadFieldByFieldAndUnknownKeysBecomeNoKey)
{
    EnsureClassRegistry();
    StoredOldAxis old;
    TypeTree storedTree = GenerateFixtureTypeTree(old, "InputAxis");
    std::vector<uint8_t> bytes = WriteFixtureBytes(old);
    InputAxis read;
    // Preset to a real key: the 0 expected below then proves that the unknown name was read and
    // cleared the button, and that it was not just skipped like a missing field.
    read.positiveButton = kRight;
    // Reads with the old type tree beside the bytes, which tells the reader where each field lies
    // in data laid out differently from the current class.
    ReadFixtureBytesChecked(read, "InputAxis", storedTree, bytes);
    EXPECT_EQ(read.m_Name, "Old");
    EXPECT_EQ(read.negativeButton, kLeft);
    EXPECT_EQ(read.positiveButton, 0);
    EXPECT_EQ(read.sensitivity, 2.5f);
    EXPECT_EQ(read.type, 1);
    // Fields the layout lacks keep their values.
    EXPECT_EQ(read.dead, 0.001f);
    EXPECT_EQ(read.joyNum, 0);
}

namespace
{
// A data folder whose "mainData" holds the managers that start-up preloads.
class InputManagerFileTest : public MainDataFileTest
{
protected:
    // Player settings, build settings, the render manager and quality settings, plus the input
    // manager when given.
    void WriteMainData(InputManager* input)
    {
        // The managers that have to be in the file besides the input manager, so that a failing
        // preload can be blamed on the input manager alone.
        std::vector<std::pair<int, Object*>> managers = {{kPlayerSettingsSlot, Make<PlayerSettings>()},
                                                         {kBuildSettingsSlot, Make<BuildSettings>()},
                                                         {kRenderManagerSlot, Make<RenderManager>()},
                                                         {kQualitySettingsSlot, Make<QualitySettings>()}};
        // Puts the managers into their default state before they are written.
        for (auto& [slot, manager] : managers)
            manager->Reset();
        if (input != nullptr)
            managers.push_back({kInputManagerSlot, input});
        // The base method is named in full because this class's WriteMainData hides it.
        MainDataFileTest::WriteMainData(managers);
    }
};
}

TEST_F(InputManagerFileTest, TheStoredAxesLoadFromMainData)
{
    InputManager* stored = static_cast<InputManager*>(Object::CreateByClassID(ClassID::InputManager));
    // Keeps the first default axis, "Horizontal", and leaves a second slot to overwrite. Two
    // entries after loading also show that the stored table replaces the 17 defaults and is not
    // added to them.
    stored->GetAxes().resize(2);
    InputAxis& turn = stored->GetAxes()[1];
    turn = InputAxis("Turn");
    turn.descriptiveName = "Turn right";
    // "joystick 2 button 5" is code 350 + 20 + 5 = 375, the number expected after the name has
    // gone through the file.
    turn.MakeKeyPair(KeyNameToCode("e"), KeyNameToCode("q"), KeyNameToCode("joystick 2 button 5"), 0);
    turn.invert = true;
    turn.value = 0.5f; // run-time state: reset after loading
    stored->SetShouldQuit(true); // not stored
    WriteMainData(stored);

    // An empty string means success; a failure comes back as the message text.
    ASSERT_EQ(PreloadGlobalManagers("mainData"), "");
    InputManager* loaded = GetInputManagerPtr();
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->IsPersistent());
    ASSERT_EQ(loaded->GetAxes().size(), 2u);
    EXPECT_EQ(loaded->GetAxes()[0].m_Name, "Horizontal");
    const InputAxis& axis = loaded->GetAxes()[1];
    EXPECT_EQ(axis.m_Name, "Turn");
    EXPECT_EQ(axis.descriptiveName, "Turn right");
    EXPECT_EQ(axis.positiveButton, KeyNameToCode("e"));
    EXPECT_EQ(axis.negativeButton, KeyNameToCode("q"));
    EXPECT_EQ(axis.altPositiveButton, 375);
    // Gravity and snap were set by MakeKeyPair and not by hand, so this checks that they are
    // stored with the axis.
    EXPECT_EQ(axis.gravity, 3.0f);
    EXPECT_TRUE(axis.snap);
    EXPECT_TRUE(axis.invert);
    EXPECT_EQ(axis.value, 0.0f);
    EXPECT_FALSE(loaded->GetShouldQuit());
    // The loaded manager is the input service.
    GetEngineServices().input->SetShouldQuit(true);
    EXPECT_TRUE(loaded->GetShouldQuit());
}

TEST_F(InputManagerFileTest, StartUpFailsWithoutAStoredInputManager)
{
    // Writes the other managers but no input manager, and the preload has to report it and not
    // fall back to a default one.
    WriteMainData(nullptr);
    EXPECT_EQ(PreloadGlobalManagers("mainData"), "Could not preload global game manager #1");
}

// --- In the running player ------------------------------------------------------------------------

TEST_F(PlayerGameTest, TheLoadedInputManagerRunsInEveryFrame)
{
    StartGame();
    InputManager* input = GetInputManagerPtr();
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->IsPersistent());
    // The size of the default table, so the game's file stores the axes as a new manager has them.
    EXPECT_EQ(input->GetAxes().size(), 17u);
    // The test game's recorder replaced the manager's service; give it back.
    input->InstallInputService();
    // Pressed once and not released: the two frames that follow have to see the key as held
    // without a new press.
    input->SetKeyState(kRight, true);
    // Runs the whole player loop, which processes input and then ends the frame; the axis has
    // risen and the press is no longer a transition.
    Frame();
    const float first = input->GetAxis("Horizontal");
    EXPECT_GT(first, 0.0f);
    EXPECT_FALSE(input->GetAnyKeyDown()); // the frame ended
    Frame();
    // The axis keeps climbing from its value of the last frame, so ending a frame has not reset
    // it.
    EXPECT_GT(input->GetAxis("Horizontal"), first);
    EXPECT_TRUE(input->GetKey(kRight));
}
