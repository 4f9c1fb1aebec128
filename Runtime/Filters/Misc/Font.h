#pragma once
// Font: the asset every text drawer takes glyph rectangles, texture coordinates, advances and line
// spacing from. Three kinds share the data and lookups here:
// - grid fonts: m_FontCountX by m_FontCountY equal cells of the texture, in character order;
// - rectangle fonts: one baked CharacterInfo per glyph;
// - dynamic fonts (m_ConvertCase == kDynamicFont): glyphs rendered on demand from embedded or
//   installed TrueType data and packed into the font's own Alpha8 texture (DynamicFont.cpp).
// Character arguments are UTF-16 code units; a size equal to m_FontSize counts as 0 (the font's own
// size); style bits: 1 bold, 2 italic.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/UTF8.h"

class Material;
class Texture;
class Texture2D;

struct CharacterInfo
{
    int32_t index = -1;     // character code minus m_AsciiStartOffset; stored as "unsigned int"
    Rectf uv;               // texture rectangle; the height may be negative
    Rectf vert;             // quad from the pen in font units, y up (height usually negative)
    float width = 0.0f;     // advance in font units
    int32_t size = 0;       // size rendered at; 0 = the font's own (not stored)
    int32_t style = 0;      // style bits rendered with (not stored)
    int32_t lastUsedFrame = 0; // FrameCounter when last asked for (not stored)
    bool flipped = false;   // stored transposed in the texture (not stored)

    static const char* GetTypeString() { return "CharacterInfo"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

template<>
struct SerializeTraits<CharacterInfo>
{
    static const char* GetTypeString(const CharacterInfo*) { return "CharacterInfo"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMightContainPPtr = false;
    template<class TransferFunction>
    static void Transfer(CharacterInfo& data, TransferFunction& transfer) { data.Transfer(transfer); }
};

template<class TransferFunction>
void CharacterInfo::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.TransferWithTypeString(index, "index", "unsigned int");
    transfer.Transfer(uv, "uv");
    transfer.Transfer(vert, "vert");
    transfer.Transfer(width, "width");
    // Older records had no advance of their own: it is the width of the quad.
    if (!transfer.IsCurrentVersion())
        width = vert.width;
}

// A grid font's advance factor of one character code.
struct PerCharacterKerning
{
    int32_t code = 0;
    float factor = 0.0f;
};

template<>
struct SerializeTraits<PerCharacterKerning>
{
    static const char* GetTypeString(const PerCharacterKerning*) { return "pair"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMightContainPPtr = false;
    template<class TransferFunction>
    static void Transfer(PerCharacterKerning& data, TransferFunction& transfer)
    {
        transfer.TransferWithTypeString(data.code, "first", "int");
        transfer.Transfer(data.factor, "second");
    }
};

// One (left, right) kerning pair as stored, in the stored order.
struct KerningEntry
{
    std::pair<uint16_t, uint16_t> codes;
    float amount = 0.0f;
};

struct IntRect
{
    int32_t x = 0, y = 0, width = 0, height = 0;
    // Touching edges do not overlap.
    bool Overlaps(const IntRect& o) const
    {
        return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
    }
};

// Free corners of the glyph packer, ordered by x + y, then x.
struct FreeCornerOrder
{
    bool operator()(const std::pair<int32_t, int32_t>& a, const std::pair<int32_t, int32_t>& b) const
    {
        const int64_t sa = int64_t(a.first) + a.second, sb = int64_t(b.first) + b.second;
        if (sa != sb)
            return sa < sb;
        return a.first < b.first;
    }
};

class Font : public NamedObject
{
    REGISTER_DERIVED_CLASS(Font, NamedObject)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum
    {
        kConvertNone = 0,
        kConvertUpperCase = 1,
        kConvertLowerCase = 2,
        kDynamicFont = -2,
    };
    enum
    {
        kStyleBold = 1,
        kStyleItalic = 2,
    };
    // Dynamic font textures never grow beyond this side.
    static constexpr int kMaxDynamicTextureSide = 4096;

    Font(MemoryLabel& label, CreationMode mode);
    ~Font() override;

    void Reset() override;
    void AfterLoad(int loadMode) override;

    // --- Lookups shared by every kind --------------------------------------------------------
    // Vertex and texture rectangles and the flipped flag; zero rectangles for a missing character.
    void GetCharacterRenderInfo(UTF16 c, int size, int style, Rectf& vert, Rectf& uv, bool& flipped);
    float GetCharacterWidth(UTF16 c, int size = 0, int style = 0);
    bool HasCharacter(UTF16 c, int size = 0, int style = 0);
    float GetLineSpacing(int size = 0) const;
    float GetTabWidth();
    // 1 / (texture data width div m_FontCountX) for grid fonts, 1 for the others.
    float GetGridPixelScale();
    // Makes sure a dynamic font holds the glyphs of the text; true at once for other fonts.
    bool CacheFontForText(const UTF16* codes, int count, int size = 0, int style = 0);
    // The stored pair for (left, right), whatever the stored order; null when there is none.
    const KerningEntry* FindKerningPair(UTF16 left, UTF16 right) const;
    bool HasKerningPairs() const { return !m_KerningValues.empty(); }

    // --- Dynamic fonts (DynamicFont.cpp) -----------------------------------------------------
    bool IsDynamic() const { return m_ConvertCase == kDynamicFont; }
    void SetFontNames(const std::vector<std::string>& names);
    const std::vector<std::string>& GetFontNames() const { return m_FontNames; }
    bool ResetCachedTexture();
    bool HasCharacterDynamic(UTF16 code);
    bool AddCharacterToTexture(UTF16 code, int size, int style);
    void SetupDynamicFont();
    void ReleaseDynamicFont();

    // --- Data ----------------------------------------------------------------------------------
    bool IsGridFont() const { return m_GridFont; }
    void SetGridFont(bool grid) { m_GridFont = grid; }
    int GetAsciiStartOffset() const { return m_AsciiStartOffset; }
    void SetAsciiStartOffset(int offset) { m_AsciiStartOffset = offset; }
    void SetGridSize(int countX, int countY)
    {
        m_FontCountX = countX;
        m_FontCountY = countY;
    }
    int GetConvertCase() const { return m_ConvertCase; }
    void SetConvertCase(int convertCase) { m_ConvertCase = convertCase; }
    float GetKerning() const { return m_Kerning; }
    void SetKerning(float kerning) { m_Kerning = kerning; }
    float GetRawLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing) { m_LineSpacing = spacing; }
    int GetFontSize() const { return m_FontSize; }
    void SetFontSize(int size) { m_FontSize = size; }
    float GetAscent() const { return m_Ascent; }
    void SetAscent(float ascent) { m_Ascent = ascent; }
    unsigned GetDefaultStyle() const { return m_DefaultStyle; }
    void SetDefaultStyle(unsigned style) { m_DefaultStyle = style; }
    PPtr<Material> GetMaterial() const { return m_DefaultMaterial; }
    void SetMaterial(PPtr<Material> material) { m_DefaultMaterial = material; }
    PPtr<Texture> GetTexture() const { return m_Texture; }
    void SetTexture(PPtr<Texture> texture) { m_Texture = texture; }
    std::vector<PerCharacterKerning>& GetPerCharacterKerning() { return m_PerCharacterKerning; }
    std::vector<CharacterInfo>& GetCharacterRects() { return m_CharacterRects; }
    std::vector<KerningEntry>& GetKerningValues() { return m_KerningValues; }
    std::vector<char>& GetFontData() { return m_FontData; }
    void SetFontNamesField(const std::vector<std::string>& names) { m_FontNames = names; }

    // Refiles every CharacterInfo of m_CharacterRects into the lookups (an index of -1 becomes its
    // position) and re-sorts the kerning lookup.
    void RebuildCharacterLookup();
    // The texture packing state (dynamic fonts).
    int GetTextureWidth() const { return m_TextureWidth; }
    int GetTextureHeight() const { return m_TextureHeight; }
    const std::vector<IntRect>& GetPackedRects() const { return m_PackedRects; }
    const std::set<std::pair<int32_t, int32_t>, FreeCornerOrder>& GetFreeCorners() const { return m_FreeCorners; }

    // Extra hooks a texture rebuild reaches after the cached GUI text meshes are dropped and every
    // text mesh has laid its text out again. Either may be null.
    struct TextureRebuildListeners
    {
        void (*flushGUITextMeshes)() = nullptr;
        void (*rebuildAllTextMeshes)() = nullptr;
    };
    static void SetTextureRebuildListeners(const TextureRebuildListeners& listeners);

private:
    friend struct DynamicFontAccess;
    struct DynamicFontState;

    int CharToIndex(UTF16 c) const;
    // Size and style check of rectangle and dynamic fonts: a size equal to m_FontSize becomes 0;
    // overrides on a non-dynamic font are logged and dropped.
    void CheckSizeAndStyle(int& size, int& style) const;
    // The record of m_CharacterRects for (index, size, style), or null.
    CharacterInfo* FindRecord(int index, int size, int style);
    // Grid fonts with no cells are refused (logged once at load); lookups then find nothing.
    bool HasValidGrid() const { return m_FontCountX > 0 && m_FontCountY > 0; }
    bool HasCharacterInTexture(UTF16 c, int size, int style);
    void AddCharacterInfoEntry(const CharacterInfo& info);
    void FileCharacter(int32_t recordIndex);
    Texture2D* GetDynamicTexture() const;
    // One glyph's coverage: width, height, advance and vertex rectangle (GetGlyphBitmap).
    bool GetGlyphBitmap(UTF16 code, int size, int style, std::vector<uint8_t>& pixels, int& width, int& height,
                        float& advance, Rectf& vert);

    // Serialized.
    int32_t m_AsciiStartOffset = 0;
    int32_t m_FontCountX = 16;
    int32_t m_FontCountY = 16;
    float m_Kerning = 1.0f;
    float m_LineSpacing = 0.1f;
    std::vector<PerCharacterKerning> m_PerCharacterKerning;
    int32_t m_ConvertCase = kConvertNone;
    PPtr<Material> m_DefaultMaterial;
    std::vector<CharacterInfo> m_CharacterRects;
    PPtr<Texture> m_Texture;
    std::vector<KerningEntry> m_KerningValues;
    bool m_GridFont = true;
    std::vector<char> m_FontData;
    int32_t m_FontSize = 0;
    float m_Ascent = 0.0f;
    uint32_t m_DefaultStyle = 0;
    std::vector<std::string> m_FontNames;

    // Run-time lookups: indices into m_CharacterRects, so that use stamps reach the records.
    std::vector<std::pair<int, float>> m_CharacterKerningLookup; // sorted by index, unique
    std::vector<int32_t> m_AsciiCharacterTable;                  // 256 entries, -1 empty
    std::vector<int32_t> m_CharacterLookup;                      // sorted by (index unsigned, size, style)
    std::vector<int32_t> m_SortedKerning;                        // m_KerningValues by full codes

    // Dynamic font packing state.
    std::vector<IntRect> m_PackedRects;
    std::set<std::pair<int32_t, int32_t>, FreeCornerOrder> m_FreeCorners;
    std::set<std::pair<int32_t, int32_t>, FreeCornerOrder>::iterator m_CornerCursor;
    int32_t m_TextureWidth = 256;
    int32_t m_TextureHeight = 256;
    int32_t m_GlyphPadding = 1;
    std::unique_ptr<DynamicFontState> m_Dynamic;
};

// The global frame counter glyph records are stamped with; the player loop advances it once a frame.
int32_t GetFontFrameCounter();
void IncrementFontFrameCounter();

// Serialized as {first: {first, second}, second: amount} under the type name "map".
template<>
struct SerializeTraits<KerningEntry>
{
    static const char* GetTypeString(const KerningEntry*) { return "pair"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsBulkCopyable = false;
    static constexpr bool kMightContainPPtr = false;
    template<class TransferFunction>
    static void Transfer(KerningEntry& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.codes, "first");
        transfer.Transfer(data.amount, "second");
    }
};

template<class TransferFunction>
void Font::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.TransferWithTypeString(m_AsciiStartOffset, "m_AsciiStartOffset", "int");
    transfer.TransferWithTypeString(m_FontCountX, "m_FontCountX", "int");
    transfer.TransferWithTypeString(m_FontCountY, "m_FontCountY", "int");
    transfer.Transfer(m_Kerning, "m_Kerning");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_PerCharacterKerning, "m_PerCharacterKerning", 0x40000);
    transfer.TransferWithTypeString(m_ConvertCase, "m_ConvertCase", "int");
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
    if (m_ConvertCase == kDynamicFont)
    {
        // A dynamic font never stores glyph records: written empty, read and dropped.
        std::vector<CharacterInfo> none;
        transfer.Transfer(none, "m_CharacterRects", 1);
        if (transfer.IsReading())
            m_CharacterRects.clear();
    }
    else
        transfer.Transfer(m_CharacterRects, "m_CharacterRects", 1);
    transfer.Transfer(m_Texture, "m_Texture", 1);
    transfer.TransferWithTypeString(m_KerningValues, "m_KerningValues", "map", 1);
    transfer.Transfer(m_GridFont, "m_GridFont", 1);
    transfer.Align();
    transfer.Transfer(m_FontData, "m_FontData", 1);
    transfer.Align();
    // Held as an integer, stored as a float.
    float fontSize = float(m_FontSize);
    transfer.Transfer(fontSize, "m_FontSize", 1);
    if (transfer.IsReading())
        m_FontSize = fontSize >= 0.0f && fontSize < 65536.0f ? int32_t(fontSize) : 0;
    transfer.Transfer(m_Ascent, "m_Ascent", 1);
    transfer.TransferWithTypeString(m_DefaultStyle, "m_DefaultStyle", "unsigned int", 1);
    transfer.Transfer(m_FontNames, "m_FontNames", 1);
    // Version 1 measured line spacing without the leading line.
    if (transfer.IsVersion(1))
        m_LineSpacing += 1.0f;
}
