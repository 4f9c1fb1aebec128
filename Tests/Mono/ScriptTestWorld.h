#pragma once
// A small world for script tests: the managed runtime with the test assembly, the script message
// handler, the update lists, a delayed-call manager under a manual clock, script assets of test
// classes, game objects with script components, and frames run in the player loop's order.

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameTime.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"

class DelayedCallManager;

class ScriptTestWorld
{
public:
    ScriptTestWorld();
    // Destroys everything it made; the manager and the lists go too.
    ~ScriptTestWorld();

    // A script asset of a class of KorvuTests.dll (namespace KorvuTests), cache built; entered into
    // the manager's script set.
    MonoScript& Script(const std::string& className, const std::string& assembly = "KorvuTests.dll",
                       const std::string& nameSpace = "KorvuTests", bool editorScript = false);
    // A game object with a transform, active unless asked otherwise.
    GameObject& MakeGameObject(const std::string& name, bool active = true);
    // Adds a script component through the component rules (as AddComponent does).
    MonoBehaviour* Add(GameObject& gameObject, MonoScript& script);
    // One frame: the start-up delayed calls, one fixed step with its delayed calls, Update with its
    // delayed calls, LateUpdate with its delayed calls; the clock advances by 0.02 seconds.
    void Frame();
    void RunDelayedCalls(int mode);

    // What the test scripts wrote into their journal since the last call.
    static std::string Journal();

    DelayedCallManager& Calls() { return *m_Calls; }
    ManualGameTime& Time() { return m_Time; }

private:
    ManualGameTime m_Time;
    DelayedCallManager* m_Calls = nullptr;
    std::vector<InstanceID> m_GameObjects;
    std::vector<InstanceID> m_Scripts;
};

// A managed static method of KorvuTests.ScriptApi, invoked with the arguments; an exception fails
// the test.
MonoObject* CallScriptApi(const char* methodName, std::vector<void*> arguments);
// The managed System.Type of a KorvuTests class.
MonoReflectionType* TestType(const char* className);
