// Linking a procedural material's package: one linked output per texture, with the channel
// arrangement its format and usage need, then a generator handle over the linked assembly.

#include <cstring>

#include "Runtime/Graphics/Substance/ProceduralMaterial.h"
#include "Runtime/Graphics/Substance/ProceduralTexture.h"
#include "Runtime/Graphics/Substance/SubstanceArchive.h"
#include "Runtime/Graphics/Substance/SubstanceSystem.h"

namespace
{
// Yields null for a zero ID, for an ID with no object and for an object of another class, so the
// caller can treat the three cases as one failure.
ProceduralTexture* FindLinkingTexture(InstanceID id)
{
    Object* object = id != 0 ? Object::FindByInstanceIDLocked(id) : nullptr;
    return object != nullptr && object->IsDerivedFrom(ClassID::ProceduralTexture) ? static_cast<ProceduralTexture*>(object)
                                                                                  : nullptr;
}

// Describes where one destination channel comes from: a channel of the package output uid. The
// default range of 0 to 1 keeps the channel's direction, and callers pass 1 to 0 to reverse it.
SubOutputSlot LinkingSlot(uint32_t uid, uint32_t channel, float from = 0.0f, float to = 1.0f)
{
    return SubOutputSlot{uid, channel, from, to};
}
}

// The steps form one chain in which a failure skips the rest. True is returned when the generator
// has accepted the linked assembly and m_EngineHandle holds its handle.
bool ProceduralMaterial::LinkPackage(SubstanceArchive& archive)
{
    SubstanceSystem* system = GetSubstanceSystem();
    if (system == nullptr || archive.GetPackageSize() == 0)
        return false;
    SubLinkerContext* context = nullptr;
    SubLinkerHandle* linker = nullptr;
    bool linked = false;
    // The order matters: the outputs refer to outputs of the package, so the package is pushed
    // first, and the link then works on the outputs defined.
    if (SubLinkerCreateContext(&context, kSubLinkerVersion, kSubLinkerTarget) == kSubOk &&
        SubLinkerCreateHandle(&linker, context) == kSubOk &&
        SubLinkerPush(linker, archive.GetPackageData(), size_t(archive.GetPackageSize())) == kSubOk &&
        DefineTextureOutputs(linker))
    {
        const void* assembly = nullptr;
        size_t size = 0;
        if (SubLinkerLink(linker, &assembly, &size) == kSubOk)
        {
            // The material owns a copy; words keep it 4-byte aligned as the generator requires. A
            // copy left by an earlier link whose handle failed is replaced.
            m_LinkedWords.assign((size + 3) / 4, 0);
            // A size of 10 gives (10 + 3) / 4 = 3 words, or 12 bytes, so the copy fits and the
            // last two bytes stay zero. The generator is told the true size, not the rounded one.
            std::memcpy(m_LinkedWords.data(), assembly, size);
            SubEngineHandle* handle = nullptr;
            linked = SubEngineCreateHandle(&handle, system->GetEngineContext(), m_LinkedWords.data(), size, 0) == kSubOk;
            m_EngineHandle.store(linked ? handle : nullptr);
        }
    }
    // Both pointers start as null, so an early failure releases just what was created. The handle
    // goes before the context it was made from.
    if (linker != nullptr)
        SubLinkerReleaseHandle(linker);
    if (context != nullptr)
        SubLinkerReleaseContext(context);
    return linked;
}

// Works in two passes: the first finds the textures, so a missing one fails the link before an
// output is added or a flag changed; the second adds one output per texture and records its linked
// UID.
bool ProceduralMaterial::DefineTextureOutputs(SubLinkerHandle* linker)
{
    // Held for both passes, because the second reads and extends the inputs' sets of altered
    // textures.
    Mutex::AutoLock lock(GetSubstanceInputsLock());
    std::vector<ProceduralTexture*> textures;
    for (const PPtr<ProceduralTexture>& reference : m_Textures)
    {
        ProceduralTexture* texture = FindLinkingTexture(reference.GetInstanceID());
        if (texture == nullptr)
            return false;
        textures.push_back(texture);
    }
    for (ProceduralTexture* texture : textures)
    {
        // The flag is worked out afresh from the inputs below, so the result of an earlier link
        // must not linger.
        texture->SetTextureFlag(ProceduralTexture::kAlteredByInput, false);
        // Destination slots of red, green, blue and alpha in the texture's byte order.
        const bool argb = texture->GetTextureParameters().textureFormat == kTexFormatARGB32;
        // For ARGB32 alpha takes slot 0 and red, green and blue take 1, 2 and 3; otherwise red,
        // green and blue take 0, 1 and 2 and alpha takes 3.
        const int red = argb ? 1 : 0, green = argb ? 2 : 1, blue = argb ? 3 : 2, alpha = argb ? 0 : 3;
        const uint32_t uid = texture->GetPackageOutputUID();
        SubOutputSlot slots[4];
        bool levelMapping = false;
        ProceduralTexture* alphaSource = nullptr;
        switch (texture->GetLightmapFormat())
        {
        case 4:
            levelMapping = true;
            slots[red] = LinkingSlot(uid, 0);
            slots[green] = LinkingSlot(uid, 1, 1.0f, 0.0f);
            slots[blue] = LinkingSlot(uid, 2);
            slots[alpha] = LinkingSlot(uid, 3);
            break;
        case 3:
            levelMapping = true;
            // The three colour slots share the reversed second channel, and the first channel goes
            // to alpha.
            slots[red] = slots[green] = slots[blue] = LinkingSlot(uid, 1, 1.0f, 0.0f);
            slots[alpha] = LinkingSlot(uid, 0);
            break;
        default:
            slots[red] = LinkingSlot(uid, 0);
            slots[green] = LinkingSlot(uid, 1);
            slots[blue] = LinkingSlot(uid, 2);
            // A texture of type 5 takes its alpha from the first channel of its own output, not
            // from the fourth.
            slots[alpha] = LinkingSlot(uid, texture->GetType() == 5 ? 0 : 3);
            // The alpha source is a texture type, not an ID, and 0 means none. The first texture
            // of that type supplies its first channel; if none matches, the alpha chosen above
            // stays.
            if (texture->GetAlphaSource() != 0)
            {
                for (ProceduralTexture* other : textures)
                {
                    if (other->GetType() == texture->GetAlphaSource())
                    {
                        slots[alpha] = LinkingSlot(other->GetPackageOutputUID(), 0);
                        alphaSource = other;
                        break;
                    }
                }
            }
            break;
        }
        uint32_t linkedUID = 0;
        const uint32_t pixelFormat = texture->GetTextureParameters().textureFormat == kTexFormatDXT5 ? kSubPixelDXT5 : kSubPixelRGBA8;
        // Level mapping is switched on for just the two layouts that reverse a channel.
        if (SubLinkerAddOutput(linker, pixelFormat, 0, 2, slots, levelMapping ? 1 : 0, &linkedUID) != kSubOk)
            return false;
        texture->SetLinkedOutputUID(linkedUID);
        for (SubstanceInput& input : m_Inputs)
        {
            if (input.alteredTexturesUID.count(uid) != 0)
                texture->SetTextureFlag(ProceduralTexture::kAlteredByInput, true);
            // A texture that borrows alpha must be regenerated when its source changes. If output
            // 10 borrows from output 20, an input that lists 20 gains 10 as well.
            if (alphaSource != nullptr && input.alteredTexturesUID.count(alphaSource->GetPackageOutputUID()) != 0)
            {
                input.alteredTexturesUID.insert(uid);
                texture->SetTextureFlag(ProceduralTexture::kAlteredByInput, true);
            }
        }
    }
    return true;
}
