/*
 * Starts the managed runtime, loads the script assemblies and resolves the managed classes and
 * methods that native code uses, then offers searches and calls on top of them. CreateRootDomain
 * has to succeed first; a MonoManager then publishes empty class tables when constructed, and its
 * AfterLoad chooses the assemblies and passes them to LoadAssemblies, which fills the images, the
 * class-ID tables and the common slots in that order. The free functions further down reach these
 * through the manager's slot. Calls into managed code log a thrown exception and return null, so a
 * null result alone does not tell failure from a method that returned nothing.
 */
#include "Runtime/Mono/MonoManager.h"

#include <cstdlib>
#include <cstring>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Runtime/Export/BindingLayouts.h"
#include "Runtime/Export/RegisterAllInternalCalls.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/MonoComponentScriptBridge.h"
#include "Runtime/Mono/MonoScriptingService.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(MonoManager)
IMPLEMENT_OBJECT_SERIALIZE(MonoManager)

MonoClass* const* gManagedClassByClassID = nullptr;
// Both pointers lead into vectors owned by the manager that last rebuilt its tables, and are
// indexed by class ID. They are null without a manager, an entry may be null, and every rebuild
// can move the storage, so do not keep a copy of the pointer across a load.
MonoVTable* const* gManagedVTableByClassID = nullptr;

namespace
{
// Passed as the namespace argument of the class lookups; managed names are matched exactly,
// including case.
const char* const kEngineNamespace = "KorvuEngine";
const char* const kRootDomainName = "Korvu Root Domain";
// The runtime version the game's assemblies were built against; this runtime serves it with its
// current profile.
const char* const kRuntimeVersion = "v2.0.50727";
// The host's separator of the runtime's assembly search path.
const char kAssemblyPathSeparator = ':';

// Where the system installation keeps the runtime's class libraries and configuration, for data
// folders that do not ship their own.
const char* const kSystemAssemblyRoot = "/usr/lib";
// Joined with "mono/config" in the same way as a shipped configuration folder, this gives
// /etc/mono/config.
const char* const kSystemConfigRoot = "/etc";

// Written by CreateRootDomain and read by IsPlatformAssembly, which the runtime calls back later.
// The folders are stored absolute so that they compare equal to absolute image folders whatever
// form either was given in.
std::vector<std::string> gAbsoluteAssemblyFolders;

// Runtime callback that answers whether an image lies directly in one of the assembly folders. The
// comparison is of whole folder names, so with "/game/Managed" listed, "/game/Managed/A.dll" gives
// true while "/game/Managed/sub/A.dll" gives false.
mono_bool IsPlatformAssembly(const char* imagePath)
{
    std::string path = imagePath != nullptr ? imagePath : "";
    // Paths may use either slash; they are unified before the search for the last one, or a
    // backslash path would seem to have no folder.
    for (char& c : path)
        if (c == '\\')
            c = '/';
    // A bare file name has no slash and leaves the folder empty, which also keeps the absolute
    // path empty and so makes the answer false instead of matching the current directory.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string absolute = folder.empty() ? std::string() : MakeAbsolutePath(folder);
    bool platform = false;
    for (const std::string& assemblyFolder : gAbsoluteAssemblyFolders)
        platform |= !absolute.empty() && absolute == assemblyFolder;
    PrintLog(platform ? "Platform assembly: %s (this message is harmless)\n"
                      : "Non platform assembly: %s (this message is harmless)\n",
             imagePath != nullptr ? imagePath : "");
    return platform;
}

// A debugger may be attached while the player waits; without a display nobody can answer a
// dialog, so the player only says so and goes on.
void GiveChanceToAttachDebugger()
{
    // Strictly opt-in: the variable only has to exist, its value is not looked at.
    if (getenv("KORVU_GIVE_CHANCE_TO_ATTACH_DEBUGGER") == nullptr)
        return;
    const char* display = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display, so either DISPLAY or WAYLAND_DISPLAY
    // must hold some text.
    bool hasDisplay = (display != nullptr && display[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
    if (!hasDisplay)
    {
        LogString("You can attach a debugger now if you want (no display: not waiting)");
        return;
    }
    // Without a dialog facility yet, the question goes to the log and the player waits briefly.
    LogString("You can attach a debugger now if you want");
}

// Recipe for filling one common slot. LookupCommonClasses reads the kind to choose the lookup and
// the other fields as its arguments.
struct CommonEntry
{
    // The kind also decides what the slot's untyped pointer is: kEngineMethod stores a MonoMethod,
    // the other filled kinds store a MonoClass. Reading a slot through the wrong accessor would
    // reinterpret the pointer without any check.
    enum Kind
    {
        kEngineClass,   // "KorvuEngine" class of the engine image
        kCorlibClass,   // class of the core library (namespace given)
        kEngineMethod,  // static method of a "KorvuEngine" class found in any image
        kClassTable,    // the managed class of MonoBehaviour
        kEnumClass,     // the core library's enum base
        kNone,          // nothing fills it
    };
    Kind kind;
    // The class name in every kind, including kEngineMethod, where the method name is in the next
    // field. kClassTable and kEnumClass do not use it for their lookup.
    const char* name;
    const char* extra; // namespace, or the method name
    // Decides only whether a failed lookup is logged. The slot becomes null either way and loading
    // goes on, so users of an optional slot must test it.
    bool required;
};

// Indexed by slot number, so the order has to follow the common slot enumeration exactly:
// inserting a row here without the matching enumerator shifts every later class and method by one.
// A row left out at the end would be zero-filled, which reads as an engine class with a null name.
// An empty slot is therefore written out as kNone to hold its place.
const CommonEntry kCommonEntries[kCommonSlotCount] = {
    {CommonEntry::kClassTable, "MonoBehaviour", nullptr, false},
    {CommonEntry::kEngineClass, "Component", nullptr, true},
    {CommonEntry::kEngineClass, "ScriptableObject", nullptr, true},
    {CommonEntry::kEngineClass, "Vector2", nullptr, true},
    {CommonEntry::kEngineClass, "Vector3", nullptr, true},
    {CommonEntry::kEngineClass, "Vector4", nullptr, true},
    {CommonEntry::kEngineClass, "Rect", nullptr, true},
    {CommonEntry::kEngineClass, "Quaternion", nullptr, true},
    {CommonEntry::kEngineClass, "Matrix4x4", nullptr, true},
    {CommonEntry::kEngineClass, "Resolution", nullptr, true},
    {CommonEntry::kEngineClass, "Particle", nullptr, true},
    {CommonEntry::kEngineClass, "Color", nullptr, true},
    {CommonEntry::kEngineClass, "Color32", nullptr, true},
    {CommonEntry::kEngineClass, "RaycastHit", nullptr, false},
    {CommonEntry::kEngineClass, "AnimationState", nullptr, false},
    {CommonEntry::kEngineClass, "Collider", nullptr, false},
    {CommonEntry::kEngineClass, "Camera", nullptr, true},
    {CommonEntry::kEngineClass, "RenderTexture", nullptr, true},
    {CommonEntry::kEngineClass, "LayerMask", nullptr, true},
    {CommonEntry::kEngineClass, "SerializeField", nullptr, true},
    {CommonEntry::kEnumClass, "Enum", nullptr, false},
    {CommonEntry::kCorlibClass, "IEnumerator", "System.Collections", false},
    {CommonEntry::kCorlibClass, "UInt16", "System", false},
    {CommonEntry::kCorlibClass, "UInt32", "System", false},
    {CommonEntry::kCorlibClass, "Int16", "System", false},
    {CommonEntry::kCorlibClass, "Int32", "System", false},
    {CommonEntry::kCorlibClass, "Byte", "System", false},
    {CommonEntry::kCorlibClass, "String", "System", false},
    {CommonEntry::kCorlibClass, "Single", "System", false},
    {CommonEntry::kCorlibClass, "Double", "System", false},
    {CommonEntry::kEngineClass, "WaitForSeconds", nullptr, true},
    {CommonEntry::kEngineClass, "WaitForFixedUpdate", nullptr, true},
    {CommonEntry::kEngineClass, "WaitForEndOfFrame", nullptr, true},
    {CommonEntry::kEngineClass, "WWW", nullptr, false},
    {CommonEntry::kNone, nullptr, nullptr, false},
    {CommonEntry::kEngineClass, "Mesh", nullptr, false},
    {CommonEntry::kEngineClass, "Coroutine", nullptr, true},
    {CommonEntry::kEngineClass, "Collision", nullptr, false},
    {CommonEntry::kEngineClass, "ContactPoint", nullptr, false},
    {CommonEntry::kEngineClass, "ControllerColliderHit", nullptr, false},
    {CommonEntry::kEngineClass, "Event", nullptr, true},
    {CommonEntry::kEngineClass, "Object", nullptr, true},
    {CommonEntry::kEngineClass, "HideInInspector", nullptr, true},
    {CommonEntry::kEngineClass, "SerializePrivateVariables", nullptr, true},
    {CommonEntry::kEngineClass, "RPC", nullptr, false},
    {CommonEntry::kEngineClass, "HostData", nullptr, false},
    {CommonEntry::kEngineClass, "BitStream", nullptr, false},
    {CommonEntry::kEngineClass, "NetworkPlayer", nullptr, false},
    {CommonEntry::kEngineClass, "NetworkViewID", nullptr, false},
    {CommonEntry::kEngineClass, "NetworkMessageInfo", nullptr, false},
    {CommonEntry::kEngineClass, "GUIStyle", nullptr, true},
    {CommonEntry::kEngineClass, "AnimationCurve", nullptr, true},
    {CommonEntry::kEngineClass, "Keyframe", nullptr, true},
    {CommonEntry::kEngineClass, "BoneWeight", nullptr, true},
    {CommonEntry::kEngineMethod, "SetupCoroutine", "InvokeMember", true},
    {CommonEntry::kEngineMethod, "SetupCoroutine", "InvokeStatic", true},
    {CommonEntry::kEngineMethod, "AttributeHelperEngine", "GetRequiredComponents", true},
    {CommonEntry::kEngineMethod, "AttributeHelperEngine", "CheckIsEditorScript", true},
    {CommonEntry::kEngineMethod, "StackTraceUtility", "ExtractStackTrace", true},
    {CommonEntry::kEngineMethod, "StackTraceUtility", "ExtractStringFromExceptionInternal", true},
    {CommonEntry::kEngineMethod, "StackTraceUtility", "PostprocessStacktrace", true},
    {CommonEntry::kEngineMethod, "GUIUtility", "BeginGUI", false},
    {CommonEntry::kEngineMethod, "GUIUtility", "EndGUI", false},
    {CommonEntry::kEngineMethod, "GUIUtility", "BeginTabControlSearch", false},
    {CommonEntry::kEngineMethod, "GUIUtility", "EndTabControlSearch", false},
    {CommonEntry::kEngineMethod, "GUIUtility", "Internal_GetKeyboardControl", true},
    {CommonEntry::kEngineMethod, "GUIUtility", "Internal_SetKeyboardControl", true},
    {CommonEntry::kEngineMethod, "GUI", "BeginWindows", false},
    {CommonEntry::kEngineMethod, "GUI", "EndWindows", false},
    {CommonEntry::kEngineMethod, "Terrain", "CullAllTerrains", false},
    {CommonEntry::kEngineMethod, "Terrain", "CullAllTerrainsShadowCaster", false},
    {CommonEntry::kEngineMethod, "Application", "CallLogCallback", true},
    {CommonEntry::kEngineClass, "DetailPrototype", nullptr, false},
    {CommonEntry::kEngineClass, "TreePrototype", nullptr, false},
    {CommonEntry::kEngineClass, "TreeInstance", nullptr, false},
    {CommonEntry::kEngineClass, "SplatPrototype", nullptr, false},
    {CommonEntry::kEngineClass, "AnimationEvent", nullptr, true},
    {CommonEntry::kEngineClass, "AssetBundleRequest", nullptr, true},
    {CommonEntry::kEngineClass, "AssetBundleCreateRequest", nullptr, true},
    {CommonEntry::kEngineClass, "AsyncOperation", nullptr, true},
    {CommonEntry::kEngineClass, "CacheIndex", nullptr, true},
    {CommonEntry::kEngineClass, "CachedFile", nullptr, false},
    {CommonEntry::kEngineClass, "IDList", nullptr, true},
    {CommonEntry::kEngineClass, "Event", nullptr, true},
    {CommonEntry::kEngineClass, "ProceduralPropertyDescription", nullptr, false},
};

// The runtime's own symbol-file format.
constexpr MonoDebugFormat kMonoDebugFormatMono = 1;

// The symbols of an assembly ("<path>.mdb"), when shipped; the runtime keeps pointing into the
// bytes, so they live as long as the process.
void LoadDebugSymbols(MonoImage* image, const std::string& assemblyPath)
{
    // Static so that the bytes outlast this call; nothing removes an entry again.
    static std::vector<std::string> symbolFiles;
    std::string symbols;
    // Most installations may ship no symbols, so a missing or empty file is passed over without a
    // message and the assembly simply loads without them.
    if (!ReadStringFromFile(symbols, MakeAbsolutePath(assemblyPath + ".mdb")) || symbols.empty())
        return;
    symbolFiles.push_back(std::move(symbols));
    const std::string& kept = symbolFiles.back();
    MonoEntryPoints.mono_debug_open_image_from_memory(image, reinterpret_cast<const mono_byte*>(kept.data()),
                                                      int(kept.size()));
}

// Logs an error but does not stop anything; the caller goes on with a null class.
void ReportMissingClass(const char* name)
{
    ErrorString(Format("Mono Class %s couldn't be found! This might lead to random crashes later on!", name));
}

// Used both when the class is absent and when the class exists but has no such method; the message
// names both because GetEngineMethod does not tell the two apart.
void ReportMissingMethod(const char* className, const char* methodName)
{
    ErrorString(Format("Mono Class %s and method %s couldn't be found! This might lead to random crashes later on!",
                       className, methodName));
}

// Reads the answer from the method's signature, so the method must not be null.
bool IsInstanceMethod(MonoMethod* method)
{
    return MonoEntryPoints.mono_signature_is_instance(MonoEntryPoints.mono_method_signature(method)) != 0;
}

// The length test comes first because the comparison starts suffixLength characters before the
// end: for "Foo.Bar" and ".Bar" it compares from offset 7 - 4 = 3, and a suffix longer than the
// text would start before the buffer. An empty suffix matches any text.
bool EndsWith(const char* text, const char* suffix)
{
    size_t length = strlen(text), suffixLength = strlen(suffix);
    return length >= suffixLength && strcmp(text + length - suffixLength, suffix) == 0;
}
}

// --- Root domain -------------------------------------------------------------------------------

bool MonoManager::CreateRootDomain(const std::vector<std::string>& assemblyFolders, const std::string& configFolder,
                                   int argc, const char* const* argv)
{
    // Runs before any runtime call, so a debugger attached here can still follow the whole
    // start-up.
    GiveChanceToAttachDebugger();
    for (size_t i = 0; i < assemblyFolders.size(); i++)
        PrintLog("Mono path[%d] = '%s'\n", int(i), assemblyFolders[i].c_str());

    // The class libraries and the configuration come from the system installation when the data
    // folder does not ship them.
    std::string assemblyRoot = assemblyFolders.empty() ? std::string() : assemblyFolders[0];
    // Only the first folder is tested for the class library. With "/game/Managed" that means
    // "/game/Managed/mono/4.5/mscorlib.dll"; if it is absent the system root is used instead,
    // while the script folders still go into the search path below.
    if (assemblyRoot.empty() || !FileExists(JoinPath(assemblyRoot, "mono/4.5/mscorlib.dll")))
        assemblyRoot = kSystemAssemblyRoot;
    std::string configRoot = configFolder;
    // Chosen separately from the class library root, so shipped libraries can be combined with the
    // system configuration and the other way round.
    if (configRoot.empty() || !FileExists(JoinPath(configRoot, "mono/config")))
        configRoot = kSystemConfigRoot;
    // The directories must be set before the JIT is initialised below, because initialisation
    // already loads the core library and the configuration from them.
    MonoEntryPoints.mono_set_dirs(assemblyRoot.c_str(), configRoot.c_str());

    // Joins the folders with the separator between them only: "A" and "B" give "A:B", and a single
    // folder gives no separator.
    std::string searchPath;
    for (const std::string& folder : assemblyFolders)
    {
        if (!searchPath.empty())
            searchPath += kAssemblyPathSeparator;
        searchPath += folder;
    }
    // Set ahead of mono_jit_init_version, which already resolves assemblies through this path.
    MonoEntryPoints.mono_set_assemblies_path(searchPath.c_str());
    // With chaining on, the runtime passes signals that are not its own to the handlers installed
    // before it. It has to be requested before initialisation, when the runtime installs its
    // handlers.
    MonoEntryPoints.mono_set_signal_chaining(1);

    // Cleared first so that a second attempt does not add the folders twice. Filled before any
    // assembly loads, as IsPlatformAssembly finds no match against an empty list.
    gAbsoluteAssemblyFolders.clear();
    for (const std::string& folder : assemblyFolders)
        gAbsoluteAssemblyFolders.push_back(MakeAbsolutePath(folder));

    // A null option string asks the runtime for its default optimisation set, which is then
    // applied explicitly with verbosity 0.
    MonoEntryPoints.mono_set_defaults(0, MonoEntryPoints.mono_parse_default_optimizations(nullptr));
    // Symbol files shipped beside the assemblies give script frames their file and line.
    MonoEntryPoints.mono_debug_init(kMonoDebugFormatMono);
    // The cast only adapts the pointer type to the runtime's signature. Like the other settings
    // above, the arguments are handed over before managed code can ask for them.
    MonoEntryPoints.mono_set_commandline_arguments(argc, const_cast<const char**>(argv), nullptr);
    // Creates the root domain and attaches the calling thread to the runtime. On failure the
    // function returns before internal calls or services are registered, so the caller must not go
    // on to use managed code.
    MonoDomain* domain = MonoEntryPoints.mono_jit_init_version(kRootDomainName, kRuntimeVersion);
    if (domain == nullptr)
        return false;
    // The thread running this function becomes the runtime's main thread, so call it from the
    // engine's main thread.
    MonoEntryPoints.mono_thread_set_main(MonoEntryPoints.mono_thread_current());
    MonoEntryPoints.mono_korvu_set_embeddinghostname("Korvu");
    MonoEntryPoints.mono_runtime_unhandled_exception_policy_set(0);
    // Internal calls are bound by name when managed code first uses them, so they have to be
    // registered before any engine class runs, the earliest here being the initializer invoked by
    // LoadAssemblies.
    RegisterAllInternalCalls();
    InstallMonoScriptingService();
    InstallComponentScriptBridge();
    return true;
}

// --- The manager -------------------------------------------------------------------------------

MonoManager::MonoManager(MemoryLabel& label, CreationMode mode) : GlobalGameManager(label, mode)
{
    // Registers the instance before anything else, since GetMonoManagerPtr reads this slot.
    SetManagerSlot(kMonoManagerSlot, this);
    // Entry points can be called only once the runtime library is loaded; without it the manager
    // still exists, with empty tables.
    if (IsMonoLoaded())
        MonoEntryPoints.mono_set_find_plugin_callback(&FindNativePluginPath);
    ClearCommonSlots();
    // A null image sizes the tables and publishes them with null entries, so a lookup by class ID
    // made before the assemblies load finds null instead of a null table.
    RebuildClassIDTables(nullptr);
}

MonoManager::~MonoManager()
{
    // The globals are reset only while they still point at this manager's vectors. If another
    // manager has rebuilt its tables since, they belong to that one and must stay.
    if (gManagedClassByClassID == m_ClassIDToClass.data())
    {
        gManagedClassByClassID = nullptr;
        gManagedVTableByClassID = nullptr;
    }
    SetLogEntryHook(nullptr);
}

// Turns the deserialized assembly names into a load mask. Without the runtime the names are kept
// but nothing is loaded.
void MonoManager::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    if (!IsMonoLoaded())
        return;
    std::vector<bool> mask(m_AssemblyNames.size(), false);
    // Entry 0 is requested even if its file is missing, so that its absence is reported as a load
    // failure. Entry 1 is never requested, and entries from 2 on only if their file exists. With
    // four names and the last file missing, the mask is true, false, true, false.
    for (size_t i = 0; i < mask.size(); i++)
        mask[i] = i == 0 || (i >= 2 && FileExists(JoinPath("Managed", m_AssemblyNames[i])));
    LoadAssemblies(mask);
    // Installed last, so messages logged while the assemblies load do not go through this hook.
    SetLogEntryHook(&MonoLogHook);
}

// Resets classes and methods alike; until LookupCommonClasses has run, every common slot reads as
// null.
void MonoManager::ClearCommonSlots()
{
    for (void*& slot : m_CommonSlots)
        slot = nullptr;
}

// Reads the file itself and opens the image from memory. An unreadable file returns null without a
// message here; LoadAssemblies reports it later with the path.
MonoAssembly* MonoManager::LoadAssembly(const std::string& path)
{
    std::string data;
    if (!ReadStringFromFile(data, MakeAbsolutePath(path)))
        return nullptr;
    MonoImageOpenStatus status = 0;
    // The 1 asks the runtime to copy the bytes, which is needed because data is destroyed when
    // this function returns. Both the status and the pointer are checked.
    MonoImage* image = MonoEntryPoints.mono_image_open_from_data_full(data.data(), uint32_t(data.size()), 1, &status, 0);
    if (status != 0 || image == nullptr)
    {
        PrintLog("Failed loading assembly %s\n", path.c_str());
        return nullptr;
    }
    // Symbols are attached to the opened image before the assembly is loaded from it, so they are
    // present when the first method is compiled.
    LoadDebugSymbols(image, path);
    // Loading by image carries no location of its own; the path given here is what the runtime
    // records for the assembly.
    MonoAssembly* assembly = MonoEntryPoints.mono_assembly_load_from_full(image, path.c_str(), &status, 0);
    if (assembly == nullptr || status != 0)
    {
        PrintLog("Failed loading assembly '%s'\n", path.c_str());
        return nullptr;
    }
    return assembly;
}

// Loads the assemblies whose mask bit is set and rebuilds everything derived from them. Returns 0
// on success, 1 if some requested assembly failed while the engine assembly is usable, and 2 if
// the engine assembly is missing or its layouts differ, after which no image is kept. The mask
// must not be longer than m_AssemblyNames, because its index is used there unchecked.
int MonoManager::LoadAssemblies(const std::vector<bool>& mask)
{
    // No object may be read while classes change.
    if (IsPreloadManagerCreated())
    {
        GetPreloadManager().WaitForAllOperations();
        StopBackgroundLoading();
    }
    // Only logged: the load continues and replaces the images index by index.
    if (!m_Images.empty())
        ErrorString("Reload Assembly may not be called multiple times in the player");

    // Every engine object drops its managed peer, because a peer is an instance of a class from
    // the previous state and would no longer match the classes looked up below.
    std::vector<Object*> objects;
    Object::FindAllDerivedObjectPointers(ClassID::Object, &objects);
    for (Object* object : objects)
    {
        if (object->GetManagedPeer() != nullptr)
            object->SetManagedPeer(nullptr);
    }

    // These settings are made before the first LoadAssembly call so that they already apply to
    // every assembly loaded here.
    MonoEntryPoints.mono_security_set_core_clr_platform_callback(&IsPlatformAssembly);
    MonoEntryPoints.mono_security_set_mode(0);
    MonoEntryPoints.mono_verifier_set_mode(0);
    MonoEntryPoints.mono_korvu_socket_security_enabled_set(0);

    for (size_t i = 0; i < mask.size(); i++)
    {
        // An unrequested entry keeps its index. For a first load with mask true, false, true,
        // m_Images ends up with three elements and null in the middle.
        if (!mask[i])
        {
            if (i < m_Images.size())
                m_Images[i] = nullptr;
            continue;
        }
        // Grows only as far as the last requested entry, so m_Images can be shorter than
        // m_AssemblyNames; with mask true, false, false it has one element. Index it by assembly
        // number only after a size check, as GetScriptClass does.
        if (m_Images.size() < i + 1)
            m_Images.resize(i + 1, nullptr);
        MonoAssembly* assembly = LoadAssembly(JoinPath("Managed", m_AssemblyNames[i]));
        // A failed load stores null instead of stopping, so the remaining assemblies still get
        // their turn and each failure can be reported below.
        m_Images[i] = assembly != nullptr ? MonoEntryPoints.mono_assembly_get_image(assembly) : nullptr;
    }

    if (MonoImage* engineImage = GetEngineImage())
    {
        // Gives the managed engine library its own start-up call. It runs before the class tables
        // and common slots are filled, so native code reached from it cannot count on them yet. A
        // missing class or method is skipped silently.
        MonoClass* initializer = MonoEntryPoints.mono_class_from_name(engineImage, kEngineNamespace,
                                                                      "ClassLibraryInitializer");
        MonoMethod* init = initializer != nullptr
                               ? MonoEntryPoints.mono_class_get_method_from_name(initializer, "Init", -1)
                               : nullptr;
        if (init != nullptr)
            InvokeStaticMethodWithArguments(init, nullptr);
    }

    // Checked in a second pass after all loads, with one error per missing assembly. The size test
    // covers entries beyond the end of m_Images.
    bool failed = false;
    for (size_t i = 0; i < mask.size(); i++)
    {
        if (mask[i] && (i >= m_Images.size() || m_Images[i] == nullptr))
        {
            std::string message =
                "Loading script assembly \"" + JoinPath("Managed", m_AssemblyNames[i]) + "\" failed!";
            DebugStringToFile(message, 0, __FILE__, __LINE__, kLogModeError | kLogModeAssemblyError, 0,
                              GetInstanceID());
            failed = true;
        }
    }
    // A full collection once the peers are detached, so wrappers that nothing else refers to can
    // go before new ones are made.
    MonoEntryPoints.mono_gc_collect(MonoEntryPoints.mono_gc_max_generation());

    // Native code reads and fills the mirrored value types by layout: an engine assembly whose layout
    // differs is not used (CheckMirroredLayouts logs each difference).
    if (GetEngineImage() == nullptr || !CheckMirroredLayouts(GetEngineImage()))
    {
        // All images are dropped, not just the engine's, so that no script class can be found and
        // used without a matching engine library. Tables and slots are emptied for the same
        // reason.
        for (MonoImage*& image : m_Images)
            image = nullptr;
        RebuildClassIDTables(nullptr);
        ClearCommonSlots();
        return 2;
    }
    // The order matters: LookupCommonClasses takes the MonoBehaviour slot from the class-ID table,
    // and InitializeManagedLayout needs the Object slot which that lookup fills.
    RebuildClassIDTables(GetEngineImage());
    LookupCommonClasses();
    InitializeManagedLayout(GetCommonClass(kCommonClass_Object));
    InstallManagedPeerRuntime();

    // Objects of these two types depend on script classes and are expected to be created only
    // after loading. Finding some is logged but does not change the result.
    if (Object::FindAllDerivedObjects(ClassID::MonoBehaviour, nullptr) != 0)
        ErrorString("Object::FindAllDerivedObjects (ClassID(MonoBehaviour), NULL) != 0");
    if (Object::FindAllDerivedObjects(ClassID::MonoScript, nullptr) != 0)
        ErrorString("Object::FindAllDerivedObjects (ClassID(MonoScript), NULL) != 0");
    return failed ? 1 : 0;
}

// Compares the class name only, without namespace or assembly, so of two scripts with the same
// name the one earlier in m_Scripts wins. References that no longer resolve are skipped and stay
// in the list.
MonoScript* MonoManager::FindScriptByClassName(const std::string& className)
{
    for (const PPtr<MonoScript>& reference : m_Scripts)
    {
        MonoScript* script = reference.Resolve();
        if (script != nullptr && script->GetScriptClassName() == className)
            return script;
    }
    return nullptr;
}

// Finds the script by its resolved class, which is unambiguous where a name is not. Unlike the
// search by name it also removes dead references it meets, so it changes m_Scripts and must not be
// called while iterating over that list.
MonoScript* MonoManager::FindScriptForClass(MonoClass* klass)
{
    if (klass == nullptr)
        return nullptr;
    for (auto it = m_Scripts.begin(); it != m_Scripts.end();)
    {
        MonoScript* script = it->Resolve();
        if (script == nullptr)
        {
            // erase returns the element after the removed one, so the loop continues without
            // advancing; incrementing as well would skip an entry.
            it = m_Scripts.erase(it);
            continue;
        }
        if (script->GetClass() == klass)
            return script;
        ++it;
    }
    return nullptr;
}

// Gives the position in the assembly list, or -1 for an image that is not loaded through this
// manager. Pass a real image: entries that were not loaded hold null and would compare equal to a
// null argument.
int MonoManager::GetAssemblyIndex(MonoImage* image) const
{
    for (size_t i = 0; i < m_Images.size(); i++)
        if (m_Images[i] == image)
            return int(i);
    return -1;
}

// Maps each native class ID to its managed class and vtable. Called with null it only produces
// empty tables, which is how the constructor and a failed load use it.
void MonoManager::RebuildClassIDTables(MonoImage* engineImage)
{
    std::vector<int> classIDs;
    Object::FindAllDerivedClasses(ClassID::Object, classIDs, false);
    // The tables are indexed directly by ID, so they need the largest ID plus one elements: a
    // largest ID of 200 gives 201. IDs that no class uses stay null.
    int largest = 0;
    for (int classID : classIDs)
        largest = std::max(largest, classID);
    m_ClassIDToClass.assign(size_t(largest) + 1, nullptr);
    m_ClassIDToVTable.assign(size_t(largest) + 1, nullptr);
    // Published again after every assign, because resizing may have moved the vectors' storage.
    gManagedClassByClassID = m_ClassIDToClass.data();
    gManagedVTableByClassID = m_ClassIDToVTable.data();
    if (engineImage == nullptr)
        return;

    // The managed base class serves as a filter: a managed class that merely shares its name with
    // a native one but does not derive from Object is not accepted.
    MonoClass* objectClass = MonoEntryPoints.mono_class_from_name(engineImage, kEngineNamespace, "Object");
    MonoDomain* domain = MonoEntryPoints.mono_get_root_domain();
    for (int classID : classIDs)
    {
        MonoClass* found = nullptr;
        // Walks up the native bases until a name has an accepted managed class. A native class
        // without a managed counterpart thus gets that of its nearest base: if B derives from A
        // and only A exists in managed code, both IDs map to A.
        for (int current = classID; found == nullptr; current = Object::GetBaseClassID(current))
        {
            const std::string& name = Object::ClassNameFromID(current);
            MonoClass* candidate = MonoEntryPoints.mono_class_from_name(engineImage, kEngineNamespace, name.c_str());
            if (candidate != nullptr && objectClass != nullptr &&
                MonoEntryPoints.mono_class_is_subclass_of(candidate, objectClass, 0))
                found = candidate;
            // Object is the root, so the walk stops there even without a match; asking for its
            // base would leave the hierarchy.
            if (current == ClassID::Object)
                break;
        }
        // The vtable is fetched once here for the same class, so objects can later be allocated
        // from the table without another lookup. Both entries are null together when nothing was
        // found.
        m_ClassIDToClass[classID] = found;
        m_ClassIDToVTable[classID] = found != nullptr ? MonoEntryPoints.mono_class_vtable(domain, found) : nullptr;
    }
}

// Fills each slot by its table row. It needs loaded images and a class-ID table built from the
// same engine image.
void MonoManager::LookupCommonClasses()
{
    MonoImage* corlib = MonoEntryPoints.mono_get_corlib();
    for (int slot = 0; slot < kCommonSlotCount; slot++)
    {
        const CommonEntry& entry = kCommonEntries[slot];
        void* value = nullptr;
        switch (entry.kind)
        {
        case CommonEntry::kClassTable:
            // Taken from the class-ID table and not looked up by name, so it is the same class
            // that wrappers of that class ID use.
            value = GetManagedClassOfClassID(ClassID::MonoBehaviour);
            break;
        case CommonEntry::kEnumClass:
            value = MonoEntryPoints.mono_get_enum_class();
            break;
        case CommonEntry::kCorlibClass:
            value = MonoEntryPoints.mono_class_from_name(corlib, entry.extra, entry.name);
            break;
        case CommonEntry::kEngineClass:
            // Passing true keeps GetEngineClass quiet, so the message depends on the row's own
            // flag and appears once.
            value = GetEngineClass(entry.name, true);
            if (value == nullptr && entry.required)
                ReportMissingClass(entry.name);
            break;
        case CommonEntry::kEngineMethod:
            // Required methods go through GetEngineMethod, which logs a failure. Optional ones
            // repeat the same search here without a message.
            if (entry.required)
                value = GetEngineMethod(entry.name, entry.extra);
            else if (MonoClass* klass = FindClassInAssemblies(entry.name, kEngineNamespace))
                value = MonoEntryPoints.mono_class_get_method_from_name(klass, entry.extra, -1);
            break;
        case CommonEntry::kNone:
            break;
        }
        // Written for every row, so a slot that is not found now cannot keep a pointer from an
        // earlier load.
        m_CommonSlots[slot] = value;
    }

    // Not one of the slots because it is called just once. If it is missing, GetEngineMethod has
    // already logged that.
    MonoMethod* setProjectFolder = GetEngineMethod("StackTraceUtility", "SetProjectFolder");
    if (setProjectFolder != nullptr)
    {
        std::string folder = GetBaseFolder();
        // The folder is passed with forward slashes and one at its end: "/games/demo" becomes
        // "/games/demo/". An empty folder stays empty, as a lone "/" would name the root.
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        for (char& c : folder)
            if (c == '\\')
                c = '/';
        // A managed string is a reference, so the object itself is the argument; only value types
        // are passed by address.
        void* arguments[] = {NewManagedStringFromStd(folder)};
        InvokeStaticMethodWithArguments(setProjectFolder, arguments);
    }
}

// Looks in the engine image alone. With optional set, a missing class, or a missing engine image,
// returns null without logging.
MonoClass* MonoManager::GetEngineClass(const char* name, bool optional) const
{
    MonoImage* image = GetEngineImage();
    MonoClass* klass = image != nullptr ? MonoEntryPoints.mono_class_from_name(image, kEngineNamespace, name) : nullptr;
    if (klass == nullptr && !optional)
        ReportMissingClass(name);
    return klass;
}

// Searches every loaded image for the class, as engine methods may live outside the engine
// assembly. The count -1 accepts any number of parameters, so overloads are not told apart and the
// caller must know the signature.
MonoMethod* MonoManager::GetEngineMethod(const char* className, const char* methodName) const
{
    MonoClass* klass = FindClassInAssemblies(className, kEngineNamespace);
    MonoMethod* method =
        klass != nullptr ? MonoEntryPoints.mono_class_get_method_from_name(klass, methodName, -1) : nullptr;
    if (method == nullptr)
        ReportMissingMethod(className, methodName);
    return method;
}

// Images are tried in assembly order and the first with the class wins, so an earlier assembly
// hides a class of the same full name in a later one.
MonoClass* MonoManager::FindClassInAssemblies(const char* className, const char* nameSpace) const
{
    for (MonoImage* image : m_Images)
    {
        if (image == nullptr)
            continue;
        if (MonoClass* klass = MonoEntryPoints.mono_class_from_name(image, nameSpace, className))
            return klass;
    }
    return nullptr;
}

// Resolves a class by assembly name, first among the listed assemblies and then among any the
// runtime has loaded by itself.
MonoClass* MonoManager::GetScriptClass(const std::string& assemblyName, const std::string& nameSpace,
                                       const std::string& className) const
{
    MonoImage* image = nullptr;
    bool listed = false;
    for (size_t i = 0; i < m_AssemblyNames.size() && !listed; i++)
    {
        if (m_AssemblyNames[i] == assemblyName)
        {
            // A listed name ends the search even when its image is null. An assembly that failed
            // to load therefore gives null and is not looked for elsewhere.
            listed = true;
            image = i < m_Images.size() ? m_Images[i] : nullptr;
        }
    }
    if (!listed)
    {
        // The runtime's name structure is opaque here, so it is parsed into a zeroed, aligned
        // buffer. The buffer size must cover the runtime's own structure, or parsing would write
        // past it.
        alignas(16) unsigned char buffer[kMonoAssemblyNameBufferSize] = {};
        MonoAssemblyName* name = reinterpret_cast<MonoAssemblyName*>(buffer);
        if (MonoEntryPoints.mono_assembly_name_parse(assemblyName.c_str(), name))
        {
            // Finds only an assembly that is already loaded and never triggers a load; otherwise
            // the image stays null.
            if (MonoAssembly* assembly = MonoEntryPoints.mono_assembly_loaded(name))
                image = MonoEntryPoints.mono_assembly_get_image(assembly);
        }
    }
    if (image == nullptr)
        return nullptr;
    return MonoEntryPoints.mono_class_from_name(image, nameSpace.c_str(), className.c_str());
}

// Null until a manager has been constructed, which callers have to check. The cast relies on this
// slot holding nothing but a MonoManager.
MonoManager* GetMonoManagerPtr()
{
    return static_cast<MonoManager*>(GetManagerBySlot(kMonoManagerSlot));
}

// --- Method search -----------------------------------------------------------------------------

namespace
{
// The first method, walking from the class through its bases, that the test accepts.
template<class Test>
MonoMethod* FindMethodInHierarchy(MonoClass* klass, Test accepts)
{
    // Starting at the most derived class makes an override or a hiding method win over the base
    // version. A null class returns null at once.
    for (; klass != nullptr; klass = MonoEntryPoints.mono_class_get_parent(klass))
    {
        // The iterator must start at null for each class. The runtime lists only the methods
        // declared by that class itself, which is why the bases are visited separately.
        void* iterator = nullptr;
        while (MonoMethod* method = MonoEntryPoints.mono_class_get_methods(klass, &iterator))
        {
            if (accepts(method))
                return method;
        }
    }
    return nullptr;
}
}

// Matches by name and by static or instance, but not by parameters: among overloads in one class
// the first listed is returned.
MonoMethod* FindMethodInClassHierarchy(MonoClass* klass, const char* name, bool wantStatic)
{
    return FindMethodInHierarchy(klass, [&](MonoMethod* method) {
        // The two flags are opposites, so inequality is the match: an instance method gives true,
        // which differs from wantStatic false and is accepted, while with wantStatic true it is
        // rejected.
        return strcmp(MonoEntryPoints.mono_method_get_name(method), name) == 0 && IsInstanceMethod(method) != wantStatic;
    });
}

// Useful for explicit interface implementations, whose names carry the interface in front: the
// suffix "MoveNext" matches both "MoveNext" and "System.Collections.IEnumerator.MoveNext". It
// would also match any other name with that ending.
MonoMethod* FindInstanceMethodBySuffix(MonoClass* klass, const char* suffix)
{
    return FindMethodInHierarchy(klass, [&](MonoMethod* method) {
        return IsInstanceMethod(method) && EndsWith(MonoEntryPoints.mono_method_get_name(method), suffix);
    });
}

// Skips overloads that take parameters and goes on looking, also in the bases, so the result can
// be invoked with null arguments.
MonoMethod* FindInstanceMethodWithoutParameters(MonoClass* klass, const char* name)
{
    return FindMethodInHierarchy(klass, [&](MonoMethod* method) {
        MonoMethodSignature* signature = MonoEntryPoints.mono_method_signature(method);
        return strcmp(MonoEntryPoints.mono_method_get_name(method), name) == 0 &&
               MonoEntryPoints.mono_signature_is_instance(signature) &&
               MonoEntryPoints.mono_signature_get_param_count(signature) == 0;
    });
}

// Compares for the exact non-generic interface. A method declared to return a class that
// implements it, or the generic IEnumerator, gives false.
bool MethodReturnsEnumerator(MonoMethod* method)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (method == nullptr || manager == nullptr)
        return false;
    MonoType* returnType = MonoEntryPoints.mono_signature_get_return_type(MonoEntryPoints.mono_method_signature(method));
    return returnType != nullptr &&
           MonoEntryPoints.mono_class_from_mono_type(returnType) == manager->GetCommonClass(kCommonClass_IEnumerator);
}

MonoMethod* FindMethodInEngineNamespaces(const char* className, const char* methodName)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (manager == nullptr)
        return nullptr;
    // The first namespace that contains the class decides. If that class lacks the method the
    // result is null, even when a class of the same name in a later namespace has it.
    for (const char* nameSpace : {"KorvuEngine", "KorvuEditor", "KorvuEditorInternal"})
    {
        if (MonoClass* klass = manager->FindClassInAssemblies(className, nameSpace))
            return MonoEntryPoints.mono_class_get_method_from_name(klass, methodName, -1);
    }
    return nullptr;
}

// --- Calls -------------------------------------------------------------------------------------

MonoObject* InvokeStaticMethodWithArguments(MonoMethod* method, void** arguments)
{
    MonoObject* exception = nullptr;
    // Passing the exception slot makes the runtime hand a managed exception back here; without it
    // the exception would propagate out of the invoke.
    MonoObject* result = MonoEntryPoints.mono_runtime_invoke(method, nullptr, arguments, &exception);
    if (exception != nullptr)
    {
        LogMonoException(reinterpret_cast<MonoException*>(exception));
        return nullptr;
    }
    return result;
}

// Looks the method up on every call. The exception output is written only when the method was
// actually invoked, so initialise it beforehand; a thrown exception is both logged and handed out.
MonoObject* InvokeStaticMethodByName(const char* className, const char* methodName, void** arguments,
                                     MonoException** exception)
{
    MonoMethod* method = FindMethodInEngineNamespaces(className, methodName);
    if (method == nullptr)
    {
        ErrorString(Format("Couldn't call method %s because the class %s couldn't be found.", methodName, className));
        return nullptr;
    }
    MonoObject* thrown = nullptr;
    MonoObject* result = MonoEntryPoints.mono_runtime_invoke(method, nullptr, arguments, &thrown);
    if (exception != nullptr)
        *exception = reinterpret_cast<MonoException*>(thrown);
    if (thrown != nullptr)
    {
        LogMonoException(reinterpret_cast<MonoException*>(thrown));
        return nullptr;
    }
    return result;
}

// For callers that do not care about the exception: it has been logged by the call below and is
// then dropped.
MonoObject* CallStaticManagedMethod(const char* className, const char* methodName, void** arguments)
{
    MonoException* exception = nullptr;
    return InvokeStaticMethodByName(className, methodName, arguments, &exception);
}

namespace
{
// Whether a managed argument can be handed to a parameter of that type directly; value types and
// primitives go unboxed. Only a matching argument is unboxed: the runtime refuses to unbox a
// reference type.
bool MatchArgument(MonoType* parameterType, MonoObject* argument, void*& passed)
{
    int code = MonoEntryPoints.mono_type_get_type(parameterType);
    MonoClass* argumentClass = MonoEntryPoints.mono_object_get_class(argument);
    int argumentCode = MonoEntryPoints.mono_type_get_type(MonoEntryPoints.mono_class_get_type(argumentClass));
    // Relies on the type codes from Boolean to R8 forming one range of primitives. The codes must
    // be equal, as no widening is done: an Int32 for a Single parameter returns false and leaves
    // the conversion to managed code.
    if (code >= kMonoTypeBoolean && code <= kMonoTypeR8)
    {
        if (argumentCode != code)
            return false;
        passed = MonoEntryPoints.mono_object_unbox(argument);
        return true;
    }
    // For structs the type code is the same for all of them, so the classes are compared, or one
    // struct's bytes would be read as another's.
    if (code == kMonoTypeValueType)
    {
        if (argumentClass != MonoEntryPoints.mono_class_from_mono_type(parameterType))
            return false;
        passed = MonoEntryPoints.mono_object_unbox(argument);
        return true;
    }
    // References are passed as they are. The value is set before the type is known to fit, so
    // callers may use it only when the result is true.
    passed = argument;
    // The final 0 leaves interfaces out of the test, so a parameter of interface type is not
    // matched directly. Array and generic parameters have other type codes and also end in false
    // below.
    if (code == kMonoTypeClass)
        return MonoEntryPoints.mono_class_is_subclass_of(argumentClass,
                                                          MonoEntryPoints.mono_class_from_mono_type(parameterType), 0);
    if (code == kMonoTypeString)
        return argumentClass == MonoEntryPoints.mono_get_string_class();
    return code == kMonoTypeObject;
}
}

// Calls a method with at most one argument, checking instance, class and parameter count first.
// Each refused call is logged and returns null, like a call that throws.
MonoObject* CallMonoMethodChecked(const MonoMethodCall& call)
{
    if (call.method == nullptr)
    {
        ErrorString("Failed to call function because it was null");
        return nullptr;
    }
    const char* methodName = MonoEntryPoints.mono_method_get_name(call.method);
    MonoMethodSignature* signature = MonoEntryPoints.mono_method_signature(call.method);
    MonoClass* klass = call.klass;
    MonoObject* instance = call.instance;
    if (MonoEntryPoints.mono_signature_is_instance(signature))
    {
        if (instance == nullptr)
        {
            ErrorStringObject(Format("Failed to call function %s because the instance was null", methodName),
                              call.engineObject);
            return nullptr;
        }
        // For an instance method the object's own class replaces the one supplied, so messages
        // name the actual type.
        klass = MonoEntryPoints.mono_object_get_class(instance);
    }
    else
    {
        if (klass == nullptr)
        {
            ErrorString(Format("Failed to call function %s because the class was null", methodName));
            return nullptr;
        }
        // A static method ignores a supplied instance. Clearing it also selects the static route
        // in the conversion below.
        instance = nullptr;
    }

    // With 0 parameters the method is called and a supplied argument is dropped. With exactly 1 an
    // argument is needed. Two or more are always refused, since a call carries only one.
    uint32_t parameterCount = MonoEntryPoints.mono_signature_get_param_count(signature);
    MonoObject* exception = nullptr;
    MonoObject* result = nullptr;
    if (parameterCount == 0)
        result = MonoEntryPoints.mono_runtime_invoke(call.method, instance, nullptr, &exception);
    else if (parameterCount >= 2 || call.argument == nullptr)
    {
        std::string message = Format("Failed to call function %s of class %s\n", methodName,
                                     MonoEntryPoints.mono_class_get_name(klass));
        // The wording follows what was supplied: two parameters and an argument report 1 given and
        // 2 required, while a missing argument reports none given.
        message += call.argument == nullptr
                       ? Format("Calling function %s with no parameters but the function requires %d.", methodName,
                                int(parameterCount))
                       : Format("Calling function %s with 1 parameter but the function requires %d.", methodName,
                                int(parameterCount));
        ErrorString(message);
        return nullptr;
    }
    else
    {
        // A null iterator makes the first step return the first parameter, which is the only one
        // here.
        void* iterator = nullptr;
        MonoType* parameterType = MonoEntryPoints.mono_signature_get_params(signature, &iterator);
        void* passed = nullptr;
        if (MatchArgument(parameterType, call.argument, passed))
        {
            void* arguments[] = {passed};
            result = MonoEntryPoints.mono_runtime_invoke(call.method, instance, arguments, &exception);
        }
        else if (MonoManager* manager = GetMonoManagerPtr())
        {
            // Managed code converts the argument and calls the member by name.
            MonoString* name = NewManagedString(methodName);
            if (instance != nullptr)
            {
                // All three are managed references and go in without unboxing; a boxed value stays
                // boxed, so managed code can see its type and convert it.
                void* arguments[] = {instance, name, call.argument};
                result = MonoEntryPoints.mono_runtime_invoke(manager->GetCommonMethod(kCommonMethod_InvokeMember),
                                                             nullptr, arguments, &exception);
            }
            else
            {
                // Without an instance, managed code needs the class itself, so its reflection type
                // is passed in the instance's place.
                MonoReflectionType* type = MonoEntryPoints.mono_type_get_object(MonoEntryPoints.mono_domain_get(),
                                                                                MonoEntryPoints.mono_class_get_type(klass));
                void* arguments[] = {type, name, call.argument};
                result = MonoEntryPoints.mono_runtime_invoke(manager->GetCommonMethod(kCommonMethod_InvokeStatic),
                                                             nullptr, arguments, &exception);
            }
        }
    }
    if (exception != nullptr)
    {
        // The engine object is attached only for instance calls; a static call is logged with 0,
        // as it concerns no particular object.
        LogMonoException(reinterpret_cast<MonoException*>(exception), instance != nullptr ? call.engineObject : 0);
        return nullptr;
    }
    return result;
}

// Finds an instance method by name in the object's class or its bases and calls it. A null
// argument means a call without arguments. An unknown name leaves the method null, which
// CallMonoMethodChecked logs.
MonoObject* CallMonoMethodOnInstance(MonoObject* instance, const char* methodName, MonoObject* argument,
                                     InstanceID engineObject)
{
    if (instance == nullptr)
    {
        ErrorStringObject(Format("Failed to call function %s because the instance was null", methodName), engineObject);
        return nullptr;
    }
    MonoMethodCall call;
    call.klass = MonoEntryPoints.mono_object_get_class(instance);
    call.instance = instance;
    call.method = FindMethodInClassHierarchy(call.klass, methodName, false);
    call.argument = argument;
    call.engineObject = engineObject;
    return CallMonoMethodChecked(call);
}

// Creates a managed object around a native pointer and returns a GC handle to it. The caller owns
// the handle and must release it with mono_gchandle_free, or the object stays alive.
uint32_t CreateManagedObjectForNativePointer(void* nativePointer, MonoClass* klass)
{
    // mono_object_new only allocates zeroed memory, so the constructor has to be invoked
    // separately. The lookup wants one with exactly one parameter; without it the object stays
    // zeroed.
    MonoObject* object = MonoEntryPoints.mono_object_new(MonoEntryPoints.mono_domain_get(), klass);
    MonoMethod* constructor = MonoEntryPoints.mono_class_get_method_from_name(klass, ".ctor", 1);
    if (constructor != nullptr)
    {
        // The constructor parameter is a pointer-sized value type, and value types are passed by
        // address, hence the address of the local and not the pointer itself.
        void* arguments[] = {&nativePointer};
        MonoObject* exception = nullptr;
        MonoEntryPoints.mono_runtime_invoke(constructor, object, arguments, &exception);
        // A throwing constructor is only logged: a handle is still returned, to an object that may
        // be partly initialised.
        if (exception != nullptr)
            LogMonoException(reinterpret_cast<MonoException*>(exception));
    }
    // The 0 makes the handle strong but not pinned: it keeps the object alive, yet its address may
    // change, so fetch it through mono_gchandle_get_target each time.
    return MonoEntryPoints.mono_gchandle_new(object, 0);
}
