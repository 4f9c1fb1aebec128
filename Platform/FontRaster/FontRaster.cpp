/*
 * Opens scalable fonts through FreeType, renders their glyphs to rows of 8-bit coverage and finds
 * installed fonts through fontconfig. OpenMemory and OpenFile both go through Face::Init, and a
 * Face reaches the caller only when that succeeds, so the other methods use its FreeType handle
 * unchecked. Each public Find function asks a static LookupCache of its own, which runs the
 * matching LookUp function for a missing key and remembers failures too. The path and face index
 * it delivers are what OpenFile takes. FreeType and fontconfig are started at first use and then
 * shared.
 */
#include "Platform/FontRaster/FontRaster.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace FontRaster
{
namespace
{
FT_Library GetLibrary()
{
    // The initializer runs once, so a failed start is remembered as null and not tried again;
    // Face::Init turns that null into an error text.
    static FT_Library library = [] {
        FT_Library created = nullptr;
        if (FT_Init_FreeType(&created) != 0)
            return static_cast<FT_Library>(nullptr);
        return created;
    }();
    return library;
}

FcConfig* GetFontConfig()
{
    // The configuration lives until exit, where it is released so that it does not count as lost.
    static bool initialised = [] {
        if (FcInit() != FcTrue)
            return false;
        // Registered only after FcInit succeeded. The caches hold copied strings and no fontconfig
        // objects, so they do not depend on the configuration still being alive.
        atexit([] { FcFini(); });
        return true;
    }();
    return initialised ? FcConfigGetCurrent() : nullptr;
}

// Only A to Z are folded, by adding 32: "ARIAL" equals "arial", while the bytes of non-ASCII UTF-8
// letters must match exactly. The pointer a must not be null.
bool EqualsIgnoringASCIICase(const char* a, const std::string& b)
{
    const size_t length = strlen(a);
    if (length != b.size())
        return false;
    for (size_t i = 0; i < length; i++)
    {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
            return false;
    }
    return true;
}

// The strings belong to the pattern, so they are copied into out before the caller frees it.
// Without a file the result is false and out stays untouched; a missing index counts as face 0 and
// a missing family as an empty name.
bool ReadInstalledFont(FcPattern* font, InstalledFont& out)
{
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr)
        return false;
    int index = 0;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch)
        index = 0;
    FcChar8* family = nullptr;
    out.path = reinterpret_cast<const char*>(file);
    out.faceIndex = index;
    out.family = FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr
                     ? reinterpret_cast<const char*>(family)
                     : std::string();
    return true;
}

struct PatternDeleter
{
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
typedef std::unique_ptr<FcPattern, PatternDeleter> PatternPtr;

// A pattern asking for one family, substituted by the configuration; built field by field.
PatternPtr MakeFamilyPattern(const std::string& family)
{
    PatternPtr pattern(FcPatternCreate());
    if (!pattern)
        return pattern;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // A preference for the matcher, not a filter: a bitmap font can still come back, and
    // Face::Init refuses it.
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    return pattern;
}

// Both substitutions must run before FcFontMatch, the configuration's rules first and the defaults
// for still unset fields after them. They change the caller's pattern in place, and LookUpByFamily
// reads the extended family list from it afterwards.
PatternPtr MatchPattern(FcConfig* config, FcPattern* pattern)
{
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    return PatternPtr(FcFontMatch(config, pattern, &result));
}

// Answers of the lookups by their arguments: installed fonts are scanned once, at the first
// lookup, so an answer stays right for the process. Fonts ask again on every load and for every
// missing character; names from assets and scripts are unbounded, so the cache is emptied when full.
class LookupCache
{
public:
    // The key must contain everything the lookup depends on, because a hit never calls it. out is
    // written only when the answer is a font.
    template <typename Lookup>
    bool Find(const std::string& key, InstalledFont& out, Lookup lookup)
    {
        auto found = m_Answers.find(key);
        if (found == m_Answers.end())
        {
            // Clearing invalidates iterators, which is harmless here: found is end() and is set
            // again by the emplace below.
            if (m_Answers.size() >= kMaxAnswers)
                m_Answers.clear();
            InstalledFont font;
            // Stays empty when the lookup fails, so an unknown name is cached as a miss and does
            // not cost another search.
            std::optional<InstalledFont> answer;
            if (lookup(font))
                answer = font;
            found = m_Answers.emplace(key, std::move(answer)).first;
        }
        if (!found->second)
            return false;
        out = *found->second;
        return true;
    }

private:
    static constexpr size_t kMaxAnswers = 1024;
    std::map<std::string, std::optional<InstalledFont>> m_Answers;
};

// Coverage of FreeType's 256 levels brought to the 65 levels of the engine's glyph format, each
// then scaled by 4 (64 becomes 255).
uint8_t ScaleCoverage(uint8_t value)
{
    // Adding 127 rounds to the nearest level: 2 gives 255 / 255 = 1 and so 4, 128 gives 8319 / 255
    // = 32 and so 128, and 255 gives level 64, whose 256 is capped at 255 to fit the byte.
    const int level = (value * 64 + 127) / 255;
    return static_cast<uint8_t>(std::min(level * 4, 255));
}
} // namespace

struct Face::FreeTypeFace
{
    FT_Face face = nullptr;
    // The handle is null when opening failed, and then there is nothing to release.
    ~FreeTypeFace()
    {
        if (face != nullptr)
            FT_Done_Face(face);
    }
};

// Defined here because the unique_ptr to FreeTypeFace needs the complete type to delete it, and
// the header only declares that type.
Face::~Face() = default;

std::unique_ptr<Face> Face::OpenMemory(const uint8_t* data, size_t size, int faceIndex, std::string* error)
{
    if (data == nullptr || size == 0)
    {
        if (error)
            *error = "no font data";
        return nullptr;
    }
    if (size > kMaxFontDataSize)
    {
        if (error)
            *error = "font data larger than " + std::to_string(kMaxFontDataSize) + " bytes";
        return nullptr;
    }
    std::unique_ptr<Face> face(new Face());
    // FreeType reads a memory face from these bytes without copying them, so they must be in place
    // before Init and must not change or move while the face is used.
    face->m_Data.assign(data, data + size);
    if (!face->Init(faceIndex, nullptr, error))
        return nullptr;
    return face;
}

std::unique_ptr<Face> Face::OpenFile(const std::string& path, int faceIndex, std::string* error)
{
    std::unique_ptr<Face> face(new Face());
    if (!face->Init(faceIndex, &path, error))
        return nullptr;
    return face;
}

bool Face::Init(int faceIndex, const std::string* path, std::string* error)
{
    FT_Library library = GetLibrary();
    // FreeType takes a negative index as a mere query for the number of faces, so it is refused
    // before the call.
    if (library == nullptr || faceIndex < 0)
    {
        if (error)
            *error = library == nullptr ? "the font rasteriser could not start" : "bad face index";
        return false;
    }
    m_Face.reset(new FreeTypeFace());
    // A face reads its file, or the bytes of m_Data.
    FT_Error result = path != nullptr
                          ? FT_New_Face(library, path->c_str(), faceIndex, &m_Face->face)
                          : FT_New_Memory_Face(library, m_Data.data(), FT_Long(m_Data.size()), faceIndex, &m_Face->face);
    if (result != 0 || m_Face->face == nullptr)
    {
        m_Face->face = nullptr;
        if (error)
            *error = "not a font the rasteriser can read (error " + std::to_string(result) + ")";
        return false;
    }
    if (!FT_IS_SCALABLE(m_Face->face))
    {
        if (error)
            *error = "not a scalable font";
        return false;
    }
    // HasGlyph and RenderGlyph look glyphs up by Unicode code. The result is not checked, so a
    // face without such a charmap still opens.
    FT_Select_Charmap(m_Face->face, FT_ENCODING_UNICODE);
    m_Family = m_Face->face->family_name != nullptr ? m_Face->face->family_name : "";
    return true;
}

int Face::GetFaceCount() const
{
    return int(m_Face->face->num_faces);
}

bool Face::HasGlyph(uint32_t code) const
{
    return FT_Get_Char_Index(m_Face->face, code) != 0;
}

// Works in the face's single glyph slot: each call sets the size again and overwrites the glyph
// loaded before, so the result is copied into out. out is reset first and holds an empty bitmap
// when the size is refused or loading fails.
bool Face::RenderGlyph(uint32_t code, int pixelSize, int style, GlyphBitmap& out) const
{
    out = GlyphBitmap();
    if (pixelSize < 1 || pixelSize > kMaxPixelSize)
        return false;
    FT_Face face = m_Face->face;
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)) != 0)
        return false;
    // A character the face lacks gives index 0, the font's missing-glyph shape, which is then
    // rendered like any other; HasGlyph tells the two apart.
    const FT_UInt glyph = FT_Get_Char_Index(face, code);
    // Embedded bitmaps are skipped because the style changes below work on outlines.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0)
        return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    // Slant and weight alter the outline in the slot, so they must come before FT_Render_Glyph
    // turns it into pixels. Emboldening also widens the advance, which is why that is read only
    // afterwards.
    if (style & kStyleItalic)
        FT_GlyphSlot_Oblique(slot);
    if (style & kStyleBold)
        FT_GlyphSlot_Embolden(slot);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0 || slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return false;

    const FT_Bitmap& bitmap = slot->bitmap;
    out.width = int(bitmap.width);
    out.height = int(bitmap.rows);
    // Rounds up to a multiple of 4: width 5 gives 8, and width 8 stays 8. The padding bytes remain
    // 0 from the assign below.
    out.pitch = (out.width + 3) & ~3;
    out.originX = slot->bitmap_left;
    out.originY = slot->bitmap_top;
    // The advance is in 1/64 pixel, and adding 32 rounds it to the nearest pixel: 480 (7.5 pixels)
    // gives 512 >> 6 = 8.
    out.advance = int((slot->advance.x + 32) >> 6);
    out.coverage.assign(size_t(out.pitch) * size_t(out.height), 0);
    for (int row = 0; row < out.height; row++)
    {
        // A negative pitch stores the rows bottom-up.
        const long offset = bitmap.pitch >= 0 ? long(row) * bitmap.pitch : long(out.height - 1 - row) * -bitmap.pitch;
        // With 3 rows and a pitch of -4, row 0 is read from byte 8 and row 2 from byte 0, so the
        // copy always runs top to bottom.
        const uint8_t* source = bitmap.buffer + offset;
        uint8_t* target = out.coverage.data() + size_t(row) * size_t(out.pitch);
        for (int column = 0; column < out.width; column++)
            target[column] = ScaleCoverage(source[column]);
    }
    return true;
}

namespace
{
bool LookUpByFullName(const std::string& name, InstalledFont& out)
{
    FcConfig* config = GetFontConfig();
    if (config == nullptr || name.empty())
        return false;
    PatternPtr pattern(FcPatternCreate());
    // The empty pattern lists every installed font, and this set names the properties each entry
    // carries. What the loop and ReadInstalledFont query must be in it.
    FcObjectSet* objects = FcObjectSetBuild(FC_FULLNAME, FC_FILE, FC_INDEX, FC_FAMILY, FC_SCALABLE, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern.get(), objects);
    FcObjectSetDestroy(objects);
    bool found = false;
    for (int i = 0; fonts != nullptr && i < fonts->nfont && !found; i++)
    {
        FcBool scalable = FcFalse;
        // Only fonts that say they are not scalable are skipped; one without the property stays a
        // candidate.
        if (FcPatternGetBool(fonts->fonts[i], FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable)
            continue;
        FcChar8* fullName = nullptr;
        // A font can carry several full names, for instance one per language, so all are compared
        // until the first missing index.
        for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FULLNAME, n, &fullName) == FcResultMatch; n++)
        {
            if (EqualsIgnoringASCIICase(reinterpret_cast<const char*>(fullName), name))
            {
                found = ReadInstalledFont(fonts->fonts[i], out);
                break;
            }
        }
    }
    // Must follow ReadInstalledFont, since the listed patterns and their strings go with the set.
    if (fonts != nullptr)
        FcFontSetDestroy(fonts);
    return found;
}

// fontconfig nearly always returns some font, so the match counts only if one of its family names
// equals a family that is not weakly bound in the substituted pattern. For "Arial" answered by a
// "Liberation Sans" bound as its replacement this holds; for an unknown name answered by a default
// font it does not.
bool LookUpByFamily(const std::string& family, InstalledFont& out)
{
    FcConfig* config = GetFontConfig();
    if (config == nullptr || family.empty())
        return false;
    PatternPtr pattern = MakeFamilyPattern(family);
    if (!pattern)
        return false;
    PatternPtr match = MatchPattern(config, pattern.get());
    if (!match)
        return false;
    // The families the configuration binds strongly to the request: the request itself and its
    // declared replacements. Weakly bound ones are the generic fallbacks of any unknown name.
    FcValue value;
    FcValueBinding binding;
    for (int i = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; i++)
    {
        if (binding == FcValueBindingWeak || value.type != FcTypeString)
            continue;
        FcChar8* matchedFamily = nullptr;
        for (int n = 0; FcPatternGetString(match.get(), FC_FAMILY, n, &matchedFamily) == FcResultMatch; n++)
        {
            if (EqualsIgnoringASCIICase(reinterpret_cast<const char*>(matchedFamily),
                                        reinterpret_cast<const char*>(value.u.s)))
                return ReadInstalledFont(match.get(), out);
        }
    }
    return false;
}

// Takes the best match without checking its family, and unlike the two lookups above it accepts an
// empty name.
bool LookUpAny(const std::string& family, InstalledFont& out)
{
    FcConfig* config = GetFontConfig();
    if (config == nullptr)
        return false;
    PatternPtr pattern = MakeFamilyPattern(family);
    if (!pattern)
        return false;
    PatternPtr match = MatchPattern(config, pattern.get());
    return match && ReadInstalledFont(match.get(), out);
}

bool LookUpForCharacter(uint32_t code, const std::string& family, InstalledFont& out)
{
    FcConfig* config = GetFontConfig();
    if (config == nullptr)
        return false;
    PatternPtr pattern = MakeFamilyPattern(family);
    FcCharSet* wanted = FcCharSetCreate();
    if (!pattern || wanted == nullptr)
    {
        if (wanted != nullptr)
            FcCharSetDestroy(wanted);
        return false;
    }
    FcCharSetAddChar(wanted, code);
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted);
    // The pattern keeps its own reference to the set, so ours is given up here.
    FcCharSetDestroy(wanted);
    PatternPtr match = MatchPattern(config, pattern.get());
    FcCharSet* charset = nullptr;
    // The character is only one criterion of the match, so the best font may still lack it; its
    // own character set decides. That set belongs to match and is not destroyed here.
    if (!match || FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &charset) != FcResultMatch ||
        !FcCharSetHasChar(charset, code))
        return false;
    return ReadInstalledFont(match.get(), out);
}
} // namespace

bool FindInstalledFontByFullName(const std::string& name, InstalledFont& out)
{
    // Each lookup needs a separate cache, because the same name as key can have different answers
    // by full name, by family and as a last resort.
    static LookupCache cache;
    return cache.Find(name, out, [&name](InstalledFont& font) { return LookUpByFullName(name, font); });
}

bool FindInstalledFontByFamily(const std::string& family, InstalledFont& out)
{
    static LookupCache cache;
    return cache.Find(family, out, [&family](InstalledFont& font) { return LookUpByFamily(family, font); });
}

bool FindAnyInstalledFont(const std::string& family, InstalledFont& out)
{
    static LookupCache cache;
    return cache.Find(family, out, [&family](InstalledFont& font) { return LookUpAny(family, font); });
}

bool FindInstalledFontForCharacter(uint32_t code, const std::string& family, InstalledFont& out)
{
    static LookupCache cache;
    // The digits end at the first colon, so keys stay distinct whatever the family contains: 65
    // and "Arial" give "65:Arial".
    return cache.Find(std::to_string(code) + ":" + family, out,
                      [code, &family](InstalledFont& font) { return LookUpForCharacter(code, family, font); });
}
} // namespace FontRaster
