/*
 * Publishes what shaders need to receive shadows and softens screen-space shadows. The keyword
 * functions pick the program variant, and the split and fade functions turn distances, matrices
 * and spheres into shader constants. The projection kind from the quality settings links them:
 * under kind 1 receivers use split spheres and fade around a sphere, under kind 0 they fade by
 * distance from the camera. The blur draws one full-screen quad with a hidden material that is
 * cached by name, and swaps the caller's texture for a blurred one.
 */
#include "Runtime/Camera/ShadowReceiving.h"

#include <algorithm>
#include <limits>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include <map>
#include <string>
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "External/tintwork/Library/PropertySheet.h"

// Every component lies between -1 and 1. BlurScreenSpaceShadows multiplies them by the texel size
// and the blur radius, so they are offsets in units of that radius. The header's extern
// declaration gives this const array external linkage.
const float kShadowBlurOffsets[8][2] = {
    {-0.957152f, -0.387798f}, {-0.799006f, 0.953368f}, {0.940856f, 0.726248f},  {0.59923f, -0.8810998f},
    {-0.288248f, -0.8555254f}, {0.038728f, 0.890072f},  {0.9541f, -0.130284f},   {-0.455428f, 0.317178f},
};

namespace
{
struct ShadowKeywords
{
    int off, depth, screen, cube, soft, splitSpheres, native;
};

const ShadowKeywords& GetShadowKeywords()
{
    // Created on the first call and kept. The initialisers are positional, so their order must
    // match the fields of ShadowKeywords.
    static const ShadowKeywords keywords = {
        ShaderKeyword::Create("SHADOWS_OFF"),  ShaderKeyword::Create("SHADOWS_DEPTH"),
        ShaderKeyword::Create("SHADOWS_SCREEN"), ShaderKeyword::Create("SHADOWS_CUBE"),
        ShaderKeyword::Create("SHADOWS_SOFT"), ShaderKeyword::Create("SHADOWS_SPLIT_SPHERES"),
        ShaderKeyword::Create("SHADOWS_NATIVE"),
    };
    return keywords;
}

void SetKeyword(int keyword, bool on)
{
    if (on)
        EnableGlobalShaderKeyword(keyword);
    else
        DisableGlobalShaderKeyword(keyword);
}

int CurrentShadowProjection()
{
    // Without quality settings the answer is 1, the stable fit; 0 is the close fit.
    QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrent().shadowProjection : 1;
}

// A built-in vector, or a global property for the names that are not built in.
void SetVector(const char* name, const Vector4f& value)
{
    int slot = -1;
    if (FindBuiltinVectorParam(name, &slot))
        Tintwork::GetBuiltinParamValuesForShaders().GetVectorParam(slot) = value;
    else
        Tintwork::GetGlobalProperties().SetVector(FastPropertyName(name), value);
}

void SetMatrix(const char* name, const Matrix4x4f& value)
{
    // There is no fallback to the global properties here, unlike SetVector: a name that is not a
    // built-in matrix has no effect.
    int slot = -1;
    if (FindBuiltinMatrixParam(name, &slot))
        Tintwork::GetBuiltinParamValuesForShaders().GetMatrixParam(slot) = value;
}
}

bool AreShadowsSupported()
{
    const GraphicsCapabilities& caps = gGraphicsCaps;
    return caps.hasRenderToTexture && caps.shaderCaps >= 20 && caps.SupportsRenderTextureFormat(kRTFormatDepth) &&
           caps.hasRenderToCubemap;
}

void ClearShadowKeywords()
{
    const ShadowKeywords& k = GetShadowKeywords();
    EnableGlobalShaderKeyword(k.off);
    for (int keyword : {k.depth, k.screen, k.cube, k.soft, k.splitSpheres, k.native})
        DisableGlobalShaderKeyword(keyword);
}

// Exactly one of the screen, cube and depth keywords ends up on. Screen space wins over the light
// type; otherwise a point light takes cube and the other lights take depth. For example, a
// directional light with screenSpace false gets depth, and native as well where the hardware has
// native shadow maps. Native is switched off first because only the depth case may turn it on
// again.
void SetShadowKeywords(int lightType, int shadowType, bool screenSpace, bool softAllowed)
{
    const ShadowKeywords& k = GetShadowKeywords();
    DisableGlobalShaderKeyword(k.off);
    DisableGlobalShaderKeyword(k.native);
    SetKeyword(k.soft, shadowType == kShadowSoft && softAllowed);
    SetKeyword(k.splitSpheres, lightType == kLightDirectional && shadowType != kShadowNone && CurrentShadowProjection() == 1);
    const bool point = !screenSpace && lightType == kLightPoint;
    const bool depth = !screenSpace && !point;
    SetKeyword(k.screen, screenSpace);
    SetKeyword(k.cube, point);
    SetKeyword(k.depth, depth);
    if (depth && gGraphicsCaps.hasNativeShadowMap)
        EnableGlobalShaderKeyword(k.native);
}

void SetShadowSplitParams(const Matrix4x4f matrices[4], const float splitDistances[5], const Vector4f splitSpheres[4])
{
    SetMatrix("_World2Shadow1", matrices[1]);
    SetMatrix("_World2Shadow2", matrices[2]);
    SetMatrix("_World2Shadow3", matrices[3]);
    // Split i covers the range from component i of the near vector to component i of the far
    // vector. Distances 0.3, 10.3, 30.3, 33.33 and 36.663 give near (0.3, 10.3, 30.3, 33.33) and
    // far (10.3, 30.3, 33.33, 36.663).
    SetVector("_LightSplitsNear", Vector4f(splitDistances[0], splitDistances[1], splitDistances[2], splitDistances[3]));
    SetVector("_LightSplitsFar", Vector4f(splitDistances[1], splitDistances[2], splitDistances[3], splitDistances[4]));
    static const char* const kSphereNames[4] = {"korvu_ShadowSplitSpheres0", "korvu_ShadowSplitSpheres1",
                                                "korvu_ShadowSplitSpheres2", "korvu_ShadowSplitSpheres3"};
    for (int i = 0; i < 4; i++)
        SetVector(kSphereNames[i], splitSpheres[i]);
    // The w of each sphere is its squared radius, so a shader can compare squared distances
    // without a root. Splits without a sphere carry minus infinity from CalculateShadowSplits,
    // which no squared distance can fall below.
    SetVector("korvu_ShadowSplitSqRadii", Vector4f(splitSpheres[0].w, splitSpheres[1].w, splitSpheres[2].w, splitSpheres[3].w));
}

// Falls linearly as the field of view widens: 60 degrees gives (1 - 60/180) * 0.4 = 0.267, 90
// degrees gives 0.2. Values outside 0 to 180 degrees are clamped to the ends.
float GetShadowSphereOffsetFactor(Camera& camera)
{
    const float b = 1.0f - camera.GetFieldOfView() / 180.0f;
    if (b < 0.0f)
        return 0.0f;
    if (b > 1.0f)
        return 0.4f;
    return b * 0.4f;
}

bool CalculateShadowFadeCenter(Camera& camera, Vector3f& outCenter, float& outRadius)
{
    if (CurrentShadowProjection() == 0)
        return false;
    const float shadowDistance = GetShadowDistance();
    const float r = std::min(shadowDistance, camera.GetFar());
    const float c = GetShadowSphereOffsetFactor(camera);
    // Camera space looks down -Z, hence the minus sign. With a 90 degree view, a shadow distance
    // of 50 and a far plane beyond it, the centre lies 10 ahead and the radius is 40, so the
    // sphere ends exactly at 50 on the view axis.
    outCenter = camera.GetCameraToWorldMatrix().MultiplyPoint3(Vector3f(0.0f, 0.0f, -c * shadowDistance));
    outRadius = (1.0f - c) * r;
    return true;
}

void SetShadowFadeParams(Camera& camera, float strength, Vector4f& outShadowData, Vector4f& outFadeCenterAndType)
{
    const float s = GetShadowDistance();
    float e = std::min(s, camera.GetFar());
    Transform* transform = camera.GetGameObject().GetComponent<Transform>();
    Vector3f center = transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
    float type = 0.0f;
    float radius = 0.0f;
    // Under close fit the call fails and leaves its outputs alone, so the camera position, type 0
    // and the plain distance set above stay in force.
    if (CalculateShadowFadeCenter(camera, center, radius))
    {
        e = radius;
        type = 1.0f;
    }
    outShadowData.x = 1.0f - strength;
    if (e > 0.0f)
    {
        // The fade takes the last fifth of the shadow distance. With s = 50 and e = 40 it starts
        // at 30, the scale is 1 / 10 = 0.1 and the offset -3, so distance * scale + offset is 0 at
        // 30 and 1 at 40. A positive e implies a positive s, so neither division meets a zero.
        const float fadeStart = e - 0.2f * s;
        outShadowData.y = camera.GetFar() / s;
        outShadowData.z = 1.0f / (e - fadeStart);
        outShadowData.w = -fadeStart * outShadowData.z;
    }
    else
    {
        // With no shadow range the scale is 0 and the offset 1, which gives a full fade at any
        // distance.
        outShadowData.y = std::numeric_limits<float>::infinity();
        outShadowData.z = 0.0f;
        outShadowData.w = 1.0f;
    }
    outFadeCenterAndType.Set(center.x, center.y, center.z, type);
}

// --- Hidden shaders and the blur ----------------------------------------------------------------------

Shader* FindHiddenShader(const char* name, const char* resourceName)
{
    if (ScriptMapper* mapper = GetScriptMapper())
        if (Shader* shader = mapper->FindShader(name))
            return shader;
    // The type is checked before the cast, so a resource of another class counts as not found.
    Object* resource = GetBuiltinResourceManager().GetResource(ClassID::Shader, resourceName);
    return resource != nullptr && resource->IsDerivedFrom(ClassID::Shader) ? static_cast<Shader*>(resource) : nullptr;
}

Material* GetHiddenShaderMaterial(const char* name, const char* resourceName)
{
    // The key is the shader name alone; resourceName matters only while the material is being
    // made. If the shader is not found the entry stays empty, and the next call searches again. A
    // cached pointer that no longer resolves leads to a new material in the same entry.
    static std::map<std::string, PPtr<Material>> materials;
    PPtr<Material>& cached = materials[name];
    if (Material* material = cached.Resolve())
        return material;
    Shader* shader = FindHiddenShader(name, resourceName);
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterialFromShader(shader, 13);
    cached = PPtr<Material>(material);
    return material;
}

// The caller hands over its texture and must go on with the returned one, whichever that is: after
// a blur the input is back in the pool, and in the fallback cases the result is the input itself.
// The earlier render target is not set again afterwards.
RenderTexture* BlurScreenSpaceShadows(RenderTexture* shadows, float farPlane, float softness, float softnessFade)
{
    if (shadows == nullptr)
        return nullptr;
    SetVector("korvu_ShadowBlurParams", Vector4f(0.2f / farPlane, 4.0f * softnessFade / farPlane, 0.0f, 0.0f));
    // Without the blur shader the shadows stay as they were collected.
    Material* material = GetHiddenShaderMaterial("Hidden/Shadow-ScreenBlur", "Shadow-ScreenBlur.shader");
    if (material == nullptr)
        return shadows;
    RenderBufferManager& pool = GetRenderBufferManager();
    RenderTexture* blurred =
        pool.GetTempBuffer(shadows->GetWidth(), shadows->GetHeight(), kDepthFormatNone, kRTFormatARGB32, false, false);
    if (blurred == nullptr)
        return shadows;
    RenderTexture::SetActive(blurred);

    RenderManager* manager = GetRenderManagerPtr();
    const Rectf window = manager != nullptr ? manager->GetWindowRect() : Rectf(0, 0, 640, 480);
    // The two constants are 1/640 and 1/480, so the factor is the window area relative to 640 by
    // 480, held between 1 and 2. A window of 800 by 600 gives 1.25 * 1.25 = 1.56; 1920 by 1080
    // gives 6.75, cut to 2.
    const float factor = std::clamp(window.width * 0.0015625f * window.height * 0.0020833334f, 1.0f, 2.0f);
    const float radius = softness * factor;
    const float ox = shadows->GetTexelSizeX() * radius;
    const float oy = shadows->GetTexelSizeY() * radius;
    {
        static const char* const kOffsetNames[8] = {"_BlurOffsets0", "_BlurOffsets1", "_BlurOffsets2", "_BlurOffsets3",
                                                    "_BlurOffsets4", "_BlurOffsets5", "_BlurOffsets6", "_BlurOffsets7"};
        Tintwork::PropertySheet& properties = material->GetProperties();
        for (int i = 0; i < 8; i++)
            properties.SetVector(FastPropertyName(kOffsetNames[i]),
                                 Vector4f(ox * kShadowBlurOffsets[i][0], oy * kShadowBlurOffsets[i][1], 0.0f, 0.0f));
        // The texture and offsets are set before SetPass, which applies the material's properties
        // for the quad below.
        material->SetTexture(FastPropertyName("_MainTex"), shadows);
        material->SetPass(0);
    }
    DeviceMatrices saved;
    SaveDeviceMatrices(saved);
    LoadFullScreenOrthoMatrix();
    GfxDevice& device = GetGfxDevice();
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    device.ImmediateBegin(kPrimitiveQuads);
    for (const auto& c : corners)
    {
        device.ImmediateTexCoordAllUnits(c[0], c[1], 0.0f);
        device.ImmediateVertex(c[0], c[1], 0.1f);
    }
    device.ImmediateEnd();
    // Released only now because the quad reads from it; an earlier release would let the pool hand
    // it out while it is still the source.
    pool.ReleaseTempBuffer(shadows);
    RestoreDeviceMatrices(saved);
    return blurred;
}
