/*
 * Caches laid-out text meshes, one for each distinct request. Get hashes the request and returns a
 * matching generator or makes one, whose Generate fills the mesh, the cursor positions and the
 * rect together. Cursor lookups then read those results and add the alignment offset for the
 * caller's rect. gGenerators owns the objects while gGeneratorsByHash indexes the same pointers,
 * so whatever adds or removes a generator must update both. A reference from Get is valid only
 * until GarbageCollect or Flush deletes its generator.
 */
#include "Runtime/IMGUI/TextMeshGenerator2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshLayout.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
std::vector<TextMeshGenerator2*> gGenerators;
// The generators by the hash of their request: the GUI asks for every text of every control each
// frame, and a walk of the whole list per ask grows with the texts on screen.
std::unordered_multimap<uint64_t, TextMeshGenerator2*> gGeneratorsByHash;
// Negative means no override, so frame 0 can be forced too.
int gFrameOverride = -1;
constexpr int kMeshHideFlags = 13;
constexpr size_t kStackIndexBytes = 2000;

// Rounds to the nearest whole number with halves going up: 2.5 becomes 3 and -2.5 becomes -2.
float RoundGlyph(float v)
{
    return std::floor(v + 0.5f);
}

// FNV-1a over the request's fields; equal requests (as the lookup compares them) hash equally.
uint64_t HashTextRequest(const UTF16String& text, InstanceID fontID, int alignment, float wrapWidth, float tabSize,
                         int fontSize, int fontStyle)
{
    uint64_t hash = 14695981039346656037ull;
    // Mixes a whole 64-bit value per step, not single bytes, so the results differ from a bytewise
    // FNV-1a and are good only for comparing with each other.
    auto mix = [&hash](uint64_t value) {
        hash ^= value;
        hash *= 1099511628211ull;
    };
    // 0 and -0 compare equal: both hash as 0.
    auto floatBits = [](float v) {
        uint32_t bits = 0;
        if (v != 0.0f)
            memcpy(&bits, &v, sizeof(bits));
        return uint64_t(bits);
    };
    for (int i = 0; i < text.length; i++)
        mix(text.text[i]);
    mix(uint64_t(uint32_t(text.length)));
    mix(uint64_t(uint32_t(fontID)));
    mix(uint64_t(uint32_t(alignment)));
    mix(floatBits(wrapWidth));
    mix(floatBits(tabSize));
    mix(uint64_t(uint32_t(fontSize)));
    mix(uint64_t(uint32_t(fontStyle)));
    return hash;
}

// Several generators can share a hash, so the entry is found by pointer and the others stay. The
// loop must end at the erase, which invalidates its iterator.
void ForgetTextMeshGenerator(uint64_t hash, const TextMeshGenerator2* generator)
{
    auto range = gGeneratorsByHash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == generator)
        {
            gGeneratorsByHash.erase(it);
            return;
        }
}

} // namespace

// Text that is not owned is borrowed from elsewhere and is left alone.
UTF16String::~UTF16String()
{
    if (owned)
        delete[] text;
}

// Makes a private copy. The old buffer is freed before the other string is read, so the two must
// not share one.
void UTF16String::CopyFrom(const UTF16String& other)
{
    if (owned)
        delete[] text;
    length = other.length;
    owned = length > 0;
    if (length == 0)
    {
        text = nullptr;
        return;
    }
    // No terminator is stored, so readers must go by length.
    UTF16* copy = new UTF16[size_t(length)];
    memcpy(copy, other.text, size_t(length) * sizeof(UTF16));
    text = copy;
}

bool UTF16String::operator==(const UTF16String& other) const
{
    // The zero-length test keeps memcmp away from the null pointer an empty string holds.
    return length == other.length && (length == 0 || memcmp(text, other.text, size_t(length) * sizeof(UTF16)) == 0);
}

int TextMeshGenerator2::GetCurrentFrame()
{
    if (gFrameOverride >= 0)
        return gFrameOverride;
    TimeManager* time = GetTimeManagerPtr();
    // Without a time manager the frame stays 0, so no generator grows old and GarbageCollect
    // removes none.
    return time != nullptr ? time->GetFrameCount() : 0;
}

void TextMeshGenerator2::SetFrameOverrideForTests(int frame)
{
    gFrameOverride = frame;
}

int TextMeshGenerator2::GetCachedCount()
{
    return int(gGenerators.size());
}

TextMeshGenerator2& TextMeshGenerator2::Get(const UTF16String& text, Font* font, int alignment, float wrapWidth,
                                            float tabSize, int fontSize, int fontStyle)
{
    // Resolved before hashing, so a null font and the built-in font passed explicitly share one
    // cache entry.
    if (font == nullptr)
        font = GetBuiltinFont();
    bool overridden = false;
    if (font == nullptr || !font->IsDynamic())
    {
        // Size and style are zeroed before hashing, so requests to a font that is not dynamic
        // share one generator whatever overrides they carry.
        overridden = fontSize != 0 || fontStyle != 0;
        fontSize = 0;
        fontStyle = 0;
    }
    const InstanceID fontID = font != nullptr ? font->GetInstanceID() : 0;
    const uint64_t hash = HashTextRequest(text, fontID, alignment, wrapWidth, tabSize, fontSize, fontStyle);
    auto range = gGeneratorsByHash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
    {
        TextMeshGenerator2* generator = it->second;
        // An equal hash is only a hint, so the fields are compared in full, with cheap numbers
        // ahead of the text.
        if (generator->m_Font.GetInstanceID() == fontID && generator->m_Alignment == alignment &&
            generator->m_WrapWidth == wrapWidth && generator->m_TabSize == tabSize && generator->m_Text == text &&
            generator->m_FontSize == fontSize && generator->m_FontStyle == fontStyle)
        {
            generator->m_LastUsedFrame = GetCurrentFrame();
            return *generator;
        }
    }
    // Reached only on a cache miss, so a control that asks again each frame does not repeat the
    // message while its generator lives.
    if (overridden)
        ErrorString("Font size and style overrides are only supported for dynamic fonts.");
    TextMeshGenerator2* generator = new TextMeshGenerator2();
    generator->m_WrapWidth = wrapWidth;
    generator->m_Alignment = alignment;
    generator->m_TabSize = tabSize;
    generator->m_Font = PPtr<Font>(fontID);
    generator->m_FontSize = fontSize;
    generator->m_FontStyle = fontStyle;
    // The generator outlives this call, and the request's text may be borrowed, so it takes its
    // own copy.
    generator->m_Text.CopyFrom(text);
    generator->m_Hash = hash;
    // Laid out before it is listed: a font rebuild during the layout may flush the cache, which
    // must not delete the generator being built.
    generator->Generate();
    gGenerators.push_back(generator);
    gGeneratorsByHash.emplace(hash, generator);
    return *generator;
}

TextMeshGenerator2::~TextMeshGenerator2()
{
    if (m_Mesh != nullptr)
        Object::DeleteObject(m_Mesh);
}

// Deletes generators unused for more than kMaxUnusedFrames; one last used exactly that many frames
// ago stays. Walking backwards means an erase shifts only entries already visited.
void TextMeshGenerator2::GarbageCollect()
{
    const int frame = GetCurrentFrame();
    for (size_t i = gGenerators.size(); i-- > 0;)
    {
        if (frame - gGenerators[i]->m_LastUsedFrame > kMaxUnusedFrames)
        {
            TextMeshGenerator2* generator = gGenerators[i];
            // Taken out of both containers before the delete, so a Flush set off by deleting the
            // mesh cannot delete it a second time.
            gGenerators.erase(gGenerators.begin() + long(i));
            ForgetTextMeshGenerator(generator->m_Hash, generator);
            delete generator;
            // Deleting a mesh may have flushed the list meanwhile.
            i = std::min(i, gGenerators.size());
        }
    }
}

void TextMeshGenerator2::Flush()
{
    // Deleting a mesh may come back here (a font rebuild during a layout): take the list first.
    std::vector<TextMeshGenerator2*> generators;
    generators.swap(gGenerators);
    // Emptied before the first delete, so no lookup can reach a generator that is being destroyed.
    gGeneratorsByHash.clear();
    for (TextMeshGenerator2* generator : generators)
        delete generator;
}

Font* TextMeshGenerator2::GetFont() const
{
    if (Font* font = m_Font.Resolve())
        return font;
    return GetBuiltinFont();
}

// Rounded so that lines start on whole pixels. Without a font it is 0 and all lines share one y.
float TextMeshGenerator2::GetLineHeight() const
{
    Font* font = GetFont();
    return font != nullptr ? RoundGlyph(font->GetLineSpacing(m_FontSize)) : 0.0f;
}

// Lays the text out in one pass with a pen at x, y, where y grows by a line height per line. Each
// text unit owns four vertices starting at 4 * i, whitespace included, but only glyphs get
// indices. Lines are built from x 0 and shifted for alignment once their end is known.
void TextMeshGenerator2::Generate()
{
    Font* font = GetFont();
    int n = m_Text.length;
    // Asks for all glyphs before any metrics are read, since adding them to a dynamic font may
    // rebuild its texture and move the texture coordinates.
    if (font != nullptr)
        font->CacheFontForText(m_Text.text, n, m_FontSize, m_FontStyle);
    // Vertex numbers must fit 16-bit indices, counting the closing newline's quad: 16382 units
    // need 65532 vertices and pass, 16383 need 65536 and are cut to kMaxCharacters.
    if (4 * n + 4 > 65535)
        n = kMaxCharacters;

    if (m_Mesh == nullptr)
    {
        m_Mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
        m_Mesh->Reset();
        m_Mesh->AfterLoad(4);
        m_Mesh->SetHideFlags(kMeshHideFlags);
    }
    else
        m_Mesh->Clear();
    dynamic_array<Vector3f>& positions = m_Mesh->GetVertices();
    dynamic_array<Vector2f>& uvs = m_Mesh->GetUV();
    // The four extra vertices belong to the newline added at index n, so "abc" takes 16.
    positions.resize_initialized(size_t(4 * n + 4));
    uvs.resize_initialized(size_t(4 * n + 4));
    // One cursor before each unit and one after the last, so even empty text has an entry.
    m_CursorPositions.assign(size_t(n + 1), Vector2f::zero);

    uint16_t stackIndices[kStackIndexBytes / sizeof(uint16_t)];
    std::unique_ptr<uint16_t[]> heapIndices;
    uint16_t* indices = stackIndices;
    // Six 16-bit indices take 12 bytes per unit: 166 units need 1992 bytes and stay on the stack,
    // 167 need 2004 and go to the heap.
    if (size_t(12) * size_t(n) >= kStackIndexBytes)
    {
        heapIndices.reset(new uint16_t[size_t(6) * size_t(n)]);
        indices = heapIndices.get();
    }
    int indexCount = 0;

    const float lineHeight = GetLineHeight();
    const bool wrap = m_WrapWidth != 0.0f;
    const bool kerning = font != nullptr && font->HasKerningPairs();
    // Column 0 is left, 1 centre and 2 right. The second modulo brings negative values into range,
    // so -1 becomes 2.
    const int column = ((m_Alignment % 3) + 3) % 3;
    float x = 0, y = 0, maxLineWidth = 0;
    int lineStart = 0, wordStart = 0;
    // pendingSpace holds the width of spaces not yet counted in lineWidth; they are added only
    // when a glyph follows, so trailing spaces do not widen a line. spaceStartX is where that run
    // of spaces began, and wordStartX is where the current word began.
    float lineWidth = 0, pendingSpace = 0, wordWidth = 0, spaceStartX = 0, wordStartX = 0;

    // Gives whitespace a quad of zero size, which keeps the four-vertices-per-unit numbering
    // intact.
    auto quadAtPen = [&](int i) {
        for (int k = 0; k < 4; k++)
            positions[size_t(4 * i + k)] = Vector3f(x, y, 0);
    };
    // Shifts the units from "from" up to but not including "to" so that the line sits around x 0:
    // a width of 50 moves by -25 when centred and by -50 when right-aligned. Cursors move along
    // with the quads, or hit tests would miss the glyphs.
    auto alignLine = [&](int from, int to, float width) {
        float shift = 0;
        if (column == 1)
            shift = std::floor(0.5f - width * 0.5f);
        else if (column == 2)
            shift = -width;
        if (shift == 0)
            return;
        for (int c = from; c < to; c++)
        {
            for (int k = 0; k < 4; k++)
                positions[size_t(4 * c + k)].x += shift;
            m_CursorPositions[size_t(c)].x += shift;
        }
    };

    for (int i = 0; i <= n; i++)
    {
        // The extra step at n acts as a newline that closes the last line, so its alignment, width
        // and height need no code after the loop.
        const UTF16 c = i < n ? m_Text.text[i] : UTF16(10);
        m_CursorPositions[size_t(i)] = Vector2f(x, y);
        if (c == 9)
        {
            if (pendingSpace == 0)
                spaceStartX = x;
            // The stop is an absolute position that already covers any spaces before the tab, so
            // they must not be added again.
            pendingSpace = 0;
            // Moves to the next multiple of the tab size, strictly past the pen: with 32, x 40
            // goes to 64 and x 64 goes to 96. A size of 0 or less does not advance.
            const float stop = m_TabSize > 0 ? (std::floor(x / m_TabSize) + 1) * m_TabSize : x;
            // A tab whose stop lies beyond the wrap width opens a new line, with the pen starting
            // one tab in.
            if (wrap && stop > m_WrapWidth)
            {
                alignLine(lineStart, i, lineWidth);
                maxLineWidth = std::max(maxLineWidth, lineWidth);
                y += lineHeight;
                x = m_TabSize;
                lineWidth = m_TabSize;
                lineStart = wordStart = i + 1;
            }
            else
            {
                x = lineWidth = stop;
                wordStart = i + 1;
                wordWidth = 0;
            }
            wordStartX = x;
            quadAtPen(i);
        }
        else if (c == 10)
        {
            // Placed before the alignment, whose range includes this unit, so the newline's quad
            // shifts with its line.
            quadAtPen(i);
            alignLine(lineStart, i + 1, lineWidth);
            maxLineWidth = std::max(maxLineWidth, lineWidth);
            x = 0;
            y += lineHeight;
            lineWidth = 0;
            pendingSpace = 0;
            lineStart = wordStart = i + 1;
            wordWidth = 0;
            wordStartX = 0;
        }
        else if (c == 32)
        {
            // A space is never wrapped itself; it may run past the wrap width, and only a
            // following glyph breaks the line.
            quadAtPen(i);
            const float advance = font != nullptr ? font->GetCharacterWidth(32, m_FontSize, m_FontStyle) : 0;
            if (pendingSpace == 0)
                spaceStartX = x;
            pendingSpace += advance;
            x += advance;
            wordStart = i + 1;
            wordWidth = 0;
            wordStartX = x;
        }
        else
        {
            Rectf r(0, 0, 0, 0), u(0, 0, 0, 0);
            bool flipped = false;
            float advance = 0;
            if (font != nullptr)
            {
                font->GetCharacterRenderInfo(c, m_FontSize, m_FontStyle, r, u, flipped);
                advance = RoundGlyph(font->GetCharacterWidth(c, m_FontSize, m_FontStyle));
            }
            r = Rectf(RoundGlyph(r.x), RoundGlyph(r.y), RoundGlyph(r.width), RoundGlyph(r.height));
            if (kerning && i > 0)
            {
                if (const KerningEntry* pair = font->FindKerningPair(m_Text.text[i - 1], c))
                    x += pair->amount;
            }
            Vector3f* quad = &positions[size_t(4 * i)];
            // Glyph rects measure y upward while y here grows from line to line, hence the
            // subtraction.
            quad[0] = Vector3f(x + r.x, y - r.y, 0);
            quad[1] = Vector3f(x + r.x + r.width, y - r.y, 0);
            quad[2] = Vector3f(x + r.x + r.width, y - (r.y + r.height), 0);
            quad[3] = Vector3f(x + r.x, y - (r.y + r.height), 0);
            Vector2f* uv = &uvs[size_t(4 * i)];
            uv[0] = Vector2f(u.x, u.y + u.height);
            uv[1] = Vector2f(u.x + u.width, u.y + u.height);
            uv[2] = Vector2f(u.x + u.width, u.y);
            uv[3] = Vector2f(u.x, u.y);
            // Swapping two opposite corners makes the quad's horizontal edges run along v, which
            // fits a glyph stored turned on its side in the texture.
            if (flipped)
                std::swap(uv[0], uv[2]);
            const uint16_t base = uint16_t(4 * i);
            const uint16_t triangles[6] = {uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2), uint16_t(base + 3), base};
            memcpy(indices + indexCount, triangles, sizeof(triangles));
            indexCount += 6;

            // Checked after the quad is written, so the move below carries this glyph along with
            // its word. With a wrap width of 100, a pen at 95 and an advance of 10 wrap.
            if (wrap && x + advance > m_WrapWidth)
            {
                if (wordStart == lineStart)
                {
                    // A single word fills the line: it is broken here.
                    wordStart = i;
                    wordWidth = 0;
                    wordStartX = x;
                    spaceStartX = x;
                }
                // The finished line is aligned by the x where its last spaces began, so they do
                // not push it off centre.
                alignLine(lineStart, wordStart, spaceStartX);
                // Moves the word's quads so far, this one included, to the start of the next line:
                // with wordStartX 60 and a line height of 16, a vertex at 75, 0 lands at 15, 16.
                for (int w = wordStart; w <= i; w++)
                {
                    for (int k = 0; k < 4; k++)
                    {
                        positions[size_t(4 * w + k)].x -= wordStartX;
                        positions[size_t(4 * w + k)].y += lineHeight;
                    }
                    m_CursorPositions[size_t(w)] += Vector2f(-wordStartX, lineHeight);
                }
                maxLineWidth = std::max(maxLineWidth, lineWidth);
                lineStart = wordStart;
                x -= wordStartX;
                // The new line already holds the word's earlier glyphs; this glyph's advance is
                // added just below.
                lineWidth = wordWidth;
                y += lineHeight;
                wordStartX = 0;
                pendingSpace = 0;
            }
            wordWidth += advance;
            x += advance;
            lineWidth = lineWidth + pendingSpace + advance;
            pendingSpace = 0;
        }
    }

    const float w = RoundGlyph(maxLineWidth);
    float rectX = 0;
    if (column == 1)
        rectX = -RoundGlyph(maxLineWidth * 0.5f);
    else if (column == 2)
        rectX = -w;
    // The rect is relative to the alignment point, as the vertices are: a centred text 50 wide
    // starts at -25. The closing newline has advanced y too, so three lines of 16 give a height of
    // 48.
    m_Rect = Rectf(rectX, 0, w, y);

    m_Mesh->SetIndices(indices, uint32_t(indexCount), 0, Mesh::k16BitIndices);
    m_Mesh->SetChannelsDirty(true, false);
}

// Finds where the mesh's origin belongs in a rect. Lines are already shifted around x 0, so x
// needs only the rect's left, middle or right, while y must allow for the text's height. Alignment
// 5 is column 2 and row 1, right and middle: a text 48 high in a rect 100 high starts 26 below its
// y.
Vector2f TextMeshGenerator2::GetTextOffset(const Rectf& r) const
{
    const int column = ((m_Alignment % 3) + 3) % 3;
    const int row = (m_Alignment / 3);
    const float h = m_Rect.height;
    float x = r.x;
    if (column == 1)
        x = r.x + r.width * 0.5f;
    else if (column == 2)
        x = r.x + r.width;
    float y = r.y;
    if (row == 1)
        y = r.y + (r.height - h) * 0.5f;
    else if (row == 2)
        y = r.y + r.height - h;
    // Rounded because the glyphs sit on whole pixels within the mesh and a fractional offset would
    // undo that.
    return Vector2f(RoundGlyph(x), RoundGlyph(y));
}

Vector2f TextMeshGenerator2::GetCursorPosition(const Rectf& r, int index) const
{
    const int last = int(m_CursorPositions.size()) - 1;
    // Out-of-range indices are clamped: -3 gives the first cursor, and anything too large gives
    // the one after the last unit.
    index = std::max(0, std::min(index, last));
    return m_CursorPositions[size_t(index)] + GetTextOffset(r);
}

// Binary search over the cursor positions, which relies on their running line by line and left to
// right within a line. The y tests pick the line first, then x picks the cursor nearest the point.
int TextMeshGenerator2::GetCursorIndex(const Rectf& r, const Vector2f& point) const
{
    const Vector2f p = point - GetTextOffset(r);
    const float lineHeight = GetLineHeight();
    const int n = int(m_CursorPositions.size()) - 1;
    int lo = 0, hi = n;
    while (lo <= hi)
    {
        const int m = (lo + hi) / 2;
        const Vector2f& position = m_CursorPositions[size_t(m)];
        if (p.y - lineHeight >= position.y)
        {
            lo = m + 1;
            continue;
        }
        if (p.y < position.y)
        {
            hi = m - 1;
            continue;
        }
        const Vector2f& after = m_CursorPositions[size_t(m < n ? m + 1 : m)];
        const Vector2f& before = m_CursorPositions[size_t(m > 0 ? m - 1 : m)];
        // A neighbour on another line counts as very far away, so the first and last cursors of a
        // line also catch points well to its side.
        const float next = after.y == position.y ? after.x : 10000.0f;
        const float previous = before.y == position.y ? before.x : -10000.0f;
        // The border between two cursors is halfway: with cursors at 10 and 20, a point at 14
        // picks the first and one at 16 the second.
        if (p.x > (position.x + next) * 0.5f)
            lo = m + 1;
        else if (p.x < (position.x + previous) * 0.5f)
            hi = m - 1;
        else
            return m;
    }
    // With no exact hit, hi is the last cursor before the point; a point above the text leaves it
    // at -1, which becomes 0.
    return hi >= 0 ? hi : 0;
}

// Counts as a use, so a generator that is drawn but not asked for through Get is kept from
// collection. The offset from GetTextOffset is not applied here; the caller's matrices must carry
// it.
void TextMeshGenerator2::Render(const ChannelAssigns& channels)
{
    m_LastUsedFrame = GetCurrentFrame();
    if (m_Mesh != nullptr)
        DrawMeshRaw(channels, *m_Mesh, 0);
}
