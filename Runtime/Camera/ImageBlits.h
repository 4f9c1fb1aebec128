#pragma once
// Full-screen blits of a texture into a render texture (or the screen) through a material's
// passes: Graphics.Blit and Graphics.BlitMultiTap, and the copy image filters end with.

class Material;
class RenderTexture;
class Texture;
struct Vector2f;

// An immediate-mode quad over the unit square at depth 0.1, colour white, the texture coordinate of
// every unit following the corner (v mirrored with flipV).
void DrawFullScreenQuad(bool flipV);
// destination (null: the screen) becomes the target, "_MainTex" the source when the material has
// it; under a unit orthographic set-up the pass (-1: every pass of the first sub-shader) draws a
// full-screen quad. A bad pass logs "Invalid pass number for Graphics.Blit" and draws nothing.
void BlitWithMaterial(Texture* source, RenderTexture* destination, Material& material, int pass);
// BlitWithMaterial with the built-in copy shader's material (made on first use); logs when the
// built-in shader is missing.
void BlitCopy(Texture* source, RenderTexture* destination);
// Every pass draws one quad whose texture units 0..count-1 sample at the offsets in texels.
void BlitMultiTap(Texture* source, RenderTexture* destination, Material& material, const Vector2f* offsets, int count);
