#include "Runtime/Shaders/Shader.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS(Shader)
IMPLEMENT_OBJECT_SERIALIZE(Shader)
IMPLEMENT_CLASS(CGProgram)
IMPLEMENT_OBJECT_SERIALIZE(CGProgram)

namespace
{
// The error shader: plain magenta, drawn for every shader that cannot run. (A programmable first
// sub-shader is left out: the fixed-function one draws the same on every back-end.)
const char kErrorShaderText[] =
    "Shader \"Default\" {\n"
    "  SubShader {\n"
    "    Tags { \"ForceSupported\" = \"True\" }\n"
    "    Pass {\n"
    "      Cull Off\n"
    "      SetTexture [_Dummy] { constantColor (1,0,1,1) combine constant }\n"
    "    }\n"
    "  }\n"
    "}\n";
const char kErrorShaderName[] = "Default";

bool gErrorShaderCreated = false;
Tintwork::IntShader* gErrorShader = nullptr;
InstanceID gDefaultShaderID = 0;

const Tintwork::PropertySheet& GetEmptyPropertySheet()
{
    static const Tintwork::PropertySheet* empty = new Tintwork::PropertySheet();
    return *empty;
}

// Frees a parsed form made by ParseShader; the error shader is never freed here.
void DestroyParsedShader(Tintwork::IntShader* parsed)
{
    // Nothing can be made before the Tintwork builder exists.
    (void)parsed;
}

Shader* FindDefaultShaderObject()
{
    Object* object = Object::FindByInstanceID(gDefaultShaderID);
    return object != nullptr && object->IsDerivedFrom(ClassID::Shader) ? static_cast<Shader*>(object) : nullptr;
}

// Skips white space and // and /* */ comments.
size_t SkipBlank(const char* text, size_t length, size_t at)
{
    while (at < length)
    {
        if (isspace(static_cast<unsigned char>(text[at])))
            ++at;
        else if (at + 1 < length && text[at] == '/' && text[at + 1] == '/')
        {
            while (at < length && text[at] != '\n')
                ++at;
        }
        else if (at + 1 < length && text[at] == '/' && text[at + 1] == '*')
        {
            at += 2;
            while (at + 1 < length && !(text[at] == '*' && text[at + 1] == '/'))
                ++at;
            at = at + 1 < length ? at + 2 : length;
        }
        else
            break;
    }
    return at;
}
}

// --- Parsing hook --------------------------------------------------------------------------------------

Tintwork::IntShader* ParseShader(const char* text, size_t length, std::string& outShaderName)
{
    // Only the head `Shader "Name"` is read until the Tintwork lexer, parser and builder exist.
    outShaderName.clear();
    if (text == nullptr)
        return nullptr;
    size_t at = SkipBlank(text, length, 0);
    static const char kKeyword[] = "shader";
    const size_t keywordLength = sizeof(kKeyword) - 1;
    if (length - at < keywordLength)
        return nullptr;
    for (size_t i = 0; i < keywordLength; ++i)
    {
        if (tolower(static_cast<unsigned char>(text[at + i])) != kKeyword[i])
            return nullptr;
    }
    at = SkipBlank(text, length, at + keywordLength);
    if (at >= length || text[at] != '"')
        return nullptr;
    size_t end = at + 1;
    while (end < length && text[end] != '"' && text[end] != '\0')
        ++end;
    if (end < length && text[end] == '"')
        outShaderName.assign(text + at + 1, end - at - 1);
    return nullptr;
}

// --- Error and default shaders ------------------------------------------------------------------------

void CreateErrorShader()
{
    if (gErrorShaderCreated)
        return;
    gErrorShaderCreated = true;
    Tintwork::InitShaderSystem();
    std::string name;
    gErrorShader = ParseShader(kErrorShaderText, sizeof(kErrorShaderText) - 1, name);
}

void DestroyErrorShader()
{
    if (!gErrorShaderCreated)
        return;
    DestroyParsedShader(gErrorShader);
    gErrorShader = nullptr;
    gErrorShaderCreated = false;
    Tintwork::ShutdownShaderSystem();
}

Tintwork::IntShader* GetErrorShader()
{
    return gErrorShader;
}

Shader* GetDefaultShader()
{
    if (Shader* shader = FindDefaultShaderObject())
        return shader;
    Shader* shader = static_cast<Shader*>(Object::CreateByClassID(ClassID::Shader));
    if (shader == nullptr)
        return nullptr;
    shader->Reset();
    shader->m_ShaderName = kErrorShaderName;
    shader->SetHideFlags(13);
    gDefaultShaderID = shader->GetInstanceID();
    return shader;
}

int GetGlobalMaximumLOD()
{
    return Tintwork::GetGlobalMaximumShaderLOD();
}

void SetGlobalMaximumLOD(int lod)
{
    if (lod == Tintwork::GetGlobalMaximumShaderLOD())
        return;
    Tintwork::SetGlobalMaximumShaderLOD(lod);
    std::vector<Object*> shaders;
    Object::FindAllDerivedObjectPointers(ClassID::Shader, &shaders);
    for (Object* object : shaders)
        static_cast<Shader*>(object)->UpdateMaterialUserQueues();
}

// --- Shader ---------------------------------------------------------------------------------------------

Shader::Shader(MemoryLabel& label, CreationMode mode) : TextAsset(label, mode)
{
    CreateErrorShader();
    m_ParsedForm = gErrorShader;
    if (mode != kCreateObjectFromLoadingThread)
        AfterParsedFormChanged();
}

Shader::~Shader()
{
    if (m_ParsedForm != gErrorShader)
        DestroyParsedShader(m_ParsedForm);
    m_ParsedForm = nullptr;
    delete m_DeclaredProperties;
    m_MaterialUsers.Clear();
    if (gDefaultShaderID == GetInstanceID())
        gDefaultShaderID = 0;
}

void Shader::AfterReadOnLoadingThread()
{
    Super::AfterReadOnLoadingThread();
    if (m_ParsedForm == gErrorShader)
    {
        m_ParsedForm = nullptr;
        m_ShadowCasterPass = nullptr;
        m_ShadowCollectorPass = nullptr;
        m_NeedsParsing = true;
    }
}

void Shader::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    Parse(m_Script.data(), m_Script.size());
    AfterParsedFormChanged();
}

bool Shader::SetScript(const std::string& text)
{
    Super::SetScript(text);
    Parse(m_Script.data(), m_Script.size());
    AfterParsedFormChanged();
    return IsSupported();
}

void Shader::Parse(const char* text, size_t length)
{
    m_NeedsParsing = false;
    DropParsedForm();

    std::string name;
    m_ParsedForm = ParseShader(text, length, name);
    m_ShadowCasterPass = nullptr;
    m_ShadowCollectorPass = nullptr;
    m_ShaderName = name;

    if (m_ParsedForm == nullptr)
    {
        PrintLog("Unsupported: %s\n", m_ShaderName.c_str());
        m_ParsedForm = gErrorShader;
    }
}

void Shader::EnsureParsed()
{
    if (!m_NeedsParsing)
        return;
    Parse(m_Script.data(), m_Script.size());
    AfterParsedFormChanged();
}

bool Shader::IsSupported() const
{
    return m_ParsedForm != nullptr && m_ParsedForm != gErrorShader;
}

Tintwork::IntShader* Shader::GetParsedForm() const
{
    return m_ParsedForm != gErrorShader ? m_ParsedForm : nullptr;
}

void Shader::DropParsedForm()
{
    if (m_ParsedForm != gErrorShader)
        DestroyParsedShader(m_ParsedForm);
    m_ParsedForm = nullptr;
}

// Refreshes what is derived from the parsed form: its cached state and the shadow passes. Both come
// with the parsed form, so there is nothing to refresh without one.
void Shader::AfterParsedFormChanged()
{
    m_ShadowCasterPass = nullptr;
    m_ShadowCollectorPass = nullptr;
}

void Shader::UpdateMaterialUserQueues()
{
    int queue = GetRenderQueue();
    for (Material* material : m_MaterialUsers)
        material->UpdateRenderQueueFromShader(queue);
}

int Shader::GetRenderQueue() const
{
    return m_DeclaredRenderQueue;
}

const Tintwork::PropertySheet& Shader::GetDefaultProperties() const
{
    return m_DeclaredProperties != nullptr ? *m_DeclaredProperties : GetEmptyPropertySheet();
}

Tintwork::PropertySheet& Shader::EditDeclaredProperties()
{
    if (m_DeclaredProperties == nullptr)
        m_DeclaredProperties = new Tintwork::PropertySheet();
    return *m_DeclaredProperties;
}

int Shader::GetPassCount(int subShaderIndex) const
{
    (void)subShaderIndex;
    return 0;
}

int Shader::GetSubShaderCount() const
{
    return 0;
}

const ChannelAssigns* Shader::ApplyPass(int subShaderIndex, int passIndex, const Tintwork::PropertySheet* properties)
{
    // Passes belong to the parsed form: without one there is no pass to set up.
    (void)subShaderIndex;
    (void)passIndex;
    (void)properties;
    return nullptr;
}

int Shader::GetSubShaderWithTagValue(int tagID, int valueID) const
{
    (void)tagID;
    (void)valueID;
    return -1;
}

bool Shader::GetTag(const std::string& tag, bool searchFallbacks, std::string& outValue) const
{
    (void)tag;
    (void)searchFallbacks;
    (void)outValue;
    return false;
}

bool Shader::GetDependencyShaderName(const std::string& dependency, std::string& outName) const
{
    (void)dependency;
    (void)outName;
    return false;
}

int Shader::GetMaxLOD() const
{
    // The parsed form's limit; a shader without one limits nothing.
    return INT_MAX;
}

void Shader::SetMaxLOD(int lod)
{
    // Sub-shader selection belongs to the parsed form; without one there is nothing to re-select.
    (void)lod;
}

void Shader::ReloadAllShaders()
{
    std::vector<Object*> objects;
    Object::FindAllDerivedObjectPointers(ClassID::Shader, &objects);
    Shader* defaultShader = FindDefaultShaderObject();
    std::vector<Shader*> shaders;
    for (Object* object : objects)
    {
        Shader* shader = static_cast<Shader*>(object);
        // The default shader keeps the error shader.
        if (shader == defaultShader)
            continue;
        shader->DropParsedForm();
        shader->m_ShadowCasterPass = nullptr;
        shader->m_ShadowCollectorPass = nullptr;
        shader->m_NeedsParsing = true;
        shaders.push_back(shader);
    }
    for (Shader* shader : shaders)
    {
        shader->Parse(shader->m_Script.data(), shader->m_Script.size());
        shader->AfterParsedFormChanged();
    }
}
