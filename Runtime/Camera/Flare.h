#pragma once
// Lens flares: a Flare asset is a texture cut into cells plus a chain of elements, each a textured
// quad placed on the line from the flare's screen position through the screen centre. A LensFlare
// component shows one at its game object; a camera draws flares when it has an enabled FlareLayer.
// Visibility and drawing belong to the FlareManager.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

class Texture;

struct FlareElement
{
    uint32_t m_ImageIndex = 0;
    float m_Position = 0.0f;
    float m_Size = 0.5f;
    ColorRGBA m_Color{1, 1, 1, 0};
    bool m_UseLightColor = true;
    bool m_Rotate = false;
    bool m_Zoom = true;
    bool m_Fade = true;

    static const char* GetTypeString() { return "FlareElement"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferWithTypeString(m_ImageIndex, "m_ImageIndex", "unsigned int", kSettingsFieldFlag);
        transfer.Transfer(m_Position, "m_Position", kSettingsFieldFlag);
        transfer.Transfer(m_Size, "m_Size", kSettingsFieldFlag);
        transfer.Transfer(m_Color, "m_Color", kSettingsFieldFlag);
        transfer.Transfer(m_UseLightColor, "m_UseLightColor");
        transfer.Transfer(m_Rotate, "m_Rotate");
        transfer.Transfer(m_Zoom, "m_Zoom");
        transfer.Transfer(m_Fade, "m_Fade");
    }
};

// The cell of a texture layout in layout coordinates (v from 0 at the top edge), shrunk by half a
// texel so that bilinear filtering never reaches the neighbouring cell. Indices past the listed
// cells continue the same formulas beyond the texture's edge.
void GetFlareLayoutCell(uint32_t imageIndex, const Vector2f& halfTexel, int layout, Vector2f& outMin, Vector2f& outMax);

class Flare : public NamedObject
{
    REGISTER_DERIVED_CLASS(Flare, NamedObject)
    DECLARE_OBJECT_SERIALIZE()
public:
    Flare(MemoryLabel& label, CreationMode mode) : NamedObject(label, mode) {}
    void Reset() override;
    void AfterLoad(int loadMode) override;

    // The texture holding every element image; null when unset.
    Texture* GetTexture() const;
    void SetTexture(Texture* texture);

    std::vector<FlareElement>& GetElements() { return m_Elements; }
    int GetTextureLayout() const { return m_TextureLayout; }
    void SetTextureLayout(int layout) { m_TextureLayout = layout; }
    bool GetUseFog() const { return m_UseFog; }
    void SetUseFog(bool useFog) { m_UseFog = useFog; }

    // (0.5 / width, 0.5 / height) of the texture, (0, 0) without one; taken on first use after load.
    const Vector2f& GetHalfTexel();

private:
    std::vector<FlareElement> m_Elements{FlareElement()};
    PPtr<Texture> m_FlareTexture;
    int32_t m_TextureLayout = 0;
    bool m_UseFog = true;
    Vector2f m_HalfTexel{-1.0f, -1.0f};
};

template<class TransferFunction>
void Flare::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_FlareTexture, "m_FlareTexture", kSettingsFieldFlag);
    transfer.TransferWithTypeString(m_TextureLayout, "m_TextureLayout", "int", kSettingsFieldFlag);
    transfer.Transfer(m_Elements, "m_Elements", kSettingsFieldFlag);
    transfer.Transfer(m_UseFog, "m_UseFog");
    transfer.Align();
}

class LensFlare : public Behaviour
{
    REGISTER_DERIVED_CLASS(LensFlare, Behaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    LensFlare(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode) {}
    static void InitializeClass();
    void Reset() override;
    void AfterLoad(int loadMode) override;

    Flare* GetFlare() const;
    void SetFlare(Flare* flare);
    float GetBrightness() const { return m_Brightness; }
    void SetBrightness(float brightness);
    const ColorRGBA& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBA& color);
    bool GetDirectional() const { return m_Directional; }
    uint32_t GetIgnoreLayers() const { return m_IgnoreLayers.m_Bits; }
    int GetHandle() const { return m_Handle; }

    // Hands flare, position (the forward axis when directional), brightness, colour and layers to
    // the manager's entry.
    void UpdateFlareEntry();

protected:
    void RegisterForUpdates() override;
    void UnregisterFromUpdates() override;

private:
    PPtr<Flare> m_Flare;
    ColorRGBA m_Color{1, 1, 1, 0};
    float m_Brightness = 1.0f;
    BitField m_IgnoreLayers{6};
    int m_Handle = -1;
    bool m_Directional = false;
};

template<class TransferFunction>
void LensFlare::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Flare, "m_Flare", kSettingsFieldFlag);
    transfer.Transfer(m_Color, "m_Color", kSettingsFieldFlag);
    transfer.Transfer(m_Brightness, "m_Brightness");
    transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
    transfer.Transfer(m_Directional, "m_Directional");
    transfer.Align();
}

// Makes its camera draw flares while enabled.
class FlareLayer : public Behaviour
{
    REGISTER_DERIVED_CLASS(FlareLayer, Behaviour)
public:
    FlareLayer(MemoryLabel& label, CreationMode mode) : Behaviour(label, mode) {}

protected:
    void RegisterForUpdates() override;
    void UnregisterFromUpdates() override;
};
