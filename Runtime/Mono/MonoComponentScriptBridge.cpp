/*
 * Answers the component rules' questions about scripts by forwarding each one to the script
 * manager, the script component or the managed runtime. A single bridge object without state of
 * its own is registered and withdrawn by the two functions at the end, and outside callers reach
 * it through that registered pointer. Lookups through the manager give null or an empty list while
 * there is no manager. The calls that take a script component cast it unchecked, so the caller
 * must already know that it is one.
 */
#include "Runtime/Mono/MonoComponentScriptBridge.h"

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
// Bit of the type attributes that marks an interface. A public abstract interface has 0xA1, and
// 0xA1 & 0x20 is 0x20; a public abstract class has 0x81, which gives 0.
constexpr uint32_t kMonoTypeAttributeInterface = 0x20;

// Unchecked downcast: any component other than a MonoBehaviour would be accessed with the wrong
// layout.
MonoBehaviour& AsBehaviour(Component& component)
{
    return static_cast<MonoBehaviour&>(component);
}

class MonoComponentScriptBridge : public ComponentScriptBridge
{
public:
    ScriptAddInfo DescribeScript(MonoScript* script) override
    {
        ScriptAddInfo info;
        if (script == nullptr)
            return info;
        info.name = script->GetName();
        // The add checks read the script type's own numbers (0 usable, -1 not built, 4 missing
        // class, 5 abstract, anything else a wrong base).
        info.state = script->GetScriptType();
        info.isEditorScript = script->IsEditorScript();
        info.scriptClass = script->GetClass();
        // Both queries call through the entry-point table, so they need a loaded runtime as well
        // as a class; otherwise the two flags keep their initial values.
        if (info.scriptClass != nullptr && IsMonoLoaded())
        {
            info.isInterface =
                (MonoEntryPoints.mono_class_get_flags(info.scriptClass) & kMonoTypeAttributeInterface) != 0;
            info.isGeneric = MonoEntryPoints.mono_class_is_generic(info.scriptClass) != 0;
        }
        return info;
    }
    MonoScript* FindScriptByClassName(const std::string& className) override
    {
        MonoManager* manager = GetMonoManagerPtr();
        return manager != nullptr ? manager->FindScriptByClassName(className) : nullptr;
    }
    MonoScript* FindScriptForClass(MonoClass* managedClass) override
    {
        MonoManager* manager = GetMonoManagerPtr();
        return manager != nullptr ? manager->FindScriptForClass(managedClass) : nullptr;
    }
    // Passes the class to a static managed method and turns the returned array of type objects
    // into native records, in the array's order and with duplicates kept. Without a manager, a
    // query method or a class the list is empty.
    std::vector<RequiredManagedType> GetRequiredTypes(MonoClass* scriptClass) override
    {
        std::vector<RequiredManagedType> types;
        MonoManager* manager = GetMonoManagerPtr();
        MonoMethod* query =
            manager != nullptr ? manager->GetCommonMethod(kCommonMethod_GetRequiredComponents) : nullptr;
        if (query == nullptr || scriptClass == nullptr)
            return types;
        // The managed method takes a type object, so the class is converted first to its runtime
        // type and then to the reflection object of the current domain.
        void* arguments[1] = {MonoEntryPoints.mono_type_get_object(MonoEntryPoints.mono_domain_get(),
                                                                   MonoEntryPoints.mono_class_get_type(scriptClass))};
        MonoArray* result = reinterpret_cast<MonoArray*>(InvokeStaticMethodWithArguments(query, arguments));
        uintptr_t count = MonoArrayLength(result);
        MonoReflectionType** elements = static_cast<MonoReflectionType**>(MonoArrayData(result));
        for (uintptr_t i = 0; i < count; i++)
        {
            MonoClass* klass = MonoTypeObjectToClass(elements[i]);
            // Entries that resolve to no class are dropped, so the list can be shorter than the
            // array.
            if (klass == nullptr)
                continue;
            const char* nameSpace = MonoEntryPoints.mono_class_get_namespace(klass);
            types.push_back({klass, nameSpace != nullptr ? nameSpace : "", ManagedClassName(klass)});
        }
        return types;
    }
    void SetScript(Component& scriptComponent, MonoScript* script) override
    {
        AsBehaviour(scriptComponent).SetScript(PPtr<MonoScript>(script));
    }
    MonoScript* GetScript(Component& scriptComponent) override { return AsBehaviour(scriptComponent).GetScript(); }
    MonoClass* GetScriptClass(Component& scriptComponent) override
    {
        return AsBehaviour(scriptComponent).GetScriptClass();
    }
    // Takes the class from the live managed object, so the answer is null while the component has
    // no instance, whatever GetScriptClass says.
    MonoClass* GetInstanceClass(Component& scriptComponent) override
    {
        MonoObject* instance = AsBehaviour(scriptComponent).GetInstance();
        return instance != nullptr ? MonoEntryPoints.mono_object_get_class(instance) : nullptr;
    }
    bool IsScriptBeingDestroyed(Component& scriptComponent) override
    {
        return AsBehaviour(scriptComponent).IsBeingDestroyed();
    }
    MonoClass* GetManagedClassOfClassID(int classID) override
    {
        MonoManager* manager = GetMonoManagerPtr();
        return manager != nullptr && Object::IsClassRegistered(classID) ? manager->GetManagedClassOfClassID(classID)
                                                                       : nullptr;
    }
    // The final argument 1 makes implemented interfaces count as bases, and a class counts as a
    // subclass of itself. Null classes or an unloaded runtime give false.
    bool IsSubclassOf(MonoClass* klass, MonoClass* baseClass) override
    {
        return klass != nullptr && baseClass != nullptr && IsMonoLoaded() &&
               MonoEntryPoints.mono_class_is_subclass_of(klass, baseClass, 1);
    }
    // Namespace "Game" and class "Player" give "Game.Player"; a null or empty namespace gives just
    // "Player", without a leading dot.
    std::string GetClassFullName(MonoClass* klass) override
    {
        if (klass == nullptr)
            return std::string();
        const char* nameSpace = MonoEntryPoints.mono_class_get_namespace(klass);
        std::string name = ManagedClassName(klass);
        return nameSpace != nullptr && nameSpace[0] != '\0' ? std::string(nameSpace) + "." + name : name;
    }
    std::string GetClassName(MonoClass* klass) override { return ManagedClassName(klass); }
};

MonoComponentScriptBridge gBridge;
}

void InstallComponentScriptBridge()
{
    SetComponentScriptBridge(&gBridge);
}

// Withdraws the bridge only while it is the registered one, so a different bridge installed later
// stays in place. CleanupMono calls this before it stops the runtime, so that the component rules
// no longer send class queries there.
void RemoveComponentScriptBridge()
{
    if (GetComponentScriptBridge() == &gBridge)
        SetComponentScriptBridge(nullptr);
}
