#include "Runtime/Terrain/TreeDatabase.h"

TreeDatabase::TreeDatabase(TerrainData* owner) : m_TerrainData(owner)
{
}

TreeDatabase::~TreeDatabase() = default;
