// KorvuEngine.Camera: projection, viewport, matrices, clearing and culling settings, conversions
// between world, viewport and screen space, and rendering from scripts.

#include "Runtime/ExportGenerated/StandalonePlayer/KorvuEngineCameraBindings.gen.h"

#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingSupport.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Turns the managed wrapper into the native camera for the bindings below. ResolveWrapperOrThrow
// raises instead of returning when there is no camera behind the wrapper, which is why the result
// is dereferenced without a null test. Bindings that must accept a missing camera use
// ResolveArgument instead, which gives null.
Camera& SelfCamera(MonoObject* self)
{
    return *ResolveWrapperOrThrow<Camera>(self);
}

// Bit flags for the first argument of RenderFromScript, combined with a bitwise or. A new value
// has to be a power of two that does not overlap these.
enum
{
    kRenderFlagsFromScript = 2,
    kRenderFlagDontRestore = 8,
};
}

float Camera_get_fieldOfView(MonoObject* self) { return SelfCamera(self).GetFieldOfView(); }
void Camera_set_fieldOfView(MonoObject* self, float value) { SelfCamera(self).SetFieldOfView(value); }
float Camera_get_nearClipPlane(MonoObject* self) { return SelfCamera(self).GetNear(); }
void Camera_set_nearClipPlane(MonoObject* self, float value) { SelfCamera(self).SetNear(value); }
float Camera_get_farClipPlane(MonoObject* self) { return SelfCamera(self).GetFar(); }
void Camera_set_farClipPlane(MonoObject* self, float value) { SelfCamera(self).SetFar(value); }
int32_t Camera_get_renderingPath(MonoObject* self) { return SelfCamera(self).GetRenderingPath(); }
void Camera_set_renderingPath(MonoObject* self, int32_t value) { SelfCamera(self).SetRenderingPath(value); }
int32_t Camera_get_actualRenderingPath(MonoObject* self) { return SelfCamera(self).GetActualRenderingPath(); }
float Camera_get_orthographicSize(MonoObject* self) { return SelfCamera(self).GetOrthographicSize(); }
void Camera_set_orthographicSize(MonoObject* self, float value) { SelfCamera(self).SetOrthographicSize(value); }
ScriptingBool Camera_get_orthographic(MonoObject* self) { return ToScriptingBool(SelfCamera(self).GetOrthographic()); }
void Camera_set_orthographic(MonoObject* self, ScriptingBool value) { SelfCamera(self).SetOrthographic(value != 0); }
float Camera_get_depth(MonoObject* self) { return SelfCamera(self).GetDepth(); }
void Camera_set_depth(MonoObject* self, float value) { SelfCamera(self).SetDepth(value); }
float Camera_get_aspect(MonoObject* self) { return SelfCamera(self).GetAspect(); }
void Camera_set_aspect(MonoObject* self, float value) { SelfCamera(self).SetAspect(value); }
// The mask crosses the boundary as a signed integer and is converted back in the setter, so the
// bit pattern survives both ways. A mask with all 32 bits set reads as -1 in a script, and setting
// -1 sets all 32 bits.
int32_t Camera_get_cullingMask(MonoObject* self) { return int32_t(SelfCamera(self).GetCullingMask()); }
void Camera_set_cullingMask(MonoObject* self, int32_t value) { SelfCamera(self).SetCullingMask(uint32_t(value)); }
// Structures such as colours, rectangles, matrices and vectors pass through a pointer in both
// directions: the getter writes into the caller's storage and the setter reads from it. The
// pointer is not tested for null.
void Camera_INTERNAL_get_backgroundColor(MonoObject* self, ColorRGBA* value) { *value = SelfCamera(self).GetBackgroundColor(); }
void Camera_INTERNAL_set_backgroundColor(MonoObject* self, ColorRGBA* value) { SelfCamera(self).SetBackgroundColor(*value); }
void Camera_INTERNAL_get_rect(MonoObject* self, Rectf* value) { *value = SelfCamera(self).GetNormalizedViewportRect(); }
void Camera_INTERNAL_set_rect(MonoObject* self, Rectf* value) { SelfCamera(self).SetNormalizedViewportRect(*value); }
void Camera_INTERNAL_get_pixelRect(MonoObject* self, Rectf* value) { *value = SelfCamera(self).GetPixelRect(); }
void Camera_INTERNAL_set_pixelRect(MonoObject* self, Rectf* value) { SelfCamera(self).SetPixelRect(*value); }

MonoObject* Camera_get_targetTexture(MonoObject* self)
{
    return GetOrCreateManagedPeer(SelfCamera(self).GetTargetTexture());
}

void Camera_set_targetTexture(MonoObject* self, MonoObject* value)
{
    // A null or destroyed texture resolves to null and is passed on as such, so assigning null
    // from a script reaches the camera without an error raised here.
    SelfCamera(self).SetTargetTexture(ResolveArgument<RenderTexture>(value));
}

// Read from the pixel rectangle at each call and returned as a float, with no rounding here.
float Camera_get_pixelWidth(MonoObject* self) { return SelfCamera(self).GetPixelRect().width; }
float Camera_get_pixelHeight(MonoObject* self) { return SelfCamera(self).GetPixelRect().height; }
void Camera_INTERNAL_get_cameraToWorldMatrix(MonoObject* self, Matrix4x4f* value) { *value = SelfCamera(self).GetCameraToWorldMatrix(); }
void Camera_INTERNAL_get_worldToCameraMatrix(MonoObject* self, Matrix4x4f* value) { *value = SelfCamera(self).GetWorldToCameraMatrix(); }
void Camera_INTERNAL_set_worldToCameraMatrix(MonoObject* self, Matrix4x4f* value) { SelfCamera(self).SetWorldToCameraMatrix(*value); }
void Camera_INTERNAL_CALL_ResetWorldToCameraMatrix(MonoObject* self) { SelfCamera(self).ResetWorldToCameraMatrix(); }
void Camera_INTERNAL_get_projectionMatrix(MonoObject* self, Matrix4x4f* value) { *value = SelfCamera(self).GetProjectionMatrix(); }
void Camera_INTERNAL_set_projectionMatrix(MonoObject* self, Matrix4x4f* value) { SelfCamera(self).SetProjectionMatrix(*value); }
void Camera_INTERNAL_CALL_ResetProjectionMatrix(MonoObject* self) { SelfCamera(self).ResetProjectionMatrix(); }
void Camera_INTERNAL_CALL_ResetAspect(MonoObject* self) { SelfCamera(self).ResetAspect(); }
void Camera_INTERNAL_get_velocity(MonoObject* self, Vector3f* value) { *value = SelfCamera(self).GetVelocity(); }
int32_t Camera_get_clearFlags(MonoObject* self) { return int32_t(SelfCamera(self).GetClearFlags()); }
void Camera_set_clearFlags(MonoObject* self, int32_t value) { SelfCamera(self).SetClearFlags(uint32_t(value)); }

void Camera_INTERNAL_CALL_WorldToScreenPoint(MonoObject* self, Vector3f* position, Vector3f* value)
{
    *value = SelfCamera(self).WorldToScreenPoint(*position);
}

void Camera_INTERNAL_CALL_WorldToViewportPoint(MonoObject* self, Vector3f* position, Vector3f* value)
{
    *value = SelfCamera(self).WorldToViewportPoint(*position);
}

void Camera_INTERNAL_CALL_ViewportToWorldPoint(MonoObject* self, Vector3f* position, Vector3f* value)
{
    *value = SelfCamera(self).ViewportToWorldPoint(*position);
}

void Camera_INTERNAL_CALL_ScreenToWorldPoint(MonoObject* self, Vector3f* position, Vector3f* value)
{
    *value = SelfCamera(self).ScreenToWorldPoint(*position);
}

void Camera_INTERNAL_CALL_ScreenToViewportPoint(MonoObject* self, Vector3f* position, Vector3f* value)
{
    *value = SelfCamera(self).ScreenToViewportPoint(*position);
}

void Camera_INTERNAL_CALL_ViewportToScreenPoint(MonoObject* self, Vector3f* position, Vector3f* value)
{
    *value = SelfCamera(self).ViewportToScreenPoint(*position);
}

// Only x and y choose the ray. A position of (0.5, 0.5, 7) gives the same ray as (0.5, 0.5, 0),
// because z is not passed on.
void Camera_INTERNAL_CALL_ViewportPointToRay(MonoObject* self, Vector3f* position, Ray* value)
{
    *value = SelfCamera(self).ViewportPointToRay(position->x, position->y);
}

// As with the viewport version, z is ignored.
void Camera_INTERNAL_CALL_ScreenPointToRay(MonoObject* self, Vector3f* position, Ray* value)
{
    *value = SelfCamera(self).ScreenPointToRay(position->x, position->y);
}

MonoObject* Camera_get_main()
{
    return GetOrCreateManagedPeer(FindMainCamera());
}

MonoObject* Camera_get_current()
{
    RenderManager* manager = GetRenderManagerPtr();
    // Without a render manager the answer is null and not an exception.
    return manager != nullptr ? GetOrCreateManagedPeer(manager->GetCurrentCamera()) : nullptr;
}

MonoArray* Camera_get_allCameras()
{
    // Stays empty when there is no render manager, so the script then gets an array built from no
    // cameras.
    std::vector<Object*> cameras;
    if (RenderManager* manager = GetRenderManagerPtr())
    {
        // Cameras from the screen list come first, followed by those from the target list. The
        // lists hold instance IDs, and an ID that no longer finds an object is skipped, so the
        // result can be shorter than the two lists together: two screen cameras and one target
        // camera, with one of them gone, give two entries.
        for (const RenderManager::CameraList* list : {&manager->GetScreenCameras(), &manager->GetTargetCameras()})
            for (InstanceID id : *list)
                if (Object* camera = Object::FindByInstanceID(id))
                    cameras.push_back(camera);
    }
    // The vector holds plain Object pointers, so the class is named separately here.
    return ObjectsToManagedArray(cameras, ClassID::Camera);
}

float Camera_GetScreenWidth()
{
    return float(GetScreenManager().GetWidth());
}

float Camera_GetScreenHeight()
{
    return float(GetScreenManager().GetHeight());
}

void Camera_DoClear(MonoObject* self) { SelfCamera(self).DoClear(); }

void Camera_Render(MonoObject* self)
{
    // Passes no replacement shader and an empty tag. This is the same native entry point that
    // RenderWithShader and RenderDontRestore use, so a change to its arguments affects all three.
    SelfCamera(self).RenderFromScript(kRenderFlagsFromScript, nullptr, std::string());
}

void Camera_RenderWithShader(MonoObject* self, MonoObject* shader, MonoString* replacementTag)
{
    // Resolved in a statement of its own, so a dead camera raises before the shader and the tag
    // are looked at.
    Camera& camera = SelfCamera(self);
    // A null or destroyed shader is not refused. It arrives as null, just as in Camera_Render, and
    // the tag is still passed along.
    camera.RenderFromScript(kRenderFlagsFromScript, ResolveArgument<Shader>(shader), BindingStringToUtf8(replacementTag));
}

void Camera_SetReplacementShader(MonoObject* self, MonoObject* shader, MonoString* replacementTag)
{
    // The arguments are treated as in Camera_RenderWithShader: self must resolve, while a shader
    // that does not resolve is handed on as null.
    Camera& camera = SelfCamera(self);
    camera.SetReplacementShader(ResolveArgument<Shader>(shader), BindingStringToUtf8(replacementTag));
}

void Camera_INTERNAL_CALL_ResetReplacementShader(MonoObject* self) { SelfCamera(self).ResetReplacementShader(); }

void Camera_RenderDontRestore(MonoObject* self)
{
    // The two flags combine to 2 | 8 = 10. Apart from the extra bit the call is the same as in
    // Camera_Render.
    SelfCamera(self).RenderFromScript(kRenderFlagsFromScript | kRenderFlagDontRestore, nullptr, std::string());
}

// Never raises: a null or dead camera makes the back buffer current again.
void Camera_SetupCurrent(MonoObject* cur)
{
    // ResolveArgument is used here because SelfCamera would raise on a null or dead camera, and
    // the code after this block has to run in that case.
    if (Camera* camera = ResolveArgument<Camera>(cur))
    {
        camera->SetupCurrent();
        return;
    }
    // The current camera is cleared only if a render manager exists, but the active render texture
    // is reset either way.
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->SetCurrentCamera(nullptr);
    RenderTexture::SetActive(nullptr);
}

ScriptingBool Camera_Internal_RenderToCubemapRT(MonoObject* self, MonoObject* cubemap, int32_t faceMask)
{
    // The two objects fail differently. A dead camera raises here, before the cubemap is examined,
    // while a missing cubemap is logged below and the script carries on with a false result.
    Camera& camera = SelfCamera(self);
    RenderTexture* texture = ResolveArgument<RenderTexture>(cubemap);
    if (texture == nullptr)
    {
        ErrorString("Cubemap must not be null");
        return 0;
    }
    return ToScriptingBool(camera.RenderToCubemap(texture, faceMask));
}

ScriptingBool Camera_Internal_RenderToCubemapTexture(MonoObject* self, MonoObject* cubemap, int32_t faceMask)
{
    // Follows the same order as the render texture version: self raises, and a missing cubemap
    // logs and returns false. Only the target type and the native call differ.
    Camera& camera = SelfCamera(self);
    Cubemap* texture = ResolveArgument<Cubemap>(cubemap);
    if (texture == nullptr)
    {
        ErrorString("Cubemap must not be null");
        return 0;
    }
    return ToScriptingBool(camera.RenderToCubemapTexture(texture, faceMask));
}

MonoArray* Camera_get_layerCullDistances(MonoObject* self)
{
    // The length is fixed at kLayerCount, so an array read here has the length the setter demands
    // and can be edited and assigned back.
    return ValuesToManagedArray(SelfCamera(self).GetLayerCullDistances(), kLayerCount, kCommonClass_Single);
}

void Camera_set_layerCullDistances(MonoObject* self, MonoArray* value)
{
    Camera& camera = SelfCamera(self);
    // Tested ahead of the length so that a null array gives a null reference exception and not the
    // message about the number of floats.
    if (value == nullptr)
        ThrowNullReferenceEmpty();
    std::span<float> distances = BindingArrayElements<float>(value);
    // SetLayerCullDistances receives only a pointer and cannot see the length, so a shorter array
    // would be read past its end. Arrays that are too long are refused as well. The message spells
    // out 32 as text and has to be changed together with kLayerCount.
    if (distances.size() != size_t(kLayerCount))
        RaiseKorvuException(" Array needs to contain exactly 32 floats for layerCullDistances.");
    camera.SetLayerCullDistances(distances.data());
}

void Camera_CopyFrom(MonoObject* self, MonoObject* other)
{
    // The source is checked before self, unlike in the cubemap bindings. With a null source the
    // call logs and returns even if self is dead. Only with a live source does a dead self raise.
    Camera* source = ResolveArgument<Camera>(other);
    if (source == nullptr)
    {
        ErrorString("Camera to copy from must not be null");
        return;
    }
    SelfCamera(self).CopyFrom(*source);
}

int32_t Camera_get_depthTextureMode(MonoObject* self) { return SelfCamera(self).GetDepthTextureMode(); }
void Camera_set_depthTextureMode(MonoObject* self, int32_t value) { SelfCamera(self).SetDepthTextureMode(value); }

// The player has no scene filtering: every camera draws every object.
ScriptingBool Camera_IsFiltered(MonoObject* self, MonoObject* go)
{
    // Called only for its exception: a dead camera still raises although the answer does not
    // depend on it. The game object is not examined.
    SelfCamera(self);
    return 1;
}

#include "Runtime/ExportGenerated/StandalonePlayer/KorvuEngineCameraRegistration.gen.h"
