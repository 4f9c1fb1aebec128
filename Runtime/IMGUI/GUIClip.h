#pragma once
// The immediate-mode GUI's stack of nested clip areas (groups, scroll views, windows) and the GUI
// matrix. It converts mouse positions and rectangles between absolute GUI space and the top area's
// own coordinates, and for repaint events sets the device's viewport, projection and the matrix that
// maps the visible rectangle onto the clip texture. Clipping works through that texture (opaque
// inside a one-texel transparent border), never through the scissor rectangle, so it holds under
// any GUI matrix. Main thread only.

#include <vector>

#include "Runtime/IMGUI/InputEvent.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

class Material;
class Texture2D;

struct GUIClipEntry
{
    Rectf rect;            // absolute, already cut to the parent
    Vector2f scrollOffset; // local point v lies at rect position + scrollOffset + v
    Vector2f renderOffset; // subtracted from the rect position when the projection is set up
};

struct GUIClipState
{
    std::vector<GUIClipEntry> stack; // bottom first
    Matrix4x4f matrix = Matrix4x4f::identity;
    Matrix4x4f inverseMatrix = Matrix4x4f::identity;
    Vector2f absoluteMousePosition;
    Vector2f absoluteLastMousePosition;
    Vector2f absoluteGUIScroll;
    Rectf visibleRect;
    bool enabled = false;
};

void CreateGUIClipState();
void DestroyGUIClipState();
GUIClipState& GetGUIClipState();

namespace GUIClip
{
// Event types the clip stack tells apart.
enum
{
    kEventScrollWheel = 6,
    kEventRepaint = 7,
    kEventIgnore = 11,
    kEventUsed = 12,
};

void Begin(InputEvent& event);
void End(int eventType);
void EndThroughException();
void Push(InputEvent& event, const Rectf& screenRect, const Vector2f& scrollOffset, const Vector2f& renderOffset,
          bool resetOffset);
void Pop(InputEvent& event);
void Reapply(InputEvent& event);
void SetMatrix(InputEvent& event, const Matrix4x4f& matrix);
const Matrix4x4f& GetMatrix();
Rectf GetTopRect();
Rectf GetVisibleRect();
bool GetEnabled();
void SetEnabled(bool enabled);
void SetAbsoluteMousePosition(const Vector2f& position);
Vector2f GetAbsoluteMousePosition();
void SetAbsoluteGUIScroll(const Vector2f& scroll);
Vector2f UnclipPoint(const Vector2f& point);
Vector2f ClipPoint(const Vector2f& point);
Rectf UnclipRect(const Rectf& rect);
Rectf ClipRect(const Rectf& rect);
// Stores the current GUI clip rect and points "_GUIClipTextureMatrix" at it.
void SetGUIClipRect(const Rectf& rect);
const Rectf& GetGUIClipRect();
// The matrix SetGUIClipRect gives the device for a rect: visible points map to [0.0625, 0.9375].
Matrix4x4f CalculateClipTextureMatrix(const Rectf& rect);
} // namespace GUIClip

// The 16 x 16 alpha clip texture ("_GUIClipTexture"), made once; null without a device.
Texture2D* InitializeGUIClipTexture();
// The built-in GUI materials, made on first request (null when their shader is not available).
Material* GetGUIBlitMaterial();
Material* GetGUIBlendMaterial();
Material* GetGUITextMaterial();
