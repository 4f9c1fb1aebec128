/*
 * Keeps the level's lightmap list and, parallel to it, a table with the device texture IDs of its
 * entries. Loading, replacing and appending each end by rebuilding the whole table, so entry i of
 * one matches entry i of the other.
 */
#include "Runtime/Graphics/LightmapSettings.h"

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(LightmapSettings)
IMPLEMENT_OBJECT_SERIALIZE(LightmapSettings)

LightmapSettings* GetLightmapSettingsPtr()
{
    return static_cast<LightmapSettings*>(GetManagerBySlot(kLightmapSettingsSlot));
}

LightmapSettings::LightmapSettings(MemoryLabel& label, CreationMode mode) : LevelGameManager(label, mode)
{
}

void LightmapSettings::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    RebuildLightmapIDs();
}

// A reference that resolves to null gives a default TextureID, so an entry may lack either
// texture.
void LightmapSettings::RebuildLightmapIDs()
{
    m_TextureIDs.assign(m_Lightmaps.size(), TextureIDs{});
    for (size_t i = 0; i < m_Lightmaps.size(); i++)
    {
        Texture2D* lightmap = m_Lightmaps[i].m_Lightmap.Resolve();
        Texture2D* indirect = m_Lightmaps[i].m_IndirectLightmap.Resolve();
        m_TextureIDs[i].lightmap = lightmap != nullptr ? lightmap->GetTextureID() : TextureID();
        m_TextureIDs[i].indirect = indirect != nullptr ? indirect->GetTextureID() : TextureID();
    }
}

void LightmapSettings::SetLightmaps(const std::vector<LightmapData>& lightmaps)
{
    m_Lightmaps.assign(lightmaps.data(), lightmaps.data() + lightmaps.size());
    RebuildLightmapIDs();
}

void LightmapSettings::AppendLightmaps(const std::vector<LightmapData>& lightmaps)
{
    const int current = int(m_Lightmaps.size());
    const int added = int(lightmaps.size());
    int copied = added;
    if (current + added > kMaxLightmaps)
    {
        ErrorString(Format("Can't append %i lightmaps, since that would exceed the %i lightmaps limit. Appending only %i "
                           "lightmaps. Objects that use lightmaps past that limit won't get proper lightmaps.",
                           added, kMaxLightmaps, kMaxLightmaps - current));
        // With 250 entries and 10 to append, 4 are copied; the zero covers a list already at or
        // past the limit.
        copied = kMaxLightmaps - current > 0 ? kMaxLightmaps - current : 0;
    }
    // The list still grows by the full count, to 260 in that example, so an index into the refused
    // part selects an empty entry.
    m_Lightmaps.resize_initialized(size_t(current + added));
    for (int i = 0; i < copied; i++)
        m_Lightmaps[size_t(current + i)] = lightmaps[size_t(i)];
    RebuildLightmapIDs();
}
