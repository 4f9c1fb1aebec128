/*
 * "Mono/mono.dll": the engine binds its managed-runtime entry points by name from this library.
 * It links the system's runtime (libmonosgen-2.0), whose exports are found through this library's
 * handle, and defines only the entry points that runtime lacks. Each one does what the stock
 * runtime's public interface allows; where the runtime offers nothing equivalent the call is
 * accepted and has no effect, as noted at each function.
 *
 * The runtime's types are opaque here; no header of the runtime is used. The one structure whose
 * layout matters (the parsed assembly name) is described below and checked against the
 * runtime's accessors before it is relied on.
 */

#define _GNU_SOURCE /* RTLD_NEXT */
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define SHIM_EXPORT __attribute__((visibility("default")))

typedef int32_t mono_bool;
typedef uint8_t mono_byte;

typedef struct MonoAssembly MonoAssembly;
typedef struct MonoAssemblyName MonoAssemblyName;
typedef struct MonoClass MonoClass;
typedef struct MonoDomain MonoDomain;
typedef struct MonoImage MonoImage;
typedef struct MonoObject MonoObject;
typedef struct MonoTableInfo MonoTableInfo;
typedef struct MonoType MonoType;

typedef const char* (*MonoFindPluginCallback)(const char* libraryName);
typedef void (*MonoAssemblyLoadFunc)(MonoAssembly* assembly, void* userData);
typedef void (*MonoFunc)(void* data, void* userData);

/* The stock runtime's exports used here. */
void mono_free(void* ptr);
int mono_runtime_set_main_args(int argc, char* argv[]);
MonoAssemblyName* mono_assembly_name_new(const char* name);
void mono_assembly_name_free(MonoAssemblyName* aname);
const char* mono_assembly_name_get_name(MonoAssemblyName* aname);
const char* mono_assembly_name_get_culture(MonoAssemblyName* aname);
uint16_t mono_assembly_name_get_version(MonoAssemblyName* aname, uint16_t* minor, uint16_t* build,
                                        uint16_t* revision);
mono_byte* mono_assembly_name_get_pubkeytoken(MonoAssemblyName* aname);
MonoType* mono_class_get_type(MonoClass* klass);
const char* mono_class_get_name(MonoClass* klass);
int mono_type_get_type(MonoType* type);
char* mono_type_get_name(MonoType* type);
MonoObject* mono_gchandle_get_target(uint32_t gchandle);
MonoDomain* mono_object_get_domain(MonoObject* obj);
MonoDomain* mono_get_root_domain(void);
void mono_install_assembly_load_hook(MonoAssemblyLoadFunc func, void* userData);
void mono_assembly_foreach(MonoFunc func, void* userData);
MonoImage* mono_assembly_get_image(MonoAssembly* assembly);
int mono_image_is_dynamic(MonoImage* image);
const MonoTableInfo* mono_image_get_table_info(MonoImage* image, int tableId);
int mono_table_info_get_rows(const MonoTableInfo* table);
uint32_t mono_metadata_decode_row_col(const MonoTableInfo* table, int row, unsigned int column);
const char* mono_metadata_string_heap(MonoImage* image, uint32_t index);
void mono_dllmap_insert(MonoImage* assembly, const char* dll, const char* func, const char* tdll, const char* tfunc);
typedef struct MonoThread MonoThread;
typedef void (*MonoUnhandledExceptionFunc)(MonoObject* exc, void* userData);
void mono_install_unhandled_exception_hook(MonoUnhandledExceptionFunc func, void* userData);
void mono_print_unhandled_exception(MonoObject* exc);
MonoThread* mono_thread_get_main(void);
MonoThread* mono_thread_current(void);
void mono_thread_exit(void);
int32_t mono_environment_exitcode_get(void);
void mono_environment_exitcode_set(int32_t value);
void mono_config_parse(const char* filename);

enum
{
    kTypeGenericInstance = 0x15, /* type code of an inflated generic class */
    kTableModuleRef = 0x1a,      /* metadata table of the native modules an image imports from */
    kModuleRefNameColumn = 0,
    kAssemblyNameBufferSize = 256, /* what the engine provides for one parsed assembly name */
};

/* ---- Stock calls under the names the engine expects ---- */

SHIM_EXPORT void g_free(void* ptr)
{
    mono_free(ptr);
}

/* The arguments become the runtime's main arguments (Environment.GetCommandLineArgs); the
 * runtime copies them, so the caller may free its strings afterwards. Null strings become empty
 * ones. The runtime has no use for a base folder: basedir is ignored. */
SHIM_EXPORT void mono_set_commandline_arguments(int argc, const char* argv[], const char* basedir)
{
    (void)basedir;
    if (argc < 0 || (argc > 0 && argv == NULL))
        argc = 0;
    char** arguments = (char**)calloc(argc > 0 ? (size_t)argc : 1u, sizeof(char*));
    if (arguments == NULL)
        return;
    for (int i = 0; i < argc; ++i)
        arguments[i] = (char*)(argv[i] != NULL ? argv[i] : "");
    mono_runtime_set_main_args(argc, arguments);
    free(arguments);
}

/* ---- Start-up ---- */

/* The class library's own native library ("System.Native", which number formatting uses) is found
 * through the runtime's configuration file (under the configuration folder that mono_set_dirs
 * named), which the stock runtime reads only when its embedder asks; and it binds the runtime's
 * functions by global name, while the engine loads this library (and so the runtime) privately.
 * So, just before the root domain is made, the file is read and the runtime's symbols are made
 * global; then the runtime's own start-up runs. */
typedef MonoDomain* (*JitInitVersionFunction)(const char* rootDomainName, const char* runtimeVersion);

SHIM_EXPORT MonoDomain* mono_jit_init_version(const char* root_domain_name, const char* runtime_version)
{
    JitInitVersionFunction runtimeStart = (JitInitVersionFunction)dlsym(RTLD_NEXT, "mono_jit_init_version");
    if (runtimeStart == NULL)
        return NULL;
    Dl_info runtimeLibrary;
    if (dladdr((void*)runtimeStart, &runtimeLibrary) != 0 && runtimeLibrary.dli_fname != NULL)
        dlopen(runtimeLibrary.dli_fname, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD);
    mono_config_parse(NULL);
    /* The engine calls the runtime from any point of its own code, including functions that expect
     * the calling thread to be in the runtime's "running" state, while the runtime's start-up
     * leaves the main thread in its "blocking" state: under its default (hybrid) thread suspension
     * such a call aborts the process whenever it meets a contended lock. Suspending threads by
     * signal alone (the classic way) has no such states. A choice already made in the environment
     * is kept. */
    setenv("MONO_THREADS_SUSPEND", "preemptive", 0);
    return runtimeStart(root_domain_name, runtime_version);
}

/* ---- Assembly names ---- */

/* The runtime's parsed assembly name (Mono 6.8, 64-bit, the non-netcore build). */
typedef struct ShimAssemblyName
{
    const char* name;
    const char* culture;
    const char* hash_value;
    const mono_byte* public_key;
    mono_byte public_key_token[17]; /* 16 hex digits and a terminator */
    uint32_t hash_alg;
    uint32_t hash_len;
    uint32_t flags;
    uint16_t major, minor, build, revision, arch;
    uint8_t without_version;
    uint8_t without_culture;
    uint8_t without_public_key_token;
} ShimAssemblyName;

_Static_assert(sizeof(ShimAssemblyName) <= kAssemblyNameBufferSize, "assembly name exceeds the caller's buffer");

/* The layout above is checked once, on a parsed name with every part set: the runtime's accessors
 * must read each field where the layout puts it. (The key token accessor answers null for a name
 * without token, so a name with all parts is needed.) */
static pthread_once_t gAssemblyNameLayoutOnce = PTHREAD_ONCE_INIT;
static int gAssemblyNameLayoutMatches;

static void CheckAssemblyNameLayout(void)
{
    ShimAssemblyName* probe = (ShimAssemblyName*)mono_assembly_name_new(
        "Probe, Version=1.2.3.4, Culture=en-US, PublicKeyToken=0123456789abcdef");
    if (probe == NULL)
        return;
    MonoAssemblyName* aname = (MonoAssemblyName*)probe;
    uint16_t minor = 0, build = 0, revision = 0;
    uint16_t major = mono_assembly_name_get_version(aname, &minor, &build, &revision);
    gAssemblyNameLayoutMatches =
        malloc_usable_size(probe) >= sizeof(ShimAssemblyName) && mono_assembly_name_get_name(aname) == probe->name &&
        mono_assembly_name_get_culture(aname) == probe->culture &&
        mono_assembly_name_get_pubkeytoken(aname) == probe->public_key_token &&
        memcmp(probe->public_key_token, "0123456789abcdef", 17) == 0 && major == 1 && minor == 2 && build == 3 &&
        revision == 4 && probe->major == 1 && probe->minor == 2 && probe->build == 3 && probe->revision == 4;
    mono_assembly_name_free(aname);
    mono_free(probe);
}

/* Parses a full assembly name ("Name, Version=1.2.3.4, Culture=neutral, PublicKeyToken=...")
 * into the caller's buffer of kAssemblyNameBufferSize bytes, which the stock
 * mono_assembly_loaded then accepts. The buffer is self-contained: the name and culture strings
 * are stored in it after the structure, so nothing is allocated for the caller to release. The
 * public key blob and hash (never filled when parsing a name) are not kept; loaded assemblies are
 * matched by name, culture, version and key token. Returns 1 on success; 0 for a malformed name,
 * one whose strings do not fit the buffer, an unexpected runtime layout, or before the runtime
 * starts. */
SHIM_EXPORT mono_bool mono_assembly_name_parse(const char* name, MonoAssemblyName* aname)
{
    /* The runtime's parser needs the runtime started (it aborts otherwise). */
    if (name == NULL || aname == NULL || mono_get_root_domain() == NULL)
        return 0;
    ShimAssemblyName* parsed = (ShimAssemblyName*)mono_assembly_name_new(name);
    if (parsed == NULL)
        return 0;

    pthread_once(&gAssemblyNameLayoutOnce, CheckAssemblyNameLayout);
    mono_bool result = 0;
    if (gAssemblyNameLayoutMatches && malloc_usable_size(parsed) >= sizeof(ShimAssemblyName) && parsed->name != NULL)
    {
        size_t nameSize = strlen(parsed->name) + 1;
        size_t cultureSize = parsed->culture != NULL ? strlen(parsed->culture) + 1 : 0;
        if (nameSize + cultureSize <= kAssemblyNameBufferSize - sizeof(ShimAssemblyName))
        {
            char* buffer = (char*)aname;
            char* strings = buffer + sizeof(ShimAssemblyName);
            ShimAssemblyName copy = *parsed;
            memcpy(strings, parsed->name, nameSize);
            copy.name = strings;
            if (parsed->culture != NULL)
            {
                memcpy(strings + nameSize, parsed->culture, cultureSize);
                copy.culture = strings + nameSize;
            }
            copy.hash_value = NULL;
            copy.public_key = NULL;
            memcpy(buffer, &copy, sizeof(copy));
            result = 1;
        }
    }
    /* Frees the parsed strings, then the structure itself. */
    mono_assembly_name_free((MonoAssemblyName*)parsed);
    mono_free(parsed);
    return result;
}

/* No effect: the stock runtime matches loaded assemblies by version and key token and has no
 * switch to ignore them. */
SHIM_EXPORT void mono_set_ignore_version_and_key_when_finding_assemblies_already_loaded(mono_bool value)
{
    (void)value;
}

/* ---- Classes ---- */

/* A generic instance (List<int>): its type is a generic-instance type. */
SHIM_EXPORT mono_bool mono_class_is_inflated(MonoClass* klass)
{
    if (klass == NULL)
        return 0;
    MonoType* type = mono_class_get_type(klass);
    return type != NULL && mono_type_get_type(type) == kTypeGenericInstance;
}

/* A generic type definition (List<T>, and a class nested in one, which shares its parameters).
 * The runtime names such a type with its parameter list appended ("System.Collections.Generic.
 * List<T>", for the class named "List`1"); any other class's type name ends with the class's own
 * name. */
SHIM_EXPORT mono_bool mono_class_is_generic(MonoClass* klass)
{
    if (klass == NULL || mono_class_is_inflated(klass))
        return 0;
    const char* className = mono_class_get_name(klass);
    MonoType* type = mono_class_get_type(klass);
    if (className == NULL || type == NULL)
        return 0;
    char* typeName = mono_type_get_name(type);
    if (typeName == NULL)
        return 0;
    size_t classLength = strlen(className);
    size_t typeLength = strlen(typeName);
    mono_bool generic = typeLength > 0 && typeName[typeLength - 1] == '>' &&
                        (typeLength < classLength || strcmp(typeName + typeLength - classLength, className) != 0);
    mono_free(typeName);
    return generic;
}

/* ---- GC handles ---- */

/* True when the handle's target lives in the domain. A handle whose weak target was collected
 * has no domain to compare and answers false. */
SHIM_EXPORT mono_bool mono_gchandle_is_in_domain(uint32_t gchandle, MonoDomain* domain)
{
    if (gchandle == 0 || domain == NULL)
        return 0;
    MonoObject* target = mono_gchandle_get_target(gchandle);
    return target != NULL && mono_object_get_domain(target) == domain;
}

/* ---- Native plug-in lookup ----
 * The stock runtime has no lookup callback, but it consults its library map (dllmap) first when
 * managed code binds a native library. So each loaded assembly's imported module names are put
 * to the callback, and every answer that differs from the name is entered in that assembly's map.
 * The lookup therefore happens when an assembly loads (and, for assemblies already loaded, when
 * the callback is set), not when the library is first bound; a plug-in file that appears later
 * is not found. A null callback stops further lookups; entries already made stay. */

static pthread_mutex_t gPluginMutex = PTHREAD_MUTEX_INITIALIZER; /* guards the callback and its answers */
static MonoFindPluginCallback gFindPluginCallback;
static pthread_once_t gLoadHookOnce = PTHREAD_ONCE_INIT;

static void MapPluginLibraries(MonoAssembly* assembly, void* userData)
{
    (void)userData;
    MonoImage* image = assembly != NULL ? mono_assembly_get_image(assembly) : NULL;
    if (image == NULL || mono_image_is_dynamic(image))
        return;
    const MonoTableInfo* moduleRefs = mono_image_get_table_info(image, kTableModuleRef);
    int rows = moduleRefs != NULL ? mono_table_info_get_rows(moduleRefs) : 0;

    pthread_mutex_lock(&gPluginMutex);
    /* The callback's answer may live only until its next call: the map copies it at once. */
    for (int row = 0; row < rows && gFindPluginCallback != NULL; ++row)
    {
        const char* library = mono_metadata_string_heap(image, mono_metadata_decode_row_col(moduleRefs, row, kModuleRefNameColumn));
        if (library == NULL || library[0] == '\0')
            continue;
        const char* path = gFindPluginCallback(library);
        if (path != NULL && path[0] != '\0' && strcmp(path, library) != 0)
            mono_dllmap_insert(image, library, NULL, path, NULL);
    }
    pthread_mutex_unlock(&gPluginMutex);
}

static void MapPluginLibrariesOfLoadedAssembly(void* assembly, void* userData)
{
    MapPluginLibraries((MonoAssembly*)assembly, userData);
}

static void InstallLoadHook(void)
{
    mono_install_assembly_load_hook(MapPluginLibraries, NULL);
}

SHIM_EXPORT void mono_set_find_plugin_callback(MonoFindPluginCallback callback)
{
    pthread_once(&gLoadHookOnce, InstallLoadHook);
    pthread_mutex_lock(&gPluginMutex);
    gFindPluginCallback = callback;
    pthread_mutex_unlock(&gPluginMutex);
    /* Assemblies loaded before now; before the runtime starts there are none to visit. */
    if (callback != NULL && mono_get_root_domain() != NULL)
        mono_assembly_foreach(MapPluginLibrariesOfLoadedAssembly, NULL);
}

/* ---- Accepted without effect: the stock runtime exports nothing equivalent ---- */

/* mono_jit_cleanup stops the other threads itself. */
SHIM_EXPORT void mono_thread_suspend_all_other_threads(void)
{
}

/* mono_jit_cleanup shuts the thread pool down itself. */
SHIM_EXPORT void mono_thread_pool_cleanup(void)
{
}

/* mono_runtime_set_shutting_down (stock) marks the shutdown; mono_jit_cleanup does the rest. */
SHIM_EXPORT void mono_threads_set_shutting_down(void)
{
}

/* This runtime has no verifier modes. */
SHIM_EXPORT void mono_verifier_set_mode(int mode)
{
    (void)mode;
}

/* This runtime has no code-access security modes. */
SHIM_EXPORT void mono_security_set_mode(int mode)
{
    (void)mode;
}

/* This runtime applies no socket security policy. */
SHIM_EXPORT void mono_korvu_socket_security_enabled_set(mono_bool enabled)
{
    (void)enabled;
}

/* The stock runtime exports no policy setter; its policy ends the process when a managed thread
 * dies of an unhandled exception, after the domain's UnhandledException handlers (the engine logs
 * the exception there) and then this hook ran. Under the legacy policy (0) only that thread ends:
 * the hook must not return, so it leaves the thread the way the runtime's own thread exit does.
 * The main thread is never ended this way: there the runtime's default report and exit stay. */
static void EndOnlyTheFailingThread(MonoObject* exception, void* userData)
{
    (void)userData;
    MonoThread* mainThread = mono_thread_get_main();
    if (mainThread == NULL || mainThread == mono_thread_current())
    {
        mono_print_unhandled_exception(exception);
        exit(mono_environment_exitcode_get());
    }
    mono_environment_exitcode_set(0);
    mono_thread_exit();
}

SHIM_EXPORT void mono_runtime_unhandled_exception_policy_set(int policy)
{
    if (policy == 0)
        mono_install_unhandled_exception_hook(&EndOnlyTheFailingThread, NULL);
}

/* The stock runtime has no embedding host name. */
SHIM_EXPORT void mono_korvu_set_embeddinghostname(const char* name)
{
    (void)name;
}

/* Domain references of the current thread are internal to the stock runtime. */
SHIM_EXPORT void mono_thread_push_appdomain_ref(MonoDomain* domain)
{
    (void)domain;
}

SHIM_EXPORT void mono_thread_pop_appdomain_ref(void)
{
}
