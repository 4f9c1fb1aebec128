/*
 * Turns a transform and lens settings into view, projection and clip matrices, converts points
 * between world, screen and viewport space, and culls and renders the scene. Most lens setters
 * store a value and raise dirty flags; the matrix getters rebuild a cached matrix on demand.
 * Culling fills m_VisibleNodes, then Render picks the target, clears, draws that list and applies
 * image filters. RenderFromScript does both and can put the device state back. Script callbacks
 * may destroy the camera midway, so it is looked up again by instance ID before its members are
 * used.
 */
#include "Runtime/Camera/Camera.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderQueue.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/GrabPass.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "External/tintwork/Library/PropertySheet.h"

IMPLEMENT_CLASS_HAS_INIT(Camera)

namespace
{
// While this is null, Render skips its GUI step.
Camera::GUILayerRenderer gGUILayerRenderer = nullptr;
}

void Camera::SetGUILayerRenderer(GUILayerRenderer renderer)
{
    gGUILayerRenderer = renderer;
}

Camera::GUILayerRenderer Camera::GetGUILayerRenderer()
{
    return gGUILayerRenderer;
}
IMPLEMENT_OBJECT_SERIALIZE(Camera)

namespace
{
void HandleCameraTransformChanged(Object* receiver, int, const MessagePayload&)
{
    // The callback is registered for ClassID::Camera in InitializeClass, which is what makes this
    // cast valid.
    static_cast<Camera*>(receiver)->OnTransformChanged();
}

int CurrentFrame()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetLoopFrameCount() : 0;
}

// Finds the slot by name and writes the value there; a name that is not a built-in vector
// parameter is ignored without a message.
void SetBuiltinVector(const char* name, const Vector4f& value)
{
    int slot = -1;
    if (FindBuiltinVectorParam(name, &slot))
        Tintwork::GetBuiltinParamValuesForShaders().GetVectorParam(slot) = value;
}

void SetBuiltinMatrix(const char* name, const Matrix4x4f& value)
{
    int slot = -1;
    if (FindBuiltinMatrixParam(name, &slot))
        Tintwork::GetBuiltinParamValuesForShaders().GetMatrixParam(slot) = value;
}

// The render manager's window rect, or a zero rect without a render manager.
Rectf ManagerWindowRect(bool placement)
{
    RenderManager* manager = GetRenderManagerPtr();
    if (manager == nullptr)
        return Rectf();
    return placement ? manager->GetPlacementRect() : manager->GetWindowRect();
}
}

// Fills x, y, width and height in that order. Without a current camera the array keeps its old
// contents, so callers have to test the result.
bool CurrentCameraPixelRect(float rect[4])
{
    Camera* camera = GetCurrentCamera();
    if (camera == nullptr)
        return false;
    const Rectf pixels = camera->GetPixelRect();
    rect[0] = pixels.x;
    rect[1] = pixels.y;
    rect[2] = pixels.width;
    rect[3] = pixels.height;
    return true;
}

Camera::Camera(MemoryLabel& label, CreationMode mode)
    : Behaviour(label, mode), m_BackGroundColor(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f),
      m_RenderPathContext(std::make_unique<RenderPathContext>())
{
    // All 32 bits are set, one per layer, so a new camera leaves no layer out.
    m_CullingMask.m_Bits = 0xFFFFFFFFu;
    m_VisibleNodes.reserve(200);
    m_WorldToCameraMatrix.SetIdentity();
    m_ProjectionMatrix.SetIdentity();
    m_WorldToClipMatrix.SetIdentity();
}

Camera::~Camera()
{
    // A camera deleted while registered still leaves the render manager's lists.
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveCamera(*this);
    m_Culler.reset();
    m_RenderPathContext.reset();
}

void Camera::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(ClassID::Camera, kOnTransformChanged, &HandleCameraTransformChanged,
                                                MessageIdentifier::kIntParameter);
    // Data saved under the old field name still loads into "orthographic".
    RegisterOldFieldName("Camera", "is ortho graphic", "orthographic");
    RenderBufferManager::SetCameraPixelRectQuery(&CurrentCameraPixelRect);
}

// --- Object operations ---------------------------------------------------------------------------------

void Camera::Reset()
{
    Super::Reset();
    m_ClearFlags = kCameraClearSkybox;
    m_BackGroundColor = ColorRGBA(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f);
    m_NormalizedViewPortRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_FieldOfView = 60.0f;
    m_OrthographicSize = 100.0f;
    m_Aspect = 1.0f;
    m_Depth = 0.0f;
    m_RenderingPath = kRenderPathUsePlayerSettings;
    m_Orthographic = false;
    m_DirtyWorldToCameraMatrix = m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
}

void Camera::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    // Values loaded into a live camera may have changed its depth or target, so it is registered
    // afresh with them. A load from disk skips this step.
    if ((loadMode & kAfterLoadFromDisk) == 0 && IsAddedToManager())
    {
        RemoveFromManager();
        AddToManager();
    }
    m_DirtyWorldToCameraMatrix = m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
    // An aspect chosen through SetAspect is kept; otherwise it is derived again from the viewport
    // just loaded.
    if (m_ImplicitAspect)
        ResetAspect();
    ConvertLegacyClearFlags();
}

void Camera::CheckConsistency()
{
    Super::CheckConsistency();
    if (m_RenderingPath < kRenderPathUsePlayerSettings || m_RenderingPath > kRenderPathPrePass)
        m_RenderingPath = m_RenderingPath < kRenderPathUsePlayerSettings ? kRenderPathUsePlayerSettings : kRenderPathPrePass;
    // Near is corrected before far, because the far limit builds on it: a perspective camera with
    // 0 for both ends up with near 0.01 and far 0.02. An orthographic camera may keep a zero or
    // negative near plane.
    if (!m_Orthographic && m_NearClip < 0.01f)
        m_NearClip = 0.01f;
    if (m_FarClip < m_NearClip + 0.01f)
        m_FarClip = m_NearClip + 0.01f;
}

void Camera::ConvertLegacyClearFlags()
{
    // A value already in the current range is left alone, so repeated loads convert nothing twice.
    if (m_ClearFlags >= kCameraClearSkybox && m_ClearFlags <= kCameraClearDontClear)
        return;
    GameObject* gameObject = GetGameObjectPtr();
    Skybox* skybox = gameObject != nullptr ? gameObject->GetComponent<Skybox>() : nullptr;
    RenderSettings* settings = GetRenderSettingsPtr();
    // This test comes before the old value is looked at: a perspective camera with an enabled
    // Skybox component and a skybox material in the render settings becomes a skybox camera
    // whatever number was stored.
    if (skybox != nullptr && skybox->GetEnabled() && settings != nullptr && settings->GetSkyboxMaterial() != nullptr &&
        !m_Orthographic)
    {
        m_ClearFlags = kCameraClearSkybox;
        return;
    }
    switch (m_ClearFlags)
    {
    case 0x100: m_ClearFlags = kCameraClearDepth; break;
    case 0x4000:
    case 0x4100: m_ClearFlags = kCameraClearSolidColor; break;
    case 0: m_ClearFlags = kCameraClearDontClear; break;
    default: m_ClearFlags = kCameraClearSkybox; break;
    }
}

// --- Settings --------------------------------------------------------------------------------------------

void Camera::SetDepth(float depth)
{
    m_Depth = depth;
    if (IsActive() && GetEnabled())
    {
        RemoveFromManager();
        AddToManager();
    }
}

// The clip matrix is the product of projection and view, so a change of projection must raise both
// flags. With only the first one, GetWorldToClipMatrix would go on returning the old product.
void Camera::MarkProjectionDirty()
{
    m_DirtyProjectionMatrix = true;
    m_DirtyWorldToClipMatrix = true;
}

void Camera::SetFieldOfView(float degrees)
{
    m_FieldOfView = degrees;
    MarkProjectionDirty();
}

// The distance is stored unclamped. A near plane at or beyond the far plane makes
// IsValidForRendering refuse the camera; the limits themselves are applied in CheckConsistency.
void Camera::SetNear(float distance)
{
    m_NearClip = distance;
    MarkProjectionDirty();
}

void Camera::SetFar(float distance)
{
    m_FarClip = distance;
    MarkProjectionDirty();
}

void Camera::SetOrthographicSize(float size)
{
    m_OrthographicSize = size;
    MarkProjectionDirty();
}

void Camera::SetOrthographic(bool orthographic)
{
    m_Orthographic = orthographic;
    MarkProjectionDirty();
}

// Ends the automatic aspect: later viewport changes no longer recompute it until ResetAspect is
// called.
void Camera::SetAspect(float aspect)
{
    m_Aspect = aspect;
    m_ImplicitAspect = false;
    MarkProjectionDirty();
}

// Derives the aspect from the viewport in pixels, so 800 by 600 gives about 1.333, and switches
// the automatic mode back on even when the rect is empty.
void Camera::ResetAspect()
{
    Rectf rect = GetPixelRect();
    // A zero-sized rect keeps the aspect it has rather than dividing by zero.
    if (rect.height != 0.0f)
        m_Aspect = rect.width / rect.height;
    m_ImplicitAspect = true;
    MarkProjectionDirty();
}

void Camera::SetLayerCullDistances(const float distances[kLayerCount])
{
    for (int i = 0; i < kLayerCount; i++)
        m_LayerCullDistances[i] = distances[i];
}

// Expresses each layer's distance relative to the far plane. With the far plane at 1000, a
// distance of 150 becomes -850. A distance of 0 means the layer has none of its own, and its
// offset stays 0.
void Camera::GetLayerCullDistanceOffsets(float offsets[kLayerCount]) const
{
    for (int i = 0; i < kLayerCount; i++)
        offsets[i] = m_LayerCullDistances[i] == 0.0f ? 0.0f : m_LayerCullDistances[i] - m_FarClip;
}

RenderTexture* Camera::GetTargetTexture() const
{
    return m_TargetTexture.Resolve();
}

RenderTexture* Camera::GetCurrentTargetTexture() const
{
    return m_CurrentTargetTexture.Resolve();
}

void Camera::SetTargetTexture(RenderTexture* texture)
{
    PPtr<RenderTexture> reference(texture);
    if (reference == m_TargetTexture)
        return;
    RenderManager* manager = GetRenderManagerPtr();
    // Both facts are read before m_TargetTexture is assigned, because the old target can no longer
    // be asked for after that.
    const bool wasCurrent = manager != nullptr && manager->GetCurrentCamera() == this;
    const bool hadTarget = GetTargetTexture() != nullptr;
    m_TargetTexture = reference;
    // The camera is registered again so that the render manager sees it with its new target. It is
    // made current again only when it moves from one texture to another; a move to or from the
    // window does not do so here.
    if (IsAddedToManager() && manager != nullptr)
    {
        manager->RemoveCamera(*this);
        manager->AddCamera(*this);
        if (wasCurrent && hadTarget && texture != nullptr)
            manager->SetCurrentCamera(this);
    }
}

// Stored for renders that bring no shader of their own; a shader passed to Render takes
// precedence. A null shader gives a normal render.
void Camera::SetReplacementShader(Shader* shader, const std::string& tag)
{
    m_ReplacementShader = PPtr<Shader>(shader);
    m_ReplacementTag = tag;
}

void Camera::ResetReplacementShader()
{
    m_ReplacementShader = PPtr<Shader>();
    m_ReplacementTag.clear();
}

// --- Matrices --------------------------------------------------------------------------------------------

void Camera::CalculateProjectionMatrix(float nearPlane, Matrix4x4f& out) const
{
    CalculateProjectionMatrix(nearPlane, m_FarClip, out);
}

// The orthographic size is half the visible height, and the width follows from the aspect: size
// 100 with aspect 1.5 covers -150 to 150 across and -100 to 100 upwards.
void Camera::CalculateProjectionMatrix(float nearPlane, float farPlane, Matrix4x4f& out) const
{
    if (m_Orthographic)
        out.SetOrtho(-m_OrthographicSize * m_Aspect, m_OrthographicSize * m_Aspect, -m_OrthographicSize,
                     m_OrthographicSize, nearPlane, farPlane);
    else
        out.SetPerspective(m_FieldOfView, m_Aspect, nearPlane, farPlane);
}

// A matrix set by hand is returned as it is, however often the lens settings change, until
// ResetProjectionMatrix switches the calculation back on.
const Matrix4x4f& Camera::GetProjectionMatrix()
{
    if (m_DirtyProjectionMatrix && m_ImplicitProjectionMatrix)
    {
        CalculateProjectionMatrix(m_NearClip, m_FarClip, m_ProjectionMatrix);
        m_DirtyProjectionMatrix = false;
    }
    return m_ProjectionMatrix;
}

const Matrix4x4f& Camera::GetWorldToCameraMatrix()
{
    if (m_DirtyWorldToCameraMatrix && m_ImplicitWorldToCameraMatrix)
    {
        // Camera space looks down negative z while the transform looks along positive z, so z is
        // mirrored after the world-to-local step: a point 5 units ahead, at local (0, 0, 5), gets
        // camera z -5. Scale is left out, so a scaled game object does not distort the view.
        Matrix4x4f flipZ;
        flipZ.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        Transform* transform = GetGameObject().GetComponent<Transform>();
        Matrix4x4f worldToLocal = transform != nullptr ? transform->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity;
        MultiplyMatrices4x4(flipZ, worldToLocal, m_WorldToCameraMatrix);
        m_DirtyWorldToCameraMatrix = false;
    }
    return m_WorldToCameraMatrix;
}

Matrix4x4f Camera::GetCameraToWorldMatrix()
{
    Matrix4x4f result;
    Matrix4x4f::Invert(GetWorldToCameraMatrix(), result);
    return result;
}

// The getters called here refresh their own caches first, so callers need not ask for the
// projection or view matrix beforehand.
const Matrix4x4f& Camera::GetWorldToClipMatrix()
{
    if (m_DirtyWorldToClipMatrix)
    {
        MultiplyMatrices4x4(GetProjectionMatrix(), GetWorldToCameraMatrix(), m_WorldToClipMatrix);
        m_DirtyWorldToClipMatrix = false;
    }
    return m_WorldToClipMatrix;
}

// The clip matrix is always marked dirty here, since it is still the product of the previous
// projection.
void Camera::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_ProjectionMatrix = matrix;
    m_ImplicitProjectionMatrix = false;
    m_DirtyWorldToClipMatrix = true;
}

void Camera::ResetProjectionMatrix()
{
    m_ImplicitProjectionMatrix = true;
    MarkProjectionDirty();
}

void Camera::SetWorldToCameraMatrix(const Matrix4x4f& matrix)
{
    m_WorldToCameraMatrix = matrix;
    m_ImplicitWorldToCameraMatrix = false;
    m_DirtyWorldToClipMatrix = true;
}

void Camera::ResetWorldToCameraMatrix()
{
    m_ImplicitWorldToCameraMatrix = true;
    m_DirtyWorldToCameraMatrix = true;
    m_DirtyWorldToClipMatrix = true;
}

// The flags are raised even while a view matrix set by hand is in force; the clip matrix is then
// rebuilt from that same view, so nothing moves.
void Camera::OnTransformChanged()
{
    m_DirtyWorldToCameraMatrix = true;
    m_DirtyWorldToClipMatrix = true;
}

// --- Viewport ----------------------------------------------------------------------------------------------

Rectf Camera::GetTargetRect(bool withPlacement) const
{
    // A target texture starts at 0, 0, so the placement argument matters only when drawing to the
    // window.
    if (RenderTexture* target = GetTargetTexture())
        return Rectf(0.0f, 0.0f, float(target->GetWidth()), float(target->GetHeight()));
    return ManagerWindowRect(withPlacement);
}

// Scales the normalized rect to the target and clips it. On an 800 by 600 target, (0.5, 0, 0.75,
// 1) becomes (400, 0, 600, 600) and is cut to (400, 0, 400, 600). The result is relative to the
// target's own corner, without the window placement.
Rectf Camera::GetPixelRect() const
{
    const Rectf target = GetTargetRect(false);
    const Rectf& r = m_NormalizedViewPortRect;
    Rectf rect(r.x * target.width, r.y * target.height, r.width * target.width, r.height * target.height);
    rect.Intersect(Rectf(0.0f, 0.0f, target.width, target.height));
    return rect;
}

// As GetPixelRect, but shifted by the placement: in a window area of 800 by 600 at (100, 50), the
// right half becomes (500, 50, 400, 600).
Rectf Camera::GetScreenViewportRect() const
{
    const Rectf target = GetTargetRect(true);
    const Rectf& r = m_NormalizedViewPortRect;
    Rectf rect(r.x * target.width + target.x, r.y * target.height + target.y, r.width * target.width,
               r.height * target.height);
    rect.Intersect(target);
    return rect;
}

Rectf Camera::GetRenderRectangle() const
{
    // The two targets differ while image filters redirect the render into a texture of their own,
    // and that texture is filled whole. If the current target resolves to null, the screen
    // viewport applies.
    if (m_CurrentTargetTexture != m_TargetTexture)
        if (RenderTexture* current = m_CurrentTargetTexture.Resolve())
            return Rectf(0.0f, 0.0f, float(current->GetWidth()), float(current->GetHeight()));
    return GetScreenViewportRect();
}

void Camera::SetNormalizedViewportRect(const Rectf& rect)
{
    m_NormalizedViewPortRect = rect;
    if (m_ImplicitAspect)
        ResetAspect();
}

// Undoes the scaling and shift of GetScreenViewportRect: in an area of 800 by 600 at (100, 50),
// the pixels (500, 50, 400, 600) become (0.5, 0, 0.5, 1). An empty target would mean dividing by
// zero, so a zero rect is stored, which IsValidForRendering refuses.
void Camera::SetPixelRect(const Rectf& rect)
{
    const Rectf target = GetTargetRect(true);
    if (target.width <= 0.0f || target.height <= 0.0f)
    {
        SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 0.0f, 0.0f));
        return;
    }
    SetNormalizedViewportRect(Rectf((rect.x - target.x) / target.width, (rect.y - target.y) / target.height,
                                    rect.width / target.width, rect.height / target.height));
}

// --- Conversions ---------------------------------------------------------------------------------------------

Vector3f Camera::ScreenToViewportPoint(const Vector3f& p) const
{
    // In a viewport of (400, 0, 400, 600) the pixel (600, 300) becomes (0.5, 0.5). The depth in z
    // passes through unchanged, which lets WorldToViewportPoint chain the conversions.
    const Rectf r = GetPixelRect();
    return Vector3f((p.x - r.x) / r.width, (p.y - r.y) / r.height, p.z);
}

Vector3f Camera::ViewportToScreenPoint(const Vector3f& p) const
{
    const Rectf r = GetPixelRect();
    return Vector3f(p.x * r.width + r.x, p.y * r.height + r.y, p.z);
}

// The ok pointer may be null. A point is returned even when the projection fails, so a caller that
// has to tell the difference must pass it.
Vector3f Camera::WorldToScreenPoint(const Vector3f& p, bool* ok)
{
    Vector3f result;
    bool done = CameraProject(p, GetCameraToWorldMatrix(), GetWorldToClipMatrix(), RectfToRectInt(GetPixelRect()), result);
    if (ok != nullptr)
        *ok = done;
    return result;
}

Vector3f Camera::WorldToViewportPoint(const Vector3f& p)
{
    return ScreenToViewportPoint(WorldToScreenPoint(p));
}

Vector3f Camera::ScreenToWorldPoint(const Vector3f& p, bool* ok)
{
    // Each call inverts two matrices, this one and the one in GetCameraToWorldMatrix, so a single
    // ScreenPointToRay costs four inversions.
    Matrix4x4f clipToWorld;
    Matrix4x4f::Invert(GetWorldToClipMatrix(), clipToWorld);
    Vector3f result;
    bool done = CameraUnProject(p, GetCameraToWorldMatrix(), clipToWorld, RectfToRectInt(GetPixelRect()), result);
    if (ok != nullptr)
        *ok = done;
    return result;
}

Vector3f Camera::ViewportToWorldPoint(const Vector3f& p)
{
    return ScreenToWorldPoint(ViewportToScreenPoint(p));
}

// Unprojects the same pixel at the near plane and one unit deeper and joins the two points, which
// works for both projection kinds. The ray starts on the near plane, not at the camera. If either
// point fails, it starts at the camera's position and runs along world z instead.
Ray Camera::ScreenPointToRay(float x, float y)
{
    bool nearOk = false, farOk = false;
    Vector3f p1 = ScreenToWorldPoint(Vector3f(x, y, m_NearClip), &nearOk);
    Vector3f p2 = ScreenToWorldPoint(Vector3f(x, y, m_NearClip + 1.0f), &farOk);
    if (nearOk && farOk)
        return Ray(p1, Normalize(p2 - p1));
    return Ray(GetPosition(), Vector3f(0.0f, 0.0f, 1.0f));
}

Ray Camera::ViewportPointToRay(float x, float y)
{
    const Rectf r = GetPixelRect();
    return ScreenPointToRay(x * r.width + r.x, y * r.height + r.y);
}

// Measures between two corners of the viewport that share the same y, both unprojected at the far
// distance, so it follows matrices set by hand as well.
float Camera::GetFarPlaneWorldWidth()
{
    const Rectf r = GetPixelRect();
    Vector3f left = ScreenToWorldPoint(Vector3f(r.x, r.y, m_FarClip));
    Vector3f right = ScreenToWorldPoint(Vector3f(r.x + r.width, r.y, m_FarClip));
    return Magnitude(right - left);
}

Vector3f Camera::ViewportToCameraPoint(float x, float y, float distance)
{
    Matrix4x4f inverse;
    Matrix4x4f::Invert(GetProjectionMatrix(), inverse);
    const float c = (distance - m_NearClip) / m_FarClip;
    Vector3f result;
    inverse.PerspectiveMultiplyPoint3(Vector3f(2.0f * x - 1.0f, 2.0f * y - 1.0f, 2.0f * c - 1.0f), result);
    result.z = distance;
    return result;
}

Vector3f Camera::GetPosition()
{
    Transform* transform = GetGameObject().GetComponent<Transform>();
    return transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

void Camera::CopyFrom(const Camera& other)
{
    Camera& source = const_cast<Camera&>(other);
    Transform* transform = GetGameObject().GetComponent<Transform>();
    Transform* sourceTransform = source.GetGameObject().GetComponent<Transform>();
    if (transform != nullptr && sourceTransform != nullptr)
    {
        // Position and rotation are copied in world space but scale only locally, so under
        // differently scaled parents the two objects can still differ in world size.
        transform->SetLocalScale(sourceTransform->GetLocalScale());
        transform->SetPosition(sourceTransform->GetPosition());
        transform->SetRotation(sourceTransform->GetRotation());
    }
    GetGameObject().SetLayer(source.GetGameObject().GetLayer());
    m_ClearFlags = other.m_ClearFlags;
    m_BackGroundColor = other.m_BackGroundColor;
    m_NormalizedViewPortRect = other.m_NormalizedViewPortRect;
    m_CullingMask = other.m_CullingMask;
    m_Depth = other.m_Depth;
    m_Velocity = other.m_Velocity;
    m_LastPosition = other.m_LastPosition;
    m_OrthographicSize = other.m_OrthographicSize;
    m_FieldOfView = other.m_FieldOfView;
    m_NearClip = other.m_NearClip;
    m_FarClip = other.m_FarClip;
    m_Aspect = other.m_Aspect;
    m_WorldToCameraMatrix = other.m_WorldToCameraMatrix;
    m_ProjectionMatrix = other.m_ProjectionMatrix;
    m_WorldToClipMatrix = other.m_WorldToClipMatrix;
    m_DirtyWorldToCameraMatrix = other.m_DirtyWorldToCameraMatrix;
    m_DirtyProjectionMatrix = other.m_DirtyProjectionMatrix;
    m_DirtyWorldToClipMatrix = other.m_DirtyWorldToClipMatrix;
    m_ImplicitWorldToCameraMatrix = other.m_ImplicitWorldToCameraMatrix;
    m_ImplicitAspect = other.m_ImplicitAspect;
    m_Orthographic = other.m_Orthographic;
    m_TargetTexture = other.m_TargetTexture;
    m_CurrentTargetTexture = other.m_CurrentTargetTexture;
    m_ReplacementShader = other.m_ReplacementShader;
    m_ReplacementTag = other.m_ReplacementTag;
    m_DepthTextureMode = other.m_DepthTextureMode;
}

// --- Registration --------------------------------------------------------------------------------------------

void Camera::AddToManager()
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->AddCamera(*this);
    if (m_ImplicitAspect)
        ResetAspect();
    // Starting from the present position keeps a jump made while the camera was unregistered out
    // of the velocity: a move from x 0 to x 500 while disabled does not count as motion.
    m_LastPosition = GetPosition();
    m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);
}

void Camera::RemoveFromManager()
{
    if (m_Culler == nullptr)
        m_Culler = std::make_unique<Culler>();
    m_Culler->Flush();
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveCamera(*this);
}

// --- Culling -------------------------------------------------------------------------------------------------

bool Camera::IsValidForRendering() const
{
    const Rectf& r = m_NormalizedViewPortRect;
    // Written as negated comparisons so that a NaN size fails as well; the clip plane test below
    // works the same way.
    if (!(r.width > 0.00001f) || !(r.height > 0.00001f))
        return false;
    if (r.x > 1.0f || r.x + r.width < 0.0f || r.y > 1.0f || r.y + r.height < 0.0f)
        return false;
    if (!(m_NearClip < m_FarClip))
        return false;
    // An orthographic view allows a near plane at or behind the camera, while a perspective
    // projection breaks down at a near distance of 0. A size or angle close to 0 would give a
    // matrix that cannot be inverted.
    if (m_Orthographic)
        return std::fabs(m_OrthographicSize) >= 0.000001f;
    return m_NearClip > 0.0f && std::fabs(m_FieldOfView) >= 0.000001f;
}

// Passes no matrix, so the camera's own clip matrix is used. Without the force flag, an inactive
// or disabled camera ends up with an empty list.
void Camera::Cull()
{
    CullingParameters parameters;
    parameters.position = GetPosition();
    parameters.useOcclusion = true;
    CullWithParameters(parameters);
}

void Camera::CullFromScript()
{
    CullingParameters parameters;
    parameters.position = GetPosition();
    parameters.cullingMatrix = &GetWorldToClipMatrix();
    parameters.useOcclusion = true;
    // Lets a script cull and render a camera that is switched off.
    parameters.force = true;
    CullWithParameters(parameters);
}

void Camera::CullWithParameters(const CullingParameters& parameters)
{
    // Emptied before the validity test, so a refused camera is left with no nodes instead of those
    // of its previous culling.
    m_VisibleNodes.clear();
    if (!IsValidForRendering())
        return;
    // Each return below this line has to take the counter down again, or it would stay raised
    // after the culling.
    IncrementRenderingCounter();
    // Copied now, because the ID cannot be read from the camera once a script has destroyed it.
    // The lookup below only compares pointers and does not touch the object.
    const InstanceID self = GetInstanceID();
    SendMessageToGameObject(kOnPreCull, MessagePayload());
    // A script may destroy the camera in "OnPreCull".
    if (Object::FindByInstanceID(self) != this)
    {
        DecrementRenderingCounter();
        return;
    }
    // Without a matrix in the parameters, the camera's own is fetched only here, so changes that a
    // script makes in "OnPreCull" count. The copy is unaffected by what the terrain scripts do
    // next.
    const Matrix4x4f cullingMatrix = parameters.cullingMatrix != nullptr ? *parameters.cullingMatrix : GetWorldToClipMatrix();
    if (GetCullingMask() != 0)
    {
        // The terrains queue their patches, details and trees on this camera; a terrain script may
        // destroy the camera too.
        GetEngineServices().scripting->CullAllTerrains(int(GetCullingMask()));
        if (Object::FindByInstanceID(self) != this)
        {
            DecrementRenderingCounter();
            return;
        }
    }
    if ((IsActive() && GetEnabled()) || parameters.force)
    {
        float offsets[kLayerCount];
        GetLayerCullDistanceOffsets(offsets);
        if (m_Culler == nullptr)
            m_Culler = std::make_unique<Culler>();
        m_Culler->Cull(parameters, cullingMatrix, GetCullingMask(), offsets, &m_IntermediateRenderers, m_VisibleNodes,
                       parameters.useOcclusion, CurrentFrame());
    }
    DecrementRenderingCounter();
}

// --- Rendering -----------------------------------------------------------------------------------------------

int Camera::GetActualRenderingPath() const
{
    // A value no path knows (a script can set any) takes the player settings' path, and an unknown
    // one of those draws forward.
    int path = m_RenderingPath;
    if (path < kRenderPathVertexLit || path > kRenderPathPrePass)
    {
        PlayerSettings* settings = GetPlayerSettingsPtr();
        path = settings != nullptr ? settings->GetRenderingPath() : kRenderPathForward;
        if (path < kRenderPathVertexLit || path > kRenderPathPrePass)
            path = kRenderPathForward;
    }
    const GraphicsCapabilities& caps = gGraphicsCaps;
    // The two capability tests run in sequence so that a path can fall twice: with shaderCaps at
    // 10, a prepass camera first drops to forward and then, failing the test for 20, to vertex
    // lit. An orthographic camera does not keep the prepass path.
    if (path == kRenderPathPrePass)
    {
        const bool capable = !m_Orthographic && caps.shaderCaps >= 30 && caps.hasRenderToTexture &&
                             RenderTexture::IsEnabled() && caps.supportsRenderTextureFormat[kRTFormatDepth] &&
                             caps.hasPackedDepthStencil && caps.hasTwoSidedStencil;
        if (!capable)
            path = kRenderPathForward;
    }
    if (path == kRenderPathForward)
    {
        if (!(caps.shaderCaps >= 20 && caps.hasFragmentPrograms))
            path = kRenderPathVertexLit;
    }
    return path;
}

void Camera::Clear(uint32_t clearFlags, const Rectf& rect, const ColorRGBA& color, bool hasSkybox, float depth,
                   int stencil)
{
    uint32_t deviceFlags;
    switch (clearFlags)
    {
    // A skybox covers the colours anyway, so depth and stencil are enough. Without a skybox
    // material the background colour has to fill the area.
    case kCameraClearSkybox: deviceFlags = hasSkybox ? kGfxClearDepthStencil : kGfxClearAll; break;
    case kCameraClearDepth: deviceFlags = kGfxClearDepthStencil; break;
    case kCameraClearDontClear: return;
    default: deviceFlags = kGfxClearAll; break;
    }
    GfxDevice& device = GetGfxDevice();
    const RectInt r = FlipRectForDevice(device, RectfToRectInt(rect));
    // The scissor confines the clear to the camera's rect, so other viewports on the same target
    // keep their image. It is switched off afterwards, or later draws would stay clipped.
    device.SetScissorRect(r.x, r.y, r.width, r.height);
    const float colour[4] = {color.r, color.g, color.b, color.a};
    device.Clear(deviceFlags, colour, depth, stencil);
    device.DisableScissor();
}

void Camera::DoClear()
{
    Material* skybox = GetSkyboxMaterial();
    Clear(m_ClearFlags, GetRenderRectangle(), m_BackGroundColor, skybox != nullptr, 1.0f, 0);
    if (m_ClearFlags == kCameraClearSkybox && skybox != nullptr)
        DrawSkybox(skybox, *this);
}

// An enabled Skybox component with a material wins over the render settings. A component without a
// material falls through to them, and a null result means there is no skybox to draw.
Material* Camera::GetSkyboxMaterial() const
{
    GameObject* gameObject = const_cast<Camera*>(this)->GetGameObjectPtr();
    Skybox* skybox = gameObject != nullptr ? gameObject->GetComponent<Skybox>() : nullptr;
    if (skybox != nullptr && skybox->GetEnabled())
    {
        if (Material* material = skybox->GetMaterial())
            return material;
    }
    RenderSettings* settings = GetRenderSettingsPtr();
    return settings != nullptr ? settings->GetSkyboxMaterial() : nullptr;
}

void Camera::RenderSkybox()
{
    if (m_ClearFlags != kCameraClearSkybox)
        return;
    if (Material* material = GetSkyboxMaterial())
        DrawSkybox(material, *this);
}

void Camera::PrepareForRender(int flags)
{
    RenderManager* manager = GetRenderManagerPtr();
    const bool deferred = GetActualRenderingPath() == kRenderPathPrePass;
    // Filters are prepared before the target is chosen, because the texture they offer for the
    // scene is asked for just below.
    if ((flags & kRenderFlagPrepareImageFilters) != 0)
        m_ImageFilters.Prepare(deferred);
    // The current target must be settled before GetRenderRectangle is used further down. On the
    // grab route the scene goes to the back buffer and GrabForImageFilters copies it later.
    // Otherwise the filters' texture takes precedence over the camera's own target.
    if (GrabsBackBufferForImageFilters(deferred))
        m_CurrentTargetTexture = PPtr<RenderTexture>();
    else if (RenderTexture* filtersTexture = m_ImageFilters.GetCameraTexture())
        m_CurrentTargetTexture = filtersTexture;
    else
        m_CurrentTargetTexture = m_TargetTexture;
    const RectInt screenViewport = RectfToRectInt(GetScreenViewportRect());
    if (manager != nullptr)
        manager->SetCurrentViewport(screenViewport);
    GfxDevice& device = GetGfxDevice();
    // Without this flag the device keeps its target and viewport, and only matrices and shader
    // values change. RenderFromScript relies on that when it brings back the previous camera with
    // flags 0.
    if ((flags & kRenderFlagSetRenderTarget) != 0)
    {
        RectInt viewport;
        RenderTexture* target = GetCurrentTargetTexture();
        if (target == nullptr)
        {
            RenderTexture::SetActive(nullptr, -1, 0);
            viewport = screenViewport;
        }
        else
        {
            // Only a cubemap target gets a face index; other textures are passed -1.
            RenderTexture::SetActive(target, target->GetIsCubemap() ? m_CubemapFace : -1, 0);
            viewport = RectfToRectInt(GetRenderRectangle());
        }
        viewport = FlipRectForDevice(device, viewport);
        device.SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    }
    device.SetProjectionMatrix(GetProjectionMatrix(), m_Orthographic);
    device.SetViewMatrix(GetWorldToCameraMatrix());
    SetupShaderParams();
}

bool Camera::GrabsBackBufferForImageFilters(bool deferred) const
{
    if (deferred || GetTargetTexture() != nullptr)
        return false;
    QualitySettings* quality = GetQualitySettingsPtr();
    const bool multisampled = quality != nullptr && quality->GetCurrent().antiAliasing > 1 && gGraphicsCaps.hasMultiSample;
    // A camera that clears only depth, or nothing, draws over what the back buffer already holds,
    // so it has to render there and be copied afterwards; a separate texture would lack the
    // earlier image. A multisampled back buffer is drawn to directly as well.
    return multisampled || (m_ClearFlags != kCameraClearSkybox && m_ClearFlags != kCameraClearSolidColor);
}

void Camera::GrabForImageFilters()
{
    RenderTexture* texture = m_ImageFilters.GetCameraTexture();
    // Repeats the choice made in PrepareForRender: if the scene was drawn straight into the
    // filters' texture, a grab would overwrite it with the back buffer.
    if (texture == nullptr || !GrabsBackBufferForImageFilters(GetActualRenderingPath() == kRenderPathPrePass))
        return;
    const RectInt rect = RectfToRectInt(GetScreenViewportRect());
    texture->GrabPixels(rect.x, rect.y, rect.width, rect.height);
    // Direct3D-style back buffers are read top-down: later passes sample the copy upside down.
    GfxDevice& device = GetGfxDevice();
    // The negative texel height marks the copy as upside down. Testing for a positive value first
    // keeps a second grab from turning the mark back.
    if (!device.UsesOpenGLTextureCoords() && texture->GetTexelSizeY() > 0.0f)
        texture->SetTexelSize(texture->GetTexelSizeX(), -texture->GetTexelSizeY());
}

void Camera::SetupCurrent()
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->SetCurrentCamera(this);
    PrepareForRender(kRenderFlagFromScript | kRenderFlagSetRenderTarget);
}

void Camera::SetupShaderParams()
{
    Transform* transform = GetGameObject().GetComponent<Transform>();
    const Vector3f position = GetPosition();
    SetBuiltinVector("_WorldSpaceCameraPos", Vector4f(position.x, position.y, position.z, 0.0f));
    // These matrices come from the transform, not from the cached view matrix: a view set by hand
    // does not appear in them, and z is not mirrored.
    Matrix4x4f cameraToWorld = transform != nullptr ? transform->GetLocalToWorldMatrixNoScale() : Matrix4x4f::identity;
    SetBuiltinMatrix("_WorldToCamera", transform != nullptr ? transform->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity);
    SetBuiltinMatrix("_CameraToWorld", cameraToWorld);
    Matrix4x4f reflection = cameraToWorld;
    // Only the rotation is wanted, so the translation is cleared before the y column is negated.
    reflection.SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
    reflection.ScaleColumns(Vector3f(1.0f, -1.0f, 1.0f));
    Tintwork::GetGlobalProperties().SetMatrix(FastPropertyName("_Reflection"), reflection);

    TimeManager* time = GetTimeManagerPtr();
    const float t = time != nullptr ? float(time->GetCurTime()) : 0.0f;
    // At 40 seconds this gives (2, 40, 80, 120). Without a time manager the time is 0.
    SetBuiltinVector("_Time", Vector4f(t / 20.0f, t, t * 2.0f, t * 3.0f));
    SetBuiltinVector("_SinTime", Vector4f(std::sin(t / 8.0f), std::sin(t / 4.0f), std::sin(t / 2.0f), std::sin(t)));
    SetBuiltinVector("_CosTime", Vector4f(std::cos(t / 8.0f), std::cos(t / 4.0f), std::cos(t / 2.0f), std::cos(t)));
    const float pi = 3.14159265358979323846f;
    // Each multiple of the time wraps at pi: at 4 seconds the first two are about 0.858 and 1.717.
    SetBuiltinVector("_PiTime", Vector4f(std::fmod(t, pi), std::fmod(t * 2.0f, pi), std::fmod(t * 3.0f, pi),
                                         std::fmod(t * 4.0f, pi)));
    // The device is asked only when one is present; otherwise the sign stays 1.
    const float flip = IsGfxDevicePresent() && GetGfxDevice().GetProjectionFlip() ? -1.0f : 1.0f;
    SetBuiltinVector("_ProjectionParams", Vector4f(flip, m_NearClip, m_FarClip, 1.0f / m_FarClip));
    const Rectf pixels = GetPixelRect();
    // At 800 pixels wide the third value is 1.00125, so subtracting 1 gives the width of one pixel
    // as a share of the viewport.
    SetBuiltinVector("_ScreenParams", Vector4f(pixels.width, pixels.height, 1.0f + 1.0f / pixels.width,
                                               1.0f + 1.0f / pixels.height));
    // With near 1 and far 100 the values are (-99, 100, -0.99, 1). A shader computes 1 / (x *
    // depth + y): depth 0 gives 0.01 and depth 1 gives 1, the distance as a share of the far
    // plane.
    const float farOverNear = m_FarClip / m_NearClip;
    SetBuiltinVector("_ZBufferParams", Vector4f(1.0f - farOverNear, farOverNear, (1.0f - farOverNear) / m_FarClip,
                                                farOverNear / m_FarClip));
}

namespace
{
// What a grab pass copies while a camera renders: the camera's viewport on its current target.
bool CurrentCameraGrabView(GrabPass::CameraView& view)
{
    Camera* camera = GetCurrentCamera();
    if (camera == nullptr)
        return false;
    view.pixelRect = camera->GetPixelRect();
    // On the back buffer the area to copy is the placed screen viewport; on a texture
    // GetRenderRectangle decides, because a filters' texture is filled whole.
    view.viewportRect =
        camera->GetCurrentTargetTexture() == nullptr ? camera->GetScreenViewportRect() : camera->GetRenderRectangle();
    view.projection = camera->GetProjectionMatrix();
    return true;
}
}

bool Camera::HasEnabledFlareLayer()
{
    GameObject* gameObject = GetGameObjectPtr();
    FlareLayer* layer = gameObject != nullptr ? gameObject->GetComponent<FlareLayer>() : nullptr;
    return layer != nullptr && layer->GetEnabled();
}

void Camera::Render(int flags, Shader* replacementShader, const std::string& replacementTag)
{
    if (!IsValidForRendering())
        return;
    // A shader passed in by the caller is told apart from the stored replacement. Only the former
    // turns off image filters, the GUI and the OnPreRender and OnPostRender messages; flares and
    // render-object behaviours are skipped for either.
    const bool explicitShader = replacementShader != nullptr;
    Shader* shader = replacementShader;
    std::string tag = replacementTag;
    if (!explicitShader)
    {
        shader = m_ReplacementShader.Resolve();
        tag = m_ReplacementTag;
    }
    IncrementRenderingCounter();
    const Vector3f position = GetPosition();
    TimeManager* time = GetTimeManagerPtr();
    // Movement since the last render times the inverse frame time: 0.5 units at 50 frames a second
    // gives 25 units a second. The old position must be read here before it is replaced.
    m_Velocity = (position - m_LastPosition) * (time != nullptr ? time->GetInvDeltaTime() : 0.0f);
    m_LastPosition = position;
    RenderManager* manager = GetRenderManagerPtr();
    if (manager != nullptr)
        manager->SetCurrentCamera(this);

    RenderDepthTextures();
    PrepareForRender(flags | (explicitShader ? 0 : kRenderFlagPrepareImageFilters));
    GrabPass::SetCameraViewQuery(&CurrentCameraGrabView);
    // The ID and the texture pointers go into locals, since the lambdas below must work without
    // reading a camera that is gone.
    const InstanceID self = GetInstanceID();
    // A script callback may destroy the camera: its depth textures then go back to the pool here.
    RenderTexture* const depthTextures[2] = {m_DepthTexture, m_DepthNormalsTexture};
    auto releaseDepthTextures = [&depthTextures] {
        for (RenderTexture* texture : depthTextures)
            if (texture != nullptr)
                GetRenderBufferManager().ReleaseTempBuffer(texture);
    };
    // A script callback may have destroyed the camera: the render then ends early.
    auto destroyed = [&] {
        if (Object::FindByInstanceID(self) == this)
            return false;
        // This mirrors the clean-up at the end of Render, minus the steps that need the camera's
        // members. A new early return has to go through here, or buffers and the counter are left
        // behind.
        releaseDepthTextures();
        GrabPass::ReleaseGrabTextures();
        DecrementRenderingCounter();
        return true;
    };
    RenderWithCallbacks(explicitShader, shader, tag);
    if (destroyed())
        return;

    // Tested after the scene is drawn, so a camera that a script disabled meanwhile gets no
    // flares, filters or GUI, unless a script asked for the render.
    const bool drawsAfterScene = (flags & kRenderFlagFromScript) != 0 || GetEnabled();
    if (drawsAfterScene)
    {
        if (shader == nullptr && HasEnabledFlareLayer())
            GetFlareManager().RenderFlares();
        if (shader == nullptr && manager != nullptr)
            manager->CallRenderObjectBehaviours();
        // The behaviours called above may have destroyed the camera, so it is looked up once more
        // before its image filters are touched.
        if (!explicitShader && Object::FindByInstanceID(self) == this)
        {
            GrabForImageFilters();
            m_ImageFilters.Render(GetTargetTexture());
        }
        if (destroyed())
            return;
    }
    // Ends the redirection set up in PrepareForRender, so GetRenderRectangle gives the screen
    // viewport again for the GUI.
    m_CurrentTargetTexture = m_TargetTexture;
    // GUI elements go on top of the finished (filtered) image, in the camera's own target.
    if (drawsAfterScene && !explicitShader && gGUILayerRenderer != nullptr)
    {
        gGUILayerRenderer(*this);
        if (destroyed())
            return;
    }

    // The screen copies of this render's grab passes go back to the pool.
    GrabPass::ReleaseGrabTextures();
    // Nothing of this render refers to visible records once it is over.
    ReleaseQueuedRenderers();
    m_RenderPathContext->ClearEntries();
    m_RenderPathContext->ReleaseTempTextures();
    ReleaseDepthTextures();
    DecrementRenderingCounter();
}

void Camera::ReleaseQueuedRenderers()
{
    const size_t count = m_IntermediateRenderers.size();
    if (count == 0)
        return;
    // Only this camera's culling lists the records of its queue (each inside its renderer).
    dynamic_array<VisibleRecord*> released;
    released.reserve(count);
    for (IntermediateRenderer* renderer : m_IntermediateRenderers)
        if (renderer != nullptr)
            released.push_back(&renderer->GetVisibleRecord());
    // Sorted so that the visible list can be matched against an ordered range. std::less gives a
    // total order for pointers to unrelated objects, which a plain comparison does not guarantee.
    std::sort(released.begin(), released.end(), std::less<VisibleRecord*>());
    // The records live inside the renderers, so they must leave the visible list before the
    // renderers are released; the other order would leave dangling pointers in it.
    DropRecordsFromVisibleList(m_VisibleNodes, released.begin(), released.end());
    m_IntermediateRenderers.Release(0);
}

void Camera::RenderWithCallbacks(bool explicitShader, Shader* replacementShader, const std::string& replacementTag)
{
    if (!IsValidForRendering())
        return;
    const InstanceID self = GetInstanceID();
    if (!explicitShader)
    {
        // The render rect, skybox material and rendering path are read after this message, so a
        // script can still change them for the current render.
        SendMessageToGameObject(kOnPreRender, MessagePayload());
        if (Object::FindByInstanceID(self) != this)
            return;
    }
    // A replacement render draws no skybox, so Clear has to fill the background colour itself;
    // passing true for a skybox camera would leave old colours behind the objects.
    const bool hasSkybox = replacementShader == nullptr && GetSkyboxMaterial() != nullptr;
    Clear(m_ClearFlags, GetRenderRectangle(), m_BackGroundColor, hasSkybox, 1.0f, 0);
    if (replacementShader != nullptr)
        RenderVisibleWithReplacement(m_VisibleNodes, replacementShader, replacementTag);
    else
        RunRenderPath(*this, *m_RenderPathContext, GetActualRenderingPath(), m_VisibleNodes);
    GetGfxDevice().SetNormalizationMode(0, false);
    if (!explicitShader)
        SendMessageToGameObject(kOnPostRender, MessagePayload());
}

void Camera::RenderFromScript(int flags, Shader* replacementShader, const std::string& replacementTag)
{
    // With this flag Render goes on to its flare, filter and GUI steps even when the camera is
    // disabled.
    flags |= kRenderFlagFromScript;
    Renderer::UpdateQueuedRenderers();
    RenderManager* manager = GetRenderManagerPtr();
    GfxDevice& device = GetGfxDevice();
    const bool restore = (flags & kRenderFlagDontRestoreState) == 0;
    int savedViewport[4] = {};
    // Kept as an ID, because scripts run by the render may destroy the camera that was current.
    // The lookup then gives null, and no camera is current afterwards.
    InstanceID savedCamera = 0;
    // By ID: the render's scripts may destroy the texture (the back buffer is active again then).
    PPtr<RenderTexture> savedTarget;
    DeviceMatrices savedMatrices;
    if (restore)
    {
        device.GetViewport(savedViewport);
        Camera* current = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
        savedCamera = current != nullptr ? current->GetInstanceID() : 0;
        savedTarget = RenderTexture::GetActive();
        SaveDeviceMatrices(savedMatrices);
    }
    if (manager != nullptr)
        manager->SetCurrentCamera(this);
    // The window or target may have changed size since the aspect was last derived, and both
    // culling and drawing depend on it.
    if (m_ImplicitAspect)
        ResetAspect();
    {
        // Records destroyed by scripts while the camera culls stay readable until its render ends.
        const RenderingScope scope;
        CullFromScript();
        Render(flags, replacementShader, replacementTag);
    }
    // From here on only locals are used, because this camera may no longer exist.
    if (restore)
    {
        Camera* previous = savedCamera != 0 ? dynamic_cast<Camera*>(Object::FindByInstanceID(savedCamera)) : nullptr;
        if (manager != nullptr)
            manager->SetCurrentCamera(previous);
        // Reloads the previous camera's matrices and shader values. The saved target, viewport and
        // device matrices are put back after it so that they have the last word, even where they
        // were not that camera's own.
        if (previous != nullptr)
            previous->PrepareForRender(0);
        RenderTexture::SetActive(savedTarget.Resolve(), -1, 0);
        device.SetViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
        RestoreDeviceMatrices(savedMatrices);
    }
}
