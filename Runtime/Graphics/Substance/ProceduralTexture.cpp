/*
 * Keeps a procedural texture's device copy in step with the images generated for it. The recorded
 * shape decides whether an upload reuses the device texture or creates it again, and a recorded
 * width of 0 forces the second. Reloading asks the material for a rebuild, since no generated
 * pixels are kept here.
 */
#include "Runtime/Graphics/Substance/ProceduralTexture.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Substance/ProceduralMaterial.h"
#include "Runtime/Graphics/Substance/SubstanceSystem.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(ProceduralTexture)
IMPLEMENT_OBJECT_SERIALIZE(ProceduralTexture)

ProceduralTexture::~ProceduralTexture()
{
    // Must come first: the service takes the texture's material out of generation, waiting if it
    // is being generated, so that no request still points at this texture.
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->NotifyTextureDestruction(this);
    if ((m_Flags & kDeviceTextureExists) != 0 && IsGfxDevicePresent())
        GetGfxDevice().DeleteTexture(m_TexID);
}

void ProceduralTexture::SetupForGeneration(ProceduralMaterial* material, uint32_t packageOutputUID, int type,
                                           int alphaSource, int format)
{
    m_SubstanceMaterial = material;
    // The package output UID fills the upper 32 bits. The lower 32, the linked UID, stay 0 until
    // linking sets them.
    m_SubstanceTextureUID = uint64_t(packageOutputUID) << 32;
    m_Type = type;
    m_AlphaSource = alphaSource;
    // A format other than 1 is stored as 0, which stands for DXT5 below.
    m_Format = format == 1 ? 1 : 0;
    ResetForGeneration();
}

InstanceID ProceduralTexture::GetSubstanceMaterialID() const
{
    return m_SubstanceMaterial.GetInstanceID();
}

ProceduralMaterial* ProceduralTexture::GetSubstanceMaterial() const
{
    const InstanceID id = m_SubstanceMaterial.GetInstanceID();
    Object* object = id != 0 ? Object::FindByInstanceIDLocked(id) : nullptr;
    return object != nullptr && object->IsDerivedFrom(ClassID::ProceduralMaterial) ? static_cast<ProceduralMaterial*>(object)
                                                                                   : nullptr;
}

void ProceduralTexture::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    if (m_SubstanceMaterial.GetInstanceID() != 0 && GetSubstanceMaterial() == nullptr)
        m_SubstanceMaterial.Resolve();
    // The format follows m_Format again, whatever the loaded parameters held.
    m_TextureParameters.textureFormat = m_Format == 1 ? kTexFormatARGB32 : kTexFormatDXT5;
}

void ProceduralTexture::ResetForGeneration()
{
    m_TextureParameters.width = 0;
    m_TextureParameters.textureFormat = m_Format == 1 ? kTexFormatARGB32 : kTexFormatDXT5;
}

// Does nothing for a material without a generator handle, as there is nothing to rebuild from yet.
void ProceduralTexture::ReloadToGfxDevice()
{
    ProceduralMaterial* material = m_SubstanceMaterial.Resolve();
    if (material == nullptr || material->GetEngineHandle() == nullptr)
        return;
    m_TextureParameters.width = 0;
    material->RebuildTextures();
}

void ProceduralTexture::UploadSubstanceTexture(const SubOutputRecord& output, bool keepData)
{
    const int width = output.width, height = output.height;
    // A mip count of 0 from the generator stands for the full chain, so it is worked out from the
    // size.
    const int mipCount = output.mipCount != 0 ? output.mipCount : CalculateMipMapCount(width, height, 1);
    const int format = output.pixelFormat == kSubPixelDXT5 ? int(kTexFormatDXT5) : m_TextureParameters.textureFormat;
    // Compared before the new shape is recorded below; the other way round, no change would show.
    const bool changed = width != m_TextureParameters.width || height != m_TextureParameters.height ||
                         mipCount != m_TextureParameters.mipLevels || format != m_TextureParameters.textureFormat;
    if (IsGfxDevicePresent() && output.pixels != nullptr)
    {
        GfxDevice& device = GetGfxDevice();
        if (changed && (m_Flags & kDeviceTextureExists) != 0)
            device.DeleteTexture(m_TexID);
        device.UploadTexture2D(m_TexID, kTexDim2D, static_cast<const uint8_t*>(output.pixels), width, height,
                               TextureFormat(format), mipCount, changed, GetMasterTextureLimit(), m_LightmapFormat);
        m_Flags |= kDeviceTextureExists;
        m_TextureSettings.Apply(m_TexID, kTexDim2D, mipCount != 1);
    }
    m_TextureParameters.width = width;
    m_TextureParameters.height = height;
    m_TextureParameters.mipLevels = mipCount;
    m_TextureParameters.textureFormat = format;
    // A width of 256 gives 1 / 256 = 0.00390625. A size of 0 gives 1, which avoids a division by
    // zero.
    SetTexelSize(width > 0 ? 1.0f / float(width) : 1.0f, height > 0 ? 1.0f / float(height) : 1.0f);
    // After this the pixels belong to the generator again, so the caller must drop its pointer to
    // them.
    if (!keepData)
    {
        SubstanceSystem* system = GetSubstanceSystem();
        if (system == nullptr || SubEngineReleaseOutput(system->GetEngineContext(), output.pixels) != kSubOk)
            WriteLogEntryFromString("Failed to release substance texture data", 0, "Runtime/Graphics/ProceduralTexture", 177,
                                    kLogModeError, GetInstanceID(), 0);
    }
}
