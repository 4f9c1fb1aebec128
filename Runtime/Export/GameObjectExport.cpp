/*
 * Lets scripts add components and create game objects. Both ways of adding a component end in
 * WrapperOrLogged, which turns the native result into a managed object or logs the error text
 * collected on the way. A failed add therefore gives the script null, not an exception.
 */
#include "Runtime/Export/GameObjectExport.h"

#include <string>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The error text counts only when there is no component; if it is empty too, null is returned
// without a log line. The instance ID ties the message to the game object.
MonoObject* WrapperOrLogged(GameObject& gameObject, Component* component, const std::string& error)
{
    if (component != nullptr)
        return GetOrCreateManagedPeer(component);
    if (!error.empty())
        DebugStringToFile(error, 0, __FILE__, __LINE__, kLogModeLog, gameObject.GetInstanceID());
    return nullptr;
}
}

MonoObject* AddComponentByName(GameObject& gameObject, MonoString* className)
{
    std::string error;
    Component* component = AddComponentByName(gameObject, BindingStringToUtf8(className).c_str(), &error);
    return WrapperOrLogged(gameObject, component, error);
}

MonoObject* AddComponentWithType(GameObject& gameObject, MonoReflectionType* type)
{
    MonoClass* klass = type != nullptr ? MonoTypeObjectToClass(type) : nullptr;
    // A null type or one without a class returns null silently.
    if (klass == nullptr)
        return nullptr;
    std::string error;
    Component* component = nullptr;
    // Engine classes that are not behaviours are added by native class ID; everything else becomes
    // a MonoBehaviour bound to a script.
    if (IsEngineNonBehaviourClass(klass))
    {
        std::string name = ManagedClassName(klass);
        int classID = Object::ClassIDFromName(name.c_str());
        if (classID == -1)
            error = "Can't add component because class '" + name + "' doesn't exist!";
        else
            component = AddComponent(gameObject, classID, nullptr, &error);
    }
    else
    {
        MonoManager* manager = GetMonoManagerPtr();
        MonoScript* script = manager != nullptr ? manager->FindScriptForClass(klass) : nullptr;
        // A script is made on demand when the manager has none for the class, or when there is no
        // manager.
        if (script == nullptr)
            script = CreateMonoScriptForClass(klass);
        if (script == nullptr)
            error = "Can't add component because class '" + ManagedClassName(klass) + "' has no script!";
        else
            component = AddComponent(gameObject, ClassID::MonoBehaviour, script, &error);
    }
    return WrapperOrLogged(gameObject, component, error);
}

GameObject& CreateGameObjectWithTransform(MonoString* name)
{
    // Only null gets the default name; an empty string is passed on as it is.
    std::string text = name != nullptr ? BindingStringToUtf8(name) : std::string("New Game Object");
    return CreateGameObject(text, "Transform", nullptr);
}
