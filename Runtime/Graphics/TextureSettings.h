#pragma once
// Sampling settings of a texture (filter, anisotropy, mip bias, wrap) and the process-wide bounds
// of the anisotropy handed to the graphics device.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

enum
{
    kTexFilterNearest = 0,
    kTexFilterBilinear = 1,
    kTexFilterTrilinear = 2,
};

enum
{
    kTexWrapRepeat = 0,
    kTexWrapClamp = 1,
};

struct GLTextureSettings
{
    int m_FilterMode = kTexFilterBilinear;
    int m_Aniso = 1; // requested anisotropy; 0 is off
    float m_MipBias = 0.0f;
    int m_WrapMode = kTexWrapRepeat;

    static const char* GetTypeString() { return "GLTextureSettings"; }

    // The defaults: bilinear, aniso 1, bias 0, repeat.
    void Reset();
    // Clamps the filter into 0-2 and the wrap mode into 0-1 (stored values may be anything).
    void CheckConsistency();
    // Sends filter, wrap and anisotropy to the device for a texture the device knows; the mip bias
    // is not sent (it is applied when the texture is bound). Nothing without a device or for an
    // unknown texture ID.
    void Apply(TextureID textureID, TextureDimension dimension, bool hasMipMap) const;
    // The anisotropy the device receives: 1 when aniso is off or the filter is point, otherwise
    // m_Aniso clamped to the user limits.
    int GetEffectiveAniso() const;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferWithTypeString(m_FilterMode, "m_FilterMode", "int");
        transfer.TransferWithTypeString(m_Aniso, "m_Aniso", "int");
        transfer.Transfer(m_MipBias, "m_MipBias");
        transfer.TransferWithTypeString(m_WrapMode, "m_WrapMode", "int");
    }
};

namespace TextureSettings
{
// Stores the lower and upper bound of the anisotropy sent to the device; logs an error for a
// minimum below 1 or a maximum above 16, but stores the values either way.
void SetAnisoLimits(int minAniso, int maxAniso);
int GetUserMinAniso();
int GetUserMaxAniso();
}
