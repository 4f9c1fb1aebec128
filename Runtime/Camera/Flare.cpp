/*
 * Computes texture cells for flare images and mirrors lens flare components into the flare
 * manager. A LensFlare holds an entry index from registration until unregistration, with -1
 * meaning none; while it has one, setters, loading and transform changes push the whole state
 * through UpdateFlareEntry. Flare caches half a texel of its texture and discards it when the
 * texture is set or the asset is loaded. FlareLayer adds or removes its game object's camera.
 */
#include "Runtime/Camera/Flare.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(Flare)
IMPLEMENT_OBJECT_SERIALIZE(Flare)
IMPLEMENT_CLASS_HAS_INIT(LensFlare)
IMPLEMENT_OBJECT_SERIALIZE(LensFlare)
IMPLEMENT_CLASS(FlareLayer)

namespace
{
// Registered for LensFlare receivers, which makes the static_cast valid. Without an entry there is
// nothing to move: registration reads the transform itself.
void HandleFlareTransformChanged(Object* receiver, int, const MessagePayload&)
{
    LensFlare& lensFlare = *static_cast<LensFlare*>(receiver);
    if (lensFlare.GetHandle() != -1)
        lensFlare.UpdateFlareEntry();
}

void SetCell(float minU, float minV, float sizeU, float sizeV, const Vector2f& insetMin, const Vector2f& halfTexel,
             Vector2f& outMin, Vector2f& outMax)
{
    outMin = Vector2f(minU + insetMin.x, minV + insetMin.y);
    outMax = Vector2f(minU + sizeU - halfTexel.x, minV + sizeV - halfTexel.y);
}
} // namespace

void GetFlareLayoutCell(uint32_t imageIndex, const Vector2f& halfTexel, int layout, Vector2f& outMin, Vector2f& outMax)
{
    const Vector2f none(0.0f, 0.0f);
    if (layout == 0)
    {
        if (imageIndex == 0)
            return SetCell(0.0f, 0.0f, 1.0f, 0.5f, halfTexel, halfTexel, outMin, outMax);
        // Images 1 to 4 fill the lower half in two columns: image 4 has k = 3 and starts at (0.5,
        // 0.75) before the inset.
        const uint32_t k = imageIndex - 1;
        return SetCell(0.5f * float(k % 2), 0.5f + 0.25f * float(k / 2), 0.5f, 0.25f, halfTexel, halfTexel, outMin,
                       outMax);
    }
    if (layout == 1)
    {
        // The three large cells keep their top-left corner on the texel edge.
        if (imageIndex == 0)
            return SetCell(0.0f, 0.0f, 1.0f, 0.5f, none, halfTexel, outMin, outMax);
        if (imageIndex <= 2)
            return SetCell(0.0f, 0.5f + 0.25f * float(imageIndex - 1), 0.5f, 0.25f, none, halfTexel, outMin, outMax);
        // Small cells fill the lower right quarter in two columns of four: image 6 has k = 3 and
        // starts at (0.75, 0.625) before the inset.
        const uint32_t k = imageIndex - 3;
        return SetCell(0.5f + 0.25f * float(k % 2), 0.5f + 0.125f * float(k / 2), 0.25f, 0.125f, halfTexel, halfTexel,
                       outMin, outMax);
    }
    // Grids of n x n cells. Layouts below 2 other than 0 and 1 do not occur in assets; keep n at
    // least 1 so that a bad value cannot divide by zero.
    const uint32_t n = layout >= 2 ? uint32_t(layout - 1) : 1u;
    // Layout 4 gives n = 3, so image 5 lies in column 2, row 1 and starts at (2/3, 1/3) before the
    // inset.
    const float size = 1.0f / float(n);
    SetCell(float(imageIndex % n) * size, float(imageIndex / n) * size, size, size, halfTexel, halfTexel, outMin,
            outMax);
}

// --- Flare -------------------------------------------------------------------------------------------------

void Flare::Reset()
{
    Super::Reset();
    m_Elements.assign(1, FlareElement());
    m_TextureLayout = 0;
    m_UseFog = true;
}

void Flare::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    // (-1, -1) marks the value as not yet taken; loading may have brought another texture.
    m_HalfTexel = Vector2f(-1.0f, -1.0f);
}

Texture* Flare::GetTexture() const
{
    return m_FlareTexture.Resolve();
}

void Flare::SetTexture(Texture* texture)
{
    m_FlareTexture = texture;
    m_HalfTexel = Vector2f(-1.0f, -1.0f);
}

// The result for a missing texture, (0, 0), is cached too and stays until SetTexture or AfterLoad.
const Vector2f& Flare::GetHalfTexel()
{
    if (m_HalfTexel.x == -1.0f && m_HalfTexel.y == -1.0f)
    {
        const Texture* texture = GetTexture();
        m_HalfTexel = texture != nullptr ? Vector2f(0.5f * texture->GetTexelSizeX(), 0.5f * texture->GetTexelSizeY())
                                         : Vector2f(0.0f, 0.0f);
    }
    return m_HalfTexel;
}

// --- LensFlare ---------------------------------------------------------------------------------------------

void LensFlare::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(ClassID::LensFlare, kOnTransformChanged, &HandleFlareTransformChanged,
                                                MessageIdentifier::kIntParameter);
}

void LensFlare::Reset()
{
    Super::Reset();
    m_Color = ColorRGBA(1, 1, 1, 0);
    m_Brightness = 1.0f;
    m_Directional = false;
    m_IgnoreLayers.m_Bits = 6;
}

void LensFlare::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    // Loading writes the members without the setters, so a held entry is refreshed here when bit 0
    // of loadMode is clear.
    if ((loadMode & 1) == 0 && m_Handle != -1)
        UpdateFlareEntry();
}

Flare* LensFlare::GetFlare() const
{
    return m_Flare.Resolve();
}

void LensFlare::SetFlare(Flare* flare)
{
    m_Flare = flare;
    if (m_Handle != -1)
        UpdateFlareEntry();
}

void LensFlare::SetBrightness(float brightness)
{
    m_Brightness = brightness;
    if (m_Handle != -1)
        UpdateFlareEntry();
}

void LensFlare::SetColor(const ColorRGBA& color)
{
    m_Color = color;
    if (m_Handle != -1)
        UpdateFlareEntry();
}

void LensFlare::RegisterForUpdates()
{
    // The handle must be set first, as UpdateFlareEntry writes to that index. A reused entry still
    // carries its former owner's values until then.
    m_Handle = GetFlareManager().AddFlare();
    UpdateFlareEntry();
}

void LensFlare::UnregisterFromUpdates()
{
    GetFlareManager().DeleteFlare(m_Handle);
    // The manager may give the index to another flare, which a stale handle would overwrite.
    m_Handle = -1;
}

void LensFlare::UpdateFlareEntry()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    Transform* transform = gameObject->GetComponent<Transform>();
    Vector3f position(0, 0, 0);
    if (transform != nullptr)
        position = m_Directional ? transform->TransformDirection(Vector3f(0, 0, 1)) : transform->GetPosition();
    // Masking the layer with 31 keeps the shift in range; layer 8 gives 256.
    GetFlareManager().UpdateFlare(m_Handle, GetFlare(), position, m_Directional, m_Brightness, m_Color,
                                  int(1u << (gameObject->GetLayer() & 31)), int(m_IgnoreLayers.m_Bits));
}

// --- FlareLayer --------------------------------------------------------------------------------------------

void FlareLayer::RegisterForUpdates()
{
    // The camera is looked up on the same game object; without one nothing is registered.
    GameObject* gameObject = GetGameObjectPtr();
    if (Camera* camera = gameObject != nullptr ? gameObject->GetComponent<Camera>() : nullptr)
        GetFlareManager().AddCamera(*camera);
}

void FlareLayer::UnregisterFromUpdates()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (Camera* camera = gameObject != nullptr ? gameObject->GetComponent<Camera>() : nullptr)
        GetFlareManager().RemoveCamera(*camera);
}
