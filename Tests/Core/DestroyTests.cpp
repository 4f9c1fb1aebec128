// Removing components and destroying objects: the dependency check, the refusals, and the
// top-down preparation and bottom-up deletion of a hierarchy.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameTime.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/Core/ComponentRuleTestClasses.h"

namespace
{
typedef std::vector<std::string> Strings;

const char kMultipleTimes[] =
    "Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy.";

class DestroyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureComponentRuleTestClasses();
        gRuleEvents.clear();
        gRuleHook = nullptr;
    }
    void TearDown() override
    {
        gRuleHook = nullptr;
        SetImmediateDestructionForbidden(false);
        for (InstanceID id : m_Roots)
            DestroyObjectImmediately(Object::FindByInstanceID(id));
    }

    // An active game object with a transform and a RuleTestBody, under parent when given.
    GameObject& Make(const char* name, GameObject* parent = nullptr)
    {
        GameObject& go = CreateGameObject(name, "Transform", "RuleTestBody", nullptr);
        if (parent != nullptr)
            EXPECT_TRUE(go.GetComponent<Transform>()->SetParent(parent->GetComponent<Transform>(), false));
        else
            m_Roots.push_back(go.GetInstanceID());
        return go;
    }

    static bool Alive(InstanceID id) { return Object::FindByInstanceID(id) != nullptr; }

    std::vector<InstanceID> m_Roots;
};

TEST_F(DestroyTest, DependentComponentBlocksRemovalWhileItIsTheOnlyOneOfItsKind)
{
    GameObject& go = Make("Door");
    ASSERT_NE(AddComponent(go, RuleTestMultiJoint::kClassID), nullptr);
    ASSERT_NE(AddComponent(go, RuleTestMultiJoint::kClassID), nullptr);
    Component* body = go.GetComponent<RuleTestBody>();

    LogRecorder log;
    std::string error;
    EXPECT_FALSE(CanRemoveComponent(*body, &error));
    EXPECT_EQ(error, "Can't remove RuleTestBody because RuleTestMultiJoint, RuleTestMultiJoint depends on it");
    DestroyObjectImmediately(body);
    EXPECT_EQ(log.Count("Can't remove RuleTestBody because RuleTestMultiJoint, RuleTestMultiJoint depends on it"), 1);
    EXPECT_EQ(go.GetComponent<RuleTestBody>(), body);

    // A second body (attached without the rules) lets one of them go.
    Component* second = CreateAndAttachComponent(go, RuleTestBody::kClassID);
    error = "stale";
    EXPECT_TRUE(CanRemoveComponent(*second, &error));
    EXPECT_EQ(error, "");

    // Skipping the check removes it anyway; the joints themselves have no dependents.
    const InstanceID bodyID = body->GetInstanceID();
    DestroyObjectImmediately(body, true);
    EXPECT_FALSE(Alive(bodyID));
    Component* joint = go.GetComponent<RuleTestMultiJoint>();
    EXPECT_TRUE(CanRemoveComponent(*joint, &error));
    EXPECT_EQ(go.GetComponentCount(), 4);
}

TEST_F(DestroyTest, TransformAndDetachedComponentsCannotBeRemoved)
{
    GameObject& go = Make("Box");
    Transform* transform = go.GetComponent<Transform>();
    LogRecorder log;
    std::string error;
    EXPECT_FALSE(CanRemoveComponent(*transform, &error));
    const std::string message = "Can't destroy Transform component. If you want to destroy the game object please "
                                "call 'Destroy' on the game object instead. Destroying the transform component is "
                                "not allowed.";
    EXPECT_EQ(error, message);
    DestroyObjectImmediately(transform);
    EXPECT_EQ(log.Count(message), 1);
    EXPECT_EQ(go.GetComponent<Transform>(), transform);

    // A component without a game object: no removal rule applies, destroying just deletes it
    // after its pre-destroy call.
    Component* loose = static_cast<Component*>(Object::CreateByClassID(RuleTestBody::kClassID));
    error = "kept";
    EXPECT_FALSE(CanRemoveComponent(*loose, &error));
    EXPECT_EQ(error, "kept");
    const InstanceID looseID = loose->GetInstanceID();
    gRuleEvents.clear();
    DestroyObjectImmediately(loose);
    EXPECT_FALSE(Alive(looseID));
    EXPECT_EQ(gRuleEvents, (Strings{"before RuleTestBody", "delete RuleTestBody"}));
}

TEST_F(DestroyTest, ComponentIsDeactivatedToldAndDetachedBeforeDeletion)
{
    GameObject& go = Make("Lamp");
    Component* body = go.GetComponent<RuleTestBody>();
    const InstanceID id = body->GetInstanceID();
    gRuleHook = [&go](Component& component, const std::string& event) {
        if (event == "delete")
            gRuleEvents.push_back("still listed: " + std::to_string(go.GetComponentIndex(&component) >= 0));
    };
    DestroyObjectImmediately(body);
    EXPECT_EQ(gRuleEvents, (Strings{"deactivate Lamp 2", "before Lamp", "delete RuleTestBody", "still listed: 0"}));
    EXPECT_FALSE(Alive(id));
    EXPECT_EQ(ComponentClasses(go), std::vector<int>{ClassID::Transform});

    // On an inactive game object there is no deactivation call.
    Component* second = AddComponent(go, RuleTestBody::kClassID);
    go.Deactivate(0);
    gRuleEvents.clear();
    gRuleHook = nullptr;
    DestroyObjectImmediately(second);
    EXPECT_EQ(gRuleEvents, (Strings{"before Lamp", "delete RuleTestBody"}));

    // A component that destroys itself while it is deactivated is not touched again.
    go.Activate();
    Component* third = AddComponent(go, RuleTestBody::kClassID);
    gRuleEvents.clear();
    gRuleHook = [](Component& component, const std::string& event) {
        if (event == "deactivate")
        {
            gRuleHook = nullptr;
            DestroyObjectImmediately(&component, true);
        }
    };
    LogRecorder log;
    DestroyObjectImmediately(third);
    // The inner destruction runs in full (its own deactivation included); the outer one stops.
    EXPECT_EQ(gRuleEvents,
              (Strings{"deactivate Lamp 2", "deactivate Lamp 2", "before Lamp", "delete RuleTestBody"}));
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(ComponentClasses(go), std::vector<int>{ClassID::Transform});
}

TEST_F(DestroyTest, HierarchyIsPreparedTopDownAndDeletedBottomUp)
{
    GameObject& root = Make("Root");
    GameObject& parent = Make("Parent", &root);
    GameObject& child = Make("Child", &parent);
    Make("Grandchild", &child);
    Make("Second", &parent);
    GameObject& sibling = Make("Sibling", &root);
    std::vector<InstanceID> doomed;
    for (GameObject* go : {&parent, &child})
        for (int i = 0; i < go->GetComponentCount(); i++)
            doomed.push_back(go->GetComponentAtIndex(i)->GetInstanceID());
    doomed.push_back(parent.GetInstanceID());

    // Destroy requests from the callbacks are refused and change nothing.
    gRuleHook = [](Component& component, const std::string& event) {
        if (event == "deactivate")
            DestroyObjectImmediately(component.GetGameObjectPtr());
        else if (event == "before")
            DestroyObjectImmediately(&component);
    };
    LogRecorder log;
    gRuleEvents.clear();
    DestroyObjectImmediately(&parent);
    EXPECT_EQ(gRuleEvents, (Strings{"deactivate Parent 3", "before Parent", "deactivate Child 3", "before Child",
                                    "deactivate Grandchild 3", "before Grandchild", "deactivate Second 3",
                                    "before Second", "delete Grandchild", "delete Child", "delete Second",
                                    "delete Parent"}));
    EXPECT_EQ(log.Count(kMultipleTimes), 8);
    for (InstanceID id : doomed)
        EXPECT_FALSE(Alive(id));

    Transform* rootTransform = root.GetComponent<Transform>();
    ASSERT_EQ(rootTransform->GetChildrenCount(), 1);
    EXPECT_EQ(rootTransform->GetChild(0)->GetGameObjectPtr(), &sibling);
    EXPECT_TRUE(root.IsActive());
}

// Component code may destroy its game object, or itself, from inside any walk over the game
// object's components (the "destroy myself when I wake up" pattern of scripts). The walk stops when
// the game object is gone, and the component after one that removed itself still gets its call.
TEST_F(DestroyTest, WalksOverComponentsSurviveDestructionFromTheirCallbacks)
{
    enum Victim
    {
        kGameObject,
        kComponentItself,
    };
    struct Case
    {
        const char* operation;
        const char* event; // the callback that destroys
        std::function<void(GameObject&)> run;
        bool itselfToo; // also run with the component destroying itself (refused while being destroyed)
    };
    const Case cases[] = {
        {"Activate", "awake", [](GameObject& go) { go.Deactivate(0); go.Activate(); }, true},
        {"Deactivate", "deactivate", [](GameObject& go) { go.Deactivate(1); }, true},
        {"SendMessageToComponents", "message",
         [](GameObject& go) { go.SendMessageToComponents(kOnLayersChanged, MessagePayload()); }, true},
        {"SetHideFlags", "hide", [](GameObject& go) { go.SetHideFlags(2); }, true},
        {"PrepareForDestroy", "deactivate", [](GameObject& go) { go.PrepareForDestroy(); }, false},
        {"PrepareForDestroy", "before", [](GameObject& go) { go.PrepareForDestroy(); }, false},
        {"DestroyObjectImmediately", "before", [](GameObject& go) { DestroyObjectImmediately(&go); }, false},
        {"CreateAndAttachComponent", "awake",
         [](GameObject& go) { EXPECT_EQ(CreateAndAttachComponent(go, RuleTestBody::kClassID), nullptr); }, true},
    };
    for (const Case& c : cases)
    {
        for (Victim victim : {kGameObject, kComponentItself})
        {
            if (victim == kComponentItself && !c.itselfToo)
                continue;
            SCOPED_TRACE(std::string(c.operation) + " on " + c.event +
                         (victim == kGameObject ? ", game object destroyed" : ", component destroyed"));
            GameObject& go = Make("Fragile");
            const InstanceID goID = go.GetInstanceID();
            const InstanceID transformID = go.GetComponent<Transform>()->GetInstanceID();
            const InstanceID firstID = go.GetComponent<RuleTestBody>()->GetInstanceID();
            const InstanceID secondID = CreateAndAttachComponent(go, RuleTestBody::kClassID)->GetInstanceID();

            // The first call of the event destroys; every call of it is noted.
            bool fired = false;
            std::vector<InstanceID> called;
            gRuleHook = [&](Component& component, const std::string& event) {
                if (event != c.event)
                    return;
                called.push_back(component.GetInstanceID());
                if (fired)
                    return;
                fired = true;
                GameObject& owner = component.GetGameObject();
                if (victim == kComponentItself)
                    DestroyObjectImmediately(&component);
                else if (owner.IsBeingDestroyed())
                    DestroyGameObjectHierarchy(owner); // a teardown that does not ask first
                else
                    DestroyObjectImmediately(&owner);
            };
            c.run(go);
            gRuleHook = nullptr;
            ASSERT_TRUE(fired);

            if (victim == kGameObject)
            {
                EXPECT_FALSE(Alive(goID));
                EXPECT_FALSE(Alive(secondID));
                continue;
            }
            // The game object lives on with the other components, all still listed.
            ASSERT_TRUE(Alive(goID));
            const InstanceID destroyedID = called[0];
            EXPECT_FALSE(Alive(destroyedID));
            std::vector<InstanceID> listed;
            for (int i = 0; i < go.GetComponentCount(); i++)
                listed.push_back(go.GetComponentAtIndex(i)->GetInstanceID());
            std::vector<InstanceID> expected{transformID, firstID, secondID};
            expected.erase(std::remove(expected.begin(), expected.end(), destroyedID), expected.end());
            EXPECT_EQ(listed, expected);
            // The component behind the one that went away was not skipped.
            if (destroyedID == firstID)
            {
                EXPECT_EQ(std::count(called.begin(), called.end(), secondID), 1) << "the next component was skipped";
            }
        }
    }
}

// The same for the walks down a transform hierarchy: a receiver of "OnTransformChanged" or of a
// message sent to the hierarchy may destroy its own game object, or the root with everything below
// it. The walk stops at every transform that went away, and the sibling behind a child that went
// away still gets its call. Re-parenting stops when its own notifications destroyed the transform.
TEST_F(DestroyTest, WalksDownTheHierarchySurviveDestructionFromTheirReceivers)
{
    struct Case
    {
        const char* operation;
        const char* event; // the callback that destroys
        std::function<void(Transform& root, Transform& a, Transform& b)> run;
        const char* firer;  // the game object whose first such call destroys
        const char* victim; // the game object it destroys
        Strings called;     // the game objects whose receivers got the event, in order
        Strings alive;
    };
    const auto move = [](Transform& root, Transform&, Transform&) { root.SetLocalPosition(Vector3f(1, 2, 3)); };
    const auto send = [](Transform& root, Transform&, Transform&) {
        root.SendMessageToHierarchy(kOnLayersChanged, MessagePayload());
    };
    const Case cases[] = {
        {"SendTransformChanged", "transform", move, "Root", "Root", {"Root"}, {}},
        {"SendTransformChanged", "transform", move, "A", "Root", {"Root", "A"}, {}},
        {"SendTransformChanged", "transform", move, "A", "A", {"Root", "A", "B"}, {"Root", "B"}},
        {"SendMessageToHierarchy", "message", send, "Root", "Root", {"Root"}, {}},
        {"SendMessageToHierarchy", "message", send, "A", "Root", {"Root", "A"}, {}},
        {"SendMessageToHierarchy", "message", send, "A", "A", {"Root", "A", "B"}, {"Root", "B"}},
        {"SetParent keeping the world pose", "transform",
         [](Transform&, Transform& a, Transform& b) { EXPECT_TRUE(a.SetParent(&b, true)); }, "A", "A", {"A"},
         {"Root", "B"}},
        {"SetParent keeping the local values", "transform",
         [](Transform&, Transform& a, Transform& b) { EXPECT_TRUE(a.SetParent(&b, false)); }, "A", "A", {"A"},
         {"Root", "B"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.operation) + ": " + c.firer + " destroys " + c.victim);
        GameObject& root = Make("Root");
        GameObject& a = Make("A", &root);
        GameObject& b = Make("B", &root);
        std::vector<std::pair<std::string, InstanceID>> objects;
        for (GameObject* go : {&root, &a, &b})
            objects.emplace_back(go->GetName(), go->GetInstanceID());

        bool fired = false;
        Strings called;
        gRuleHook = [&](Component& component, const std::string& event) {
            if (event != c.event)
                return;
            const std::string name = component.GetGameObject().GetName();
            called.push_back(name);
            if (fired || name != c.firer)
                return;
            fired = true;
            for (const auto& [objectName, id] : objects)
            {
                if (objectName == c.victim)
                    DestroyObjectImmediately(Object::FindByInstanceID(id));
            }
        };
        c.run(*root.GetComponent<Transform>(), *a.GetComponent<Transform>(), *b.GetComponent<Transform>());
        gRuleHook = nullptr;
        ASSERT_TRUE(fired);

        EXPECT_EQ(called, c.called);
        Strings alive;
        for (const auto& [objectName, id] : objects)
        {
            if (Alive(id))
                alive.push_back(objectName);
        }
        EXPECT_EQ(alive, c.alive);
        if (Alive(objects[0].second))
        {
            EXPECT_EQ(root.GetComponent<Transform>()->GetChildrenCount(), 1);
        }
        DestroyObjectImmediately(Object::FindByInstanceID(objects[0].second));
    }
}

TEST_F(DestroyTest, AddingStopsWhenARequiredComponentDestroysTheGameObject)
{
    GameObject& go = CreateGameObject("Short-lived", "Transform", nullptr);
    const InstanceID id = go.GetInstanceID();
    m_Roots.push_back(id);
    gRuleHook = [](Component& component, const std::string& event) {
        if (event == "awake")
            DestroyObjectImmediately(component.GetGameObjectPtr());
    };
    LogRecorder log;
    std::string error = "untouched";
    // The joint first needs a body, whose wake-up destroys the game object.
    EXPECT_EQ(AddComponent(go, RuleTestMultiJoint::kClassID, nullptr, &error), nullptr);
    EXPECT_FALSE(Alive(id));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(log.Count("The component 'RuleTestBody' was destroyed while it was added."), 1);
}

TEST_F(DestroyTest, RefusalsAndAssets)
{
    GameObject& go = Make("Guarded");
    Component* body = go.GetComponent<RuleTestBody>();
    const InstanceID goID = go.GetInstanceID();
    const std::string forbidden = "Destroying object immediately is not permitted during physics trigger and contact "
                                  "callbacks. You must use Destroy instead.";
    {
        LogRecorder log;
        SetImmediateDestructionForbidden(true);
        for (Object* object : {static_cast<Object*>(&go), static_cast<Object*>(body), static_cast<Object*>(nullptr)})
            DestroyObjectImmediately(object);
        SetImmediateDestructionForbidden(false);
        EXPECT_EQ(log.Count(forbidden), 3);
        ASSERT_EQ(log.entries().size(), 3u);
        EXPECT_TRUE(Alive(goID));
        EXPECT_EQ(go.GetComponent<RuleTestBody>(), body);
    }

    // Null does nothing; an object that is neither game object nor component is deleted at once.
    LogRecorder log;
    DestroyObjectImmediately(nullptr);
    Object* asset = Object::CreateByClassID(ClassID::TagManager);
    const InstanceID assetID = asset->GetInstanceID();
    DestroyObjectImmediately(asset);
    EXPECT_FALSE(Alive(assetID));
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(DestroyTest, DelayedDestructionRunsThroughTheDelayedCalls)
{
    ManualGameTime time;
    SetGameTimeSource(&time);
    auto* manager = static_cast<DelayedCallManager*>(Object::CreateByClassID(ClassID::DelayedCallManager));
    SetManagerSlot(kDelayedCallManagerSlot, manager);

    GameObject& go = Make("Later");
    const InstanceID id = go.GetInstanceID();
    DestroyObjectDelayed(&go, 2.0f);
    DestroyObjectDelayed(nullptr, 0.0f);
    EXPECT_EQ(manager->GetCallCount(), 1u);
    time.SetTime(1.0);
    manager->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_TRUE(Alive(id));
    time.SetTime(2.0);
    manager->Update(DelayedCallManager::kRunFixedFrameRate);
    EXPECT_FALSE(Alive(id));

    SetManagerSlot(kDelayedCallManagerSlot, nullptr);
    Object::DeleteObject(manager);
    SetGameTimeSource(nullptr);
}
} // namespace
