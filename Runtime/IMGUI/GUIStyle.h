#pragma once
// The native record of a managed GUI style and what it does: draws a control's background and
// content (image, text or both) in a rect, with its state chosen from the hover, active, on and
// focus flags, draws text cursors and selections, and measures content. The managed style copies
// its settings into this record before it draws or measures. Drawing goes through the top GUI clip
// area's coordinates and the GUI materials; a clipping style narrows the GUI clip rect while it
// draws. Main thread only.

#include <cstdint>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

class Font;
class Texture;
class TextMeshGenerator2;
struct UTF16String;

struct GUIStyleState
{
    int32_t background = 0; // texture instance ID, 0 for none
    ColorRGBA textColor = ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
};

struct RectOffset
{
    int32_t left = 0, right = 0, top = 0, bottom = 0;

    Rectf Add(const Rectf& r) const
    {
        return Rectf(r.x - float(left), r.y - float(top), r.width + float(left + right),
                     r.height + float(top + bottom));
    }
    Rectf Remove(const Rectf& r) const
    {
        return Rectf(r.x + float(left), r.y + float(top), r.width - float(left + right),
                     r.height - float(top + bottom));
    }
};

class GUIStyle
{
public:
    enum ImagePosition
    {
        kImageLeft = 0,
        kImageAbove = 1,
        kImageOnly = 2,
        kTextOnly = 3,
    };

    GUIStyleState m_Normal, m_Hover, m_Active, m_Focused;
    GUIStyleState m_OnNormal, m_OnHover, m_OnActive, m_OnFocused;
    RectOffset m_Border;
    RectOffset m_Margin; // kept for the managed layout only
    RectOffset m_Padding;
    RectOffset m_Overflow;
    int32_t m_Font = 0; // instance ID, 0 for the default font
    int32_t m_Alignment = 0;
    bool m_WordWrap = false;
    int32_t m_Clipping = 0;
    int32_t m_ImagePosition = kImageLeft;
    Vector2f m_ContentOffset = Vector2f(0.0f, 0.0f);
    Vector2f m_ClipOffset = Vector2f(0.0f, 0.0f);
    float m_FixedWidth = 0.0f;
    float m_FixedHeight = 0.0f;
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;

    void Draw(const Rectf& position, const UTF16String& text, Texture* image, bool isHover, bool isActive, bool on,
              bool hasKeyboardFocus);
    void DrawWithTextSelection(const Rectf& position, const UTF16String& text, Texture* image, bool isHover,
                               bool isActive, bool on, bool hasKeyboardFocus, bool drawSelectionAsComposition,
                               int firstSelected, int lastSelected, const ColorRGBA& cursorColor,
                               const ColorRGBA& selectionColor);
    void DrawCursor(const Rectf& position, const UTF16String& text, Texture* image, int cursorIndex,
                    const ColorRGBA& cursorColor);

    Vector2f CalcSize(const UTF16String& text, Texture* image);
    float CalcHeight(const UTF16String& text, Texture* image, float width);
    void CalcMinMaxWidth(const UTF16String& text, Texture* image, float& minWidth, float& maxWidth);
    Vector2f GetCursorPixelPosition(const Rectf& position, const UTF16String& text, Texture* image, int index);
    int GetCursorStringIndex(const Rectf& position, const UTF16String& text, Texture* image, const Vector2f& point);
    float GetLineHeight();

    // The style's font, else the default font, else the built-in font; null (logged) when none loads.
    Font* GetCurrentFont();
    const GUIStyleState& GetStyleState(bool isHover, bool isActive, bool on, bool hasKeyboardFocus) const;
    Rectf GetRectWithFixedSize(const Rectf& r) const;

    // The font styles fall back to (null: the built-in "Arial.ttf").
    static void SetDefaultFont(Font* font);

private:
    TextMeshGenerator2* GetGenerator(const Rectf& r, const UTF16String& text, Texture* image);
    void DrawBackground(const Rectf& r, const GUIStyleState& state);
    void DrawContent(const Rectf& r, const UTF16String& text, Texture* image, const GUIStyleState& state);
    void DrawText(const Rectf& r, TextMeshGenerator2& generator, const ColorRGBA& color);
    void DrawSelection(const Rectf& position, const UTF16String& text, Texture* image, int first, int last,
                       const ColorRGBA& cursorColor, const ColorRGBA& selectionColor);
    void DrawCompositionUnderline(const Rectf& position, const UTF16String& text, Texture* image, int first, int last,
                                  const GUIStyleState& state);
    bool HasOwnFont() const;
};
