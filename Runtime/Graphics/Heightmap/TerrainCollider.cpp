/*
 * Puts a terrain's ground into the physics scene as a shape over the heightmap's shared height
 * field, and its trees as separate static capsule actors. Create starts with Cleanup, then builds
 * the ground, joins the heightmap's list and adds the trees, in that order; without ground the
 * later steps are skipped. m_TreeShapes is the record through which the tree actors are released,
 * so an actor that is kept must be entered there.
 */
#include "Runtime/Graphics/Heightmap/TerrainCollider.h"

#include <algorithm>
#include <cmath>

#include "Platform/PhysicsSDK/NxPhysics.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/PhysicsConversions.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS_HAS_INIT(TerrainCollider)
IMPLEMENT_OBJECT_SERIALIZE(TerrainCollider)

namespace
{
// The hole material of the height field: the first of the scene's own materials, which no
// PhysicMaterial has, so that the field has no holes.
const NxMaterialIndex kHoleMaterial = 1;
// Lower bound for capsule radius and height, so that a tree scaled to nothing still describes a
// capsule of positive size.
const float kMinimumCapsuleSize = 0.00001f;
}

TerrainCollider::TerrainCollider(MemoryLabel& label, CreationMode mode)
    : Collider(label, mode), m_CreateTreeColliders(true), m_ColliderNode(this), m_InverseSize(1.0f, 1.0f, 1.0f)
{
}

TerrainCollider::~TerrainCollider()
{
    Cleanup();
}

void TerrainCollider::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(ClassID::TerrainCollider, kOnTerrainChanged, &TerrainChangedMessage,
                                                kOnTerrainChanged.parameterClassID);
}

void TerrainCollider::TerrainChangedMessage(Object* receiver, int, const MessagePayload& payload)
{
    static_cast<TerrainCollider*>(receiver)->HandleTerrainChanged(payload.GetInt());
}

// The tree branch needs an existing ground shape: a collider that could not build its ground gets
// no trees from a message either.
void TerrainCollider::HandleTerrainChanged(int flags)
{
    if (flags == kTerrainWillBeDestroyed)
        Cleanup();
    else if ((flags == kTerrainTreeInstancesChanged || flags == kTerrainPrototypesChanged) && m_Shape != nullptr)
    {
        // Trees planted, removed or given other prefabs stand as they are now; the ground stays.
        ReleaseTreeColliders();
        if (m_CreateTreeColliders && IsSimulationRunning())
            CreateTreeColliders();
    }
}

TerrainData* TerrainCollider::GetTerrainData() const
{
    return m_TerrainData;
}

void TerrainCollider::SetTerrainData(TerrainData* terrainData)
{
    // Compared by instance ID, with 0 for null, so setting null on an empty reference also changes
    // nothing.
    if (m_TerrainData.GetInstanceID() == (terrainData != nullptr ? terrainData->GetInstanceID() : 0))
        return;
    m_TerrainData = PPtr<TerrainData>(terrainData);
    Create(nullptr);
}

void TerrainCollider::Create(const Rigidbody* ignoreRigidbody)
{
    // Cleanup makes Create repeatable: the old shape, trees and list link go before new ones are
    // made, and an early return below leaves none of them behind.
    Cleanup();
    TerrainData* terrainData = m_TerrainData;
    if (terrainData == nullptr)
        return;
    Heightmap& heightmap = terrainData->GetHeightmap();
    if (heightmap.GetHeightField() == nullptr)
        heightmap.CreateOrUpdateHeightField();
    if (heightmap.GetHeightField() == nullptr)
        return;

    const Vector3f size = heightmap.GetSize();
    m_InverseSize = Vector3f(1.0f / size.x, 1.0f / size.y, 1.0f / size.z);
    const Vector3f& scale = heightmap.GetScale();
    NxHeightFieldShapeDesc desc;
    desc.heightField = heightmap.GetHeightField();
    // Maps stored heights to world units: with scale.y = 600, sample 32766 stands at 600 and
    // sample 16383 at 300.
    desc.heightScale = scale.y / float(Heightmap::kMaxHeightValue);
    desc.rowScale = scale.x;
    desc.columnScale = scale.z;
    // The samples carry the low 7 bits of the material index.
    desc.materialIndexHighBits = NxMaterialIndex(heightmap.GetMaterialIndex() >> 7);
    desc.holeMaterial = kHoleMaterial;
    desc.meshFlags = NX_MESH_SMOOTH_SPHERE_COLLISIONS;
    FinalizeCreate(desc, true, ignoreRigidbody);
    if (m_Shape == nullptr)
        return;
    // Linked only once the shape exists, so a collider that failed to build does not enter the
    // list.
    heightmap.GetTerrainColliders().PushFront(m_ColliderNode);

    if (m_CreateTreeColliders && IsSimulationRunning())
        CreateTreeColliders();
}

// Builds the actors from one capsule and one actor description. The actor description holds a
// pointer to the capsule, so the values set for each tree in the loop reach the next createActor
// call.
void TerrainCollider::CreateTreeColliders()
{
    TerrainData* terrainData = m_TerrainData;
    NxScene* scene = GetPhysicsScene();
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = GetTransformPtr();
    if (terrainData == nullptr || scene == nullptr || gameObject == nullptr || transform == nullptr)
        return;
    const TreeDatabase& trees = terrainData->GetTreeDatabase();
    const std::vector<TreePrototype>& prototypes = trees.GetTreePrototypes();
    const Vector3f position = transform->GetPosition();
    const Vector3f size = terrainData->GetHeightmap().GetSize();

    NxCapsuleShapeDesc capsule;
    capsule.materialIndex = NxMaterialIndex(GetMaterialIndex());
    // Leads from a tree's shape back to this collider.
    capsule.userData = this;
    NxActorDesc actorDesc;
    actorDesc.body = nullptr;
    actorDesc.shapes.pushBack(&capsule);
    int mask = gameObject->GetSupportedMessages();
    // A mask of -1 is not usable as it is and has to be collected from the game object first.
    if (mask == -1)
        mask = gameObject->CollectSupportedMessages();
    actorDesc.group = NxActorGroup(ContactGroupFromMessageMask(mask));

    bool missingReported = false;
    for (const TreeInstance& tree : trees.GetInstances())
    {
        if (tree.index < 0 || size_t(tree.index) >= prototypes.size())
        {
            // One entry per build: a terrain may hold thousands of such trees.
            if (!missingReported)
                ErrorStringObject("Prototype for tree missing.", GetInstanceID());
            missingReported = true;
            continue;
        }
        GameObject* prefab = prototypes[size_t(tree.index)].prefab;
        CapsuleCollider* prefabCapsule = prefab != nullptr ? prefab->GetComponent<CapsuleCollider>() : nullptr;
        if (prefabCapsule == nullptr)
            continue;
        const float width = tree.widthScale, height = tree.heightScale;
        // The SDK's capsule height leaves out the two round caps, so they are subtracted. A prefab
        // capsule of height 4 and radius 0.5, scaled by 2 in height and 1.5 in width, has full
        // height 8, radius 0.75 and height 6.5. When the caps alone exceed the full height, the
        // minimum takes over and the capsule is almost a sphere. The absolute values keep mirrored
        // scales positive.
        const float fullHeight = std::max(std::fabs(prefabCapsule->GetHeight() * height), kMinimumCapsuleSize);
        const float radius = prefabCapsule->GetRadius() * std::fabs(width);
        capsule.height = std::max(fullHeight - 2.0f * radius, kMinimumCapsuleSize);
        capsule.radius = std::max(radius, kMinimumCapsuleSize);
        capsule.group = NxCollisionGroup(prefab->GetLayer());
        const Vector3f& centre = prefabCapsule->GetCenter();
        // Tree positions are fractions of the terrain size: 0.5 on a terrain 200 wide standing at
        // x = 100 gives 200, before the scaled capsule centre is added.
        const Vector3f at(position.x + tree.position.x * size.x + centre.x * width,
                          position.y + tree.position.y * size.y + centre.y * height,
                          position.z + tree.position.z * size.z + centre.z * width);
        actorDesc.globalPose.id();
        actorDesc.globalPose.t = ToNxVec3(at);
        NxActor* actor = scene->createActor(actorDesc);
        // An actor without shapes could not be found again through m_TreeShapes, so it is released
        // at once.
        if (actor != nullptr && actor->getNbShapes() > 0)
            m_TreeShapes.push_back(actor->getShapes()[0]);
        else if (actor != nullptr)
            scene->releaseActor(*actor);
    }
}

void TerrainCollider::Cleanup()
{
    Collider::Cleanup();
    ReleaseTreeColliders();
    m_ColliderNode.RemoveFromList();
}

// Reaches each actor and its scene through the recorded shape, so it does not depend on the
// current scene or terrain data. Each actor was made with a single shape and is therefore released
// once.
void TerrainCollider::ReleaseTreeColliders()
{
    for (NxShape* shape : m_TreeShapes)
    {
        NxActor& actor = shape->getActor();
        actor.getScene().releaseActor(actor);
    }
    m_TreeShapes.clear();
}

void TerrainCollider::TransformChanged(int changeMask)
{
    // The base step runs first, and m_Shape is tested only after it.
    Collider::TransformChanged(changeMask);
    if (m_Shape != nullptr)
        UpdateStaticPose();
}

void TerrainCollider::UpdateStaticPose()
{
    Transform* transform = GetTransformPtr();
    if (m_Shape == nullptr || transform == nullptr)
        return;
    NxMat34 pose;
    pose.t = ToNxVec3(transform->GetPosition());
    m_Shape->setGlobalPose(pose);
}

// Heights are ignored and the result is not clamped: 125 units from the corner of a terrain 500
// wide gives 0.25, and a point beyond the border falls outside 0..1.
bool TerrainCollider::GetTextureCoordinateOfPoint(const Vector3f& point, Vector2f& coordinate)
{
    Transform* transform = GetTransformPtr();
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    coordinate = Vector2f((point.x - position.x) * m_InverseSize.x, (point.z - position.z) * m_InverseSize.z);
    return true;
}
