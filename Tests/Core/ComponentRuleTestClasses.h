#pragma once
// Test-only component classes for the component rules (adding, removing, destroying), registered
// under unused class IDs together with requirement rows of their own:
//   RuleTestBody (16)         a component that records its life-cycle calls and handles
//                             "OnLayersChanged" and "OnTransformChanged"
//   RuleTestJoint (19)        abstract, requires RuleTestBody
//   RuleTestMultiJoint (22)   a RuleTestJoint that a game object may hold several of
//   RuleTestSingleJoint (24)  a RuleTestJoint that also requires RuleTestUnproducible
//   RuleTestUnproducible (31) a component class whose factory never makes an object

#include <functional>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Tests/Core/CoreTestSupport.h"

// "deactivate <name> <mode>", "before <name>", "delete <name>" in call order.
inline std::vector<std::string> gRuleEvents;
// Called after each recorded event with the component and the event's first word, and also (without
// a recorded event) for "awake" (after-load on activation), "hide" (hide flags set), "message"
// ("OnLayersChanged" received) and "transform" ("OnTransformChanged" received).
inline std::function<void(Component&, const std::string&)> gRuleHook;

#define RULE_TEST_CLASS(Name, Base, ID, Abstract)                                            \
    typedef Base Super;                                                                      \
    static constexpr int kClassID = ID;                                                      \
    static constexpr bool kIsAbstract = Abstract;                                            \
    static const char* GetClassStringStatic() { return #Name; }                              \
    int GetClassID() const override { return kClassID; }                                     \
    static Object* Produce(MemoryLabel& label, CreationMode mode)                            \
    {                                                                                        \
        return ProduceObjectOfClass<Name>(label, mode);                                      \
    }                                                                                        \
    Name(MemoryLabel& label, CreationMode mode) : Base(label, mode) {}

class RuleTestBody : public Component
{
public:
    RULE_TEST_CLASS(RuleTestBody, Component, 16, false)
    ~RuleTestBody() override { Record("delete", ""); }
    void Deactivate(int mode) override { Record("deactivate", " " + std::to_string(mode)); }
    void BeforeGameObjectDestroyed() override { Record("before", ""); }
    void AfterLoad(int mode) override
    {
        Super::AfterLoad(mode);
        if (mode == kAfterLoadActivate)
            Notify("awake");
    }
    void SetHideFlags(int flags) override
    {
        Super::SetHideFlags(flags);
        Notify("hide");
    }
    static void HandleLayersChanged(Object* receiver, int, const MessagePayload&)
    {
        static_cast<RuleTestBody*>(receiver)->Notify("message");
    }
    static void HandleTransformChanged(Object* receiver, int, const MessagePayload&)
    {
        static_cast<RuleTestBody*>(receiver)->Notify("transform");
    }

private:
    void Notify(const std::string& event)
    {
        if (gRuleHook)
            gRuleHook(*this, event);
    }
    void Record(const std::string& event, const std::string& suffix)
    {
        gRuleEvents.push_back(event + " " + GetName() + suffix);
        Notify(event);
    }
};

class RuleTestJoint : public Component
{
public:
    RULE_TEST_CLASS(RuleTestJoint, Component, 19, true)
};

class RuleTestMultiJoint : public RuleTestJoint
{
public:
    RULE_TEST_CLASS(RuleTestMultiJoint, RuleTestJoint, 22, false)
};

class RuleTestSingleJoint : public RuleTestJoint
{
public:
    RULE_TEST_CLASS(RuleTestSingleJoint, RuleTestJoint, 24, false)
};

class RuleTestUnproducible : public Component
{
public:
    RULE_TEST_CLASS(RuleTestUnproducible, Component, 31, false)
};

inline Object* ProduceNothing(MemoryLabel&, CreationMode)
{
    return nullptr;
}

inline void EnsureComponentRuleTestClasses()
{
    static bool done = false;
    if (done)
        return;
    EnsureMessageTables();
    RegisterClassOfType<RuleTestBody>();
    RegisterClassOfType<RuleTestJoint>();
    RegisterClassOfType<RuleTestMultiJoint>();
    RegisterClassOfType<RuleTestSingleJoint>();
    Object::RegisterClass(RuleTestUnproducible::kClassID, ClassID::Component, "RuleTestUnproducible",
                          int(sizeof(RuleTestUnproducible)), &ProduceNothing, false);
    Object::InitializeClassRegistry();
    GetMessageHandler().RegisterMessageCallback(RuleTestBody::kClassID, kOnLayersChanged,
                                                &RuleTestBody::HandleLayersChanged, 0);
    GetMessageHandler().RegisterMessageCallback(RuleTestBody::kClassID, kOnTransformChanged,
                                                &RuleTestBody::HandleTransformChanged, MessageIdentifier::kIntParameter);
    GetMessageHandler().BuildTables();
    RebuildComponentRequirementTables({{"RuleTestJoint", "RuleTestBody"}, {"RuleTestSingleJoint", "RuleTestUnproducible"}},
                                      {"RuleTestMultiJoint"});
    done = true;
}

// Class IDs of a game object's components, in list order.
inline std::vector<int> ComponentClasses(GameObject& gameObject)
{
    std::vector<int> classes;
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
        classes.push_back(gameObject.GetComponentClassIDAtIndex(i));
    return classes;
}
