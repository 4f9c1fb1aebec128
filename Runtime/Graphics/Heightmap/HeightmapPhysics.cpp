/*
 * Mirrors the height grid into a physics height field that is created once and then reloaded or
 * patched in place. Creation and full reload share one description builder, so both give the field
 * the same layout and material bits. While no field exists, the update functions return without
 * doing anything.
 */
#include "Runtime/Graphics/Heightmap/Heightmap.h"

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/Dynamics/PhysicsManager.h"

// The physics height field: rows run along x and columns along z, so the heightmap's own sample
// order (x * height + z) is the field's.

void Heightmap::BuildHeightFieldDesc(NxHeightFieldDesc& desc, std::vector<uint32_t>& samples) const
{
    int material = GetMaterialIndex();
    samples.resize(m_Heights.size());
    for (size_t i = 0; i < m_Heights.size(); i++)
        samples[i] = PackHeightFieldSample(m_Heights[i], material);
    // Defaults come first, since setToDefault would overwrite fields assigned before it.
    desc.setToDefault();
    desc.nbRows = NxU32(m_Width);
    desc.nbColumns = NxU32(m_Height);
    desc.format = NX_HF_S16_TM;
    desc.sampleStride = sizeof(uint32_t);
    desc.samples = samples.data();
    desc.verticalExtent = 0.0f;
    desc.thickness = 0.0f;
    desc.convexEdgeThreshold = 4.0f;
    desc.flags = 0;
}

bool Heightmap::CreateOrUpdateHeightField()
{
    if (m_HeightField != nullptr)
    {
        // Reloading in place keeps the field pointer that the collider shapes were given.
        UpdateHeightField();
        return true;
    }
    NxPhysicsSDK* sdk = GetPhysicsSDK();
    if (sdk == nullptr)
        return false;
    NxHeightFieldDesc desc;
    std::vector<uint32_t> samples;
    BuildHeightFieldDesc(desc, samples);
    m_HeightField = sdk->createHeightField(desc);
    return m_HeightField != nullptr;
}

void Heightmap::UpdateHeightField()
{
    if (m_HeightField == nullptr)
        return;
    NxHeightFieldDesc desc;
    std::vector<uint32_t> samples;
    BuildHeightFieldDesc(desc, samples);
    m_HeightField->loadFromDesc(desc);
}

void Heightmap::ReplaceHeightFieldSamples(int x0, int z0, int w, int h, const std::vector<uint32_t>& samples)
{
    if (m_HeightField == nullptr || w == 0 || h == 0)
        return;
    // The block is packed along z: with h = 17, one x is 68 bytes after the previous one.
    m_HeightField->modifySamples(NxU32(x0), NxU32(z0), NxU32(w), NxU32(h), NxU32(h) * sizeof(uint32_t), samples.data());
}

void Heightmap::ReleaseHeightField()
{
    if (m_HeightField == nullptr)
        return;
    // Without the SDK (shut down first) the field went with it.
    if (NxPhysicsSDK* sdk = GetPhysicsSDK())
        sdk->releaseHeightField(*m_HeightField);
    // The cleared pointer lets a later CreateOrUpdateHeightField build a new field.
    m_HeightField = nullptr;
}
