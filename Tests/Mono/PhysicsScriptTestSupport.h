#pragma once
// The fixture of the physics script tests: a physics manager and a time manager in their slots, a
// script world whose game objects go at the end of each test, and the call of a probe (a static
// method of the test assembly answering the checks that failed, empty when all passed).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptTestWorld.h"

class PhysicsScriptTest : public testing::Test
{
protected:
    void SetUp() override
    {
        static bool physicsClasses = false;
        if (!physicsClasses)
        {
            PhysicsManager::InitializeClass();
            PhysicMaterial::InitializeClass();
            Collider::InitializeClass();
            Rigidbody::InitializeClass();
            GetMessageHandler().BuildTables();
            physicsClasses = true;
        }
        ASSERT_NE(GetPhysicsScene(), nullptr);
        m_Physics = static_cast<PhysicsManager*>(Object::CreateByClassID(ClassID::PhysicsManager));
        SetManagerSlot(kPhysicsManagerSlot, m_Physics);
        m_Physics->Reset();
        m_Physics->AfterLoad(kAfterLoadDefault);
        m_Time = static_cast<TimeManager*>(Object::CreateByClassID(ClassID::TimeManager));
        SetManagerSlot(kTimeManagerSlot, m_Time);
    }

    void TearDown() override
    {
        for (InstanceID id : m_GameObjects)
            if (Object* object = Object::FindByInstanceID(id))
                DestroyObjectImmediately(object);
        AfterGameObjectsGone();
        Object::DeleteObject(m_Physics);
        SetManagerSlot(kPhysicsManagerSlot, nullptr);
        Object::DeleteObject(m_Time);
        SetManagerSlot(kTimeManagerSlot, nullptr);
    }

    // Checks and clean-up of a test suite once its game objects are gone.
    virtual void AfterGameObjectsGone() {}

    GameObject& Make(const char* name, const Vector3f& position = Vector3f(0, 0, 0),
                     const Vector3f& scale = Vector3f(1, 1, 1))
    {
        GameObject& gameObject = m_World.MakeGameObject(name);
        gameObject.GetComponent<Transform>()->SetLocalTRS(position, Quaternionf(0, 0, 0, 1), scale);
        m_GameObjects.push_back(gameObject.GetInstanceID());
        return gameObject;
    }

    template<class T>
    T& Add(GameObject& gameObject)
    {
        return *static_cast<T*>(AddComponent(gameObject, T::kClassID));
    }

    // Runs KorvuTests.<probes>.<name> with the arguments; a thrown exception answers "threw <class>".
    static std::string Probe(const char* probes, const char* name, std::vector<void*> arguments)
    {
        MonoMethod* probe = FindTestMethod(probes, name);
        if (probe == nullptr)
            return std::string("no probe ") + name;
        MonoObject* thrown = nullptr;
        MonoObject* result = InvokeTest(probe, arguments.data(), &thrown);
        if (thrown != nullptr)
            return "threw " + ExceptionClassName(thrown);
        return ManagedStringToUtf8(reinterpret_cast<MonoString*>(result));
    }

    ScriptTestWorld m_World;
    PhysicsManager* m_Physics = nullptr;
    TimeManager* m_Time = nullptr;
    std::vector<InstanceID> m_GameObjects;
};
