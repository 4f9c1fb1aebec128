/*
 * Runs each test against a fresh generation service on top of a capturing device, so results can
 * be checked as uploaded bytes. A test makes an archive from package bytes, then a material on it
 * and textures bound to the package's output UIDs; after a generation it looks up a texture's
 * newest upload. The fixture owns what its helpers create and deletes it before the service shuts
 * down, and the device is removed last.
 */
#pragma once
// Shared by the procedural material tests: the generation service over a recording device that
// keeps every 2D upload, and materials, textures and packages made in memory.

#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Graphics/Substance/ProceduralMaterial.h"
#include "Runtime/Graphics/Substance/ProceduralTexture.h"
#include "Runtime/Graphics/Substance/SubstanceArchive.h"
#include "Runtime/Graphics/Substance/SubstanceSystem.h"
#include "Tests/Fixtures/ProceduralPackageWriter.h"
#include "Tests/Graphics/TextureTestSupport.h"

inline SubstanceInput MakeProceduralInput(const char* name, int internalType, uint32_t index, std::vector<float> value,
                                          std::set<uint32_t> altered = {})
{
    SubstanceInput input;
    input.name = name;
    input.internalType = internalType;
    input.internalIndex = index;
    // Takes at most four values; components not given keep their defaults. The input's type is not
    // set here, so a test that needs an enumeration sets it afterwards.
    for (size_t i = 0; i < value.size() && i < 4; ++i)
        input.value.scalar[i] = value[i];
    input.alteredTexturesUID = std::move(altered);
    return input;
}

class ProceduralTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureClassRegistry();
        SetGfxDevice(&m_Device);
        SubstanceSystem::Initialize();
        // If this fails, the test body is skipped but TearDown still runs.
        ASSERT_NE(GetSubstanceSystem(), nullptr);
    }
    void TearDown() override
    {
        // Materials first: their destruction leaves the service.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            Object::DeleteObject(*it);
        m_Objects.clear();
        SubstanceSystem::Cleanup();
        SetGfxDevice(nullptr);
    }

    template<class T>
    T* NewProceduralObject()
    {
        T* object = static_cast<T*>(Object::CreateByClassID(T::kClassID));
        // Goes to the front, while NewMaterial adds at the back. TearDown walks the list backwards
        // and so reaches the materials first, whatever order the test created things in.
        m_Objects.insert(m_Objects.begin(), object);
        return object;
    }

    SubstanceArchive* NewArchive(const std::vector<uint8_t>& package)
    {
        SubstanceArchive* archive = NewProceduralObject<SubstanceArchive>();
        archive->SetPackageData(package.data(), package.size());
        return archive;
    }

    // A material of the archive; deleted before its textures and archive.
    ProceduralMaterial* NewMaterial(SubstanceArchive* archive)
    {
        ProceduralMaterial* material = static_cast<ProceduralMaterial*>(Object::CreateByClassID(ClassID::ProceduralMaterial));
        m_Objects.push_back(material);
        material->SetPackage(archive);
        return material;
    }

    // format 1 uncompressed (ARGB32), 0 DXT5.
    ProceduralTexture* NewTexture(ProceduralMaterial* material, uint32_t packageUID, int format = 1, int usage = 0, int type = 0,
                                  int alphaSource = 0)
    {
        ProceduralTexture* texture = NewProceduralObject<ProceduralTexture>();
        // The order differs from this helper's parameters: type and alpha source come before
        // format here, and usage is passed separately as the lightmap format.
        texture->SetupForGeneration(material, packageUID, type, alphaSource, format);
        texture->SetLightmapFormat(usage);
        material->AddTexture(texture);
        return texture;
    }

    // The level-0 bytes of the last upload to the texture.
    const CapturingGfxDevice::Upload* LastUpload(const Texture* texture) const
    {
        // Searches from the newest upload back and returns null if the texture has none. The
        // result points into the device's list, so use it before more uploads arrive.
        for (auto it = m_Device.uploads.rbegin(); it != m_Device.uploads.rend(); ++it)
        {
            if (it->texture == texture->GetTextureID().m_ID)
                return &*it;
        }
        return nullptr;
    }

    CapturingGfxDevice m_Device;
    std::vector<Object*> m_Objects;
};
