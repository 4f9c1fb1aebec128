#pragma once
// LightmapSettings: the level manager (slot 20) that lists the level's baked lightmaps. A renderer's
// lightmap index selects an entry; the render paths bind its two textures. The manager keeps the
// device texture IDs of all entries, rebuilt whenever the list changes, and the lightmaps mode and
// dual-lightmaps switch that the render paths read.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

class Texture2D;

struct LightmapData
{
    PPtr<Texture2D> m_Lightmap;
    PPtr<Texture2D> m_IndirectLightmap;

    static const char* GetTypeString() { return "LightmapData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Lightmap, "m_Lightmap");
        transfer.Transfer(m_IndirectLightmap, "m_IndirectLightmap");
    }
};

class LightmapSettings : public LevelGameManager
{
    REGISTER_DERIVED_CLASS(LightmapSettings, LevelGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Entries past this many are never filled: index 254 means not lightmapped, 255 none.
    static constexpr int kMaxLightmaps = 254;

    struct TextureIDs
    {
        TextureID lightmap;
        TextureID indirect;
    };

    LightmapSettings(MemoryLabel& label, CreationMode mode);

    void AfterLoad(int loadMode) override;

    const dynamic_array<LightmapData>& GetLightmaps() const { return m_Lightmaps; }
    // A copy of the entries, then the texture IDs again.
    void SetLightmaps(const std::vector<LightmapData>& lightmaps);
    // Appends up to the limit (with an error for the rest, which stay empty entries).
    void AppendLightmaps(const std::vector<LightmapData>& lightmaps);
    void RebuildLightmapIDs();
    const std::vector<TextureIDs>& GetLightmapTextureIDs() const { return m_TextureIDs; }

    int GetLightmapsMode() const { return m_LightmapsMode; }
    void SetLightmapsMode(int mode) { m_LightmapsMode = mode; }
    bool GetUseDualLightmapsInForward() const { return m_UseDualLightmapsInForward; }

private:
    std::vector<TextureIDs> m_TextureIDs;
    dynamic_array<LightmapData> m_Lightmaps;
    int m_LightmapsMode = 1;
    bool m_UseDualLightmapsInForward = false;
};

template<class TransferFunction>
void LightmapSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Lightmaps, "m_Lightmaps");
    transfer.TransferWithTypeString(m_LightmapsMode, "m_LightmapsMode", "int");
    transfer.Transfer(m_UseDualLightmapsInForward, "m_UseDualLightmapsInForward");
    transfer.Align();
}

// The manager in slot 20, or null.
LightmapSettings* GetLightmapSettingsPtr();
