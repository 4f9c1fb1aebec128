/*
 * Keeps a material's values in two stores: the saved maps, which persist, and a run-time sheet,
 * which is built lazily and handed to the shader when a pass is applied. Building starts from the
 * shader's defaults and lays the saved values over them, so whatever exists in the sheet alone is
 * lost when it is rebuilt. Colour, float and texture setters write both stores, while matrices and
 * Lerp touch just the sheet. Code that dereferences the sheet must first make sure it is built.
 * The material also joins the user list of its own shader, but not that of the default shader
 * standing in for a missing one.
 */
#include "Runtime/Shaders/Material.h"

#include <algorithm>
#include <set>
#include <vector>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(Material)
IMPLEMENT_OBJECT_SERIALIZE(Material)

namespace
{
// Held as an instance ID, not a pointer, so it can be looked up afresh on each request; 0 means no
// default material has been made yet or the last one was destroyed.
InstanceID gDefaultMaterialID = 0;

// Gives null both when the ID resolves to nothing and when it resolves to an object of another
// class, so callers need one null check and the static_cast only runs on a matching type.
template<class T>
T* ResolveAs(InstanceID id)
{
    Object* object = ResolveInstanceID(id);
    return object != nullptr && object->IsDerivedFrom(T::kClassID) ? static_cast<T*>(object) : nullptr;
}

// Channels map r, g, b, a to x, y, z, w; GetColor and MergeShaderDefaults rely on the same order
// when converting back.
Vector4f ToVector(const ColorRGBA& color)
{
    return Vector4f(color.r, color.g, color.b, color.a);
}
}

Material::Material(MemoryLabel& label, CreationMode mode) : NamedObject(label, mode), m_ShaderUserNode(this)
{
}

Material::~Material()
{
    DeleteProperties();
    // Lets GetDefaultMaterial start over with a new object instead of holding on to the ID of a
    // destroyed one.
    if (gDefaultMaterialID == GetInstanceID())
        gDefaultMaterialID = 0;
}

// The pointer must become null here because EnsurePropertiesBuilt tests it to decide whether to
// rebuild. The node leaves the shader's user list in the same step, and BuildProperties puts it
// back. Calling this without a sheet is harmless for the delete.
void Material::DeleteProperties()
{
    delete m_Properties;
    m_Properties = nullptr;
    m_ShaderUserNode.RemoveFromList();
}

// Loading may have replaced the shader reference and the saved values, so a sheet built earlier
// could be stale; the next access builds a new one.
void Material::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    ClearProperties();
}

void Material::ClearProperties()
{
    DeleteProperties();
}

void Material::Reset()
{
    Super::Reset();
    DeleteProperties();
    m_SavedProperties = KorvuPropertySheet();
    // Merging creates the saved entries that the setters look for. Without them a later SetColor
    // or SetFloat would reach just the sheet, and its value would vanish at the next rebuild.
    if (Shader* shader = GetShader())
        MergeShaderDefaults(shader->GetDefaultProperties());
    // A custom render queue survives Reset, since the queue is changed here only through
    // UpdateRenderQueueFromShader.
    BuildProperties();
}

int Material::GetMemorySize() const
{
    int size = int(sizeof(*this));
    if (m_Properties != nullptr)
        size += m_Properties->GetMemoryUsage();
    return size;
}

// --- Shader and sheet -------------------------------------------------------------------------------------

Shader* Material::GetShader() const
{
    if (Shader* shader = ResolveAs<Shader>(m_Shader.GetInstanceID()))
        return shader;
    return GetDefaultShader();
}

void Material::SetShader(Shader* shader)
{
    // Leaves the old shader's list before the reference changes; on the null path nothing joins a
    // list again until the sheet is next built.
    m_ShaderUserNode.RemoveFromList();
    if (shader != nullptr)
    {
        m_Shader = shader;
        // Values already saved win over the new shader's defaults: a float saved as 0.7 stays 0.7
        // when the new default is 0.1, and only missing names are added.
        MergeShaderDefaults(shader->GetDefaultProperties());
        BuildProperties();
        return;
    }
    m_Shader = PPtr<Shader>();
    if (Shader* defaultShader = GetDefaultShader())
        UpdateRenderQueueFromShader(defaultShader->GetRenderQueue());
}

void Material::UpdateRenderQueueFromShader(int shaderQueue)
{
    // The custom mark is the top bit of the stored word, so a custom queue is left alone however
    // often the shader changes or the sheet is rebuilt.
    if (!HasCustomRenderQueue())
        m_RenderQueue = shaderQueue;
}

void Material::BuildProperties()
{
    DeleteProperties();
    // Both pointers are kept because the default shader may supply the queue and defaults, but the
    // material registers as a user only with a shader it really references.
    Shader* ownShader = ResolveAs<Shader>(m_Shader.GetInstanceID());
    Shader* shader = ownShader != nullptr ? ownShader : GetDefaultShader();
    if (shader != nullptr)
    {
        UpdateRenderQueueFromShader(shader->GetRenderQueue());
        m_Properties = new Tintwork::PropertySheet(shader->GetDefaultProperties());
    }
    else
        m_Properties = new Tintwork::PropertySheet();
    // Must follow the creation of the sheet: the names already in it decide which saved values are
    // applied.
    ApplySavedProperties();
    // DeleteProperties took the node off its list at the start, so it is added here to one list
    // only.
    if (ownShader != nullptr)
        ownShader->AddMaterialUser(m_ShaderUserNode);
}

// The reference is good only until the sheet is replaced or dropped, for example by SetShader,
// Reset, AfterLoad or CopyPropertiesFromMaterial, so callers should not hold it across those
// calls.
Tintwork::PropertySheet& Material::GetProperties()
{
    EnsurePropertiesBuilt();
    return *m_Properties;
}

// Needs a non-null sheet. Each kind of property is handled in two steps, first collecting the
// matches and then setting them, so that the sheet is not written while one of its own maps is
// being walked.
void Material::ApplySavedProperties()
{
    Tintwork::PropertySheet& sheet = *m_Properties;
    // Only names the shader declares take saved values; other saved entries wait for a shader that
    // declares them.
    std::vector<std::pair<FastPropertyName, float>> floats;
    for (const auto& entry : sheet.GetFloatsMap())
    {
        KorvuPropertySheet::FloatMap::const_iterator saved = m_SavedProperties.m_Floats.find(entry.first);
        if (saved != m_SavedProperties.m_Floats.end())
            floats.emplace_back(entry.first, saved->second);
    }
    for (const auto& value : floats)
        sheet.SetFloat(value.first, value.second);

    std::vector<std::pair<FastPropertyName, ColorRGBA>> colors;
    for (const auto& entry : sheet.GetVectorsMap())
    {
        KorvuPropertySheet::ColorMap::const_iterator saved = m_SavedProperties.m_Colors.find(entry.first);
        if (saved != m_SavedProperties.m_Colors.end())
            colors.emplace_back(entry.first, saved->second);
    }
    for (const auto& value : colors)
        sheet.SetVector(value.first, ToVector(value.second));

    std::vector<FastPropertyName> textures;
    for (const auto& entry : sheet.GetTexEnvsMap())
    {
        if (m_SavedProperties.m_TexEnvs.count(entry.first) != 0)
            textures.push_back(entry.first);
    }
    for (FastPropertyName name : textures)
    {
        // The name was collected because an entry exists, so operator[] finds it here and does not
        // insert a new one.
        const KorvuTexEnv& saved = m_SavedProperties.m_TexEnvs[name];
        // A texture reference that does not resolve gives null, yet the scale, offset, pivot and
        // rotation are still passed on with it.
        Texture* texture = ResolveAs<Texture>(saved.m_Texture.GetInstanceID());
        sheet.SetTextureWithTransform(name, texture, saved.m_Scale.x, saved.m_Scale.y, saved.m_Offset.x,
                                      saved.m_Offset.y, saved.pivot.x, saved.pivot.y, saved.rotation);
    }
}

void Material::MergeShaderDefaults(const Tintwork::PropertySheet& defaults)
{
    // emplace does nothing when the key is present, which is what keeps existing saved values.
    for (const auto& entry : defaults.GetFloatsMap())
        m_SavedProperties.m_Floats.emplace(entry.first, entry.second);

    // The "_ST" and "_TexelSize" vectors belong to their textures and are never saved as colours.
    std::set<FastPropertyName> textureVectors;
    // Gathered before the vectors are walked, because the sheet keeps these helper vectors in the
    // same map as the real colours.
    for (const auto& entry : defaults.GetTexEnvsMap())
    {
        textureVectors.insert(entry.second.scaleOffsetName);
        textureVectors.insert(entry.second.texelSizeName);
    }
    for (const auto& entry : defaults.GetVectorsMap())
    {
        if (textureVectors.count(entry.first) != 0)
            continue;
        const Vector4f& v = entry.second;
        m_SavedProperties.m_Colors.emplace(entry.first, ColorRGBA(v.x, v.y, v.z, v.w));
    }

    for (const auto& entry : defaults.GetTexEnvsMap())
    {
        if (m_SavedProperties.m_TexEnvs.count(entry.first) != 0)
            continue;
        // Scale is read from the diagonal and offset from the last column: a first row of 2, 0, 0,
        // 0.5 gives scale x 2 and offset x 0.5, and the second row gives the y values. The texEnv
        // pointer must not be null.
        const Matrix4x4f& m = entry.second.texEnv->matrix;
        // m_Texture stays empty, so the entry records the default's transform but no reference to
        // a default texture.
        KorvuTexEnv saved;
        saved.m_Scale = Vector2f(m.Get(0, 0), m.Get(1, 1));
        saved.m_Offset = Vector2f(m.Get(0, 3), m.Get(1, 3));
        m_SavedProperties.m_TexEnvs.emplace(entry.first, saved);
    }
}

void Material::MergeSavedProperties(const KorvuPropertySheet& source)
{
    for (const auto& entry : source.m_TexEnvs)
        m_SavedProperties.m_TexEnvs.emplace(entry.first, entry.second);
    for (const auto& entry : source.m_Floats)
        m_SavedProperties.m_Floats.emplace(entry.first, entry.second);
    for (const auto& entry : source.m_Colors)
        m_SavedProperties.m_Colors.emplace(entry.first, entry.second);
}

std::string Material::GetTag(const std::string& tag, bool searchFallbacks, const std::string& defaultValue)
{
    // Asks only the material's own shader; with none, the caller gets defaultValue and not a tag
    // of the default shader.
    Shader* shader = ResolveAs<Shader>(m_Shader.GetInstanceID());
    std::string value;
    if (shader != nullptr && shader->GetTag(tag, searchFallbacks, value))
        return value;
    return defaultValue;
}

int Material::GetPassCount()
{
    Shader* shader = GetShader();
    return shader != nullptr ? shader->GetPassCount(0) : 0;
}

std::string Material::GetDependencyShaderName(const std::string& dependency)
{
    Shader* shader = ResolveAs<Shader>(m_Shader.GetInstanceID());
    std::string name;
    if (shader != nullptr && shader->GetDependencyShaderName(dependency, name))
        return name;
    return std::string();
}

int Material::GetRenderQueue()
{
    // Building first matters because it may replace m_RenderQueue with the shader's queue.
    EnsurePropertiesBuilt();
    // A custom queue of 3000 is stored as 0x80000BB8, which is negative as an int; clearing the
    // top bit gives 3000 back.
    return int(uint32_t(m_RenderQueue) & ~kCustomRenderQueueBit);
}

// --- Property access -----------------------------------------------------------------------------------------

void Material::SetColor(FastPropertyName name, const ColorRGBA& color)
{
    EnsurePropertiesBuilt();
    // A name without a saved entry goes to the sheet alone and is gone after the next rebuild; the
    // other setters with a saved map follow the same pattern.
    KorvuPropertySheet::ColorMap::iterator saved = m_SavedProperties.m_Colors.find(name);
    if (saved != m_SavedProperties.m_Colors.end())
        saved->second = color;
    m_Properties->SetVector(name, ToVector(color));
}

void Material::SetColorIndexed(FastPropertyName name, int component, float value)
{
    // The component indexes the colour's four floats directly below, so values outside 0 to 3 must
    // be turned away first.
    if (component < 0 || component > 3)
        return;
    EnsurePropertiesBuilt();
    KorvuPropertySheet::ColorMap::iterator saved = m_SavedProperties.m_Colors.find(name);
    if (saved != m_SavedProperties.m_Colors.end())
        saved->second.GetPtr()[component] = value;
    m_Properties->SetVectorComponent(name, component, value);
}

ColorRGBA Material::GetColor(FastPropertyName name)
{
    EnsurePropertiesBuilt();
    // Read from the sheet, not the saved map, so results of Lerp and values without a saved entry
    // are seen too. An unknown name gives zero in all four channels.
    const Vector4f* value = m_Properties->FindVector(name);
    return value != nullptr ? ColorRGBA(value->x, value->y, value->z, value->w) : ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f);
}

void Material::SetFloat(FastPropertyName name, float value)
{
    EnsurePropertiesBuilt();
    KorvuPropertySheet::FloatMap::iterator saved = m_SavedProperties.m_Floats.find(name);
    if (saved != m_SavedProperties.m_Floats.end())
        saved->second = value;
    m_Properties->SetFloat(name, value);
}

float Material::GetFloat(FastPropertyName name)
{
    EnsurePropertiesBuilt();
    const float* value = m_Properties->FindFloat(name);
    return value != nullptr ? *value : 0.0f;
}

bool Material::HasProperty(FastPropertyName name)
{
    EnsurePropertiesBuilt();
    return m_Properties->HasProperty(name);
}

void Material::SetMatrix(FastPropertyName name, const Matrix4x4f& matrix)
{
    EnsurePropertiesBuilt();
    // Matrices have no saved counterpart, so they must be set again after the sheet is rebuilt.
    m_Properties->SetMatrix(name, matrix);
}

Matrix4x4f Material::GetMatrix(FastPropertyName name)
{
    EnsurePropertiesBuilt();
    if (const Matrix4x4f* value = m_Properties->FindMatrix(name))
        return *value;
    Matrix4x4f identity;
    identity.SetIdentity();
    return identity;
}

void Material::SetTexture(FastPropertyName name, Texture* texture)
{
    EnsurePropertiesBuilt();
    KorvuPropertySheet::TexEnvMap::iterator saved = m_SavedProperties.m_TexEnvs.find(name);
    if (saved != m_SavedProperties.m_TexEnvs.end())
        saved->second.m_Texture = PPtr<Texture>(texture);
    m_Properties->SetTexture(name, texture);
}

Texture* Material::GetTexture(FastPropertyName name)
{
    EnsurePropertiesBuilt();
    // Unlike the other getters this one reads the saved map, so a texture set under a name without
    // a saved entry is not returned.
    KorvuPropertySheet::TexEnvMap::const_iterator saved = m_SavedProperties.m_TexEnvs.find(name);
    if (saved == m_SavedProperties.m_TexEnvs.end())
        return nullptr;
    return ResolveAs<Texture>(saved->second.m_Texture.GetInstanceID());
}

void Material::SetTextureOffset(FastPropertyName name, const Vector2f& offset)
{
    EnsurePropertiesBuilt();
    KorvuPropertySheet::TexEnvMap::iterator saved = m_SavedProperties.m_TexEnvs.find(name);
    if (saved != m_SavedProperties.m_TexEnvs.end())
        saved->second.m_Offset = offset;
    m_Properties->SetTextureOffset(name, offset.x, offset.y);
}

void Material::SetTextureScale(FastPropertyName name, const Vector2f& scale)
{
    EnsurePropertiesBuilt();
    KorvuPropertySheet::TexEnvMap::iterator saved = m_SavedProperties.m_TexEnvs.find(name);
    if (saved != m_SavedProperties.m_TexEnvs.end())
        saved->second.m_Scale = scale;
    m_Properties->SetTextureScale(name, scale.x, scale.y);
}

void Material::SetTextureScaleOffsetIndexed(FastPropertyName name, int component, float value)
{
    if (component < 0 || component > 3)
        return;
    EnsurePropertiesBuilt();
    KorvuPropertySheet::TexEnvMap::iterator saved = m_SavedProperties.m_TexEnvs.find(name);
    if (saved != m_SavedProperties.m_TexEnvs.end())
    {
        KorvuTexEnv& env = saved->second;
        // The table order defines the component numbers: component 2 with value 0.5 sets the saved
        // offset x to 0.5.
        float* target[4] = {&env.m_Scale.x, &env.m_Scale.y, &env.m_Offset.x, &env.m_Offset.y};
        *target[component] = value;
    }
    m_Properties->SetTextureTransformComponent(name, component, value);
}

void Material::SetTextureRotation(FastPropertyName name, float degrees)
{
    EnsurePropertiesBuilt();
    KorvuPropertySheet::TexEnvMap::iterator saved = m_SavedProperties.m_TexEnvs.find(name);
    if (saved != m_SavedProperties.m_TexEnvs.end())
        saved->second.rotation = degrees;
    m_Properties->SetTextureRotation(name, degrees);
}

Vector2f Material::GetTextureOffset(FastPropertyName name)
{
    EnsurePropertiesBuilt();
    const Tintwork::TexEnv* env = m_Properties->FindTexEnv(name);
    return env != nullptr ? env->GetOffset() : Vector2f(0.0f, 0.0f);
}

Vector2f Material::GetTextureScale(FastPropertyName name)
{
    EnsurePropertiesBuilt();
    const Tintwork::TexEnv* env = m_Properties->FindTexEnv(name);
    // A missing texture property reports scale 1, 1, the value that leaves coordinates unchanged,
    // where offset and pivot report 0, 0.
    return env != nullptr ? env->GetScale() : Vector2f(1.0f, 1.0f);
}

Vector2f Material::GetTexturePivot(FastPropertyName name)
{
    EnsurePropertiesBuilt();
    const Tintwork::TexEnv* env = m_Properties->FindTexEnv(name);
    return env != nullptr ? env->GetPivot() : Vector2f(0.0f, 0.0f);
}

// --- Drawing ---------------------------------------------------------------------------------------------------

const ChannelAssigns* Material::SetPass(int passIndex)
{
    Shader* shader = GetShader();
    EnsurePropertiesBuilt();
    return shader != nullptr ? shader->ApplyPass(0, passIndex, m_Properties) : nullptr;
}

const ChannelAssigns* Material::SetPassWithShader(int passIndex, Shader* shader, int subShaderIndex)
{
    // Draws with another shader while using this material's own sheet; neither m_Shader nor the
    // user list changes. A null shader gives null here, with no fall back to the default shader.
    EnsurePropertiesBuilt();
    return shader != nullptr ? shader->ApplyPass(subShaderIndex, passIndex, m_Properties) : nullptr;
}

// --- Creating materials ------------------------------------------------------------------------------------------

Material* Material::Create(int loadMode)
{
    Material* material = static_cast<Material*>(Object::CreateByClassID(ClassID::Material));
    if (material == nullptr)
        return nullptr;
    // With no shader referenced yet, Reset works from the default shader. AfterLoad then drops the
    // sheet that Reset built, so the new material is returned without a sheet and outside any user
    // list.
    material->Reset();
    material->AfterLoad(loadMode);
    return material;
}

Material* Material::CreateMaterialFromShader(Shader* shader, int hideFlags)
{
    if (shader == nullptr)
        shader = GetDefaultShader();
    Material* material = Create(kAfterLoadInstantiate);
    // Without even a default shader the bare material is returned, with neither the name nor the
    // hide flags applied.
    if (material == nullptr || shader == nullptr)
        return material;
    material->SetHideFlags(hideFlags);
    material->SetName(shader->GetName());
    // Set directly instead of through SetShader, as a material fresh from Create has no list to
    // leave; BuildProperties below does the registering.
    material->m_Shader = shader;
    material->MergeShaderDefaults(shader->GetDefaultProperties());
    material->BuildProperties();
    return material;
}

Material* Material::CreateMaterialCopy(const Material& source, int hideFlags)
{
    Material* material = Create(kAfterLoadInstantiate);
    if (material == nullptr)
        return nullptr;
    material->SetHideFlags(hideFlags);
    material->SetName(source.GetName());
    material->m_Shader = source.m_Shader;
    material->MergeSavedProperties(source.m_SavedProperties);
    // The sheet is built anew rather than copied, so values that live only in the source's sheet,
    // such as matrices, do not carry over.
    material->BuildProperties();
    return material;
}

Material* Material::CreateWithString(const std::string& shaderText, int hideFlags)
{
    Shader* shader = static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader));
    if (shader == nullptr)
        return nullptr;
    shader->Reset();
    shader->SetHideFlags(hideFlags);
    shader->SetScript(shaderText);
    shader->AfterLoad(kAfterLoadInstantiate);
    return CreateMaterialFromShader(shader, hideFlags);
}

void Material::CopyPropertiesFromMaterial(Material& source)
{
    // Without this check the sheet would be deleted below and then read as the source of its own
    // copy.
    if (&source == this)
        return;
    m_SavedProperties = source.m_SavedProperties;
    // The source may not have a sheet yet, and it is dereferenced below; this is why the source is
    // not const.
    source.EnsurePropertiesBuilt();
    // Deletes the sheet directly instead of calling DeleteProperties, so the material keeps its
    // place in its shader's user list.
    delete m_Properties;
    m_Properties = new Tintwork::PropertySheet(*source.m_Properties);
    Shader* ownShader = ResolveAs<Shader>(m_Shader.GetInstanceID());
    // The queue follows this material's shader, not the source's, and a custom queue stays as it
    // is.
    if (Shader* shader = ownShader != nullptr ? ownShader : GetDefaultShader())
        UpdateRenderQueueFromShader(shader->GetRenderQueue());
    // The node may already be in the list, since it was not removed above; it is added only when
    // absent.
    if (ownShader != nullptr && !m_ShaderUserNode.IsInList())
        ownShader->AddMaterialUser(m_ShaderUserNode);
}

Material* Material::GetInstantiatedMaterial(Material* material, Object* owner, bool quiet)
{
    if (material == nullptr)
    {
        Object* resource = GetBuiltinResourceManager().GetResource(ClassID::Material, "Default-Diffuse.mat");
        if (resource == nullptr || !resource->IsDerivedFrom(ClassID::Material))
            return nullptr;
        material = static_cast<Material*>(resource);
    }

    InstanceID ownerID = owner != nullptr ? owner->GetInstanceID() : 0;
    // Repeated calls with the returned copy yield that same copy: a shared material with owner 0
    // requested by owner 42 is copied once and marked 42, and passing the copy back matches here.
    // A null owner counts as 0, so an unowned material is returned as it is.
    if (material->m_InstanceOwner == ownerID)
        return material;

    // Only reports the problem; the copy is still made.
    if (!quiet && !IsSimulationRunning())
    {
        ErrorStringObject("Instantiating material due to calling renderer.material during edit mode. This will leak "
                          "materials into the scene. You most likely want to use renderer.sharedMaterial instead.",
                          ownerID);
    }

    Material* copy = Create(kAfterLoadInstantiate);
    if (copy == nullptr)
        return nullptr;
    copy->SetName((std::string(material->GetName()) + " (Instance)").c_str());
    copy->m_Shader = material->m_Shader;
    copy->m_InstanceOwner = ownerID;
    // Copying the sheet carries over values that were never saved. When the source has no sheet,
    // the copy builds its own on first use from the saved values assigned below.
    if (material->m_Properties != nullptr)
    {
        delete copy->m_Properties;
        copy->m_Properties = new Tintwork::PropertySheet(*material->m_Properties);
    }
    // Copies the raw word, so a custom queue stays custom in the copy.
    copy->m_RenderQueue = material->m_RenderQueue;
    copy->m_SavedProperties = material->m_SavedProperties;
    if (Shader* shader = ResolveAs<Shader>(copy->m_Shader.GetInstanceID()))
        shader->AddMaterialUser(copy->m_ShaderUserNode);
    return copy;
}

void Material::Lerp(Material& from, Material& to, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    // All three sheets are dereferenced below, so each is built first. The blend is written to
    // this sheet alone; the saved values stay unchanged and come back at the next rebuild.
    EnsurePropertiesBuilt();
    from.EnsurePropertiesBuilt();
    to.EnsurePropertiesBuilt();
    m_Properties->LerpProperties(*from.m_Properties, *to.m_Properties, t);
}

Material* GetDefaultMaterial()
{
    // The class check matters as well as the null check, because the pointer is cast to Material.
    Object* existing = Object::FindByInstanceID(gDefaultMaterialID);
    if (existing != nullptr && existing->IsDerivedFrom(ClassID::Material))
        return static_cast<Material*>(existing);
    Material* material = Material::Create(kAfterLoadInstantiate);
    if (material == nullptr)
        return nullptr;
    material->SetHideFlags(13);
    // Recorded only after creation succeeded, so a failed attempt is tried again on the next call.
    gDefaultMaterialID = material->GetInstanceID();
    return material;
}
