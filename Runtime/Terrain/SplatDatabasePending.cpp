#include "Runtime/Terrain/SplatDatabase.h"

// Stand-ins, weak, for the splat database's operations that the terrain data calls, until the
// splat database's own definitions are linked in.

__attribute__((weak)) SplatDatabase::SplatDatabase(TerrainData* owner) : m_TerrainData(owner)
{
}

__attribute__((weak)) SplatDatabase::~SplatDatabase() = default;

__attribute__((weak)) void SplatDatabase::AfterLoad(int)
{
}

__attribute__((weak)) void SplatDatabase::RecalculateBasemap(bool)
{
}

__attribute__((weak)) bool SplatDatabase::RecalculateBasemapIfDirty()
{
    return false;
}

__attribute__((weak)) void SplatDatabase::UploadBasemap()
{
}
