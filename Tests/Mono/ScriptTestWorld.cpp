/*
 * Builds a private script environment for a test and takes it down again. The constructor fills
 * global slots (update lists, time source, delayed-call manager) that the destructor empties, so
 * two worlds must not be alive at once. Script makes an asset that Add attaches to an object from
 * MakeGameObject, and Frame then drives what was attached while Journal reads back what the
 * scripts recorded. The free functions call managed test code directly and turn a missing method,
 * class or thrown exception into a test failure.
 */
#include "Tests/Mono/ScriptTestWorld.h"

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Mono/MonoTestSupport.h"

ScriptTestWorld::ScriptTestWorld()
{
    EnsureMonoRuntime();
    // Class registration lasts for the whole process while worlds come and go, so only the first
    // world does it. The tables are built after MonoBehaviour is registered so that they include
    // it.
    static bool handlersRegistered = false;
    if (!handlersRegistered)
    {
        MonoBehaviour::InitializeClass();
        GetMessageHandler().BuildTables();
        handlersRegistered = true;
    }
    CreateBehaviourUpdateLists();
    SetGameTimeSource(&m_Time);
    m_Time.SetTime(1.0);
    m_Calls = static_cast<DelayedCallManager*>(Object::CreateByClassID(ClassID::DelayedCallManager));
    SetManagerSlot(kDelayedCallManagerSlot, m_Calls);
    // Drains entries left by an earlier test, so the first read in this one starts empty.
    Journal();
}

ScriptTestWorld::~ScriptTestWorld()
{
    // Instance IDs are kept instead of pointers because a test may destroy an object itself; the
    // lookup then gives null and the object is skipped.
    for (InstanceID id : m_GameObjects)
        if (Object* gameObject = Object::FindByInstanceID(id))
            DestroyObjectImmediately(gameObject);
    // Scripts go after the game objects, whose components were made from them.
    for (InstanceID id : m_Scripts)
        if (Object* script = Object::FindByInstanceID(id))
            Object::DeleteObject(script);
    // The slot is emptied first, so nothing can reach the manager through it once it is deleted.
    SetManagerSlot(kDelayedCallManagerSlot, nullptr);
    Object::DeleteObject(m_Calls);
    DestroyBehaviourUpdateLists();
    SetGameTimeSource(nullptr);
    Journal();
}

MonoScript& ScriptTestWorld::Script(const std::string& className, const std::string& assembly,
                                    const std::string& nameSpace, bool editorScript)
{
    MonoScript* script = static_cast<MonoScript*>(Object::CreateByClassID(ClassID::MonoScript));
    script->Reset();
    script->SetName(className.c_str());
    script->SetClassName(className);
    script->SetNameSpace(nameSpace);
    script->SetAssemblyName(assembly);
    script->SetEditorScript(editorScript);
    GetMonoManagerPtr()->AddScript(script);
    script->AfterLoad(kAfterLoadDefault);
    m_Scripts.push_back(script->GetInstanceID());
    return *script;
}

GameObject& ScriptTestWorld::MakeGameObject(const std::string& name, bool active)
{
    GameObject& gameObject = CreateGameObject(name, "Transform", nullptr);
    if (!active)
        gameObject.Deactivate(0);
    m_GameObjects.push_back(gameObject.GetInstanceID());
    return gameObject;
}

MonoBehaviour* ScriptTestWorld::Add(GameObject& gameObject, MonoScript& script)
{
    std::string error;
    Component* component = AddComponent(gameObject, ClassID::MonoBehaviour, &script, &error);
    EXPECT_TRUE(error.empty()) << error;
    return static_cast<MonoBehaviour*>(component);
}

void ScriptTestWorld::RunDelayedCalls(int mode)
{
    m_Calls->Update(mode);
}

void ScriptTestWorld::Frame()
{
    // The clock moves before any call runs, so the first frame sees 1.02, not 1.0.
    m_Time.NextFrame(0.02);
    RunDelayedCalls(DelayedCallManager::kRunStartupFrame);
    GetFixedUpdateList().Tick();
    RunDelayedCalls(DelayedCallManager::kRunFixedFrameRate);
    GetUpdateList().Tick();
    RunDelayedCalls(DelayedCallManager::kRunDynamicFrameRate);
    GetLateUpdateList().Tick();
    // The second run with this mode picks up calls that became due during LateUpdate.
    RunDelayedCalls(DelayedCallManager::kRunDynamicFrameRate);
}

std::string ScriptTestWorld::Journal()
{
    MonoMethod* take = FindTestMethod("Journal", "Take");
    EXPECT_NE(take, nullptr);
    MonoObject* exception = nullptr;
    MonoObject* text = take != nullptr ? InvokeTest(take, nullptr, &exception) : nullptr;
    EXPECT_EQ(exception, nullptr);
    return ManagedStringToUtf8(reinterpret_cast<MonoString*>(text));
}

MonoObject* CallScriptApi(const char* methodName, std::vector<void*> arguments)
{
    MonoMethod* method = FindTestMethod("ScriptApi", methodName);
    EXPECT_NE(method, nullptr) << methodName;
    if (method == nullptr)
        return nullptr;
    MonoObject* exception = nullptr;
    MonoObject* result = InvokeTest(method, arguments.empty() ? nullptr : arguments.data(), &exception);
    // The streamed text is evaluated only when the check fails, so the class name is asked for
    // only when there is an exception.
    EXPECT_EQ(exception, nullptr) << methodName << ": " << ExceptionClassName(exception);
    return result;
}

MonoReflectionType* TestType(const char* className)
{
    MonoClass* klass = FindTestClass(className);
    EXPECT_NE(klass, nullptr) << className;
    return klass != nullptr ? MonoEntryPoints.mono_type_get_object(MonoEntryPoints.mono_domain_get(),
                                                                   MonoEntryPoints.mono_class_get_type(klass))
                            : nullptr;
}
