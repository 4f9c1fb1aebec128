#pragma once
// LineRenderer: a polyline through a list of points (world space, or local to the game object)
// drawn as one camera-facing strip whose width and colour run from a start to an end value. The
// strip is rebuilt in camera space for every draw, straight into the device's transient buffer.

#include <functional>
#include <vector>

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Misc/LineBuilder.h"

// Draws a strip of 2 x pointCount camera-space vertices that `build` writes for the current camera's
// world-to-camera matrix (the view matrix is identity for the draw and restored after). Nothing is
// drawn without a current camera or fewer than two points. Line and trail renderers draw this way.
void DrawCameraSpaceLineStrip(int pointCount, const ChannelAssigns& channels,
                              const std::function<void(const Matrix4x4f& worldToCamera, LineVertex* out)>& build);

class LineRenderer : public Renderer
{
    REGISTER_DERIVED_CLASS(LineRenderer, Renderer)
    DECLARE_OBJECT_SERIALIZE()
public:
    LineRenderer(MemoryLabel& label, CreationMode mode);

    // Registers the former name of m_UseWorldSpace.
    static void InitializeClass();
    static void CleanupClass() {}

    void AfterLoad(int loadMode) override;
    void Reset() override;
    void UpdateSceneRegistration() override;
    void Render(int subsetIndex, const ChannelAssigns& channels) override;
    void GetWorldAABB(AABB& result) override;
    void GetLocalAABB(AABB& result) override;

    // An index outside the points logs an error and stores nothing.
    void SetPosition(int index, const Vector3f& position);
    // Points added keep (0, 0, 0) until set; a negative count empties the line.
    void SetVertexCount(int count);
    void SetUseWorldSpace(bool worldSpace);
    bool GetUseWorldSpace() const { return m_UseWorldSpace; }
    void SetWidth(float start, float end);
    void SetColors(const ColorRGBA& start, const ColorRGBA& end);
    const std::vector<Vector3f>& GetPositions() const { return m_Positions; }
    const LineParameters& GetParameters() const { return m_Parameters; }
    bool IsGeometryChanged() const { return m_GeometryChanged; }

    // The strip for a world-to-camera matrix: 2 vertices per point into out; false with fewer
    // than two points.
    bool BuildStrip(const Matrix4x4f& worldToCamera, LineVertex* out);

private:
    // The points in world space.
    void GetWorldPoints(Vector3f* out);

    bool m_GeometryChanged = false;
    bool m_UseWorldSpace = true;
    LineParameters m_Parameters;
    std::vector<Vector3f> m_Positions;
};

template<class TransferFunction>
void LineRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Positions, "m_Positions", 0x800);
    transfer.Transfer(m_Parameters, "m_Parameters", 0x800);
    transfer.Transfer(m_UseWorldSpace, "m_UseWorldSpace");
}
