#pragma once
// Skybox: a camera's own skybox material (class 45), and DrawSkybox, which draws a skybox material
// around a camera as if infinitely far away: a cube scaled to ten times the far plane, centred on
// the camera, with a projection whose far plane is at infinity, so it lies behind everything.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

class Camera;
class Material;

class Skybox : public Behaviour
{
    REGISTER_DERIVED_CLASS(Skybox, Behaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    Skybox(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode) {}

    Material* GetMaterial() const;
    void SetMaterial(Material* material);

protected:
    void RegisterForUpdates() override {}
    void UnregisterFromUpdates() override {}

private:
    PPtr<Material> m_CustomSkybox;
};

template<class TransferFunction>
void Skybox::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_CustomSkybox, "m_CustomSkybox", kSettingsFieldFlag);
}

// A material whose first sub-shader has six passes draws one textured quad per face (face f with
// pass f); any other pass count draws the whole cube per pass with the direction as texture
// coordinate. The device's matrices are as before afterwards.
void DrawSkybox(Material* material, Camera& camera);

// Position (x, y, z) and texture coordinate (u, v) of the six faces' quads: +Z, -Z, +X, -X, +Y, -Y.
extern const float kSkyboxCubeVertices[24][5];
