/*
 * Stores a projector's lens settings, ignored layers and material, and serializes them in two
 * layouts. As both a Behaviour and a CustomRenderable, the class enters and leaves the render
 * manager through the behaviour's update hooks and is drawn through its Render override. Render
 * reads the fields afresh, so a changed lens setting shows at the next draw, while the material's
 * queue is taken at registration.
 */
#pragma once
// Projector: draws its material again on every renderer inside its frustum that the camera sees,
// handing the shader "_Projector", "_ProjectorDistance" and "_ProjectorClip", which map the
// object's vertices into the projector's texture space and its depth range. It is drawn as a custom
// renderable at its material's queue (2000 becomes 2501: after the opaque geometry).

#include <cstdint>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

class Material;

class Projector : public Behaviour, public CustomRenderable
{
    REGISTER_DERIVED_CLASS(Projector, Behaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    Projector(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode) {}
    ~Projector() override;
    static void InitializeClass();
    void Reset() override;

    // The setters store values unchecked. Render divides by the far plane and by far minus near,
    // so callers must keep far non-zero and different from near.
    float GetNearClipPlane() const { return m_NearClipPlane; }
    void SetNearClipPlane(float value) { m_NearClipPlane = value; }
    float GetFarClipPlane() const { return m_FarClipPlane; }
    void SetFarClipPlane(float value) { m_FarClipPlane = value; }
    float GetFieldOfView() const { return m_FieldOfView; }
    void SetFieldOfView(float value) { m_FieldOfView = value; }
    float GetAspectRatio() const { return m_AspectRatio; }
    void SetAspectRatio(float value) { m_AspectRatio = value; }
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool value) { m_Orthographic = value; }
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float value) { m_OrthographicSize = value; }
    // Bit n stands for layer n: a mask of 1 << 8 = 256 keeps layer 8 from receiving the
    // projection.
    uint32_t GetIgnoreLayers() const { return m_IgnoreLayers.m_Bits; }
    void SetIgnoreLayers(uint32_t layers) { m_IgnoreLayers.m_Bits = layers; }
    Material* GetMaterial() const;
    void SetMaterial(Material* material);

    Matrix4x4f GetProjectionMatrix() const;
    // Draws the projection for the render manager's current camera.
    void Render(int queue) override;

protected:
    void RegisterForUpdates() override;
    void UnregisterFromUpdates() override;

private:
    // Reset assigns the same defaults, so a change here belongs there too.
    float m_NearClipPlane = 0.1f;
    float m_FarClipPlane = 100.0f;
    float m_FieldOfView = 60.0f;
    float m_AspectRatio = 1.0f;
    bool m_Orthographic = false;
    // Half the height of the orthographic volume; the perspective case uses the field of view
    // instead.
    float m_OrthographicSize = 10.0f;
    BitField m_IgnoreLayers;
    PPtr<Material> m_Material;
};

template<class TransferFunction>
void Projector::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    // Version 1 nests the lens settings in a viewport struct. They are unpacked into the flat
    // fields, and the early return keeps the version 2 transfers below from running on the old
    // layout.
    if (transfer.IsVersion(1))
    {
        CameraViewport viewport;
        transfer.Transfer(viewport, "m_Viewport");
        m_NearClipPlane = viewport.nearClip;
        m_FarClipPlane = viewport.farClip;
        m_FieldOfView = viewport.fieldOfView;
        m_AspectRatio = viewport.aspect;
        m_Orthographic = viewport.orthographic;
        m_OrthographicSize = viewport.orthographicSize;
        transfer.Transfer(m_Material, "m_Material");
        transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
        return;
    }
    transfer.Transfer(m_NearClipPlane, "m_NearClipPlane", kSettingsFieldFlag);
    transfer.Transfer(m_FarClipPlane, "m_FarClipPlane", kSettingsFieldFlag);
    transfer.Transfer(m_FieldOfView, "m_FieldOfView", kSettingsFieldFlag);
    transfer.Transfer(m_AspectRatio, "m_AspectRatio");
    transfer.Transfer(m_Orthographic, "m_Orthographic");
    // Pads after the one-byte bool so that the next float starts aligned; the place of this call
    // is part of the stored layout.
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "m_OrthographicSize");
    transfer.Transfer(m_Material, "m_Material", kSettingsFieldFlag);
    transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
}
