/*
 * Turns the text of shader assets into run-time forms and answers queries from whichever form is
 * current. A form arrives through Parse from text or through SetParsedForm ready-made; both hand
 * it to TakeParsedForm, and AfterParsedFormChanged has to follow, since it refreshes the cached
 * state and the shadow passes. One shared error shader, told apart by its address, stands in for
 * forms that cannot run, so a Shader must not free it. On a device change the forms are released,
 * the error shader is rebuilt in place and the shaders are parsed again, in that order.
 */
#include "Runtime/Shaders/Shader.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

#include "External/tintwork/Library/ParsedShader.h"
#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderBuilder.h"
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

// Kept apart from the pointer because the build may give null: the flag still records that the
// shader system was started, so DestroyErrorShader knows to shut it down.
bool gErrorShaderCreated = false;
Tintwork::IntShader* gErrorShader = nullptr;
// An ID instead of a pointer, so that a default shader destroyed elsewhere is simply not found; 0
// while there is none.
InstanceID gDefaultShaderID = 0;

// Stands in when a shader has no default values. Allocated once and not freed, so the reference
// stays valid even while static objects are destroyed at exit.
const Tintwork::PropertySheet& GetEmptyPropertySheet()
{
    static const Tintwork::PropertySheet* empty = new Tintwork::PropertySheet();
    return *empty;
}

// Frees a parsed form made by ParseShader; the error shader is never freed here.
void DestroyParsedShader(Tintwork::IntShader* parsed)
{
    if (parsed != gErrorShader)
        delete parsed;
}

Shader* FindDefaultShaderObject()
{
    Object* object = Object::FindByInstanceID(gDefaultShaderID);
    return object != nullptr && object->IsDerivedFrom(ClassID::Shader) ? static_cast<Shader*>(object) : nullptr;
}

}

// --- Parsing hook --------------------------------------------------------------------------------------

Tintwork::IntShader* ParseShader(const char* text, size_t length, std::string& outShaderName)
{
    ShaderErrors errors;
    std::unique_ptr<Tintwork::ParsedShader> parsed;
    Tintwork::IntShader* shader = Tintwork::ParseAndBuildShader(text, length, errors, parsed);
    // The name is filled in even when no form results: a text that parsed but has no usable
    // sub-shader still has its tree. Without a tree, GetCurrentShaderName supplies it.
    outShaderName = parsed != nullptr ? parsed->name : Tintwork::GetCurrentShaderName();
    return shader;
}

// --- Error and default shaders ------------------------------------------------------------------------

namespace
{
Tintwork::IntShader* BuildErrorShaderForm()
{
    ShaderErrors errors;
    std::unique_ptr<Tintwork::ParsedShader> parsed;
    // sizeof counts the closing zero of the literal, so one is taken off to pass the text alone.
    // The result can be null, which both callers accept.
    Tintwork::IntShader* form = Tintwork::ParseAndBuildShader(kErrorShaderText, sizeof(kErrorShaderText) - 1, errors, parsed);
    if (errors.HasErrors())
        ErrorString("Default Shader has errors! Something is wrong.");
    return form;
}
}

void CreateErrorShader()
{
    if (gErrorShaderCreated)
        return;
    // Set before the build, so that a Shader constructed in the course of it would return from
    // here at once instead of starting a second build.
    gErrorShaderCreated = true;
    Tintwork::InitShaderSystem();
    gErrorShader = BuildErrorShaderForm();
}

void RebuildErrorShader()
{
    if (!gErrorShaderCreated)
        return;
    // Built aside first: if the build gives null, the old contents stay. Otherwise the new
    // contents move into the object whose address the shaders hold, and the emptied shell is
    // deleted. Replacing the pointer instead would make their comparisons with gErrorShader fail,
    // and they would take the old object for one of their own.
    Tintwork::IntShader* fresh = BuildErrorShaderForm();
    if (gErrorShader == nullptr)
        gErrorShader = fresh;
    else if (fresh != nullptr)
    {
        *gErrorShader = std::move(*fresh);
        delete fresh;
    }
}

// Call it after the last Shader is gone. Once gErrorShader is null, a shader still holding the old
// address would see it as its own form and delete it a second time.
void DestroyErrorShader()
{
    if (!gErrorShaderCreated)
        return;
    delete gErrorShader;
    gErrorShader = nullptr;
    gErrorShaderCreated = false;
    Tintwork::ShutdownShaderSystem();
}

void DiscardErrorShader()
{
    if (!gErrorShaderCreated)
        return;
    delete gErrorShader;
    gErrorShader = nullptr;
    // Clearing the flag lets the next Shader constructor build the error shader again;
    // CreateErrorShader then also calls InitShaderSystem once more, with no shutdown in between.
    gErrorShaderCreated = false;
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
    // The constructor has already put the error shader in place, so no text is parsed here; just
    // the derived state needs filling in.
    shader->AfterParsedFormChanged();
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
    // The limit has to be stored before the forms refresh their cached state, and each form
    // refreshed before its queue goes to the materials, as GetRenderQueue reads it from the form.
    // A shader whose form was dropped still updates its materials, with its declared queue or else
    // 2000.
    Tintwork::SetGlobalMaximumShaderLOD(lod);
    std::vector<Object*> shaders;
    Object::FindAllDerivedObjectPointers(ClassID::Shader, &shaders);
    for (Object* object : shaders)
    {
        Shader* shader = static_cast<Shader*>(object);
        if (shader->m_ParsedForm != nullptr)
            shader->m_ParsedForm->UpdateCachedState();
        shader->UpdateMaterialUserQueues();
    }
}

// --- Shader ---------------------------------------------------------------------------------------------

Shader::Shader(MemoryLabel& label, CreationMode mode) : TextAsset(label, mode)
{
    CreateErrorShader();
    m_ParsedForm = gErrorShader;
    // On the loading thread the derived state is left alone: AfterReadOnLoadingThread takes the
    // error shader away again, and AfterLoad fills the state in after parsing.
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
    // A shader from a file stays listed: a later lookup loads it again.
    if (ScriptMapper* mapper = GetScriptMapper(); mapper != nullptr && !IsPersistent())
        mapper->RemoveShader(this);
    // Clearing the ID makes the next GetDefaultShader call create a new object.
    if (gDefaultShaderID == GetInstanceID())
        gDefaultShaderID = 0;
}

void Shader::AfterReadOnLoadingThread()
{
    Super::AfterReadOnLoadingThread();
    // Null with m_NeedsParsing set means not parsed yet, whereas the error shader would read as
    // parsed and unusable. EnsureParsed can thus parse this shader if it is needed before
    // AfterLoad runs. A form other than the error shader is kept.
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
    // Parses even if EnsureParsed got there first; Parse then frees the earlier form.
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
    // Cleared before the parse, which can look up other shaders by name. If A falls back to B and
    // B to A, parsing A may parse B, which asks for A again; EnsureParsed then returns at once
    // instead of recursing, and A's form is null until its own parse ends.
    m_NeedsParsing = false;
    DropParsedForm();

    std::string name;
    Tintwork::IntShader* parsed = ParseShader(text, length, name);
    // Set before the form is taken, because the messages logged in TakeParsedForm print this name.
    m_ShaderName = name;
    TakeParsedForm(parsed);
}

void Shader::TakeParsedForm(Tintwork::IntShader* parsed)
{
    // Matters for SetParsedForm too: a later EnsureParsed must not replace a form handed in with a
    // parse of the text.
    m_NeedsParsing = false;
    // Handing in the form already held is allowed; dropping it here would free the object about to
    // be stored.
    if (m_ParsedForm != parsed)
        DropParsedForm();
    m_ParsedForm = parsed;
    m_ShadowCasterPass = nullptr;
    m_ShadowCollectorPass = nullptr;

    // Without fixed function a sub-shader left with only shadow passes still draws, in the error
    // colour.
    if (m_ParsedForm != nullptr && !gGraphicsCaps.hasFixedFunction && !m_ParsedForm->subShaders.empty() &&
        m_ParsedForm->subShaders[0]->onlyShadowPassesLeft)
    {
        PrintLog("Unsupported: %s\n", m_ShaderName.c_str());
        // The error shader may be missing, or empty after ReleaseAllDeviceResources, and then has
        // no pass to lend. Its pass is shared by reference count, not copied.
        if (gErrorShader != nullptr && !gErrorShader->subShaders.empty() && gErrorShader->subShaders[0]->GetPassCount() > 0)
            m_ParsedForm->subShaders[0]->AddPass(gErrorShader->subShaders[0]->GetPass(0));
    }
    if (m_ParsedForm == nullptr)
    {
        PrintLog("Unsupported: %s\n", m_ShaderName.c_str());
        m_ParsedForm = gErrorShader;
    }
    else if (m_ParsedForm != gErrorShader && m_ParsedForm->subShaders.empty())
    {
        // Reached by forms given to SetParsedForm: a parse already reports a form without
        // sub-shaders as null. This shader owns the form by now, so it has to free it before
        // switching to the error shader. Long names are cut to fit the buffer.
        char message[256];
        snprintf(message, sizeof(message), "No valid subshaders in '%s'.shader", m_ShaderName.c_str());
        ErrorStringObject(message, GetInstanceID());
        DestroyParsedShader(m_ParsedForm);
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

// Hides the error shader, so callers fall back to their own defaults both for a failed shader and
// for one whose form was dropped.
Tintwork::IntShader* Shader::GetParsedForm() const
{
    return m_ParsedForm != gErrorShader ? m_ParsedForm : nullptr;
}

// Leaves the shadow pass pointers as they are, although they may point into the freed form; each
// caller clears them itself, directly or through TakeParsedForm.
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
    if (m_ParsedForm == nullptr)
        return;
    m_ParsedForm->UpdateCachedState();
    m_ShadowCasterPass = m_ParsedForm->FindPassByLightMode(Tintwork::kLightModeShadowCaster);
    m_ShadowCollectorPass = m_ParsedForm->FindPassByLightMode(Tintwork::kLightModeShadowCollector);
}

void Shader::SetParsedForm(Tintwork::IntShader* parsed)
{
    TakeParsedForm(parsed);
    AfterParsedFormChanged();
}

const ChannelAssigns* Shader::ApplyShadowCasterPass(const Tintwork::PropertySheet* properties)
{
    return m_ShadowCasterPass != nullptr ? m_ShadowCasterPass->ApplyPass(properties) : nullptr;
}

const ChannelAssigns* Shader::ApplyShadowCollectorPass(const Tintwork::PropertySheet* properties)
{
    return m_ShadowCollectorPass != nullptr ? m_ShadowCollectorPass->ApplyPass(properties) : nullptr;
}

void Shader::TransferBorrowedShaders(ReferenceRemapTransfer& transfer)
{
    const Tintwork::IntShader* parsed = GetParsedForm();
    if (parsed == nullptr)
        return;
    // Copies: the shader's own records are never rewritten by a remap.
    for (InstanceID id : parsed->dependentShaders)
    {
        PPtr<Shader> dependency;
        dependency.SetInstanceID(id);
        transfer.Transfer(dependency, "dependency");
    }
    ScriptMapper* mapper = GetScriptMapper();
    // The form keeps its fallback by name, not by ID like the dependencies above, so it is looked
    // up afresh at each remap.
    if (!parsed->fallbackName.empty() && mapper != nullptr)
    {
        PPtr<Shader> fallback;
        fallback.SetObject(mapper->FindShader(parsed->fallbackName));
        transfer.Transfer(fallback, "fallback");
    }
}

void Shader::UpdateMaterialUserQueues()
{
    int queue = GetRenderQueue();
    for (Material* material : m_MaterialUsers)
        material->UpdateRenderQueueFromShader(queue);
}

int Shader::GetRenderQueue() const
{
    // A declared queue wins over the text: 3000 declared over a form with 2000 gives 3000. With
    // nothing declared, the error shader or a dropped form gives 2000.
    if (m_DeclaredRenderQueue != kNoDeclaredRenderQueue)
        return m_DeclaredRenderQueue;
    const Tintwork::IntShader* parsed = GetParsedForm();
    return parsed != nullptr ? parsed->GetRenderQueue() : kGeometryRenderQueue;
}

// A declared sheet replaces the one from the text as a whole; the two are not merged. Do not keep
// the reference across a parse, as the sheet may belong to the form that the parse frees.
const Tintwork::PropertySheet& Shader::GetDefaultProperties() const
{
    if (m_DeclaredProperties != nullptr)
        return *m_DeclaredProperties;
    const Tintwork::IntShader* parsed = GetParsedForm();
    return parsed != nullptr && parsed->defaultProperties != nullptr ? *parsed->defaultProperties : GetEmptyPropertySheet();
}

Tintwork::PropertySheet& Shader::EditDeclaredProperties()
{
    // Creating the sheet is enough to hide the defaults from the text, even if nothing is then set
    // in it.
    if (m_DeclaredProperties == nullptr)
        m_DeclaredProperties = new Tintwork::PropertySheet();
    return *m_DeclaredProperties;
}

int Shader::GetPassCount(int subShaderIndex) const
{
    if (m_ParsedForm == nullptr || subShaderIndex < 0 || subShaderIndex >= m_ParsedForm->GetSubShaderCount())
        return 0;
    // Counts the usable passes, while ApplyPass checks its index against the full pass list.
    return m_ParsedForm->GetSubShader(subShaderIndex).usablePassCount;
}

int Shader::GetSubShaderCount() const
{
    return m_ParsedForm != nullptr ? m_ParsedForm->GetSubShaderCount() : 0;
}

const ChannelAssigns* Shader::ApplyPass(int subShaderIndex, int passIndex, const Tintwork::PropertySheet* properties)
{
    if (m_ParsedForm == nullptr || subShaderIndex < 0 || subShaderIndex >= m_ParsedForm->GetSubShaderCount())
        return nullptr;
    // Works on the error shader as well, which is how a shader that cannot run still draws
    // something.
    Tintwork::SubShader& subShader = m_ParsedForm->GetSubShader(subShaderIndex);
    if (passIndex < 0 || passIndex >= subShader.GetPassCount())
        return nullptr;
    return subShader.GetPass(passIndex)->ApplyPass(properties);
}

int Shader::GetSubShaderWithTagValue(int tagID, int valueID) const
{
    if (m_ParsedForm == nullptr)
        return -1;
    for (int i = 0; i < m_ParsedForm->GetSubShaderCount(); ++i)
    {
        if (Tintwork::FindTag(m_ParsedForm->GetSubShader(i).tags, tagID) == valueID)
            return i;
    }
    return -1;
}

bool Shader::GetTag(const std::string& tag, bool searchFallbacks, std::string& outValue) const
{
    if (m_ParsedForm == nullptr)
        return false;
    // Tags and their values are handled as registered integer IDs, with -1 for absent. The last
    // argument asks for the first sub-shader alone, hence the negation.
    int value = m_ParsedForm->GetTag(Tintwork::RegisterShaderTag(tag), !searchFallbacks);
    if (value == -1)
        return false;
    outValue = Tintwork::GetShaderTagName(value);
    return true;
}

bool Shader::GetDependencyShaderName(const std::string& dependency, std::string& outName) const
{
    const std::string* name = m_ParsedForm != nullptr ? m_ParsedForm->GetDependencyShaderName(dependency) : nullptr;
    if (name == nullptr)
        return false;
    outName = *name;
    return true;
}

int Shader::GetMaxLOD() const
{
    return m_ParsedForm != nullptr ? m_ParsedForm->GetMaxLOD() : -1;
}

void Shader::SetMaxLOD(int lod)
{
    // The error shader is shared, so a limit set on it would reach the other shaders using it. An
    // unchanged limit skips the queue refresh.
    if (m_ParsedForm == nullptr || m_ParsedForm == gErrorShader || lod == m_ParsedForm->GetMaxLOD())
        return;
    m_ParsedForm->SetMaxLOD(lod);
    UpdateMaterialUserQueues();
}

void Shader::ReleaseAllDeviceResources()
{
    std::vector<Object*> objects;
    Object::FindAllDerivedObjectPointers(ClassID::Shader, &objects);
    for (Object* object : objects)
    {
        Shader* shader = static_cast<Shader*>(object);
        // Cleared ahead of the error shader test, because these may point at passes of the error
        // shader, whose sub-shaders are cleared below.
        shader->m_ShadowCasterPass = nullptr;
        shader->m_ShadowCollectorPass = nullptr;
        // These shaders keep pointing at the emptied error shader and are not marked for parsing,
        // so EnsureParsed does nothing for them; ReloadAllShaders parses them again.
        if (shader->m_ParsedForm == gErrorShader)
            continue;
        shader->DropParsedForm();
        shader->m_NeedsParsing = true;
    }
    if (gErrorShader != nullptr)
    {
        gErrorShader->subShaders.clear();
        gErrorShader->UpdateCachedState();
    }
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
        // The default shader keeps the error shader (made again, in place, with a new device).
        if (shader == defaultShader)
        {
            shader->m_ParsedForm = gErrorShader;
            shader->AfterParsedFormChanged();
            continue;
        }
        // The forms are dropped in one loop and parsed in a second, so that a parse borrowing
        // passes from another shader cannot pick up a form from before the reload.
        shader->DropParsedForm();
        shader->m_ShadowCasterPass = nullptr;
        shader->m_ShadowCollectorPass = nullptr;
        shader->m_NeedsParsing = true;
        shaders.push_back(shader);
    }
    for (Shader* shader : shaders)
    {
        // Parses without looking at m_NeedsParsing: a shader already parsed on demand by an
        // earlier one in the list is parsed a second time.
        shader->Parse(shader->m_Script.data(), shader->m_Script.size());
        shader->AfterParsedFormChanged();
    }
}
