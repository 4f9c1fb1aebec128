/*
 * Judges by the type field whether an ID's numbers lie below the encoding limits, the level prefix
 * counting for scene IDs alone, and formats IDs as text.
 */
#include "Runtime/Network/NetworkViewID.h"

#include <cstdio>

bool NetworkViewID::IsEncodable() const
{
    if (m_Type == kScene)
        return m_ID < kMaxSceneID && m_LevelPrefix < kMaxLevelPrefix;
    return m_Type == kAllocated && m_ID < kMaxAllocatedID;
}

std::string NetworkViewID::ToString() const
{
    char buffer[128];
    if (m_Type == kScene)
        snprintf(buffer, sizeof(buffer), "SceneID: %u Level Prefix: %u", m_ID, m_LevelPrefix);
    else
        snprintf(buffer, sizeof(buffer), "AllocatedID: %d", int(m_ID));
    return buffer;
}
