/*
 * Holds the process-wide capability record with its conservative start values, the range-checked
 * format queries on it, and a whole-word search in extension lists.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"

#include <cstring>

GraphicsCapabilities gGraphicsCaps;

GraphicsCapabilities::GraphicsCapabilities()
{
    for (int i = 0; i < kTexFormatTotalCount; ++i)
        supportsTextureFormat[i] = i <= kTexFormatDXT5;
    for (int i = 0; i < kRTFormatCount; ++i)
        supportsRenderTextureFormat[i] = i == kRTFormatDefault;
}

bool GraphicsCapabilities::SupportsRenderTextureFormat(int format) const
{
    if (format < 0 || format >= kRTFormatCount)
        return false;
    // The constructor enables the default format's entry, yet even that is refused until
    // hasRenderToTexture is set.
    return hasRenderToTexture && supportsRenderTextureFormat[format];
}

bool GraphicsCapabilities::SupportsTextureFormat(int format) const
{
    if (format < 0 || format >= kTexFormatTotalCount)
        return false;
    return supportsTextureFormat[format];
}

bool HasExtensionInString(const char* extensions, const char* name)
{
    if (!extensions || !name || !*name || std::strchr(name, ' '))
        return false;
    const size_t length = std::strlen(name);
    for (const char* p = extensions; (p = std::strstr(p, name)) != nullptr; ++p)
    {
        // Searching "GL_EXT_texture3D GL_EXT_texture" for GL_EXT_texture rejects the first hit,
        // which a '3' follows, and accepts the second.
        const bool startsWord = p == extensions || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}
