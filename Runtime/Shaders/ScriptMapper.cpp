/*
 * Keeps the two-way registry between shaders and their names and finds shaders through it. A
 * lookup tries the exact name first and then a table of replaced names, loading the shader object
 * if it is not in memory. AddShader and RemoveShader change both maps together, with the object
 * map as the authority. FindAndParseShader goes through the registry held by the manager slot and
 * hands back the parsed form.
 */
#include "Runtime/Shaders/ScriptMapper.h"

#include "External/tintwork/Library/ParsedShader.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Shader.h"

IMPLEMENT_CLASS(ScriptMapper)
IMPLEMENT_OBJECT_SERIALIZE(ScriptMapper)

namespace
{
// Names are compared whole, leading space included: " Diffuse" is an old name, "Diffuse" a current
// one.
struct LegacyShaderName
{
    const char* oldName;
    const char* currentName;
};
const LegacyShaderName kLegacyShaderNames[] = {
    {" VertexLit", "VertexLit"},
    {" Diffuse", "Diffuse"},
    {" Glossy", "Specular"},
    {" Bumped", "Bumped Diffuse"},
    {" BumpedSpecular", "Bumped Specular"},
    {"ParallaxBump/Diffuse", "Parallax Diffuse"},
    {"ParallaxBump/Specular", "Parallax Specular"},
    {"Alpha/VertexLit", "Transparent/VertexLit"},
    {"Alpha/Diffuse", "Transparent/Diffuse"},
    {"Alpha/Glossy", "Transparent/Specular"},
    {"Alpha/Bumped", "Transparent/Bumped Diffuse"},
    {"Alpha/BumpedSpecular", "Transparent/Bumped Specular"},
    {"ParallaxBump/AlphaDiffuse", "Transparent/Parallax Diffuse"},
    {"ParallaxBump/AlphaSpecular", "Transparent/Parallax Specular"},
    {"Reflective/Glossy", "Reflective/Specular"},
    {"Reflective/Bumped", "Reflective/Bumped Diffuse"},
    {"Reflective/BumpedSpecular", "Reflective/Bumped Specular"},
    {"ParallaxBump/ReflectDiffuse", "Reflective/Parallax Diffuse"},
    {"ParallaxBump/ReflectSpecular", "Reflective/Parallax Specular"},
    {"Lightmapped/Glossy", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/BumpedSpecular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Lightmapped/VertexLit", "Legacy Shaders/Lightmapped/VertexLit"},
    {"Lightmapped/Diffuse", "Legacy Shaders/Lightmapped/Diffuse"},
    {"Lightmapped/Specular", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped Diffuse", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/Bumped Specular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Diffuse Fast", "Legacy Shaders/Diffuse Fast"},
    {"Self-Illumin/Glossy", "Self-Illumin/Specular"},
    {"Self-Illumin/Bumped", "Self-Illumin/Bumped Diffuse"},
    {"Self-Illumin/BumpedSpecular", "Self-Illumin/Bumped Specular"},
    {"ParallaxBump/IlluminDiffuse", "Self-Illumin/Parallax Diffuse"},
    {"ParallaxBump/IlluminSpecular", "Self-Illumin/Parallax Specular"},
    {" DiffuseDetail", "Diffuse Detail"},
    {" Diffuse (fast)", "Legacy Shaders/Diffuse Fast"},
    {" Decal", "Decal"},
};

// Hide flags 1, 4 and 8 together mark a shader kept out of sight.
const int kHiddenShaderFlags = 1 | 4 | 8;
}

void NameToObjectMap::Rebuild()
{
    // The name map is derived data: entries whose shader is absent from the object map vanish
    // here.
    m_NameToObject.clear();
    for (const auto& entry : m_ObjectToName)
        m_NameToObject.emplace(entry.second, entry.first);
}

Shader* ScriptMapper::FindShaderExact(const std::string& name)
{
    Shader* answer = nullptr;
    auto range = m_Shaders.m_NameToObject.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
    {
        InstanceID id = it->second.GetInstanceID();
        if (id == 0)
            continue;
        // Loaded objects are tried first and loading is the fallback. An id that yields nothing,
        // or something other than a shader, is skipped without ending the search.
        Object* object = Object::FindByInstanceID(id);
        if (object == nullptr)
            object = Object::LoadByInstanceID(id);
        if (object == nullptr || !object->IsDerivedFrom(ClassID::Shader))
            continue;
        Shader* shader = static_cast<Shader*>(object);
        // All three bits must be set to count as hidden; flags of 5 do not. The last visible match
        // wins, and a hidden one is returned only when no visible one exists: hidden A, visible B,
        // hidden C gives B, because C finds the answer already set.
        if ((shader->GetHideFlags() & kHiddenShaderFlags) != kHiddenShaderFlags)
            answer = shader;
        else if (answer == nullptr)
            answer = shader;
    }
    return answer;
}

Shader* ScriptMapper::FindShader(const std::string& name)
{
    if (Shader* shader = FindShaderExact(name))
        return shader;
    for (const LegacyShaderName& legacy : kLegacyShaderNames)
    {
        // The replacement is looked up exactly, not through the table again, so there is at most
        // one redirection. A registered shader that still bears an old name was already found
        // above.
        if (name == legacy.oldName)
            return FindShaderExact(legacy.currentName);
    }
    return nullptr;
}

void ScriptMapper::AddShader(Shader* shader, const std::string& name)
{
    PPtr<Shader> reference;
    reference.SetObject(shader);
    // A shader already registered keeps its first name, and the name map is then left alone so
    // that the two stay in step.
    if (m_Shaders.m_ObjectToName.emplace(reference, name).second)
        m_Shaders.m_NameToObject.emplace(name, reference);
}

void ScriptMapper::RemoveShader(Shader* shader)
{
    if (shader == nullptr)
        return;
    const InstanceID id = shader->GetInstanceID();
    // Entries are keyed by name, so finding them by id means visiting them all. erase returns the
    // next iterator, so only the other branch steps forward.
    for (auto it = m_Shaders.m_NameToObject.begin(); it != m_Shaders.m_NameToObject.end();)
    {
        if (it->second.GetInstanceID() == id)
            it = m_Shaders.m_NameToObject.erase(it);
        else
            ++it;
    }
    PPtr<Shader> key;
    key.SetObject(shader);
    m_Shaders.m_ObjectToName.erase(key);
}

ScriptMapper* GetScriptMapper()
{
    GameManager* manager = GetManagerBySlot(kScriptMapperSlot);
    return manager != nullptr && manager->IsDerivedFrom(ClassID::ScriptMapper) ? static_cast<ScriptMapper*>(manager) : nullptr;
}

Tintwork::IntShader* FindAndParseShader(const std::string& name, InstanceID& outInstanceID)
{
    outInstanceID = 0;
    // Finding and parsing may run the parser for another shader: keep the name of the one being
    // parsed for its messages.
    const std::string currentName = Tintwork::GetCurrentShaderName();
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(name) : nullptr;
    // Restored here for the null return and again after EnsureParsed, so both ways out leave the
    // caller's name in place.
    Tintwork::SetCurrentShaderName(currentName);
    if (shader == nullptr)
        return nullptr;
    shader->EnsureParsed();
    Tintwork::SetCurrentShaderName(currentName);
    outInstanceID = shader->GetInstanceID();
    return shader->GetParsedForm();
}
