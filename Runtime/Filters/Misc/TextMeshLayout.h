#pragma once
// One string laid out into textured quads: four vertices for every UTF-16 unit and two triangles for
// every drawn glyph, with the bounding box of the whole text. Font units scaled by the character
// size; x grows to the right, y upwards, each new line lower by the line height. The caller fills the
// inputs, asks for the bounds or the quads (into buffers it sized: 4 vertices and 6 indices per
// unit) and drops the layout.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/UTF8.h"

class Font;

#pragma pack(push, 1)
struct TextVertex
{
    Vector3f position;
    Vector2f uv;
};
#pragma pack(pop)
static_assert(sizeof(TextVertex) == 20, "text vertices are 20 bytes");

// The built-in font "Arial.ttf", fetched once per process and kept; null when it cannot be loaded.
Font* GetBuiltinFont();

class TextMeshLayout
{
public:
    // 16-bit indices reach the vertices of this many units; later units are not laid out.
    static constexpr int kMaxUnits = 16383;

    float offsetZ = 0.0f;
    int16_t alignment = 0;  // 0 left, 1 center, 2 right within the widest line
    int16_t anchor = 0;     // 0 upper left ... 8 lower right; other values act as 0
    float characterSize = 1.0f;
    float lineSpacing = 0.0f;
    float tabWidth = 0.0f;  // 0 or less: a tab does not move the pen
    bool pixelCorrect = false;
    int fontSize = 0;
    int fontStyle = 0;
    std::vector<UTF16> text;

    // Malformed UTF-8 gives an empty text.
    void SetText(const std::string& utf8);
    void SetFont(Font* font);
    // The font, or the built-in font when none is set.
    Font* GetFont() const;

    // Writes the quads; vertexCount is 4 per unit, indexCount 6 per glyph unit.
    void Generate(TextVertex* vertices, uint16_t* indices, int& vertexCount, int& indexCount, AABB& bounds);
    AABB GetBounds();
    // Width of the line that starts at start, and the index after its end.
    float MeasureLine(Font& font, int start, int& next) const;
    float NextTabStop(float x) const;
    Vector3f SnapVertex(const Vector3f& position, bool snap) const;

private:
    struct Block
    {
        float width = 0, height = 0, lineHeight = 0;
        Vector3f origin;
    };
    int GetUnitCount() const;
    Block CalculateBlock(Font& font);
    static AABB BlockBounds(const Block& block);

    PPtr<Font> m_Font;
};
