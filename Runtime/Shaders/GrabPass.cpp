#include "Runtime/Shaders/GrabPass.h"

#include <cmath>
#include <utility>
#include <vector>

#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"

namespace
{
GrabPass::CameraViewQuery gCameraViewQuery = nullptr;

// Textures are kept by instance ID: a texture destroyed behind the grab state's back (the pool
// emptied without ForgetGrabTextures) is then simply gone, never a dangling pointer.
InstanceID gUnnamedTexture = 0;
std::vector<std::pair<FastPropertyName, InstanceID>> gNamedTextures;

RenderTexture* FindTexture(InstanceID id)
{
    Object* object = id != 0 ? Object::FindByInstanceID(id) : nullptr;
    return object != nullptr && object->IsDerivedFrom(ClassID::RenderTexture) ? static_cast<RenderTexture*>(object) : nullptr;
}

void ReleaseToPool(InstanceID id)
{
    RenderTexture* texture = FindTexture(id);
    if (texture != nullptr && GetRenderBufferManagerPtr() != nullptr)
        GetRenderBufferManagerPtr()->ReleaseTempBuffer(texture);
}

int RoundHalfUp(float value)
{
    return int(std::floor(value + 0.5f));
}

// A new temporary texture with the current target's viewport copied into it.
RenderTexture* GrabNewTexture(const GrabPass::CameraView& view)
{
    int width, height;
    if (RenderTexture* active = RenderTexture::GetActive())
    {
        width = active->GetWidth();
        height = active->GetHeight();
    }
    else
    {
        width = int(view.pixelRect.width + 0.5f);
        height = int(view.pixelRect.height + 0.5f);
    }
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (pool == nullptr || width <= 0 || height <= 0)
        return nullptr;
    RenderTexture* texture = pool->GetTempBuffer(width, height, kDepthFormat24, kRTFormatARGB32, false, false);
    if (texture == nullptr)
        return nullptr;
    const Rectf& rect = view.viewportRect;
    texture->GrabPixels(RoundHalfUp(rect.x), RoundHalfUp(rect.y), RoundHalfUp(rect.width), RoundHalfUp(rect.height));
    // Devices without OpenGL conventions address textures from the top: the grab is sampled upside
    // down, which a negative texel height tells the shaders.
    if (!GetGfxDevice().UsesOpenGLTextureCoords() && texture->GetTexelSizeY() > 0.0f)
        texture->SetTexelSize(texture->GetTexelSizeX(), -texture->GetTexelSizeY());
    return texture;
}
}

namespace GrabPass
{
void SetCameraViewQuery(CameraViewQuery query)
{
    gCameraViewQuery = query;
}

RenderTexture* GetGrabTexture(FastPropertyName name)
{
    CameraView view;
    if (!IsGfxDevicePresent() || gCameraViewQuery == nullptr || !gCameraViewQuery(view))
        return nullptr;

    if (name.IsValid())
    {
        for (const auto& entry : gNamedTextures)
        {
            if (entry.first != name)
                continue;
            if (RenderTexture* grabbed = FindTexture(entry.second))
                return grabbed;
        }
        RenderTexture* texture = GrabNewTexture(view);
        if (texture != nullptr)
            gNamedTextures.emplace_back(name, texture->GetInstanceID());
        return texture;
    }

    ReleaseToPool(gUnnamedTexture);
    gUnnamedTexture = 0;
    RenderTexture* texture = GrabNewTexture(view);
    if (texture != nullptr)
        gUnnamedTexture = texture->GetInstanceID();
    return texture;
}

void SetupGrabTexture(RenderTexture* texture, FastPropertyName name)
{
    CameraView view;
    if (texture == nullptr || !name.IsValid() || gCameraViewQuery == nullptr || !gCameraViewQuery(view))
        return;
    texture->SetFilterMode(1);
    texture->SetGlobalShaderProperty(name.GetName());
    Tintwork::TexEnv* env = Tintwork::GetGlobalProperties().FindTexEnv(name);
    if (env == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    const float y = device.GetProjectionFlip() || device.UsesOpenGLTextureCoords() ? 0.5f : -0.5f;
    // Clip space to texture space: x and z halved and moved to 0..1, y likewise, flipped when the
    // device addresses textures from the top.
    Matrix4x4f bias;
    bias.SetIdentity();
    bias.Get(0, 0) = 0.5f;
    bias.Get(1, 1) = y;
    bias.Get(2, 2) = 0.5f;
    bias.Get(0, 3) = 0.5f;
    bias.Get(1, 3) = 0.5f;
    bias.Get(2, 3) = 0.5f;
    Matrix4x4f matrix;
    MultiplyMatrices4x4(bias, view.projection, matrix);
    env->SetMatrix(matrix);
    env->SetTexGenMode(kTexGenEyeLinear);
}

void ReleaseGrabTextures()
{
    ReleaseToPool(gUnnamedTexture);
    gUnnamedTexture = 0;
    for (const auto& entry : gNamedTextures)
        ReleaseToPool(entry.second);
    gNamedTextures.clear();
}

void ForgetGrabTextures()
{
    gUnnamedTexture = 0;
    gNamedTextures.clear();
}
}
