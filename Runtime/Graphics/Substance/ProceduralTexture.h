#pragma once
// A texture whose pixels come from one output of a procedural material's package. It records its
// material, the output in the package and in the linked assembly, how its channels are arranged
// and whether it is stored compressed; the generation service hands it each generated image on
// the main thread, and it uploads the image, recreating the device texture when the shape changed.

#include <cstdint>
#include <vector>

#include "Platform/Substance/SubstanceApi.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Substance/SubstanceTypes.h"
#include "Runtime/Graphics/Texture.h"

class ProceduralMaterial;

class ProceduralTexture : public Texture
{
    REGISTER_DERIVED_CLASS(ProceduralTexture, Texture)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum : uint32_t
    {
        kAlteredByInput = 1,
        kDeviceTextureExists = 2,
    };

    ProceduralTexture(MemoryLabel& label, CreationMode mode) : Texture(label, mode) {}
    ~ProceduralTexture() override;

    void AfterLoad(int loadMode) override;
    int GetMemorySize() const override { return 0; }

    TextureDimension GetDimension() const override { return kTexDim2D; }
    bool ExtractImage(ImageView&, int) const override { return false; }
    int GetDataWidth() const override { return m_TextureParameters.width; }
    int GetDataHeight() const override { return m_TextureParameters.height; }
    bool HasMipMap() const override { return m_TextureParameters.mipLevels != 1; }
    void ReloadToGfxDevice() override;

    // Uploads one generated image; unless keepData, gives the pixels back to the generator.
    void UploadSubstanceTexture(const SubOutputRecord& output, bool keepData);
    // The next generated image creates the device texture again.
    void ResetForGeneration();
    void SetLinkedOutputUID(uint32_t uid) { m_SubstanceTextureUID = (m_SubstanceTextureUID & 0xFFFFFFFF00000000ull) | uid; }
    uint32_t GetPackageOutputUID() const { return uint32_t(m_SubstanceTextureUID >> 32); }
    uint32_t GetLinkedOutputUID() const { return uint32_t(m_SubstanceTextureUID); }
    // The material when it is loaded (looked up under the object-creation lock, so the generation
    // thread may call it), else null.
    ProceduralMaterial* GetSubstanceMaterial() const;
    bool HasSubstanceMaterial() const { return GetSubstanceMaterial() != nullptr; }
    InstanceID GetSubstanceMaterialID() const;

    int GetType() const { return m_Type; }
    int GetAlphaSource() const { return m_AlphaSource; }
    int GetFormat() const { return m_Format; }
    uint32_t GetTextureFlags() const { return m_Flags; }
    void SetTextureFlag(uint32_t flag, bool on) { m_Flags = on ? (m_Flags | flag) : (m_Flags & ~flag); }
    const TextureParameters& GetTextureParameters() const { return m_TextureParameters; }

    // Tests and tools build textures in memory.
    void SetupForGeneration(ProceduralMaterial* material, uint32_t packageOutputUID, int type, int alphaSource, int format);

private:
    PPtr<ProceduralMaterial> m_SubstanceMaterial;
    uint64_t m_SubstanceTextureUID = 0;
    int32_t m_Type = 0;
    int32_t m_AlphaSource = 0;
    uint32_t m_Flags = 0;
    int32_t m_Format = 0;
    TextureParameters m_TextureParameters;
    std::vector<uint8_t> m_BakedData;
    TextureParameters m_BakedParameters;
};

template<class TransferFunction>
void ProceduralTexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_SubstanceMaterial, "m_SubstanceMaterial");
    transfer.Transfer(m_SubstanceTextureUID, "m_SubstanceTextureUID");
    transfer.TransferWithTypeString(m_Type, "Type", "int");
    transfer.TransferWithTypeString(m_AlphaSource, "AlphaSource", "int");
    transfer.TransferWithTypeString(m_Format, "Format", "int");
    transfer.Transfer(m_TextureParameters, "m_TextureParameters");
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_BakedData, "m_BakedData");
    transfer.Align();
    transfer.Transfer(m_BakedParameters, "m_BakedParameters");
    transfer.TransferWithTypeString(m_LightmapFormat, "m_LightmapFormat", "int");
    if (transfer.IsReading())
    {
        if (m_Format != 0 && m_Format != 1)
            m_Format = 0;
        // The first generated image always creates the device texture.
        m_TextureParameters.width = 0;
    }
}
