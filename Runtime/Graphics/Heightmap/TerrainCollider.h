#pragma once
// TerrainCollider: a collider whose shape is the physics height field of a TerrainData's heightmap,
// placed unrotated at the game object's position; optionally every tree of the terrain also gets a
// static upright capsule from the CapsuleCollider of its prototype's prefab. The heightmap keeps
// the colliders that use its field in a list and re-creates them after every edit, resize and
// load.

#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/IntrusiveList.h"

class TerrainData;
struct MessagePayload;

class TerrainCollider : public Collider
{
    REGISTER_DERIVED_CLASS(TerrainCollider, Collider)
    DECLARE_OBJECT_SERIALIZE()
public:
    TerrainCollider(MemoryLabel& label, CreationMode mode);
    // Releases the shape and the tree actors.
    ~TerrainCollider() override;

    // Registers the "OnTerrainChanged" handler.
    static void InitializeClass();
    static void CleanupClass() {}

    // The shape over the terrain data's height field (creating the field when the heightmap has
    // none yet), linked at the front of the heightmap's collider list; then the tree colliders.
    // Without terrain data or a field the collider stays without a shape.
    void Create(const Rigidbody* ignoreRigidbody) override;
    // A terrain's size comes from its data, never from the transform's scale.
    void ScaleChanged() override {}
    // Releases the shape, the tree actors and the collider's place in the heightmap's list.
    void Cleanup() override;
    // The Collider step (a new attached body), then the shape follows the game object's position.
    void TransformChanged(int changeMask) override;
    // The identity rotation at the game object's world position: a terrain is never rotated.
    void UpdateStaticPose() override;
    // ((point - position) x, (point - position) z) times the inverse terrain size.
    bool GetTextureCoordinateOfPoint(const Vector3f& point, Vector2f& coordinate) override;

    // The terrain data when it is in memory or can be loaded, else null.
    TerrainData* GetTerrainData() const;
    PPtr<TerrainData> GetTerrainDataReference() const { return m_TerrainData; }
    // Another terrain data is stored and the shape re-created; the same one changes nothing.
    void SetTerrainData(TerrainData* terrainData);
    bool GetCreateTreeColliders() const { return m_CreateTreeColliders; }
    void SetCreateTreeColliders(bool create) { m_CreateTreeColliders = create; }
    // 1 / the terrain size of the last build ((1, 1, 1) before the first).
    const Vector3f& GetInverseSize() const { return m_InverseSize; }
    // The first shapes of the tree actors of the last build.
    const std::vector<NxShape*>& GetTreeShapes() const { return m_TreeShapes; }

    // The terrain data is going away: the shape and the tree actors are released now, before the
    // height field is. Changed trees or tree prototypes: the tree actors are built again. Height
    // changes reach the collider through the heightmap's list.
    void HandleTerrainChanged(int flags);
    static void TerrainChangedMessage(Object* receiver, int messageID, const MessagePayload& payload);

private:
    // One static upright capsule per tree whose prototype's prefab has a CapsuleCollider.
    void CreateTreeColliders();
    void ReleaseTreeColliders();

    PPtr<TerrainData> m_TerrainData;
    bool m_CreateTreeColliders;
    OwnedListNode<Collider> m_ColliderNode;
    std::vector<NxShape*> m_TreeShapes;
    Vector3f m_InverseSize;
};

// The Collider fields, alignment to 4 bytes, m_TerrainData, m_CreateTreeColliders (bool, no
// alignment after it).
template<class TransferFunction>
void TerrainCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Align();
    transfer.Transfer(m_TerrainData, "m_TerrainData");
    transfer.Transfer(m_CreateTreeColliders, "m_CreateTreeColliders");
}
