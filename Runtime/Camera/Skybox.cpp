/*
 * Stores a reference to a skybox material and draws such a material as a cube around a camera.
 * DrawSkybox builds its own projection and world matrix, hands them to the device, draws by one of
 * two routes chosen by the pass count, and puts the saved matrices back at the end. It sets no
 * view matrix, so the camera's must already be on the device.
 */
#include "Runtime/Camera/Skybox.h"

#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/TransientVertexBuffer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"

IMPLEMENT_CLASS(Skybox)
IMPLEMENT_OBJECT_SERIALIZE(Skybox)

const float kSkyboxCubeVertices[24][5] = {
    {-1, 1, 1, 0, 1},   {1, 1, 1, 1, 1},    {1, -1, 1, 1, 0},   {-1, -1, 1, 0, 0},   // +Z
    {1, 1, -1, 0, 1},   {-1, 1, -1, 1, 1},  {-1, -1, -1, 1, 0}, {1, -1, -1, 0, 0},   // -Z
    {1, 1, 1, 0, 1},    {1, 1, -1, 1, 1},   {1, -1, -1, 1, 0},  {1, -1, 1, 0, 0},    // +X
    {-1, 1, -1, 0, 1},  {-1, 1, 1, 1, 1},   {-1, -1, 1, 1, 0},  {-1, -1, -1, 0, 0},  // -X
    {-1, 1, -1, 0, 1},  {1, 1, -1, 1, 1},   {1, 1, 1, 1, 0},    {-1, 1, 1, 0, 0},    // +Y
    {-1, -1, 1, 0, 1},  {1, -1, 1, 1, 1},   {1, -1, -1, 1, 0},  {-1, -1, -1, 0, 0},  // -Y
};

Material* Skybox::GetMaterial() const
{
    return m_CustomSkybox.Resolve();
}

void Skybox::SetMaterial(Material* material)
{
    m_CustomSkybox = PPtr<Material>(material);
}

void DrawSkybox(Material* material, Camera& camera)
{
    if (material == nullptr)
        return;
    Shader* shader = material->GetShader();
    GfxDevice& device = GetGfxDevice();
    DeviceMatrices saved;
    // From here on every path has to reach RestoreDeviceMatrices, which is why failures below skip
    // a face or a pass instead of returning.
    SaveDeviceMatrices(saved);

    // A near plane of 0.3 and a far plane of 1000 give 0.003 and 10000.
    const float nearPlane = camera.GetNear() * 0.01f;
    const float scale = camera.GetFar() * 10.0f;
    Matrix4x4f projection;
    if (camera.GetOrthographic())
        projection.SetIdentity();
    else
        camera.CalculateProjectionMatrix(nearPlane, projection);
    // Far plane at infinity: infinitely distant points land just short of the far limit.
    projection[10] = -0.999999f;
    // Clip w is now the distance d in front of a perspective camera, so depth is 0.999999 -
    // 1.999999 * nearPlane / d: -1 at the near plane and just under 1 however large d grows.
    projection[11] = -1.0f;
    projection[14] = nearPlane * -1.999999f;

    Matrix4x4f world;
    world.SetScale(Vector3f(scale, scale, scale));
    Transform* transform = camera.GetGameObject().GetComponent<Transform>();
    world.SetPosition(transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f));
    device.SetWorldMatrix(world);
    device.SetProjectionMatrix(projection, false);

    const int passCount = material->GetPassCount();
    if (passCount == 6)
    {
        TransientVertexBuffer* buffer = device.GetTransientVertexBuffer();
        for (int face = 0; face < 6 && buffer != nullptr; face++)
        {
            void* vertices = nullptr;
            // Position and first texture coordinates.
            if (!buffer->Lock(9, 4, 0, kTransientQuads, &vertices, nullptr))
                continue;
            // A face owns four rows of five floats, so face 2 copies rows 8 to 11. Positions stay
            // at plus or minus 1 because the world matrix does the scaling.
            std::memcpy(vertices, kSkyboxCubeVertices[face * 4], 4 * 5 * sizeof(float));
            buffer->Unlock(4, 0);
            const ChannelAssigns* channels = material->SetPassWithShader(face, shader, 0);
            if (channels != nullptr)
                buffer->Draw(*channels, 2);
        }
    }
    else
    {
        for (int pass = 0; pass < passCount; pass++)
        {
            if (material->SetPassWithShader(pass, shader, 0) == nullptr)
                continue;
            device.ImmediateBegin(kPrimitiveQuads);
            for (const float* v : kSkyboxCubeVertices)
            {
                // The unscaled corner serves as the direction; the table's u and v are not used on
                // this route.
                device.ImmediateTexCoordAllUnits(v[0], v[1], v[2]);
                device.ImmediateVertex(v[0], v[1], v[2]);
            }
            device.ImmediateEnd();
        }
    }
    RestoreDeviceMatrices(saved);
}
