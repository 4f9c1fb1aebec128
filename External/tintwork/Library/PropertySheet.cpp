/*
 * Holds named floats, vectors, matrices and texture slots in sheets, and resolves a name to its
 * value. Binding a texture or changing its scale or offset also updates a companion vector with
 * the suffix "_ST", and binding updates "_TexelSize" too, so shaders can read both as ordinary
 * vectors. Entries keep raw pointers to these vectors, so an element of m_Vectors must keep its
 * address while an entry refers to it. For names that are not built in, lookups try the given
 * sheet, then the global sheet, then a neutral default. The shared tables are built on first use
 * and live until ShutdownShaderSystem.
 */
#include "External/tintwork/Library/PropertySheet.h"

#include <climits>
#include <string>

#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Guards the pointers below: they are set by InitShaderSystem and null again after
// ShutdownShaderSystem, so access goes through the getters, which initialize on demand.
bool gShaderSystemInitialized = false;
Tintwork::PropertySheet* gGlobalProperties = nullptr;
// Indexed by TextureDimension; the last resort of GetTexEnvForProperty.
Tintwork::TexEnv* gDefaultTexEnvs[kTexDimCount] = {};
Tintwork::TexEnv* gBuiltinTexEnvs[kShaderTexEnvCount] = {};
int gGlobalMaximumLOD = INT_MAX;

// Scale in x and y, offset in z and w: this value leaves texture coordinates unchanged.
const Vector4f kDefaultScaleOffset(1.0f, 1.0f, 0.0f, 0.0f);
const Vector4f kDefaultTexelSize(1.0f, 1.0f, 1.0f, 1.0f);

// Builds a companion name, e.g. "_MainTex" with "_ST" gives "_MainTex_ST".
FastPropertyName ComposeName(FastPropertyName name, const char* suffix)
{
    std::string composed = name.GetName();
    composed += suffix;
    return FastPropertyName(composed.c_str());
}

// The index check must pass before BuiltinIndex() is used on the vectors array of the built-in
// block.
bool IsBuiltinVectorSlot(FastPropertyName name)
{
    return name.IsBuiltinVector() && name.BuiltinIndex() < kShaderVecCount;
}

// Only reports: the caller has already bound the texture and it stays bound. A property declared
// as kTexDimAny accepts every dimension; one declared as cube logs an error for a 2D texture.
void LogDimensionMismatch(const Tintwork::TexEnv& env, Texture& texture, FastPropertyName name)
{
    TextureDimension dimension = texture.GetDimension();
    if (env.declaredDimension != kTexDimAny && env.declaredDimension != dimension)
    {
        ErrorStringMsg("Error assigning %s texture to %s texture property '%s': Dimensions must match",
                       GetTextureDimensionName(dimension), GetTextureDimensionName(env.declaredDimension),
                       name.GetName());
    }
}

// A slot without a valid texture ID never fits, not even for kTexDimAny, which is what makes
// GetTexEnvForProperty go on to its next candidate.
bool FitsDimension(const Tintwork::TexEnv* env, TextureDimension dimension)
{
    return env != nullptr && env->textureID.IsValid() &&
           (dimension == kTexDimAny || env->boundDimension == dimension);
}
}

namespace Tintwork
{
// --- Sheet ---------------------------------------------------------------------------------------------

PropertySheet::PropertySheet(const PropertySheet& other)
    : m_Floats(other.m_Floats), m_Vectors(other.m_Vectors), m_Matrices(other.m_Matrices)
{
    // m_Vectors is already copied here, so attaching finds this sheet's own "_ST" and "_TexelSize"
    // elements. Copying the entries as they are would leave their pointers aimed at the other
    // sheet and make both sheets delete the same TexEnv.
    for (const TexEnvs::value_type& source : other.m_TexEnvs)
    {
        TexEnvEntry& entry = m_TexEnvs[source.first];
        entry.texEnv = new TexEnv(*source.second.texEnv);
        AttachTexEnvVectors(source.first, entry, &source.second);
    }
}

// The sheet owns its TexEnv objects, but the vector pointers in an entry are borrowed and must not
// be deleted.
PropertySheet::~PropertySheet()
{
    for (TexEnvs::value_type& entry : m_TexEnvs)
        delete entry.second.texEnv;
}

void PropertySheet::SetFloat(FastPropertyName name, float value)
{
    m_Floats[name] = value;
}

// Assigns in place, so entries pointing at this element stay valid. Setting a "_ST" vector here
// changes what shaders read but not the transform in the TexEnv, so the next WriteScaleOffset
// replaces it.
void PropertySheet::SetVector(FastPropertyName name, const Vector4f& value)
{
    m_Vectors[name] = value;
}

void PropertySheet::SetVectorXYZW(FastPropertyName name, float x, float y, float z, float w)
{
    m_Vectors[name] = Vector4f(x, y, z, w);
}

// Components 0 to 3 are x to w; any other index returns before a vector is created. The write
// relies on the four floats lying next to each other.
void PropertySheet::SetVectorComponent(FastPropertyName name, int component, float value)
{
    if (component < 0 || component > 3)
        return;
    // A new vector starts as zeros.
    Vector4f& vector = m_Vectors.emplace(name, Vector4f(0.0f, 0.0f, 0.0f, 0.0f)).first->second;
    (&vector.x)[component] = value;
}

void PropertySheet::SetMatrix(FastPropertyName name, const Matrix4x4f& value)
{
    m_Matrices[name] = value;
}

// Links an entry to its two companion vectors. Repeated calls are cheap, because names are
// composed and elements looked up only while the entry is not yet linked. With a source entry, the
// values are copied over as well.
void PropertySheet::AttachTexEnvVectors(FastPropertyName name, TexEnvEntry& entry, const TexEnvEntry* source)
{
    if (entry.scaleOffsetValue == nullptr)
    {
        entry.scaleOffsetName = ComposeName(name, "_ST");
        // A built-in "_ST" name uses the device's value block instead of this sheet; emplace in
        // the other case keeps a vector that was set before the texture was.
        if (IsBuiltinVectorSlot(entry.scaleOffsetName))
            entry.scaleOffsetValue = &GetBuiltinParamValuesForShaders().vectors[entry.scaleOffsetName.BuiltinIndex()];
        else
            entry.scaleOffsetValue = &m_Vectors.emplace(entry.scaleOffsetName, kDefaultScaleOffset).first->second;
    }
    if (!entry.texelSizeName.IsValid())
    {
        entry.texelSizeName = ComposeName(name, "_TexelSize");
        // A built-in texel-size vector is reached through its name each time: the block belongs to
        // the current device.
        if (!IsBuiltinVectorSlot(entry.texelSizeName))
            entry.texelSizeValue = &m_Vectors.emplace(entry.texelSizeName, kDefaultTexelSize).first->second;
    }
    if (source != nullptr)
    {
        if (source->scaleOffsetValue != nullptr)
            *entry.scaleOffsetValue = *source->scaleOffsetValue;
        if (source->texelSizeValue != nullptr && entry.texelSizeValue != nullptr)
            *entry.texelSizeValue = *source->texelSizeValue;
    }
    // The TexEnv has its own pointer to the vector; it must be set again here because a copied
    // TexEnv may still refer to the slot of its source.
    if (entry.texEnv != nullptr)
        entry.texEnv->scaleOffsetSlot = entry.scaleOffsetValue;
}

PropertySheet::TexEnvEntry& PropertySheet::GetOrCreateTexEnv(FastPropertyName name)
{
    TexEnvEntry& entry = m_TexEnvs[name];
    if (entry.texEnv == nullptr)
        entry.texEnv = new TexEnv();
    AttachTexEnvVectors(name, entry);
    return entry;
}

// Takes ownership of texEnv. If the name already has one, the existing one wins and the argument
// is deleted, so callers must continue with the returned entry and not with their own pointer.
PropertySheet::TexEnvEntry& PropertySheet::AddTexEnv(FastPropertyName name, TexEnv* texEnv)
{
    TexEnvEntry& entry = m_TexEnvs[name];
    if (entry.texEnv == nullptr)
        entry.texEnv = texEnv;
    else
        delete texEnv;
    AttachTexEnvVectors(name, entry);
    return entry;
}

// Null means that the entry has no texel-size vector to write, which WriteTexelSize treats as
// nothing to do.
Vector4f* PropertySheet::GetTexelSizeSlot(const TexEnvEntry& entry) const
{
    if (entry.texelSizeValue != nullptr)
        return entry.texelSizeValue;
    if (IsBuiltinVectorSlot(entry.texelSizeName))
        return &GetBuiltinParamValuesForShaders().vectors[entry.texelSizeName.BuiltinIndex()];
    return nullptr;
}

void PropertySheet::WriteScaleOffset(TexEnvEntry& entry)
{
    if (entry.scaleOffsetValue == nullptr)
        return;
    const TexEnv& env = *entry.texEnv;
    entry.scaleOffsetValue->Set(env.transform[kTexTransformScaleX] * env.uvScale[0],
                                env.transform[kTexTransformScaleY] * env.uvScale[1],
                                env.transform[kTexTransformOffsetX], env.transform[kTexTransformOffsetY]);
}

void PropertySheet::WriteTexelSize(TexEnvEntry& entry, const Vector4f& value)
{
    if (Vector4f* slot = GetTexelSizeSlot(entry))
        *slot = value;
}

void PropertySheet::ResetTextureVectors(TexEnvEntry& entry)
{
    if (entry.scaleOffsetValue != nullptr)
        *entry.scaleOffsetValue = kDefaultScaleOffset;
    WriteTexelSize(entry, kDefaultTexelSize);
}

// A null texture keeps the entry but unbinds it and resets both vectors, so shaders do not see the
// size or scale of the former texture.
TexEnv* PropertySheet::SetTexture(FastPropertyName name, Texture* texture)
{
    TexEnvEntry& entry = GetOrCreateTexEnv(name);
    TexEnv& env = *entry.texEnv;
    if (texture == nullptr)
    {
        env.SetTexture(TextureID(), kTexDimNone, nullptr, entry.scaleOffsetValue);
        ResetTextureVectors(entry);
        return &env;
    }
    env.SetTexture(texture->GetTextureID(), texture->GetDimension(), texture, entry.scaleOffsetValue);
    WriteScaleOffset(entry);
    // Texel size in x and y, width and height in z and w.
    WriteTexelSize(entry, Vector4f(texture->GetTexelSizeX(), texture->GetTexelSizeY(), float(texture->GetGLWidth()),
                                   float(texture->GetGLHeight())));
    LogDimensionMismatch(env, *texture, name);
    return &env;
}

TexEnv* PropertySheet::SetTextureWithTransform(FastPropertyName name, Texture* texture, float scaleX, float scaleY,
                                               float offsetX, float offsetY, float pivotX, float pivotY,
                                               float rotation)
{
    TexEnv* env = SetTexture(name, texture);
    env->SetOffset(offsetX, offsetY);
    env->SetScale(scaleX, scaleY);
    env->SetPivot(pivotX, pivotY);
    env->SetRotation(rotation);
    // SetTexture wrote the vector from the earlier transform, so it is written again now that the
    // new scale and offset are in. This also replaces the defaults left by a null texture.
    WriteScaleOffset(m_TexEnvs[name]);
    return env;
}

// Binds a bare texture ID, taken as 2D, for which there is no Texture object; size and UV scale
// must therefore come from the caller. An invalid ID acts as a null texture.
TexEnv* PropertySheet::SetTextureID(FastPropertyName name, TextureID id, int width, int height, float texelSizeX,
                                    float texelSizeY, float uvScaleX, float uvScaleY)
{
    if (!id.IsValid())
        return SetTexture(name, nullptr);
    TexEnvEntry& entry = GetOrCreateTexEnv(name);
    TexEnv& env = *entry.texEnv;
    env.SetTexture(id, kTexDim2D, nullptr, entry.scaleOffsetValue);
    // Must come before WriteScaleOffset, which multiplies the scale by it.
    env.SetUVScale(uvScaleX, uvScaleY);
    WriteScaleOffset(entry);
    WriteTexelSize(entry, Vector4f(texelSizeX, texelSizeY, float(width), float(height)));
    return &env;
}

void PropertySheet::SetTextureOffset(FastPropertyName name, float x, float y)
{
    TexEnvEntry& entry = GetOrCreateTexEnv(name);
    entry.texEnv->SetOffset(x, y);
    // Only z and w change. The pointer needs no null check because GetOrCreateTexEnv has just
    // linked it.
    entry.scaleOffsetValue->z = x;
    entry.scaleOffsetValue->w = y;
}

void PropertySheet::SetTextureScale(FastPropertyName name, float x, float y)
{
    TexEnvEntry& entry = GetOrCreateTexEnv(name);
    entry.texEnv->SetScale(x, y);
    entry.scaleOffsetValue->x = x * entry.texEnv->uvScale[0];
    entry.scaleOffsetValue->y = y * entry.texEnv->uvScale[1];
}

void PropertySheet::SetTextureRotation(FastPropertyName name, float degrees)
{
    GetOrCreateTexEnv(name).texEnv->SetRotation(degrees);
}

void PropertySheet::SetTextureTransformComponent(FastPropertyName name, int component, float value)
{
    if (component < 0 || component > 3)
        return;
    TexEnvEntry& entry = GetOrCreateTexEnv(name);
    entry.texEnv->SetTransformComponent(component, value);
    // Components 0 and 1 are scales and take the UV scale, 2 and 3 are offsets and do not. With
    // uvScale[1] at 0.5, component 1 set to 3 stores 1.5 in y.
    float factor = component < 2 ? entry.texEnv->uvScale[component] : 1.0f;
    (&entry.scaleOffsetValue->x)[component] = value * factor;
}

TexEnv* PropertySheet::FindTexEnv(FastPropertyName name) const
{
    TexEnvs::const_iterator found = m_TexEnvs.find(name);
    return found != m_TexEnvs.end() ? found->second.texEnv : nullptr;
}

const PropertySheet::TexEnvEntry* PropertySheet::FindTexEnvEntry(FastPropertyName name) const
{
    TexEnvs::const_iterator found = m_TexEnvs.find(name);
    return found != m_TexEnvs.end() ? &found->second : nullptr;
}

const Matrix4x4f* PropertySheet::FindMatrix(FastPropertyName name) const
{
    Matrices::const_iterator found = m_Matrices.find(name);
    return found != m_Matrices.end() ? &found->second : nullptr;
}

const float* PropertySheet::FindFloat(FastPropertyName name) const
{
    Floats::const_iterator found = m_Floats.find(name);
    return found != m_Floats.end() ? &found->second : nullptr;
}

const Vector4f* PropertySheet::FindVector(FastPropertyName name) const
{
    Vectors::const_iterator found = m_Vectors.find(name);
    return found != m_Vectors.end() ? &found->second : nullptr;
}

bool PropertySheet::HasProperty(FastPropertyName name) const
{
    return m_Floats.count(name) != 0 || m_Vectors.count(name) != 0 || m_Matrices.count(name) != 0 ||
           m_TexEnvs.count(name) != 0;
}

// An estimate from keys and payload sizes; container overhead and the TexEnv objects are not
// counted.
int PropertySheet::GetMemoryUsage() const
{
    const size_t key = sizeof(FastPropertyName);
    size_t size = sizeof(*this);
    size += m_Floats.size() * (key + sizeof(float));
    size += m_Vectors.size() * (key + 4 * sizeof(float));
    size += m_Matrices.size() * (key + 16 * sizeof(float));
    size += m_TexEnvs.size() * (key + 3 * sizeof(void*));
    return int(size);
}

// Walks the names in from: one missing in to blends toward 0, and one found only in to is not
// added. Matrices and textures are left alone, and t is not clamped. From 2 to 6 at t = 0.25 gives
// 0.25 * 6 + 0.75 * 2 = 3.
void PropertySheet::LerpProperties(const PropertySheet& from, const PropertySheet& to, float t)
{
    for (const Floats::value_type& source : from.m_Floats)
    {
        const float* target = to.FindFloat(source.first);
        float toValue = target != nullptr ? *target : 0.0f;
        m_Floats[source.first] = float(t * toValue + (1.0 - double(t)) * source.second);
    }
    for (const Vectors::value_type& source : from.m_Vectors)
    {
        const Vector4f* target = to.FindVector(source.first);
        Vector4f toValue = target != nullptr ? *target : Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
        const Vector4f& a = source.second;
        float u = 1.0f - t;
        m_Vectors[source.first] = Vector4f(u * a.x + t * toValue.x, u * a.y + t * toValue.y,
                                           u * a.z + t * toValue.z, u * a.w + t * toValue.w);
    }
}

// --- Shader system ------------------------------------------------------------------------------------

void InitShaderSystem()
{
    if (gShaderSystemInitialized)
        return;
    // Set before the tables are built so that a nested call returns instead of starting a second
    // set-up.
    gShaderSystemInitialized = true;
    gGlobalProperties = new PropertySheet();
    for (int dimension = 0; dimension < kTexDimCount; ++dimension)
    {
        TexEnv* env = new TexEnv();
        env->boundDimension = dimension;
        env->declaredDimension = dimension;
        gDefaultTexEnvs[dimension] = env;
    }
    for (TexEnv*& env : gBuiltinTexEnvs)
        env = new TexEnv();
    // A limit set before the first initialization is replaced here, meaning no limit.
    gGlobalMaximumLOD = INT_MAX;
}

void ShutdownShaderSystem()
{
    if (gShaderSystemInitialized)
    {
        delete gGlobalProperties;
        gGlobalProperties = nullptr;
        for (TexEnv*& env : gDefaultTexEnvs)
        {
            delete env;
            env = nullptr;
        }
        for (TexEnv*& env : gBuiltinTexEnvs)
        {
            delete env;
            env = nullptr;
        }
        gShaderSystemInitialized = false;
    }
    // Names are cleaned up after the sheet that uses them as keys is gone. These three calls run
    // even if the system was never initialized.
    CleanupFastPropertyNames();
    ClearShaderTags();
    CleanupShaderKeywords();
}

bool IsShaderSystemInitialized()
{
    return gShaderSystemInitialized;
}

PropertySheet& GetGlobalProperties()
{
    InitShaderSystem();
    return *gGlobalProperties;
}

TexEnv& GetDefaultTexEnv(TextureDimension dimension)
{
    InitShaderSystem();
    // An unknown dimension gets the kTexDimNone slot, so the reference is always to a real TexEnv.
    if (dimension < 0 || dimension >= kTexDimCount)
        dimension = kTexDimNone;
    return *gDefaultTexEnvs[dimension];
}

TexEnv& GetBuiltinTexEnv(int slot)
{
    InitShaderSystem();
    if (slot < 0 || slot >= kShaderTexEnvCount)
        slot = 0;
    return *gBuiltinTexEnvs[slot];
}

BuiltinShaderParamValues& GetBuiltinParamValuesForShaders()
{
    // Stands in while there is no device, so built-in values can be read and written then too.
    // Values stored in it are not carried over to a device created later.
    static BuiltinShaderParamValues* withoutDevice = new BuiltinShaderParamValues();
    return IsGfxDevicePresent() ? GetGfxDevice().GetBuiltinParamValues() : *withoutDevice;
}

int GetGlobalMaximumShaderLOD()
{
    return gGlobalMaximumLOD;
}

void SetGlobalMaximumShaderLOD(int lod)
{
    gGlobalMaximumLOD = lod;
}

// --- Lookups -------------------------------------------------------------------------------------------

float GetFloatProperty(const PropertySheet* sheet, FastPropertyName name)
{
    if (!name.IsValid())
        return 0.0f;
    // A built-in name never reaches the sheets. As a float it reads the x component of its vector.
    if (name.IsBuiltin())
        return IsBuiltinVectorSlot(name) ? GetBuiltinParamValuesForShaders().vectors[name.BuiltinIndex()].x : 0.0f;
    if (sheet != nullptr)
    {
        if (const float* value = sheet->FindFloat(name))
            return *value;
    }
    if (const float* value = GetGlobalProperties().FindFloat(name))
        return *value;
    return 0.0f;
}

Vector4f GetVectorProperty(const PropertySheet* sheet, FastPropertyName name)
{
    const Vector4f zero(0.0f, 0.0f, 0.0f, 0.0f);
    if (!name.IsValid())
        return zero;
    if (name.IsBuiltin())
        return IsBuiltinVectorSlot(name) ? GetBuiltinParamValuesForShaders().vectors[name.BuiltinIndex()] : zero;
    if (sheet != nullptr)
    {
        if (const Vector4f* value = sheet->FindVector(name))
            return *value;
    }
    if (const Vector4f* value = GetGlobalProperties().FindVector(name))
        return *value;
    return zero;
}

// Same order as for floats and vectors, but a missing matrix is the identity and not zeros.
Matrix4x4f GetMatrixProperty(const PropertySheet* sheet, FastPropertyName name)
{
    Matrix4x4f identity;
    identity.SetIdentity();
    if (!name.IsValid())
        return identity;
    if (name.IsBuiltin())
    {
        if (name.IsBuiltinMatrix() && name.BuiltinIndex() < kShaderMatCount)
            return GetBuiltinParamValuesForShaders().matrices[name.BuiltinIndex()];
        return identity;
    }
    if (sheet != nullptr)
    {
        if (const Matrix4x4f* value = sheet->FindMatrix(name))
            return *value;
    }
    if (const Matrix4x4f* value = GetGlobalProperties().FindMatrix(name))
        return *value;
    return identity;
}

// Never returns null. Each candidate must hold a valid texture of the wanted dimension: the
// built-in slot, the sheet's own slot, that slot's default texture, the global slot, then the
// shared default. If 2D is wanted and the sheet holds a cube, the search moves on to the default
// texture name.
TexEnv* GetTexEnvForProperty(const PropertySheet* sheet, FastPropertyName name, TextureDimension dimension)
{
    if (name.IsValid())
    {
        if (name.IsBuiltinTexEnv() && name.BuiltinIndex() < kShaderTexEnvCount)
        {
            TexEnv* builtin = &GetBuiltinTexEnv(name.BuiltinIndex());
            if (FitsDimension(builtin, dimension))
                return builtin;
        }
        if (TexEnv* own = sheet != nullptr ? sheet->FindTexEnv(name) : nullptr)
        {
            if (FitsDimension(own, dimension))
                return own;
            FastPropertyName defaultName = own->defaultTextureName;
            // The default name is either a built-in slot or a texture in the global sheet; other
            // built-in names give no fallback.
            TexEnv* fallback = nullptr;
            if (defaultName.IsBuiltinTexEnv() && defaultName.BuiltinIndex() < kShaderTexEnvCount)
                fallback = &GetBuiltinTexEnv(defaultName.BuiltinIndex());
            else if (defaultName.IsValid() && !defaultName.IsBuiltin())
                fallback = GetGlobalProperties().FindTexEnv(defaultName);
            if (FitsDimension(fallback, dimension))
                return fallback;
        }
        TexEnv* global = GetGlobalProperties().FindTexEnv(name);
        if (FitsDimension(global, dimension))
            return global;
    }
    return &GetDefaultTexEnv(dimension);
}

// Reports the slot itself, whether or not it has a valid texture. Both results are -1 if no slot
// is found, and a slot in the sheet hides the global one even when it is empty.
void QueryTexEnvDimension(const PropertySheet* sheet, FastPropertyName name, int& outDimension, int& outTexGen)
{
    outDimension = -1;
    outTexGen = -1;
    if (!name.IsValid())
        return;
    const TexEnv* env = nullptr;
    if (name.IsBuiltin())
    {
        if (name.IsBuiltinTexEnv() && name.BuiltinIndex() < kShaderTexEnvCount)
            env = &GetBuiltinTexEnv(name.BuiltinIndex());
    }
    else
    {
        env = sheet != nullptr ? sheet->FindTexEnv(name) : nullptr;
        if (env == nullptr)
            env = GetGlobalProperties().FindTexEnv(name);
    }
    if (env == nullptr)
        return;
    outDimension = env->boundDimension;
    outTexGen = env->texGen;
}
}
