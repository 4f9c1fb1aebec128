#pragma once
// Camera: the component through which a scene is seen. It holds its projection settings, viewport,
// clear settings and culling mask, computes its projection, world-to-camera and world-to-clip
// matrices lazily from dirty flags, converts between screen, viewport and world space, culls the
// scene into its visible list and renders it: clear, device set-up, the render path with the
// skybox between the opaque and transparent queues, and the script messages around it.
//
// A camera is registered with the render manager while it is enabled on an active game object; a
// change of depth or target texture re-registers it so the manager's order stays right.

#include <cstdint>
#include <memory>
#include <string>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"

class Material;
class Cubemap;
class RenderTexture;
class Shader;
struct RenderPathContext;

// Camera.clearFlags as stored.
enum CameraClearFlags
{
    kCameraClearSkybox = 1,
    kCameraClearSolidColor = 2,
    kCameraClearDepth = 3,
    kCameraClearDontClear = 4,
};

// Rendering paths; -1 on a camera takes the player settings' path.
enum RenderingPath
{
    kRenderPathUsePlayerSettings = -1,
    kRenderPathVertexLit = 0,
    kRenderPathForward = 1,
    kRenderPathPrePass = 2,
};

// Flags of Camera::Render and Camera::PrepareForRender.
enum CameraRenderFlags
{
    kRenderFlagFromScript = 1,
    kRenderFlagSetRenderTarget = 2,
    kRenderFlagPrepareImageFilters = 4,
    kRenderFlagDontRestoreState = 8,
};

// The form of the projection settings stored by the first layout version ("m_Viewport").
struct CameraViewport
{
    float nearClip = 0.1f;
    float farClip = 1000.0f;
    float fieldOfView = 47.0f;
    float aspect = 1.0f;
    bool orthographic = false;
    float orthographicSize = 100.0f;

    static const char* GetTypeString() { return "Viewport"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(nearClip, "nearClip");
        transfer.Transfer(farClip, "farClip");
        transfer.Transfer(fieldOfView, "fov");
        transfer.Transfer(aspect, "aspect");
        transfer.Transfer(orthographic, "is ortho graphic");
        transfer.Align();
        transfer.Transfer(orthographicSize, "orthgraphic size");
    }
};

class Camera : public Behaviour
{
    REGISTER_DERIVED_CLASS(Camera, Behaviour)
    DECLARE_OBJECT_SERIALIZE()
public:
    Camera(MemoryLabel& label, CreationMode mode);
    // Leaves the render manager; the culler and render path context go with the camera.
    ~Camera() override;

    // Registers "OnTransformChanged" for class 20 and the former field name of "orthographic", and
    // lets temporary render textures of size -1 take the current camera's pixel size.
    static void InitializeClass();
    static void CleanupClass() {}
    // How a camera draws the GUI elements of its GUI layer after its scene (the GUI installs it).
    typedef void (*GUILayerRenderer)(Camera& camera);
    static void SetGUILayerRenderer(GUILayerRenderer renderer);
    static GUILayerRenderer GetGUILayerRenderer();

    // --- Object operations -----------------------------------------------------------------------
    void Reset() override;
    void AfterLoad(int loadMode) override;
    // Rendering path into -1..2; a perspective camera's near plane at least 0.01 and its far plane
    // at least near + 0.01.
    void CheckConsistency() override;

    // --- Settings ---------------------------------------------------------------------------------
    uint32_t GetClearFlags() const { return m_ClearFlags; }
    void SetClearFlags(uint32_t flags) { m_ClearFlags = flags; }
    const ColorRGBA& GetBackgroundColor() const { return m_BackGroundColor; }
    void SetBackgroundColor(const ColorRGBA& color) { m_BackGroundColor = color; }
    uint32_t GetCullingMask() const { return m_CullingMask.m_Bits; }
    void SetCullingMask(uint32_t mask) { m_CullingMask.m_Bits = mask; }
    float GetDepth() const { return m_Depth; }
    // Re-registers an active, enabled camera so the render manager's order follows.
    void SetDepth(float depth);
    int GetRenderingPath() const { return m_RenderingPath; }
    void SetRenderingPath(int path) { m_RenderingPath = path; }
    float GetFieldOfView() const { return m_FieldOfView; }
    void SetFieldOfView(float degrees);
    float GetNear() const { return m_NearClip; }
    void SetNear(float distance);
    float GetFar() const { return m_FarClip; }
    void SetFar(float distance);
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float size);
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool orthographic);
    float GetAspect() const { return m_Aspect; }
    // Makes the aspect explicit.
    void SetAspect(float aspect);
    // Pixel width / pixel height, implicit again.
    void ResetAspect();
    const float* GetLayerCullDistances() const { return m_LayerCullDistances; }
    void SetLayerCullDistances(const float distances[kLayerCount]);
    // 0 for a layer without a distance, else the distance minus the far plane.
    void GetLayerCullDistanceOffsets(float offsets[kLayerCount]) const;
    const Vector3f& GetVelocity() const { return m_Velocity; }
    int GetDepthTextureMode() const { return m_DepthTextureMode; }
    void SetDepthTextureMode(int mode) { m_DepthTextureMode = mode; }

    PPtr<RenderTexture> GetTargetTexturePPtr() const { return m_TargetTexture; }
    RenderTexture* GetTargetTexture() const;
    // Re-registers a registered camera (it may move between the render manager's lists).
    void SetTargetTexture(RenderTexture* texture);
    // What this render draws into: the filters' texture, the target, or null for the back buffer
    // (also once a script has destroyed the texture).
    RenderTexture* GetCurrentTargetTexture() const;

    void SetReplacementShader(Shader* shader, const std::string& tag);
    void ResetReplacementShader();
    PPtr<Shader> GetReplacementShaderPPtr() const { return m_ReplacementShader; }
    const std::string& GetReplacementTag() const { return m_ReplacementTag; }

    // --- Matrices ---------------------------------------------------------------------------------
    const Matrix4x4f& GetProjectionMatrix();
    const Matrix4x4f& GetWorldToCameraMatrix();
    Matrix4x4f GetCameraToWorldMatrix();
    const Matrix4x4f& GetWorldToClipMatrix();
    void SetProjectionMatrix(const Matrix4x4f& matrix);
    void ResetProjectionMatrix();
    void SetWorldToCameraMatrix(const Matrix4x4f& matrix);
    void ResetWorldToCameraMatrix();
    bool IsImplicitProjection() const { return m_ImplicitProjectionMatrix; }
    bool IsImplicitAspect() const { return m_ImplicitAspect; }
    // The projection of the camera's fields with another near (and far) distance; the cache is left alone.
    void CalculateProjectionMatrix(float nearPlane, Matrix4x4f& out) const;
    void CalculateProjectionMatrix(float nearPlane, float farPlane, Matrix4x4f& out) const;
    // Transform moves make the view and world-to-clip matrices out of date.
    void OnTransformChanged();
    // The projection and world-to-clip matrices must be recomputed (aspect changes of the window).
    void MarkProjectionDirty();

    // --- Viewport ---------------------------------------------------------------------------------
    const Rectf& GetNormalizedViewportRect() const { return m_NormalizedViewPortRect; }
    void SetNormalizedViewportRect(const Rectf& rect);
    // The viewport in pixels of the target texture or of the window.
    Rectf GetPixelRect() const;
    void SetPixelRect(const Rectf& rect);
    // GetPixelRect placed in the render manager's placement rect when drawing to the window.
    Rectf GetScreenViewportRect() const;
    // The whole current target while it is another texture than the camera's own target.
    Rectf GetRenderRectangle() const;

    // --- Conversions ------------------------------------------------------------------------------
    Vector3f WorldToScreenPoint(const Vector3f& p, bool* ok = nullptr);
    Vector3f WorldToViewportPoint(const Vector3f& p);
    Vector3f ScreenToWorldPoint(const Vector3f& p, bool* ok = nullptr);
    Vector3f ViewportToWorldPoint(const Vector3f& p);
    Vector3f ScreenToViewportPoint(const Vector3f& p) const;
    Vector3f ViewportToScreenPoint(const Vector3f& p) const;
    Ray ScreenPointToRay(float x, float y);
    Ray ViewportPointToRay(float x, float y);
    float GetFarPlaneWorldWidth();
    Vector3f ViewportToCameraPoint(float x, float y, float distance);

    // Renders the faces of the face mask (bit i: face i) into a cube-map render texture; false for
    // a texture that is not a cube map ("Render texture must be a cubemap"), without device support,
    // or when a script destroys the texture or the camera on the way.
    bool RenderToCubemap(RenderTexture* texture, int faceMask);
    // The same into a cube-map texture through a temporary render texture, face by face read back;
    // ARGB32 and RGB24 cube maps only.
    bool RenderToCubemapTexture(Cubemap* cubemap, int faceMask);

    // Transform, layer and the camera's settings from the other camera (not its rendering path,
    // layer distances or implicit projection flag).
    void CopyFrom(const Camera& other);

    // --- Culling and rendering --------------------------------------------------------------------
    // Viewport, clip planes and projection settings that can produce an image.
    bool IsValidForRendering() const;
    void Cull();
    void CullFromScript();
    void CullWithParameters(const CullingParameters& parameters);
    VisibleNodeList& GetVisibleNodes() { return m_VisibleNodes; }
    Culler* GetCuller() { return m_Culler.get(); }

    void Render(int flags, Shader* replacementShader, const std::string& replacementTag);
    // Lens flares are drawn after the scene only for a camera whose game object has one enabled.
    bool HasEnabledFlareLayer();
    // The transform's world position (the origin without a transform).
    Vector3f GetPosition();
    void RenderWithCallbacks(bool explicitShader, Shader* replacementShader, const std::string& replacementTag);
    void PrepareForRender(int flags);
    // The depth and depth-normals textures the depth-texture mode asks for, drawn before the scene
    // (CameraDepthTextures.cpp); released when the render is over.
    void RenderDepthTextures();
    void RenderDepthTexture(RenderTexture*& slot, int format, Shader* shader, const ColorRGBA& clear, const char* name);
    void ReleaseDepthTextures();
    // Current camera of the render manager, then PrepareForRender(3).
    void SetupCurrent();
    // The script render: state saved and restored around it unless flag 8 is given.
    void RenderFromScript(int flags, Shader* replacementShader, const std::string& replacementTag);
    int GetActualRenderingPath() const;
    static void Clear(uint32_t clearFlags, const Rectf& rect, const ColorRGBA& color, bool hasSkybox, float depth,
                      int stencil);
    // Clears by the camera's own settings, with the skybox when it clears to one.
    void DoClear();
    Material* GetSkyboxMaterial() const;
    // The skybox when the clear flags ask for one (the render path calls it between its queues).
    void RenderSkybox();
    void SetupShaderParams();
    RenderPathContext& GetRenderPathContext() { return *m_RenderPathContext; }

    // The full-screen filters run after the scene (script components with OnRenderImage).
    ImageFilters& GetImageFilters() { return m_ImageFilters; }
    // The scene goes to the back buffer and is grabbed into the filters' texture afterwards: an
    // on-screen camera that is not deferred, multisampled or not clearing its colour.
    bool GrabsBackBufferForImageFilters(bool deferred) const;
    void GrabForImageFilters();

    // Meshes queued for this camera only (Graphics.DrawMesh with a camera).
    IntermediateRenderers& GetIntermediateRenderers() { return m_IntermediateRenderers; }

    // --- Render manager registration --------------------------------------------------------------
    void AddToManager();
    void RemoveFromManager();

protected:
    void RegisterForUpdates() override { AddToManager(); }
    void UnregisterFromUpdates() override { RemoveFromManager(); }

private:
    // Old data held device clear bits in m_ClearFlags.
    void ConvertLegacyClearFlags();
    // The target size and origin used by the viewport conversions.
    Rectf GetTargetRect(bool withPlacement) const;
    // The faces of the mask rendered into the target with a 90-degree square projection; each face
    // read into readInto when given. False when a script destroyed the target, readInto or the
    // camera before every face was done (the rest are left out).
    bool RenderCubemapFaces(RenderTexture& target, int faceMask, Cubemap* readInto);
    // Releases the meshes queued for this camera; their records leave the visible list, which a
    // render of this camera enclosing the one that ends (a script rendering the camera from its
    // own "OnPreRender") draws afterwards.
    void ReleaseQueuedRenderers();

    VisibleNodeList m_VisibleNodes;
    uint32_t m_ClearFlags = kCameraClearSkybox;
    ColorRGBA m_BackGroundColor;
    Rectf m_NormalizedViewPortRect{0.0f, 0.0f, 1.0f, 1.0f};
    IntermediateRenderers m_IntermediateRenderers;
    BitField m_CullingMask;
    float m_Depth = 0.0f;
    Vector3f m_Velocity;
    Vector3f m_LastPosition;
    float m_OrthographicSize = 100.0f;
    float m_FieldOfView = 60.0f;
    float m_NearClip = 0.3f;
    float m_FarClip = 1000.0f;
    int m_RenderingPath = kRenderPathUsePlayerSettings;
    float m_LayerCullDistances[kLayerCount] = {};
    float m_Aspect = 1.0f;
    std::unique_ptr<Culler> m_Culler;
    std::unique_ptr<RenderPathContext> m_RenderPathContext;
    Matrix4x4f m_WorldToCameraMatrix;
    Matrix4x4f m_ProjectionMatrix;
    Matrix4x4f m_WorldToClipMatrix;
    bool m_DirtyWorldToCameraMatrix = true;
    bool m_DirtyProjectionMatrix = true;
    bool m_DirtyWorldToClipMatrix = true;
    bool m_ImplicitWorldToCameraMatrix = true;
    bool m_ImplicitProjectionMatrix = true;
    bool m_ImplicitAspect = true;
    bool m_Orthographic = false;
    PPtr<RenderTexture> m_TargetTexture;
    // Kept by ID: scripts called while the camera renders may destroy the texture.
    PPtr<RenderTexture> m_CurrentTargetTexture;
    int m_CubemapFace = 0;
    PPtr<Shader> m_ReplacementShader;
    std::string m_ReplacementTag;
    int m_DepthTextureMode = 0;
    ImageFilters m_ImageFilters;
    RenderTexture* m_DepthTexture = nullptr;
    RenderTexture* m_DepthNormalsTexture = nullptr;
};

template<class TransferFunction>
void Camera::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    if (transfer.IsVersion(1))
    {
        transfer.TransferWithTypeString(m_ClearFlags, "m_ClearFlags", "unsigned int");
        transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
        transfer.Transfer(m_BackGroundColor, "m_BackGroundColor");
        CameraViewport viewport;
        transfer.Transfer(viewport, "m_Viewport");
        m_NearClip = viewport.nearClip;
        m_FarClip = viewport.farClip;
        m_FieldOfView = viewport.fieldOfView;
        m_Orthographic = viewport.orthographic;
        m_OrthographicSize = viewport.orthographicSize;
        transfer.Transfer(m_Depth, "m_Depth");
        transfer.Transfer(m_CullingMask, "m_CullingMask");
        return;
    }
    transfer.TransferWithTypeString(m_ClearFlags, "m_ClearFlags", "unsigned int", kSettingsFieldFlag);
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor", kSettingsFieldFlag);
    transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
    transfer.Transfer(m_NearClip, "near clip plane");
    transfer.Transfer(m_FarClip, "far clip plane");
    transfer.Transfer(m_FieldOfView, "field of view", kSettingsFieldFlag);
    transfer.Transfer(m_Orthographic, "orthographic");
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "orthographic size");
    transfer.Transfer(m_Depth, "m_Depth");
    transfer.Transfer(m_CullingMask, "m_CullingMask");
    transfer.TransferWithTypeString(m_RenderingPath, "m_RenderingPath", "int");
    transfer.Transfer(m_TargetTexture, "m_TargetTexture");
}

// The camera being culled or rendered, or the one a script made current; null without a render manager.
Camera* GetCurrentCamera();
// The current camera's pixel rect (x, y, width, height); false without one. Temporary render
// textures of size -1 take its size through this query, which the camera class installs.
bool CurrentCameraPixelRect(float rect[4]);
