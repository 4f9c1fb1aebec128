/*
 * Draws and measures GUI content for one style. The two main draw calls apply the fixed size,
 * round the rect, choose a state, then paint the background and after it the content, with
 * selection marks in between so that text lies over them. Drawing, height measuring and cursor
 * mapping get their text layout from GetGenerator, which keeps line breaks consistent between
 * them. The global GUI state tints what is drawn; when it is disabled, background and content go
 * to half alpha and cursors and selections are left out.
 */
#include "Runtime/IMGUI/GUIStyle.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/IMGUI/DrawGUITexture.h"
#include "Runtime/IMGUI/GUIClip.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/TextMeshGenerator2.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Each generator request here passes this same tab size, so measured and drawn text agree.
constexpr float kTabSize = 16.0f;

// The first is what SetDefaultFont stored, the second a cache filled by GetCurrentFont. Both are
// resolved again at each use rather than kept as raw pointers.
PPtr<Font> gDefaultFont;
PPtr<Font> gBuiltinFont;

// The share of the free space that goes left of and above the content, row by row from upper left
// to lower right. Entry 5 is {1.0, 0.5}: against the right edge, at middle height.
const float kAlignmentFactors[9][2] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.5f}, {0.5f, 0.5f},
                                       {1.0f, 0.5f}, {0.0f, 1.0f}, {0.5f, 1.0f}, {1.0f, 1.0f}};

// Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3. Positions on both sides of zero therefore round the same way.
float RoundStyle(float v)
{
    return std::floor(v + 0.5f);
}

Vector2f AlignmentFactors(int alignment)
{
    // An alignment outside 0 to 8 is treated as upper left, which keeps the table index in range.
    const int a = alignment >= 0 && alignment < 9 ? alignment : 0;
    return Vector2f(kAlignmentFactors[a][0], kAlignmentFactors[a][1]);
}

// Tries the objects already in memory before loading. The class check is what makes the
// static_cast valid: an ID that belongs to an object of another class gives null, just like ID 0
// or a failed load.
template<class T>
T* ResolveAs(int32_t instanceID, int classID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = Object::FindByInstanceID(instanceID);
    if (object == nullptr)
        object = Object::LoadByInstanceID(instanceID);
    return object != nullptr && object->IsDerivedFrom(classID) ? static_cast<T*>(object) : nullptr;
}

Texture* Background(const GUIStyleState& state)
{
    return ResolveAs<Texture>(state.background, ClassID::Texture);
}

// A state takes part in the choice only when its background resolves to a texture. Setting just a
// text colour on a hover state, for example, does not get it selected.
bool Usable(const GUIStyleState* state)
{
    return state != nullptr && Background(*state) != nullptr;
}

ColorRGBA Multiply(const ColorRGBA& a, const ColorRGBA& b)
{
    return ColorRGBA(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

Rectf Intersect(const Rectf& a, const Rectf& b)
{
    const float x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const float right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    // Rects that don't overlap give a zero size instead of a negative one: spans 0 to 10 and 20 to
    // 30 give x 20 and width max(10 - 20, 0) = 0.
    return Rectf(x, y, std::max(right - x, 0.0f), std::max(bottom - y, 0.0f));
}

// A missing image measures zero, so callers can add or compare its size without a null check.
Vector2f ImageSize(Texture* image)
{
    return image != nullptr ? Vector2f(float(image->GetDataWidth()), float(image->GetDataHeight()))
                            : Vector2f(0.0f, 0.0f);
}

void DrawTexture(const Rectf& r, Texture* texture, const RectOffset& borders, const ColorRGBA& color)
{
    DrawGUITexture(r, texture, Rectf(0.0f, 0.0f, 1.0f, 1.0f), borders.left, borders.right, borders.top, borders.bottom,
                   GUIColorToBytes(color), GetGUIBlendMaterial());
}

void DrawWhiteRect(const Rectf& r, const ColorRGBA& color)
{
    DrawTexture(r, GetWhiteTexture(), RectOffset(), color);
}

// Narrows the GUI clip rect for the lifetime of the object when asked to.
class ClipRectScope
{
public:
    // Call this at most once per object: a second call would save the already narrowed rect, and
    // the destructor would then restore that one. Intersecting with the current rect means a
    // nested clip can't show more than its parent.
    void Narrow(const Rectf& rect)
    {
        m_Saved = GUIClip::GetGUIClipRect();
        m_Changed = true;
        GUIClip::SetGUIClipRect(Intersect(rect, m_Saved));
    }
    // Restoring here covers early returns as well, which DrawSelection relies on.
    ~ClipRectScope()
    {
        if (m_Changed)
            GUIClip::SetGUIClipRect(m_Saved);
    }

private:
    Rectf m_Saved;
    bool m_Changed = false;
};
} // namespace

// Null selects the built-in font at once. If that can't be found either, GetCurrentFont makes its
// own attempt later.
void GUIStyle::SetDefaultFont(Font* font)
{
    if (font == nullptr)
    {
        Object* builtin = GetBuiltinResourceManager().GetResource(ClassID::Font, "Arial.ttf");
        font = builtin != nullptr && builtin->IsDerivedFrom(ClassID::Font) ? static_cast<Font*>(builtin) : nullptr;
    }
    gDefaultFont = PPtr<Font>(font);
}

// True only when the ID really resolves to a font, not merely when it is non-zero. Wrapped text
// and CalcMinMaxWidth pass the style's font size and font style only in that case, and 0 for both
// with a fallback font.
bool GUIStyle::HasOwnFont() const
{
    return ResolveAs<Font>(m_Font, ClassID::Font) != nullptr;
}

Font* GUIStyle::GetCurrentFont()
{
    if (Font* font = ResolveAs<Font>(m_Font, ClassID::Font))
        return font;
    if (Font* font = gDefaultFont.Resolve())
        return font;
    if (Font* font = gBuiltinFont.Resolve())
        return font;
    Object* builtin = GetBuiltinResourceManager().GetResource(ClassID::Font, "Arial.ttf");
    if (builtin == nullptr || !builtin->IsDerivedFrom(ClassID::Font))
    {
        ErrorString("Couldn't load default font or font material!");
        return nullptr;
    }
    // Cached only after a successful load, so a failure is tried and logged again on the next
    // call.
    gBuiltinFont = PPtr<Font>(static_cast<Font*>(builtin));
    return static_cast<Font*>(builtin);
}

// Returns 0 without a font, so callers that step by lines must not count on a positive height.
float GUIStyle::GetLineHeight()
{
    Font* font = GetCurrentFont();
    return font != nullptr ? font->GetLineSpacing(m_FontSize) : 0.0f;
}

// Zero means not fixed, for each axis on its own; the position is kept.
Rectf GUIStyle::GetRectWithFixedSize(const Rectf& r) const
{
    return Rectf(r.x, r.y, m_FixedWidth != 0.0f ? m_FixedWidth : r.width,
                 m_FixedHeight != 0.0f ? m_FixedHeight : r.height);
}

// Later checks override earlier ones, so active beats focused and focused beats hover. The result
// refers to a member of this style and is valid only as long as the style is.
const GUIStyleState& GUIStyle::GetStyleState(bool isHover, bool isActive, bool on, bool hasKeyboardFocus) const
{
    const bool enabled = GetGUIState().enabled;
    const GUIStyleState& hover = on ? m_OnHover : m_Hover;
    const GUIStyleState& focused = on ? m_OnFocused : m_Focused;
    const GUIStyleState& active = on ? m_OnActive : m_Active;
    const GUIStyleState* candidate = nullptr;
    if (isHover && Usable(&hover))
        candidate = &hover;
    // Focus without a usable focused background falls back to the hover look, even when the
    // pointer is elsewhere.
    if (hasKeyboardFocus)
    {
        if (Usable(&focused))
            candidate = &focused;
        else if (Usable(&hover))
            candidate = &hover;
    }
    // Active needs hover too: a pressed control stops looking pressed once the pointer leaves it.
    if (isActive && isHover && Usable(&active))
        candidate = &active;
    // The normal state ends the search whether or not it has a background, so a plain text style
    // still gets its text colour.
    if (!on)
    {
        if (!enabled)
            candidate = &m_Normal;
        return Usable(candidate) ? *candidate : m_Normal;
    }
    // A control that is on tries its on-normal state before the normal one, also when disabled.
    if (!enabled || !Usable(candidate))
        candidate = &m_OnNormal;
    return Usable(candidate) ? *candidate : m_Normal;
}

// Gives null only for a word-wrapped, image-only style. Unwrapped text is laid out with wrap width
// 0, so the rect matters only when wrapping.
TextMeshGenerator2* GUIStyle::GetGenerator(const Rectf& r, const UTF16String& text, Texture* image)
{
    Font* font = GetCurrentFont();
    if (!m_WordWrap)
        return &TextMeshGenerator2::Get(text, font, m_Alignment, 0.0f, kTabSize, m_FontSize, m_FontStyle);
    if (m_ImagePosition == kImageOnly)
        return nullptr;
    Rectf content = m_Padding.Remove(r);
    // An image on the left takes its width from the text before wrapping, at the size it shrinks
    // to. With a 100x20 content area and a 40x40 image the scale is min(20/40, 100/40) = 0.5, so
    // text wraps at 100 - 20 = 80.
    if (m_ImagePosition == kImageLeft && image != nullptr)
    {
        const Vector2f size = ImageSize(image);
        if (size.x > 0.0f && size.y > 0.0f)
        {
            const float scale = std::clamp(std::min(content.height / size.y, content.width / size.x), 0.0f, 1.0f);
            content.width -= RoundStyle(scale * size.x);
        }
    }
    const bool own = HasOwnFont();
    return &TextMeshGenerator2::Get(text, font, m_Alignment, content.width, kTabSize, own ? m_FontSize : 0,
                                    own ? m_FontStyle : 0);
}

void GUIStyle::Draw(const Rectf& position, const UTF16String& text, Texture* image, bool isHover, bool isActive,
                    bool on, bool hasKeyboardFocus)
{
    const Rectf r0 = GetRectWithFixedSize(position);
    const float x = RoundStyle(r0.x), y = RoundStyle(r0.y);
    // Rounds the edges, not the size, so controls that share an edge still meet. With x 0.4 and
    // width 10.3 the right edge 10.7 becomes 11 and the width 11; a neighbour starting at 10.7
    // also starts at 11.
    const Rectf r(x, y, RoundStyle(r0.x + r0.width) - x, RoundStyle(r0.y + r0.height) - y);
    const GUIStyleState& state = GetStyleState(isHover, isActive, on, hasKeyboardFocus);
    DrawBackground(r, state);
    DrawContent(r, text, image, state);
}

void GUIStyle::DrawBackground(const Rectf& r, const GUIStyleState& state)
{
    Texture* background = Background(state);
    if (background == nullptr)
        return;
    const GUIState& gui = GetGUIState();
    ColorRGBA color = Multiply(gui.backgroundColor, gui.color);
    if (!gui.enabled)
        color.a *= 0.5f;
    // The overflow enlarges only the painted background; the content is still laid out in r.
    DrawTexture(m_Overflow.Add(r), background, m_Border, color);
}

// Works in order: measure text and image, shrink the image to fit, align the combined block, then
// place and draw both parts. A part left at zero size is skipped at the end.
void GUIStyle::DrawContent(const Rectf& r, const UTF16String& text, Texture* image, const GUIStyleState& state)
{
    const Rectf content = m_Padding.Remove(r);
    TextMeshGenerator2* generator = nullptr;
    Vector2f textSize(0.0f, 0.0f), imageSize(0.0f, 0.0f);
    if (m_ImagePosition != kImageOnly && text.length > 0)
    {
        generator = GetGenerator(r, text, image);
        if (generator != nullptr)
            textSize = Vector2f(generator->GetRect().width, generator->GetRect().height);
    }
    if (m_ImagePosition != kTextOnly && image != nullptr)
        imageSize = ImageSize(image);

    Vector2f total;
    // Changes imageSize in place, so the totals and rects below use the shrunken size in whole
    // pixels.
    auto scaleImage = [&imageSize](float scale) {
        imageSize = Vector2f(RoundStyle(imageSize.x * scale), RoundStyle(imageSize.y * scale));
    };
    switch (m_ImagePosition)
    {
    // The image gets the width the text leaves and is never enlarged. With content 100x20, text 70
    // wide and a 40x40 image, the scale is min(20/40, 30/40) = 0.5, giving 20x20 and a total width
    // of 90. Text that fills the width brings the scale to 0 and the image disappears.
    case kImageLeft:
        if (imageSize.x > 0.0f)
            scaleImage(std::clamp(
                std::min(content.height / imageSize.y, (content.width - textSize.x) / imageSize.x), 0.0f, 1.0f));
        total = Vector2f(imageSize.x + textSize.x, std::max(textSize.y, imageSize.y));
        break;
    // Same idea with the axes swapped: the text's height is set aside first and the image shrinks
    // into the rest.
    case kImageAbove:
        if (imageSize.x > 0.0f)
            scaleImage(std::clamp(
                std::min(content.width / imageSize.x, (content.height - textSize.y) / imageSize.y), 0.0f, 1.0f));
        total = Vector2f(std::max(textSize.x, imageSize.x), imageSize.y + textSize.y);
        break;
    case kImageOnly:
        if (imageSize.x > 0.0f)
            scaleImage(std::min({content.height / imageSize.y, content.width / imageSize.x, 1.0f}));
        total = imageSize;
        break;
    // Unknown image positions are handled like text only, here and in the placement below.
    default:
        total = textSize;
        break;
    }

    // The free space times the factor goes before the block: content width 100 and total 60 with
    // factor 0.5 leave 20 on the left. If the block is larger than the content, the free space is
    // negative and a centred block sticks out on both sides.
    const Vector2f factors = AlignmentFactors(m_Alignment);
    const float x0 = RoundStyle((content.width - total.x) * factors.x + content.x + m_ContentOffset.x);
    const float y0 = RoundStyle((content.height - total.y) * factors.y + content.y + m_ContentOffset.y);

    const GUIState& gui = GetGUIState();
    // The state's text colour affects only the text; the image takes just the two global tints.
    ColorRGBA textColor = Multiply(Multiply(gui.color, state.textColor), gui.contentColor);
    ColorRGBA imageColor = Multiply(gui.contentColor, gui.color);
    if (!gui.enabled)
    {
        textColor.a *= 0.5f;
        imageColor.a *= 0.5f;
    }

    Rectf textRect(0.0f, 0.0f, 0.0f, 0.0f), imageRect(0.0f, 0.0f, 0.0f, 0.0f);
    switch (m_ImagePosition)
    {
    // The lower of the two is centred vertically against the taller. Text starts one pixel after
    // the image, a gap that the total width does not include.
    case kImageLeft:
        if (imageSize.x > 0.0f)
            imageRect = Rectf(x0, y0 + (total.y - imageSize.y) * 0.5f, imageSize.x, imageSize.y);
        if (textSize.x > 0.0f)
            textRect = Rectf(imageSize.x > 0.0f ? x0 + imageSize.x + 1.0f : x0, y0 + (total.y - textSize.y) * 0.5f,
                             textSize.x, textSize.y);
        break;
    // Image and text are centred on each other whatever the alignment, which has already placed
    // the block as a whole. With a total width of 80, an image 40 wide starts 20 right of x0.
    case kImageAbove:
        if (imageSize.x > 0.0f)
            imageRect = Rectf(RoundStyle((total.x - imageSize.x) * 0.5f + x0), y0, imageSize.x, imageSize.y);
        if (textSize.x > 0.0f)
            textRect = Rectf(RoundStyle((total.x - textSize.x) * 0.5f + x0), y0 + imageSize.y, textSize.x, textSize.y);
        break;
    case kImageOnly:
        if (imageSize.x > 0.0f)
            imageRect = Rectf(RoundStyle((total.x - imageSize.x) * 0.5f + x0), y0, imageSize.x, imageSize.y);
        break;
    default:
        if (textSize.x > 0.0f)
            textRect = Rectf(x0, y0, textSize.x, textSize.y);
        break;
    }

    // Declared at function level so that the narrowed clip rect still holds for both draws below.
    ClipRectScope clip;
    // Content that fits is left alone; the clip rect is narrowed only when the unaligned total
    // exceeds the padded area on some axis.
    if (m_Clipping != 0 && (total.x > content.width || total.y > content.height))
        clip.Narrow(Rectf(content.x + m_ContentOffset.x + m_ClipOffset.x, content.y + m_ContentOffset.y + m_ClipOffset.y,
                          content.width, content.height));
    if (textRect.width != 0.0f && generator != nullptr)
        DrawText(textRect, *generator, textColor);
    if (imageRect.width != 0.0f)
        DrawTexture(imageRect, image, RectOffset(), imageColor);
}

// Draws the generator's mesh with the shared GUI text material, setting its colour and texture
// anew for each call because other text uses the same material.
void GUIStyle::DrawText(const Rectf& r, TextMeshGenerator2& generator, const ColorRGBA& color)
{
    Material* material = GetGUITextMaterial();
    Font* font = generator.GetFont();
    if (material == nullptr || font == nullptr || !IsGfxDevicePresent())
        return;
    static const FastPropertyName colorName("_Color"), mainTex("_MainTex");
    material->SetColor(colorName, color);
    // The font's own texture comes first; its material's main texture is the fallback.
    Texture* texture = font->GetTexture().Resolve();
    if (texture == nullptr)
        if (Material* fontMaterial = font->GetMaterial().Resolve())
            texture = fontMaterial->GetTexture(mainTex);
    material->SetTexture(mainTex, texture);

    GfxDevice& device = GetGfxDevice();
    // Drawing replaces the view matrix, so both matrices are saved here and put back after the
    // passes; later draws would otherwise inherit this text's offset and scale.
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    const float scale = font->GetGridPixelScale();
    // Undoes the font's pixel scale: a scale of 2 shrinks the mesh by 0.5. A zero scale counts as
    // 1 to avoid dividing by zero.
    const float inverse = scale != 0.0f ? 1.0f / scale : 1.0f;
    const Vector2f offset = generator.GetTextOffset(r);
    Matrix4x4f view;
    view.SetTranslate(Vector3f(offset.x, offset.y, 0.0f));
    view.ScaleColumns(Vector3f(inverse, inverse, 1.0f));
    device.SetViewMatrix(view);
    for (int pass = 0; pass < material->GetPassCount(); pass++)
        if (const ChannelAssigns* channels = material->SetPass(pass))
            generator.Render(*channels);
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}

void GUIStyle::DrawWithTextSelection(const Rectf& position, const UTF16String& text, Texture* image, bool isHover,
                                     bool isActive, bool on, bool hasKeyboardFocus, bool drawSelectionAsComposition,
                                     int firstSelected, int lastSelected, const ColorRGBA& cursorColor,
                                     const ColorRGBA& selectionColor)
{
    const Rectf r0 = GetRectWithFixedSize(position);
    const Rectf r(RoundStyle(r0.x), RoundStyle(r0.y), RoundStyle(r0.width), RoundStyle(r0.height));
    const GUIStyleState& state = GetStyleState(isHover, isActive, on, hasKeyboardFocus);
    DrawBackground(r, state);
    if (hasKeyboardFocus)
    {
        if (drawSelectionAsComposition)
        {
            // While composing, the range is underlined instead of highlighted. Passing
            // lastSelected as both ends then makes DrawSelection draw a caret there.
            DrawCompositionUnderline(r, text, image, firstSelected, lastSelected, state);
            DrawSelection(r, text, image, lastSelected, lastSelected, cursorColor, selectionColor);
        }
        else
            DrawSelection(r, text, image, firstSelected, lastSelected, cursorColor, selectionColor);
    }
    DrawContent(r, text, image, state);
}

void GUIStyle::DrawCursor(const Rectf& position, const UTF16String& text, Texture* image, int cursorIndex,
                          const ColorRGBA& cursorColor)
{
    const GUIState& gui = GetGUIState();
    if (!gui.enabled)
        return;
    const float lineHeight = GetLineHeight();
    // GetCursorPixelPosition adds the clip offset, so it is taken off again for drawing, here and
    // in the selection methods.
    const Vector2f p = GetCursorPixelPosition(position, text, image, cursorIndex) - m_ClipOffset;
    DrawWhiteRect(Rectf(p.x, p.y, 1.0f, lineHeight), Multiply(cursorColor, gui.color));
}

// Draws a caret when both ends are equal, else a highlight over one or more lines. The ends may
// come in either order, as min and max sort them.
void GUIStyle::DrawSelection(const Rectf& position, const UTF16String& text, Texture* image, int first, int last,
                             const ColorRGBA& cursorColor, const ColorRGBA& selectionColor)
{
    const GUIState& gui = GetGUIState();
    if (!gui.enabled)
        return;
    const float lineHeight = GetLineHeight();
    ClipRectScope clip;
    // This rect has two uses: it becomes the clip rect of a clipping style, and its left and right
    // edges bound the bars of a selection that spans lines.
    Rectf d = m_Padding.Remove(position);
    if (m_Clipping != 0)
    {
        d = Intersect(d, GUIClip::GetGUIClipRect());
        d.x += m_ContentOffset.x + m_ClipOffset.x;
        d.y += m_ContentOffset.y + m_ClipOffset.y;
        clip.Narrow(d);
    }
    if (first == last)
    {
        const ColorRGBA tint = Multiply(cursorColor, gui.color);
        Vector2f p = GetCursorPixelPosition(position, text, image, first) - m_ClipOffset;
        // A caret after the last character that lands on the right edge moves in by one pixel to
        // stay inside: in a rect from 0 to 100 it goes from 100 to 99.
        if (first == text.length && p.x >= position.x + position.width)
            p.x -= 1.0f;
        DrawWhiteRect(Rectf(p.x, p.y, 1.0f, lineHeight), tint);
        return;
    }
    const ColorRGBA tint = Multiply(selectionColor, gui.color);
    const Vector2f a = GetCursorPixelPosition(position, text, image, std::min(first, last)) - m_ClipOffset;
    const Vector2f b = GetCursorPixelPosition(position, text, image, std::max(first, last)) - m_ClipOffset;
    // Equal heights mean both ends are on one line, so a single bar is enough. From x 10 to 30 it
    // is 21 wide, the extra pixel covering the end position.
    if (a.y == b.y)
    {
        DrawWhiteRect(Rectf(a.x, a.y, b.x - a.x + 1.0f, lineHeight), tint);
        return;
    }
    // Several lines take up to three bars: from the start to the right edge, a full-width block,
    // and the last line up to the end. With line height 16 and ends at y 0 and 48, the block
    // starts at 16 and is 32 high; for neighbouring lines its height is 0.
    DrawWhiteRect(Rectf(a.x, a.y, d.x + d.width - a.x, lineHeight), tint);
    DrawWhiteRect(Rectf(d.x, a.y + lineHeight, d.width, b.y - a.y - lineHeight), tint);
    // An end at the left edge has nothing selected on its line, and the extra pixel would show as
    // a sliver.
    if (b.x != d.x)
        DrawWhiteRect(Rectf(d.x, b.y, b.x - d.x + 1.0f, lineHeight), tint);
}

// Underlines the range line by line in the text's own colour, without the half alpha step since a
// disabled GUI returns early.
void GUIStyle::DrawCompositionUnderline(const Rectf& position, const UTF16String& text, Texture* image, int first,
                                        int last, const GUIStyleState& state)
{
    const GUIState& gui = GetGUIState();
    if (!gui.enabled)
        return;
    const ColorRGBA color = Multiply(Multiply(state.textColor, gui.color), gui.contentColor);
    const float lineHeight = GetLineHeight();
    ClipRectScope clip;
    Rectf d = m_Padding.Remove(position);
    if (m_Clipping != 0)
    {
        d = Intersect(d, GUIClip::GetGUIClipRect());
        d.x += m_ContentOffset.x + m_ClipOffset.x;
        d.y += m_ContentOffset.y + m_ClipOffset.y;
        clip.Narrow(d);
    }
    Vector2f current = GetCursorPixelPosition(position, text, image, std::min(first, last)) - m_ClipOffset;
    const Vector2f b = GetCursorPixelPosition(position, text, image, std::max(first, last)) - m_ClipOffset;
    // Three percent of the line height, but at least one pixel: height 16 gives 0.48 and so 1,
    // height 50 gives 1.5.
    const float thickness = std::max(0.03f * lineHeight, 1.0f);
    // Bounded by the text's lines: a zero line height would otherwise never reach b.
    for (int lines = 0; b.y - 0.01f > current.y && lines <= text.length; lines++)
    {
        // The line's lower edge sits at 95% of the line height: with height 20 and thickness 1 it
        // covers 18 to 19.
        DrawWhiteRect(Rectf(current.x, current.y + 0.95f * lineHeight - thickness, d.x + d.width - current.x + 1.0f,
                            thickness),
                      color);
        current.y += std::ceil(lineHeight);
        current.x = d.x;
    }
    // The last line, or the only one, stops at the end position instead of the right edge.
    DrawWhiteRect(Rectf(current.x, current.y + 0.95f * lineHeight - thickness, b.x - current.x + 1.0f, thickness),
                  color);
}

// Uses the image at its natural size, unlike drawing, which may shrink it. Text 50x16 beside a
// 20x20 image with padding 4 on each side gives 70x20, then 78x28.
Vector2f GUIStyle::CalcSize(const UTF16String& text, Texture* image)
{
    // With both sizes fixed the answer is known without laying out any text.
    if (m_FixedWidth != 0.0f && m_FixedHeight != 0.0f)
        return Vector2f(m_FixedWidth, m_FixedHeight);
    Vector2f textSize(0.0f, 0.0f), imageSize(0.0f, 0.0f);
    if (text.length > 0 && m_ImagePosition != kImageOnly)
        if (TextMeshGenerator2* generator = GetGenerator(Rectf(0.0f, 0.0f, 0.0f, 0.0f), text, image))
            textSize = Vector2f(generator->GetRect().width, generator->GetRect().height);
    if (m_ImagePosition != kTextOnly)
        imageSize = ImageSize(image);
    Vector2f size;
    switch (m_ImagePosition)
    {
    case kImageLeft:
        size = Vector2f(imageSize.x + textSize.x, std::max(textSize.y, imageSize.y));
        break;
    case kImageAbove:
        size = Vector2f(std::max(textSize.x, imageSize.x), imageSize.y + textSize.y);
        break;
    case kImageOnly:
        size = imageSize;
        break;
    default:
        size = textSize;
        break;
    }
    // Empty content still gets one line of height, so an empty text field does not collapse to its
    // padding.
    if (text.length == 0 && image == nullptr && m_ImagePosition != kImageOnly)
        size.y = GetLineHeight();
    size.x += float(m_Padding.left + m_Padding.right);
    size.y += float(m_Padding.top + m_Padding.bottom);
    // Applied after the padding, so a fixed size is the full outer size.
    if (m_FixedWidth != 0.0f)
        size.x = m_FixedWidth;
    if (m_FixedHeight != 0.0f)
        size.y = m_FixedHeight;
    return size;
}

float GUIStyle::CalcHeight(const UTF16String& text, Texture* image, float width)
{
    if (m_FixedHeight != 0.0f)
        return m_FixedHeight;
    float textHeight = 0.0f;
    // The given width decides where wrapped text breaks. The large height keeps GetGenerator from
    // shrinking a left image of ordinary height, which would widen the space for text.
    if (TextMeshGenerator2* generator = GetGenerator(Rectf(0.0f, 0.0f, width, 1000.0f), text, image))
        textHeight = generator->GetRect().height;
    const float imageHeight = ImageSize(image).y;
    float height;
    switch (m_ImagePosition)
    {
    case kImageLeft:
        height = std::max(textHeight, imageHeight);
        break;
    case kImageAbove:
        height = textHeight + imageHeight;
        break;
    case kImageOnly:
        height = imageHeight;
        break;
    default:
        height = textHeight;
        break;
    }
    return height + float(m_Padding.top + m_Padding.bottom);
}

// Gives the range a layout may choose a width from. A fixed width is returned for both ends as it
// is, with no padding added.
void GUIStyle::CalcMinMaxWidth(const UTF16String& text, Texture* image, float& minWidth, float& maxWidth)
{
    if (m_FixedWidth != 0.0f)
    {
        minWidth = maxWidth = m_FixedWidth;
        return;
    }
    const bool own = HasOwnFont();
    // Wrap width 0 measures the text unwrapped, even for a wrapping style.
    TextMeshGenerator2& generator = TextMeshGenerator2::Get(text, GetCurrentFont(), m_Alignment, 0.0f, kTabSize,
                                                            own ? m_FontSize : 0, own ? m_FontStyle : 0);
    const float textWidth = generator.GetRect().width;
    maxWidth = textWidth;
    // Wrapping text may be squeezed to 32 before image and padding are added: text 200 wide gives
    // 32 to 200, text 20 wide gives 20 for both.
    minWidth = m_WordWrap ? std::min(textWidth, 32.0f) : textWidth;
    const float w = ImageSize(image).x;
    if (image != nullptr && w > 0.0f)
    {
        switch (m_ImagePosition)
        {
        case kImageLeft:
            minWidth += w;
            maxWidth += w;
            break;
        case kImageAbove:
            minWidth = std::max(minWidth, w);
            maxWidth = std::max(maxWidth, w);
            break;
        // The image's width replaces the text's; without an image of some width the text's stays.
        case kImageOnly:
            minWidth = maxWidth = w;
            break;
        default:
            break;
        }
    }
    minWidth += float(m_Padding.left + m_Padding.right);
    maxWidth += float(m_Padding.left + m_Padding.right);
}

// The result includes both the content offset and the clip offset. Without a generator it is the
// origin, not the corner of the rect.
Vector2f GUIStyle::GetCursorPixelPosition(const Rectf& position, const UTF16String& text, Texture* image, int index)
{
    TextMeshGenerator2* generator = GetGenerator(position, text, image);
    if (generator == nullptr)
        return Vector2f(0.0f, 0.0f);
    return generator->GetCursorPosition(m_Padding.Remove(position), index) + m_ContentOffset + m_ClipOffset;
}

// The reverse of GetCursorPixelPosition: it takes off the same two offsets before asking the
// generator, so the two must change together. Without a generator the index is 0.
int GUIStyle::GetCursorStringIndex(const Rectf& position, const UTF16String& text, Texture* image,
                                   const Vector2f& point)
{
    TextMeshGenerator2* generator = GetGenerator(position, text, image);
    if (generator == nullptr)
        return 0;
    return generator->GetCursorIndex(m_Padding.Remove(position), point - m_ContentOffset - m_ClipOffset);
}
