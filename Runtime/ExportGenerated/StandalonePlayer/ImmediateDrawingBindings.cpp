// The Graphics module's immediate drawing: KorvuEngine.GL (the device's immediate mode, matrices
// and their saved stacks), Graphics (meshes queued for a frame or drawn at once, blits, vertex
// lights) and GeometryUtility (frustum planes).

#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.gen.h"

#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/ImageBlits.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingRecords.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindingSupport.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/MatrixStack.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/IMGUI/DrawGUITexture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Graphics.DrawMesh: the camera (none: every camera) and the block (copied by the renderer).
void QueueMesh(const Matrix4x4f& matrix, MonoObject* properties, MonoObject* material, MonoObject* mesh, MonoObject* camera,
               int layer, int submeshIndex, bool castShadows, bool receiveShadows)
{
    // A null camera wrapper leaves target null, and the call below then passes a null renderer
    // list in place of one camera's own list.
    Camera* target = ResolveArgument<Camera>(camera);
    // The mesh is resolved to a native pointer here, but the material travels only as its instance
    // ID, 0 when the script gave none, so a missing material doesn't stop the call at this point.
    DrawMeshQueued(matrix, ResolveArgument<Mesh>(mesh), WrapperInstanceIDOrZero(material), layer,
                   target != nullptr ? &target->GetIntermediateRenderers() : nullptr, submeshIndex,
                   GetPropertyBlockOfWrapper(properties), castShadows, receiveShadows);
}

// The pointer refers to the matrix held by the camera, not to a copy, so it must be used at once
// and not stored. Both DrawMeshNow entry points pass it straight into the draw; null tells the
// draw that no camera is current.
const Matrix4x4f* CurrentCameraView()
{
    Camera* camera = GetCurrentCamera();
    return camera != nullptr ? &camera->GetWorldToCameraMatrix() : nullptr;
}
}

// --- GL -------------------------------------------------------------------------------------------

void GL_Vertex3(float x, float y, float z) { GetGfxDevice().ImmediateVertex(x, y, z); }
// The vector overloads unpack the struct and end in the same device calls as the float versions,
// so a script can mix both forms between Begin and End.
void GL_INTERNAL_CALL_Vertex(Vector3f* v) { GetGfxDevice().ImmediateVertex(v->x, v->y, v->z); }
void GL_INTERNAL_CALL_Color(ColorRGBA* c) { GetGfxDevice().ImmediateColor(c->r, c->g, c->b, c->a); }
void GL_INTERNAL_CALL_TexCoord(Vector3f* v) { GetGfxDevice().ImmediateTexCoordAllUnits(v->x, v->y, v->z); }
// The missing third coordinate is sent as 0, so TexCoord2(x, y) and TexCoord3(x, y, 0) give the
// device the same call.
void GL_TexCoord2(float x, float y) { GetGfxDevice().ImmediateTexCoordAllUnits(x, y, 0.0f); }
void GL_TexCoord3(float x, float y, float z) { GetGfxDevice().ImmediateTexCoordAllUnits(x, y, z); }
// Sets one texture unit, where the TexCoord calls above set all of them. The unit number is passed
// on without a range check here.
void GL_MultiTexCoord2(int32_t unit, float x, float y) { GetGfxDevice().ImmediateTexCoord(unit, x, y, 0.0f); }
void GL_MultiTexCoord3(int32_t unit, float x, float y, float z) { GetGfxDevice().ImmediateTexCoord(unit, x, y, z); }
void GL_INTERNAL_CALL_MultiTexCoord(int32_t unit, Vector3f* v) { GetGfxDevice().ImmediateTexCoord(unit, v->x, v->y, v->z); }

// Translates the script's mode number into the device's primitive type. The accepted values 1, 4,
// 5 and 7 equal OpenGL's constants for the same primitives; any other number, such as 2 or 6,
// raises.
void GL_Begin(int32_t mode)
{
    ImmediatePrimitive primitive;
    switch (mode)
    {
    case 1: primitive = kPrimitiveLines; break;
    case 4: primitive = kPrimitiveTriangles; break;
    case 5: primitive = kPrimitiveTriangleStrip; break;
    case 7: primitive = kPrimitiveQuads; break;
    // The exception leaves the function, so ImmediateBegin is never reached with primitive unset.
    default: RaiseKorvuException("Invalid mode for GL.Begin");
    }
    GetGfxDevice().ImmediateBegin(primitive);
}

void GL_End() { GetGfxDevice().ImmediateEnd(); }
void GL_LoadOrtho() { LoadFullScreenOrthoMatrix(-1.0f, 100.0f); }

void GL_LoadPixelMatrix()
{
    // With no current camera nothing is loaded and the device keeps the matrices it had.
    if (Camera* camera = GetCurrentCamera())
        LoadPixelMatrix(camera->GetPixelRect(), GetGfxDevice(), true, false);
}

void GL_LoadPixelMatrixArgs(float left, float right, float bottom, float top)
{
    // Rectf takes origin and size, so the four edges are turned into differences: left 0, right
    // 800, bottom 0, top 600 gives (0, 0, 800, 600). Swapping bottom and top gives y 600 and
    // height -600, which is passed on as it is.
    LoadPixelMatrix(Rectf(left, bottom, right - left, top - bottom), GetGfxDevice(), true, false);
}

void GL_INTERNAL_CALL_Viewport(Rectf* pixelRect) { SetDeviceViewport(*pixelRect); }
// The second argument is the orthographic flag that GL_ClearWithSkybox fills from its camera; a
// matrix supplied by a script is passed as not orthographic, whatever its contents.
void GL_INTERNAL_CALL_LoadProjectionMatrix(Matrix4x4f* mat) { GetGfxDevice().SetProjectionMatrix(*mat, false); }
void GL_LoadIdentity() { GetGfxDevice().SetViewMatrix(Matrix4x4f::identity); }
// Reads the combined world-view matrix, while the setter below writes only the view matrix. After
// GL_INTERNAL_CALL_MultMatrix has set a world matrix, the value read can differ from the one last
// set.
void GL_INTERNAL_get_modelview(Matrix4x4f* value) { GetGfxDevice().GetWorldViewMatrix(*value); }
void GL_INTERNAL_set_modelview(Matrix4x4f* value) { GetGfxDevice().SetViewMatrix(*value); }
// Hands the matrix over as the world matrix. Nothing is multiplied here, so a second call passes
// its own matrix and not the product of the two.
void GL_INTERNAL_CALL_MultMatrix(Matrix4x4f* mat) { GetGfxDevice().SetWorldMatrix(*mat); }
void GL_PushMatrix() { GLPushMatrix(); }
void GL_PopMatrix() { GLPopMatrix(); }

// Converts an OpenGL-style projection to what the active device expects. Work is done on a local
// copy and stored last, so proj and value may point to the same matrix.
void GL_INTERNAL_CALL_GetGPUProjectionMatrix(Matrix4x4f* proj, ScriptingBool renderIntoTexture, Matrix4x4f* value)
{
    Matrix4x4f result = *proj;
    // A device with OpenGL conventions gets the matrix back unchanged, even when renderIntoTexture
    // is set.
    if (!GetGfxDevice().UsesOpenGLTextureCoords())
    {
        // Negating row 1 negates clip-space y, which turns the image upside down for render
        // textures. The depth step uses rows 2 and 3 only, so it is not affected: clip z = -w
        // becomes (-w + w) * 0.5 = 0, and z = w stays w.
        if (renderIntoTexture != 0)
            for (int column = 0; column < 4; ++column)
                result.Get(1, column) = -result.Get(1, column);
        // Depth -1..1 becomes 0..1.
        for (int column = 0; column < 4; ++column)
            result.Get(2, column) = (result.Get(2, column) + result.Get(3, column)) * 0.5f;
    }
    *value = result;
}

void GL_SetRevertBackfacing(ScriptingBool revertBackFaces) { GetGfxDevice().SetReverseBackfacing(revertBackFaces != 0); }

void GL_INTERNAL_CALL_Clear(ScriptingBool clearDepth, ScriptingBool clearColor, ColorRGBA* backgroundColor)
{
    uint32_t flags = 0;
    if (clearColor != 0)
        flags |= kGfxClearColor;
    // Stencil has no switch of its own and is cleared along with depth.
    if (clearDepth != 0)
        flags |= kGfxClearDepth | kGfxClearStencil;
    const float color[4] = {backgroundColor->r, backgroundColor->g, backgroundColor->b, backgroundColor->a};
    // Depth is cleared to 1 and stencil to 0. The colour is passed in every case, but its flag is
    // set only when clearColor was asked for.
    GetGfxDevice().Clear(flags, color, 1.0f, 0);
}

void GL_ClearWithSkybox(ScriptingBool clearDepth, MonoObject* camera)
{
    Camera* target = ResolveArgument<Camera>(camera);
    Material* skybox = target != nullptr ? target->GetSkyboxMaterial() : nullptr;
    // A missing camera or skybox ends the call before the device is touched: no matrix changes,
    // and depth is not cleared even if requested.
    if (skybox == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    // The camera's matrices replace the current ones and are not put back here; a script that
    // needs the old ones must bracket the call with PushMatrix and PopMatrix.
    device.SetProjectionMatrix(target->GetProjectionMatrix(), target->GetOrthographic());
    device.SetViewMatrix(target->GetWorldToCameraMatrix());
    if (clearDepth != 0)
    {
        // Only a filler for the colour parameter, since kGfxClearColor is not among the flags. The
        // clear comes before the sky is drawn.
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        device.Clear(kGfxClearDepth | kGfxClearStencil, zero, 1.0f, 0);
    }
    DrawSkybox(skybox, *target);
}

// Keeps the three matrices: only the cached state is forgotten.
void GL_InvalidateState()
{
    // The push must come before the invalidation and the pop after it, otherwise there would be no
    // saved matrices to restore.
    GLPushMatrix();
    GetGfxDevice().InvalidateState();
    GLPopMatrix();
}

// --- Graphics -------------------------------------------------------------------------------------

void Graphics_Internal_DrawMeshTR(InternalDrawMeshTRArguments* arguments, ScriptingBool castShadows, ScriptingBool receiveShadows)
{
    Matrix4x4f matrix;
    // Built from position and rotation only; a scaled mesh has to come through the matrix variant
    // below.
    matrix.SetTR(arguments->position, arguments->rotation);
    QueueMesh(matrix, arguments->properties, arguments->material, arguments->mesh, arguments->camera, arguments->layer,
              arguments->submeshIndex, castShadows != 0, receiveShadows != 0);
}

void Graphics_Internal_DrawMeshMatrix(InternalDrawMeshMatrixArguments* arguments, ScriptingBool castShadows, ScriptingBool receiveShadows)
{
    QueueMesh(arguments->matrix, arguments->properties, arguments->material, arguments->mesh, arguments->camera,
              arguments->layer, arguments->submeshIndex, castShadows != 0, receiveShadows != 0);
}

void Graphics_INTERNAL_CALL_Internal_DrawMeshNow1(MonoObject* mesh, Vector3f* position, Quaternionf* rotation, int32_t materialIndex)
{
    // The pass is checked before the mesh, so without a valid pass even a null mesh only logs an
    // error. With a valid pass, a null mesh throws.
    const ChannelAssigns* channels = GetValidScriptPassChannels();
    if (channels == nullptr)
    {
        ErrorString("DrawMesh requires material.SetPass before!");
        return;
    }
    Mesh* target = ResolveArgument<Mesh>(mesh);
    if (target == nullptr)
        ThrowNullReferenceEmpty();
    // channels points to storage owned elsewhere; the local copy keeps the assignments fixed for
    // the whole draw.
    const ChannelAssigns passChannels = *channels;
    DrawMeshNow(passChannels, *target, *position, *rotation, materialIndex, CurrentCameraView());
}

// Same checks in the same order as the position and rotation variant, but the script's matrix is
// used whole, so it can carry scale.
void Graphics_INTERNAL_CALL_Internal_DrawMeshNow2(MonoObject* mesh, Matrix4x4f* matrix, int32_t materialIndex)
{
    const ChannelAssigns* channels = GetValidScriptPassChannels();
    if (channels == nullptr)
    {
        ErrorString("DrawMesh requires material.SetPass before!");
        return;
    }
    Mesh* target = ResolveArgument<Mesh>(mesh);
    if (target == nullptr)
        ThrowNullReferenceEmpty();
    const ChannelAssigns passChannels = *channels;
    DrawMeshNow(passChannels, *target, *matrix, materialIndex, CurrentCameraView());
}

void Graphics_DrawTexture(InternalDrawTextureArguments* arguments)
{
    DrawGUITexture(arguments->screenRect, ResolveArgument<Texture>(arguments->texture), arguments->sourceRect,
                   arguments->leftBorder, arguments->rightBorder, arguments->topBorder, arguments->bottomBorder,
                   arguments->color, ResolveArgument<Material>(arguments->mat));
}

void Graphics_Blit(MonoObject* source, MonoObject* dest)
{
    BlitCopy(ResolveArgument<Texture>(source), ResolveArgument<RenderTexture>(dest));
}

void Graphics_Internal_BlitMaterial(MonoObject* source, MonoObject* dest, MonoObject* mat, int32_t pass)
{
    // Checked first because the blit takes the material by reference. A missing material logs an
    // error and skips the blit instead of throwing.
    Material* material = ResolveArgument<Material>(mat);
    if (material == nullptr)
    {
        ErrorString("Graphics.Blit: material is null");
        return;
    }
    BlitWithMaterial(ResolveArgument<Texture>(source), ResolveArgument<RenderTexture>(dest), *material, pass);
}

void Graphics_Internal_BlitMultiTap(MonoObject* source, MonoObject* dest, MonoObject* mat, MonoArray* offsets)
{
    Material* material = ResolveArgument<Material>(mat);
    if (material == nullptr)
    {
        ErrorString("Graphics.BlitMultiTap: material is null");
        return;
    }
    // The length of the managed array decides the number of taps; there is no separate count to
    // keep in step.
    std::span<Vector2f> taps = BindingArrayElements<Vector2f>(offsets);
    BlitMultiTap(ResolveArgument<Texture>(source), ResolveArgument<RenderTexture>(dest), *material, taps.data(), int(taps.size()));
}

void Graphics_SetupVertexLights(MonoArray* lights)
{
    std::span<MonoObject*> wrappers = BindingArrayElements<MonoObject*>(lights);
    std::vector<Light*> list(wrappers.size(), nullptr);
    // An entry that resolves to null stays in its slot, so indices and count match the script's
    // array: three wrappers with an unresolved middle one give {a, null, c} and a count of 3.
    for (size_t i = 0; i < wrappers.size(); ++i)
        list[i] = ResolveArgument<Light>(wrappers[i]);
    SetupVertexLights(list.data(), int(list.size()));
}

// --- GeometryUtility ------------------------------------------------------------------------------

void GeometryUtility_INTERNAL_CALL_Internal_ExtractPlanes(MonoArray* planes, Matrix4x4f* worldToProjectionMatrix)
{
    // The extraction gets a bare pointer and no length, so the array must be proved large enough
    // first. The planes land directly in the caller's array.
    std::span<Plane> out = RequireBindingArrayOfAtLeast<Plane>(planes, kPlaneFrustumCount, "planes");
    ExtractProjectionPlanes(*worldToProjectionMatrix, out.data());
}

ScriptingBool GeometryUtility_INTERNAL_CALL_TestPlanesAABB(MonoArray* planes, AABB* bounds)
{
    // No minimum length is asked for here, unlike the extraction above, because the count goes
    // along with the pointer.
    std::span<Plane> in = RequireBindingArray<Plane>(planes, "planes");
    return ToScriptingBool(TestPlanesAABB(in.data(), int(in.size()), *bounds));
}
