/*
 * Lays text out in two passes, first measuring and then placing. Both GetBounds and Generate start
 * with CalculateBlock, which walks the lines with MeasureLine and settles the block's size and
 * anchored origin. Generate then walks the same units again, moving a pen from that origin and
 * calling MeasureLine at each line start to align the line. CalculateBlock hands the text to
 * CacheFontForText before widths and glyph rectangles are read, so it has to come first. The
 * layout is worked out afresh from the public fields on every call.
 */
#include "Runtime/Filters/Misc/TextMeshLayout.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Misc/ResourceManager.h"

namespace
{
constexpr UTF16 kNewline = 10;
constexpr UTF16 kTab = 9;
constexpr UTF16 kSpace = 32;
} // namespace

Font* GetBuiltinFont()
{
    static PPtr<Font> builtin;
    // Set before the lookup, so a failed lookup is not repeated; later calls just resolve the
    // empty pointer.
    static bool fetched = false;
    if (!fetched)
    {
        fetched = true;
        Object* object = GetBuiltinResourceManager().GetResource(ClassID::Font, "Arial.ttf");
        if (object != nullptr && object->IsDerivedFrom(ClassID::Font))
            builtin = PPtr<Font>(static_cast<Font*>(object));
    }
    return builtin.Resolve();
}

void TextMeshLayout::SetText(const std::string& utf8)
{
    text.clear();
    // The second clear drops whatever a failed conversion may have left behind.
    if (!UTF8ToUTF16Vector(utf8, text))
        text.clear();
}

void TextMeshLayout::SetFont(Font* font)
{
    m_Font = PPtr<Font>(font);
}

Font* TextMeshLayout::GetFont() const
{
    // Resolved on every call, so a reference that stops resolving also falls back to the built-in
    // font.
    if (Font* font = m_Font.Resolve())
        return font;
    return GetBuiltinFont();
}

int TextMeshLayout::GetUnitCount() const
{
    // Measuring and generating share this cap. 16383 units take 65532 vertices, so the highest
    // index is 65531 and fits in 16 bits.
    return std::min(int(text.size()), kMaxUnits);
}

float TextMeshLayout::NextTabStop(float x) const
{
    // Written as a negated test so that a NaN width also leaves the position alone, and the
    // division below never sees zero.
    if (!(tabWidth > 0.0f))
        return x;
    // The result lies past x even when x is already on a stop: with a tab width of 4, 5 gives 8
    // and 8 gives 12.
    return tabWidth * (std::floor(x / tabWidth) + 1.0f);
}

Vector3f TextMeshLayout::SnapVertex(const Vector3f& position, bool snap) const
{
    if (!snap)
        return position;
    // Rounds to the nearest whole number with halves going up, so 2.5 becomes 3 and -2.5 becomes
    // -2. Depth is left as it is.
    return Vector3f(std::floor(position.x + 0.5f), std::floor(position.y + 0.5f), position.z);
}

float TextMeshLayout::MeasureLine(Font& font, int start, int& next) const
{
    const int count = GetUnitCount();
    // An empty line has no width but still consumes its newline, so a caller looping on next
    // always advances.
    if (start >= count || text[start] == kNewline)
    {
        next = start + 1;
        return 0.0f;
    }
    // Blanks wait in pending until a glyph follows, so trailing ones add no width. With glyphs 5
    // wide, spaces 3 wide and a character size of 2, "a b " measures 5 * 2 + (3 + 5) * 2 = 26.
    float width = 0.0f, pending = 0.0f;
    int i = start;
    for (; i < count; i++)
    {
        const UTF16 c = text[i];
        if (c == kNewline)
            break;
        if (c == kTab)
            pending += NextTabStop(width + pending); // the stop's position, not the distance to it
        else if (c == kSpace)
            pending += font.GetCharacterWidth(kSpace, fontSize, fontStyle);
        else
        {
            width += (pending + font.GetCharacterWidth(c, fontSize, fontStyle)) * characterSize;
            pending = 0.0f;
        }
    }
    // Steps over the newline. At the end of the text this is count + 1, which also ends the loop
    // in CalculateBlock.
    next = i + 1;
    return width;
}

TextMeshLayout::Block TextMeshLayout::CalculateBlock(Font& font)
{
    const int count = GetUnitCount();
    font.CacheFontForText(text.data(), count, fontSize, fontStyle);
    Block block;
    int lines = 0;
    // A newline that ends the text opens no further line: "a" plus a newline is one line, while
    // two newlines alone are two. Empty text has zero lines and zero height.
    for (int index = 0; index < count;)
    {
        int next = 0;
        block.width = std::max(block.width, MeasureLine(font, index, next));
        index = next;
        lines++;
    }
    block.lineHeight = font.GetLineSpacing(fontSize) * lineSpacing * characterSize;
    block.height = block.lineHeight * float(lines);
    float x0 = 0.0f, y0 = 0.0f;
    // The origin is the block's upper left corner relative to the anchor point. Anchor 5 is column
    // 2, row 1, so a block 10 wide and 4 high starts at (-10, 2).
    if (anchor >= 0 && anchor <= 8)
    {
        const int column = anchor % 3, row = anchor / 3;
        x0 = column == 0 ? 0.0f : column == 1 ? -block.width * 0.5f : -block.width;
        y0 = row == 0 ? 0.0f : row == 1 ? block.height * 0.5f : block.height;
    }
    block.origin = Vector3f(x0, y0, offsetZ);
    return block;
}

AABB TextMeshLayout::BlockBounds(const Block& block)
{
    const Vector3f& o = block.origin;
    // The origin is the top edge and y grows upwards, so the minimum lies one block height below
    // it.
    return AABB::FromMinMaxAABB(
        MinMaxAABB(Vector3f(o.x, o.y - block.height, o.z), Vector3f(o.x + block.width, o.y, o.z)));
}

AABB TextMeshLayout::GetBounds()
{
    Font* font = GetFont();
    if (font == nullptr)
        return AABB::zero;
    return BlockBounds(CalculateBlock(*font));
}

void TextMeshLayout::Generate(TextVertex* vertices, uint16_t* indices, int& vertexCount, int& indexCount, AABB& bounds)
{
    vertexCount = 0;
    indexCount = 0;
    Font* font = GetFont();
    if (font == nullptr)
    {
        bounds = AABB::zero;
        return;
    }
    const Block block = CalculateBlock(*font);
    bounds = BlockBounds(block);

    const int count = GetUnitCount();
    const bool snap = pixelCorrect && !font->IsGridFont();
    const bool kerning = font->HasKerningPairs();
    const float x0 = block.origin.x;
    Vector3f pen = block.origin;
    bool lineStart = true;
    // Blank units still take four vertices, all at one point and without indices, so the vertices
    // of unit i start at 4 * i.
    auto emptyQuad = [&]() {
        const Vector3f p = SnapVertex(pen, snap);
        // Their texture coordinates are never sampled; zeros keep the buffer defined.
        for (int k = 0; k < 4; k++)
        {
            vertices[vertexCount + k].position = p;
            vertices[vertexCount + k].uv = Vector2f(0.0f, 0.0f);
        }
        vertexCount += 4;
    };
    for (int i = 0; i < count; i++)
    {
        const UTF16 c = text[i];
        // Runs on the first unit of a line, whatever it is, while the pen is still at the block's
        // left edge. In a block 10 wide, a line of 6 moves by 2 when centred and by 4 when right
        // aligned.
        if (lineStart)
        {
            int next = 0;
            const float lineWidth = MeasureLine(*font, i, next);
            if (alignment == 1)
                pen.x += (block.width - lineWidth) * 0.5f;
            else if (alignment == 2)
                pen.x += block.width - lineWidth;
            lineStart = false;
        }
        if (c == kSpace)
        {
            emptyQuad();
            pen.x += font->GetCharacterWidth(kSpace, fontSize, fontStyle) * characterSize;
            continue;
        }
        if (c == kTab)
        {
            // Stops are counted from the block's left edge, not from where the aligned line
            // begins.
            pen.x = x0 + NextTabStop(pen.x - x0);
            emptyQuad();
            continue;
        }
        if (c == kNewline)
        {
            // The pen moves before the empty quad is written, so a newline's vertices sit at the
            // start of the line below.
            pen.y -= font->GetLineSpacing(fontSize) * lineSpacing * characterSize;
            pen.x = x0;
            lineStart = true;
            emptyQuad();
            continue;
        }

        Rectf vert, uv;
        bool flipped = false;
        font->GetCharacterRenderInfo(c, fontSize, fontStyle, vert, uv, flipped);
        vert.x *= characterSize;
        vert.y *= characterSize;
        vert.width *= characterSize;
        vert.height *= characterSize;
        // The adjustment goes into the pen before the corners are built, so it shifts this glyph
        // and the rest of the line.
        if (kerning && i > 0)
        {
            if (const KerningEntry* pair = font->FindKerningPair(text[i - 1], c))
                pen.x += pair->amount * characterSize;
        }
        const int n = vertexCount;
        TextVertex* v = vertices + n;
        v[0].position = SnapVertex(Vector3f(pen.x + vert.x, pen.y + vert.y, pen.z), snap);
        v[1].position = SnapVertex(Vector3f(pen.x + vert.x + vert.width, pen.y + vert.y, pen.z), snap);
        v[2].position = SnapVertex(Vector3f(pen.x + vert.x + vert.width, pen.y + vert.y + vert.height, pen.z), snap);
        v[3].position = SnapVertex(Vector3f(pen.x + vert.x, pen.y + vert.y + vert.height, pen.z), snap);
        v[1].uv = Vector2f(uv.x + uv.width, uv.y + uv.height);
        v[3].uv = Vector2f(uv.x, uv.y);
        const Vector2f topLeft(uv.x, uv.y + uv.height), bottomRight(uv.x + uv.width, uv.y);
        // Swapping the coordinates of two opposite corners while the other two stay exchanges the
        // glyph's texture axes.
        v[0].uv = flipped ? bottomRight : topLeft;
        v[2].uv = flipped ? topLeft : bottomRight;
        uint16_t* index = indices + indexCount;
        // The triangles 1-2-0 and 2-3-0 share the diagonal from 0 to 2 and wind the same way.
        index[0] = uint16_t(n + 1);
        index[1] = uint16_t(n + 2);
        index[2] = uint16_t(n);
        index[3] = uint16_t(n + 2);
        index[4] = uint16_t(n + 3);
        index[5] = uint16_t(n);
        vertexCount += 4;
        indexCount += 6;
        pen.x += font->GetCharacterWidth(c, fontSize, fontStyle) * characterSize;
        // Rounding the pen after each glyph keeps fractions from adding up: an advance of 5.4 puts
        // successive glyphs at 0, 5 and 10.
        if (snap)
            pen.x = std::floor(pen.x + 0.5f);
    }
}
