/*
 * Keeps the state for sampling one texture property and turns it into the flat record that a
 * texture unit is bound from. Assigning a texture resolves its device ID, falling back to the
 * property's default texture, and links the environment into the texture's user list, through
 * which later UV scale and mip bias changes arrive. The transform setters store their components
 * and rebuild the matrix from them. At draw time PrepareData fills in a missing texture, picks the
 * named or stored matrix, applies the UV scale and packs the flags; ApplyTexEnvToDevice then
 * passes that record to the device.
 */
#include "External/tintwork/Library/TexEnv.h"

#include <cmath>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Indexed directly by the dimension value, so the order must follow the TextureDimension
// enumerators.
const char* const kDimensionNames[kTexDimCount] = {"NONE", "1D", "2D", "3D", "cubemap", "any"};
const float kTexEnvPI = 3.14159274f;
const float kTransformEpsilon = 1e-6f;

Tintwork::DefaultTextureIDQuery gDefaultTextureIDQuery = nullptr;

// The environment of a property's default texture: a built-in one, or an ordinary name in the
// global sheet; null when there is none.
const Tintwork::TexEnv* FindDefaultTextureEnv(FastPropertyName defaultName)
{
    if (!defaultName.IsValid())
        return nullptr;
    if (defaultName.IsBuiltinTexEnv())
    {
        // The index comes from the name, so it is checked against the slot count before it selects
        // an environment.
        if (defaultName.BuiltinIndex() >= kShaderTexEnvCount)
            return nullptr;
        return &Tintwork::GetBuiltinTexEnv(defaultName.BuiltinIndex());
    }
    // Built-in texture environments were handled above; a built-in name of another kind has no
    // texture to offer.
    if (defaultName.IsBuiltin())
        return nullptr;
    return Tintwork::GetGlobalProperties().FindTexEnv(defaultName);
}
}

const char* GetTextureDimensionName(TextureDimension dimension)
{
    return dimension >= 0 && dimension < kTexDimCount ? kDimensionNames[dimension] : "";
}

namespace Tintwork
{
TexEnv::TexEnv()
    : boundDimension(kTexDimNone), declaredDimension(kTexDimAny), textureLink(this), scaleOffsetSlot(nullptr),
      uvScale{1.0f, 1.0f}, lodBias(0.0f), identityMatrix(true), texGen(kTexGenDisabled)
{
    ResetTransform();
}

TexEnv::TexEnv(const char* defaultName, const char* matrixPropertyName, TextureDimension dimension,
               TexGenMode texGenMode)
    : boundDimension(dimension), declaredDimension(dimension), textureLink(this), scaleOffsetSlot(nullptr),
      uvScale{1.0f, 1.0f}, lodBias(0.0f), identityMatrix(true), texGen(texGenMode)
{
    // Must run before the names are set: it clears matrixName and marks the matrix as identity,
    // which would undo the lines below.
    ResetTransform();
    if (defaultName != nullptr && defaultName[0] != '\0')
        defaultTextureName.Init(defaultName);
    if (matrixPropertyName != nullptr && matrixPropertyName[0] != '\0')
    {
        matrixName.Init(matrixPropertyName);
        identityMatrix = false;
    }
}

// The copy needs its own list node, because a node belongs to one environment. Once linked, it
// receives the texture's UV scale and mip bias changes independently of the original.
TexEnv::TexEnv(const TexEnv& other)
    : TextureUser(), boundDimension(other.boundDimension), declaredDimension(other.declaredDimension),
      textureID(other.textureID), resolvedTextureID(other.resolvedTextureID), textureLink(this),
      scaleOffsetSlot(nullptr), uvScale{other.uvScale[0], other.uvScale[1]}, lodBias(other.lodBias),
      matrix(other.matrix), matrixName(other.matrixName), identityMatrix(other.identityMatrix),
      texGen(other.texGen), defaultTextureName(other.defaultTextureName)
{
    for (int i = 0; i < kTexTransformCount; ++i)
        transform[i] = other.transform[i];
    // Into the same texture's user list, right before the original.
    if (other.textureLink.IsInList())
        IntrusiveListBase::InsertBefore(const_cast<TextureUserNode&>(other.textureLink), textureLink);
}

TexEnv::~TexEnv()
{
    // The texture may outlive this environment, and its user list must not keep a node of a
    // destroyed one.
    textureLink.RemoveFromList();
}

void TexEnv::SetTexture(TextureID id, TextureDimension dimension, Texture* texture, Vector4f* slot)
{
    scaleOffsetSlot = slot;
    textureID = id;
    const TexEnv* defaultEnv = id.IsValid() ? nullptr : FindDefaultTextureEnv(defaultTextureName);
    // The default's ID is copied at this moment. If the default environment later gets another
    // texture, this one keeps the old ID until SetTexture runs again.
    resolvedTextureID = id.IsValid() ? id : (defaultEnv != nullptr ? defaultEnv->resolvedTextureID : TextureID());
    uvScale[0] = uvScale[1] = 1.0f;
    boundDimension = dimension;
    // Drawn with the default texture: bound with that texture's dimension, not as "none".
    if (!id.IsValid() && resolvedTextureID.IsValid() && dimension == kTexDimNone)
        boundDimension = defaultEnv->boundDimension;
    lodBias = 0.0f;
    if (texture != nullptr)
    {
        uvScale[0] = texture->GetUVScaleX();
        uvScale[1] = texture->GetUVScaleY();
        lodBias = texture->GetMipMapBias();
        texture->AddTextureUser(textureLink);
    }
    else
    {
        // A texture no longer bound must not push its UV scale here any more.
        textureLink.RemoveFromList();
    }
}

void TexEnv::SetTextureWithTexelSize(Texture* texture, Vector4f* outTexelSize)
{
    if (texture == nullptr)
    {
        // Returns without writing outTexelSize, so the caller's vector keeps its former value.
        SetTexture(TextureID(), kTexDimNone, nullptr, nullptr);
        return;
    }
    TextureDimension dimension = texture->GetDimension();
    SetTexture(texture->GetTextureID(), dimension, texture, nullptr);
    if (declaredDimension != kTexDimAny && declaredDimension != dimension)
    {
        // Logged after the binding is done, so boundDimension already holds the texture's real
        // dimension rather than the declared one.
        ErrorStringMsg("Error assigning %s texture to %s texture property: Dimensions must match",
                       GetTextureDimensionName(dimension), GetTextureDimensionName(declaredDimension));
    }
    if (outTexelSize != nullptr)
        outTexelSize->Set(texture->GetTexelSizeX(), texture->GetTexelSizeY(), float(texture->GetGLWidth()),
                          float(texture->GetGLHeight()));
}

// The UV scale is kept apart from the transform, so either can change alone. With a UV scale of
// 0.5 and a scale of 2 in x, the slot's x becomes 1.
void TexEnv::SetUVScale(float x, float y)
{
    uvScale[0] = x;
    uvScale[1] = y;
    if (scaleOffsetSlot != nullptr)
        scaleOffsetSlot->Set(x * transform[kTexTransformScaleX], y * transform[kTexTransformScaleY],
                             transform[kTexTransformOffsetX], transform[kTexTransformOffsetY]);
}

void TexEnv::ResetTransform()
{
    matrix.SetIdentity();
    matrixName = FastPropertyName();
    identityMatrix = true;
    transform[kTexTransformScaleX] = transform[kTexTransformScaleY] = 1.0f;
    for (int i = kTexTransformOffsetX; i < kTexTransformCount; ++i)
        transform[i] = 0.0f;
}

// Values within 1e-6 of 1 are snapped to exactly 1, but only when both are that close. The
// identity flag is cleared here and not set again on returning to 1; ResetTransform does that.
void TexEnv::SetScale(float x, float y)
{
    if (std::fabs(x - 1.0f) <= kTransformEpsilon && std::fabs(y - 1.0f) <= kTransformEpsilon)
        x = y = 1.0f;
    else
        identityMatrix = false;
    transform[kTexTransformScaleX] = x;
    transform[kTexTransformScaleY] = y;
    RecomputeMatrix();
}

void TexEnv::SetOffset(float x, float y)
{
    if (std::fabs(x) <= kTransformEpsilon && std::fabs(y) <= kTransformEpsilon)
        x = y = 0.0f;
    else
        identityMatrix = false;
    transform[kTexTransformOffsetX] = x;
    transform[kTexTransformOffsetY] = y;
    RecomputeMatrix();
}

// The identity flag can stay as it is: with unit scale and no rotation the pivot cancels out of
// the matrix, since px - 1 * px is 0.
void TexEnv::SetPivot(float x, float y)
{
    transform[kTexTransformPivotX] = x;
    transform[kTexTransformPivotY] = y;
    RecomputeMatrix();
}

void TexEnv::SetRotation(float degrees)
{
    if (std::fabs(degrees) >= kTransformEpsilon)
        identityMatrix = false;
    transform[kTexTransformRotation] = degrees;
    RecomputeMatrix();
}

void TexEnv::SetTransformComponent(int component, float value)
{
    if (component < 0 || component > kTexTransformOffsetY)
        return;
    identityMatrix = false;
    transform[component] = value;
    if (transform[kTexTransformRotation] != 0.0f)
    {
        RecomputeMatrix();
        return;
    }
    matrix.Get(0, 0) = transform[kTexTransformScaleX];
    matrix.Get(1, 1) = transform[kTexTransformScaleY];
    matrix.Get(0, 3) = transform[kTexTransformOffsetX];
    matrix.Get(1, 3) = transform[kTexTransformOffsetY];
}

void TexEnv::SetMatrix(const Matrix4x4f& m)
{
    matrix = m;
    // A valid matrixName takes precedence in PrepareData, so it must be dropped for the direct
    // matrix to be used. The transform components stay, and the next SetScale or SetOffset
    // rebuilds the matrix from them.
    matrixName = FastPropertyName();
    identityMatrix = false;
}

void TexEnv::SetMatrixName(FastPropertyName name)
{
    matrixName = name;
    identityMatrix = false;
}

// For example, 90 degrees about pivot (0.5, 0.5) with unit scale and no offset gives c = 0 and s =
// 1, so the translation is (0, 1) and (u, v) maps to (v, 1 - u). The pivot itself maps to (0.5,
// 0.5).
void TexEnv::RecomputeMatrix()
{
    float sx = transform[kTexTransformScaleX];
    float sy = transform[kTexTransformScaleY];
    float ox = transform[kTexTransformOffsetX];
    float oy = transform[kTexTransformOffsetY];
    float px = transform[kTexTransformPivotX];
    float py = transform[kTexTransformPivotY];
    float rotation = transform[kTexTransformRotation];
    float c = 1.0f;
    float s = 0.0f;
    if (rotation != 0.0f)
    {
        float radians = rotation * 2.0f * kTexEnvPI / 360.0f;
        c = std::cos(radians);
        s = std::sin(radians);
    }
    // Scale and rotate about the pivot, then add the offset. m_Data is column-major: [col * 4 + row].
    matrix = Matrix4x4f();
    matrix.m_Data[0] = sx * c;
    matrix.m_Data[1] = -sx * s;
    matrix.m_Data[4] = sy * s;
    matrix.m_Data[5] = sy * c;
    matrix.m_Data[10] = 1.0f;
    matrix.m_Data[12] = ox + px - sx * c * px - sy * s * py;
    matrix.m_Data[13] = oy + py + sx * s * px - sy * c * py;
    matrix.m_Data[15] = 1.0f;
}

void TexEnv::PrepareData(int unit, const PropertySheet* sheet, TexEnvData& out)
{
    // The fallback is stored in the environment, so later calls skip this step. While the query
    // yields a null ID, it is asked again on each call.
    if (!resolvedTextureID.IsValid())
    {
        resolvedTextureID = GetDefaultTextureIDForDimension(declaredDimension);
        // The fallback has the declared dimension; a property of any dimension draws as 2D.
        if (boundDimension == kTexDimNone || boundDimension == kTexDimAny)
        {
            boundDimension = declaredDimension == kTexDimNone || declaredDimension == kTexDimAny ? kTexDim2D
                                                                                                 : declaredDimension;
        }
    }
    // This plain assignment clears whatever the record held, so it must precede the |= lines.
    // Dimension 2, texgen mode 1 and an identity matrix end up as 0x112.
    out.flags = uint32_t(boundDimension) & TexEnvData::kDimensionMask;
    out.textureID = resolvedTextureID;
    out.unit = unit;

    // A local copy, because a named matrix or UV scale affects this record but must not change the
    // environment's own flag.
    bool identity = identityMatrix;
    if (matrixName.IsValid())
    {
        out.matrix = GetMatrixProperty(sheet, matrixName);
        identity = false;
    }
    else
        out.matrix = matrix;

    if (uvScale[0] != 1.0f || uvScale[1] != 1.0f)
    {
        // Scaling whole rows applies the UV scale after the transform, offset included. With a UV
        // scale of 0.5, scale 2 and offset 0.25, u becomes 0.5 * (2u + 0.25) = u + 0.125.
        for (int column = 0; column < 4; ++column)
        {
            out.matrix.Get(0, column) *= uvScale[0];
            out.matrix.Get(1, column) *= uvScale[1];
        }
        identity = false;
    }
    if (identity)
        out.flags |= TexEnvData::kIdentityMatrixBit;
    out.bias = lodBias;
    out.flags |= (uint32_t(texGen) << TexEnvData::kTexGenShift) & TexEnvData::kTexGenMask;
}

void ApplyTexEnvToDevice(int unit, const TexEnvData& data)
{
    // Without a device the binding is dropped, not queued.
    if (!IsGfxDevicePresent())
        return;
    GfxDevice& device = GetGfxDevice();
    device.SetTexture(unit, data.textureID, data.GetDimension());
    if (unit < 8)
        device.SetTextureTransform(unit, data.GetDimension(), data.GetTexGen(), data.IsIdentityMatrix(), data.matrix);
    device.SetTextureBias(unit, data.bias);
}

bool IsTexDimensionSupported(TextureDimension dimension)
{
    if (dimension == kTexDim3D)
        return gGraphicsCaps.has3DTextures;
    if (dimension == kTexDimCUBE)
        return gGraphicsCaps.hasCubeMaps;
    return true;
}

void SetDefaultTextureIDQuery(DefaultTextureIDQuery query)
{
    // One query serves the whole process: a new one replaces the last, and null uninstalls it.
    gDefaultTextureIDQuery = query;
}

TextureID GetDefaultTextureIDForDimension(TextureDimension dimension)
{
    return gDefaultTextureIDQuery != nullptr ? gDefaultTextureIDQuery(dimension) : TextureID();
}
}
