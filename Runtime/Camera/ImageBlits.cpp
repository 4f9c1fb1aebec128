/*
 * Draws a source texture over a whole render target through a material's passes. Each blit makes
 * the destination current, binds the source, saves the device matrices and loads an orthographic
 * set-up, then draws one quad per pass and restores the matrices. A source stored upside down is
 * handled by mirroring texture coordinates, while the quad's positions stay the same. The
 * destination remains the active target afterwards.
 */
#include "Runtime/Camera/ImageBlits.h"

#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const FastPropertyName& MainTexName()
{
    static const FastPropertyName name("_MainTex");
    return name;
}

// Makes the destination current, binds the source and loads the full-screen set-up; answers
// whether the source is stored upside down.
bool BeginBlit(Texture* source, RenderTexture* destination, Material& material, DeviceMatrices& saved)
{
    RenderTexture::SetActive(destination);
    bool flipV = false;
    if (source != nullptr)
    {
        // A material without the property is left alone, and so is the bound texture when the
        // source is null.
        if (material.HasProperty(MainTexName()))
            material.SetTexture(MainTexName(), source);
        // A negative vertical texel size marks an image stored upside down.
        flipV = source->GetTexelSizeY() < 0.0f;
    }
    SaveDeviceMatrices(saved);
    LoadFullScreenOrthoMatrix(-1.0f, 100.0f);
    return flipV;
}

// Bottom left, top left, top right, bottom right; also the quad positions in BlitMultiTap.
const float kCorners[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
}

void DrawFullScreenQuad(bool flipV)
{
    GfxDevice& device = GetGfxDevice();
    device.ImmediateBegin(kPrimitiveQuads);
    device.ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
    for (const float* corner : kCorners)
    {
        // With flipV the bottom corners sample v = 1 and the top ones v = 0.
        device.ImmediateTexCoordAllUnits(corner[0], flipV ? 1.0f - corner[1] : corner[1], 0.0f);
        device.ImmediateVertex(corner[0], corner[1], 0.1f);
    }
    device.ImmediateEnd();
}

void BlitWithMaterial(Texture* source, RenderTexture* destination, Material& material, int pass)
{
    DeviceMatrices saved;
    const bool flipV = BeginBlit(source, destination, material, saved);
    const int passCount = material.GetPassCount();
    if (pass == -1)
    {
        for (int i = 0; i < passCount; ++i)
        {
            material.SetPass(i);
            DrawFullScreenQuad(flipV);
        }
    }
    else if (pass >= 0 && pass < passCount)
    {
        material.SetPass(pass);
        DrawFullScreenQuad(flipV);
    }
    else
    {
        // With two passes, 2 and -2 both end here. The target has already been switched, and the
        // matrices are still restored below.
        ErrorString("Invalid pass number for Graphics.Blit");
    }
    RestoreDeviceMatrices(saved);
}

void BlitCopy(Texture* source, RenderTexture* destination)
{
    // Kept as an ID rather than a pointer, so a destroyed material is noticed and built again.
    static InstanceID copyMaterial = 0;
    Material* material = static_cast<Material*>(copyMaterial != 0 ? Object::FindByInstanceID(copyMaterial) : nullptr);
    if (material == nullptr)
    {
        Shader* shader = static_cast<Shader*>(GetBuiltinResourceManager().GetResource(ClassID::Shader, "Internal-BlitCopy.shader"));
        if (shader == nullptr)
        {
            ErrorString("Graphics.Blit: the built-in copy shader is missing");
            return;
        }
        material = Material::CreateMaterialFromShader(shader, 13);
        if (material == nullptr)
            return;
        copyMaterial = material->GetInstanceID();
    }
    BlitWithMaterial(source, destination, *material, -1);
}

void BlitMultiTap(Texture* source, RenderTexture* destination, Material& material, const Vector2f* offsets, int count)
{
    DeviceMatrices saved;
    const bool flipV = BeginBlit(source, destination, material, saved);
    // Converts offsets from texels to texture coordinates: at width 256, an offset of 2 moves u by
    // 0.0078125. Without a source or a size the scale is 0 and every tap samples the corner
    // itself.
    const float texelWidth = source != nullptr && source->GetDataWidth() > 0 ? 1.0f / float(source->GetDataWidth()) : 0.0f;
    const float texelHeight = source != nullptr && source->GetDataHeight() > 0 ? 1.0f / float(source->GetDataHeight()) : 0.0f;
    const float vStart = flipV ? 1.0f : 0.0f;
    const float vEnd = flipV ? 0.0f : 1.0f;
    const float corners[4][2] = {{0.0f, vStart}, {0.0f, vEnd}, {1.0f, vEnd}, {1.0f, vStart}};
    static const FastPropertyName blurOffsets("_BlurOffsets");
    GfxDevice& device = GetGfxDevice();
    for (int pass = 0; pass < material.GetPassCount(); ++pass)
    {
        const Vector2f first = count > 0 ? offsets[0] : Vector2f(0.0f, 0.0f);
        // Set before SetPass so the pass sees it: the first tap's offset in texels, and in the
        // last component the v of the bottom edge, 1 when flipped.
        material.SetColor(blurOffsets, ColorRGBA(first.x, first.y, 0.0f, vStart));
        material.SetPass(pass);
        device.ImmediateBegin(kPrimitiveQuads);
        for (int corner = 0; corner < 4; ++corner)
        {
            for (int tap = 0; tap < count; ++tap)
            {
                // The vertical offset is mirrored with the image. Flipped, with height 100, an
                // offset of 1 at the bottom corner gives v = 1 - 0.01 = 0.99, still one texel
                // upwards in the picture.
                const float dy = flipV ? -offsets[tap].y : offsets[tap].y;
                device.ImmediateTexCoord(tap, corners[corner][0] + texelWidth * offsets[tap].x,
                                         corners[corner][1] + texelHeight * dy, 0.0f);
            }
            // The vertex comes after its texture coordinates, because it takes the values current
            // at that moment.
            device.ImmediateVertex(kCorners[corner][0], kCorners[corner][1], 0.1f);
        }
        device.ImmediateEnd();
    }
    RestoreDeviceMatrices(saved);
}
