#pragma once
// A cube map: a Texture2D holding six square power-of-two faces (in the device's face order 0-5)
// in one buffer, uploaded as one device cube texture. Pixel operations take the face as the frame.
// Serialized exactly as a Texture2D.

#include "Runtime/Graphics/Texture2D.h"

class Cubemap : public Texture2D
{
    REGISTER_DERIVED_CLASS(Cubemap, Texture2D)
public:
    Cubemap(MemoryLabel& label, CreationMode mode);

    TextureDimension GetDimension() const override { return kTexDimCUBE; }
    // Refuses sides that are not powers of two or not equal (naming the cube map); imageCount is
    // ignored: always six faces.
    bool InitTexture(int width, int height, TextureFormat format, int flags = kMipmapMask, int imageCount = 6) override;
    // Nothing without cube-map support on the device. The faces lie m_CompleteImageSize bytes apart;
    // the master texture limit does not apply. Cube maps are always clamped.
    void UploadTexture(bool dontUseSubImage) override;
};
