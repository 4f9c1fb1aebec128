#pragma once
// TrailRenderer: a ribbon behind a moving game object. Each update records the object's world
// position when it moved far enough from the newest point, stamps it with the game time and drops
// points older than the trail's lifetime; the points are drawn newest first as one camera-facing
// strip, width from the start to the end width and colour along five keys. With autodestruct on,
// the game object is destroyed once the trail has run out.

#include <deque>

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Misc/LineBuilder.h"

class TrailRenderer : public Renderer
{
    REGISTER_DERIVED_CLASS(TrailRenderer, Renderer)
    DECLARE_OBJECT_SERIALIZE()
public:
    TrailRenderer(MemoryLabel& label, CreationMode mode);

    // Registers the "OnTransformChanged" handler of class 96.
    static void InitializeClass();
    static void CleanupClass() {}

    void Reset() override;
    // Expiry, recording and visibility; puts the renderer back on the update list.
    void UpdateSceneRegistration() override;
    void Render(int subsetIndex, const ChannelAssigns& channels) override;
    void GetWorldAABB(AABB& result) override { result = m_Bounds; }
    void GetLocalAABB(AABB& result) override;

    // The ribbon for a world-to-camera matrix: 2 vertices per point into out; false with fewer than
    // two points. Recomputes the bounds.
    bool BuildStrip(const Matrix4x4f& worldToCamera, LineVertex* out);
    void OnTransformChanged(int changeMask);

    float GetTime() const { return m_Time; }
    void SetTime(float time) { m_Time = time; }
    float GetStartWidth() const { return m_Parameters.startWidth; }
    void SetStartWidth(float width) { m_Parameters.startWidth = width; }
    float GetEndWidth() const { return m_Parameters.endWidth; }
    void SetEndWidth(float width) { m_Parameters.endWidth = width; }
    bool GetAutodestruct() const { return m_AutodestructState != 0; }
    void SetAutodestruct(bool on) { m_AutodestructState = on ? 1 : 0; }
    int GetAutodestructState() const { return m_AutodestructState; }
    const std::deque<Vector3f>& GetPoints() const { return m_Points; }

    float m_MinVertexDistance = 0.1f;
    Color32 m_Colors[5];

private:
    bool m_Moved = true;
    LineParameters m_Parameters;
    std::deque<Vector3f> m_Points; // newest first
    std::deque<float> m_Times;
    float m_Time = 5.0f;
    AABB m_Bounds;
    int32_t m_AutodestructState = 0;

    struct Gradient
    {
        Color32* colors;
        static const char* GetTypeString() { return "Gradient"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            static const char* const kNames[5] = {"m_Color[0]", "m_Color[1]", "m_Color[2]", "m_Color[3]", "m_Color[4]"};
            for (int i = 0; i < 5; i++)
                transfer.Transfer(colors[i], kNames[i]);
        }
    };
};

template<class TransferFunction>
void TrailRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Time, "m_Time", 0x800);
    transfer.Transfer(m_Parameters.startWidth, "m_StartWidth", 0x800);
    transfer.Transfer(m_Parameters.endWidth, "m_EndWidth", 0x800);
    Gradient gradient{m_Colors};
    transfer.Transfer(gradient, "m_Colors", 0x800);
    transfer.Transfer(m_MinVertexDistance, "m_MinVertexDistance");
    bool autodestruct = m_AutodestructState != 0;
    transfer.Transfer(autodestruct, "m_Autodestruct");
    if (transfer.IsReading())
    {
        if (!autodestruct)
            m_AutodestructState = 0;
        else if (m_AutodestructState == 0)
            m_AutodestructState = 1;
    }
}
