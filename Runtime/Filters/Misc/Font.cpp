/*
 * Answers the glyph questions of text drawing: rectangles, advances, line spacing and kerning for
 * grid, baked and dynamic fonts. Characters become indices through CharToIndex, and records are
 * then found either in a direct table for the first 256 indices at default size and style, or in a
 * sorted list of record indices. AfterLoad builds these lookups from the serialized data, and
 * changed records need RebuildCharacterLookup. CacheFontForText adds missing glyphs of dynamic
 * fonts, relying on the frame stamps that HasCharacterInTexture leaves to decide what survives a
 * full texture.
 */
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/DynamicFontState.h"
#include "Runtime/Filters/Misc/TextMesh.h"

#include <algorithm>

#include "Runtime/Graphics/Texture.h"
#include "Runtime/IMGUI/TextMeshGenerator2.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(Font)
IMPLEMENT_OBJECT_SERIALIZE(Font)

namespace
{
int32_t gFontFrameCounter = 0;
Font::TextureRebuildListeners gTextureRebuildListeners;

constexpr int kAsciiTableSize = 256;

// (index unsigned, size, style) order of m_CharacterLookup.
bool RecordKeyLess(const CharacterInfo& a, int index, int size, int style)
{
    // Indices compare as unsigned, so -1 sorts last, as 4294967295. Each binary search over
    // m_CharacterLookup has to use this same order.
    if (uint32_t(a.index) != uint32_t(index))
        return uint32_t(a.index) < uint32_t(index);
    if (a.size != size)
        return a.size < size;
    return a.style < style;
}

void RebuildTextMeshes()
{
    RebuildAllTextMeshes();
    if (gTextureRebuildListeners.rebuildAllTextMeshes != nullptr)
        gTextureRebuildListeners.rebuildAllTextMeshes();
}
} // namespace

int32_t GetFontFrameCounter()
{
    return gFontFrameCounter;
}

void IncrementFontFrameCounter()
{
    // The addition is done unsigned because signed overflow is undefined. Stamps are compared only
    // for equality, so a wrap does not upset any ordering.
    gFontFrameCounter = int32_t(uint32_t(gFontFrameCounter) + 1u);
}

void Font::SetTextureRebuildListeners(const TextureRebuildListeners& listeners)
{
    gTextureRebuildListeners = listeners;
}

Font::Font(MemoryLabel& label, CreationMode mode) : NamedObject(label, mode)
{
    // FindRecord indexes this table without checking its length, so it has its full size from
    // construction on.
    m_AsciiCharacterTable.assign(kAsciiTableSize, -1);
    m_FreeCorners.insert(std::make_pair(0, 0));
    m_CornerCursor = m_FreeCorners.begin();
}

// Defined here because the unique_ptr in the header holds a type that is only declared there;
// deleting it needs the full definition from DynamicFontState.h.
Font::~Font()
{
    ReleaseDynamicFont();
}

// Restores layout defaults only; glyph records, font names and packing state keep their values.
void Font::Reset()
{
    Super::Reset();
    m_Kerning = 1.0f;
    m_LineSpacing = 0.1f;
    m_AsciiStartOffset = 0;
    m_FontCountX = 16;
    m_FontCountY = 16;
    m_ConvertCase = kConvertNone;
}

void Font::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    m_CharacterKerningLookup.clear();
    for (const PerCharacterKerning& entry : m_PerCharacterKerning)
    {
        // Keys are shifted by the start offset just as in CharToIndex, so that GetCharacterWidth
        // can compare them directly: code 65 with offset 32 is filed as 33.
        const int key = int(int64_t(entry.code) - m_AsciiStartOffset);
        auto at = std::lower_bound(m_CharacterKerningLookup.begin(), m_CharacterKerningLookup.end(), key,
                                   [](const std::pair<int, float>& e, int k) { return e.first < k; });
        // Inserting at the lower bound keeps the list sorted, and the first of two entries with
        // the same code wins.
        if (at == m_CharacterKerningLookup.end() || at->first != key)
            m_CharacterKerningLookup.insert(at, std::make_pair(key, entry.factor));
    }
    RebuildCharacterLookup();
    if (m_GridFont && !HasValidGrid())
        ErrorStringObject(Format("Grid font '%s' has no cells (%d by %d); it draws no characters.", GetName(),
                                 m_FontCountX, m_FontCountY),
                          GetInstanceID());
    // Skipped when bit 0 of loadMode is set. It comes after the lookups are built, as laying out
    // text reads them.
    if ((loadMode & 1) == 0)
        RebuildTextMeshes();
    if (IsDynamic())
    {
        // Setup tries faces by name, so an empty list gets one name to start from.
        if (m_FontNames.empty())
        {
            ErrorStringObject("Font does not contain font names!", GetInstanceID());
            m_FontNames.push_back("Arial");
        }
        ReleaseDynamicFont();
        SetupDynamicFont();
        ResetCachedTexture();
    }
}

void Font::RebuildCharacterLookup()
{
    m_AsciiCharacterTable.assign(kAsciiTableSize, -1);
    m_CharacterLookup.clear();
    for (size_t i = 0; i < m_CharacterRects.size(); i++)
    {
        // A record without an index takes its position: record 33 gets index 33, which with a
        // start offset of 32 is character 65.
        if (m_CharacterRects[i].index == -1)
            m_CharacterRects[i].index = int32_t(i);
        FileCharacter(int32_t(i));
    }
    // Kerning pairs sorted by their full codes; the first stored of equal pairs comes first.
    m_SortedKerning.resize(m_KerningValues.size());
    for (size_t i = 0; i < m_SortedKerning.size(); i++)
        m_SortedKerning[i] = int32_t(i);
    // Only the indices are sorted, so m_KerningValues keeps the order in which it is serialized.
    // Pairs compare by left code, then by right code.
    std::stable_sort(m_SortedKerning.begin(), m_SortedKerning.end(),
                     [this](int32_t a, int32_t b) { return m_KerningValues[a].codes < m_KerningValues[b].codes; });
}

// Files a record in exactly one of the two lookups. In the direct table a later record replaces an
// earlier one with the same index, whereas in the sorted list the first one stays.
void Font::FileCharacter(int32_t recordIndex)
{
    const CharacterInfo& info = m_CharacterRects[recordIndex];
    if (uint32_t(info.index) < uint32_t(kAsciiTableSize) && info.size == 0 && info.style == 0)
    {
        m_AsciiCharacterTable[info.index] = recordIndex;
        return;
    }
    auto at = std::lower_bound(m_CharacterLookup.begin(), m_CharacterLookup.end(), info,
                               [this](int32_t existing, const CharacterInfo& key) {
                                   return RecordKeyLess(m_CharacterRects[existing], key.index, key.size, key.style);
                               });
    if (at != m_CharacterLookup.end())
    {
        const CharacterInfo& found = m_CharacterRects[*at];
        if (found.index == info.index && found.size == info.size && found.style == info.style)
            return; // the first one stays
    }
    m_CharacterLookup.insert(at, recordIndex);
}

// Appending may move the records in memory, so pointers from FindRecord do not survive this call;
// the lookups are unaffected because they hold indices.
void Font::AddCharacterInfoEntry(const CharacterInfo& info)
{
    m_CharacterRects.push_back(info);
    FileCharacter(int32_t(m_CharacterRects.size() - 1));
}

int Font::CharToIndex(UTF16 c) const
{
    int code = c;
    if (m_ConvertCase == kConvertUpperCase || m_ConvertCase == kConvertLowerCase)
    {
        // With case conversion only the low byte of the character counts, and it is then read as
        // signed: 'a' (97) becomes 65 for upper case, while 0xE9 becomes -23. Dynamic fonts use
        // another m_ConvertCase value and keep the full code.
        int low = c & 0xFF;
        if (m_ConvertCase == kConvertUpperCase && low >= 'a' && low <= 'z')
            low -= 32;
        else if (m_ConvertCase == kConvertLowerCase && low >= 'A' && low <= 'Z')
            low += 32;
        code = int8_t(uint8_t(low));
    }
    return int(int64_t(code) - m_AsciiStartOffset);
}

void Font::CheckSizeAndStyle(int& size, int& style) const
{
    // This comes before the override test, so asking a baked font of size 16 for size 16 is not
    // reported as an override.
    if (size == m_FontSize)
        size = 0;
    if (!IsDynamic() && (size != 0 || style != 0))
    {
        ErrorStringObject("Font size and style overrides are only supported for dynamic fonts.", GetInstanceID());
        size = 0;
        style = 0;
    }
}

CharacterInfo* Font::FindRecord(int index, int size, int style)
{
    if (uint32_t(index) < uint32_t(kAsciiTableSize) && size == 0 && style == 0)
    {
        const int32_t record = m_AsciiCharacterTable[index];
        return record >= 0 ? &m_CharacterRects[record] : nullptr;
    }
    // The comparison ignores its second argument, since the complete key of index, size and style
    // is captured.
    auto at = std::lower_bound(m_CharacterLookup.begin(), m_CharacterLookup.end(), index,
                               [&](int32_t existing, int) { return RecordKeyLess(m_CharacterRects[existing], index, size, style); });
    if (at == m_CharacterLookup.end())
        return nullptr;
    CharacterInfo& found = m_CharacterRects[*at];
    // The lower bound is merely the first record not below the key, so equality still has to be
    // checked.
    return found.index == index && found.size == size && found.style == style ? &found : nullptr;
}

void Font::GetCharacterRenderInfo(UTF16 c, int size, int style, Rectf& vert, Rectf& uv, bool& flipped)
{
    const int index = CharToIndex(c);
    if (m_GridFont)
    {
        flipped = false;
        if (!HasValidGrid())
        {
            vert = uv = Rectf(0, 0, 0, 0);
            return;
        }
        // Cells count from the left and from the top row down. In a 16 by 16 grid index 33 is
        // column 1, row 2, which gives x 0.0625 and y 1 - 0.125 - 0.0625 = 0.8125.
        const int16_t column = int16_t(uint32_t(index) % uint32_t(m_FontCountX));
        const int16_t row = int16_t(uint32_t(index) / uint32_t(m_FontCountX));
        const float cx = 1.0f / float(m_FontCountX);
        const float cy = 1.0f / float(m_FontCountY);
        uv.x = float(column) * cx;
        uv.y = 1.0f - float(row) * cy - cy;
        uv.width = (uv.x + cx) - uv.x;
        uv.height = (1.0f - float(row) * cy) - uv.y;
        vert = Rectf(0.0f, 0.0f, 1.0f, -1.0f);
        return;
    }
    CheckSizeAndStyle(size, style);
    if (const CharacterInfo* info = FindRecord(index, size, style))
    {
        vert = info->vert;
        uv = info->uv;
        flipped = info->flipped;
        return;
    }
    vert = uv = Rectf(0, 0, 0, 0);
    flipped = false;
}

// In a grid font a character without a factor of its own advances by m_Kerning. In the other kinds
// a missing record gives 0, so a dynamic font needs its text cached first.
float Font::GetCharacterWidth(UTF16 c, int size, int style)
{
    const int index = CharToIndex(c);
    if (m_GridFont)
    {
        auto at = std::lower_bound(m_CharacterKerningLookup.begin(), m_CharacterKerningLookup.end(), index,
                                   [](const std::pair<int, float>& e, int k) { return e.first < k; });
        if (at != m_CharacterKerningLookup.end() && at->first == index)
            return m_Kerning * at->second;
        return m_Kerning;
    }
    CheckSizeAndStyle(size, style);
    const CharacterInfo* info = FindRecord(index, size, style);
    return info != nullptr ? info->width * m_Kerning : 0.0f;
}

// For a dynamic font this asks the faces, not the texture: true means the glyph can be rendered,
// not that it is cached already.
bool Font::HasCharacter(UTF16 c, int size, int style)
{
    if (IsDynamic())
        return HasCharacterDynamic(c);
    return HasCharacterInTexture(c, size, style);
}

bool Font::HasCharacterInTexture(UTF16 c, int size, int style)
{
    const int index = CharToIndex(c);
    // A negative index turns into a large unsigned number and fails the comparison; a 16 by 16
    // grid accepts 0 to 255.
    if (m_GridFont)
        return HasValidGrid() && uint64_t(uint32_t(index)) < uint64_t(m_FontCountX) * uint64_t(m_FontCountY);
    CheckSizeAndStyle(size, style);
    if (uint32_t(index) < uint32_t(kAsciiTableSize) && size == 0 && style == 0)
    {
        const int32_t record = m_AsciiCharacterTable[index];
        // A record with zero advance counts as missing here. The search below does not find it
        // either, because FileCharacter puts such keys in the table only.
        if (record >= 0 && m_CharacterRects[record].width != 0.0f)
        {
            // The stamp keeps the glyph when CacheFontForText has to repack the texture during
            // this frame.
            m_CharacterRects[record].lastUsedFrame = gFontFrameCounter;
            return true;
        }
    }
    auto at = std::lower_bound(m_CharacterLookup.begin(), m_CharacterLookup.end(), index,
                               [&](int32_t existing, int) { return RecordKeyLess(m_CharacterRects[existing], index, size, style); });
    if (at != m_CharacterLookup.end())
    {
        CharacterInfo& found = m_CharacterRects[*at];
        if (found.index == index && found.size == size && found.style == style)
        {
            found.lastUsedFrame = gFontFrameCounter;
            return true;
        }
    }
    return false;
}

float Font::GetLineSpacing(int size) const
{
    // Scales in proportion to the size: spacing 20 at font size 16 becomes 40 at size 32. Size 0
    // means the font's own size and returns the stored value.
    if (size != 0 && m_FontSize != 0)
        return m_LineSpacing * float(size) / float(m_FontSize);
    return m_LineSpacing;
}

float Font::GetTabWidth()
{
    // Grid fonts can give the tab character its own factor; the others use the advance of a space.
    return GetCharacterWidth(m_GridFont ? 9 : 32, 0, 0);
}

float Font::GetGridPixelScale()
{
    if (!m_GridFont)
        return 1.0f;
    Texture* texture = m_Texture.Resolve();
    if (texture == nullptr)
    {
        if (Material* material = m_DefaultMaterial.Resolve())
            texture = material->GetTexture(FastPropertyName("_MainTex"));
    }
    if (texture == nullptr)
    {
        ErrorStringObject("Unable to find texture for font", GetInstanceID());
        return 1.0f;
    }
    if (!HasValidGrid())
        return 1.0f;
    // Whole pixels per cell: 256 pixels over 16 columns give 16 and a scale of 0.0625. Fewer
    // pixels than columns give 0, which is caught before the division.
    const int cellWidth = texture->GetDataWidth() / m_FontCountX;
    if (cellWidth <= 0)
    {
        ErrorStringObject(Format("The texture of font '%s' is narrower than its %d grid columns.", GetName(), m_FontCountX),
                          GetInstanceID());
        return 1.0f;
    }
    return 1.0f / float(cellWidth);
}

// Searches the order built by RebuildCharacterLookup, so edited pairs need that call first. The
// returned pointer lasts until m_KerningValues changes.
const KerningEntry* Font::FindKerningPair(UTF16 left, UTF16 right) const
{
    if (m_SortedKerning.empty())
        return nullptr;
    const std::pair<uint16_t, uint16_t> key(left, right);
    auto at = std::lower_bound(m_SortedKerning.begin(), m_SortedKerning.end(), key,
                               [this](int32_t entry, const std::pair<uint16_t, uint16_t>& k) { return m_KerningValues[entry].codes < k; });
    if (at == m_SortedKerning.end() || m_KerningValues[*at].codes != key)
        return nullptr;
    return &m_KerningValues[*at];
}

namespace
{
// Shared by all fonts, because rebuilding text meshes for one font can make another overflow.
int gTextureRebuildDepth = 0;
bool gTextureRebuildRequested = false;
// A text mesh rebuild that overflows the font again asks for one more round, not a nested rebuild.
constexpr int kMaxTextMeshRebuildRounds = 4;
} // namespace

bool Font::CacheFontForText(const UTF16* codes, int count, int size, int style)
{
    if (!IsDynamic())
        return true;
    if (GetDynamicTexture() == nullptr && !ResetCachedTexture())
        return false;

    // The usual case: every glyph is there already (the check stamps them as used).
    bool complete = true;
    // Characters that no face can supply count as complete. The check stops at the first missing
    // glyph; the loop below goes over the whole text again and stamps the rest.
    for (int i = 0; i < count && complete; i++)
        complete = !HasCharacterDynamic(codes[i]) || HasCharacterInTexture(codes[i], size, style);
    if (complete)
        return true;

    // Glyphs kept from other texts carry their own size and style, so each request stores both.
    struct Request
    {
        UTF16 code;
        int size;
        int style;
    };
    std::vector<Request> working;
    working.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; i++)
        working.push_back(Request{codes[i], size, style});

    bool rebuilt = false;
    bool overflowed = false;
    for (size_t i = 0; i < working.size();)
    {
        const Request request = working[i];
        // The order of the tests matters: HasCharacterDynamic selects the face with which
        // AddCharacterToTexture renders.
        if (HasCharacterDynamic(request.code) && !HasCharacterInTexture(request.code, request.size, request.style) &&
            !AddCharacterToTexture(request.code, request.size, request.style))
        {
            // The first overflow repacks at the same size, leaving out glyphs unused in this
            // frame. Each further one doubles a side, the height when both are equal: 256 by 256
            // becomes 256 by 512, then 512 by 512.
            if (!overflowed)
            {
                // Keep this frame's glyphs and the text asked for.
                overflowed = true;
                std::vector<Request> kept;
                // Collected before ResetCachedTexture below clears the records.
                for (const CharacterInfo& info : m_CharacterRects)
                {
                    if (info.lastUsedFrame == gFontFrameCounter)
                        kept.push_back(Request{UTF16(info.index), info.size, info.style});
                }
                working.resize(size_t(count));
                working.insert(working.end(), kept.begin(), kept.end());
            }
            else if (m_TextureWidth < m_TextureHeight)
                m_TextureWidth *= 2;
            else
                m_TextureHeight *= 2;
            rebuilt = true;
            if (!ResetCachedTexture())
                return false;
            // The reset removed the glyphs added so far, so the list is worked through from the
            // start.
            i = 0;
            continue;
        }
        i++;
    }

    if (rebuilt)
    {
        // Laying out text meshes may lead back into this method. A nested call only leaves a
        // request, and the outermost call runs another round, up to the limit.
        if (gTextureRebuildDepth > 0)
            gTextureRebuildRequested = true;
        else
        {
            gTextureRebuildDepth++;
            for (int round = 0; round < kMaxTextMeshRebuildRounds; round++)
            {
                // Cleared before the rebuild, so that a request made during it is still seen
                // afterwards.
                gTextureRebuildRequested = false;
                RebuildTextMeshes();
                if (!gTextureRebuildRequested)
                    break;
            }
            gTextureRebuildDepth--;
        }
    }
    return true;
}

// ResetCachedTexture calls this after each successful reset, so a text that makes the texture grow
// twice flushes more than once.
void FlushGUITextMeshesAfterFontRebuild()
{
    TextMeshGenerator2::Flush();
    if (gTextureRebuildListeners.flushGUITextMeshes != nullptr)
        gTextureRebuildListeners.flushGUITextMeshes();
}
