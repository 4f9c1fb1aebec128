#pragma once
// What the input back-end and window-message tests share: a small back-end over the base class
// that records its calls, registered under test names, and a fixture with a game window (Null
// provider, 640 x 480 client area), an input manager in its slot and a screen manager of the same
// height; the printed log, key message data and the GUI's recorded events.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Windows/KeyState.h"
#include "Platform/Windows/Window.h"
#include "PlatformDependent/Win/Input.h"
#include "PlatformDependent/Win/InputBackend.h"
#include "PlatformDependent/Win/InputMessages.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/IMGUI/InputEvent.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Tests/Core/CoreTestSupport.h"

// Plain log lines go to the standard output once the log output is open.
class PrintedLog : public StdoutCapture
{
public:
    PrintedLog() { SetPlayerLogSettingQuery([] { return kPlayerLogOff; }); }
    ~PrintedLog() { SetPlayerLogSettingQuery(nullptr); }
};

// A library's export lookup that finds nothing.
inline void* NoExports(const char*, void*)
{
    return nullptr;
}

// The lParam of a key message: one repeat, the scan code, the extended bit and, for a release, the
// up and previous-state bits.
inline LPARAM KeyData(bool release, bool extended = false, uint8_t scanCode = 0)
{
    uint32_t data = 1u | (uint32_t(scanCode) << 16);
    if (extended)
        data |= KF_EXTENDED_BIT;
    if (release)
        data |= KF_UP_BIT | KF_REPEAT_BIT;
    return LPARAM(data);
}

// The GUI's share of the engine services: the input events it is given, in order.
struct RecordingGUIEvents : GUIService
{
    std::vector<InputEvent> events;
    void QueueEvent(const InputEvent& event) override { events.push_back(event); }
};

// The calls every test back-end made, in order ("TestGood.Initialize", "TestGood.deleted" ...).
inline std::vector<std::string>& InputBackendCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

class TestInputBackend : public InputBackend
{
public:
    explicit TestInputBackend(const char* name, bool initializes) : m_Name(name), m_Initializes(initializes) {}
    ~TestInputBackend() override { Note("deleted"); }

    bool Initialize(HWND window) override
    {
        Note("Initialize");
        if (!m_Initializes)
            return false;
        return InputBackend::Initialize(window);
    }
    void Shutdown() override
    {
        Note("Shutdown");
        InputBackend::Shutdown();
    }
    bool GetJoystickNames(std::vector<std::string>& names) override
    {
        names = {"Stick One", "Pad Two"};
        return true;
    }
    int OnInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        ++inputMessages;
        return 0;
    }
    bool PollDevices() override
    {
        ++polls;
        return pollSucceeds;
    }

    // A joystick of the map, made on first use.
    InputJoystickState& Joystick(int index)
    {
        InputJoystickStatePtr& state = m_Joysticks[index];
        if (!state)
            state = std::make_shared<InputJoystickState>(index);
        return *state;
    }
    float MouseX() const { return m_MouseX; }
    size_t KeyEventCount() const { return m_KeyEvents.size(); }
    std::vector<std::pair<int, bool>> KeyEvents() const
    {
        std::vector<std::pair<int, bool>> events;
        for (const KeyEvent& event : m_KeyEvents)
            events.emplace_back(event.code, event.pressed);
        return events;
    }

    bool pollSucceeds = true;
    int polls = 0;
    int inputMessages = 0;

private:
    void Note(const char* call) { InputBackendCalls().push_back(m_Name + "." + call); }
    std::string m_Name;
    bool m_Initializes;
};

inline InputBackend* MakeGoodTestBackend()
{
    return new TestInputBackend("TestGood", true);
}
inline InputBackend* MakeFailingTestBackend()
{
    return new TestInputBackend("TestFailing", false);
}
inline InputBackend* MakeNoTestBackend()
{
    return nullptr;
}

inline TestInputBackend* CurrentTestBackend()
{
    return dynamic_cast<TestInputBackend*>(GetInputBackend());
}

inline LRESULT InputTestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

class InputFixture : public testing::Test
{
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    void SetUp() override
    {
        EnsureClassRegistry();
        ResetWindowLayer();
        InputBackendCalls().clear();
        m_RegistryRoot = MakeTemporaryFolder("input_registry");
        ASSERT_FALSE(m_RegistryRoot.empty());
        RegistrySetUserStoreRoot(m_RegistryRoot);
        RegisterInputBackendFactory("TestGood", &MakeGoodTestBackend);
        RegisterInputBackendFactory("TestFailing", &MakeFailingTestBackend);
        RegisterInputBackendFactory("TestNull", &MakeNoTestBackend);

        WNDCLASSEXW windowClass = {};
        windowClass.lpfnWndProc = &InputTestWindowProc;
        windowClass.lpszClassName = L"InputTestWindow";
        ASSERT_NE(RegisterClassExW(&windowClass), 0);
        m_Window = CreateWindowExW(0, L"InputTestWindow", L"", WS_POPUP, 100, 50, kWidth, kHeight, nullptr, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(m_Window, nullptr);

        m_Input = static_cast<InputManager*>(Object::CreateByClassID(ClassID::InputManager));
        ASSERT_NE(m_Input, nullptr);
        SetManagerSlot(kInputManagerSlot, m_Input);
        SetScreenManager(new ScreenManager());
        GetScreenManager().SetCurrentSize(kWidth, kHeight);
    }

    void TearDown() override
    {
        ShutdownInputBackend();
        ReleaseScreenManager();
        SetManagerSlot(kInputManagerSlot, nullptr);
        if (m_Input != nullptr)
            Object::DeleteObject(m_Input);
        ResetEngineServices();
        ResetWindowLayer();
        RegisterInputBackendFactory("TestGood", nullptr);
        RegisterInputBackendFactory("TestFailing", nullptr);
        RegisterInputBackendFactory("TestNull", nullptr);
        RegistrySetUserStoreRoot("");
        SetInputWindowsVersionForTests(-1);
    }

    void SetBackendList(const char* list)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kInputBackendRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, kInputBackendRegistryValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(list),
                                DWORD(std::string(list).size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Starts the test back-end for the window, active.
    TestInputBackend& StartTestBackend()
    {
        SetBackendList("TestGood");
        InitializeInput(m_Window);
        TestInputBackend* backend = CurrentTestBackend();
        EXPECT_NE(backend, nullptr);
        InputFocusGained();
        return *backend;
    }

    // A key axis named after the code, so that its down and up bits of the frame can be read.
    void WatchKey(int code)
    {
        InputAxis axis("key " + std::to_string(code));
        axis.positiveButton = code;
        m_Input->GetAxes().push_back(axis);
    }
    bool KeyDown(int code) const { return m_Input->GetButtonDown("key " + std::to_string(code)); }
    bool KeyUp(int code) const { return m_Input->GetButtonUp("key " + std::to_string(code)); }

    std::string m_RegistryRoot;
    HWND m_Window = nullptr;
    InputManager* m_Input = nullptr;
};

// Every message goes through the input path first, as in the game window's procedure.
inline LRESULT InputTestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    bool handled = false;
    LRESULT result = DispatchInputMessage(window, message, wParam, lParam, handled);
    if (handled)
        return result;
    return DefWindowProcW(window, message, wParam, lParam);
}
