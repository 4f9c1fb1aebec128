// Input from the window system to the input manager and the GUI: synthetic SDL events translated
// into window messages, queued, dispatched through the game window's input path
// (DispatchInputMessage, QueueGUIInputEvent) and copied into the input manager by the back-end's
// frame update. Reports the time per event over 10^6 events, and whether a steady 1000 events
// per second at 60 frames per second all arrive (events in = events out, as counters).

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Platform/Windows/Registry.h"
#include "Platform/Windows/SDLEventTranslation.h"
#include "Platform/Windows/Window.h"
#include "Platform/Windows/WindowInternal.h"
#include "PlatformDependent/Win/Input.h"
#include "PlatformDependent/Win/InputBackend.h"
#include "PlatformDependent/Win/InputMessages.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/EngineServices.h"

namespace
{
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A back-end without devices that counts the key events it hands to the input manager.
class CountingBackend : public InputBackend
{
public:
    bool PollDevices() override { return true; }
    bool Update(bool discard) override
    {
        if (!discard && IsActive())
            keyEventsOut += int64_t(m_KeyEvents.size());
        return InputBackend::Update(discard);
    }
    int64_t keyEventsOut = 0;
};

InputBackend* MakeCountingBackend()
{
    return new CountingBackend();
}

struct CountingGUI : GUIService
{
    void QueueEvent(const InputEvent& event) override
    {
        ++queued;
        if (event.type != InputEvent::kIgnore)
            ++used;
    }
    int64_t queued = 0;
    int64_t used = 0;
};

LRESULT GameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    bool handled = false;
    LRESULT result = DispatchInputMessage(window, message, wParam, lParam, handled);
    QueueGUIInputEvent(window, message, wParam, lParam);
    if (handled)
        return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

// The game window, the input manager, a screen manager and the counting back-end, once.
struct InputWorld
{
    HWND window = nullptr;
    InputManager* input = nullptr;
    CountingBackend* backend = nullptr;
    CountingGUI gui;

    InputWorld()
    {
        RegisterAllClasses();
        Object::InitializeClassRegistry();
        char folder[] = "/tmp/korvu-input-bench-XXXXXX";
        if (mkdtemp(folder) != nullptr)
            RegistrySetUserStoreRoot(folder); // never the user's own settings
        HKEY key = nullptr;
        const char list[] = "Counting";
        RegCreateKeyEx(HKEY_CURRENT_USER, kInputBackendRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegSetValueEx(key, kInputBackendRegistryValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(list), sizeof(list));
        RegCloseKey(key);
        RegisterInputBackendFactory("Counting", &MakeCountingBackend);

        WNDCLASSEXW windowClass = {};
        windowClass.lpfnWndProc = &GameWindowProc;
        windowClass.lpszClassName = L"InputBenchmarkWindow";
        RegisterClassExW(&windowClass);
        window = CreateWindowExW(0, L"InputBenchmarkWindow", L"", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                 nullptr, nullptr);
        input = static_cast<InputManager*>(Object::CreateByClassID(ClassID::InputManager));
        SetManagerSlot(kInputManagerSlot, input);
        SetScreenManager(new ScreenManager());
        GetScreenManager().SetCurrentSize(kWidth, kHeight);
        EngineServices services = {};
        services.gui = &gui;
        SetEngineServices(services);

        InitializeInput(window);
        backend = static_cast<CountingBackend*>(GetInputBackend());
        InputFocusGained();
    }
};

InputWorld& World()
{
    static InputWorld world;
    return world;
}

// Event i of a repeating mix: key presses and releases, typed text, mouse motion to a new
// position each time, button presses and releases.
SDL_Event MakeEvent(int64_t i, bool& isKey)
{
    SDL_Event event;
    SDL_zero(event);
    const int kind = int(i % 8);
    const int letter = int((i / 8) % 26);
    isKey = kind < 2;
    switch (kind)
    {
    case 0:
    case 1:
        event.type = kind == 0 ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = kind == 0 ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = SDL_Scancode(SDL_SCANCODE_A + letter);
        event.key.keysym.sym = SDLK_a + letter;
        break;
    case 2:
        event.type = SDL_TEXTINPUT;
        event.text.text[0] = char('a' + letter);
        break;
    case 3:
    case 4:
    case 5:
        // Never the position of the previous mouse event, so that no move is dropped as empty.
        event.type = SDL_MOUSEMOTION;
        event.motion.x = int(i % kWidth);
        event.motion.y = int((i / kWidth) % kHeight);
        event.motion.xrel = 1;
        break;
    default:
        event.type = kind == 6 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = kind == 6 ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = int(i % kWidth);
        event.button.y = int((i / kWidth) % kHeight);
        break;
    }
    return event;
}

// Translates the event and queues its messages for the game window, as the SDL provider does.
void Deliver(const SDL_Event& event, std::vector<SDLTranslatedMessage>& messages)
{
    SDLTranslationContext context;
    context.clientSize = POINT{kWidth, kHeight};
    messages.clear();
    TranslateSDLEvent(event, context, messages);
    for (const SDLTranslatedMessage& message : messages)
        WindowLayer::QueueInputMessage(World().window, message.message, message.wParam, message.lParam);
}

// One frame of the game: the waiting messages through the window procedure, then the back-end's
// update and the end of the input frame.
void RunFrame()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    InputProcess();
    World().input->EndFrame();
}

void BM_InputEventsThroughThePlayer(benchmark::State& state)
{
    InputWorld& world = World();
    constexpr int kEventsPerFrame = 1000;
    std::vector<SDLTranslatedMessage> messages;
    int64_t index = 0;
    for (auto _ : state)
    {
        for (int e = 0; e < kEventsPerFrame; ++e)
        {
            bool isKey;
            Deliver(MakeEvent(index++, isKey), messages);
        }
        RunFrame();
    }
    benchmark::DoNotOptimize(world.gui.queued);
    state.SetItemsProcessed(index);
    state.counters["events"] = double(index);
    // Seconds per event (printed with its SI prefix, "n" for nanoseconds).
    state.counters["time_per_event"] =
        benchmark::Counter(double(index), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InputEventsThroughThePlayer)->Iterations(1000)->Unit(benchmark::kMillisecond);

// One second of 1000 events per second pushed into SDL's event queue by another thread while the
// game runs frames at 60 per second; every event must come out of the other end.
void BM_SteadyEventRateLosesNothing(benchmark::State& state)
{
    InputWorld& world = World();
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
    {
        state.SkipWithError(SDL_GetError());
        return;
    }
    // Without SDL video nothing turns text events on.
    SDL_EventState(SDL_TEXTINPUT, SDL_ENABLE);
    constexpr int kEventsPerSecond = 1000;
    const auto framePeriod = std::chrono::microseconds(1000000 / 60);
    std::vector<SDLTranslatedMessage> messages;
    for (auto _ : state)
    {
        RunFrame(); // nothing left over from before
        const int64_t guiBefore = world.gui.used;
        const int64_t keysBefore = world.backend->keyEventsOut;
        int64_t keysIn = 0;
        std::atomic<bool> producing{true};
        std::thread producer([&keysIn, &producing] {
            auto next = std::chrono::steady_clock::now();
            for (int64_t i = 0; i < kEventsPerSecond; ++i)
            {
                std::this_thread::sleep_until(next);
                next += std::chrono::microseconds(1000000 / kEventsPerSecond);
                bool isKey;
                SDL_Event event = MakeEvent(i, isKey);
                keysIn += isKey ? 1 : 0;
                // A full queue makes the producer wait: events are only lost further on.
                while (SDL_PushEvent(&event) < 0)
                    std::this_thread::yield();
            }
            producing = false;
        });
        auto frameEnd = std::chrono::steady_clock::now();
        bool last = false;
        while (!last)
        {
            last = !producing.load();
            SDL_Event event;
            while (SDL_PollEvent(&event))
                Deliver(event, messages);
            RunFrame();
            frameEnd += framePeriod;
            std::this_thread::sleep_until(frameEnd);
        }
        producer.join();
        const int64_t out = world.gui.used - guiBefore;
        const int64_t keysOut = world.backend->keyEventsOut - keysBefore;
        state.counters["events_in"] = double(kEventsPerSecond);
        state.counters["events_out"] = double(out);
        state.counters["key_events_in"] = double(keysIn);
        state.counters["key_events_out"] = double(keysOut);
        state.counters["lost"] = double((kEventsPerSecond - out) + (keysIn - keysOut));
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}
BENCHMARK(BM_SteadyEventRateLosesNothing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
