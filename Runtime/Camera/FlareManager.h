#pragma once
// The flare manager holds every flare shown in the scene (LensFlare components and lights with a
// flare) and, for each camera with a FlareLayer, how visible each flare is. A flare is visible when
// it is on screen and no collider lies between it and the camera; visibility fades in over a third
// of a second and out over two thirds rather than switching.

#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class ChannelAssigns;
class Flare;

struct FlareEntry
{
    ColorRGBA color;
    Vector3f position;      // for a directional flare: the owner's forward direction
    InstanceID flare = 0;
    int32_t layerMask = -1;
    int32_t ignoreLayers = -1;
    float brightness = 0.0f;
    bool directional = false;
    bool used = true;
};

class FlareManager
{
public:
    // Reuses the first unused entry, else appends one; its visibility starts at 0 in every camera.
    int AddFlare();
    // Unknown indices are ignored.
    void UpdateFlare(int index, Flare* flare, const Vector3f& position, bool directional, float brightness,
                     const ColorRGBA& color, int layerMask, int ignoreLayers);
    // The entry stays (with its visibility) until reused.
    void DeleteFlare(int index);

    // Keeps existing values; new entries start hidden.
    void AddCamera(Camera& camera);
    void RemoveCamera(Camera& camera);

    // Fades each flare's visibility for the camera towards on-screen-and-unoccluded.
    void UpdateVisibility(Camera& camera);
    // Draws the flares of the render manager's current camera (after its scene).
    void RenderFlares();

    const std::vector<FlareEntry>& GetEntries() const { return m_Entries; }
    // Null for a camera without a FlareLayer.
    const std::vector<float>* GetVisibility(Camera& camera) const;

private:
    void RenderFlare(Flare& flare, const Vector3f& cameraSpacePosition, float brightness, const FlareEntry& entry,
                     const ChannelAssigns& channels);

    std::map<Camera*, std::vector<float>> m_Visibility;
    std::vector<FlareEntry> m_Entries;
};

// The one flare manager of the player, made on first use; also makes the shared flare material
// from the built-in "Internal-Flare.shader" when it does not exist yet.
FlareManager& GetFlareManager();
