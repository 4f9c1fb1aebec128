#pragma once
// The immediate-mode GUI's cached text meshes: one generator per distinct text request (text, font,
// alignment, wrap width, tab size, size, style), holding the laid-out mesh, its rectangle and the
// pen position before every character. The GUI measures and draws the same texts every frame; a
// generator not asked for or drawn for more than kMaxUnusedFrames frames is freed by the sweep the
// player loop runs once a frame.
//
// The GUI's own layout: lines start at x = 0, y grows downwards by the font's line height, word
// wrap, tab stops, kerning and per-line alignment happen as the characters are placed.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/UTF8.h"

class ChannelAssigns;
class Font;
class Mesh;

// A view of UTF-16 text, or an owned copy of one.
struct UTF16String
{
    const UTF16* text = nullptr;
    int length = 0;
    bool owned = false;

    UTF16String() = default;
    UTF16String(const UTF16* units, int count) : text(count > 0 ? units : nullptr), length(count > 0 ? count : 0) {}
    UTF16String(const UTF16String&) = delete;
    UTF16String& operator=(const UTF16String&) = delete;
    ~UTF16String();

    // Becomes an owned copy of other's units.
    void CopyFrom(const UTF16String& other);
    bool operator==(const UTF16String& other) const;
};

class TextMeshGenerator2
{
public:
    static constexpr int kMaxUnusedFrames = 5;
    // 4 vertices per character plus the final four must stay below 65536.
    static constexpr int kMaxCharacters = 16382;

    // The cached generator for the request, made (and laid out) on a miss. A null font means the
    // built-in font; size and style overrides on other than dynamic fonts are dropped (logged when a
    // generator is made).
    static TextMeshGenerator2& Get(const UTF16String& text, Font* font, int alignment, float wrapWidth, float tabSize,
                                   int fontSize, int fontStyle);
    // Frees every generator unused for more than kMaxUnusedFrames frames.
    static void GarbageCollect();
    // Frees every generator (level loads, scene clean-up, font texture rebuilds, shutdown).
    static void Flush();
    static int GetCachedCount();
    // The frame count generators are stamped with: the time manager's, or the one a test set.
    static int GetCurrentFrame();
    static void SetFrameOverrideForTests(int frame);

    ~TextMeshGenerator2();

    // Where the mesh's origin goes inside r.
    Vector2f GetTextOffset(const Rectf& r) const;
    Vector2f GetCursorPosition(const Rectf& r, int index) const;
    int GetCursorIndex(const Rectf& r, const Vector2f& point) const;
    // Draws sub-mesh 0 with the current pass and stamps the generator as used.
    void Render(const ChannelAssigns& channels);
    Font* GetFont() const;

    Mesh* GetMesh() const { return m_Mesh; }
    const Rectf& GetRect() const { return m_Rect; }
    const std::vector<Vector2f>& GetCursorPositions() const { return m_CursorPositions; }
    int GetLastUsedFrame() const { return m_LastUsedFrame; }

private:
    TextMeshGenerator2() = default;
    void Generate();
    float GetLineHeight() const;

    float m_WrapWidth = 0.0f;
    int m_Alignment = 0;
    float m_TabSize = 0.0f;
    PPtr<Font> m_Font;
    int m_FontSize = 0;
    int m_FontStyle = 0;
    Rectf m_Rect;
    UTF16String m_Text;
    Mesh* m_Mesh = nullptr;
    std::vector<Vector2f> m_CursorPositions;
    int m_LastUsedFrame = 0;
    uint64_t m_Hash = 0; // of the request, for the cache's index
};
