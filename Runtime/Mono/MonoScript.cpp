/*
 * Resolves one managed script class and turns its methods into a table indexed by slot. Rebuild
 * looks the class up through the manager by assembly, namespace and class name, and
 * BuildMethodCache classifies it, collects its instance methods by name, registers remote calls
 * and fills first the fixed slots, then the message slots. The name map has to come first, because
 * the later steps read it. A method enters the table only once its signature is accepted; a
 * refused one leaves its slot null. The destructor makes behaviours let go before the tables
 * vanish.
 */
#include "Runtime/Mono/MonoScript.h"

#include <cstring>

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(MonoScript)
IMPLEMENT_OBJECT_SERIALIZE(MonoScript)

namespace
{
// The names of the fixed slots; "Start" and "Main" appear twice (plain form, then any form).
const char* const kFixedSlotNames[kScriptMessageSlotsStart] = {
    "Update",      "LateUpdate",     "FixedUpdate",  "Awake",        "Start",
    "Main",        "OnRenderObject", "OnEnable",     "OnDisable",    "OnDisableINTERNAL",
    "Start",       "Main",           "OnRenderImage", "OnDrawGizmos", "OnGUI",
    "OnValidate",  "OnSerializeNetworkView", "OnNetworkInstantiate", "OnDestroy",
};

// BuildMethodCache masks the class flags with this bit rather than comparing them, since other
// attribute bits may be set beside it.
constexpr uint32_t kMonoTypeAttributeAbstract = 0x80;
// Script errors: a script method error shown as an error.
constexpr uint32_t kScriptErrorMode = kLogModeScriptMethodError | kLogModeLog;

// Null until a callback is set. RegisterRemoteCalls skips its scan while it is null, so a script
// whose cache was built earlier registers nothing until it is rebuilt.
ScriptRPCRegistrationCallback gRPCRegistration = nullptr;

// Ties the message to the script and to the manager by instance ID; without a manager the second
// ID is 0, so errors can still be logged then.
void LogScriptErrorFor(const std::string& message, InstanceID script)
{
    MonoManager* manager = GetMonoManagerPtr();
    DebugStringToFile(message.c_str(), 0, "Runtime/Mono/MonoScript", 0, kScriptErrorMode, script,
                      manager != nullptr ? manager->GetInstanceID() : 0);
}

MonoMethodSignature* SignatureOf(MonoMethod* method)
{
    return MonoEntryPoints.mono_method_signature(method);
}

// Counts declared parameters only: the implicit this of an instance method is not among them.
uint32_t ParameterCount(MonoMethod* method)
{
    return MonoEntryPoints.mono_signature_get_param_count(SignatureOf(method));
}

// The parameter types of a method, in order.
std::vector<MonoType*> ParameterTypes(MonoMethod* method)
{
    std::vector<MonoType*> types;
    // The iterator is the runtime's cursor. It must start as null, and it alone carries the
    // position from one round to the next; a null type ends the list.
    void* iterator = nullptr;
    while (MonoType* type = MonoEntryPoints.mono_signature_get_params(SignatureOf(method), &iterator))
        types.push_back(type);
    return types;
}

// A parameter accepts the expected class when it is the core library's object class or a base
// (or interface) of the expected class.
bool ParameterAccepts(MonoType* parameter, MonoClass* expected)
{
    MonoClass* parameterClass = MonoEntryPoints.mono_class_from_mono_type(parameter);
    if (parameterClass == nullptr)
        return false;
    if (parameterClass == MonoEntryPoints.mono_get_object_class())
        return true;
    // The question runs from the expected class to the parameter, not the reverse. If B derives
    // from A and the engine passes a B, a parameter of type A is accepted, while one of a class
    // derived from B is refused. The last argument lets interfaces count as bases. With no
    // expected class, only an object parameter gets through.
    return expected != nullptr && MonoEntryPoints.mono_class_is_subclass_of(expected, parameterClass, 1);
}

std::string MethodName(MonoMethod* method)
{
    return MonoEntryPoints.mono_method_get_name(method);
}
}

void SetScriptRPCRegistrationCallback(ScriptRPCRegistrationCallback callback)
{
    gRPCRegistration = callback;
}

// --- Parameter checks ------------------------------------------------------------------------------

bool CheckMethodParameter(MonoMethod* method, MonoClass* expected, InstanceID script)
{
    std::vector<MonoType*> parameters = ParameterTypes(method);
    std::string header = Format("Script error: %s.\n", MethodName(method).c_str());
    if (parameters.size() != 1)
    {
        LogScriptErrorFor(header + "The function must have exactly 1 parameter.\nThe function will be ignored.", script);
        return false;
    }
    if (ParameterAccepts(parameters[0], expected))
        return true;
    LogScriptErrorFor(header + "The function parameter has to be of type: " + ManagedClassName(expected) +
                          "\nThe function will be ignored.",
                      script);
    return false;
}

// Parameters are matched by position, so the right two classes in swapped order are refused unless
// each also accepts the other's class.
bool CheckMethodParameters(MonoMethod* method, MonoClass* first, MonoClass* second, InstanceID script)
{
    std::vector<MonoType*> parameters = ParameterTypes(method);
    std::string header = Format("Script error: %s.\n", MethodName(method).c_str());
    if (parameters.size() != 2)
    {
        LogScriptErrorFor(header + "The function must have exactly 2 parameters.\nThe function will be ignored.",
                          script);
        return false;
    }
    if (ParameterAccepts(parameters[0], first) && ParameterAccepts(parameters[1], second))
        return true;
    LogScriptErrorFor(header + "The function parameters have to of type: " + ManagedClassName(first) + " and " +
                          ManagedClassName(second) + "\nThe function will be ignored.",
                      script);
    return false;
}

// Tries the accepted forms from the loosest to the strictest and returns at the first that fits:
// no parameter, the class the message names, object, a matching engine class, then a matching
// value type. Whatever falls through all of them is logged and refused.
bool CheckMessageMethodParameter(MonoMethod* method, int messageID, InstanceID script)
{
    MessageIdentifier message = GetMessageHandler().GetMessageIdentifier(messageID);
    const std::string header = std::string("Script error: ") + message.messageName + "\n";
    const char* const trailer = "The message will be ignored.";
    std::vector<MonoType*> parameters = ParameterTypes(method);
    if (parameters.size() >= 2)
    {
        LogScriptErrorFor(header + "The message must have 0 or 1 parameters.\n" + trailer, script);
        return false;
    }
    // A script may leave the argument out, so an empty list fits each message, even one that
    // carries a parameter.
    if (parameters.empty())
        return true;
    const int parameterClass = message.parameterClassID;
    if (parameterClass == MessageIdentifier::kNoParameter)
    {
        LogScriptErrorFor(header + "The message may not have any parameters.\n" + trailer, script);
        return false;
    }

    MonoClass* parameter = MonoEntryPoints.mono_class_from_mono_type(parameters[0]);
    const int typeCode = MonoEntryPoints.mono_type_get_type(parameters[0]);
    MonoManager* manager = GetMonoManagerPtr();
    std::string expected;
    // A class named by the message is looked up in the engine image and must match exactly; a base
    // of it does not count here. A mismatch is not yet a refusal: the tests below still run and
    // may replace the expected name used in the error.
    if (message.scriptParameterName != nullptr)
    {
        MonoImage* engine = manager != nullptr ? manager->GetEngineImage() : nullptr;
        MonoClass* named = engine != nullptr ? MonoEntryPoints.mono_class_from_name(engine, "KorvuEngine",
                                                                                    message.scriptParameterName)
                                             : nullptr;
        if (named != nullptr && named == parameter)
            return true;
        expected = message.scriptParameterName;
    }

    if (parameterClass != -1)
    {
        if (parameter == MonoEntryPoints.mono_get_object_class())
            return true;
        if (parameterClass == MessageIdentifier::kCollisionParameter)
        {
            if (manager != nullptr && parameter == manager->GetCommonClass(kCommonClass_Collision))
                return true;
            expected = "Collision";
        }
        else
        {
            // The parameter may be a base of the class the message carries, hence the test that
            // the message's class derives from the parameter's. The result -1 means that the
            // managed class has no engine class, and it must be filtered out before the ID is
            // used.
            int engineClassID = GetEngineClassIDOfManagedClass(parameter);
            if (engineClassID != -1 && Object::IsClassDerivedFrom(parameterClass, engineClassID))
                return true;
            expected = Object::ClassNameFromID(parameterClass);
        }
    }
    if (parameterClass == MessageIdentifier::kControllerHitParameter)
        return true;
    // Value types are compared by exact type code, with no conversion: a float message whose
    // method takes an int has kMonoTypeI4 against kFloatParameter, fits none of the three pairs
    // and is refused.
    if ((typeCode == kMonoTypeBoolean && parameterClass == MessageIdentifier::kBoolParameter) ||
        (typeCode == kMonoTypeI4 && parameterClass == MessageIdentifier::kIntParameter) ||
        (typeCode == kMonoTypeR4 && parameterClass == MessageIdentifier::kFloatParameter))
        return true;
    LogScriptErrorFor(header + "This message parameter has to be of type: " + expected + "\n" + trailer, script);
    return false;
}

// --- MonoScript ----------------------------------------------------------------------------------

MonoScript::MonoScript(MemoryLabel& label, CreationMode mode) : TextAsset(label, mode) {}

MonoScript::~MonoScript()
{
    m_MethodMap.clear();
    // Behaviours keep pointers into this script's tables: they let go of their instances first.
    std::vector<Object*> behaviours;
    // The script keeps no list of its users, so all behaviours are searched. They are matched by
    // instance ID, and those without a managed instance are passed over.
    Object::FindAllDerivedObjectPointers(ClassID::MonoBehaviour, &behaviours);
    for (Object* object : behaviours)
    {
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(object);
        if (behaviour->GetScriptReference().GetInstanceID() == GetInstanceID() && behaviour->GetInstance() != nullptr)
            behaviour->ReleaseManagedInstanceAndCalls();
    }
}

void MonoScript::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    if ((loadMode & kAfterLoadEngineFinished) == 0)
        Rebuild();
}

void MonoScript::AfterReadOnLoadingThread()
{
    Rebuild();
}

// Without a manager or a loaded runtime the class is null. BuildMethodCache still runs then, so
// that the old table and class pointer are dropped instead of outliving what they point to.
void MonoScript::Rebuild()
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager != nullptr && IsMonoLoaded()
                           ? manager->GetScriptClass(m_AssemblyName, m_Namespace, GetScriptClassName())
                           : nullptr;
    BuildMethodCache(klass);
}

// With the table empty, GetMethod fails its size test and answers null for any slot, so callers
// need no separate check for an unbuilt script.
void MonoScript::ClearCache()
{
    m_MethodCache.clear();
    m_Class = nullptr;
}

// The class pointer is set before the class is judged, so a non-null GetClass does not mean a
// usable script. An abstract class deriving from MonoBehaviour, for instance, ends with its class
// set, type kScriptTypeAbstractClass, an empty table and the result false.
bool MonoScript::BuildMethodCache(MonoClass* klass)
{
    ClearCache();
    if (klass == nullptr)
    {
        m_ScriptType = kScriptTypeClassNotFound;
        return false;
    }
    m_Class = klass;
    if ((MonoEntryPoints.mono_class_get_flags(klass) & kMonoTypeAttributeAbstract) != 0)
    {
        m_ScriptType = kScriptTypeAbstractClass;
        return false;
    }

    // The manager is used unchecked from here on. Rebuild meets this, since it can only get a
    // non-null class through the manager; any other caller must make sure that the manager exists.
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* behaviourClass = manager->GetCommonClass(kCommonClass_MonoBehaviour);
    MonoClass* scriptableClass = manager->GetCommonClass(kCommonClass_ScriptableObject);
    if (behaviourClass != nullptr && MonoEntryPoints.mono_class_is_subclass_of(klass, behaviourClass, 1))
        m_ScriptType = kScriptTypeMonoBehaviour;
    else if (scriptableClass != nullptr && MonoEntryPoints.mono_class_is_subclass_of(klass, scriptableClass, 1))
        m_ScriptType = kScriptTypeScriptableObject;
    else
    {
        m_ScriptType = kScriptTypeInvalidBase;
        return false;
    }
    if (m_IsEditorScript)
    {
        // The flag is only valid on a ScriptableObject: a MonoBehaviour marked as editor script
        // changes from type 0 to type 2 and gets no table.
        if (m_ScriptType != kScriptTypeScriptableObject)
        {
            m_ScriptType = kScriptTypeInvalidBase;
            return false;
        }
        m_ScriptType = kScriptTypeEditorScript;
    }

    FillMethodMap(klass);
    RegisterRemoteCalls();
    // Sized before the fill steps, which write by index without a bounds check, and set to null
    // because they write accepted methods only. With 40 messages the table has 19 + 40 = 59
    // entries, and message 3 sits at index 22.
    m_MethodCache.assign(size_t(kScriptMessageSlotsStart + GetMessageHandler().GetMessageCount()), nullptr);
    FillFixedSlots();
    FillMessageSlots();
    return true;
}

// Walks from the class up to its bases and stops below MonoBehaviour. A ScriptableObject class
// does not meet that stop, so its walk runs to the root and takes in the methods of
// ScriptableObject and object as well.
void MonoScript::FillMethodMap(MonoClass* klass)
{
    m_MethodMap.clear();
    MonoClass* behaviourClass = GetMonoManagerPtr()->GetCommonClass(kCommonClass_MonoBehaviour);
    for (MonoClass* current = klass; current != nullptr && current != behaviourClass;
         current = MonoEntryPoints.mono_class_get_parent(current))
    {
        void* iterator = nullptr;
        while (MonoMethod* method = MonoEntryPoints.mono_class_get_methods(current, &iterator))
        {
            // Static methods are left out, so a static Awake is not taken for the callback and
            // does not hide an instance Awake of a base class.
            if (!MonoEntryPoints.mono_signature_is_instance(SignatureOf(method)))
                continue;
            // A name met first in a derived class hides the same name of its bases.
            m_MethodMap.emplace(MonoEntryPoints.mono_method_get_name(method), method);
        }
    }
}

// Runs on each successful build and reads the finished map, so marked methods inherited from
// script bases are registered too, and a rebuild passes the same names to the callback again.
void MonoScript::RegisterRemoteCalls()
{
    MonoClass* rpc = GetMonoManagerPtr()->GetCommonClass(kCommonClass_RPC);
    if (gRPCRegistration == nullptr || rpc == nullptr)
        return;
    for (const auto& [name, method] : m_MethodMap)
    {
        MonoCustomAttrInfo* attributes = MonoEntryPoints.mono_custom_attrs_from_method(method);
        if (attributes == nullptr)
            continue;
        // The answer is kept in a local so that the attribute info, which the caller has to free,
        // can be released before the callback runs. The name passed on points into the map's key
        // and lasts only until the map is cleared or refilled.
        bool marked = MonoEntryPoints.mono_custom_attrs_has_attr(attributes, rpc);
        MonoEntryPoints.mono_custom_attrs_free(attributes);
        if (marked)
            gRPCRegistration(name.c_str(), method);
    }
}

void MonoScript::FillFixedSlots()
{
    MonoManager* manager = GetMonoManagerPtr();
    for (int slot = 0; slot < kScriptMessageSlotsStart; slot++)
    {
        // Slot and name are paired by index alone, so the name table must keep the order of
        // ScriptMethodSlot; a new slot needs its name at the same position.
        auto found = m_MethodMap.find(kFixedSlotNames[slot]);
        if (found == m_MethodMap.end())
            continue;
        MonoMethod* method = found->second;
        bool accepted = false;
        switch (slot)
        {
        case kSlotOnSerializeNetworkView:
            // One parameter is checked as the stream alone. Any other count goes to the
            // two-parameter check, so a method with none or three is reported as needing exactly
            // 2.
            accepted = ParameterCount(method) == 1
                           ? CheckMethodParameter(method, manager->GetCommonClass(kCommonClass_BitStream), GetInstanceID())
                           : CheckMethodParameters(method, manager->GetCommonClass(kCommonClass_BitStream),
                                                   manager->GetCommonClass(kCommonClass_NetworkMessageInfo),
                                                   GetInstanceID());
            break;
        case kSlotOnNetworkInstantiate:
            accepted = CheckMethodParameter(method, manager->GetCommonClass(kCommonClass_NetworkMessageInfo),
                                            GetInstanceID());
            break;
        case kSlotOnRenderImage:
            accepted = CheckMethodParameters(method, manager->GetCommonClass(kCommonClass_RenderTexture),
                                             manager->GetCommonClass(kCommonClass_RenderTexture), GetInstanceID());
            break;
        default:
            // "Start" and "Main" are each looked up for two slots, so one of them that takes
            // parameters logs this error twice.
            if (ParameterCount(method) != 0)
            {
                LogScriptError(std::string("Script error: ") + kFixedSlotNames[slot] + "() can not take parameters.");
                break;
            }
            if (!MethodReturnsEnumerator(method))
            {
                accepted = true;
                break;
            }
            // A coroutine is allowed for these two slots only. A void Start() fills slots 4 and
            // 10, while a Start that returns an enumerator fills slot 10 and leaves 4 null. The
            // plain slots stay null without an error, since the same method is accepted in its
            // other slot.
            if (slot == kSlotStart || slot == kSlotMain)
                accepted = true;
            else if (slot != kSlotStartPlain && slot != kSlotMainPlain)
                LogScriptError(std::string("Script error: ") + kFixedSlotNames[slot] + "() can not be a coroutine.");
            break;
        }
        if (accepted)
            m_MethodCache[size_t(slot)] = method;
    }
}

void MonoScript::FillMessageSlots()
{
    MessageHandler& handler = GetMessageHandler();
    for (int messageID = 0; messageID < handler.GetMessageCount(); messageID++)
    {
        MessageIdentifier message = handler.GetMessageIdentifier(messageID);
        // Messages not meant for scripts are skipped before the lookup, so a script method that
        // happens to share such a name is neither checked nor reported.
        if ((message.options & MessageIdentifier::kSendToScripts) == 0)
            continue;
        auto found = m_MethodMap.find(message.messageName);
        // The check logs errors, so it runs only when the script has a method of that name.
        if (found != m_MethodMap.end() && CheckMessageMethodParameter(found->second, messageID, GetInstanceID()))
            m_MethodCache[size_t(kScriptMessageSlotsStart + messageID)] = found->second;
    }
}

void MonoScript::LogScriptError(const std::string& message) const
{
    LogScriptErrorFor(message, GetInstanceID());
}

void MonoScript::InitFromClass(MonoClass* klass)
{
    m_ClassName = ManagedClassName(klass);
    const char* nameSpace = MonoEntryPoints.mono_class_get_namespace(klass);
    // A std::string must not be assigned a null pointer, so a missing namespace becomes the empty
    // string, which GetScriptFullClassName takes as having none.
    m_Namespace = nameSpace != nullptr ? nameSpace : "";
    m_PropertiesHash = 0;
    m_IsEditorScript = false;
    // The runtime's parsed assembly name fits this buffer (the shim checks its layout).
    alignas(16) unsigned char buffer[kMonoAssemblyNameBufferSize] = {};
    MonoAssemblyName* name = reinterpret_cast<MonoAssemblyName*>(buffer);
    if (MonoEntryPoints.mono_assembly_fill_assembly_name(MonoEntryPoints.mono_class_get_image(klass), name))
    {
        // The runtime allocates this text, so it is copied and then handed back to g_free. If
        // either call fails, the assembly name keeps its earlier value.
        if (char* text = MonoEntryPoints.mono_stringify_assembly_name(name))
        {
            m_AssemblyName = text;
            MonoEntryPoints.g_free(text);
        }
    }
}

std::string MonoScript::GetScriptFullClassName() const
{
    return m_Namespace.empty() ? m_ClassName : m_Namespace + "." + m_ClassName;
}

// The names must be set before AfterLoad, because Rebuild finds the class by them and not by the
// pointer given here. Without a manager the script is still returned, but with type
// kScriptTypeClassNotFound, so a non-null result does not prove that the class was resolved.
MonoScript* CreateMonoScriptForClass(MonoClass* klass)
{
    MonoScript* script = static_cast<MonoScript*>(Object::CreateByClassID(ClassID::MonoScript));
    if (script == nullptr)
        return nullptr;
    script->Reset();
    script->InitFromClass(klass);
    if (MonoManager* manager = GetMonoManagerPtr())
        manager->AddScript(script);
    script->AfterLoad(kAfterLoadInstantiate);
    return script;
}
