#pragma once
// A volume texture: a Texture2D whose m_ImageCount images are the slices of a power-of-two volume,
// uploaded as one device 3D texture. Serialized exactly as a Texture2D.

#include "Runtime/Graphics/Texture2D.h"

class Texture3D : public Texture2D
{
    REGISTER_DERIVED_CLASS(Texture3D, Texture2D)
public:
    Texture3D(MemoryLabel& label, CreationMode mode);

    TextureDimension GetDimension() const override { return kTexDim3D; }
    // Refuses width, height or depth that are not powers of two (naming the texture).
    bool InitTexture(int width, int height, TextureFormat format, int flags = kMipmapMask, int depth = 1) override;
    // The whole volume with CalculateMipMapCount(width, height, depth) levels when mip-mapped; the
    // master texture limit does not apply.
    void UploadTexture(bool dontUseSubImage) override;
};
