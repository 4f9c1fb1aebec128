// Rendering a camera into the six faces of a cube map: into a cube-map render texture directly, or
// into a cube-map texture through a temporary render texture read back face by face.

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The rows of each face's camera basis (camera x, y, z); the camera looks down its negative z.
const float kFaceBasis[6][3][3] = {
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
};

// The basis rows fill the rotation, and each row's last entry is minus the dot product of that
// axis with the position, which brings the camera to the origin. For face 0 at (2, 3, 4) the last
// column is (4, 3, 2); the point (5, 3, 4) then lands at (0, 0, -3), three units in front, so face
// 0 looks along world +x.
Matrix4x4f FaceWorldToCamera(int face, const Vector3f& position)
{
    Matrix4x4f matrix = Matrix4x4f::identity;
    for (int row = 0; row < 3; ++row)
    {
        const float* axis = kFaceBasis[face][row];
        for (int column = 0; column < 3; ++column)
            matrix.Get(row, column) = axis[column];
        matrix.Get(row, 3) = -(axis[0] * position.x + axis[1] * position.y + axis[2] * position.z);
    }
    return matrix;
}
}

// With readInto null the target is a cube map and takes each face directly; otherwise it is a flat
// buffer whose pixels are copied into readInto after each face. The camera's own settings are
// overwritten for the duration and put back at the end. Returns false when the camera or a needed
// texture was destroyed on the way, which also ends the loop early.
bool Camera::RenderCubemapFaces(RenderTexture& target, int faceMask, Cubemap* readInto)
{
    GfxDevice& device = GetGfxDevice();
    RenderManager* manager = GetRenderManagerPtr();
    int savedViewport[4] = {};
    device.GetViewport(savedViewport);
    Camera* savedCurrent = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    // 0 stands for no current camera; the restore at the end tests for it before looking up the
    // ID.
    const InstanceID savedCamera = savedCurrent != nullptr ? savedCurrent->GetInstanceID() : 0;
    // The scripts of each face's render may destroy any of these textures, or the camera itself:
    // all are kept by ID and looked up again after every face.
    const PPtr<RenderTexture> savedActive(RenderTexture::GetActive());
    const PPtr<RenderTexture> faces(&target);
    const PPtr<Cubemap> readBack(readInto);
    const InstanceID self = GetInstanceID();
    DeviceMatrices savedMatrices;
    SaveDeviceMatrices(savedMatrices);
    if (manager != nullptr)
        manager->SetCurrentCamera(this);

    const PPtr<RenderTexture> keptTarget = m_TargetTexture;
    const float keptFieldOfView = m_FieldOfView;
    const int keptPath = m_RenderingPath;
    const float keptAspect = m_Aspect;
    const bool keptImplicitAspect = m_ImplicitAspect;
    m_TargetTexture = faces;
    // A square 90 degree view spans exactly one cube face, so the six views meet at their edges
    // without gap or overlap.
    m_FieldOfView = 90.0f;
    m_Aspect = 1.0f;
    m_ImplicitAspect = false;
    if (GetActualRenderingPath() == kRenderPathPrePass)
        m_RenderingPath = kRenderPathForward;
    MarkProjectionDirty();

    // Taken once, so the faces share one viewpoint even if a script moves the camera between them.
    const Vector3f position = GetPosition();
    const bool flip = device.GetProjectionFlip();
    bool complete = true;
    bool cameraAlive = true;
    for (int face = 0; face < 6 && complete; ++face)
    {
        // Bit n selects face n: a mask of 5 (binary 101) draws faces 0 and 2. A mask of 0 draws
        // nothing and still returns true.
        if ((faceMask & (1 << face)) == 0)
            continue;
        m_CubemapFace = face;
        RenderTexture::SetActive(faces.Resolve(), readInto != nullptr ? -1 : face, 0);
        device.SetReverseBackfacing(true);
        SetWorldToCameraMatrix(FaceWorldToCamera(face, position));
        {
            // Records destroyed by scripts while the camera culls stay readable until its render ends.
            const RenderingScope scope;
            CullFromScript();
            // Compares only the local ID and the pointer value, so no member is read from a camera
            // that scripts may have destroyed during culling.
            cameraAlive = Object::FindByInstanceID(self) == this;
            if (cameraAlive)
                Render(kRenderFlagSetRenderTarget, nullptr, std::string());
            // The left operand keeps the flag false once the camera is gone.
            cameraAlive = cameraAlive && Object::FindByInstanceID(self) == this;
        }
        RenderTexture* faceTarget = faces.Resolve();
        Cubemap* cubemap = readBack.Resolve();
        complete = cameraAlive && faceTarget != nullptr && (readInto == nullptr || cubemap != nullptr);
        // The faces share one flat target, so each must be copied out before the next is drawn
        // over it.
        if (complete && cubemap != nullptr)
            cubemap->ReadPixels(face, 0, 0, faceTarget->GetWidth(), faceTarget->GetHeight(), 0, 0, flip, false);
    }

    // These are writes to members, so they are skipped for a destroyed camera; the manager and
    // device state below is restored either way.
    if (cameraAlive)
    {
        m_TargetTexture = keptTarget;
        m_FieldOfView = keptFieldOfView;
        m_RenderingPath = keptPath;
        m_Aspect = keptAspect;
        m_ImplicitAspect = keptImplicitAspect;
        ResetWorldToCameraMatrix();
        MarkProjectionDirty();
    }
    Camera* previous = savedCamera != 0 ? dynamic_cast<Camera*>(Object::FindByInstanceID(savedCamera)) : nullptr;
    if (manager != nullptr)
        manager->SetCurrentCamera(previous);
    RenderTexture::SetActive(savedActive.Resolve(), -1, 0);
    device.SetViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
    RestoreDeviceMatrices(savedMatrices);
    device.SetReverseBackfacing(false);
    return complete;
}

bool Camera::RenderToCubemap(RenderTexture* texture, int faceMask)
{
    if (texture == nullptr || !texture->GetIsCubemap())
    {
        ErrorString("Render texture must be a cubemap");
        return false;
    }
    // Missing device support returns false without an error message, unlike a wrong argument.
    if (!gGraphicsCaps.hasCubeMaps || !gGraphicsCaps.hasRenderToTexture || !gGraphicsCaps.hasRenderToCubemap)
        return false;
    return RenderCubemapFaces(*texture, faceMask, nullptr);
}

bool Camera::RenderToCubemapTexture(Cubemap* cubemap, int faceMask)
{
    if (cubemap == nullptr)
    {
        ErrorString("Cubemap is null");
        return false;
    }
    if (cubemap->GetTextureFormat() != kTexFormatARGB32 && cubemap->GetTextureFormat() != kTexFormatRGB24)
    {
        ErrorString("Unsupported cubemap format - needs to be ARGB32 or RGB24");
        return false;
    }
    // Rendering to a cube map is not required here, because the faces are drawn into a flat
    // texture.
    if (!gGraphicsCaps.hasCubeMaps || !gGraphicsCaps.hasRenderToTexture)
        return false;
    Renderer::UpdateQueuedRenderers();
    const int size = cubemap->GetDataWidth();
    RenderTexture* target = GetRenderBufferManager().GetTempBuffer(size, size, kDepthFormat16, kRTFormatARGB32, false, false);
    if (target == nullptr)
    {
        ErrorString("Error while rendering to cubemap - failed to get temporary render texture");
        return false;
    }
    // Held until the faces are read: a script's release of it must not let the pool hand it out
    // in the meantime.
    RenderBufferManager& pool = GetRenderBufferManager();
    // Read before rendering, so the hold can be released by ID without touching a target that may
    // be gone.
    const InstanceID targetID = target->GetInstanceID();
    pool.HoldTempBuffer(targetID);
    const PPtr<Cubemap> readInto(cubemap);
    const bool complete = RenderCubemapFaces(*target, faceMask, cubemap);
    pool.ReleaseHeldTempBuffer(targetID);
    // Runs for an incomplete render too, as long as the cube map itself still exists.
    if (Cubemap* result = readInto.Resolve())
        result->ApplyWithMipmaps();
    return complete;
}
