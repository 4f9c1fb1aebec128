#pragma once
// BaseRenderer: the part of every drawable thing that the render paths reach. It carries the
// renderer's entry in the scene (SceneNode), its lightmap data and its shadow flags, and the
// virtual operations that draw a sub-set, report bounds and matrices and list materials.
// SceneNode and VisibleRecord are the culling records that the scene keeps for each renderer.

#include <cstdint>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/IntrusiveList.h"

class BaseRenderer;
class ChannelAssigns;
class Material;
struct VisibleRecord;

// Which renderer class a BaseRenderer belongs to (the constructor argument of each class).
enum RendererType
{
    kRendererUnknown = 0,
    kRendererMesh = 1,
    kRendererSkinnedMesh = 2,
    kRendererCloth = 3,
    kRendererParticle = 4,
    kRendererTrail = 5,
    kRendererLine = 6,
    kRendererIntermediate = 7,
};

// Lightmap index values: 0 to 253 select a lightmap, 254 is kept but not lightmapped, 255 is none.
constexpr uint8_t kLightmapIndexNotLightmapped = 254;
constexpr uint8_t kLightmapIndexNone = 255;

struct SceneNodeArrays;

// A renderer's entry in the scene's node lists.
struct SceneNode
{
    SceneNode() = default;
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;

    // World bounds, refreshed from BaseRenderer::GetWorldAABB when the scene adds or updates it.
    AABB worldAABB;
    // Present while the last culling found the renderer visible.
    VisibleRecord* visibleRecord = nullptr;
    BaseRenderer* renderer = nullptr;
    // The game object's layer, 0 to 31.
    int32_t layer = 0;
    // Membership of one of the scene's node lists; the owner is this node.
    OwnedListNode<SceneNode> listNode{this};
    // Index in the scene's PVS node array, -1 when the node has none.
    int32_t pvsIndex = -1;
    // The culling arrays of the scene list the node is linked in, and the node's index in them.
    SceneNodeArrays* walkArrays = nullptr;
    int32_t walkIndex = -1;

    bool IsLinked() const { return listNode.IsInList(); }
};

// A renderer found visible by a culling; pooled by the scene.
struct VisibleRecord
{
    enum Flags
    {
        kBeingRemoved = 2,      // the renderer leaves the scene: no invisible call
        kMatrixOutOfDate = 4,
        kBoundsOutOfDate = 8,
    };

    Matrix4x4f worldMatrix;
    float invScale;
    AABB bounds;
    SceneNode* node;
    uint16_t flags;
    // Low 16 bits of the frame of the last culling that found the node visible.
    uint16_t lastVisibleFrame;
    // Non-zero when the game object handles "OnWillRenderObject".
    uint16_t willRenderObject;
    // Scale kind and negative-scale bit of the world matrix.
    uint16_t transformType;
};

// Bit 4 of a game object's supported-messages mask asks for "OnWillRenderObject" (the mask script
// components report).
constexpr int kSupportsWillRenderObject = 1 << 4;

class BaseRenderer
{
public:
    explicit BaseRenderer(RendererType type);
    BaseRenderer(const BaseRenderer&) = delete;
    BaseRenderer& operator=(const BaseRenderer&) = delete;
    // Unlinks the scene node.
    virtual ~BaseRenderer();

    // Draws one sub-set with the vertex channels the current pass reads.
    virtual void Render(int subsetIndex, const ChannelAssigns& channels) = 0;
    // Applies per-renderer property overrides for the material at the index; false without any.
    virtual bool ApplyCustomProperties(int materialIndex) = 0;
    virtual void GetWorldMatrixAndInverse(Matrix4x4f& world, Matrix4x4f& inverse) = 0;
    virtual void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) = 0;
    virtual void GetWorldMatrix(Matrix4x4f& matrix) = 0;
    virtual void GetWorldAABB(AABB& result) = 0;
    // Bounds in the render transform's space.
    virtual void GetLocalAABB(AABB& result) = 0;
    // Fills a visible record: flag 4 the matrix and transform type, flag 8 the bounds.
    virtual void UpdateTransformInfo(VisibleRecord& record, int flags) = 0;
    virtual void BecameVisible() = 0;
    virtual void BecameInvisible() = 0;
    virtual int GetLayer() = 0;
    virtual int GetMaterialCount() = 0;
    virtual PPtr<Material> GetMaterial(int index) = 0;
    // The sub-set drawn with the material at the index.
    virtual int GetSubsetIndex(int index) { return index; }
    // 0: not statically batched.
    virtual int GetStaticBatchIndex() { return 0; }

    RendererType GetRendererType() const { return RendererType(m_RendererType); }

    // True while the renderer has a visible record: the last culling found it visible.
    bool IsVisibleInScene() const { return m_SceneNode.visibleRecord != nullptr; }
    // Takes the node out of the scene; a renderer that was visible then becomes invisible.
    void RemoveFromScene();

    SceneNode& GetSceneNode() { return m_SceneNode; }
    const SceneNode& GetSceneNode() const { return m_SceneNode; }

    // --- Lightmap and shadows ----------------------------------------------------------------
    // 255 is reported as -1.
    int GetLightmapIndexSigned() const { return m_LightmapIndex == kLightmapIndexNone ? -1 : int(m_LightmapIndex); }
    int GetLightmapIndex() const { return m_LightmapIndex; }
    // -1 is stored as 255; 0 to 255 as they are; anything else as 255 with an error.
    void SetLightmapIndex(int index);
    bool IsLightmapped() const
    {
        return m_LightmapIndex != kLightmapIndexNone && m_LightmapIndex != kLightmapIndexNotLightmapped;
    }
    bool HasLightmapIndex() const { return m_LightmapIndex != kLightmapIndexNone; }
    const Vector4f& GetLightmapTilingOffset() const { return m_LightmapTilingOffset; }
    void SetLightmapTilingOffset(const Vector4f& value) { m_LightmapTilingOffset = value; }

    bool GetCastShadows() const { return m_CastShadows; }
    void SetCastShadows(bool cast) { m_CastShadows = cast; }
    bool GetReceiveShadows() const { return m_ReceiveShadows; }
    void SetReceiveShadows(bool receive) { m_ReceiveShadows = receive; }

protected:
    SceneNode m_SceneNode;
    Vector4f m_LightmapTilingOffset;
    uint8_t m_RendererType;
    uint8_t m_LightmapIndex;
    bool m_CastShadows;
    bool m_ReceiveShadows;
};
