#pragma once
// The vertex-lit path: one list of queue entries drawn with fixed-function device lights from the
// light manager's vertex lights, lightmaps through the fixed-function stages, no real-time
// shadows. Consecutive items whose draw state matches the previous one skip the lightmap, light
// and pass set-up and only draw.

#include <cstdint>

#include "Runtime/Camera/ForwardRenderPath.h"

struct VertexLitDrawState
{
    int transformType = -1;
    float invScale = 0.0f;
    Material* material = nullptr;
    Shader* shader = nullptr;
    int subShaderIndex = -1;
    int passIndex = -1;
    const VertexLightList* lights = nullptr;
    int lightmapIndex = -1;
    Vector4f lightmapST{0, 0, 0, 0};
};

bool SameLightList(const VertexLightList* a, const VertexLightList* b);
bool SameVertexLitDrawState(const VertexLitDrawState& a, const VertexLitDrawState& b);

class VertexLitRenderPath : public RenderPath
{
public:
    VertexLitRenderPath();

    void Run(RenderPathContext& context, RenderQueueEntries& entries, bool opaque) override;

    // Inspection for tests: the items of the last run in draw order.
    const dynamic_array<RenderPassItem>& GetPassItems() const { return m_Items; }

private:
    void DrawPassItems();

    RenderPathContext* m_Context = nullptr;
    RenderQueueEntries* m_Entries = nullptr;
    dynamic_array<ForwardObjectRecord> m_Objects;
    LightListBuffer m_LightLists;
    LightListBuffer m_Scratch;
    dynamic_array<RenderPassItem> m_Items;
    QueueCallbackWalker m_Callbacks;
    DynamicBatcher m_Batcher;
};

// Lightmapped in the vertex-lit sense: the index names one of the lightmap settings' lightmaps and
// that lightmap's texture reference is set.
bool IsVertexLitLightmapped(const BaseRenderer& renderer);
