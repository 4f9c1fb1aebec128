/*
 * Fills the capability record of the desktop OpenGL device from the current context. InitGLCaps
 * drives it: it reads the strings, corrects a misreported version, derives flags and limits from
 * extensions and version, probes render formats with a small framebuffer, then lets
 * ApplyGLDriverWorkarounds withdraw what a known driver gets wrong. The shader level is computed
 * last, from what is left. The extension string is cached in file-level state shared by the
 * extension checks, so it must be reset when the context changes. A GL context has to be current
 * throughout.
 */
#include "Runtime/GfxDevice/opengl/GLCaps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "Platform/GLContext/GLDispatch.h"
#include "PlatformDependent/Win/VideoMemory.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
std::string gExtensions;
// A separate flag rather than a test for an empty string, so that a driver reporting no extensions
// is not asked again on each check.
bool gExtensionsFetched = false;

// Maps a null result to an empty string, because callers assign it to std::string and print it
// with %s.
const char* GLString(GLenum name)
{
    const GLubyte* text = gGL.glGetString(name);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// GL leaves the variable untouched when it rejects the name, so an unknown limit reads as 0;
// InitGLCaps relies on that for the image unit count.
int GLInteger(GLenum name)
{
    GLint value = 0;
    gGL.glGetIntegerv(name, &value);
    return value;
}

// The entry point is null when the driver lacks the program extensions; the limit is then 0, which
// ComputeGLShaderCaps treats as too small.
int ProgramLimit(GLenum target, GLenum name)
{
    GLint value = 0;
    if (gGL.glGetProgramivARB != nullptr)
        gGL.glGetProgramivARB(target, name, &value);
    return value;
}

// Case matters here, which is why some callers test two spellings of the same name.
bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The extension alone is not enough: DXT1, DXT3 and DXT5 must each appear in the driver's list of
// compressed formats, and one missing format makes the result false.
bool HasS3TCCompressionFormats()
{
    if (!HasGLExtension("GL_EXT_texture_compression_s3tc"))
        return false;
    const int count = GLInteger(GL_NUM_COMPRESSED_TEXTURE_FORMATS);
    // The count comes from the driver and sizes the vector below; zero, negative or implausibly
    // large values are taken as no support.
    if (count <= 0 || count > 1024)
        return false;
    std::vector<GLint> formats(size_t(count), 0);
    gGL.glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
    for (GLint wanted : {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT})
    {
        if (std::find(formats.begin(), formats.end(), wanted) == formats.end())
            return false;
    }
    return true;
}

// The version is major * 10 + minor, so 15 stands for OpenGL 1.5.
bool IsPreShaderNVIDIA(const std::string& vendor, int version)
{
    return Contains(vendor, "NVIDIA") && version <= 15 && !HasGLExtension("GL_NV_texture_shader");
}

// Probes whether a colour format can be rendered to, with an 8 by 8 framebuffer.
class FramebufferFormatTesterGL
{
public:
    // Leaves its framebuffer and renderbuffer bound, since Test attaches to whatever framebuffer
    // is bound; nothing may rebind them between the tests. The EXT entry points are called without
    // a null check, so construct one only after hasRenderToTexture has been established.
    FramebufferFormatTesterGL()
    {
        gGL.glGenFramebuffersEXT(1, &m_Framebuffer);
        gGL.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_Framebuffer);
        gGL.glGenRenderbuffersEXT(1, &m_Depth);
        gGL.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, m_Depth);
        gGL.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, 8, 8);
        gGL.glGenTextures(1, &m_Texture);
    }
    // Detaches and binds 0 before deleting, so that rendering goes to the window again once the
    // tester leaves its scope.
    ~FramebufferFormatTesterGL()
    {
        gGL.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
        gGL.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
        gGL.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        gGL.glDeleteFramebuffersEXT(1, &m_Framebuffer);
        gGL.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
        gGL.glDeleteRenderbuffersEXT(1, &m_Depth);
        gGL.glDeleteTextures(1, &m_Texture);
    }
    // Each call gives the one shared texture new storage in the wanted format and attaches it next
    // to the depth buffer; the driver's completeness verdict is the answer. Texturing is left
    // disabled and no 2D texture is bound on the active unit afterwards.
    bool Test(GLint internal, GLenum format, GLenum type)
    {
        gGL.glEnable(GL_TEXTURE_2D);
        gGL.glBindTexture(GL_TEXTURE_2D, m_Texture);
        // The default minification filter expects mipmaps. Nearest filtering and a maximum level
        // of 0 make the single 8 by 8 level a complete texture, so a refusal reflects the format
        // and not missing levels.
        gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gGL.glTexImage2D(GL_TEXTURE_2D, 0, internal, 8, 8, 0, format, type, nullptr);
        gGL.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, m_Texture, 0);
        gGL.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, m_Depth);
        const bool complete = gGL.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
        gGL.glBindTexture(GL_TEXTURE_2D, 0);
        gGL.glDisable(GL_TEXTURE_2D);
        return complete;
    }

private:
    GLuint m_Framebuffer = 0;
    GLuint m_Depth = 0;
    GLuint m_Texture = 0;
};

// Clears each format along with the two general flags, so that code asking about a single format
// gets the same answer as code asking about render textures at all.
void DisableRenderTextures(GraphicsCapabilities& caps)
{
    caps.hasRenderToTexture = false;
    caps.hasRenderToCubemap = false;
    for (bool& format : caps.supportsRenderTextureFormat)
        format = false;
}
}

// Fetches the string on first use and keeps it. If that happens without a usable context, the
// empty result sticks until ResetGLExtensionCache is called.
bool HasGLExtension(const char* name)
{
    if (!gExtensionsFetched)
    {
        gExtensions = GLString(GL_EXTENSIONS);
        gExtensionsFetched = true;
    }
    return HasExtensionInString(gExtensions.c_str(), name);
}

void ResetGLExtensionCache()
{
    gExtensions.clear();
    gExtensionsFetched = false;
}

// Reads the leading digits as major and a single digit after the dot as minor: "2.1.5" gives 2, 1
// and returns 21, and "1.12" gives minor 1 and returns 11. Null text, or text that does not start
// with a digit or dot, gives 0.
int ParseGLVersion(const char* text, int& major, int& minor)
{
    major = 0;
    minor = 0;
    const char* p = text != nullptr ? text : "";
    while (*p >= '0' && *p <= '9')
        major = major * 10 + (*p++ - '0');
    if (*p == '.' && p[1] >= '0' && p[1] <= '9')
        minor = p[1] - '0';
    return major * 10 + minor;
}

GLDriverInfo GetGLDriverInfo()
{
    GLDriverInfo info;
    std::string key;
    DriverVersion version;
    if (GetVideoDriverInfo(key, info.name, version))
    {
        info.known = true;
        // Packs the version so that plain integer comparison orders it, with the high word
        // deciding first. InitGLCaps takes it apart again as four 16-bit fields.
        info.version = (uint64_t(version.high) << 32) | version.low;
    }
    return info;
}

// The variable is read on each call; "yes" in any letter case disables the workarounds, and any
// other value or none leaves them on.
bool AreGLWorkaroundsDisabled()
{
    const char* value = std::getenv("KORVU_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS");
    return value != nullptr && strcasecmp(value, "yes") == 0;
}

// Runs before any capability is derived from the version, because lowering it to 11 also turns off
// the features that InitGLCaps grants by version number. The driver's own version text is not
// changed.
void ApplyGLVersionWorkaround(const std::string& renderer, const std::string& vendor, int& version, int& major, int& minor)
{
    if (AreGLWorkaroundsDisabled())
    {
        PrintLog("GL: disabling graphics workarounds\n");
        return;
    }
    if (BeginsWith(vendor, "SiS") && (Contains(renderer, "Compatible VGA") || Contains(renderer, "630/730")) && version >= 20)
    {
        PrintLog("GL: Wrong GL version reported, treating as GL 1.1\n");
        version = 11;
        major = 1;
        minor = 1;
    }
}

// Expects a record that InitGLCaps has already filled, and mostly takes capabilities away. The
// blocks run in order and later ones see what earlier ones removed, so moving a block can change
// the outcome.
void ApplyGLDriverWorkarounds(GraphicsCapabilities& caps, int version, const GLDriverInfo& driver, int ntVersion)
{
    // The flags get their defaults before the early return, so the record holds defined values
    // even when the workarounds are disabled.
    caps.depthRTNeedsColorBuffer = false;
    caps.oldIntelDriver = false;
    caps.brokenOpenGL = false;
    caps.disableFullscreen = false;
    caps.disableFullscreenToggle = false;
    caps.d3d.projectedTexCoordsNeedSoftwareVP = false;
    caps.d3d.projectedTexMatricesUnusable = false;
    caps.d3d.slowINTZSampling = false;
    caps.d3d.renderToCubemapBroken = false;
    caps.d3d.fullscreenAABroken = false;
    caps.d3d.tangentsPreventBatching = false;
    caps.workaroundsEnabled = false;
    if (AreGLWorkaroundsDisabled())
    {
        PrintLog("GL: disabling graphics workarounds\n");
        return;
    }
    caps.workaroundsEnabled = true;
    const std::string& R = caps.rendererString;
    const std::string& V = caps.vendorString;

    if (R == "ATI Radeon 7000 OpenGL Engine" || R == "ATI Radeon 7500 OpenGL Engine")
    {
        PrintLog("GL: disabling 3D textures due to Radeon7x00 quirkiness\n");
        caps.has3DTextures = false;
    }
    // Decided before the blocks below can withdraw render textures; they do not clear it again.
    if (caps.hasRenderToTexture)
        caps.depthRTNeedsColorBuffer = true;
    if (IsPreShaderNVIDIA(V, version))
        caps.has3DTextures = false;
    if (Contains(V, "Intel") && !caps.hasFragmentPrograms)
    {
        PrintLog("GL: disabling 3D textures on Intel 8xx or earlier\n");
        caps.has3DTextures = false;
    }
    // Vertex programs without fragment programs are taken as a sign that the driver runs them in
    // software.
    if (Contains(V, "Intel") && caps.hasVertexPrograms && !caps.hasFragmentPrograms)
    {
        PrintLog("GL: Disabling software vertex programs\n");
        caps.hasVertexPrograms = false;
    }
    if (caps.hasVertexPrograms && IsPreShaderNVIDIA(V, version))
    {
        PrintLog("GL: Disabling software vertex programs\n");
        caps.hasVertexPrograms = false;
    }
    // An unknown driver is left alone, because its version could not be compared. The comparison
    // runs from the major part down: 6.13.10.3081 is refused and 6.13.10.3082 passes.
    if (driver.known && Contains(V, "NVIDIA") && driver.name != "vga" && driver.version < MakeGLDriverVersion(6, 13, 10, 3082))
    {
        PrintLog("GL: Disabling render textures (nvidia driver older than 30.82)\n");
        DisableRenderTextures(caps);
    }
    if (version <= 11 && Contains(R, "Savage") && BeginsWith(V, "S3 "))
    {
        PrintLog("GL: Disabling fullscreen toggle due to S3 Savage crashes\n");
        caps.disableFullscreenToggle = true;
        DisableRenderTextures(caps);
    }
    if (Contains(V, "Intel"))
    {
        int v[3] = {}, b[4] = {};
        // All seven numbers must be read, as in "1.4.0 - Build 4.14.10.3691"; a version string of
        // another shape skips the build check.
        if (std::sscanf(caps.versionString.c_str(), "%i.%i.%i - Build %i.%i.%i.%i", &v[0], &v[1], &v[2], &b[0], &b[1], &b[2], &b[3]) == 7)
        {
            // Build numbers reach beyond 32 bits once combined.
            const int64_t build = (int64_t(b[0]) * 10000 + int64_t(b[1]) * 100 + b[2]) * 10000 + b[3];
            // The limit is build 4.14.10.3691: (4 * 10000 + 14 * 100 + 10) * 10000 + 3691 =
            // 414103691. That build itself passes and 4.14.10.3690 does not.
            if (build < 414103691)
            {
                PrintLog("GL: Disabling fullscreen and render textures due to old Intel driver\n");
                caps.oldIntelDriver = true;
                DisableRenderTextures(caps);
            }
        }
        if ((Contains(R, "965/963") || Contains(R, "Broadwater")) && caps.hasRenderToTexture)
        {
            PrintLog("GL: Disabling render to texture on Intel card (buggy)\n");
            DisableRenderTextures(caps);
            caps.hasAutoMipMapGeneration = false;
        }
        // Withdraws the depth format, cube map targets and automatic mipmaps but keeps ordinary
        // render textures, unlike the blocks above.
        if (caps.hasFragmentPrograms)
        {
            PrintLog("GL: disabling shadows on Intel 9xx (buggy)");
            caps.supportsRenderTextureFormat[kRTFormatDepth] = false;
            caps.hasRenderToCubemap = false;
            caps.hasAutoMipMapGeneration = false;
        }
    }
    // InitGLCaps also grants 3D textures from version 1.2 on without the extension; here the
    // missing extension outweighs the version number.
    if (BeginsWith(V, "S3 ") && !HasGLExtension("GL_EXT_texture3D"))
    {
        PrintLog("GL: Disabling 3D textures because the card does not actually have them\n");
        caps.has3DTextures = false;
    }
    if (V == "SiS" && Contains(R, "Mirage"))
    {
        PrintLog("GL: SiS Mirage, broken OpenGL\n");
        caps.brokenOpenGL = true;
    }
    // Both spellings of each card name are listed because the search is case-sensitive.
    if ((Contains(R, "Radeon") || Contains(R, "RADEON") || Contains(R, "FIREGL") || Contains(R, "FireGL")) && Contains(V, "ATI "))
    {
        int n[3] = {};
        const int parsed = std::sscanf(caps.versionString.c_str(), "%i.%i.%i", &n[0], &n[1], &n[2]);
        // The third number of the version string serves as the build: "2.0.5284" gives 5284. It
        // stays 0 if the string is shorter, so the tests that use it also require parsed == 3.
        const int build = n[2];
        if (parsed == 3 && version <= 20 && build <= 5284 && Contains(R, "FireGL"))
        {
            DisableRenderTextures(caps);
            PrintLog("GL: disabling render textures due to FireGL driver bugs\n");
        }
        // The branches exclude each other: vertex buffers go when vertex programs were already
        // missing on arrival here, and the build and driver tests apply only when they were
        // present.
        if (!caps.hasVertexPrograms)
        {
            PrintLog("GL: disabling VBOs due to Radeon driver bugs\n");
            caps.hasVBO = false;
        }
        else if (parsed == 3 && version <= 20 && build <= 4955 && driver.known && driver.name == "ati2dvag" &&
                 driver.version <= MakeGLDriverVersion(6, 14, 10, 6517))
        {
            PrintLog("GL: disabling vertex programs due to Radeon driver bugs\n");
            caps.hasVertexPrograms = false;
        }
        if (driver.known && driver.name == "ati2dvag" && driver.version < MakeGLDriverVersion(6, 14, 10, 6599))
        {
            PrintLog("GL: disabling NPOT render textures due to Radeon driver bugs\n");
            caps.npotRT = 0;
        }
        // Applies to each card that reached this block, whatever its driver version.
        PrintLog("GL: disabling render-to-cubemap due to Radeon driver bugs\n");
        caps.hasRenderToCubemap = false;
        // InitGLCaps passes 0 for ntVersion, so on that path the renderer name alone decides.
        if (ntVersion >= 60 || Contains(R, "Radeon HD"))
        {
            PrintLog("GL: disabling mipmapped render textures due to Radeon driver bugs\n");
            caps.hasAutoMipMapGeneration = false;
        }
    }
    // Raises a doubtful figure to a floor instead of refusing the card: 16 MB becomes 32 with
    // fragment programs, and stays 16 without them because the floor there is 8.
    if (caps.hasFragmentPrograms && caps.videoMemoryMB < 32.0f)
    {
        PrintLog("D3D: VRAM amount suspiciously low (less than 32MB for fragment program card)\n");
        caps.videoMemoryMB = 32.0f;
    }
    else if (!caps.hasFragmentPrograms && caps.videoMemoryMB < 8.0f)
    {
        PrintLog("D3D: VRAM amount suspiciously low (less than 8MB)\n");
        caps.videoMemoryMB = 8.0f;
    }
}

// A ladder in which the first unmet requirement fixes the level, so one missing feature hides all
// that follows. With 3D textures withdrawn the result is 7, however capable the fragment programs
// are.
int ComputeGLShaderCaps(const GraphicsCapabilities& caps)
{
    if (!caps.hasMultitexture || caps.maxTexUnits <= 1)
        return 5;
    if (!caps.hasCubeMaps || !caps.hasDot3)
        return 6;
    if (!caps.hasVertexPrograms || caps.maxTexUnits < 4 || !caps.has3DTextures || !caps.hasProjectedTextures)
        return 7;
    if (!caps.hasFragmentPrograms || caps.maxFragmentProgramInstructions < 96 || caps.maxFragmentProgramTexInstructions < 32 ||
        caps.maxFragmentProgramALUInstructions < 64 || caps.maxFragmentProgramTemporaries < 16)
        return 10;
    // All four limits must be met for the top level: 1023 instructions with the other three
    // satisfied still gives 20.
    if (caps.maxFragmentProgramInstructions >= 1024 && caps.maxFragmentProgramTexInstructions >= 512 &&
        caps.maxFragmentProgramALUInstructions >= 512 && caps.maxFragmentProgramTemporaries >= 32)
        return 30;
    return 20;
}

void InitGLCaps(GraphicsCapabilities& caps)
{
    // Extensions remembered from an earlier context must not answer for this one, and
    // HasGLExtension is used throughout the code below.
    ResetGLExtensionCache();
    caps.versionString = GLString(GL_VERSION);
    int major = 0, minor = 0;
    int version = ParseGLVersion(caps.versionString.c_str(), major, minor);
    caps.rendererString = GLString(GL_RENDERER);
    caps.vendorString = GLString(GL_VENDOR);
    ApplyGLVersionWorkaround(caps.rendererString, caps.vendorString, version, major, minor);
    char text[512];
    // Shows the corrected major and minor next to the driver's own text, so a version workaround
    // is visible in the log. Longer text is cut to fit the buffer.
    std::snprintf(text, sizeof(text), "OpenGL %d.%d [%s]", major, minor, caps.versionString.c_str());
    caps.fullVersionString = text;
    // The adapter's PCI IDs come from the Windows display-device list, which this platform lacks.
    caps.vendorID = 0;
    caps.rendererID = 0;
    caps.driverString = "n/a";

    PrintLog("OpenGL:\n");
    PrintLog("    Version:  %s\n", caps.fullVersionString.c_str());
    PrintLog("    Renderer: %s\n", caps.rendererString.c_str());
    PrintLog("    Vendor:   %s\n", caps.vendorString.c_str());
    const GLDriverInfo driver = GetGLDriverInfo();
    if (driver.known)
    {
        std::snprintf(text, sizeof(text), "%s %i.%i.%i.%i", driver.name.c_str(), int(driver.version >> 48), int((driver.version >> 32) & 0xFFFF),
                      int((driver.version >> 16) & 0xFFFF), int(driver.version & 0xFFFF));
        caps.driverString = text;
        PrintLog("    Driver:   %s\n", caps.driverString.c_str());
    }
    const char* source = "";
    caps.videoMemoryMB = float(GetVideoMemoryMB(nullptr, &source));
    PrintLog("    VRAM:     %i MB (via %s)\n", int(caps.videoMemoryMB), source ? source : "");
    PrintLog("    Extensions: %s\n", GLString(GL_EXTENSIONS));

    // The upper bound of 8 holds even when the driver offers more lights.
    caps.maxLights = std::clamp(GLInteger(GL_MAX_LIGHTS), 0, 8);
    caps.maxTextureSize = GLInteger(GL_MAX_TEXTURE_SIZE);
    caps.maxCubeMapSize = GLInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    caps.maxRenderTextureSize = caps.maxTextureSize;
    caps.hasBlendSquare = HasGLExtension("GL_NV_blend_square");
    caps.hasSeparateAlphaBlend = HasGLExtension("GL_EXT_blend_func_separate");
    caps.hasVertexPrograms = HasGLExtension("GL_ARB_vertex_program");
    caps.hasFragmentPrograms = HasGLExtension("GL_ARB_fragment_program");
    // Asked only when the extension is present; the limit is 0 otherwise.
    caps.maxVertexProgramInstructions = caps.hasVertexPrograms ? ProgramLimit(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB) : 0;
    caps.maxVertexProgramAttributes = caps.hasVertexPrograms ? std::min(ProgramLimit(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_ATTRIBS_ARB), 16) : 0;
    if (caps.hasFragmentPrograms)
    {
        caps.maxFragmentProgramInstructions = ProgramLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
        caps.maxFragmentProgramTemporaries = ProgramLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB);
        caps.maxFragmentProgramALUInstructions = ProgramLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB);
        caps.maxFragmentProgramTexInstructions = ProgramLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB);
    }
    else
        caps.maxFragmentProgramInstructions = caps.maxFragmentProgramTemporaries = caps.maxFragmentProgramALUInstructions =
            caps.maxFragmentProgramTexInstructions = 0;
    caps.hasGLSL = HasGLExtension("GL_ARB_shader_objects") && HasGLExtension("GL_ARB_vertex_shader") && HasGLExtension("GL_ARB_fragment_shader");
    caps.hasCubeMaps = HasGLExtension("GL_ARB_texture_cube_map");
    caps.hasTextureEnvCombine3 = HasGLExtension("GL_ATI_texture_env_combine3");
    caps.hasTextureEnvCombine4 = HasGLExtension("GL_NV_texture_env_combine4");
    caps.hasDot3 = HasGLExtension("GL_ARB_texture_env_dot3");
    caps.hasProjectedTextures = true;
    caps.hasMultitexture = HasGLExtension("GL_ARB_multitexture");
    if (caps.hasMultitexture)
    {
        const int units = GLInteger(GL_MAX_TEXTURE_UNITS_ARB);
        // Kept between 1 and 16, so a failed query that reads 0 still leaves one unit.
        caps.maxTexUnits = std::clamp(units, 1, 16);
        const int imageUnits = GLInteger(GL_MAX_TEXTURE_IMAGE_UNITS_ARB);
        // A driver that does not know the image unit query yields 0, and the fixed-function unit
        // count stands in: 0 with 8 units gives 8, while a reported 32 is cut to 16.
        caps.maxTexImageUnits = std::min(imageUnits == 0 ? caps.maxTexUnits : imageUnits, 16);
        // Separate coordinate sets are queried only where fragment programs exist; otherwise
        // coordinates go with the units. The cap is 8 in both cases.
        caps.maxTexCoords = std::min(caps.hasFragmentPrograms ? GLInteger(GL_MAX_TEXTURE_COORDS_ARB) : units, 8);
    }
    else
        caps.maxTexUnits = caps.maxTexImageUnits = caps.maxTexCoords = 1;
    caps.hasAnisoFilter = HasGLExtension("GL_EXT_texture_filter_anisotropic");
    caps.maxAnisoLevel = caps.hasAnisoFilter ? GLInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT) : 1;
    caps.hasMipLevelBias = version >= 14 || HasGLExtension("GL_EXT_texture_lod_bias");
    caps.hasS3TCCompression = HasS3TCCompressionFormats();
    caps.hasVBO = HasGLExtension("GL_ARB_vertex_buffer_object");
    caps.has3DTextures = HasGLExtension("GL_EXT_texture3D") || version >= 12;
    caps.npotRT = HasGLExtension("GL_ARB_texture_non_power_of_two") ? 2 : 0;
    caps.hasEdgeClamp = HasGLExtension("GL_SGIS_texture_edge_clamp") || version >= 12;
    caps.hasRescaleNormal = HasGLExtension("GL_EXT_rescale_normal") || version >= 12;
    caps.hasSeparateSpecular = version >= 12;
    caps.hasBGRATextures = version >= 12;
    // The platform layer (EGL configs or SDL attributes) chooses multisampled formats and sets the
    // swap interval.
    PrintLog("    WGL extensions: %s\n", "WGL_ARB_pixel_format WGL_ARB_multisample WGL_EXT_swap_control");
    caps.hasWGLPixelFormat = true;
    caps.hasWGLSwapControl = true;
    caps.hasMultiSample = HasGLExtension("GL_ARB_multisample");
    // Both the extension name and a loaded entry point are required, because
    // FramebufferFormatTesterGL calls these functions right away.
    caps.hasRenderToTexture = HasGLExtension("GL_EXT_framebuffer_object") && gGL.glGenFramebuffersEXT != nullptr;
    caps.hasRenderToCubemap = caps.hasRenderToTexture && caps.hasCubeMaps;
    caps.hasPackedDepthStencil = HasGLExtension("GL_EXT_packed_depth_stencil");
    caps.hasTwoSidedStencil = version >= 20;
    caps.hasNativeDepthTexture = true;
    caps.hasStencilInDepthTexture = true;
    caps.hasNativeShadowMap = false;
    for (int format = 0; format < kTexFormatTotalCount; ++format)
        caps.supportsTextureFormat[format] = format <= kTexFormatDXT5;
    caps.supportsRenderTextureFormat[kRTFormatARGB32] = caps.hasRenderToTexture;
    caps.supportsRenderTextureFormat[kRTFormatDefault] = caps.hasRenderToTexture;
    caps.supportsRenderTextureFormat[kRTFormatDepth] = HasGLExtension("GL_ARB_depth_texture");
    caps.supportsRenderTextureFormat[kRTFormatARGBHalf] =
        caps.hasRenderToTexture && HasGLExtension("GL_ARB_texture_float") && HasGLExtension("GL_ARB_half_float_pixel");
    caps.supportsRenderTextureFormat[kRTFormatShadowMap] = false;
    caps.supportsRenderTextureFormat[kRTFormatRGB565] = false;
    caps.supportsRenderTextureFormat[kRTFormatARGB4444] = false;
    caps.supportsRenderTextureFormat[kRTFormatARGB1555] = false;
    if (caps.hasRenderToTexture)
    {
        // The 16-bit formats are granted by trial and not by extension. The block's scope destroys
        // the tester before the workarounds run, which also restores the window framebuffer.
        FramebufferFormatTesterGL tester;
        caps.supportsRenderTextureFormat[kRTFormatRGB565] = tester.Test(GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
        caps.supportsRenderTextureFormat[kRTFormatARGB4444] = tester.Test(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4);
        caps.supportsRenderTextureFormat[kRTFormatARGB1555] = tester.Test(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_5_5_5_1);
    }
    caps.hasFramebufferBlit = HasGLExtension("GL_EXT_framebuffer_blit");
    caps.hasAutoMipMapGeneration = version >= 14 || HasGLExtension("GL_SGIS_generate_mipmap");
    caps.usesBGRAVertexColors = false;

    // Must follow the detection above: a capability assigned after this call would bring back what
    // a workaround had removed.
    ApplyGLDriverWorkarounds(caps, version, driver, 0);
    if (caps.disableFullscreenToggle)
        DisableRenderTextures(caps);
    // The attribute count was read while vertex programs still counted as available; a workaround
    // may have removed them since.
    if (!caps.hasVertexPrograms)
        caps.maxVertexProgramAttributes = 0;
    // Computed last so that the level reflects the capabilities left after the workarounds.
    caps.shaderCaps = ComputeGLShaderCaps(caps);
}
