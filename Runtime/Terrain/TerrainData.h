#pragma once
// The asset one terrain is made of: its heightmap, its texture layers (splats), its details and
// its trees. The game objects that use it (the terrain script component's) are its users; every
// change is announced to them with "OnTerrainChanged" and one TerrainChangedFlags value.

#include <set>
#include <string>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Graphics/Heightmap/Heightmap.h"
#include "Runtime/Terrain/DetailDatabase.h"
#include "Runtime/Terrain/SplatDatabase.h"
#include "Runtime/Terrain/TreeDatabase.h"

class GameObject;

enum TerrainChangedFlags
{
    kTerrainHeightmapChanged = 1,
    kTerrainTreeInstancesChanged = 2,
    kTerrainDelayedHeightmapUpdate = 4,
    kTerrainPrototypesChanged = 8,
    kTerrainDetailLayersChanged = 16,
    kTerrainWillBeDestroyed = 256,
};

// The hide flags of the meshes and materials a terrain makes at run time (hidden, never saved).
inline constexpr int kTerrainRuntimeHideFlags = 13;

class TerrainData : public NamedObject
{
    REGISTER_DERIVED_CLASS(TerrainData, NamedObject)
    DECLARE_OBJECT_SERIALIZE()
public:
    TerrainData(MemoryLabel& label, CreationMode mode);
    // Tells the users first (their colliders let go of the height field), then frees the databases.
    ~TerrainData() override;

    // Prototypes, height field and colliders, base map; users hear PrototypesChanged.
    void AfterLoad(int loadMode) override;
    // Base map and detail atlas, touching nothing another thread sees.
    void AfterReadOnLoadingThread() override;

    // A new terrain data of 33 x 33 samples with a run-time instance ID, as a script constructs it;
    // the caller attaches the managed wrapper, then calls AfterLoad(kAfterLoadInstantiate).
    static TerrainData* CreateForScript();

    Heightmap& GetHeightmap() { return m_Heightmap; }
    SplatDatabase& GetSplatDatabase() { return m_SplatDatabase; }
    DetailDatabase& GetDetailDatabase() { return m_DetailDatabase; }
    TreeDatabase& GetTreeDatabase() { return m_TreeDatabase; }
    const Heightmap& GetHeightmap() const { return m_Heightmap; }
    const SplatDatabase& GetSplatDatabase() const { return m_SplatDatabase; }
    const DetailDatabase& GetDetailDatabase() const { return m_DetailDatabase; }
    const TreeDatabase& GetTreeDatabase() const { return m_TreeDatabase; }

    // A null game object stands for instance ID 0.
    void AddUser(GameObject* user);
    void RemoveUser(GameObject* user);
    bool HasUser(GameObject* user) const;
    const std::set<InstanceID>& GetUsers() const { return m_Users; }
    // Sends "OnTerrainChanged" to the users in instance-ID order; users that are gone are skipped
    // and stay in the set.
    void NotifyUsers(TerrainChangedFlags flags);

private:
    // After a read: every stored size is checked against the data it describes before first use;
    // damaged parts are mended with an error naming the terrain.
    void CheckAfterRead();
    // Alpha textures of another size than the alpha-map resolution are dropped with an error, once
    // after each read, before anything reads their pixels.
    void CheckAlphaTextures();

    SplatDatabase m_SplatDatabase;
    TreeDatabase m_TreeDatabase;
    DetailDatabase m_DetailDatabase;
    Heightmap m_Heightmap;
    std::set<InstanceID> m_Users;
    bool m_AlphaTexturesChecked = true;
};

// The three databases carry meta flag 1, which their children inherit; the tree database has no
// node of its own.
template<class TransferFunction>
void TerrainData::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_SplatDatabase, "m_SplatDatabase", kHiddenFieldFlag);
    transfer.Transfer(m_DetailDatabase, "m_DetailDatabase", kHiddenFieldFlag);
    transfer.Transfer(m_Heightmap, "m_Heightmap", kHiddenFieldFlag);
    if (transfer.IsReading())
        CheckAfterRead();
}
