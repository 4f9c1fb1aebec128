#pragma once
// The receiving side of shadows: the shadow keywords that choose the receivers' program variant,
// the split matrices, distances and spheres, the fade of shadows towards the shadow distance, and
// the blur of screen-space shadows collected for soft directional lights.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class Camera;
class RenderTexture;

// The blur's eight fixed sample offsets.
extern const float kShadowBlurOffsets[8][2];

// Render textures, shader level 20 or more, depth render textures and cube render textures.
bool AreShadowsSupported();
// "SHADOWS_OFF" on, the six other shadow keywords off.
void ClearShadowKeywords();
void SetShadowKeywords(int lightType, int shadowType, bool screenSpace, bool softAllowed);
// _World2Shadow1..3 from matrices 1 to 3, the split distances and the split spheres.
void SetShadowSplitParams(const Matrix4x4f matrices[4], const float splitDistances[5], const Vector4f splitSpheres[4]);
// Shadow data (1 - strength, far / shadow distance, fade scale, fade offset) and the fade centre
// with its kind (1 with a fade sphere).
void SetShadowFadeParams(Camera& camera, float strength, Vector4f& outShadowData, Vector4f& outFadeCenterAndType);
// The fade sphere of the stable fit; false (outputs untouched) under close fit.
bool CalculateShadowFadeCenter(Camera& camera, Vector3f& outCenter, float& outRadius);
// In [0, 0.4]: how far the fade sphere sits along the view direction, in shadow distances.
float GetShadowSphereOffsetFactor(Camera& camera);
// Blurs collected screen-space shadows into a new screen-size temporary, which it returns; the
// input goes back to the temporary pool. The input itself comes back when the blur shader is
// missing or no temporary can be made.
RenderTexture* BlurScreenSpaceShadows(RenderTexture* shadows, float farPlane, float softness, float softnessFade);

class Material;
class Shader;
// A hidden engine shader by its name through the shader name mapper, else from the built-in
// resources under its resource name; null when neither has it.
Shader* FindHiddenShader(const char* name, const char* resourceName);
// The material made once (hide flags 13) from that shader and kept; null without the shader.
Material* GetHiddenShaderMaterial(const char* name, const char* resourceName);
