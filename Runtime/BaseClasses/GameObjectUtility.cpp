// The component rules: adding through the requirement and single-instance tables, creating game
// objects by component names, removing components and destroying objects and hierarchies.

#include "Runtime/BaseClasses/GameObjectUtility.h"

#include <algorithm>
#include <cstdarg>
#include <map>
#include <strings.h>

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectSurvival.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Applies the rules for adding, creating and destroying components and game objects. An add checks
// the tables of requirements and allowed duplicates, recursively adds what is required, then
// creates, attaches and wakes the component. A destroy first runs the callbacks and only then
// deletes. Both paths call back into code that may destroy the very objects in use, so survival is
// tested again after such calls. Script rules go through gScriptBridge, which may be null: its
// users test it or run only after a test, and scripts are then refused or treated as plain
// components.
ComponentScriptBridge* gScriptBridge = nullptr;

// Requiring class (and its derived classes) -> required class, in entry order.
const ComponentRequirementRow kRequirementRows[] = {
    {"Renderer", "Transform"},
    {"MeshFilter", "Transform"},
    {"ParticleAnimator", "Transform"},
    {"EllipsoidParticleEmitter", "Transform"},
    {"WorldParticleCollider", "Transform"},
    {"Camera", "Transform"},
    {"Light", "Transform"},
    {"Rigidbody", "Transform"},
    {"GUIElement", "Transform"},
    {"AudioSource", "Transform"},
    {"AudioListener", "Transform"},
    {"AudioReverbZone", "Transform"},
    {"AudioLowPassFilter", "AudioBehaviour"},
    {"AudioEchoFilter", "AudioBehaviour"},
    {"AudioDistortionFilter", "AudioBehaviour"},
    {"AudioReverbFilter", "AudioBehaviour"},
    {"AudioHighPassFilter", "AudioBehaviour"},
    {"AudioChorusFilter", "AudioBehaviour"},
    {"TextMesh", "Transform"},
    {"Collider", "Transform"},
    {"Joint", "Rigidbody"},
    {"ConstantForce", "Rigidbody"},
    {"FlareLayer", "Camera"},
    {"GUILayer", "Camera"},
    {"Halo", "Transform"},
    {"Cloth", "Transform"},
    {"ClothRenderer", "InteractiveCloth"},
    {"SkinnedCloth", "SkinnedMeshRenderer"},
};

// Classes (exactly these, not their derived classes) of which a game object may hold several.
const char* const kMultipleInstanceClasses[] = {
    "HingeJoint", "FixedJoint", "CharacterJoint", "ConfigurableJoint",
    "AudioSource", "Skybox", "MonoBehaviour", "NetworkView",
};

// Lookup form of the rows above, keyed by class ID. BuiltTables fills it on first use, and
// RebuildComponentRequirementTables replaces it as a whole.
struct ComponentTables
{
    // Set only after the whole fill. While it is true, classes registered later are not picked up,
    // so late registration needs RebuildComponentRequirementTables.
    bool built = false;
    std::map<int, std::set<int>> required;
    std::map<int, bool> multiple;
    // The extra entries are kept here until the next fill. Only the name pointers are stored, so
    // the strings must still exist when BuiltTables reads them.
    std::vector<ComponentRequirementRow> extraRows;
    std::vector<const char*> extraMultiple;
};

ComponentTables& Tables()
{
    // Created on first use and never deleted, so the tables stay usable while other static objects
    // are being destroyed at exit.
    static ComponentTables* tables = new ComponentTables();
    return *tables;
}

void AddRequirementRow(ComponentTables& tables, const ComponentRequirementRow& row)
{
    const int requiring = Object::ClassIDFromName(row.requiringClass);
    const int required = Object::ClassIDFromName(row.requiredClass);
    // A row that names an unregistered class is dropped without a message; the other rows still
    // apply.
    if (requiring < 0 || required < 0)
        return;
    std::vector<int> derived;
    // The row is spread over the derived classes here, so a later lookup needs just one find by
    // exact class ID. Only direct requirements are stored: ConstantForce gets Rigidbody, and
    // Rigidbody's own need for Transform is met when AddComponent recurses.
    Object::FindAllDerivedClasses(requiring, derived, false);
    for (int classID : derived)
        tables.required[classID].insert(required);
}

void AddMultipleClass(ComponentTables& tables, const char* name)
{
    const int classID = Object::ClassIDFromName(name);
    if (classID >= 0)
        tables.multiple[classID] = true;
}

// The accessor for readers of the tables. Tables() alone may hand out an unfilled structure and is
// meant for the rebuild, which resets it.
ComponentTables& BuiltTables()
{
    ComponentTables& tables = Tables();
    if (tables.built)
        return tables;
    for (const ComponentRequirementRow& row : kRequirementRows)
        AddRequirementRow(tables, row);
    // Extra rows add to the engine's rows and cannot remove one, since both end up in the same
    // sets; a repeated pair has no further effect.
    for (const ComponentRequirementRow& row : tables.extraRows)
        AddRequirementRow(tables, row);
    for (const char* name : kMultipleInstanceClasses)
        AddMultipleClass(tables, name);
    for (const char* name : tables.extraMultiple)
        AddMultipleClass(tables, name);
    tables.built = true;
    return tables;
}

// Lets callers pass null when they do not want the text, so the checks can report without testing
// the pointer themselves.
void SetError(std::string* error, const std::string& message)
{
    if (error != nullptr)
        *error = message;
}

bool IsAbstractClass(int classID)
{
    // A class ID without a record counts as not abstract; such an ID is left to the other checks
    // of the add.
    const ClassRecord* record = Object::GetClassRecord(classID);
    return record != nullptr && record->isAbstract;
}

bool IsScriptComponentClass(int classID)
{
    return Object::IsClassDerivedFrom(classID, ClassID::MonoBehaviour);
}

const char* ClassName(int classID)
{
    return Object::ClassNameFromID(classID).c_str();
}

// The refusal for a required class that is abstract: names every class that would do.
std::string RequiredAbstractClassMessage(int requiredClassID, GameObject& gameObject)
{
    std::vector<int> candidates;
    Object::FindAllDerivedClasses(requiredClassID, candidates, true);
    // Sorting by class ID gives the message a fixed order. Two candidates A and B, with A having
    // the lower ID, read as 'A' or 'B'.
    std::sort(candidates.begin(), candidates.end());
    std::string list;
    for (size_t i = 0; i < candidates.size(); i++)
    {
        if (i != 0)
            list += " or ";
        list += "'" + Object::ClassNameFromID(candidates[i]) + "'";
    }
    return Format("Adding component failed. Add required component of type %s to the game object '%s' first.",
                  list.c_str(), gameObject.GetName());
}

// Adds one required class; false (with the error logged) when that fails, and when the new
// component's wake-up destroyed the game object.
bool AddRequiredClass(GameObject& gameObject, int classID, MonoScript* script)
{
    const ObjectSurvivalCheck target(gameObject);
    // Read up front because the failure below is logged after AddComponent has run callbacks, when
    // the game object may no longer exist.
    const InstanceID gameObjectID = gameObject.GetInstanceID();
    std::string localError;
    bool added;
    // Tested here as well as in AddComponent, because a required abstract class calls for a
    // different message: one that lists the concrete classes the user can add first.
    if (IsAbstractClass(classID))
    {
        localError = RequiredAbstractClassMessage(classID, gameObject);
        added = false;
    }
    else
        added = AddComponent(gameObject, classID, script, &localError) != nullptr;
    if (!added)
        ErrorStringObject(localError, gameObjectID);
    return added && target.Alive();
}

// The add checks of a script; false with the error stored.
bool CheckScriptForAdding(MonoScript* script, std::string* error, ScriptAddInfo& info)
{
    // A missing bridge gives the same refusal as a missing script. Passing this test is what lets
    // the rest of the script path use gScriptBridge without testing it again.
    if (script == nullptr || gScriptBridge == nullptr)
    {
        SetError(error, "Can't add script behaviour because the script couldn't be found.");
        return false;
    }
    info = gScriptBridge->DescribeScript(script);
    const char* name = info.name.c_str();
    if (info.state == kScriptStateClassNameMismatch)
    {
        SetError(error, Format("Can't add script behaviour %s. The scripts file name does not match the name of the "
                               "class defined in the script!",
                               name));
        return false;
    }
    if (info.state != kScriptStateUsable)
    {
        // The editor flag is tested before the state, so an editor script that is also uncompiled
        // gets the editor message. The flag matters only inside this branch; it does not refuse a
        // script whose state is usable.
        if (info.isEditorScript)
            SetError(error, Format("Can't add script behaviour %s because it is an editor script. To attach a script "
                                   "it needs to be outside the 'Editor' folder.",
                                   name));
        else if (info.state == kScriptStateNotCompiled)
            SetError(error, Format("Script %s has not finished compilation yet. Please wait until compilation of the "
                                   "script has finished and try again.",
                                   name));
        else if (info.state == kScriptStateAbstractOrInterface)
            SetError(error, info.isInterface
                                ? Format("Can't add script behaviour %s. The script can't be an interface!", name)
                                : Format("Can't add script behaviour %s. The script class can't be abstract!", name));
        else
            SetError(error, Format("Can't add script behaviour %s. The script needs to derive from MonoBehaviour!", name));
        return false;
    }
    // A usable state does not guarantee a class. AddComponentsRequiredByScript needs one, so a
    // null class has to stop here.
    if (info.scriptClass == nullptr)
    {
        SetError(error, Format("Can't add script behaviour '%s'. The script needs to derive from MonoBehaviour!", name));
        return false;
    }
    if (info.isGeneric)
    {
        SetError(error, Format("Can't add script behaviour '%s'. Generic MonoBehaviours are not supported.", name));
        return false;
    }
    return true;
}

// A component of a derived class counts as a match, so a requirement for a base class is met by a
// subclass. Null entries in the component list simply do not match.
bool HasComponentMatching(GameObject& gameObject, MonoClass* managedClass)
{
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
    {
        if (ObjectMatchesManagedClass(gameObject.GetComponentAtIndex(i), managedClass))
            return true;
    }
    return false;
}

// The script classes whose components are being added right now, each with its game object.
struct ScriptAddition
{
    const GameObject* gameObject;
    MonoClass* scriptClass;
};
// Works as a stack shared by nested adds, possibly on different game objects, which is why entries
// carry the game object. Example: A requires B and B requires A. Adding A pushes A and starts
// adding B; B finds A on the stack and skips it, so B is attached first and then A.
std::vector<ScriptAddition> gScriptAdditions;

// Scripts may require each other: a class already being added to the game object counts as there,
// else adding either would add the other again without end.
bool IsScriptClassBeingAdded(const GameObject& gameObject, MonoClass* managedClass)
{
    for (const ScriptAddition& addition : gScriptAdditions)
    {
        if (addition.gameObject == &gameObject &&
            (addition.scriptClass == managedClass || gScriptBridge->IsSubclassOf(addition.scriptClass, managedClass)))
            return true;
    }
    return false;
}

// Keeps one entry on gScriptAdditions for the lifetime of the scope, so early returns also remove
// it. The destructor pops the last entry whatever it is, so scopes must end in reverse order of
// their creation, as local variables do.
class ScriptAdditionScope
{
public:
    ScriptAdditionScope(const GameObject& gameObject, MonoClass* scriptClass)
    {
        gScriptAdditions.push_back({&gameObject, scriptClass});
    }
    ~ScriptAdditionScope() { gScriptAdditions.pop_back(); }
    // A copy would pop a second entry that it had not pushed.
    ScriptAdditionScope(const ScriptAdditionScope&) = delete;
    ScriptAdditionScope& operator=(const ScriptAdditionScope&) = delete;
};

// Adds the components that a script class requires; failures are logged and skipped. False when
// a new component's wake-up destroyed the game object.
bool AddComponentsRequiredByScript(GameObject& gameObject, MonoClass* scriptClass)
{
    const ObjectSurvivalCheck target(gameObject);
    const ScriptAdditionScope adding(gameObject, scriptClass);
    // GetRequiredTypes returns its own vector, which lives for the whole loop, so wake-up
    // callbacks cannot change the list being walked.
    for (const RequiredManagedType& type : gScriptBridge->GetRequiredTypes(scriptClass))
    {
        // Tested freshly for each type, because adding an earlier type may already have brought
        // this one in through its own requirements.
        if (HasComponentMatching(gameObject, type.managedClass) || IsScriptClassBeingAdded(gameObject, type.managedClass))
            continue;
        int classID = -1;
        MonoScript* script = nullptr;
        // The namespace is compared without regard to case. If the class name is not a registered
        // component class, classID stays -1 and the type is looked up as a script instead.
        if (strcasecmp(type.nameSpace.c_str(), "KorvuEngine") == 0)
        {
            const int engineClass = Object::ClassIDFromName(type.className.c_str());
            if (engineClass >= 0 && Object::IsClassDerivedFrom(engineClass, ClassID::Component))
                classID = engineClass;
        }
        if (classID < 0)
        {
            script = gScriptBridge->FindScriptForClass(type.managedClass);
            if (script == nullptr)
                continue;
            classID = ClassID::MonoBehaviour;
        }
        // The result is ignored on purpose: a failed requirement has been logged and does not
        // block the script. Only the loss of the game object ends the loop.
        AddRequiredClass(gameObject, classID, script);
        if (!target.Alive())
            return false;
    }
    return true;
}

GameObject& CreateGameObjectFromList(const std::string& name, int hideFlags, const char* firstName, va_list names)
{
    std::vector<const char*> list;
    if (firstName != nullptr)
    {
        // The variable arguments are read only after a non-null first name. The caller must end
        // them with a null const char pointer, since nothing else marks the end, and must call
        // va_end itself.
        list.push_back(firstName);
        while (const char* next = va_arg(names, const char*))
            list.push_back(next);
    }
    return CreateGameObjectWithComponents(name, hideFlags, list);
}

void LogMultipleDestruction(Object& object)
{
    ErrorStringObject("Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable "
                      "or OnDestroy.",
                      object.GetInstanceID());
}

Transform* GetTransformOf(GameObject& gameObject)
{
    return static_cast<Transform*>(gameObject.GetComponentOfClass(ClassID::Transform));
}

// Top down: the game object, then its children's game objects in child order. The children are
// read live, since the callbacks may destroy or move children. False when a callback tore the
// game object down meanwhile.
bool PrepareHierarchyForDestroy(GameObject& gameObject)
{
    const ObjectSurvivalCheck self(gameObject);
    // PrepareForDestroy can run callbacks that delete this game object, so the check must come
    // before the transform is fetched from it.
    gameObject.PrepareForDestroy();
    if (!self.Alive())
        return false;
    Transform* transform = GetTransformOf(gameObject);
    if (transform == nullptr)
        return true;
    for (int i = 0; i < transform->GetChildrenCount(); i++)
    {
        Transform* child = transform->GetChild(i);
        GameObject* childObject = child != nullptr ? child->GetGameObjectPtr() : nullptr;
        if (childObject != nullptr)
        {
            // The child's result is not needed: a child torn down by a callback ends only its own
            // branch. What matters to this loop is whether this game object, and with it the
            // transform being walked, still exists.
            PrepareHierarchyForDestroy(*childObject);
            if (!self.Alive())
                return false;
        }
    }
    return true;
}

// Bottom up: the children's game objects first, then the components in list order, then the game
// object itself.
void DeleteHierarchy(GameObject& gameObject)
{
    // The children must go first because they are reached through the transform, which is itself
    // one of the components deleted below.
    if (Transform* transform = GetTransformOf(gameObject))
    {
        for (int i = 0; i < transform->GetChildrenCount(); i++)
        {
            Transform* child = transform->GetChild(i);
            GameObject* childObject = child != nullptr ? child->GetGameObjectPtr() : nullptr;
            if (childObject != nullptr)
                DeleteHierarchy(*childObject);
        }
    }
    // The pointers are copied first so that the deleting loop does not depend on the game object's
    // list while its components disappear.
    std::vector<Component*> components;
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
    {
        if (Component* component = gameObject.GetComponentAtIndex(i))
            components.push_back(component);
    }
    for (Component* component : components)
        Object::DeleteObject(component);
    Object::DeleteObject(&gameObject);
}
} // namespace

// --- Scripting bridge ------------------------------------------------------------------------------

void SetComponentScriptBridge(ComponentScriptBridge* bridge)
{
    gScriptBridge = bridge;
}

ComponentScriptBridge* GetComponentScriptBridge()
{
    return gScriptBridge;
}

// --- Tables ------------------------------------------------------------------------------------------

const std::set<int>& GetRequiredComponents(int classID)
{
    // Gives classes without an entry something to return a reference to. References into the
    // tables themselves end with the next rebuild, so a caller that runs other code meanwhile
    // should copy the set.
    static const std::set<int> none;
    const ComponentTables& tables = BuiltTables();
    auto it = tables.required.find(classID);
    return it != tables.required.end() ? it->second : none;
}

bool AllowsMultipleComponents(int classID)
{
    const ComponentTables& tables = BuiltTables();
    // Looks up the exact class ID, so a class derived from a listed one has to be listed itself to
    // allow several.
    auto it = tables.multiple.find(classID);
    return it != tables.multiple.end() && it->second;
}

void RebuildComponentRequirementTables(const std::vector<ComponentRequirementRow>& extraRows,
                                       const std::vector<const char*>& extraMultipleClasses)
{
    ComponentTables& tables = Tables();
    // The reset also clears built and the earlier extras, so it has to come before the new extras
    // are stored. Extras from an earlier call do not accumulate.
    tables = ComponentTables();
    tables.extraRows = extraRows;
    tables.extraMultiple = extraMultipleClasses;
}

// --- Adding ----------------------------------------------------------------------------------------

Component* AddComponent(GameObject& gameObject, int classID, MonoScript* script, std::string* error)
{
    // Comes first so that the later steps can rely on a component class. The order of the
    // remaining steps matters too: required components are attached before the requested one, and
    // they stay attached if a later step refuses.
    if (!Object::IsClassDerivedFrom(classID, ClassID::Component))
    {
        SetError(error, Format("Can't add component because '%s' is not derived from Component.", ClassName(classID)));
        return nullptr;
    }
    // Derived components count as well, while the exception is looked up for exactly this class. A
    // second AudioSource passes because it is listed; a second Camera is refused.
    if (gameObject.CountDerivedComponents(classID) != 0 && !AllowsMultipleComponents(classID))
    {
        SetError(error, Format("Can't add component '%s' to %s because such a component is already added to the "
                               "game object!",
                               ClassName(classID), gameObject.GetName()));
        return nullptr;
    }

    // A copy: adding a required class may rebuild nothing, but the set must not move under us.
    // AddRequiredClass fails as well when a new component's wake-up destroyed the game object.
    const std::set<int> required = GetRequiredComponents(classID);
    // Recursion handles chains. On an empty game object, ConstantForce asks for Rigidbody, whose
    // own add asks for Transform, so they are attached in the order Transform, Rigidbody,
    // ConstantForce. The count is taken per step because an earlier addition may already cover a
    // later entry.
    for (int requiredClassID : required)
    {
        if (gameObject.CountDerivedComponents(requiredClassID) != 0)
            continue;
        if (!AddRequiredClass(gameObject, requiredClassID, nullptr))
            return nullptr;
    }

    if (classID == ClassID::MonoBehaviour)
    {
        ScriptAddInfo info;
        // The script is checked before its required types are added, so an unusable script brings
        // no such components with it. The check also supplies the class that the next call needs.
        if (!CheckScriptForAdding(script, error, info))
            return nullptr;
        if (!AddComponentsRequiredByScript(gameObject, info.scriptClass))
        {
            SetError(error, Format("Can't add script behaviour %s because its game object was destroyed while the "
                                   "components it requires were added.",
                                   info.name.c_str()));
            return nullptr;
        }
    }

    // Reached only by direct requests for an abstract class, since AddRequiredClass refuses
    // required ones before calling AddComponent.
    if (IsAbstractClass(classID))
    {
        SetError(error, Format("Cannot add component of type '%s' because it is abstract. Add component of type that "
                               "is derived from '%s' instead.",
                               ClassName(classID), ClassName(classID)));
        return nullptr;
    }
    return CreateAndAttachComponent(gameObject, classID, script, error);
}

Component* AddComponentByName(GameObject& gameObject, const char* name, std::string* error)
{
    // A null name becomes empty text because the comparison, the lookups and the messages all need
    // a string.
    if (name == nullptr)
        name = "";
    static const char kPrefix[] = "KorvuEngine.";
    // The size minus one leaves out the terminating zero, so 12 characters are compared and
    // skipped: "KorvuEngine.Camera" becomes "Camera". The shortened name is used for the script
    // lookup too.
    if (strncmp(name, kPrefix, sizeof(kPrefix) - 1) == 0)
        name += sizeof(kPrefix) - 1;

    const int classID = Object::ClassIDFromName(name);
    // Engine components win over scripts of the same name. A registered class that is not a
    // component does not end the search, so a script with that name can still be found.
    if (classID >= 0 && Object::IsClassDerivedFrom(classID, ClassID::Component))
        return AddComponent(gameObject, classID, nullptr, error);
    if (gScriptBridge != nullptr)
    {
        if (MonoScript* script = gScriptBridge->FindScriptByClassName(name))
            return AddComponent(gameObject, ClassID::MonoBehaviour, script, error);
    }
    // Both lookups have failed here; the class ID tells an unknown name from a known class that
    // cannot be attached.
    if (classID < 0)
        SetError(error, Format("Can't add component because class '%s' doesn't exist!", name));
    else
        SetError(error, Format("Can't add component because '%s' is not derived from Component.", name));
    return nullptr;
}

void AddComponentsByNameList(GameObject& gameObject, const std::vector<const char*>& names)
{
    for (const char* name : names)
    {
        // A new string for each name keeps one failure's text out of the next message.
        std::string error;
        if (AddComponentByName(gameObject, name, &error) == nullptr)
            ErrorStringObject(error, gameObject.GetInstanceID());
    }
}

void AddComponentsByName(GameObject& gameObject, const char* firstName, ...)
{
    if (firstName == nullptr)
        return;
    std::vector<const char*> names{firstName};
    va_list args;
    va_start(args, firstName);
    while (const char* next = va_arg(args, const char*))
        names.push_back(next);
    va_end(args);
    AddComponentsByNameList(gameObject, names);
}

// Takes a component from creation to wake-up in a fixed order: reset, attach, set the script,
// reset again, then AfterLoad. AddComponent calls it once its rules have passed; direct callers
// must make sure of those rules themselves.
Component* CreateAndAttachComponent(GameObject& gameObject, int classID, MonoScript* script, std::string* error)
{
    Object* object = Object::CreateByClassID(classID);
    if (object != nullptr && !object->IsDerivedFrom(ClassID::Component))
    {
        // Only components can be attached; anything else is not kept.
        Object::DeleteObject(object);
        object = nullptr;
    }
    if (object == nullptr)
    {
        SetError(error, Format("Can't add component because the component '%s' can't be produced.", ClassName(classID)));
        return nullptr;
    }
    Component* component = static_cast<Component*>(object);
    // Its wake-up calls may destroy the component (or its game object, and it with it).
    const ObjectSurvivalCheck added(*component);
    component->Reset();
    gameObject.AddComponentInternal(component);
    // Attaching may already have destroyed the component, so it must not be touched before this
    // test. The second test below covers the calls made inside this block.
    if (added.Alive())
    {
        // The script is set before the second Reset and AfterLoad, so that both run with it in
        // place.
        if (script != nullptr && gScriptBridge != nullptr && IsScriptComponentClass(classID))
            gScriptBridge->SetScript(*component, script);
        component->Reset();
        component->ResetFromContext();
        component->AfterLoad(kAfterLoadInstantiate);
    }
    if (!added.Alive())
    {
        SetError(error, Format("The component '%s' was destroyed while it was added.", ClassName(classID)));
        return nullptr;
    }
    return component;
}

Component* AddComponentToGameObject(GameObject& gameObject, int classID)
{
    std::string error;
    Component* component = CreateAndAttachComponent(gameObject, classID, nullptr, &error);
    if (component == nullptr)
        ErrorStringObject(error, gameObject.GetInstanceID());
    return component;
}

GameObject& CreateGameObjectWithComponents(const std::string& name, int hideFlags,
                                           const std::vector<const char*>& componentNames)
{
    GameObject* gameObject = static_cast<GameObject*>(Object::CreateByClassID(ClassID::GameObject));
    if (hideFlags != 0)
        gameObject->SetHideFlags(hideFlags);
    gameObject->Reset();
    gameObject->SetName(name.c_str());
    gameObject->AfterLoad(kAfterLoadInstantiate);
    // Activation comes before the components are added, so they are attached to a game object that
    // is already active. A name that fails is logged, and the game object is returned without that
    // component.
    gameObject->Activate();
    AddComponentsByNameList(*gameObject, componentNames);
    return *gameObject;
}

GameObject& CreateGameObject(const std::string& name, const char* firstComponentName, ...)
{
    va_list args;
    // va_start and va_end must be paired within one function, so the helper only reads the list
    // and leaves the closing to this one.
    va_start(args, firstComponentName);
    GameObject& gameObject = CreateGameObjectFromList(name, 0, firstComponentName, args);
    va_end(args);
    return gameObject;
}

GameObject& CreateGameObjectWithHideFlags(const std::string& name, int hideFlags, const char* firstComponentName, ...)
{
    va_list args;
    va_start(args, firstComponentName);
    GameObject& gameObject = CreateGameObjectFromList(name, hideFlags, firstComponentName, args);
    va_end(args);
    return gameObject;
}

void ResetAndAwakeObject(Object& object)
{
    object.Reset();
    object.ResetFromContext();
    // Uses the default load mode, unlike the creation paths above, which pass
    // kAfterLoadInstantiate.
    object.AfterLoad(kAfterLoadDefault);
}

// --- Names and managed classes -----------------------------------------------------------------------

std::string GetComponentDisplayName(Component& component)
{
    if (gScriptBridge != nullptr && component.IsDerivedFrom(ClassID::MonoBehaviour))
    {
        if (MonoScript* script = gScriptBridge->GetScript(component))
            return gScriptBridge->DescribeScript(script).name + " (Script)";
    }
    return component.GetClassName();
}

std::string ObjectToString(Object* object)
{
    if (object == nullptr)
        return "null";
    std::string typeName;
    if (gScriptBridge != nullptr && object->IsDerivedFrom(ClassID::MonoBehaviour))
    {
        if (MonoClass* scriptClass = gScriptBridge->GetScriptClass(*static_cast<Component*>(object)))
            typeName = gScriptBridge->GetClassFullName(scriptClass);
    }
    // Also covers script components whose class cannot be resolved; they are shown under their
    // engine class name.
    if (typeName.empty())
        typeName = "KorvuEngine." + object->GetClassName();
    return Format("%s (%s)", object->GetName(), typeName.c_str());
}

Component* GetComponentOfClassOrScript(GameObject& gameObject, int classID, MonoClass* scriptClass)
{
    // Only the exact MonoBehaviour ID takes the script search, because scripts share that ID and
    // need their managed class to tell them apart.
    if (classID != ClassID::MonoBehaviour)
        return gameObject.GetComponentOfClass(classID);
    if (scriptClass == nullptr || gScriptBridge == nullptr)
        return nullptr;
    for (int i = 0; i < gameObject.GetComponentCount(); i++)
    {
        if (!IsScriptComponentClass(gameObject.GetComponentClassIDAtIndex(i)))
            continue;
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component == nullptr)
            continue;
        // Compares the class of the live managed instance, not the class of the script as
        // ObjectMatchesManagedClass does. A component without an instance is passed over.
        MonoClass* instanceClass = gScriptBridge->GetInstanceClass(*component);
        if (instanceClass != nullptr &&
            (instanceClass == scriptClass || gScriptBridge->IsSubclassOf(instanceClass, scriptClass)))
            return component;
    }
    return nullptr;
}

bool ObjectMatchesManagedClass(Object* object, MonoClass* managedClass)
{
    if (object == nullptr || managedClass == nullptr || gScriptBridge == nullptr)
        return false;
    // Script components take their class from their script, since their engine class ID would be
    // the same for different scripts. Other objects are mapped from their class ID.
    MonoClass* objectClass = object->IsDerivedFrom(ClassID::MonoBehaviour)
                                 ? gScriptBridge->GetScriptClass(*static_cast<Component*>(object))
                                 : gScriptBridge->GetManagedClassOfClassID(object->GetClassID());
    if (objectClass == nullptr)
        return false;
    return objectClass == managedClass || gScriptBridge->IsSubclassOf(objectClass, managedClass);
}

// --- Removing and destroying ----------------------------------------------------------------------

bool CanRemoveComponent(Component& component, std::string* error)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    if (gameObject == nullptr || gameObject->GetComponentIndex(&component) < 0)
        return false;
    if (component.IsDerivedFrom(ClassID::Transform))
    {
        SetError(error, "Can't destroy Transform component. If you want to destroy the game object please call "
                        "'Destroy' on the game object instead. Destroying the transform component is not allowed.");
        return false;
    }

    const int classID = component.GetClassID();
    const bool isScript = component.IsDerivedFrom(ClassID::MonoBehaviour);
    MonoClass* scriptClass =
        isScript && gScriptBridge != nullptr ? gScriptBridge->GetScriptClass(component) : nullptr;

    // Counts components of the same kind, including the component itself, since the loop walks the
    // whole list. One therefore means that it is the last of its kind.
    int sameKind = 0;
    std::string dependents;
    auto addDependent = [&dependents](const std::string& name) {
        if (!dependents.empty())
            dependents += ", ";
        dependents += name;
    };
    for (int i = 0; i < gameObject->GetComponentCount(); i++)
    {
        Component* other = gameObject->GetComponentAtIndex(i);
        if (other == nullptr)
            continue;
        const int otherClassID = other->GetClassID();
        if (GetRequiredComponents(otherClassID).count(classID) != 0)
            addDependent(other->GetClassName());
        else if (other->IsDerivedFrom(ClassID::MonoBehaviour))
        {
            MonoClass* otherScriptClass = gScriptBridge != nullptr ? gScriptBridge->GetScriptClass(*other) : nullptr;
            // A script without a class can neither declare requirements nor count as the same
            // kind, which also keeps two unresolved scripts from matching through null.
            if (otherScriptClass == nullptr)
                continue;
            for (const RequiredManagedType& type : gScriptBridge->GetRequiredTypes(otherScriptClass))
            {
                if (ObjectMatchesManagedClass(&component, type.managedClass))
                    addDependent(gScriptBridge->GetClassName(otherScriptClass) + " (Script)");
            }
            // Scripts are compared by script class and do not reach the class ID comparison below,
            // where two unrelated scripts would count as the same kind.
            if (otherScriptClass == scriptClass)
                sameKind++;
        }
        else if (otherClassID == classID)
            sameKind++;
    }

    // Dependents block the removal only when no other component of the same kind remains. A
    // Rigidbody beside a ConstantForce gives the dependent "ConstantForce" and a count of 1, so it
    // is refused; with a count of 2 the removal would be allowed.
    if (!dependents.empty() && sameKind <= 1)
    {
        SetError(error, Format("Can't remove %s because %s depends on it", GetComponentDisplayName(component).c_str(),
                               dependents.c_str()));
        return false;
    }
    // Clears text left over from an earlier call, so a caller that reuses the string does not
    // mistake it for a refusal.
    if (error != nullptr)
        error->clear();
    return true;
}

void DestroyGameObjectHierarchy(GameObject& gameObject)
{
    // False means that a callback has already destroyed the game object, so nothing of it may be
    // touched.
    if (!PrepareHierarchyForDestroy(gameObject))
        return;
    // The transform is fetched only now because the callbacks may have changed it. Only the top of
    // the hierarchy is detached; the descendants are deleted along with their parents.
    if (Transform* transform = GetTransformOf(gameObject))
        transform->RemoveFromParent();
    DeleteHierarchy(gameObject);
}

void DestroyObjectImmediately(Object* object, bool skipDependencyCheck)
{
    // Tested before the null check, so even a null object is reported during such callbacks, with
    // 0 as its ID.
    if (IsImmediateDestructionForbidden())
    {
        ErrorStringObject("Destroying object immediately is not permitted during physics trigger and contact "
                          "callbacks. You must use Destroy instead.",
                          object != nullptr ? object->GetInstanceID() : 0);
        return;
    }
    if (object == nullptr)
        return;

    if (!object->IsDerivedFrom(ClassID::Component))
    {
        if (!object->IsDerivedFrom(ClassID::GameObject))
        {
            Object::DeleteObject(object);
            return;
        }
        GameObject& gameObject = *static_cast<GameObject*>(object);
        // Catches a callback that destroys a game object whose destruction is already running;
        // going on would run its teardown a second time.
        if (gameObject.IsBeingDestroyed())
        {
            LogMultipleDestruction(gameObject);
            return;
        }
        DestroyGameObjectHierarchy(gameObject);
        return;
    }

    Component& component = *static_cast<Component*>(object);
    if (gScriptBridge != nullptr && component.IsDerivedFrom(ClassID::MonoBehaviour) &&
        gScriptBridge->IsScriptBeingDestroyed(component))
    {
        LogMultipleDestruction(component);
        return;
    }
    GameObject* gameObject = component.GetGameObjectPtr();
    // A component without a game object has no list to leave and nothing to deactivate from, and
    // the dependency rules do not apply to it, so it gets just its callback before deletion.
    if (gameObject == nullptr)
    {
        component.BeforeGameObjectDestroyed();
        Object::DeleteObject(&component);
        return;
    }
    if (gameObject->IsBeingDestroyed())
    {
        LogMultipleDestruction(component);
        return;
    }
    // Skipping this check also skips the refusal to remove a Transform, because that rule is part
    // of CanRemoveComponent.
    if (!skipDependencyCheck)
    {
        std::string error;
        if (!CanRemoveComponent(component, &error))
        {
            ErrorStringObject(error, component.GetInstanceID());
            return;
        }
    }

    // The callbacks may destroy the component; it is then looked up by its ID again.
    const InstanceID instanceID = component.GetInstanceID();
    if (gameObject->IsActive())
    {
        component.Deactivate(2);
        // Only the address is compared, so the component is not read if it is gone. A different
        // result means that a callback has finished the destruction and nothing is left to do.
        if (Object::FindByInstanceID(instanceID) != &component)
            return;
    }
    component.BeforeGameObjectDestroyed();
    if (Object::FindByInstanceID(instanceID) != &component)
        return;

    // The callbacks may also have detached the component or destroyed its game object.
    gameObject = component.GetGameObjectPtr();
    // The index is looked up after the callbacks, since they may have changed the list and an
    // earlier index could name another component.
    const int index = gameObject != nullptr ? gameObject->GetComponentIndex(&component) : -1;
    if (index < 0)
        ErrorStringObject("Component Removing internal failure", instanceID);
    else
        gameObject->RemoveComponentAtIndex(index);
    // Deletion follows removal from the list, so the game object no longer refers to the
    // component. It also takes place when the component was not found in a list, after the error
    // is logged.
    Object::DeleteObject(&component);
}

namespace
{
void DestroyDelayedCallback(Object* object, void*)
{
    // The rules are applied when the call fires, not when it was queued, so a dependency removed
    // in the meantime no longer blocks it. A null object is accepted here because
    // DestroyObjectImmediately handles it.
    DestroyObjectImmediately(object, false);
}
} // namespace

void DestroyObjectDelayed(Object* object, float delay)
{
    if (object == nullptr)
        return;
    DelayedCallManager* manager = GetDelayedCallManager();
    // Without the manager the request is reported and dropped; the object is not destroyed at once
    // instead.
    if (manager == nullptr)
    {
        AssertString("DestroyObjectDelayed needs the DelayedCallManager");
        return;
    }
    manager->AddDelayedCall(&DestroyDelayedCallback, PPtr<Object>(object), delay, nullptr, 0.0f, nullptr,
                            DelayedCallManager::kRunDynamicAndFixed);
}
