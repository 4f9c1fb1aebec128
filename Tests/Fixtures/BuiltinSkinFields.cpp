/*
 * Builds the byte image of a game skin's stored fields. Each style starts from shared defaults,
 * gets its own values and is then appended to a single byte buffer. The stream carries no field
 * names or tags, so the order of the writes and the padding to four bytes are the whole format: a
 * value added, dropped or moved shifts everything behind it. All styles are therefore finished
 * first, and the writing follows in one go.
 */
#include "Tests/Fixtures/BuiltinSkinFields.h"

#include <cstring>

namespace
{
// Little-endian script-field stream: bools and strings are padded to four bytes, object
// references are a file ID and a path ID.
class FieldStream
{
public:
    // Copies the value's bytes as they lie in memory, so the little-endian layout relies on a
    // little-endian host.
    void Int(int32_t value) { Raw(&value, 4); }
    void Float(float value) { Raw(&value, 4); }
    void Bool(bool value)
    {
        m_Bytes.push_back(value ? 1 : 0);
        Align();
    }
    // The length counts neither the terminator nor the padding: "box" gives the number 3, three
    // characters and one zero byte, eight bytes in all. An empty string is just a length of 0.
    void String(const char* text)
    {
        const int32_t length = int32_t(strlen(text));
        Int(length);
        Raw(text, size_t(length));
        Align();
    }
    // The file ID is fixed at 0, so the path ID alone tells references apart.
    void Reference(int32_t pathID)
    {
        Int(0);
        Int(pathID);
    }
    // Taking the array by reference keeps its size of four in the type and lets callers pass a
    // braced list.
    void Colour(const float (&rgba)[4])
    {
        for (float channel : rgba)
            Float(channel);
    }
    // Mutable so that the finished buffer can be moved out instead of copied.
    std::vector<uint8_t>& Bytes() { return m_Bytes; }

private:
    void Raw(const void* data, size_t size)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        m_Bytes.insert(m_Bytes.end(), bytes, bytes + size);
    }
    // Pads by the size of the whole buffer, which works because every public write ends on a
    // multiple of four. Adds nothing when the size already is one.
    void Align()
    {
        while (m_Bytes.size() % 4 != 0)
            m_Bytes.push_back(0);
    }
    std::vector<uint8_t> m_Bytes;
};

// Path IDs of the skin textures in the built-in resource file.
enum SkinTexture : int32_t
{
    // Also the value of a state that has no background.
    kNone = 0,
    // The IDs skip 11004, 11012 and 11013, so each one is spelled out rather than counted up.
    kBox = 11001,
    kButtonActive = 11002,
    kButtonHover = 11003,
    kButtonOn = 11005,
    kButton = 11006,
    kHorizontalScrollbarThumb = 11007,
    kHorizontalScrollbar = 11008,
    kHorizontalSlider = 11009,
    kSliderThumbActive = 11010,
    kSliderThumb = 11011,
    kToggleHover = 11014,
    kToggleOnHover = 11015,
    kToggleOn = 11016,
    kToggleOnActive = 11017,
    kToggle = 11018,
    kVerticalScrollbarThumb = 11019,
    kVerticalScrollbar = 11020,
    kVerticalSlider = 11021,
    kWindowOn = 11022,
    kWindow = 11023,
    kTextField = 11024,
    kTextFieldOn = 11025,
    kTextFieldHover = 11026,
};

// States in the order normal, hover, active, focused, on-normal, on-hover, on-active, on-focused.
enum
{
    // These index the arrays in Style, and WriteStyle stores the states in this same order.
    kNormal,
    kHover,
    kActive,
    kFocused,
    kOnNormal,
    kOnHover,
    kOnActive,
    kOnFocused,
    kStateCount
};

// Braced values follow this order, so {6, 6, 6, 4} is 4 at the bottom and 6 on the other sides.
struct Offset
{
    int32_t left = 0, right = 0, top = 0, bottom = 0;
};

struct Style
{
    // Not owned: the text must live until the style is written, which string literals do.
    const char* name = "";
    int32_t background[kStateCount] = {};
    float text[kStateCount][4] = {};
    Offset border, padding, margin, overflow;
    int32_t imagePosition = 0;
    int32_t alignment = 0;
    bool wordWrap = false;
    int32_t textClipping = 0;
    float contentOffset[2] = {};
    float fixedWidth = 0, fixedHeight = 0;
    bool stretchWidth = true;
    bool stretchHeight = false;

    // Opaque grey for one state; the index is not checked and must be below kStateCount.
    void SetText(int state, float grey)
    {
        const float rgba[4] = {grey, grey, grey, 1};
        memcpy(text[state], rgba, sizeof(rgba));
    }
};

constexpr float kWhite = 1.0f;
constexpr float kLight = 0.9f;
constexpr int32_t kUpperLeft = 0, kUpperCenter = 1, kMiddleCenter = 4;

// Sets only four of the eight backgrounds; focused, on-hover, on-active and on-focused stay empty
// until the caller fills them. The grey goes to all eight states, so a caller's own SetText has to
// come after this call.
Style MakeStyle(const char* name, int32_t normal, int32_t hover, int32_t active, int32_t on, float grey, Offset border,
                Offset padding, Offset margin, int32_t alignment)
{
    Style style;
    style.name = name;
    style.background[kNormal] = normal;
    style.background[kHover] = hover;
    style.background[kActive] = active;
    style.background[kOnNormal] = on;
    for (int state = 0; state < kStateCount; state++)
        style.SetText(state, grey);
    style.border = border;
    style.padding = padding;
    style.margin = margin;
    style.alignment = alignment;
    return style;
}

void WriteOffset(FieldStream& out, const Offset& offset)
{
    out.Int(offset.left);
    out.Int(offset.right);
    out.Int(offset.top);
    out.Int(offset.bottom);
}

// Behind its name every style takes 320 bytes: 192 for the states, 64 for the four offsets and 64
// for the rest.
void WriteStyle(FieldStream& out, const Style& style)
{
    out.String(style.name);
    for (int state = 0; state < kStateCount; state++)
    {
        // Background and text colour alternate state by state, 24 bytes each time, rather than
        // forming two separate arrays.
        out.Reference(style.background[state]);
        out.Colour(style.text[state]);
    }
    WriteOffset(out, style.border);
    WriteOffset(out, style.padding);
    WriteOffset(out, style.margin);
    WriteOffset(out, style.overflow);
    out.Reference(0); // the font: the default one
    out.Int(style.imagePosition);
    out.Int(style.alignment);
    out.Bool(style.wordWrap);
    out.Int(style.textClipping);
    out.Float(style.contentOffset[0]);
    out.Float(style.contentOffset[1]);
    out.Float(0); // clip offset
    out.Float(0);
    out.Float(style.fixedWidth);
    out.Float(style.fixedHeight);
    out.Int(0); // font size: the font's own
    out.Int(0); // font style: the font's own
    out.Bool(style.stretchWidth);
    out.Bool(style.stretchHeight);
}
} // namespace

std::vector<uint8_t> BuiltinSkinFieldBytes()
{
    Style label = MakeStyle("label", kNone, kNone, kNone, kNone, kWhite, {}, {3, 3, 3, 3}, {4, 4, 4, 4}, kUpperLeft);
    label.wordWrap = true;
    Style box = MakeStyle("box", kBox, kNone, kNone, kNone, kLight, {6, 6, 6, 6}, {4, 4, 4, 4}, {4, 4, 4, 4},
                          kUpperCenter);
    Style button = MakeStyle("button", kButton, kButtonHover, kButtonActive, kButtonOn, kLight, {6, 6, 6, 4},
                             {6, 6, 3, 3}, {4, 4, 4, 4}, kMiddleCenter);
    button.SetText(kHover, kWhite);
    button.SetText(kActive, kWhite);
    Style toggle = MakeStyle("toggle", kToggle, kToggleHover, kNone, kToggleOn, kLight, {14, 0, 14, 0}, {15, 0, 3, 0},
                             {4, 4, 4, 4}, kUpperLeft);
    toggle.background[kOnHover] = kToggleOnHover;
    toggle.background[kOnActive] = kToggleOnActive;
    toggle.SetText(kOnNormal, kWhite);
    toggle.SetText(kOnHover, kWhite);
    toggle.overflow = {-1, 0, -4, 0};
    Style textField = MakeStyle("textfield", kTextField, kTextFieldHover, kNone, kNone, kLight, {3, 3, 3, 3},
                                {3, 3, 3, 3}, {4, 4, 4, 4}, kUpperLeft);
    // Set by hand because MakeStyle has no parameter for the focused state.
    textField.background[kFocused] = kTextFieldOn;
    textField.SetText(kFocused, kWhite);
    textField.textClipping = 1;
    // Copied once the text field is complete, so it takes over the focused look and the clipping
    // too; later changes to the text field would not reach it.
    Style textArea = textField;
    textArea.name = "textarea";
    textArea.wordWrap = true;
    Style window = MakeStyle("window", kWindow, kNone, kNone, kWindowOn, kWhite, {8, 8, 18, 8}, {8, 8, 18, 8}, {},
                             kUpperCenter);
    // Cancels the top padding of 18, which puts the title in the strip above the window's
    // contents.
    window.contentOffset[1] = -18;
    window.stretchWidth = false;
    Style horizontalSlider = MakeStyle("horizontalslider", kHorizontalSlider, kNone, kNone, kNone, kWhite,
                                       {3, 3, 0, 0}, {-1, -1, 0, 0}, {4, 4, 4, 4}, kUpperLeft);
    horizontalSlider.fixedHeight = 12;
    Style horizontalThumb = MakeStyle("horizontalsliderthumb", kSliderThumb, kNone, kSliderThumbActive, kNone, kWhite,
                                      {4, 4, 0, 0}, {7, 7, 0, 0}, {}, kUpperLeft);
    horizontalThumb.fixedHeight = 12;
    // The horizontal slider with its axes swapped: {3, 3, 0, 0} becomes {0, 0, 3, 3}, and the
    // fixed height becomes a fixed width.
    Style verticalSlider = MakeStyle("verticalslider", kVerticalSlider, kNone, kNone, kNone, kWhite, {0, 0, 3, 3},
                                     {0, 0, -1, -1}, {4, 4, 4, 4}, kUpperLeft);
    verticalSlider.fixedWidth = 12;
    // Both flags need setting, as a style by default stretches in width and not in height.
    verticalSlider.stretchWidth = false;
    verticalSlider.stretchHeight = true;
    Style verticalThumb = MakeStyle("verticalsliderthumb", kSliderThumb, kNone, kSliderThumbActive, kNone, kWhite,
                                    {0, 0, 4, 4}, {0, 0, 7, 7}, {}, kUpperLeft);
    verticalThumb.fixedWidth = 12;
    Style horizontalScrollbar = MakeStyle("horizontalscrollbar", kHorizontalScrollbar, kNone, kNone, kNone, kWhite,
                                          {9, 9, 0, 0}, {}, {4, 4, 1, 4}, kUpperLeft);
    horizontalScrollbar.fixedHeight = 15;
    Style verticalScrollbar = MakeStyle("verticalscrollbar", kVerticalScrollbar, kNone, kNone, kNone, kWhite,
                                        {0, 0, 9, 9}, {}, {1, 4, 4, 4}, kUpperLeft);
    verticalScrollbar.fixedWidth = 15;
    Style horizontalScrollbarThumb = MakeStyle("horizontalscrollbarthumb", kHorizontalScrollbarThumb, kNone, kNone,
                                               kNone, kWhite, {6, 6, 6, 6}, {6, 6, 0, 0}, {}, kUpperLeft);
    horizontalScrollbarThumb.fixedHeight = 13;
    Style verticalScrollbarThumb = MakeStyle("verticalscrollbarthumb", kVerticalScrollbarThumb, kNone, kNone, kNone,
                                             kWhite, {6, 6, 6, 6}, {0, 0, 6, 6}, {}, kUpperLeft);
    verticalScrollbarThumb.fixedWidth = 13;
    // Has no background or spacing, yet must be written to fill its place in the stream.
    Style scrollView = MakeStyle("scrollview", kNone, kNone, kNone, kNone, kWhite, {}, {}, {}, kUpperLeft);

    FieldStream out;
    out.Reference(0); // the skin's font: the default one
    // This order is the stored one and differs from the order of construction: the label is built
    // first but written fourth.
    for (const Style* style : {&box, &button, &toggle, &label, &textField, &textArea, &window, &horizontalSlider,
                               &horizontalThumb, &verticalSlider, &verticalThumb, &horizontalScrollbar,
                               &horizontalScrollbarThumb, &verticalScrollbar, &verticalScrollbarThumb, &scrollView})
        WriteStyle(out, *style);
    // An array's count; being 0, no elements follow and the settings come next.
    out.Int(0); // no custom styles
    // The settings: double click selects a word, triple click a line, the cursor's colour, the
    // system's flash speed and the selection colour.
    out.Bool(true);
    out.Bool(true);
    out.Colour({1, 1, 1, 1});
    out.Float(-1);
    out.Colour({0.5f, 0.5f, 1, 1});
    // Bytes() returns a reference, so without the move the whole buffer would be copied.
    return std::move(out.Bytes());
}
