#pragma once
// Grab passes draw nothing: they copy what the current camera has rendered so far into a temporary
// render texture and publish it as a global texture property, so that later passes can sample the
// screen behind the object. A named grab happens once per camera render however many objects use
// it; an unnamed one ("_GrabTexture") happens again for every object.
//
// The textures are kept until the camera has finished rendering (ReleaseGrabTextures).

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Shaders/FastPropertyName.h"

class RenderTexture;

namespace GrabPass
{
// What a grab reads of the camera that is rendering.
struct CameraView
{
    Rectf pixelRect;       // the camera's pixel rectangle: the grab's size without an active render texture
    Rectf viewportRect;    // the camera's viewport on the current target: the rectangle copied
    Matrix4x4f projection; // the camera's projection matrix (OpenGL conventions)
};
// Fills the view of the camera that is rendering; false when no camera is rendering. Installed by
// the rendering code; without one nothing is grabbed.
typedef bool (*CameraViewQuery)(CameraView& outView);
void SetCameraViewQuery(CameraViewQuery query);

// The grabbed texture for the name (-1: unnamed), copied from the current target when it is new;
// null when nothing could be grabbed.
RenderTexture* GetGrabTexture(FastPropertyName name);
// Publishes the texture as the global texture property of the name, sampled bilinearly with
// projective screen coordinates (eye-linear texgen and a matrix from the camera's projection).
// Null does nothing.
void SetupGrabTexture(RenderTexture* texture, FastPropertyName name);
// Gives every grabbed texture back to the temporary pool (a camera has finished rendering).
void ReleaseGrabTextures();
// Forgets the grabbed textures without giving them back (the pool itself is being emptied).
void ForgetGrabTextures();
}
