#pragma once
// Render queues: a camera's visible records become one entry per renderer and material, split at
// queue 2500 into an opaque and a transparent list, and handed to the render path, with the skybox
// drawn between the two. RenderPathContext is the per-camera state every path reads.
//
// The paths that light the scene plug in behind RenderPath: forward and vertex-lit are made with the
// context; a missing deferred path draws forward. UnlitRenderPath draws every entry with its
// material's passes as they are.

#include <cstdint>
#include <memory>
#include <string>

#include "Runtime/Camera/Culler.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

class Camera;
class Material;
class RenderTexture;
class Shader;

// Queues up to this one are opaque.
constexpr int kGeometryQueueIndexMax = 2500;
constexpr int kTransparentQueueIndexMin = 2501;
constexpr int kQueueIndexMax = 5000;

struct RenderQueueEntry
{
    Material* material;
    int16_t queue;
    uint16_t subset;
    int32_t materialIndex;
    int32_t staticBatchIndex;
    // Larger is nearer: minus the squared distance (perspective) or the camera-space z (orthographic).
    float sortDistance;
    // In front of the camera, positive.
    float depth;
    VisibleRecord* visibleRecord;
    Shader* shader;
};

typedef dynamic_array<RenderQueueEntry> RenderQueueEntries;

struct RenderPathContext;

// One way of drawing a list of queue entries.
class RenderPath
{
public:
    virtual ~RenderPath() = default;
    virtual void Run(RenderPathContext& context, RenderQueueEntries& entries, bool opaque) = 0;
};

// Every entry with each pass of its material's first sub-shader, opaque entries grouped by queue and
// material and near to far, transparent ones by queue and far to near.
class UnlitRenderPath : public RenderPath
{
public:
    void Run(RenderPathContext& context, RenderQueueEntries& entries, bool opaque) override;
    // The order the entries are drawn in (indices into the list); exposed for tests.
    static void SortEntries(const RenderQueueEntries& entries, bool opaque, dynamic_array<int>& order);

private:
    dynamic_array<int> m_Order;
};

struct RenderPathContext
{
    static constexpr int kMaxTempTextures = 8;

    RenderPathContext();
    ~RenderPathContext();

    // Stores the camera's matrix, position and projection kind; empties both lists (keeping their
    // storage) and the temporary textures.
    void Setup(Camera& camera, bool skipQueueCallbacks);
    void AddTempTexture(RenderTexture* texture);
    void ReleaseTempTextures();
    // Empties both lists: nothing refers to visible records once a render is over.
    void ClearEntries();

    Camera* camera = nullptr;
    Matrix4x4f worldToCamera;
    Vector3f cameraPosition;
    bool orthographic = false;
    bool skipQueueCallbacks = false;
    int queueRangeStart = 0;
    int queueRangeEnd = kTransparentQueueIndexMin;
    RenderQueueEntries opaqueEntries;
    RenderQueueEntries transparentEntries;
    // The lit paths; an unset deferred path draws forward.
    std::unique_ptr<RenderPath> deferredPath;
    std::unique_ptr<RenderPath> forwardPath;
    std::unique_ptr<RenderPath> vertexLitPath;
    UnlitRenderPath unlitPath;
    RenderTexture* tempTextures[kMaxTempTextures] = {};
    int tempTextureCount = 0;
};

// The whole scene pass of a camera: entries from the visible list, the opaque list by the path, the
// skybox, then the transparent list.
void RunRenderPath(Camera& camera, RenderPathContext& context, int renderingPath, VisibleNodeList& visibleList);
// The path object that draws a list for a rendering path value.
RenderPath& GetRenderPathFor(RenderPathContext& context, int renderingPath, bool opaque);

// Every visible record drawn with the replacement shader's sub-shader chosen by the tag.
void RenderVisibleWithReplacement(VisibleNodeList& visibleList, Shader* shader, const std::string& tag);
