#include "Runtime/Graphics/Heightmap/Heightmap.h"

Heightmap::Heightmap(TerrainData* owner) : m_TerrainData(owner)
{
}

Heightmap::~Heightmap() = default;
