#pragma once
// The textured screen rectangle of the GUI: a texture stretched over a pixel rect, optionally as a
// nine-slice whose border pixels keep their size, tinted by a vertex colour and drawn through the
// transient vertex buffer with every pass of a material (the GUI texture material by default).
// Pixel coordinates are those of the current projection; the rect's y + height edge takes the
// source rect's y, so under the GUI's y-down projection the texture shows upright.

#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

class Material;
class Texture;

// The material made from the built-in "Internal-GUITexture.shader"; null when it is missing.
Material* GetGUITextureMaterial();

// A float colour as the vertex colour bytes: each channel clamped to [0, 1], times 255, plus 0.5.
Color32 GUIColorToBytes(const ColorRGBA& color);

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int leftBorder,
                    int rightBorder, int topBorder, int bottomBorder, Color32 color, Material* material = nullptr);

// The quad (corners 0 and 3 of each array) or, when sliced, the 4 x 4 grid of vertex (xs[c], ys[r])
// with texture coordinate (us[c], vs[r]), drawn with every pass of the material with the texture as
// "_MainTex" at the given scale; nothing without a device or transient buffer space.
void DrawGUITextureGrid(const float xs[4], const float ys[4], const float us[4], const float vs[4], bool sliced,
                        Color32 color, Texture& texture, const Vector2f& scale, Material& material);
// The texture's coordinate scale times the share of a non-power-of-two 2D texture's data in its
// allocated size.
Vector2f GUITextureScale(const Texture& texture);
