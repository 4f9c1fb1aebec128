#pragma once
// Texture environments: what a shader needs to sample one texture property: the device texture
// and its dimension, the texture matrix (from a transform, a direct matrix or a matrix property),
// the texture-coordinate generation mode, the mip bias, and the default texture to use when none
// is assigned. TexEnvData is the flat record handed to the device for one texture unit.

#include <cstdint>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/FastPropertyName.h"

class Texture;

// "NONE", "1D", "2D", "3D", "cubemap", "any"; "" for other values.
const char* GetTextureDimensionName(TextureDimension dimension);

// One texture unit's binding as the device takes it.
struct TexEnvData
{
    enum : uint32_t
    {
        kDimensionMask = 0x0F,
        kTexGenShift = 4,
        kTexGenMask = 0xF0,
        kIdentityMatrixBit = 0x100,
    };

    Matrix4x4f matrix;
    TextureID textureID;
    int unit = 0;
    float bias = 0.0f;
    // Bits 0-3 dimension, 4-7 texgen mode, bit 8 the matrix is the identity.
    uint32_t flags = 0;

    TextureDimension GetDimension() const { return TextureDimension(flags & kDimensionMask); }
    TexGenMode GetTexGen() const { return TexGenMode((flags & kTexGenMask) >> kTexGenShift); }
    bool IsIdentityMatrix() const { return (flags & kIdentityMatrixBit) != 0; }
};

namespace Tintwork
{
class PropertySheet;

enum
{
    // Scale x, scale y, offset x, offset y, pivot x, pivot y, rotation in degrees.
    kTexTransformScaleX = 0,
    kTexTransformScaleY = 1,
    kTexTransformOffsetX = 2,
    kTexTransformOffsetY = 3,
    kTexTransformPivotX = 4,
    kTexTransformPivotY = 5,
    kTexTransformRotation = 6,
    kTexTransformCount = 7
};

class TexEnv : public TextureUser
{
public:
    // No texture, bound dimension 0, declared dimension 5 (any), UV scale (1, 1), no default name,
    // no matrix property, identity transform.
    TexEnv();
    // From a declared texture property: its default texture name ("white", "bump" ... or empty),
    // matrix property name (empty for none), dimension and texgen mode.
    TexEnv(const char* defaultTextureName, const char* matrixPropertyName, TextureDimension dimension,
           TexGenMode texGen);
    // Copies every field and links into the same texture's user list; the scale-offset slot is
    // left null for the new owner to attach.
    TexEnv(const TexEnv& other);
    TexEnv& operator=(const TexEnv&) = delete;
    ~TexEnv() override;

    // --- Texture assignment ----------------------------------------------------------------------
    // Takes the texture (a null ID resolves through defaultTextureName), its dimension, the texture
    // object (for UV scale, mip bias and the user link; may be null) and the "_ST" slot to keep up.
    void SetTexture(TextureID id, TextureDimension dimension, Texture* texture, Vector4f* scaleOffsetSlot);
    // Null clears the texture. Otherwise binds the texture without a slot; logs a dimension mismatch
    // (keeping the texture) and, when given, writes the "_TexelSize" vector.
    void SetTextureWithTexelSize(Texture* texture, Vector4f* outTexelSize);
    // Stores the UV scale and rewrites the attached "_ST" slot from it.
    void SetUVScale(float x, float y);

    // --- Transform -------------------------------------------------------------------------------
    void ResetTransform();
    void SetScale(float x, float y);
    void SetOffset(float x, float y);
    void SetPivot(float x, float y);
    void SetRotation(float degrees);
    // Component 0-3: scale x, scale y, offset x, offset y.
    void SetTransformComponent(int component, float value);
    void SetMatrix(const Matrix4x4f& m);
    void SetMatrixName(FastPropertyName name);
    void SetTexGenMode(TexGenMode mode) { texGen = mode; }
    void RecomputeMatrix();

    Vector2f GetScale() const { return Vector2f(transform[kTexTransformScaleX], transform[kTexTransformScaleY]); }
    Vector2f GetOffset() const { return Vector2f(transform[kTexTransformOffsetX], transform[kTexTransformOffsetY]); }
    Vector2f GetPivot() const { return Vector2f(transform[kTexTransformPivotX], transform[kTexTransformPivotY]); }
    float GetRotation() const { return transform[kTexTransformRotation]; }

    // --- Drawing ---------------------------------------------------------------------------------
    // Fills the unit's record; matrix properties are read through the sheet (may be null).
    void PrepareData(int unit, const PropertySheet* sheet, TexEnvData& out);

    // TextureUser: the bound texture pushes its UV scale and mip bias.
    void NotifyUVScaleChanged(float uvScaleX, float uvScaleY) override { SetUVScale(uvScaleX, uvScaleY); }
    void ApplyMipBias(float mipBias) override { lodBias = mipBias; }

    bool IsLinkedToTexture() const { return textureLink.IsInList(); }

    TextureDimension boundDimension;
    TextureDimension declaredDimension;
    TextureID textureID;
    TextureID resolvedTextureID;
    TextureUserNode textureLink;
    Vector4f* scaleOffsetSlot;
    float uvScale[2];
    float lodBias;
    Matrix4x4f matrix; // column-major
    FastPropertyName matrixName;
    float transform[kTexTransformCount];
    bool identityMatrix;
    TexGenMode texGen;
    FastPropertyName defaultTextureName;
};

// Binds one unit: texture, then (units 0-7) the texture transform, then the mip bias.
void ApplyTexEnvToDevice(int unit, const TexEnvData& data);
// 3D needs the 3D-texture capability, cube the cube-map capability; everything else is supported.
bool IsTexDimensionSupported(TextureDimension dimension);

// The fallback texture of a dimension that an unbound unit receives, supplied by the built-in
// textures. Until a query is installed there is none (a null ID).
typedef TextureID (*DefaultTextureIDQuery)(TextureDimension dimension);
void SetDefaultTextureIDQuery(DefaultTextureIDQuery query);
TextureID GetDefaultTextureIDForDimension(TextureDimension dimension);
}
