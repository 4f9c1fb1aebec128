#pragma once
// A material binds a shader to property values. It keeps the values saved with it
// (m_SavedProperties), builds from them and the shader's defaults a run-time property sheet on
// first use, and sets the shader's passes up on the device with that sheet.

#include <map>
#include <string>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Shader.h"

class ChannelAssigns;
namespace Tintwork
{
class PropertySheet;
}

// One saved texture property. Pivot and rotation live only in memory.
struct KorvuTexEnv
{
    Vector2f m_Scale = Vector2f(1.0f, 1.0f);
    Vector2f m_Offset = Vector2f(0.0f, 0.0f);
    Vector2f pivot = Vector2f(0.0f, 0.0f);
    float rotation = 0.0f;
    PPtr<Texture> m_Texture;

    static const char* GetTypeString() { return "KorvuTexEnv"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Texture, "m_Texture");
        transfer.Transfer(m_Scale, "m_Scale");
        transfer.Transfer(m_Offset, "m_Offset");
    }
};

// The saved properties: three maps keyed by property name, stored with version 2.
struct KorvuPropertySheet
{
    typedef std::map<FastPropertyName, KorvuTexEnv> TexEnvMap;
    typedef std::map<FastPropertyName, float> FloatMap;
    typedef std::map<FastPropertyName, ColorRGBA> ColorMap;

    TexEnvMap m_TexEnvs;
    FloatMap m_Floats;
    ColorMap m_Colors;

    static const char* GetTypeString() { return "KorvuPropertySheet"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class Material : public NamedObject
{
    REGISTER_DERIVED_CLASS(Material, NamedObject)
    DECLARE_OBJECT_SERIALIZE()
public:
    enum : uint32_t
    {
        kCustomRenderQueueBit = 0x80000000u,
    };

    Material(MemoryLabel& label, CreationMode mode);
    ~Material() override;

    // Drops the sheet; it is rebuilt on first use.
    void AfterLoad(int loadMode) override;
    // Empties the saved properties, merges the shader's defaults (the default shader's without a
    // shader) and builds the sheet.
    void Reset() override;
    int GetMemorySize() const override;

    // Drops the sheet and leaves the shader's user list (the scene clean-up calls it).
    void ClearProperties();

    // --- Shader and sheet ------------------------------------------------------------------------------
    PPtr<Shader> GetShaderPPtr() const { return m_Shader; }
    // The referenced shader (loaded when needed), else the default shader.
    Shader* GetShader() const;
    // A shader: merges its defaults and rebuilds the sheet. Null: no shader; unless the queue is
    // custom it takes the default shader's queue; the sheet is not rebuilt.
    void SetShader(Shader* shader);
    // Rebuilds the sheet from the shader's defaults and the saved properties.
    void BuildProperties();
    bool HasBuiltProperties() const { return m_Properties != nullptr; }
    // The sheet, built first when missing.
    Tintwork::PropertySheet& GetProperties();
    // The sheet when one exists, else null.
    const Tintwork::PropertySheet* GetPropertiesIfBuilt() const { return m_Properties; }

    std::string GetTag(const std::string& tag, bool searchFallbacks, const std::string& defaultValue);
    // Usable passes of the first sub-shader of the shader (default shader when none).
    int GetPassCount();
    // The shader name of a dependency of the shader; empty when none.
    std::string GetDependencyShaderName(const std::string& dependency);
    // The queue without the custom mark; builds the sheet first (which may take the shader's queue).
    int GetRenderQueue();
    // A queue that stays through shader changes (stored with the custom mark).
    void SetCustomRenderQueue(int queue) { m_RenderQueue = int(uint32_t(queue) | kCustomRenderQueueBit); }
    bool HasCustomRenderQueue() const { return (uint32_t(m_RenderQueue) & kCustomRenderQueueBit) != 0; }
    // The stored word, custom mark included.
    int GetRawRenderQueue() const { return m_RenderQueue; }
    // Takes a shader's queue unless the queue is custom.
    void UpdateRenderQueueFromShader(int shaderQueue);

    // --- Property access (each builds the sheet first when needed; saved entries are updated only
    // when they exist, new names go to the sheet only) ------------------------------------------------
    void SetColor(FastPropertyName name, const ColorRGBA& color);
    void SetColorIndexed(FastPropertyName name, int component, float value);
    ColorRGBA GetColor(FastPropertyName name);
    void SetFloat(FastPropertyName name, float value);
    float GetFloat(FastPropertyName name);
    bool HasProperty(FastPropertyName name);
    void SetMatrix(FastPropertyName name, const Matrix4x4f& matrix);
    Matrix4x4f GetMatrix(FastPropertyName name);
    void SetTexture(FastPropertyName name, Texture* texture);
    // The saved texture, loaded when needed; null without a saved entry or texture.
    Texture* GetTexture(FastPropertyName name);
    void SetTextureOffset(FastPropertyName name, const Vector2f& offset);
    void SetTextureScale(FastPropertyName name, const Vector2f& scale);
    // Component 0-3: scale x, scale y, offset x, offset y.
    void SetTextureScaleOffsetIndexed(FastPropertyName name, int component, float value);
    void SetTextureRotation(FastPropertyName name, float degrees);
    Vector2f GetTextureOffset(FastPropertyName name);
    Vector2f GetTextureScale(FastPropertyName name);
    Vector2f GetTexturePivot(FastPropertyName name);

    // --- Drawing -----------------------------------------------------------------------------------------
    // Pass of the first sub-shader of the shader; the channels it reads, or null.
    const ChannelAssigns* SetPass(int passIndex);
    const ChannelAssigns* SetPassWithShader(int passIndex, Shader* shader, int subShaderIndex);

    // --- Creating materials ------------------------------------------------------------------------------
    // A new material with a new instance ID, reset, then AfterLoad(mode).
    static Material* Create(int loadMode);
    static Material* CreateMaterialFromShader(Shader* shader, int hideFlags);
    static Material* CreateMaterialCopy(const Material& source, int hideFlags);
    // A run-time shader made from the text, then a material for it.
    static Material* CreateWithString(const std::string& shaderText, int hideFlags);
    // The owner's own copy of the material ("Default-Diffuse.mat" for null), made on first use.
    static Material* GetInstantiatedMaterial(Material* material, Object* owner, bool quiet);

    // Saved properties and sheet become copies of the source's; the shader is kept.
    void CopyPropertiesFromMaterial(Material& source);
    // Floats and vectors of this sheet become the blend of the two materials' (t clamped to [0, 1]).
    void Lerp(Material& from, Material& to, float t);

    // Adds every default of the sheet that the saved properties lack; existing entries stay.
    void MergeShaderDefaults(const Tintwork::PropertySheet& defaults);
    // Adds every saved entry of the source that this material lacks.
    void MergeSavedProperties(const KorvuPropertySheet& source);

    KorvuPropertySheet& GetSavedProperties() { return m_SavedProperties; }
    const KorvuPropertySheet& GetSavedProperties() const { return m_SavedProperties; }
    InstanceID GetInstanceOwner() const { return m_InstanceOwner; }

private:
    void ApplySavedProperties();
    void EnsurePropertiesBuilt()
    {
        if (m_Properties == nullptr)
            BuildProperties();
    }
    void DeleteProperties();

    PPtr<Shader> m_Shader;
    Tintwork::PropertySheet* m_Properties = nullptr;
    int m_RenderQueue = kGeometryRenderQueue;
    InstanceID m_InstanceOwner = 0;
    KorvuPropertySheet m_SavedProperties;
    MaterialUserNode m_ShaderUserNode;
};

// The material used for missing references: made on first use, no shader, hide flags 13.
Material* GetDefaultMaterial();

template<class TransferFunction>
void KorvuPropertySheet::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    // Only the checked reader can see an older stored layout; its maps then keep their contents.
    if (!transfer.IsCurrentVersion())
        return;
    transfer.Transfer(m_TexEnvs, "m_TexEnvs");
    transfer.Transfer(m_Floats, "m_Floats");
    transfer.Transfer(m_Colors, "m_Colors");
}

template<class TransferFunction>
void Material::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Shader, "m_Shader");
    // Saved properties of an older stored layout are not read.
    if (transfer.IsCurrentVersion())
        transfer.Transfer(m_SavedProperties, "m_SavedProperties");
}
