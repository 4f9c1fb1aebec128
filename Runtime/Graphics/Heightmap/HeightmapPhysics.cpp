#include "Runtime/Graphics/Heightmap/Heightmap.h"

// The physics height field follows once the SDK has height fields; until then a heightmap has none
// and its colliders stay without a shape.

void Heightmap::BuildHeightFieldDesc(NxHeightFieldDesc&, std::vector<uint32_t>& samples) const
{
    samples.resize(m_Heights.size());
    int material = GetMaterialIndex();
    for (size_t i = 0; i < m_Heights.size(); i++)
        samples[i] = PackHeightFieldSample(m_Heights[i], material);
}

bool Heightmap::CreateOrUpdateHeightField()
{
    return m_HeightField != nullptr;
}

void Heightmap::UpdateHeightField()
{
}

void Heightmap::ReplaceHeightFieldSamples(int, int, int, int, const std::vector<uint32_t>&)
{
}

void Heightmap::ReleaseHeightField()
{
    m_HeightField = nullptr;
}
