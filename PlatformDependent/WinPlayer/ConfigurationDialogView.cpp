#include "PlatformDependent/WinPlayer/ConfigurationDialogView.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "Platform/Windows/SDLEventTranslation.h"
#include "Platform/Windows/VirtualKeys.h"
#include "Platform/Windows/Window.h"
#include "PlatformDependent/Win/FatalError.h"
#include "PlatformDependent/Win/Input.h"
#include "PlatformDependent/Win/VirtualKeys.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// ---- 5x7 bitmap font: seven rows per glyph, bit 4 the leftmost column ----
struct Glyph
{
    char ch;
    uint8_t rows[7];
};

const Glyph kFont[] = {
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
    {'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}}, {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}}, {'*', {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}}, {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}}, {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}}, {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}}, {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}}, {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
    {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}}, {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {'A', {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'[', {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}}, {']', {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
};

const Glyph& FindGlyph(char ch)
{
    const char upper = (char)std::toupper((unsigned char)ch);
    const Glyph* unknown = nullptr;
    for (const Glyph& glyph : kFont)
    {
        if (glyph.ch == upper)
            return glyph;
        if (glyph.ch == '?')
            unknown = &glyph;
    }
    return *unknown;
}

// ---- Layout (window pixels) ----
constexpr int kWindowWidth = 640;
constexpr int kScale = 2;
constexpr int kAreaLeft = 16, kAreaRight = 624;
// The banner's group box across the top, the picture control centred in it: 291 x 100 dialog
// units of the dialog's 8-point font, 437 x 163 pixels at 96 dpi.
constexpr int kBannerControlWidth = 437, kBannerControlHeight = 163;
constexpr int kBannerBoxY = 6, kBannerBoxHeight = kBannerControlHeight + 14;
// Everything else sits below the banner.
constexpr int kTop = kBannerBoxY + kBannerBoxHeight + 6;
constexpr int kWindowHeight = kTop + 400;
constexpr int kTitleY = kTop + 12;
constexpr int kTabY = kTop + 40, kTabWidth = 130, kTabHeight = 28;
constexpr int kAreaTop = kTop + 68, kAreaBottom = kTop + 336;
constexpr int kArrowSize = 28, kLeftArrowX = 300, kRightArrowX = 580;
constexpr int kResolutionY = kTop + 88, kWindowedY = kTop + 136, kQualityY = kTop + 184;
constexpr int kColumnX[3] = {28, 250, 440};
constexpr int kListHeaderY = kTop + 78, kListFirstY = kTop + 100, kRowHeight = 20;
constexpr int kVisibleRows = (kAreaBottom - kListFirstY) / kRowHeight;
constexpr int kButtonY = kTop + 350, kButtonWidth = 100, kButtonHeight = 32, kPlayX = 404, kQuitX = 520;
constexpr int kPromptX = 120, kPromptY = kTop + 150, kPromptWidth = 400, kPromptHeight = 80;

// The class of the window the input back-end is attached to while the view is open.
const wchar_t kInputWindowClass[] = L"Korvu.ConfigurationInput";

bool Inside(int x, int y, int left, int top, int w, int h)
{
    return x >= left && x < left + w && y >= top && y < top + h;
}

// The set-1 scan code of the right Shift key.
constexpr uint8_t kScanCodeRightShift = 0x36;
} // namespace

int CaptureKeyCodeForSDLKey(const SDL_Keysym& key)
{
    SDLKeyTranslation translated;
    if (!TranslateSDLKey(key.scancode, key.sym, key.mod, &translated))
        return 0;
    // The game reads both Shift keys' state on a Shift message; here the side is the key's own.
    if (translated.virtualKey == VK_SHIFT)
        return translated.scanCode == kScanCodeRightShift ? 303 : 304;
    const uint32_t keyData = (uint32_t(translated.scanCode) << 16) | (translated.extended ? kKeyDataExtendedBit : 0) | 1u;
    return KeyMessageToKeyCode(translated.virtualKey, keyData);
}

int CaptureKeyCodeForSDLMouseButton(int button)
{
    switch (button)
    {
        case SDL_BUTTON_LEFT: return 323;
        case SDL_BUTTON_RIGHT: return 324;
        case SDL_BUTTON_MIDDLE: return 325;
        case SDL_BUTTON_X1: return 326;
        case SDL_BUTTON_X2: return 327;
        default: return 0;
    }
}

BannerRect GetBannerControlRect()
{
    return BannerRect{(kWindowWidth - kBannerControlWidth) / 2, kBannerBoxY + 7, kBannerControlWidth,
                      kBannerControlHeight};
}

bool CanShowConfigurationDialogView()
{
    return HasDisplay() && GetMessageBoxesAllowed();
}

ConfigurationViewResult RunConfigurationDialogView(ConfigurationDialog& dialog)
{
    // Without a display or with dialogs forbidden no person can answer: the caller goes on with
    // the stored or default values.
    if (!CanShowConfigurationDialogView())
        return kConfigurationViewUnavailable;
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    ConfigurationDialogView view(dialog);
    if (!view.Open((settings != nullptr ? settings->GetProductName() : std::string()) + " Configuration"))
        return kConfigurationViewUnavailable;
    while (view.Pump(20))
    {
    }
    return view.GetResult();
}

bool ConfigurationDialogView::Open(const std::string& title)
{
    Close();
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
    {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        {
            ErrorString(std::string("The configuration dialog cannot start the video system: ") + SDL_GetError());
            return false;
        }
        m_StartedVideo = true;
    }
    m_Title = title;
    m_Window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowWidth, kWindowHeight, 0);
    if (m_Window != nullptr)
    {
        m_Renderer = SDL_CreateRenderer(m_Window, -1, SDL_RENDERER_SOFTWARE);
        if (m_Renderer == nullptr)
            m_Renderer = SDL_CreateRenderer(m_Window, -1, 0);
    }
    if (m_Window == nullptr || m_Renderer == nullptr)
    {
        ErrorString(std::string("The configuration dialog cannot create its window: ") + SDL_GetError());
        Close();
        return false;
    }
    m_Pages.Create({"Graphics", "Input"}, 0);
    m_Done = false;
    m_Result = kConfigurationViewUnavailable;
    m_FirstRow = 0;
    CreateBannerTexture();
    OpenInput();
    SDL_RaiseWindow(m_Window);
    Draw();
    return true;
}

void ConfigurationDialogView::Close()
{
    CloseInput();
    if (m_Banner != nullptr)
        SDL_DestroyTexture(m_Banner);
    m_Banner = nullptr;
    m_BannerRect = BannerRect();
    if (m_Renderer != nullptr)
        SDL_DestroyRenderer(m_Renderer);
    if (m_Window != nullptr)
        SDL_DestroyWindow(m_Window);
    m_Renderer = nullptr;
    m_Window = nullptr;
    m_Pages.Destroy();
    if (m_StartedVideo)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    m_StartedVideo = false;
}

bool ConfigurationDialogView::Pump(int timeoutMs)
{
    if (m_Window == nullptr || m_Done)
        return false;
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeoutMs))
    {
        HandleEvent(event);
        while (!m_Done && SDL_PollEvent(&event))
            HandleEvent(event);
    }
    if (m_Done)
        return false;
    // Joystick movement arrives without events: the capture looks at every pass.
    if (m_Capturing)
        StepCapture();
    Draw();
    return true;
}

void ConfigurationDialogView::CreateBannerTexture()
{
    const BannerImage* banner = m_Dialog.GetBanner();
    if (banner == nullptr || m_Renderer == nullptr)
        return;
    const BannerRect placed = PlaceBanner(GetBannerControlRect(), banner->width, banner->height);
    // Only the part that shows (the top-left part of a larger picture) is uploaded.
    m_Banner =
        SDL_CreateTexture(m_Renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, placed.width, placed.height);
    if (m_Banner == nullptr || SDL_UpdateTexture(m_Banner, nullptr, banner->pixels.data(), banner->width * 4) != 0)
    {
        ErrorString(std::string("The configuration dialog cannot show its banner: ") + SDL_GetError());
        if (m_Banner != nullptr)
            SDL_DestroyTexture(m_Banner);
        m_Banner = nullptr;
        return;
    }
    m_BannerRect = placed;
}

void ConfigurationDialogView::OpenInput()
{
    WNDCLASSEXW windowClass = {};
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.hInstance = GetInstanceHandle();
    windowClass.lpszClassName = kInputWindowClass;
    RegisterClassExW(&windowClass);
    // Style 0: a window of the layer only; the view draws in its own SDL window.
    m_InputWindow =
        CreateWindowExW(0, kInputWindowClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, GetInstanceHandle(), nullptr);
    if (m_InputWindow == nullptr)
    {
        ErrorString("The configuration dialog cannot start the input: " + FormatWindowsError(GetLastError()));
        return;
    }
    if (IsInputInitialized())
        InputAttachWindow(m_InputWindow);
    else
        InitializeInput(m_InputWindow);
}

void ConfigurationDialogView::CloseInput()
{
    if (m_Capturing)
        EndCapture();
    // The back-end stays; start-up attaches it to the game window.
    if (m_InputWindow != nullptr)
    {
        DestroyWindow(m_InputWindow);
        UnregisterClassW(kInputWindowClass, GetInstanceHandle());
    }
    m_InputWindow = nullptr;
}

void ConfigurationDialogView::StartCapture(int row, bool secondary)
{
    if (!m_Capture.Begin(m_Dialog, row, secondary))
        return;
    m_Capturing = true;
    InputFocusGained();
    // The first pass takes the joystick snapshot that movement is measured from.
    StepCapture();
}

void ConfigurationDialogView::FeedCaptureKey(int code, bool pressed)
{
    InputManager* input = GetInputManagerPtr();
    // A key the game never reports keeps the prompt open.
    if (code == 0 || input == nullptr)
        return;
    input->SetKeyState(code, pressed);
    auto held = std::find(m_CaptureHeldKeys.begin(), m_CaptureHeldKeys.end(), code);
    if (pressed && held == m_CaptureHeldKeys.end())
        m_CaptureHeldKeys.push_back(code);
    else if (!pressed && held != m_CaptureHeldKeys.end())
        m_CaptureHeldKeys.erase(held);
    // Each transition is looked at on its own, so that the first key down is the one bound.
    StepCapture();
}

void ConfigurationDialogView::StepCapture()
{
    InputProcess();
    const BindingCapture::Result result = m_Capture.Poll();
    if (result == BindingCapture::kCaptured)
        m_Capture.Apply(m_Dialog);
    if (result != BindingCapture::kWaiting)
        EndCapture();
}

void ConfigurationDialogView::EndCapture()
{
    m_Capturing = false;
    // Keys still held would stay down in the game: their releases go to this window.
    if (InputManager* input = GetInputManagerPtr())
        for (int code : m_CaptureHeldKeys)
            input->SetKeyState(code, false);
    m_CaptureHeldKeys.clear();
    InputFocusLost();
}

void ConfigurationDialogView::HandleEvent(const SDL_Event& event)
{
    switch (event.type)
    {
        case SDL_QUIT:
            m_Result = kConfigurationViewQuit;
            m_Done = true;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            {
                m_Result = kConfigurationViewQuit;
                m_Done = true;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (m_Capturing)
                FeedCaptureKey(CaptureKeyCodeForSDLKey(event.key.keysym), event.type == SDL_KEYDOWN);
            else if (event.type == SDL_KEYDOWN)
                HandleKey(event.key.keysym);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (m_Capturing)
                FeedCaptureKey(CaptureKeyCodeForSDLMouseButton(event.button.button), event.type == SDL_MOUSEBUTTONDOWN);
            else if (event.type == SDL_MOUSEBUTTONDOWN)
                HandleClick(event.button.x, event.button.y, event.button.button, event.button.clicks);
            break;
        case SDL_MOUSEWHEEL:
            if (!m_Capturing && m_Pages.GetCurrentIndex() == 1)
                m_FirstRow = std::clamp(m_FirstRow - event.wheel.y, 0, std::max(0, CountBindingRows() - kVisibleRows));
            break;
        default:
            break;
    }
}

void ConfigurationDialogView::HandleKey(const SDL_Keysym& key)
{
    switch (key.sym)
    {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            m_Result = kConfigurationViewAccepted;
            m_Done = true;
            break;
        case SDLK_ESCAPE:
            m_Result = kConfigurationViewQuit;
            m_Done = true;
            break;
        case SDLK_TAB: NextPage(); break;
        case SDLK_UP: StepResolution(-1); break;
        case SDLK_DOWN: StepResolution(1); break;
        case SDLK_PAGEUP: StepQuality(1); break;
        case SDLK_PAGEDOWN: StepQuality(-1); break;
        case SDLK_w: m_Dialog.SetWindowed(!m_Dialog.IsWindowed()); break;
        default: break;
    }
}

void ConfigurationDialogView::HandleClick(int x, int y, int button, int clicks)
{
    if (button != SDL_BUTTON_LEFT)
        return;
    for (int page = 0; page < m_Pages.GetPageCount(); ++page)
        if (Inside(x, y, kAreaLeft + page * (kTabWidth + 10), kTabY, kTabWidth, kTabHeight))
            m_Pages.OnNotify(TabPages::kSelChange, page);
    if (Inside(x, y, kPlayX, kButtonY, kButtonWidth, kButtonHeight))
    {
        m_Result = kConfigurationViewAccepted;
        m_Done = true;
        return;
    }
    if (Inside(x, y, kQuitX, kButtonY, kButtonWidth, kButtonHeight))
    {
        m_Result = kConfigurationViewQuit;
        m_Done = true;
        return;
    }
    if (m_Pages.GetCurrentIndex() == 0)
    {
        if (Inside(x, y, kLeftArrowX, kResolutionY - 6, kArrowSize, kArrowSize))
            StepResolution(-1);
        else if (Inside(x, y, kRightArrowX, kResolutionY - 6, kArrowSize, kArrowSize))
            StepResolution(1);
        else if (Inside(x, y, kLeftArrowX, kQualityY - 6, kArrowSize, kArrowSize))
            StepQuality(-1);
        else if (Inside(x, y, kRightArrowX, kQualityY - 6, kArrowSize, kArrowSize))
            StepQuality(1);
        else if (Inside(x, y, kColumnX[0], kWindowedY - 4, 200, 22))
            m_Dialog.SetWindowed(!m_Dialog.IsWindowed());
    }
    else if (m_Pages.GetCurrentIndex() == 1 && y >= kListFirstY && y < kListFirstY + kVisibleRows * kRowHeight)
    {
        const int row = m_FirstRow + (y - kListFirstY) / kRowHeight;
        const int column = x >= kColumnX[2] ? 2 : x >= kColumnX[1] ? 1 : 0;
        // As the page's label says, a binding changes on a double click; a single click only
        // points at the row.
        if (column != 0 && clicks >= 2)
            StartCapture(row, column == 2);
    }
}

void ConfigurationDialogView::StepResolution(int delta)
{
    const int count = (int)m_Dialog.GetResolutions().size();
    if (count == 0)
        return;
    const int current = m_Dialog.GetResolutionSelection();
    m_Dialog.SetResolutionSelection(current < 0 ? 0 : std::clamp(current + delta, 0, count - 1));
}

void ConfigurationDialogView::StepQuality(int delta)
{
    const int current = m_Dialog.GetQualitySelection();
    m_Dialog.SetQualitySelection(current < 0 ? 0 : std::clamp(current + delta, 0, kQualityLevelCount - 1));
}

void ConfigurationDialogView::NextPage()
{
    if (m_Pages.GetPageCount() > 0)
        m_Pages.OnSelChange((m_Pages.GetCurrentIndex() + 1) % m_Pages.GetPageCount());
}

void ConfigurationDialogView::DrawText(int x, int y, const std::string& text, int scale)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\r' || text[i] == '\n')
            continue;
        const Glyph& glyph = FindGlyph(text[i]);
        const int left = x + (int)i * 6 * scale;
        if (left >= kWindowWidth)
            return;
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column)
                if (glyph.rows[row] & (0x10 >> column))
                {
                    SDL_Rect pixel = {left + column * scale, y + row * scale, scale, scale};
                    SDL_RenderFillRect(m_Renderer, &pixel);
                }
    }
}

void ConfigurationDialogView::DrawBox(int x, int y, int w, int h, bool filled)
{
    SDL_Rect rect = {x, y, w, h};
    if (filled)
        SDL_RenderFillRect(m_Renderer, &rect);
    else
        SDL_RenderDrawRect(m_Renderer, &rect);
}

void ConfigurationDialogView::Draw()
{
    if (m_Renderer == nullptr)
        return;
    SDL_SetRenderDrawColor(m_Renderer, 236, 236, 236, 255);
    SDL_RenderClear(m_Renderer);
    SDL_SetRenderDrawColor(m_Renderer, 20, 20, 20, 255);
    DrawBox(kAreaLeft, kBannerBoxY, kAreaRight - kAreaLeft, kBannerBoxHeight, false);
    if (m_Banner != nullptr)
    {
        const SDL_Rect target = {m_BannerRect.x, m_BannerRect.y, m_BannerRect.width, m_BannerRect.height};
        SDL_RenderCopy(m_Renderer, m_Banner, nullptr, &target);
    }
    DrawText(16, kTitleY, m_Title, kScale);

    for (int page = 0; page < m_Pages.GetPageCount(); ++page)
    {
        const int x = kAreaLeft + page * (kTabWidth + 10);
        DrawBox(x, kTabY, kTabWidth, kTabHeight, false);
        if (m_Pages.IsPageVisible(page))
            DrawBox(x + 2, kTabY + 2, kTabWidth - 4, kTabHeight - 4, false);
        DrawText(x + 10, kTabY + 7, m_Pages.GetTitle(page), kScale);
    }
    DrawBox(kAreaLeft, kAreaTop, kAreaRight - kAreaLeft, kAreaBottom - kAreaTop, false);

    if (m_Pages.GetCurrentIndex() == 0)
    {
        const std::vector<std::string> entries = m_Dialog.GetResolutionEntries();
        const int resolution = m_Dialog.GetResolutionSelection();
        DrawText(kColumnX[0], kResolutionY, "Screen resolution", kScale);
        DrawBox(kLeftArrowX, kResolutionY - 6, kArrowSize, kArrowSize, false);
        DrawText(kLeftArrowX + 8, kResolutionY, "<", kScale);
        DrawText(kLeftArrowX + 40, kResolutionY, resolution >= 0 ? entries[resolution] : std::string(), kScale);
        DrawBox(kRightArrowX, kResolutionY - 6, kArrowSize, kArrowSize, false);
        DrawText(kRightArrowX + 8, kResolutionY, ">", kScale);

        DrawBox(kColumnX[0], kWindowedY - 4, 20, 20, false);
        if (m_Dialog.IsWindowed())
            DrawBox(kColumnX[0] + 5, kWindowedY + 1, 10, 10, true);
        DrawText(kColumnX[0] + 30, kWindowedY, "Windowed", kScale);

        const int quality = m_Dialog.GetQualitySelection();
        DrawText(kColumnX[0], kQualityY, "Graphics quality", kScale);
        DrawBox(kLeftArrowX, kQualityY - 6, kArrowSize, kArrowSize, false);
        DrawText(kLeftArrowX + 8, kQualityY, "<", kScale);
        DrawText(kLeftArrowX + 40, kQualityY, quality >= 0 ? kQualityNames[quality] : "", kScale);
        DrawBox(kRightArrowX, kQualityY - 6, kArrowSize, kArrowSize, false);
        DrawText(kRightArrowX + 8, kQualityY, ">", kScale);
    }
    else
    {
        DrawText(kColumnX[0], kListHeaderY, "Control", kScale);
        DrawText(kColumnX[1], kListHeaderY, "Primary", kScale);
        DrawText(kColumnX[2], kListHeaderY, "Secondary", kScale);
        const int rows = CountBindingRows();
        for (int i = 0; i < kVisibleRows && m_FirstRow + i < rows; ++i)
        {
            const int row = m_FirstRow + i;
            const int y = kListFirstY + i * kRowHeight;
            for (int column = 0; column < 3; ++column)
                DrawText(kColumnX[column], y, m_Dialog.GetCellText(row, column), kScale);
        }
    }

    DrawBox(kPlayX, kButtonY, kButtonWidth, kButtonHeight, false);
    DrawText(kPlayX + 20, kButtonY + 9, "Play!", kScale);
    DrawBox(kQuitX, kButtonY, kButtonWidth, kButtonHeight, false);
    DrawText(kQuitX + 26, kButtonY + 9, "Quit", kScale);

    if (m_Capturing)
    {
        // The prompt's two lines.
        const std::string& prompt = m_Capture.GetPrompt();
        const size_t lineEnd = prompt.find("\r\n");
        SDL_SetRenderDrawColor(m_Renderer, 255, 255, 224, 255);
        DrawBox(kPromptX, kPromptY, kPromptWidth, kPromptHeight, true);
        SDL_SetRenderDrawColor(m_Renderer, 20, 20, 20, 255);
        DrawBox(kPromptX, kPromptY, kPromptWidth, kPromptHeight, false);
        DrawText(kPromptX + 16, kPromptY + 16, prompt.substr(0, lineEnd), kScale);
        if (lineEnd != std::string::npos)
            DrawText(kPromptX + 16, kPromptY + 46, prompt.substr(lineEnd + 2), kScale);
    }
    SDL_RenderPresent(m_Renderer);
}
