/*
 * Draws a texture into a pixel rect, as one quad or as a nine-slice. The rect is snapped to whole
 * pixels and split into four positions and four texture coordinates per axis; the grid function
 * writes these as vertices into the device's transient buffer, then draws that buffer for the
 * material's passes. Without a texture, material, device or buffer space the call returns and
 * draws nothing. The default material is created on first use and kept in a static reference.
 */
#include "Runtime/IMGUI/DrawGUITexture.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TransientVertexBuffer.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr int kBuiltinHideFlags = 13;
// Position, colour and the first texture coordinates.
constexpr uint32_t kGUIVertexChannels = 13;

// Written straight into the locked buffer, so its layout has to agree with kGUIVertexChannels;
// change both together.
struct GUIVertex
{
    float x, y, z;
    Color32 color;
    float u, v;
};

float Snap(float v)
{
    return std::floor(v + 0.5f);
}

bool IsPowerOfTwo(int v)
{
    // v & (v - 1) clears the lowest set bit: 8 & 7 is 0, 6 & 5 is 4. Zero would pass without the
    // first test.
    return v > 0 && (v & (v - 1)) == 0;
}

// The nine-slice's 54 indices: two triangles per cell of the 4 x 4 vertex grid.
void WriteGridIndices(uint16_t* indices)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
        {
            // The cell's first vertex; a + 4 lies in the next row. r = 1, c = 2 gives 6, 10, 7 and
            // 7, 10, 11.
            const uint16_t a = uint16_t(4 * r + c);
            *indices++ = a;
            *indices++ = uint16_t(a + 4);
            *indices++ = uint16_t(a + 1);
            *indices++ = uint16_t(a + 1);
            *indices++ = uint16_t(a + 4);
            *indices++ = uint16_t(a + 5);
        }
}

// The texture's coordinate scale, with the share of a non-power-of-two 2D texture's data in its
// allocated size.
}

Vector2f GUITextureScale(const Texture& texture)
{
    Vector2f scale(texture.GetUVScaleX(), texture.GetUVScaleY());
    if (texture.GetDimension() != kTexDim2D)
        return scale;
    const int width = texture.GetDataWidth(), height = texture.GetDataHeight();
    if (IsPowerOfTwo(width) && IsPowerOfTwo(height))
        return scale;
    // 100 data texels in 128 allocated ones scale u by 0.78125, so coordinate 1 ends at the last
    // data texel and not in the padding. An allocated size below 1 leaves the scale alone.
    const int glWidth = texture.GetGLWidth(), glHeight = texture.GetGLHeight();
    scale.x *= glWidth >= 1 ? float(width) / float(glWidth) : 1.0f;
    scale.y *= glHeight >= 1 ? float(height) / float(glHeight) : 1.0f;
    return scale;
}

Material* GetGUITextureMaterial()
{
    static PPtr<Material> cache;
    // A failed lookup is not remembered, so the next call tries again; a reference that no longer
    // resolves leads to a new material.
    if (Material* material = cache.Resolve())
        return material;
    Object* shader = GetBuiltinResourceManager().GetResource(ClassID::Shader, "Internal-GUITexture.shader");
    if (shader == nullptr || !shader->IsDerivedFrom(ClassID::Shader))
        return nullptr;
    Material* material = Material::CreateMaterialFromShader(static_cast<Shader*>(shader), kBuiltinHideFlags);
    cache = PPtr<Material>(material);
    return material;
}

Color32 GUIColorToBytes(const ColorRGBA& color)
{
    // The added 0.5 makes the cast round to nearest: 0.5 becomes 128, while 1.0 gives 255.5 and is
    // cut to 255.
    auto byte = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return Color32(byte(color.r), byte(color.g), byte(color.b), byte(color.a));
}

void DrawGUITexture(const Rectf& r, Texture* texture, const Rectf& source, int left, int right, int top, int bottom,
                    Color32 color, Material* material)
{
    Material* guiTextureMaterial = GetGUITextureMaterial();
    if (texture == nullptr)
    {
        ErrorString("DrawGUITexture: texture is null");
        return;
    }
    if (material == nullptr)
        material = guiTextureMaterial;
    if (material == nullptr || !IsGfxDevicePresent())
        return;
    // color is a by-value copy, so the caller's colour is untouched. DrawGUITextureGrid does not
    // swap: direct callers pass the bytes in device order.
    if (gGraphicsCaps.usesBGRAVertexColors)
        std::swap(color.r, color.b);

    // The edges are snapped, not the size, so rects that share an edge meet without a gap: x 10.4
    // with width 5.3 covers 10 to 16.
    const float x0 = Snap(r.x), x3 = Snap(r.x + r.width);
    const float ya = Snap(r.y + r.height), yb = Snap(r.y);
    const float u0 = source.x, u3 = source.x + source.width;
    const float va = source.y, vb = source.y + source.height;
    const int dataWidth = texture->GetDataWidth(), dataHeight = texture->GetDataHeight();
    const float texelWidth = dataWidth > 0 ? 1.0f / float(dataWidth) : 0.0f;
    const float texelHeight = dataHeight > 0 ? 1.0f / float(dataHeight) : 0.0f;

    const bool sliced = left != 0 || right != 0 || top != 0 || bottom != 0;
    // Borders count screen pixels here and data texels in us: x0 10, x3 110, left 8 and right 4
    // give 10, 18, 106, 110; with 64 data texels and u from 0 to 1, us is 0, 0.125, 0.9375, 1.
    const float xs[4] = {x0, x0 + float(left), x3 - float(right), x3};
    const float us[4] = {u0, u0 + float(left) * texelWidth, u3 - float(right) * texelWidth, u3};
    const float ys[4] = {ya, ya - float(top), yb + float(bottom), yb};
    const float vs[4] = {va, va + float(top) * texelHeight, vb - float(bottom) * texelHeight, vb};
    DrawGUITextureGrid(xs, ys, us, vs, sliced, color, *texture, GUITextureScale(*texture), *material);
}

void DrawGUITextureGrid(const float xs[4], const float ys[4], const float us[4], const float vs[4], bool sliced,
                        Color32 color, Texture& texture, const Vector2f& scale, Material& material)
{
    if (!IsGfxDevicePresent())
        return;
    TransientVertexBuffer* buffer = GetGfxDevice().GetTransientVertexBuffer();
    if (buffer == nullptr)
        return;
    const int vertexCount = sliced ? 16 : 4, indexCount = sliced ? 54 : 6;
    void* vertexMemory = nullptr;
    uint16_t* indices = nullptr;
    if (!buffer->Lock(kGUIVertexChannels, vertexCount, indexCount, kTransientTriangles, &vertexMemory, &indices))
        return;
    GUIVertex* vertices = static_cast<GUIVertex*>(vertexMemory);
    if (!sliced)
    {
        vertices[0] = GUIVertex{xs[0], ys[0], 0.0f, color, us[0], vs[0]};
        vertices[1] = GUIVertex{xs[3], ys[0], 0.0f, color, us[3], vs[0]};
        vertices[2] = GUIVertex{xs[0], ys[3], 0.0f, color, us[0], vs[3]};
        vertices[3] = GUIVertex{xs[3], ys[3], 0.0f, color, us[3], vs[3]};
        const uint16_t quad[] = {0, 2, 1, 1, 2, 3};
        std::copy(quad, quad + 6, indices);
    }
    else
    {
        for (int row = 0; row < 4; row++)
            for (int column = 0; column < 4; column++)
                vertices[4 * row + column] = GUIVertex{xs[column], ys[row], 0.0f, color, us[column], vs[row]};
        WriteGridIndices(indices);
    }
    buffer->Unlock(vertexCount, indexCount);

    static const FastPropertyName mainTex("_MainTex");
    // These values stay in the material after the draw, so a shared material keeps the last
    // texture and scale.
    material.SetTexture(mainTex, &texture);
    material.SetTextureOffset(mainTex, Vector2f(0.0f, 0.0f));
    material.SetTextureScale(mainTex, scale);
    // A pass whose SetPass returns null is skipped. The others reuse the same vertices: 2
    // triangles for the quad, 18 for the grid.
    for (int pass = 0; pass < material.GetPassCount(); pass++)
        if (const ChannelAssigns* channels = material.SetPass(pass))
            buffer->Draw(*channels, indexCount / 3);
}
