/*
 * Brings stored sampling settings into range and hands them to the graphics device. Apply gets its
 * anisotropy from GetEffectiveAniso, which bounds the texture's request by two limits shared by
 * the whole process. SetAnisoLimits changes those limits and sends nothing to the device, so a
 * texture takes them up the next time Apply runs for it.
 */
#include "Runtime/Graphics/TextureSettings.h"

#include <algorithm>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char kTextureSettingsLogSource[] = "Runtime/Graphics/TextureSettings";

int gUserMinAniso = 1;
int gUserMaxAniso = 16;
}

void GLTextureSettings::Reset()
{
    m_FilterMode = kTexFilterBilinear;
    m_Aniso = 1;
    m_MipBias = 0.0f;
    m_WrapMode = kTexWrapRepeat;
}

void GLTextureSettings::CheckConsistency()
{
    m_FilterMode = std::clamp(m_FilterMode, int(kTexFilterNearest), int(kTexFilterTrilinear));
    if (m_WrapMode > kTexWrapClamp)
        m_WrapMode = kTexWrapClamp;
    else if (m_WrapMode < kTexWrapRepeat)
        m_WrapMode = kTexWrapRepeat;
}

int GLTextureSettings::GetEffectiveAniso() const
{
    // Aniso 0 and point filtering bypass the limits, so a raised minimum does not switch
    // anisotropy on for them. With limits 2 and 8, a request of 1 gives 2 and a request of 16
    // gives 8.
    if (m_Aniso == 0 || m_FilterMode == kTexFilterNearest)
        return 1;
    // Not std::clamp: the limits may be set in the wrong order, which must not be undefined.
    return std::min(std::max(m_Aniso, gUserMinAniso), gUserMaxAniso);
}

void GLTextureSettings::Apply(TextureID textureID, TextureDimension dimension, bool hasMipMap) const
{
    if (!IsGfxDevicePresent())
        return;
    GfxDevice& device = GetGfxDevice();
    if (!device.IsTextureValid(textureID))
        return;
    device.SetTextureParams(textureID, dimension, m_FilterMode, m_WrapMode, GetEffectiveAniso(), hasMipMap);
}

void TextureSettings::SetAnisoLimits(int minAniso, int maxAniso)
{
    gUserMinAniso = minAniso;
    gUserMaxAniso = maxAniso;
    if (minAniso < 1)
        DebugStringToFile("gUserMinAniso < 1", 0, kTextureSettingsLogSource, __LINE__, kLogModeError);
    if (maxAniso > 16)
        DebugStringToFile("gUserMaxAniso > 16", 0, kTextureSettingsLogSource, __LINE__, kLogModeError);
}

int TextureSettings::GetUserMinAniso()
{
    return gUserMinAniso;
}

int TextureSettings::GetUserMaxAniso()
{
    return gUserMaxAniso;
}
