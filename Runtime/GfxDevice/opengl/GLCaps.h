#pragma once
// Fills the capability record from the current OpenGL context: queries, extension strings, the
// display adapter, a fixed list of driver workarounds keyed on vendor, renderer and driver
// version, and the derived shader capability level.

#include <cstdint>
#include <string>

struct GraphicsCapabilities;

// Needs a current context and the dispatch table loaded.
void InitGLCaps(GraphicsCapabilities& caps);

// Whole-word search in GL_EXTENSIONS, fetched once and kept (ResetGLExtensionCache forgets it).
bool HasGLExtension(const char* name);
void ResetGLExtensionCache();

// "major.minor..." to major * 10 + minor: the digits before the first point are the major number,
// the first digit after it the minor one; parsing stops at anything else. Outputs the two numbers.
int ParseGLVersion(const char* text, int& major, int& minor);

// The display driver as the workaround rules see it. The version is the file version's four
// 16-bit parts, most significant first, in one 64-bit number.
struct GLDriverInfo
{
    bool known = false;
    std::string name;
    uint64_t version = 0;
};
constexpr uint64_t MakeGLDriverVersion(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return (uint64_t(a & 0xFFFF) << 48) | (uint64_t(b & 0xFFFF) << 32) | (uint64_t(c & 0xFFFF) << 16) | uint64_t(d & 0xFFFF);
}
GLDriverInfo GetGLDriverInfo();

// True when "KORVU_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS" is "yes" (any case).
bool AreGLWorkaroundsDisabled();
// An SiS adapter that reports 2.0 or later is treated as 1.1 (version, major and minor updated).
void ApplyGLVersionWorkaround(const std::string& renderer, const std::string& vendor, int& version, int& major, int& minor);
// Clears every workaround flag, then applies the rules for the driver (ntVersion: Windows NT
// major * 10 + minor, 0 elsewhere).
void ApplyGLDriverWorkarounds(GraphicsCapabilities& caps, int version, const GLDriverInfo& driver, int ntVersion);
// The shader capability level of filled caps (5, 6, 7, 10, 20 or 30).
int ComputeGLShaderCaps(const GraphicsCapabilities& caps);
