#pragma once
// The checked path that adds components to game objects (the requirement and single-instance
// rules), game-object creation by component names, and the removal of components and destruction
// of objects. Main thread only.

#include <set>
#include <string>
#include <vector>

class Component;
class GameObject;
class MonoScript;
class Object;
struct MonoClass;

// --- Script components -------------------------------------------------------------------------
// What the component rules need of the scripting bridge. The bridge installs an implementation
// once scripts exist; without one, script components cannot be added and scripts declare no
// required types.

// Script states that the add checks distinguish (0 is a usable script).
enum ComponentScriptState
{
    kScriptStateUsable = 0,
    kScriptStateNotCompiled = -1,
    kScriptStateClassNameMismatch = 4,
    kScriptStateAbstractOrInterface = 5,
};

// What the add checks read of a script.
struct ScriptAddInfo
{
    std::string name;            // the script's name
    int state = kScriptStateUsable;
    bool isEditorScript = false; // lives in an "Editor" folder
    bool isInterface = false;    // its class is an interface
    MonoClass* scriptClass = nullptr;
    bool isGeneric = false;      // its class is generic
};

// A managed type that a script class declares as required.
struct RequiredManagedType
{
    MonoClass* managedClass = nullptr;
    std::string nameSpace;
    std::string className;
};

class ComponentScriptBridge
{
public:
    virtual ~ComponentScriptBridge() = default;
    virtual ScriptAddInfo DescribeScript(MonoScript* script) = 0;
    // The script whose class has this name, or null.
    virtual MonoScript* FindScriptByClassName(const std::string& className) = 0;
    // The script whose class is this managed class, or null.
    virtual MonoScript* FindScriptForClass(MonoClass* managedClass) = 0;
    // The types the script class declares as required components.
    virtual std::vector<RequiredManagedType> GetRequiredTypes(MonoClass* scriptClass) = 0;
    // Sets / reads the script of a script component (class 114 or derived).
    virtual void SetScript(Component& scriptComponent, MonoScript* script) = 0;
    virtual MonoScript* GetScript(Component& scriptComponent) = 0;
    // The script class of a script component, or null.
    virtual MonoClass* GetScriptClass(Component& scriptComponent) = 0;
    // The class of the managed instance of a script component, or null.
    virtual MonoClass* GetInstanceClass(Component& scriptComponent) = 0;
    virtual bool IsScriptBeingDestroyed(Component& scriptComponent) = 0;
    // The managed class declared for an engine class ID, or null.
    virtual MonoClass* GetManagedClassOfClassID(int classID) = 0;
    virtual bool IsSubclassOf(MonoClass* klass, MonoClass* baseClass) = 0;
    // The full name ("Namespace.Name", or "Name" without a namespace) and the short name.
    virtual std::string GetClassFullName(MonoClass* klass) = 0;
    virtual std::string GetClassName(MonoClass* klass) = 0;
};
// Installs the bridge (null removes it); the caller keeps ownership.
void SetComponentScriptBridge(ComponentScriptBridge* bridge);
ComponentScriptBridge* GetComponentScriptBridge();

// --- Requirement and single-instance tables --------------------------------------------------

// One row of the requirement table: the requiring class (and every class derived from it)
// requires the required class. Classes are named as registered.
struct ComponentRequirementRow
{
    const char* requiringClass;
    const char* requiredClass;
};

// The sorted set of classes a class requires (empty when none). Builds the tables on first use.
const std::set<int>& GetRequiredComponents(int classID);
// True when a game object may hold several components of exactly this class.
bool AllowsMultipleComponents(int classID);
// Drops the built tables so that the next use builds them again from the engine's rows plus the
// given extra rows and extra multiple-instance classes (names of registered classes). Used after
// classes were registered late, for example by tests.
void RebuildComponentRequirementTables(const std::vector<ComponentRequirementRow>& extraRows = {},
                                       const std::vector<const char*>& extraMultipleClasses = {});

// --- Adding ------------------------------------------------------------------------------------
// Every operation that can fail takes an optional error text; a failure stores its message there.

// Adds a component of the class (with its script for class 114) after the component rules:
// components only, one per game object unless the class allows several, required classes added
// first, no abstract classes, usable scripts only. Null on refusal.
Component* AddComponent(GameObject& gameObject, int classID, MonoScript* script = nullptr,
                        std::string* error = nullptr);
// Adds by class name ("KorvuEngine." prefix allowed) or by script class name.
Component* AddComponentByName(GameObject& gameObject, const char* name, std::string* error = nullptr);
// AddComponentByName for each name in order (null-terminated list after the first); failures are
// logged and the next name is still tried. A null first name does nothing.
void AddComponentsByName(GameObject& gameObject, const char* firstName, ...);
void AddComponentsByNameList(GameObject& gameObject, const std::vector<const char*>& names);
// Creates, resets and attaches a component without any rule check.
Component* CreateAndAttachComponent(GameObject& gameObject, int classID, MonoScript* script = nullptr,
                                     std::string* error = nullptr);
// The plain creation step of the repair after loading (adds a missing Transform): the error is
// logged with the game object.
Component* AddComponentToGameObject(GameObject& gameObject, int classID);

// A new, active game object with the named components (null-terminated list after the name;
// the first component name may be null).
GameObject& CreateGameObject(const std::string& name, const char* firstComponentName, ...);
GameObject& CreateGameObjectWithHideFlags(const std::string& name, int hideFlags, const char* firstComponentName,
                                          ...);
GameObject& CreateGameObjectWithComponents(const std::string& name, int hideFlags,
                                           const std::vector<const char*>& componentNames);

// Reset, ResetFromContext, then AfterLoad with load mode 0.
void ResetAndAwakeObject(Object& object);

// "Name (Script)" for a script component whose script resolves, else the class name.
std::string GetComponentDisplayName(Component& component);
// "Name (KorvuEngine.Class)", "Name (Script.Class.FullName)" for script components, "null".
std::string ObjectToString(Object* object);
// The first component of the class; for class 114, the first script component whose instance's
// class is the script class or derives from it (null without a script class).
Component* GetComponentOfClassOrScript(GameObject& gameObject, int classID, MonoClass* scriptClass);
// The object's managed class equals or derives from the given class; false when either is missing.
bool ObjectMatchesManagedClass(Object* object, MonoClass* managedClass);

// --- Removing and destroying ---------------------------------------------------------------------

// Destroys an asset, a game object with its hierarchy, or a component after CanRemoveComponent
// (unless skipDependencyCheck). Refused while immediate destruction is forbidden and for objects
// already being destroyed; refusals are logged.
void DestroyObjectImmediately(Object* object, bool skipDependencyCheck = false);
// False when the component is not on a game object, is the transform, or is the only one of its
// kind that another component of the game object requires.
bool CanRemoveComponent(Component& component, std::string* error);
// Prepares the hierarchy top-down (flag, deactivate, pre-destroy calls), detaches it from its
// parent and deletes it bottom-up.
void DestroyGameObjectHierarchy(GameObject& gameObject);
// Queues DestroyObjectImmediately (with the dependency check) as a delayed call after delay
// seconds (mode 3). A null object does nothing.
void DestroyObjectDelayed(Object* object, float delay = 0.0f);
