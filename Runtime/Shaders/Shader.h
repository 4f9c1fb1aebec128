#pragma once
// The shader asset: Tintwork text (kept in the text-asset fields) and its parsed, run-time form.
// It parses its text after loading, keeps the list of materials built from it and answers the
// questions materials and renderers ask (render queue, passes, default property values).
// A shader that fails to parse or has nothing that can run uses the shared error shader.

#include <cstddef>
#include <string>
#include <type_traits>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Misc/TextAsset.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Material;
class ChannelAssigns;
class ReferenceRemapTransfer;
namespace Tintwork
{
class IntShader;
class Pass;
class PropertySheet;
}

// Render queues, each with an optional signed offset after the name in shader text.
enum
{
    kBackgroundRenderQueue = 1000,
    kGeometryRenderQueue = 2000,
    kAlphaTestRenderQueue = 2450,
    kTransparentRenderQueue = 3000,
    kOverlayRenderQueue = 4000,
};

typedef OwnedListNode<Material> MaterialUserNode;

class Shader : public TextAsset
{
    REGISTER_DERIVED_CLASS(Shader, TextAsset)
    DECLARE_OBJECT_SERIALIZE()
public:
    Shader(MemoryLabel& label, CreationMode mode);
    ~Shader() override;

    // The declared name from the shader text ("Default" for the default shader), not the object name.
    const char* GetName() const override { return m_ShaderName.c_str(); }

    // Drops the error shader taken at construction so that the text is parsed on demand.
    void AfterReadOnLoadingThread() override;
    // Parses the script text.
    void AfterLoad(int loadMode) override;
    // Stores and parses the text; true when the result is not the error shader.
    bool SetScript(const std::string& text) override;

    // Parses the text into the parsed form; failures log and leave the error shader in place.
    void Parse(const char* text, size_t length);
    // Takes ownership of a run-time form built elsewhere, as a parse does (null or an empty one
    // gives the error shader), and refreshes the cached state and the shadow passes.
    void SetParsedForm(Tintwork::IntShader* parsed);
    // Parses when the parsed form was dropped.
    void EnsureParsed();
    bool NeedsParsing() const { return m_NeedsParsing; }
    // True when the parsed form is a real one, not the error shader.
    bool IsSupported() const;
    // The parsed form: null while it is the error shader (or dropped).
    Tintwork::IntShader* GetParsedForm() const;
    // The form passes are applied from: the parsed form or the error shader; null when dropped.
    Tintwork::IntShader* GetRunTimeForm() const { return m_ParsedForm; }

    // --- What materials and renderers read ----------------------------------------------------------
    // The parsed form's queue; GEOMETRY unless declared otherwise.
    int GetRenderQueue() const;
    // Default values of the declared properties; empty unless declared.
    const Tintwork::PropertySheet& GetDefaultProperties() const;
    // Queue and property defaults set by code in place of those of the text (shaders made by code,
    // tests); materials pick them up when they next build their sheets.
    void SetDeclaredRenderQueue(int queue) { m_DeclaredRenderQueue = queue; }
    Tintwork::PropertySheet& EditDeclaredProperties();
    // Usable passes of a sub-shader; 0 without a parsed form.
    int GetPassCount(int subShaderIndex = 0) const;
    int GetSubShaderCount() const;
    // Sets a pass up on the device with the properties; the channels it reads, or null when the
    // pass does not exist or cannot run.
    const ChannelAssigns* ApplyPass(int subShaderIndex, int passIndex, const Tintwork::PropertySheet* properties);
    // Index of the first sub-shader whose tag has the value, or -1.
    int GetSubShaderWithTagValue(int tagID, int valueID) const;
    // The value of a tag (first sub-shader only unless fallbacks are searched); false when absent.
    bool GetTag(const std::string& tag, bool searchFallbacks, std::string& outValue) const;
    // The shader name of a dependency ("BaseMapShader" ...); false when none.
    bool GetDependencyShaderName(const std::string& dependency, std::string& outName) const;
    Tintwork::Pass* GetShadowCasterPass() const { return m_ShadowCasterPass; }
    Tintwork::Pass* GetShadowCollectorPass() const { return m_ShadowCollectorPass; }
    // Sets the shadow pass up on the device; the channels it reads, or null without one.
    const ChannelAssigns* ApplyShadowCasterPass(const Tintwork::PropertySheet* properties);
    const ChannelAssigns* ApplyShadowCollectorPass(const Tintwork::PropertySheet* properties);

    int GetMaxLOD() const;
    // A different LOD re-selects sub-shaders and refreshes the queues of the material users.
    void SetMaxLOD(int lod);

    // --- Material users --------------------------------------------------------------------------------
    void AddMaterialUser(MaterialUserNode& node) { m_MaterialUsers.PushBack(node); }
    size_t GetMaterialUserCount() const { return m_MaterialUsers.Count(); }
    IntrusiveList<Material>& GetMaterialUsers() { return m_MaterialUsers; }
    // Every material user whose queue is not custom takes the shader's queue.
    void UpdateMaterialUserQueues();

    // Every shader drops its parsed form and parses again, except the default shader, which keeps
    // the error shader.
    static void ReloadAllShaders();
    // Before the device goes: every shader drops its parsed form (parsed again on demand or by
    // ReloadAllShaders), and the error shader empties in place, since shaders keep pointing at it.
    static void ReleaseAllDeviceResources();

private:
    friend Shader* GetDefaultShader();
    friend void SetGlobalMaximumLOD(int lod);
    // Reports the shaders the parsed form borrows from (dependencies, fallback) so they stay loaded.
    void TransferBorrowedShaders(ReferenceRemapTransfer& transfer);
    void DropParsedForm();
    void TakeParsedForm(Tintwork::IntShader* parsed);
    void AfterParsedFormChanged();

    Tintwork::IntShader* m_ParsedForm = nullptr;
    Tintwork::Pass* m_ShadowCasterPass = nullptr;
    Tintwork::Pass* m_ShadowCollectorPass = nullptr;
    IntrusiveList<Material> m_MaterialUsers;
    std::string m_ShaderName;
    bool m_NeedsParsing = false;
    static constexpr int kNoDeclaredRenderQueue = -1;
    int m_DeclaredRenderQueue = kNoDeclaredRenderQueue;
    Tintwork::PropertySheet* m_DeclaredProperties = nullptr; // owned; null while nothing is declared
};

template<class TransferFunction>
void Shader::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, ReferenceRemapTransfer>)
        TransferBorrowedShaders(transfer);
}

// A plain text asset kind that the player only loads: its form is that of TextAsset. The name it
// reports as its script class is run-time only and stays empty in the player.
class CGProgram : public TextAsset
{
    REGISTER_DERIVED_CLASS(CGProgram, TextAsset)
    DECLARE_OBJECT_SERIALIZE()
public:
    CGProgram(MemoryLabel& label, CreationMode mode) : TextAsset(label, mode) {}
    const std::string& GetScriptClassName() const override { return m_ProgramName; }

private:
    std::string m_ProgramName;
};

template<class TransferFunction>
void CGProgram::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

// Where the parsed form of a shader text is made: lexes, parses and builds the run-time shader,
// and reports the declared name. Returns null when the text gives no usable shader.
Tintwork::IntShader* ParseShader(const char* text, size_t length, std::string& outShaderName);

// The shader that stands in for every shader that fails to parse: made once with the shader system.
void CreateErrorShader();
void DestroyErrorShader();
// Drops the error shader (its passes hold the current device's state objects) and leaves the
// shader system running; the next Shader made builds it again. Only while no Shader exists.
void DiscardErrorShader();
// Builds the error shader's run-time form again on the current device, in the same object (shaders
// keep pointing at it); nothing before the error shader was made.
void RebuildErrorShader();
Tintwork::IntShader* GetErrorShader();

// The default shader object (declared name "Default", parsed form the error shader, hide flags
// 13), created on first use.
Shader* GetDefaultShader();

int GetGlobalMaximumLOD();
// A different value is stored and every shader refreshes its material users' queues.
void SetGlobalMaximumLOD(int lod);
