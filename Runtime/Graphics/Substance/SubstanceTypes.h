#pragma once
// The value records that procedural materials, their textures and the generation service share.

#include <cstdint>

#include "Runtime/BaseClasses/PPtr.h"

class Texture2D;

// One input value: up to four components and, for image inputs, a texture.
struct SubstanceValue
{
    float scalar[4] = {0, 0, 0, 0};
    PPtr<Texture2D> texture;

    static const char* GetTypeString() { return "SubstanceValue"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(scalar[0], "scalar[0]");
        transfer.Transfer(scalar[1], "scalar[1]");
        transfer.Transfer(scalar[2], "scalar[2]");
        transfer.Transfer(scalar[3], "scalar[3]");
        transfer.Transfer(texture, "texture");
    }
};

// The shape of a texture image: size, mip levels and texture format.
struct TextureParameters
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipLevels = 0;
    int32_t textureFormat = 12;

    static const char* GetTypeString() { return "TextureParameters"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferWithTypeString(width, "width", "int");
        transfer.TransferWithTypeString(height, "height", "int");
        transfer.TransferWithTypeString(mipLevels, "mipLevels", "int");
        transfer.TransferWithTypeString(textureFormat, "textureFormat", "int");
    }
};
