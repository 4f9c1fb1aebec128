#pragma once
// The manager that finds shaders by name: the main data file lists every shader the game may look
// up by name (script lookups, fallbacks, dependencies, UsePass, built-in shaders). Names of shaders
// from earlier engine versions are mapped to their current names when a lookup fails.

#include <map>
#include <string>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"

class Shader;
namespace Tintwork
{
class IntShader;
}

// Shader references and their names; the name-to-object side is rebuilt after reading.
struct NameToObjectMap
{
    typedef std::map<PPtr<Shader>, std::string> ObjectToName;
    typedef std::multimap<std::string, PPtr<Shader>> NameToObject;

    ObjectToName m_ObjectToName;
    NameToObject m_NameToObject;

    static const char* GetTypeString() { return "NameToObjectMap"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void Rebuild();
};

class ScriptMapper : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(ScriptMapper, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    ScriptMapper(MemoryLabel& label, CreationMode mode) : GlobalGameManager(label, mode) {}

    // The shader of that name: the last visible one registered under it, else the first hidden
    // one; failing that, the same for the current name of a legacy name. Null when none.
    Shader* FindShader(const std::string& name);
    // Registers a shader under a name (a repeated shader keeps its first name).
    void AddShader(Shader* shader, const std::string& name);
    // Forgets every name of the shader.
    void RemoveShader(Shader* shader);

    const NameToObjectMap& GetShaders() const { return m_Shaders; }

private:
    Shader* FindShaderExact(const std::string& name);

    NameToObjectMap m_Shaders;
};

template<class TransferFunction>
void NameToObjectMap::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_ObjectToName, "m_ObjectToName");
    if (transfer.IsReading())
        Rebuild();
}

template<class TransferFunction>
void ScriptMapper::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Shaders, "m_Shaders");
}

// The manager in slot 4; null before it is loaded.
ScriptMapper* GetScriptMapper();

// Finds a shader by name through the manager, parsing it when it has not been parsed yet: its
// run-time form (null when it has none) and its instance ID (0 when not found).
Tintwork::IntShader* FindAndParseShader(const std::string& name, InstanceID& outInstanceID);
