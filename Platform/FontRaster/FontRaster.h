#pragma once
// Glyph rendering for dynamic fonts: TrueType faces opened from memory or from installed files
// (FreeType), installed fonts looked up by name (fontconfig), glyphs rendered as 8-bit coverage
// with their black-box size, origin and advance. Depends on nothing of the engine. Main thread only.
//
// Names given by assets and scripts are never parsed as fontconfig pattern text: every lookup
// builds its pattern field by field, so a name cannot name a file or add pattern elements.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace FontRaster
{
// Embedded font data above this size is refused before FreeType sees it.
constexpr size_t kMaxFontDataSize = 32u * 1024u * 1024u;
// Pixel sizes outside [1, kMaxPixelSize] are not rendered.
constexpr int kMaxPixelSize = 1024;

// Style bits of a rendering: synthesized on the face's outlines.
enum StyleBits
{
    kStyleBold = 1,
    kStyleItalic = 2,
};

struct GlyphBitmap
{
    int width = 0;   // black-box width in pixels
    int height = 0;  // black-box height in pixels
    int pitch = 0;   // bytes per row: width rounded up to a multiple of 4
    int originX = 0; // left of the black box from the pen, pixels
    int originY = 0; // top of the black box above the baseline, pixels
    int advance = 0; // pen advance in whole pixels
    // Coverage rows top to bottom, pitch bytes each: 65 levels scaled to 0-255 (4 per level).
    std::vector<uint8_t> coverage;
};

struct InstalledFont
{
    std::string path;
    int faceIndex = 0;
    std::string family;
};

class Face
{
public:
    ~Face();
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    // A face of font data held in memory (the bytes are copied). Null, with the reason in error,
    // for empty or oversized data, data FreeType refuses, or a face index it does not hold.
    static std::unique_ptr<Face> OpenMemory(const uint8_t* data, size_t size, int faceIndex, std::string* error = nullptr);
    static std::unique_ptr<Face> OpenFile(const std::string& path, int faceIndex, std::string* error = nullptr);

    // Number of faces the data holds (collections hold several).
    int GetFaceCount() const;
    const std::string& GetFamilyName() const { return m_Family; }
    bool HasGlyph(uint32_t code) const;
    // Renders one character at pixelSize (the em height in pixels) with the style bits. False for a
    // pixel size out of range or a character that cannot be rendered; a character whose glyph is
    // empty (a space) gives true with a 0 x 0 bitmap and its advance.
    bool RenderGlyph(uint32_t code, int pixelSize, int style, GlyphBitmap& out) const;

private:
    Face() = default;
    // Opens the file at path, or the bytes of m_Data when path is null.
    bool Init(int faceIndex, const std::string* path, std::string* error);

    struct FreeTypeFace;
    std::unique_ptr<FreeTypeFace> m_Face;
    std::vector<uint8_t> m_Data; // memory faces keep their bytes alive
    std::string m_Family;
};

// The lookups below remember their answers: fonts installed while the player runs are not seen.
// The installed font whose full name equals name, ignoring ASCII case.
bool FindInstalledFontByFullName(const std::string& name, InstalledFont& out);
// The installed font of a family: the family itself or one that fontconfig's configuration binds
// to it as a replacement ("Arial" gives the metric-compatible "Liberation Sans"); never a mere
// default fallback of unrelated design.
bool FindInstalledFontByFamily(const std::string& family, InstalledFont& out);
// fontconfig's best installed match for the family, whatever it is (last resort).
bool FindAnyInstalledFont(const std::string& family, InstalledFont& out);
// An installed font that holds the character, preferring faces like the family.
bool FindInstalledFontForCharacter(uint32_t code, const std::string& family, InstalledFont& out);
} // namespace FontRaster
