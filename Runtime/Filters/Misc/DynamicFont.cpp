// Dynamic fonts: glyphs rendered on demand (Platform/FontRaster) and packed into the font's own
// Alpha8 texture. A rebuild of a full texture keeps only the glyphs of the current frame and the text
// being cached, and grows the texture when even those do not fit.

#include <algorithm>
#include <cstring>

#include "Runtime/Filters/Misc/DynamicFontState.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

// Chooses the faces of a dynamic font, tests characters against them, renders glyphs and packs
// them into the font's texture. HasCharacterDynamic sets currentFace and GetGlyphBitmap reads it,
// so the test has to run for a code right before AddCharacterToTexture is called for the same
// code. The glyph records, packed rectangles and free corners all describe the current texture
// contents, so a texture reset starts all of them afresh. A false result from
// AddCharacterToTexture means that no free place fits, and the caller then resets or grows the
// texture.
void FlushGUITextMeshesAfterFontRebuild();

namespace
{
// Name lengths the lookups consider: face names of embedded data and full names of installed fonts.
constexpr size_t kMaxFaceNameBytes = 31;
constexpr size_t kMaxFullNameBytes = 63;
// Faces of an embedded collection that are looked at.
constexpr int kMaxEmbeddedFaces = 16;

// Folds ASCII letters alone, independent of the locale: 'A' (65) becomes 97 and equals 'a'. Other
// bytes, such as those of a multi-byte character, must match exactly.
bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
    {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
            return false;
    }
    return true;
}

std::unique_ptr<FontRaster::Face> OpenInstalled(const FontRaster::InstalledFont& font)
{
    return FontRaster::Face::OpenFile(font.path, font.faceIndex);
}
} // namespace

// m_Texture is declared as a plain Texture reference, so the result can be null and callers check
// for it.
Texture2D* Font::GetDynamicTexture() const
{
    return ResolveInstanceIDAs<Texture2D>(m_Texture.GetInstanceID());
}

void Font::ReleaseDynamicFont()
{
    m_Dynamic.reset();
}

void Font::SetupDynamicFont()
{
    // A new state drops the old faces and also the set of unavailable characters, so these are
    // looked for again under the new names.
    m_Dynamic.reset(new DynamicFontState());
    DynamicFontState& state = *m_Dynamic;

    std::vector<std::unique_ptr<FontRaster::Face>> embedded;
    if (!m_FontData.empty())
    {
        std::string error;
        std::unique_ptr<FontRaster::Face> first = FontRaster::Face::OpenMemory(
            reinterpret_cast<const uint8_t*>(m_FontData.data()), m_FontData.size(), 0, &error);
        if (!first)
            ErrorStringObject(Format("Cannot add font resource (%s)", error.c_str()), GetInstanceID());
        else
        {
            // Face 0 is opened first because it tells how many faces the data holds. With 20
            // faces, indices 0 to 15 are tried.
            const int faceCount = std::min(first->GetFaceCount(), kMaxEmbeddedFaces);
            embedded.push_back(std::move(first));
            for (int index = 1; index < faceCount; index++)
            {
                // A later face that does not open is skipped silently; a failure of face 0 is
                // logged above.
                if (auto face = FontRaster::Face::OpenMemory(reinterpret_cast<const uint8_t*>(m_FontData.data()),
                                                             m_FontData.size(), index))
                    embedded.push_back(std::move(face));
            }
        }
    }

    // The order of the names is their priority: the loop ends at the first name that yields a
    // face.
    for (const std::string& fullName : m_FontNames)
    {
        if (!m_FontData.empty())
        {
            // Face names: the embedded faces first, then installed families (or their declared
            // replacements); another face standing in for the name does not count.
            const std::string name = fullName.substr(0, kMaxFaceNameBytes);
            for (auto& face : embedded)
            {
                if (face && SameNameIgnoringCase(face->GetFamilyName(), name))
                {
                    state.mainFace = std::move(face);
                    break;
                }
            }
            FontRaster::InstalledFont installed;
            if (!state.mainFace && FontRaster::FindInstalledFontByFamily(name, installed))
                state.mainFace = OpenInstalled(installed);
        }
        else
        {
            // Without embedded data a name may be a full name or a family name; the full name is
            // tried first because it is the more specific match.
            const std::string name = fullName.substr(0, kMaxFullNameBytes);
            FontRaster::InstalledFont installed;
            if (FontRaster::FindInstalledFontByFullName(name, installed) ||
                FontRaster::FindInstalledFontByFamily(name, installed))
                state.mainFace = OpenInstalled(installed);
        }
        if (state.mainFace)
            break;
    }

    // The last resort is Arial, then any installed font. If that fails too, the state stays with a
    // null mainFace, and HasCharacterDynamic then answers false for every code.
    if (!state.mainFace)
    {
        WarningStringObject(Format("Failed to find fonts for font asset '%s'", GetName()), GetInstanceID());
        FontRaster::InstalledFont installed;
        if (FontRaster::FindInstalledFontByFamily("Arial", installed) || FontRaster::FindAnyInstalledFont("Arial", installed))
            state.mainFace = OpenInstalled(installed);
        if (!state.mainFace)
        {
            ErrorStringObject("Could not set up dynamic font!", GetInstanceID());
            return;
        }
    }
    state.currentFace = state.mainFace.get();
}

// Tries the main face, then the linked face, then the installed fonts. A true result also leaves
// currentFace on the face that holds the glyph, which the next GetGlyphBitmap call depends on.
bool Font::HasCharacterDynamic(UTF16 code)
{
    // Codes 0 to 31 and 128 to 158 are refused before a face is asked, so a newline (10) never
    // gets a glyph; 127 and 159 still go on to the faces.
    if (code < 32 || (code >= 128 && code <= 158))
        return false;
    if (!m_Dynamic || !m_Dynamic->mainFace)
        return false;
    DynamicFontState& state = *m_Dynamic;
    if (state.mainFace->HasGlyph(code))
    {
        state.currentFace = state.mainFace.get();
        return true;
    }
    if (state.linkedFace)
    {
        if (state.linkedFace->HasGlyph(code))
        {
            state.currentFace = state.linkedFace.get();
            return true;
        }
        // One linked face is kept at a time. currentFace is a plain pointer, so it is moved back
        // to the main face before the linked one is destroyed; otherwise it would dangle.
        state.currentFace = state.mainFace.get();
        state.linkedFace.reset();
    }
    if (state.unavailable.count(code) != 0)
        return false;
    FontRaster::InstalledFont installed;
    if (FontRaster::FindInstalledFontForCharacter(code, state.mainFace->GetFamilyName(), installed))
        state.linkedFace = OpenInstalled(installed);
    // The proposed font is tested itself, since it may fail to open or lack the glyph. The code is
    // then remembered as unavailable until SetupDynamicFont creates a new state.
    if (!state.linkedFace || !state.linkedFace->HasGlyph(code))
    {
        state.linkedFace.reset();
        state.unavailable.insert(code);
        return false;
    }
    state.currentFace = state.linkedFace.get();
    return true;
}

// Renders with currentFace and returns tightly packed coverage rows. On failure the output
// arguments keep the values they came with.
bool Font::GetGlyphBitmap(UTF16 code, int size, int style, std::vector<uint8_t>& pixels, int& width, int& height,
                          float& advance, Rectf& vert)
{
    if (size == 0)
        size = m_FontSize;
    const FontRaster::Face* face = m_Dynamic ? m_Dynamic->currentFace : nullptr;
    FontRaster::GlyphBitmap glyph;
    // A font size of zero or less is refused here, which also protects the division by m_FontSize
    // below.
    if (face == nullptr || m_FontSize <= 0 || !face->RenderGlyph(code, size, style, glyph))
    {
        ErrorStringObject(Format("Could not get Glyph outline: '%c'", code), GetInstanceID());
        return false;
    }
    width = glyph.width;
    height = glyph.height;
    advance = float(int16_t(glyph.advance));
    // The ascent is scaled from the font's own size to the requested one: with m_FontSize 16,
    // m_Ascent 12 and size 32 it is 24, so a glyph with originY 20 gets a top of -4. The negative
    // height makes the quad run downwards from there.
    const float ascentAtSize = float(size) / float(m_FontSize) * m_Ascent;
    vert = Rectf(float(glyph.originX + 1), float(glyph.originY) - ascentAtSize, float(width), float(-height));
    // Rows without their padding.
    pixels.resize(size_t(width) * size_t(height));
    for (int row = 0; row < height; row++)
        memcpy(pixels.data() + size_t(row) * size_t(width), glyph.coverage.data() + size_t(row) * size_t(glyph.pitch),
               size_t(width));
    return true;
}

// Returns false only when no free corner fits. A glyph that cannot be rendered gets a record with
// zero rectangles and zero advance instead.
bool Font::AddCharacterToTexture(UTF16 code, int size, int style)
{
    std::vector<uint8_t> source;
    int width = 0, height = 0;
    float advance = 0.0f;
    Rectf vert(0, 0, 0, 0);
    // The default style is added for rendering only. The record below keeps the style asked for,
    // because lookups search by that.
    if (!GetGlyphBitmap(code, size, style | int(m_DefaultStyle), source, width, height, advance, vert))
    {
        source.clear();
        width = height = 0;
        advance = 0.0f;
        vert = Rectf(0, 0, 0, 0);
    }
    const bool hasBitmap = width > 0 && height > 0;

    // Wide glyphs are stored transposed, so that the packer sees tall rectangles only.
    const bool flipped = width > height;
    std::vector<uint8_t> stored;
    int w = width, h = height;
    if (flipped)
    {
        w = height;
        h = width;
        stored.resize(source.size());
        // Swaps the axes and reverses both. For a 3 by 2 glyph the stored block is 2 wide and 3
        // high; its first texel comes from source[5], the last pixel, and its last texel from
        // source[0].
        for (int r = 0; r < h; r++)
            for (int c = 0; c < w; c++)
                stored[size_t(r) * size_t(w) + size_t(c)] = source[size_t(height - 1 - c) * size_t(width) + size_t(width - 1 - r)];
    }
    else
        stored.swap(source);

    // The padding lies to the right of and below the glyph and has to fit inside the texture as
    // well: with padding 1, a glyph 20 high in a 256 high texture can start at row 235 at the
    // latest.
    auto fits = [&](int x, int y) {
        IntRect rect{x, y, w + m_GlyphPadding, h + m_GlyphPadding};
        if (x < 0 || y < 0 || int64_t(x) + rect.width > m_TextureWidth || int64_t(y) + rect.height > m_TextureHeight)
            return false;
        for (const IntRect& packed : m_PackedRects)
            if (packed.Overlaps(rect))
                return false;
        return true;
    };
    auto search = [&](auto from) {
        for (auto it = from; it != m_FreeCorners.end(); ++it)
            if (fits(it->first, it->second))
                return it;
        return m_FreeCorners.end();
    };
    auto corner = search(m_CornerCursor);
    // The search resumes at the cursor, so corners sorted before it are reached only by starting
    // over. If the cursor was already at the beginning, the whole set has been tried.
    if (corner == m_FreeCorners.end() && m_CornerCursor != m_FreeCorners.begin())
    {
        m_CornerCursor = m_FreeCorners.begin();
        corner = search(m_CornerCursor);
    }
    if (corner == m_FreeCorners.end())
        return false;

    // Slide left, then up, while the place stays free; never onto column or row 0 by sliding.
    int x = corner->first, y = corner->second;
    // A corner at column 0 stays there, while one at column 5 can slide to column 1 at most.
    while (x - 1 > 0 && fits(x - 1, y))
        x--;
    while (y - 1 > 0 && fits(x, y - 1))
        y--;

    // An empty glyph takes no space and uses up no corner, yet it still needs a fitting corner to
    // get this far.
    if (hasBitmap)
    {
        Texture2D* texture = GetDynamicTexture();
        if (texture != nullptr && IsGfxDevicePresent())
            GetGfxDevice().UploadTexture2DRegion(texture->GetTextureID(), stored.data(), 0, x, y, w, h, kTexFormatAlpha8);
        m_PackedRects.push_back(IntRect{x, y, w + m_GlyphPadding, h + m_GlyphPadding});
        // The successor is taken before the erase, which invalidates the erased iterator. It may
        // be the end of the set; the next search then starts over from the beginning.
        auto next = std::next(corner);
        m_FreeCorners.erase(corner);
        m_CornerCursor = next;
        // The used corner is replaced by one to the right and one below: a 10 by 20 glyph at (0,
        // 0) with padding 1 leaves (11, 0) and (0, 21).
        m_FreeCorners.insert(std::make_pair(x + w + m_GlyphPadding, y));
        m_FreeCorners.insert(std::make_pair(x, y + h + m_GlyphPadding));
    }

    CharacterInfo info;
    info.index = int32_t(int64_t(code) - m_AsciiStartOffset);
    // The rectangle starts at the glyph's last row edge and has a negative height. It is divided
    // by the current texture sides, so records cannot outlive a change of size.
    info.uv = Rectf(float(x) / float(m_TextureWidth), float(y + h) / float(m_TextureHeight), float(w) / float(m_TextureWidth),
                    float(-h) / float(m_TextureHeight));
    info.vert = vert;
    info.width = advance;
    // The font's own size is filed as 0, the form in which CheckSizeAndStyle passes it to the
    // lookups.
    info.size = size == m_FontSize ? 0 : size;
    info.style = style;
    info.lastUsedFrame = GetFontFrameCounter();
    info.flipped = flipped;
    AddCharacterInfoEntry(info);
    return true;
}

bool Font::ResetCachedTexture()
{
    // The lookups hold indices into m_CharacterRects, so they are rebuilt as soon as the records
    // are gone.
    m_CharacterRects.clear();
    RebuildCharacterLookup();
    if (m_TextureWidth > kMaxDynamicTextureSide || m_TextureHeight > kMaxDynamicTextureSide)
    {
        ErrorStringObject("Failed to generate dynamic font texture, because all the needed characters do not fit onto a "
                          "single texture. Try using less text or a smaller font size.",
                          GetInstanceID());
        // The sides go back to the limit, so that a later call passes the check above instead of
        // failing for good.
        m_TextureWidth = kMaxDynamicTextureSide;
        m_TextureHeight = kMaxDynamicTextureSide;
        return false;
    }
    Texture2D* texture = GetDynamicTexture();
    if (texture == nullptr)
        return false;
    texture->SetIsUnreloadable(true);
    if (texture->GetDataWidth() != m_TextureWidth || texture->GetDataHeight() != m_TextureHeight)
    {
        if (!texture->InitTexture(m_TextureWidth, m_TextureHeight, kTexFormatAlpha8, 0, 1))
            return false;
        texture->ApplyWithoutMipmaps();
    }
    if (IsGfxDevicePresent())
    {
        // Old glyph pixels are overwritten with zeros, or they would show up in the gaps between
        // newly packed glyphs.
        std::vector<uint8_t> zeros(size_t(m_TextureWidth) * size_t(m_TextureHeight), 0);
        GetGfxDevice().UploadTexture2DRegion(texture->GetTextureID(), zeros.data(), 0, 0, 0, m_TextureWidth,
                                             m_TextureHeight, kTexFormatAlpha8);
    }
    m_FreeCorners.clear();
    m_PackedRects.clear();
    // Clearing the set invalidated the cursor, so it is set again, to the single corner of the
    // empty texture.
    m_CornerCursor = m_FreeCorners.insert(std::make_pair(0, 0)).first;
    FlushGUITextMeshesAfterFontRebuild();
    return true;
}

void Font::SetFontNames(const std::vector<std::string>& names)
{
    if (!IsDynamic())
    {
        ErrorStringObject("Font.names can only be set for dynamic fonts.", GetInstanceID());
        return;
    }
    // Setup reads m_FontNames, so the names are stored first. The texture is reset last because
    // its glyphs came from the old faces.
    m_FontNames = names;
    ReleaseDynamicFont();
    SetupDynamicFont();
    ResetCachedTexture();
}
