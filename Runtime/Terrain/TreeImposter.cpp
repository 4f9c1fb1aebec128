/*
 * Draws every usable tree prototype into its own cell of one atlas texture, seen from the viewing
 * camera's direction, so that trees can be shown as flat billboards. The constructor lays out the
 * cells and creates the atlas and a disabled orthographic camera. UpdateImposters turns that
 * camera to the viewer's pitch and yaw, clears the atlas and has RenderPrototype fill the cells.
 * The pitch and yaw of the last capture are the shared state: they decide whether a new capture is
 * due, Invalidate resets them, and GetBillboardTilt derives its values from them.
 */
#include "Runtime/Terrain/TreeImposter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/TreeDatabase.h"

namespace
{
constexpr float kPi = 3.14159265358979f;
// A capture stays valid while pitch and yaw each move less than a tenth of a degree.
constexpr float kRecaptureAngle = 0.0017453292f;
constexpr int kAtlasHideFlags = 4;
constexpr int kCameraHideFlags = 13;

// A mesh without height gives an infinite or undefined aspect: the cell is then full width or none.
float CellWidthUnits(float aspect)
{
    return float(TreeImposter::kCellHeight) * (std::isnan(aspect) ? 0.0f : std::clamp(aspect, 0.0f, 1.0f));
}

// Adds one spare unit per cell. The constructor places the cells edge to edge without these units,
// so they gather as an unused strip at the right end of the atlas.
float TotalCellUnits(const std::vector<float>& aspects)
{
    float total = 0.0f;
    for (float aspect : aspects)
        total += 1.0f + CellWidthUnits(aspect);
    return total;
}
} // namespace

// The signed shortest turn from a to b, above -pi and up to pi. From 6.2 to 0.1 the difference of
// -6.1 wraps to about 0.18, so crossing the full circle counts as a small step.
float DeltaAngleRadians(float a, float b)
{
    const float turn = 6.2831855f;
    float d = b - a;
    d -= std::floor(d / turn) * turn;
    if (d > 3.1415927f)
        d -= turn;
    return d;
}

int TreeImposter::CalculateAtlasWidth(const std::vector<float>& aspects)
{
    const float total = TotalCellUnits(aspects);
    // Summed aspects of a hostile prototype list may be anything; the atlas never exceeds the cap.
    if (!(total < float(kMaxAtlasWidth)))
        return kMaxAtlasWidth;
    const int r = std::max(1, int(std::lround(total)));
    int lower = 1;
    while (lower * 2 <= r)
        lower *= 2;
    const int higher = lower == r ? lower : lower * 2;
    // Picks the nearer power of two, the higher one on a tie: 300 lies 44 above 256 and 212 below
    // 512, so it gives 256, while 384 gives 512.
    const int width = r - lower < higher - r ? lower : higher;
    return std::min(width, int(kMaxAtlasWidth));
}

TreeImposter::TreeImposter(const TreeDatabase& database)
    : m_LastPitch(std::numeric_limits<float>::infinity()),
      m_LastYaw(std::numeric_limits<float>::infinity()), m_CameraToWorld(Matrix4x4f::identity)
{
    // Leaves no cells, atlas or camera behind; GetCell then returns an empty rectangle and
    // UpdateImposters does nothing.
    if (!RenderTexture::IsEnabled())
        return;
    m_Supported = true;

    std::vector<float> aspects;
    for (const TreeDatabase::Prototype& prototype : database.GetPrototypes())
        aspects.push_back(prototype.treeAspectRatio);
    const float total = TotalCellUnits(aspects);
    const int width = CalculateAtlasWidth(aspects);
    float x = 0.0f;
    for (float aspect : aspects)
    {
        const float cellWidth = total > 0.0f ? CellWidthUnits(aspect) / total : 0.0f;
        // Pulled in by one texel on each side, so that filtering at the edge of a cell doesn't
        // reach its neighbour. In an atlas 256 wide, a cell from 0 to 0.5 is stored as about
        // 0.0039 to 0.4961.
        m_Cells.push_back(Rectf(x + 1.0f / float(width), 0.0f, cellWidth - 2.0f / float(width), 1.0f));
        x += cellWidth;
    }

    RenderTexture* atlas = static_cast<RenderTexture*>(Object::CreateByClassID(ClassID::RenderTexture));
    if (atlas != nullptr)
    {
        atlas->Reset();
        atlas->SetHideFlags(kAtlasHideFlags);
        atlas->SetName("Tree Imposter Texture");
        atlas->SetWidth(width);
        atlas->SetHeight(kCellHeight);
        atlas->SetColorFormat(kRTFormatARGB32);
        atlas->SetDepthFormat(kDepthFormat16);
        atlas->SetIsCubemap(false);
        atlas->SetIsPowerOfTwo(true);
        atlas->SetMipMap(true);
        atlas->SetMipMapBias(-1.0f);
        atlas->AfterLoad(kAfterLoadInstantiate);
        m_Atlas = atlas;
    }

    GameObject& cameraObject = CreateGameObjectWithHideFlags("Imposter Camera", kCameraHideFlags, "Transform", "Camera", nullptr);
    m_CameraObject = &cameraObject;
    Camera& camera = *cameraObject.GetComponent<Camera>();
    camera.SetTargetTexture(atlas);
    camera.SetClearFlags(kCameraClearSolidColor);
    // The zero alpha marks the texels that no tree covers.
    camera.SetBackgroundColor(ColorRGBA(0.2f, 0.2f, 0.2f, 0.0f));
    camera.SetOrthographic(true);
    // An empty mask keeps scene objects out of the atlas: the camera's own render in
    // UpdateImposters only clears, and the trees are drawn by hand afterwards.
    camera.SetCullingMask(0);
    camera.SetEnabled(false);
}

TreeImposter::~TreeImposter()
{
    // Both objects are looked up again because either may already be gone. The camera goes first,
    // as it targets the atlas.
    if (GameObject* cameraObject = m_CameraObject.Resolve())
        DestroyObjectImmediately(cameraObject);
    if (RenderTexture* atlas = m_Atlas.Resolve())
        Object::DeleteObject(atlas);
}

RenderTexture* TreeImposter::GetAtlas() const
{
    return m_Atlas.Resolve();
}

Camera* TreeImposter::GetCamera() const
{
    GameObject* cameraObject = m_CameraObject.Resolve();
    return cameraObject != nullptr ? cameraObject->GetComponent<Camera>() : nullptr;
}

Rectf TreeImposter::GetCell(int prototype) const
{
    if (prototype < 0 || size_t(prototype) >= m_Cells.size())
        return Rectf();
    return m_Cells[size_t(prototype)];
}

// Infinity fails the finite test in UpdateImposters, so the next call captures again whatever the
// angles are.
void TreeImposter::Invalidate()
{
    m_LastPitch = std::numeric_limits<float>::infinity();
    m_LastYaw = std::numeric_limits<float>::infinity();
}

void TreeImposter::GetBillboardTilt(float& oneMinusCosPitch, float& squash) const
{
    // Before the first capture the pitch is +infinity, whose cosine would poison every billboard.
    float degrees = std::isfinite(m_LastPitch) ? m_LastPitch * 0.5f / kPi * 360.0f : 0.0f;
    // Brings angles just below a full turn to small negative ones: 350 becomes -10, which counts
    // as a tilt of 10 degrees below.
    if (degrees > 90.0f)
        degrees -= 360.0f;
    oneMinusCosPitch = 1.0f - std::cos(degrees / 360.0f * 2.0f * kPi);
    const float steep = std::fabs(degrees);
    // Up to 40 degrees the result is the floor of 0.1; from there it rises smoothly, to 0.5 at 65
    // degrees and 1 at 90.
    squash = steep < 40.0f ? 0.0f : SmoothStep(0.0f, 1.0f, (steep - 40.0f) / 50.0f);
    squash = std::max(squash, 0.1f);
}

void TreeImposter::UpdateImposters(Camera& camera, const TreeDatabase& database)
{
    Camera* imposterCamera = GetCamera();
    if (imposterCamera == nullptr)
        return;
    const Vector3f angles = QuaternionToEuler(camera.GetGameObject().GetComponent<Transform>()->GetRotation());
    const float pitch = angles.x, yaw = angles.y;
    if (GetAtlas() != nullptr && std::isfinite(m_LastPitch) && std::isfinite(m_LastYaw) &&
        std::fabs(DeltaAngleRadians(m_LastPitch, pitch)) < kRecaptureAngle &&
        std::fabs(DeltaAngleRadians(m_LastYaw, yaw)) < kRecaptureAngle)
        return;
    // The angles are those of the last capture, not of the last call, so slow turns add up: at
    // 0.04 degrees a call, the third call captures again.
    m_LastPitch = pitch;
    m_LastYaw = yaw;

    Transform& transform = *imposterCamera->GetGameObject().GetComponent<Transform>();
    // Converts radians to degrees and leaves out the viewer's roll, so trees stand upright in
    // their cells.
    transform.SetLocalEulerAngles(Vector3f(pitch * 57.295776f, yaw * 57.295776f, 0.0f));
    m_CameraToWorld = imposterCamera->GetCameraToWorldMatrix();

    RenderManager* manager = GetRenderManagerPtr();
    Camera* current = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    // The whole atlas cleared to the background; the cells are drawn without clearing.
    imposterCamera->SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
    imposterCamera->SetClearFlags(kCameraClearSolidColor);
    imposterCamera->RenderFromScript(kRenderFlagSetRenderTarget, nullptr, std::string());
    for (size_t i = 0; i < m_Cells.size(); i++)
        RenderPrototype(*imposterCamera, database, int(i));
    // Capturing changes the active camera and render target, so the camera noted before it is set
    // up again, or the target is reset when there was none.
    if (current != nullptr)
        current->SetupCurrent();
    else
        RenderTexture::SetActive(nullptr);
}

void TreeImposter::RenderPrototype(Camera& camera, const TreeDatabase& database, int index)
{
    const std::vector<TreeDatabase::Prototype>& prototypes = database.GetPrototypes();
    // The cells date from construction, so the database may hold fewer prototypes by now.
    if (size_t(index) >= prototypes.size())
        return;
    const TreeDatabase::Prototype& prototype = prototypes[size_t(index)];
    Mesh* mesh = ResolveInstanceIDAs<Mesh>(prototype.mesh);
    if (prototype.imposterMaterials.empty() || mesh == nullptr)
        return;

    // The same clamped ratio that sized the cell, so a mesh with an undefined aspect has no width
    // here and is skipped.
    const float aspect = CellWidthUnits(prototype.treeAspectRatio) / float(kCellHeight);
    if (aspect <= 0.0f)
        return;
    const float width = prototype.treeWidth, height = prototype.treeHeight;
    Transform& transform = *camera.GetGameObject().GetComponent<Transform>();
    // Aims at the middle of the mesh's height: a top at 9 and a height of 10 give 4.
    transform.SetPosition(Vector3f(0.0f, prototype.treeVisibleHeight - height * 0.5f, 0.0f));
    // Steps back along the view direction to bring the whole tree in front of the camera. The
    // projection is orthographic, so the distance doesn't change its size.
    transform.SetPosition(transform.GetPosition() - transform.TransformDirection(Vector3f(0, 0, 1)) * (2.0f * (width + height)));
    camera.SetNormalizedViewportRect(m_Cells[size_t(index)]);
    camera.SetClearFlags(kCameraClearDontClear);
    // Set explicitly because rounding the atlas width to a power of two can stretch the cells; the
    // pixel shape of the viewport would give wrong proportions.
    camera.SetAspect(aspect);
    // The size is half the height of the view. A tree 4 wide and 10 high gets 5, a view 10 high
    // and, at aspect 0.4, 4 wide; one 12 wide and 10 high gets 6, a square view of 12.
    camera.SetOrthographicSize(0.5f * std::max(width, height));
    camera.SetupCurrent();

    static const FastPropertyName colorName("_Color");
    static const FastPropertyName halfOverCutoffName("_HalfOverCutoff");
    static const FastPropertyName bendName("_TerrainEngineBendTree");
    // Material i draws submesh i, so the shortest list sets the limit: three materials on a mesh
    // with two submeshes give two draws.
    const size_t materialCount =
        std::min({prototype.imposterMaterials.size(), prototype.originalMaterialColors.size(),
                  prototype.inverseAlphaCutoff.size(), size_t(mesh->GetSubMeshCount())});
    for (size_t i = 0; i < materialCount; i++)
    {
        Material* material = prototype.imposterMaterials[i];
        if (material == nullptr)
            continue;
        // The properties have to be written before SetPass, which applies the material for the
        // draw. The identity matrix captures the tree unbent.
        material->SetColor(colorName, prototype.originalMaterialColors[i]);
        material->SetFloat(halfOverCutoffName, prototype.inverseAlphaCutoff[i]);
        material->SetMatrix(bendName, Matrix4x4f::identity);
        for (int pass = 0; pass < material->GetPassCount(); pass++)
        {
            if (!IsPassSupportedByQuality(pass, *material))
                continue;
            if (const ChannelAssigns* channels = material->SetPass(pass))
                DrawMeshNow(*channels, *mesh, Matrix4x4f::identity, int(i), nullptr);
        }
    }
}
