/*
 * Draws a text string in screen space and measures the pixel rect it covers. Render and
 * GetScreenRect start alike: GetFontAndMaterial settles what to draw with, SetupLayout copies the
 * element's settings into a temporary TextMeshLayout, and that layout yields quads for one and
 * bounds for the other. Both then place the result by the transform, with m_PixelCorrect choosing
 * between whole-pixel placement and placement scaled in viewport units. No layout is kept between
 * calls, so the setters have nothing to invalidate.
 */
#include "Runtime/IMGUI/GUIText.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshLayout.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/TransientVertexBuffer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(GUIText)
IMPLEMENT_OBJECT_SERIALIZE(GUIText)

namespace
{
// Position and first texture coordinates.
constexpr uint32_t kTextChannels = 9;
// Applied on top of the transform's scale when the text is not pixel correct: at scale 1, one
// layout unit spans 0.05 of the viewport's width or height.
constexpr float kUnscaledTextScale = 0.05f;

Vector3f TransformPosition(GameObject& gameObject)
{
    Transform* transform = gameObject.GetComponent<Transform>();
    return transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

// Falls back to 1 and not 0, since the result is multiplied in and a zero would collapse the text.
Vector3f TransformScale(GameObject& gameObject)
{
    Transform* transform = gameObject.GetComponent<Transform>();
    return transform != nullptr ? transform->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
}

// Factor from layout units back to pixels: a grid scale of 2 gives 0.5, so a layout 30 units wide
// covers 15 pixels. A zero scale counts as 1 to avoid the division.
float InverseGridScale(Font& font)
{
    const float g = font.GetGridPixelScale();
    return g != 0.0f ? 1.0f / g : 1.0f;
}
} // namespace

// Restores the same values as the field initialisers; text, font, material, font size and font
// style are left as they are.
void GUIText::Reset()
{
    GUIElement::Reset();
    m_LineSpacing = 1.0f;
    m_TabSize = 4.0f;
    m_Anchor = 0;
    m_Alignment = 0;
    m_PixelCorrect = true;
    m_PixelOffset = Vector2f(0.0f, 0.0f);
}

void GUIText::SetFont(Font* font)
{
    m_Font = PPtr<Font>(font);
}

void GUIText::SetMaterial(Material* material)
{
    m_Material = PPtr<Material>(material);
}

// The result can still be null, because the built-in font itself may be missing.
Font* GUIText::GetFont() const
{
    if (Font* font = m_Font.Resolve())
        return font;
    return GetBuiltinFont();
}

bool GUIText::GetFontAndMaterial(Font*& font, Material*& material) const
{
    font = m_Font.Resolve();
    material = m_Material.Resolve();
    // The element's own font is asked for its material before the built-in one is considered.
    if (font != nullptr && material == nullptr)
        material = font->GetMaterial().Resolve();
    // A complete pair returns here, so a missing built-in font is neither noticed nor logged for
    // it.
    if (font != nullptr && material != nullptr)
        return true;
    Font* builtin = GetBuiltinFont();
    if (builtin == nullptr)
    {
        PrintLog("Couldn't load default font!\n");
        font = nullptr;
        material = nullptr;
        return false;
    }
    Material* builtinMaterial = builtin->GetMaterial().Resolve();
    if (builtinMaterial == nullptr)
    {
        PrintLog("Couldn't load default font material!\n");
        font = nullptr;
        material = nullptr;
        return false;
    }
    // Each gap is filled separately: a font without a usable material keeps its glyphs and borrows
    // the built-in material, and a material without a font is kept with the built-in font. On the
    // failure paths above both outputs are null.
    if (font == nullptr)
        font = builtin;
    if (material == nullptr)
        material = builtinMaterial;
    return true;
}

// Shared by drawing and measuring, so a setting added here reaches both.
void GUIText::SetupLayout(TextMeshLayout& layout, Font& font) const
{
    layout.SetFont(&font);
    layout.SetText(m_Text);
    layout.offsetZ = 0.0f;
    layout.alignment = m_Alignment;
    layout.anchor = m_Anchor;
    layout.characterSize = (!m_PixelCorrect && !font.IsGridFont()) ? 0.1f : 1.0f;
    layout.lineSpacing = m_LineSpacing;
    // The tab size counts font tab widths, so the default 4 makes a tab four times GetTabWidth.
    layout.tabWidth = font.GetTabWidth() * m_TabSize;
    layout.pixelCorrect = m_PixelCorrect;
    layout.fontSize = m_FontSize;
    layout.fontStyle = m_FontStyle;
}

void GUIText::Render(const Rectf& c)
{
    Font* font = nullptr;
    Material* material = nullptr;
    // The empty test comes first, so an element without text looks up no font and logs nothing.
    if (m_Text.empty() || !GetFontAndMaterial(font, material) || !IsGfxDevicePresent())
        return;
    TextMeshLayout layout;
    SetupLayout(layout, *font);
    // Laid out before the buffer is locked: a dynamic font may rebuild its texture meanwhile.
    const size_t units = layout.text.size();
    // Room for one quad per text unit, the most that can be needed: 10 units reserve 40 vertices
    // and 60 indices. Generate reports how many were really filled.
    std::vector<TextVertex> vertices(units * 4);
    std::vector<uint16_t> indices(units * 6);
    int vertexCount = 0, indexCount = 0;
    AABB bounds;
    layout.Generate(vertices.data(), indices.data(), vertexCount, indexCount, bounds);
    if (vertexCount == 0 || indexCount == 0)
        return;

    GfxDevice& device = GetGfxDevice();
    TransientVertexBuffer* buffer = device.GetTransientVertexBuffer();
    void* vertexMemory = nullptr;
    uint16_t* indexMemory = nullptr;
    // Leaving here is still free of cleanup, because the device matrices are saved only further
    // down.
    if (buffer == nullptr ||
        !buffer->Lock(kTextChannels, vertexCount, indexCount, kTransientTriangles, &vertexMemory, &indexMemory))
        return;
    std::memcpy(vertexMemory, vertices.data(), size_t(vertexCount) * sizeof(TextVertex));
    std::memcpy(indexMemory, indices.data(), size_t(indexCount) * sizeof(uint16_t));
    buffer->Unlock(vertexCount, indexCount);

    DeviceMatrices saved;
    SaveDeviceMatrices(saved);
    const Vector3f p = TransformPosition(GetGameObject());
    Matrix4x4f view;
    if (!m_PixelCorrect)
    {
        Matrix4x4f projection;
        // The projection maps 0 to 1 onto the whole viewport, so the transform's position serves
        // directly as the translation.
        projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
        device.SetProjectionMatrix(projection, true);
        const Vector3f s = TransformScale(GetGameObject());
        view.SetTranslate(Vector3f(p.x, p.y, 0.0f));
        view.ScaleColumns(Vector3f(s.x * kUnscaledTextScale, s.y * kUnscaledTextScale, 1.0f));
    }
    else
    {
        LoadPixelMatrix(Rectf(0.0f, 0.0f, c.width, c.height), device, true, false);
        const float inverse = InverseGridScale(*font);
        // Rounds to whole pixels so that glyphs are not smeared between two: width 800, position
        // 0.5 and offset 0.3 give 400.3, which becomes 400.
        view.SetTranslate(Vector3f(std::floor(c.width * p.x + m_PixelOffset.x + 0.5f),
                                   std::floor(c.height * p.y + m_PixelOffset.y + 0.5f), 0.0f));
        view.ScaleColumns(Vector3f(inverse, inverse, 1.0f));
    }
    device.SetViewMatrix(view);
    device.SetWorldMatrix(Matrix4x4f::identity);
    // A pass for which SetPass gives no channels is skipped. Draw takes triangles, so 12 indices
    // make 4.
    for (int pass = 0; pass < material->GetPassCount(); pass++)
        if (const ChannelAssigns* channels = material->SetPass(pass))
            buffer->Draw(*channels, indexCount / 3);
    RestoreDeviceMatrices(saved);
}

// Needs no graphics device, unlike Render, as it only asks the layout for bounds. Empty text or a
// missing font gives a zero rect.
Rectf GUIText::GetScreenRect(const Rectf& c)
{
    Font* font = nullptr;
    Material* material = nullptr;
    if (m_Text.empty() || !GetFontAndMaterial(font, material))
        return Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    TextMeshLayout layout;
    SetupLayout(layout, *font);
    const AABB bounds = layout.GetBounds();
    const Vector3f centre = bounds.GetCenter(), extent = bounds.GetExtent();
    const Vector3f p = TransformPosition(GetGameObject());
    RenderManager* manager = GetRenderManagerPtr();
    const Rectf window = manager != nullptr ? manager->GetWindowRect() : c;
    if (m_PixelCorrect)
    {
        const float px = std::floor(window.width * p.x + m_PixelOffset.x + 0.5f);
        const float py = std::floor(window.height * p.y + m_PixelOffset.y + 0.5f);
        const float s = InverseGridScale(*font);
        // The extent is half the size, so centre minus extent is the low corner: px 400 with
        // centre.x 20, extent.x 20 and s 1 gives x 400 and width 40.
        return Rectf(px + centre.x * s - extent.x * s, py + centre.y * s - extent.y * s, 2.0f * extent.x * s,
                     2.0f * extent.y * s);
    }
    const Vector3f scale = TransformScale(GetGameObject());
    const float sx = scale.x * kUnscaledTextScale, sy = scale.y * kUnscaledTextScale;
    const float qx = p.x + (c.width != 0.0f ? m_PixelOffset.x / c.width : 0.0f);
    const float qy = p.y + (c.height != 0.0f ? m_PixelOffset.y / c.height : 0.0f);
    // Everything before this is in viewport units and becomes pixels here: extent.x 2 at sx 0.05
    // in a window 800 wide gives a width of 160.
    return Rectf((qx + centre.x * sx - extent.x * sx) * window.width, (qy + centre.y * sy - extent.y * sy) * window.height,
                 2.0f * extent.x * sx * window.width, 2.0f * extent.y * sy * window.height);
}
