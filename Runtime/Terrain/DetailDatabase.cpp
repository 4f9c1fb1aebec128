#include "Runtime/Terrain/DetailDatabase.h"

DetailDatabase::DetailDatabase(TerrainData* owner, TreeDatabase* trees) : m_TerrainData(owner), m_TreeDatabase(trees)
{
}

DetailDatabase::~DetailDatabase() = default;
