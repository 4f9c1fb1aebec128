#pragma once
// The imposter atlas of a terrain's trees: a render texture 256 texels high with one cell per tree
// prototype, into which every prototype is drawn from the viewing angle of the camera, so that far
// trees can be drawn as camera-facing quads textured from it. It is drawn again only when the
// camera's pitch or yaw changes by a tenth of a degree or more.

#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"

class Camera;
class GameObject;
class RenderTexture;
class TreeDatabase;

class TreeImposter
{
public:
    static constexpr int kCellHeight = 256;
    static constexpr int kMaxAtlasWidth = 2048;

    // With render textures: the atlas, its cells (one per prototype of the database) and a disabled
    // orthographic camera drawing into it.
    explicit TreeImposter(const TreeDatabase& database);
    // Deletes the camera's game object and the atlas.
    ~TreeImposter();
    TreeImposter(const TreeImposter&) = delete;
    TreeImposter& operator=(const TreeImposter&) = delete;

    // The atlas width for the prototypes' aspect ratios: the power of two nearest the summed cell
    // widths (each 1 + 256 x min(aspect, 1)), the higher one on a tie, at most 2048.
    static int CalculateAtlasWidth(const std::vector<float>& aspects);

    bool IsSupported() const { return m_Supported; }
    // Null without render textures (or once something else deleted it).
    RenderTexture* GetAtlas() const;
    // Prototype i's cell in atlas coordinates (0..1); an empty rectangle for another index.
    Rectf GetCell(int prototype) const;
    // Draws every prototype again when the camera's pitch or yaw moved, or after Invalidate.
    void UpdateImposters(Camera& camera, const TreeDatabase& database);
    void Invalidate();
    // The tilt of the last capture: 1 - cos(pitch), and the squash factor (0 below 40 degrees up or
    // down, rising smoothly to 1 at 90, at least 0.1). Before any capture the pitch counts as 0.
    void GetBillboardTilt(float& oneMinusCosPitch, float& squash) const;
    const Matrix4x4f& GetCameraToWorldAtCapture() const { return m_CameraToWorld; }
    float GetLastPitch() const { return m_LastPitch; }
    float GetLastYaw() const { return m_LastYaw; }

private:
    Camera* GetCamera() const;
    void RenderPrototype(Camera& camera, const TreeDatabase& database, int index);

    std::vector<Rectf> m_Cells;
    // By reference: a scene clean-up may delete hidden objects before the imposter goes.
    PPtr<GameObject> m_CameraObject;
    PPtr<RenderTexture> m_Atlas;
    bool m_Supported = false;
    float m_LastPitch;
    float m_LastYaw;
    Matrix4x4f m_CameraToWorld;
};

// b - a wrapped into (-pi, pi].
float DeltaAngleRadians(float a, float b);
