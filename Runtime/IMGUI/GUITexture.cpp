/*
 * Draws a tinted texture as a nine-slice over a pixel rect. Render sets a pixel projection with
 * identity view and world matrices, takes the rect from GetScreenRect, passes it to Draw and
 * restores the matrices. Draw sets no matrices itself, so anyone calling it directly must have a
 * matching pixel projection in place.
 */
#include "Runtime/IMGUI/GUITexture.h"

#include <cmath>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/IMGUI/DrawGUITexture.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"

IMPLEMENT_CLASS(GUITexture)
IMPLEMENT_OBJECT_SERIALIZE(GUITexture)

void GUITexture::Reset()
{
    GUIElement::Reset();
    m_Color = ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f);
    m_PixelInset = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    m_LeftBorder = m_RightBorder = m_TopBorder = m_BottomBorder = 0;
}

Texture* GUITexture::GetTexture() const
{
    return m_Texture.Resolve();
}

void GUITexture::SetTexture(Texture* texture)
{
    m_Texture = PPtr<Texture>(texture);
}

Rectf GUITexture::GetScreenRect(const Rectf& c)
{
    Transform* transform = GetGameObject().GetComponent<Transform>();
    const Vector3f p = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    const Vector3f s = transform != nullptr ? transform->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
    // With position 0.5, scale 0.2, width 1000 and an inset of x 10 and width -20, the left edge
    // is 410 and the right edge 590, so the rect is 180 wide.
    const float x = (p.x - s.x * 0.5f) * c.width + m_PixelInset.x;
    // The inset's width adds to the scaled size, so a transform scale of 0 leaves a rect of
    // exactly the inset's pixel size.
    const float right = (p.x + s.x * 0.5f) * c.width + m_PixelInset.x + m_PixelInset.width;
    const float y = (p.y - s.y * 0.5f) * c.height + m_PixelInset.y;
    const float top = (p.y + s.y * 0.5f) * c.height + m_PixelInset.y + m_PixelInset.height;
    return Rectf(x, y, right - x, top - y);
}

void GUITexture::Render(const Rectf& c)
{
    // Tested before the matrices are saved, so this exit has nothing to restore.
    if (GetTexture() == nullptr || !IsGfxDevicePresent())
        return;
    GfxDevice& device = GetGfxDevice();
    DeviceMatrices saved;
    SaveDeviceMatrices(saved);
    Matrix4x4f projection;
    SetPixelOrthoMatrix(Rectf(0.0f, 0.0f, c.width, c.height), projection);
    device.SetProjectionMatrix(projection, true);
    device.SetViewMatrix(Matrix4x4f::identity);
    device.SetWorldMatrix(Matrix4x4f::identity);
    Draw(GetScreenRect(c));
    RestoreDeviceMatrices(saved);
}

void GUITexture::Draw(const Rectf& r)
{
    Texture* texture = GetTexture();
    Material* material = GetGUITextureMaterial();
    if (texture == nullptr || material == nullptr)
        return;
    Color32 color = GUIColorToBytes(m_Color);
    if (gGraphicsCaps.usesBGRAVertexColors)
        std::swap(color.r, color.b);
    // Both edges are rounded, not the width, so rects that share an edge still meet: x 10.4 and
    // width 20.3 give edges 10 and 31.
    const float x0 = std::floor(r.x + 0.5f), x3 = std::floor(r.x + r.width + 0.5f);
    const float y0 = std::floor(r.y + 0.5f), y3 = std::floor(r.y + r.height + 0.5f);
    const int width = texture->GetDataWidth(), height = texture->GetDataHeight();
    // A texture without a size gets 0 here in place of a division by zero.
    const float tw = width > 0 ? 1.0f / float(width) : 0.0f, th = height > 0 ? 1.0f / float(height) : 0.0f;
    // Borders are screen pixels here and texels in the coordinates below, which keeps them
    // unstretched: a left border of 8 on a texture 64 wide ends 8 pixels in, at u 0.125.
    const float xs[4] = {x0, x0 + float(m_LeftBorder), x3 - float(m_RightBorder), x3};
    const float us[4] = {0.0f, float(m_LeftBorder) * tw, 1.0f - float(m_RightBorder) * tw, 1.0f};
    // The bottom border comes first because y runs upward.
    const float ys[4] = {y0, y0 + float(m_BottomBorder), y3 - float(m_TopBorder), y3};
    const float vs[4] = {0.0f, float(m_BottomBorder) * th, 1.0f - float(m_TopBorder) * th, 1.0f};
    // The nine-slice is built even without borders.
    DrawGUITextureGrid(xs, ys, us, vs, true, color, *texture, GUITextureScale(*texture), *material);
}
