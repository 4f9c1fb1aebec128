/*
 * Keeps a stack of nested GUI clip rects and turns its top into local mouse coordinates, an
 * enabled flag and, on repaint, device matrices. Begin resets the matrix and pushes a huge base
 * entry, Push and Pop nest inside it, and End removes it; Begin, Push, Pop and SetMatrix finish in
 * Apply. Stack rects are in GUI space before the matrix, while callers work relative to an origin,
 * the rect position plus the scroll offset. Drawing is clipped by a small texture with a
 * transparent border that a matrix lays over the visible rect.
 */
#include "Runtime/IMGUI/GUIClip.h"

#include <cmath>
#include <memory>
#include <string>

#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
std::unique_ptr<GUIClipState> gState;
Rectf gGUIClipRect;
// The "_GUIClipTextureMatrix" slot of the device's built-in matrices.
constexpr int kGUIClipTextureMatrixSlot = 10;
constexpr int kBuiltinHideFlags = 13;
// CalculateClipTextureMatrix has this size built into its constants: 1/16 for the transparent
// border, 14/16 for the opaque inside.
constexpr int kClipTextureSize = 16;
// The scale given to a clip rect without area: large enough to put every point outside the opaque
// texels, finite so that no texture coordinate becomes infinite or not-a-number.
constexpr float kDegenerateClipScale = 1.0e6f;

float RoundClip(float v)
{
    return std::floor(v + 0.5f);
}

Vector2f PerspectivePoint(const Matrix4x4f& m, const Vector2f& p)
{
    Vector3f out;
    m.PerspectiveMultiplyPoint3(Vector3f(p.x, p.y, 0.0f), out);
    return Vector2f(out.x, out.y);
}

bool ScreenSize(int& width, int& height)
{
    ScreenManager* screen = GetScreenManagerPtr();
    width = screen != nullptr ? screen->GetWidth() : 0;
    height = screen != nullptr ? screen->GetHeight() : 0;
    return width > 0 && height > 0;
}

// Publishes an entry to the event and the state, and on repaint to the device. ClipPoint reads the
// top of the stack and not this parameter, so entry has to be the top already.
void Apply(const GUIClipEntry& entry, InputEvent& event)
{
    GUIClipState& state = GetGUIClipState();
    event.mousePosition = GUIClip::ClipPoint(state.absoluteMousePosition);
    // The difference of two clipped points cancels the origin but keeps the matrix: at a GUI scale
    // of 2, 10 pixels of movement give a delta of 5. A scroll wheel event keeps the delta it came
    // with.
    if (event.type != GUIClip::kEventScrollWheel)
        event.delta = event.mousePosition - GUIClip::ClipPoint(state.absoluteLastMousePosition);
    // The test is half-open, in the space of entry.rect: with x 10 and width 20, 10 is inside and
    // 30 is not, so two adjoining rects cannot both claim the mouse.
    const Vector2f mouse = PerspectivePoint(state.inverseMatrix, state.absoluteMousePosition);
    state.enabled = mouse.x >= entry.rect.x && mouse.x < entry.rect.x + entry.rect.width && mouse.y >= entry.rect.y &&
                    mouse.y < entry.rect.y + entry.rect.height;
    state.visibleRect = Rectf(-entry.scrollOffset.x, -entry.scrollOffset.y, entry.rect.width, entry.rect.height);
    if (event.type != GUIClip::kEventRepaint || !IsGfxDevicePresent())
        return;

    const float clampedWidth = std::max(entry.rect.width, 0.0f);
    const float clampedHeight = std::max(entry.rect.height, 0.0f);
    const float x = RoundClip(entry.rect.x - entry.renderOffset.x);
    const float y = RoundClip(entry.rect.y - entry.renderOffset.y);
    const float w = RoundClip(clampedWidth);
    const float h = RoundClip(clampedHeight);
    int screenWidth = 0, screenHeight = 0;
    if (!ScreenSize(screenWidth, screenHeight))
        return;
    GfxDevice& device = GetGfxDevice();
    SetDeviceViewport(Rectf(0.0f, 0.0f, float(screenWidth), float(screenHeight)));
    // World and view are set to the identity below, so the eye-space positions that generate the
    // clip texture coordinates are in the same local space as this rect.
    GUIClip::SetGUIClipRect(state.visibleRect);

    const Matrix4x4f& g = state.matrix;
    // Without perspective in g, a local point v ends at screen position g * (v + scrollOffset +
    // (x, y)). The factor w cancels out: with w 200 on a screen 800 wide sx is 0.25, and 0.25 of
    // an ortho range of 200 is 1/800 of the screen, one pixel.
    const float sx = w / float(screenWidth);
    const float sy = h / float(screenHeight);
    const Vector3f p = g.MultiplyPoint3(Vector3f(x, y, 0.0f));
    Matrix4x4f m1;
    m1.SetTranslate(Vector3f(sx * p.x, sy * p.y, 0.0f));
    m1.ScaleColumns(Vector3f(sx, sy, 1.0f));
    const Vector3f q = g.MultiplyPoint3(Vector3f(-entry.scrollOffset.x, -entry.scrollOffset.y, 0.0f));
    const float left = sx * q.x, top = sy * q.y;
    const float right = left + RoundClip(entry.rect.width), bottom = top + RoundClip(entry.rect.height);
    Matrix4x4f projection;
    projection.SetOrtho(left, right, bottom, top, -1.0f, 100.0f);
    projection.MultiplyInPlace(m1);
    projection.MultiplyInPlace(g);
    if (device.UsesHalfTexelOffset())
    {
        // Pixel centres of devices that address texels by their corners.
        Matrix4x4f offset;
        // Clip space is 2 units wide, so on a screen of 800 pixels 1/800 is half a pixel; the
        // picture moves that much left and up.
        offset.SetTranslate(Vector3f(-1.0f / float(screenWidth), 1.0f / float(screenHeight), 0.0f));
        Matrix4x4f corrected;
        MultiplyMatrices4x4(offset, projection, corrected);
        projection = corrected;
    }
    device.SetProjectionMatrix(projection, false);
    device.SetViewMatrix(Matrix4x4f::identity);
    device.SetWorldMatrix(Matrix4x4f::identity);
}
} // namespace

void CreateGUIClipState()
{
    gState.reset(new GUIClipState());
}

void DestroyGUIClipState()
{
    gState.reset();
}

GUIClipState& GetGUIClipState()
{
    if (!gState)
        CreateGUIClipState();
    return *gState;
}

namespace GUIClip
{
void Begin(InputEvent& event)
{
    GUIClipState& state = GetGUIClipState();
    state.absoluteMousePosition = event.mousePosition;
    state.absoluteLastMousePosition = event.mousePosition - event.delta;
    state.stack.clear();
    state.matrix = Matrix4x4f::identity;
    state.inverseMatrix = Matrix4x4f::identity;
    GUIClipEntry base;
    base.rect = Rectf(-10000.0f, -10000.0f, 40000.0f, 40000.0f);
    // Adding 10000 cancels the corner of the base rect, which leaves absoluteGUIScroll as the
    // origin: -10000 + (50 + 10000) = 50.
    base.scrollOffset = Vector2f(state.absoluteGUIScroll.x + 10000.0f, state.absoluteGUIScroll.y + 10000.0f);
    base.renderOffset = Vector2f(0.0f, 0.0f);
    state.stack.push_back(base);
    Apply(base, event);
}

void End(int eventType)
{
    GUIClipState& state = GetGUIClipState();
    // Just the base entry should be left here. Ignored and used events pass without a message.
    // With too many entries a single one is popped, and the next Begin clears the rest.
    if (state.stack.size() != 1 && eventType != kEventIgnore && eventType != kEventUsed)
    {
        if (state.stack.empty())
        {
            ErrorString(Format("GUI Error: You are popping more GUIClips than you are pushing. Make sure they are "
                               "balanced (type:%d)",
                               eventType));
            return;
        }
        ErrorString(Format("GUI Error: You are pushing more GUIClips than you are popping. Make sure they are "
                           "balanced (type:%d)",
                           eventType));
    }
    if (!state.stack.empty())
        state.stack.pop_back();
}

void EndThroughException()
{
    GetGUIClipState().stack.clear();
}

void Push(InputEvent& event, const Rectf& r, const Vector2f& scrollOffset, const Vector2f& renderOffset, bool resetOffset)
{
    GUIClipState& state = GetGUIClipState();
    if (state.stack.empty())
    {
        ErrorString("GUIClip pushing empty stack not allowed.");
        return;
    }
    const GUIClipEntry top = state.stack.back();
    Vector2f s = scrollOffset;
    float x1 = r.x + top.rect.x + top.scrollOffset.x;
    float y1 = r.y + top.rect.y + top.scrollOffset.y;
    float x2 = x1 + r.width;
    float y2 = y1 + r.height;
    // What is cut off the left edge goes into the scroll offset, so the origin stays put: with the
    // parent at x 100, a child at 80 of width 50 gets x 100, s.x -20 and width 30, and local 0 is
    // still at 80.
    if (x1 < top.rect.x)
    {
        s.x += x1 - top.rect.x;
        x1 = top.rect.x;
    }
    if (y1 < top.rect.y)
    {
        s.y += y1 - top.rect.y;
        y1 = top.rect.y;
    }
    // The outer max keeps the size from going negative: a parent from 100 to 200 and a child from
    // 250 to 300 give x2 = 250, width 0.
    x2 = std::max(std::min(x2, top.rect.x + top.rect.width), x1);
    y2 = std::max(std::min(y2, top.rect.y + top.rect.height), y1);
    GUIClipEntry entry;
    entry.rect = Rectf(x1, y1, x2 - x1, y2 - y1);
    entry.scrollOffset = s;
    // With resetOffset, Apply's rect.x - renderOffset.x comes to -s.x minus the argument, so the
    // drawing position no longer depends on where the parent lies. Without it the argument is
    // ignored and the parent's offset carries on.
    entry.renderOffset = resetOffset ? Vector2f(x1 + s.x + renderOffset.x, y1 + s.y + renderOffset.y) : top.renderOffset;
    state.stack.push_back(entry);
    Apply(entry, event);
}

void Pop(InputEvent& event)
{
    GUIClipState& state = GetGUIClipState();
    // The base entry is left for End to remove.
    if (state.stack.size() < 2)
    {
        ErrorString("Invalid GUIClip stack popping");
        return;
    }
    state.stack.pop_back();
    Apply(state.stack.back(), event);
}

void Reapply(InputEvent& event)
{
    GUIClipState& state = GetGUIClipState();
    if (!state.stack.empty())
        Apply(state.stack.back(), event);
}

void SetMatrix(InputEvent& event, const Matrix4x4f& matrix)
{
    Matrix4x4f inverse;
    // Inverting before storing means that a singular matrix leaves the old pair, the event and the
    // device alone. The two must change together: mouse positions use the inverse, the projection
    // uses the matrix.
    if (!Matrix4x4f::Invert(matrix, inverse))
    {
        ErrorString("Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you scale "
                    "by 0 on Z-axis?");
        return;
    }
    GUIClipState& state = GetGUIClipState();
    state.matrix = matrix;
    state.inverseMatrix = inverse;
    if (!state.stack.empty())
        Apply(state.stack.back(), event);
}

const Matrix4x4f& GetMatrix()
{
    return GetGUIClipState().matrix;
}

Rectf GetTopRect()
{
    GUIClipState& state = GetGUIClipState();
    return state.stack.empty() ? Rectf(0, 0, 0, 0) : state.stack.back().rect;
}

Rectf GetVisibleRect()
{
    return GetGUIClipState().visibleRect;
}

bool GetEnabled()
{
    return GetGUIClipState().enabled;
}

void SetEnabled(bool enabled)
{
    // Lasts until the next Apply, which computes the flag anew from the mouse.
    GetGUIClipState().enabled = enabled;
}

void SetAbsoluteMousePosition(const Vector2f& position)
{
    GetGUIClipState().absoluteMousePosition = position;
}

Vector2f GetAbsoluteMousePosition()
{
    return GetGUIClipState().absoluteMousePosition;
}

void SetAbsoluteGUIScroll(const Vector2f& scroll)
{
    // Begin alone reads this, so a new scroll takes effect with the next Begin.
    GetGUIClipState().absoluteGUIScroll = scroll;
}

namespace
{
Vector2f TopOrigin(bool& hasTop)
{
    GUIClipState& state = GetGUIClipState();
    hasTop = !state.stack.empty();
    if (!hasTop)
        return Vector2f(0, 0);
    const GUIClipEntry& top = state.stack.back();
    return top.scrollOffset + Vector2f(top.rect.x, top.rect.y);
}
} // namespace

Vector2f ClipPoint(const Vector2f& point)
{
    bool hasTop = false;
    const Vector2f origin = TopOrigin(hasTop);
    if (!hasTop)
        return Vector2f(0, 0);
    // The inverse matrix comes first because the origin is given in the space before the matrix:
    // at scale 2 and origin 80, point 200 becomes 100 and then 20.
    return PerspectivePoint(GetGUIClipState().inverseMatrix, point) - origin;
}

Vector2f UnclipPoint(const Vector2f& point)
{
    bool hasTop = false;
    const Vector2f origin = TopOrigin(hasTop);
    if (!hasTop)
        return Vector2f(0, 0);
    return PerspectivePoint(GetGUIClipState().matrix, point) + origin;
}

Rectf UnclipRect(const Rectf& rect)
{
    bool hasTop = false;
    const Vector2f origin = TopOrigin(hasTop);
    if (!hasTop)
        return Rectf(0, 0, 0, 0);
    // A pure shift that leaves the matrix out and that ClipRect undoes: origin 80 takes x 10 to
    // 90.
    return Rectf(rect.x + origin.x, rect.y + origin.y, rect.width, rect.height);
}

Rectf ClipRect(const Rectf& rect)
{
    bool hasTop = false;
    const Vector2f origin = TopOrigin(hasTop);
    if (!hasTop)
        return Rectf(0, 0, 0, 0);
    return Rectf(rect.x - origin.x, rect.y - origin.y, rect.width, rect.height);
}

Matrix4x4f CalculateClipTextureMatrix(const Rectf& rect)
{
    const float a = rect.width > 0.0f ? 0.875f / rect.width : kDegenerateClipScale;
    const float b = rect.height > 0.0f ? 0.875f / rect.height : kDegenerateClipScale;
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(0, 0) = a;
    m.Get(1, 1) = b;
    m.Get(2, 0) = m.Get(2, 1) = m.Get(2, 2) = 0.0f;
    m.Get(2, 3) = 1.0f;
    // Puts the rect on the opaque texels: x 20 and width 100 give a = 0.00875, so 20 maps to
    // 0.0625 and 120 to 0.9375, where the transparent border begins.
    m.Get(0, 3) = 0.0625f - a * rect.x;
    m.Get(1, 3) = 0.0625f - b * rect.y;
    return m;
}

void SetGUIClipRect(const Rectf& rect)
{
    gGUIClipRect = rect;
    if (IsGfxDevicePresent())
        GetGfxDevice().GetBuiltinParamValues().matrices[kGUIClipTextureMatrixSlot] = CalculateClipTextureMatrix(rect);
}

const Rectf& GetGUIClipRect()
{
    return gGUIClipRect;
}
} // namespace GUIClip

namespace
{
PPtr<Texture2D> gClipTexture;

void FillClipTexel(Texture2D&, uint8_t* pixel, int x, int y, int width, int height)
{
    *pixel = (x == 0 || y == 0 || x == width - 1 || y == height - 1) ? 0 : 255;
}

Material* GetBuiltinGUIMaterial(PPtr<Material>& cache, const char* shaderName)
{
    if (Material* material = cache.Resolve())
        return material;
    // Sets up the global "_GUIClipTexture" before a new material can be drawn with.
    InitializeGUIClipTexture();
    Object* shader = GetBuiltinResourceManager().GetResource(ClassID::Shader, shaderName);
    if (shader == nullptr || !shader->IsDerivedFrom(ClassID::Shader))
        return nullptr;
    Material* material = Material::CreateMaterialFromShader(static_cast<Shader*>(shader), kBuiltinHideFlags);
    cache = PPtr<Material>(material);
    return material;
}
} // namespace

Texture2D* InitializeGUIClipTexture()
{
    if (Texture2D* texture = gClipTexture.Resolve())
        return texture;
    Texture2D* texture = CreateTexture2DObject(0);
    texture->SetHideFlags(kBuiltinHideFlags);
    texture->InitTexture(kClipTextureSize, kClipTextureSize, kTexFormatAlpha8, 0, 1);
    FillTexture2D(*texture, &FillClipTexel);
    texture->ApplyWithoutMipmaps();
    texture->SetFilterMode(0);
    texture->SetWrapMode(1);
    gClipTexture = PPtr<Texture2D>(texture);
    if (Tintwork::TexEnv* env = Tintwork::GetGlobalProperties().SetTexture(FastPropertyName("_GUIClipTexture"), texture))
    {
        // Ties the texture to the matrix that SetGUIClipRect writes. Its coordinates are generated
        // from eye-space positions, so the vertices need to carry none for it.
        env->SetMatrixName(FastPropertyName("_GUIClipTextureMatrix"));
        env->SetTexGenMode(kTexGenEyeLinear);
    }
    return texture;
}

Material* GetGUIBlitMaterial()
{
    // Each getter needs a cache of its own; with a shared one, the material created first would be
    // returned for the other shaders too.
    static PPtr<Material> material;
    return GetBuiltinGUIMaterial(material, "Internal-GUITextureBlit.shader");
}

Material* GetGUIBlendMaterial()
{
    static PPtr<Material> material;
    return GetBuiltinGUIMaterial(material, "Internal-GUITextureClip.shader");
}

Material* GetGUITextMaterial()
{
    static PPtr<Material> material;
    return GetBuiltinGUIMaterial(material, "Internal-GUITextureClipText.shader");
}
