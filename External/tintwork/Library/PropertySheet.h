#pragma once
// Property sheets: the values shaders read, keyed by FastPropertyName: floats, vectors (colours are
// vectors), matrices and texture environments. A material has one, the shader system has one
// global sheet, and the device's built-in block answers built-in names. The lookups here resolve
// a name in that order: built-in block, the given sheet, the global sheet.
//
// Each texture entry keeps the sheet's "<name>_ST" (scale and offset) and "<name>_TexelSize"
// vectors up to date when its texture changes, so programs read them without work at draw time.
// A composed name that is a built-in vector ("_GUIClipTexture_TexelSize") is written into the
// device's built-in block instead of the sheet.

#include <map>

#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/FastPropertyName.h"

class Texture;

namespace Tintwork
{
class PropertySheet
{
public:
    struct TexEnvEntry
    {
        TexEnv* texEnv = nullptr; // owned by the sheet
        // "_ST" vector in this sheet's vector map, or null before it is attached.
        Vector4f* scaleOffsetValue = nullptr;
        // "_TexelSize" vector in this sheet's vector map; null when the composed name is a
        // built-in vector (then texelSizeName names the built-in slot) or before it is attached.
        Vector4f* texelSizeValue = nullptr;
        FastPropertyName scaleOffsetName;
        FastPropertyName texelSizeName;
    };

    typedef std::map<FastPropertyName, float> Floats;
    typedef std::map<FastPropertyName, Vector4f> Vectors;
    typedef std::map<FastPropertyName, Matrix4x4f> Matrices;
    typedef std::map<FastPropertyName, TexEnvEntry> TexEnvs;

    PropertySheet() = default;
    // Copies values; clones every texture environment and attaches its vectors in this sheet,
    // carrying over the source slots' values.
    PropertySheet(const PropertySheet& other);
    PropertySheet& operator=(const PropertySheet&) = delete;
    ~PropertySheet();

    // --- Setters (create the entry when missing) ---------------------------------------------------
    void SetFloat(FastPropertyName name, float value);
    void SetVector(FastPropertyName name, const Vector4f& value);
    void SetVectorXYZW(FastPropertyName name, float x, float y, float z, float w);
    // One component 0-3; a missing vector starts as zeros. Other components are ignored.
    void SetVectorComponent(FastPropertyName name, int component, float value);
    void SetMatrix(FastPropertyName name, const Matrix4x4f& value);

    // Binds the texture (or clears with null) and rewrites "_ST" and "_TexelSize"; logs a
    // dimension mismatch against the property's declared dimension but keeps the texture.
    TexEnv* SetTexture(FastPropertyName name, Texture* texture);
    // SetTexture, then offset, scale, pivot and rotation in that order, then "_ST" again.
    TexEnv* SetTextureWithTransform(FastPropertyName name, Texture* texture, float scaleX, float scaleY,
                                    float offsetX, float offsetY, float pivotX, float pivotY, float rotation);
    // Binds a raw device texture as 2D (no texture object); a null ID clears as SetTexture(null).
    TexEnv* SetTextureID(FastPropertyName name, TextureID id, int width, int height, float texelSizeX,
                         float texelSizeY, float uvScaleX, float uvScaleY);
    void SetTextureOffset(FastPropertyName name, float x, float y);
    void SetTextureScale(FastPropertyName name, float x, float y);
    void SetTextureRotation(FastPropertyName name, float degrees);
    // Component 0-3: scale x, scale y, offset x, offset y.
    void SetTextureTransformComponent(FastPropertyName name, int component, float value);

    // The entry of the name, made with a default environment and attached vectors when new.
    TexEnvEntry& GetOrCreateTexEnv(FastPropertyName name);
    // Attaches the two vector slots of an entry that has none yet; with a source entry, copies the
    // source slots' values into them. An existing "_ST" or "_TexelSize" value is kept otherwise.
    void AttachTexEnvVectors(FastPropertyName name, TexEnvEntry& entry, const TexEnvEntry* source = nullptr);
    // Takes ownership of an environment for a new name (the shader builder's declared properties);
    // the entry's vectors are attached. A name that already has one keeps it and `texEnv` is deleted.
    TexEnvEntry& AddTexEnv(FastPropertyName name, TexEnv* texEnv);

    // --- Queries -----------------------------------------------------------------------------------
    TexEnv* FindTexEnv(FastPropertyName name) const;
    const TexEnvEntry* FindTexEnvEntry(FastPropertyName name) const;
    const Matrix4x4f* FindMatrix(FastPropertyName name) const;
    const float* FindFloat(FastPropertyName name) const;
    const Vector4f* FindVector(FastPropertyName name) const;
    bool HasProperty(FastPropertyName name) const;
    // The sheet object plus key and value size of every entry (texture entries count their three
    // pointers); map overhead and the environments themselves are not counted.
    int GetMemoryUsage() const;

    // Where the entry's texel-size vector lives: this sheet's vector or the built-in slot; null
    // before the entry is attached.
    Vector4f* GetTexelSizeSlot(const TexEnvEntry& entry) const;

    const Floats& GetFloatsMap() const { return m_Floats; }
    const Vectors& GetVectorsMap() const { return m_Vectors; }
    const Matrices& GetMatricesMap() const { return m_Matrices; }
    const TexEnvs& GetTexEnvsMap() const { return m_TexEnvs; }

    // For each float and vector of `from`: t x to + (1 - t) x from (0 for a value missing in `to`).
    void LerpProperties(const PropertySheet& from, const PropertySheet& to, float t);

private:
    void WriteScaleOffset(TexEnvEntry& entry);
    void WriteTexelSize(TexEnvEntry& entry, const Vector4f& value);
    void ResetTextureVectors(TexEnvEntry& entry);

    Floats m_Floats;
    Vectors m_Vectors;
    Matrices m_Matrices;
    TexEnvs m_TexEnvs;
};

// --- Shader system state ---------------------------------------------------------------------------
// Once: the empty global sheet, the six default environments (one per dimension 0-5), the built-in
// texture environments and the global maximum LOD (the largest int).
void InitShaderSystem();
// Deletes the global sheet and the environments, then the property names and the keywords.
void ShutdownShaderSystem();
bool IsShaderSystemInitialized();

// The global sheet (the shader system is started on first use).
PropertySheet& GetGlobalProperties();
// The default environment of dimension 0-5 (bound and declared dimension equal to it, no texture).
TexEnv& GetDefaultTexEnv(TextureDimension dimension);
// The built-in texture environment of slot 0..10 ("white", "black" ... "korvu_LightmapInd").
TexEnv& GetBuiltinTexEnv(int slot);
// The built-in value block: the current device's, or a process-wide one while there is no device.
BuiltinShaderParamValues& GetBuiltinParamValuesForShaders();

int GetGlobalMaximumShaderLOD();
void SetGlobalMaximumShaderLOD(int lod);

// --- Lookups when a pass or program reads a value (sheet may be null) -------------------------------
float GetFloatProperty(const PropertySheet* sheet, FastPropertyName name);
Vector4f GetVectorProperty(const PropertySheet* sheet, FastPropertyName name);
Matrix4x4f GetMatrixProperty(const PropertySheet* sheet, FastPropertyName name);
// The environment that fits the dimension (5 accepts any): built-in, the sheet's (or its default
// texture's), the global one; else the default environment of that dimension.
TexEnv* GetTexEnvForProperty(const PropertySheet* sheet, FastPropertyName name, TextureDimension dimension);
// Dimension and texgen mode of a texture property; (-1, -1) when there is none.
void QueryTexEnvDimension(const PropertySheet* sheet, FastPropertyName name, int& outDimension, int& outTexGen);
}
