// The BaseClass module apart from audio: layer names, player preferences, system and graphics
// device information, scriptable objects, resources, asset bundles, the profiler stubs and the
// development-only screenshot.

#include <unordered_set>

#include "PlatformDependent/Win/PlayerPrefs.h"
#include "PlatformDependent/Win/SystemInfo.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.gen.h"
#include "Runtime/Export/BindingHelpers.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleUtility.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoExportUtility.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// --- Graphics fill rates -------------------------------------------------------------------------

struct FillrateEntry
{
    // Because 0 stops the scan, a device whose ID is 0 can't be listed, and rows placed after the
    // terminator are not reached.
    uint32_t deviceID; // 0 ends a vendor's list
    const char* name;
    // A value of -1 stands for an unknown rate, the same answer a device without a row gets.
    int32_t megapixelsPerSecond;
};

// The devices whose fill rate is known; every other device of these vendors answers -1.
const FillrateEntry kAtiFillrates[] = {
    {0x3150, "Mobility Radeon X600 M24", 1600},
    {0, nullptr, 0},
};
// The lookup has no length to go by and runs until it meets ID 0, so each list must keep its last
// row. New devices go above it, in any order.
const FillrateEntry kNvidiaFillrates[] = {
    {0x0020, "Riva TNT", 180},
    {0x1244, "GeForce GTX 550 Ti", 21600},
    {0, nullptr, 0},
};
const FillrateEntry kIntelFillrates[] = {
    {0x0102, "SandyBridge GT1", 2000},
    {0, nullptr, 0},
};
// With the terminator alone the scan ends at once, so any device of this vendor answers -1.
const FillrateEntry kSisFillrates[] = {
    {0, nullptr, 0},
};
// The row's -1 equals the answer for an unlisted device, so it records a known device without a
// rate.
const FillrateEntry kVMwareFillrates[] = {
    {0x0405, "Software", -1},
    {0, nullptr, 0},
};

// Ties a vendor's PCI ID to its device list.
struct VendorFillrates
{
    uint32_t vendorID;
    // Points at one of the static arrays above, so nothing is owned or freed.
    const FillrateEntry* devices;
};
// One row for each vendor: the lookup stops at the first row whose ID matches, so a second row for
// the same vendor would not be read.
const VendorFillrates kVendorFillrates[] = {
    {0x1002, kAtiFillrates}, {0x10de, kNvidiaFillrates}, {0x8086, kIntelFillrates},
    {0x1039, kSisFillrates}, {0x15ad, kVMwareFillrates},
};

// --- Shared helpers ------------------------------------------------------------------------------

MonoManager& RequireMonoManager()
{
    // Callers get a reference they can use without a test. That relies on the raise leaving this
    // function, since the line after it dereferences the pointer.
    MonoManager* manager = GetMonoManagerPtr();
    if (manager == nullptr)
        RaiseKorvuException("The scripting runtime is not running");
    return *manager;
}

// Finds the field by its managed name, so renaming m_Ptr in the managed class breaks each wrapper
// that goes through here. A null class gives a null field, which lets callers test the field
// alone.
MonoClassField* NativeRecordField(MonoClass* klass)
{
    return klass != nullptr ? MonoEntryPoints.mono_class_get_field_from_name(klass, "m_Ptr") : nullptr;
}

// The native record of a managed record wrapper (its first field); a null wrapper or one without
// a record raises NullReferenceException.
void* ReadNativeRecord(MonoObject* self, CommonClass commonClass)
{
    if (self == nullptr)
        ThrowNullReferenceEmpty();
    // The class serves only to find the field; self's own class is not compared with it. If the
    // field can't be found, the record stays null and raises below just like a cleared one.
    MonoClassField* field = NativeRecordField(RequireMonoManager().GetCommonClass(commonClass));
    void* record = nullptr;
    if (field != nullptr)
        MonoEntryPoints.mono_field_get_value(self, field, &record);
    if (record == nullptr)
        ThrowNullReference("The native part of this object is gone");
    return record;
}

// A new managed record wrapper of the class (constructor not run) holding the record.
MonoObject* NewRecordWrapper(CommonClass commonClass, void* record)
{
    // Null from this function means that no wrapper holds the record. The record then still
    // belongs to the caller, who must release it.
    MonoClass* klass = RequireMonoManager().GetCommonClass(commonClass);
    MonoClassField* field = NativeRecordField(klass);
    MonoObject* managed = klass != nullptr ? NewManagedObject(klass) : nullptr;
    if (managed == nullptr || field == nullptr)
        return nullptr;
    // The field holds a plain pointer value, so the runtime is given the address of the variable
    // to copy from. Passing the record itself would copy the first bytes of the native object
    // instead.
    MonoEntryPoints.mono_field_set_value(managed, field, &record);
    return managed;
}

MonoClass* RequireTypeClass(MonoReflectionType* type)
{
    // Turns the script's type argument into the class that the type tests need, raising for a type
    // that gives none, so callers can use the result unchecked.
    MonoClass* klass = MonoTypeObjectToClass(type);
    if (klass == nullptr)
        ThrowNullReferenceEmpty();
    return klass;
}

// An object is of the requested managed type when its wrapper's class is the type or derives from
// it (interfaces count); objects without a wrapper (script components without instance) are not.
AssetTypeTest ManagedTypeTest(MonoClass* klass)
{
    // The class is captured by value, so the returned test doesn't depend on this call's locals.
    // Testing an object has a side effect: it may create the object's managed wrapper.
    return [klass](Object& object) {
        MonoObject* wrapper = GetOrCreateManagedPeer(&object);
        return wrapper != nullptr &&
               MonoEntryPoints.mono_class_is_subclass_of(MonoEntryPoints.mono_object_get_class(wrapper), klass, true);
    };
}

// The object when it is of the type, else the first component of the type of a game object.
MonoObject* SelectOfManagedType(Object* object, MonoClass* klass, MonoReflectionType* type)
{
    if (object == nullptr)
        return nullptr;
    // The object itself is tried before its components. Asking for GameObject on a prefab returns
    // the prefab; asking for a component type fails here and goes on to the component search.
    if (ManagedTypeTest(klass)(*object))
        return GetOrCreateManagedPeer(object);
    if (object->IsDerivedFrom(ClassID::GameObject))
        return GetComponentWithMonoType(static_cast<GameObject&>(*object), type);
    // Neither the object nor a component fits, for example a texture when a component type was
    // asked for.
    return nullptr;
}

// A managed array of the type holding the wrappers.
MonoArray* WrappersToManagedArray(const std::vector<MonoObject*>& wrappers, MonoClass* elementClass)
{
    // An empty list still gives an array, of length 0, so a search without results doesn't answer
    // null; null means the array could not be made.
    MonoArray* array = NewManagedArray(elementClass, wrappers.size());
    if (array == nullptr)
        return nullptr;
    for (size_t i = 0; i < wrappers.size(); i++)
        SetManagedArrayElement(array, i, wrappers[i]);
    return array;
}

void LogProfilerNotSupported()
{
    DebugStringToFile("Profiler is not supported in this build", 0, __FILE__, __LINE__, kLogModeError);
}
}

// Goes first by vendor, then by device: 0x10de with 0x0020 gives 180, 0x10de with 0x1234 gives -1,
// and an unlisted vendor gives -1 too. Callers have to treat -1 as unknown and not as a speed.
int32_t GetGraphicsPixelFillrate(uint32_t vendorID, uint32_t deviceID)
{
    for (const VendorFillrates& vendor : kVendorFillrates)
    {
        if (vendor.vendorID != vendorID)
            continue;
        // Stops at the terminating row before comparing it, so its null name and zero rate are
        // never returned.
        for (const FillrateEntry* entry = vendor.devices; entry->deviceID != 0; entry++)
            if (entry->deviceID == deviceID)
                return entry->megapixelsPerSecond;
        return -1;
    }
    return -1;
}

// --- LayerMask -----------------------------------------------------------------------------------

MonoString* LayerMask_LayerToName(int32_t layer)
{
    // The test is done on the signed value, before the cast below: -1 would otherwise become
    // 4294967295. Layers run from 0 to 31, and a number outside gives an empty string instead of
    // an exception.
    if (layer < 0 || layer > 31)
        return BindingNewManagedString("");
    return BindingNewManagedStringFromStd(LayerToString(static_cast<uint32_t>(layer)));
}

int32_t LayerMask_NameToLayer(MonoString* layerName)
{
    // The name is passed on with its case unchanged; the answer for an unknown name comes from the
    // lookup.
    return LayerNameToNumber(BindingStringToUtf8(layerName));
}

// --- PlayerPrefs ---------------------------------------------------------------------------------
// The store keeps every key as a value name inside the product's registry key; the registry's
// file store encodes names, so no key a script gives reaches outside its folder.

ScriptingBool PlayerPrefs_TrySetInt(MonoString* key, int32_t value)
{
    // The store's result is returned to the managed caller, and a failed write raises nothing
    // here, so that caller has to look at it.
    return PlayerPrefs::SetInt(BindingStringToUtf8(key), value);
}

ScriptingBool PlayerPrefs_TrySetFloat(MonoString* key, float value)
{
    return PlayerPrefs::SetFloat(BindingStringToUtf8(key), value);
}

ScriptingBool PlayerPrefs_TrySetSetString(MonoString* key, MonoString* value)
{
    // Both the key and the value are converted to UTF-8 for the store, and PlayerPrefs_GetString
    // converts back on reading.
    return PlayerPrefs::SetString(BindingStringToUtf8(key), BindingStringToUtf8(value));
}

int32_t PlayerPrefs_GetInt(MonoString* key, int32_t defaultValue)
{
    return PlayerPrefs::GetInt(BindingStringToUtf8(key), defaultValue);
}

float PlayerPrefs_GetFloat(MonoString* key, float defaultValue)
{
    return PlayerPrefs::GetFloat(BindingStringToUtf8(key), defaultValue);
}

MonoString* PlayerPrefs_GetString(MonoString* key, MonoString* defaultValue)
{
    // The default goes through the same conversion as a stored value, so the script receives a
    // newly made string and not the default object it passed in.
    return BindingNewManagedStringFromStd(PlayerPrefs::GetString(BindingStringToUtf8(key), BindingStringToUtf8(defaultValue)));
}

ScriptingBool PlayerPrefs_HasKey(MonoString* key)
{
    return PlayerPrefs::HasKey(BindingStringToUtf8(key));
}

void PlayerPrefs_DeleteKey(MonoString* key)
{
    PlayerPrefs::DeleteKey(BindingStringToUtf8(key));
}

void PlayerPrefs_DeleteAll()
{
    PlayerPrefs::DeleteAll();
}

// The body is empty, so calling it has no effect on the store.
void PlayerPrefs_Save()
{
}

// --- SystemInfo ----------------------------------------------------------------------------------

namespace
{
// The device draws into render textures and scripts have not switched them off.
bool RenderTexturesEnabled()
{
    // The render texture, shadow, image effect and format queries below ask this first, so
    // switching render textures off turns all four answers to false whatever the device can do.
    return RenderTexture::IsEnabled();
}
}

MonoString* SystemInfo_get_operatingSystem()
{
    return BindingNewManagedStringFromStd(GetOperatingSystemName());
}

MonoString* SystemInfo_get_processorType()
{
    return BindingNewManagedStringFromStd(GetProcessorName());
}

int32_t SystemInfo_get_processorCount()
{
    return GetProcessorCount();
}

int32_t SystemInfo_get_systemMemorySize()
{
    // The amount is in megabytes, which keeps it small enough for the signed integer that scripts
    // expect.
    return static_cast<int32_t>(GetPhysicalMemoryMB());
}

int32_t SystemInfo_get_graphicsMemorySize()
{
    return static_cast<int32_t>(gGraphicsCaps.videoMemoryMB);
}

MonoString* SystemInfo_get_graphicsDeviceName()
{
    return BindingNewManagedStringFromStd(gGraphicsCaps.rendererString);
}

MonoString* SystemInfo_get_graphicsDeviceVendor()
{
    return BindingNewManagedStringFromStd(gGraphicsCaps.vendorString);
}

int32_t SystemInfo_get_graphicsDeviceID()
{
    // The unsigned ID is returned as a signed integer with the same bits; the fill rate lookup
    // below uses the unsigned original.
    return static_cast<int32_t>(gGraphicsCaps.rendererID);
}

int32_t SystemInfo_get_graphicsDeviceVendorID()
{
    return static_cast<int32_t>(gGraphicsCaps.vendorID);
}

MonoString* SystemInfo_get_graphicsDeviceVersion()
{
    return BindingNewManagedStringFromStd(gGraphicsCaps.fullVersionString);
}

int32_t SystemInfo_get_graphicsShaderLevel()
{
    return gGraphicsCaps.shaderCaps;
}

// Depends on the two PCI IDs alone and measures nothing, so a device missing from the tables gives
// -1 however fast it is.
int32_t SystemInfo_get_graphicsPixelFillrate()
{
    return GetGraphicsPixelFillrate(gGraphicsCaps.vendorID, gGraphicsCaps.rendererID);
}

ScriptingBool SystemInfo_get_supportsShadows()
{
    // Shadow maps render into depth render textures (format 1).
    return RenderTexturesEnabled() && gGraphicsCaps.SupportsRenderTextureFormat(1);
}

ScriptingBool SystemInfo_get_supportsRenderTextures()
{
    return RenderTexturesEnabled();
}

ScriptingBool SystemInfo_get_supportsImageEffects()
{
    // The switch is tested first, and the device is asked only when render textures are on.
    return RenderTexturesEnabled() && gGraphicsCaps.SupportsImageEffects();
}

ScriptingBool SystemInfo_get_supportsVertexPrograms()
{
    // Comes from the device's capabilities alone; switching render textures off doesn't change it.
    return gGraphicsCaps.hasVertexPrograms;
}

ScriptingBool SystemInfo_SupportsRenderTextureFormat(int32_t format)
{
    // The format number goes to the capabilities as given, so the answer for a number that is no
    // format is decided there.
    return RenderTexturesEnabled() && gGraphicsCaps.SupportsRenderTextureFormat(format);
}

MonoString* SystemInfo_get_deviceUniqueIdentifier()
{
    return BindingNewManagedString(GetDeviceModel());
}

MonoString* SystemInfo_get_deviceName()
{
    return BindingNewManagedString(GetDeviceName());
}

MonoString* SystemInfo_get_deviceModel()
{
    return BindingNewManagedString(GetDeviceModel());
}

// --- ScriptableObject ----------------------------------------------------------------------------

void ScriptableObject_INTERNAL_CALL_SetDirty(MonoObject* self)
{
    // The result is dropped on purpose of the check: the call's only effect is to raise when self
    // has no live native object. The class asked for is MonoBehaviour, the native class behind
    // scriptable objects.
    ResolveWrapperOrThrow(self, ClassID::MonoBehaviour);
}

// --- Resources -----------------------------------------------------------------------------------

MonoObject* Resources_Load(MonoString* path, MonoReflectionType* systemTypeInstance)
{
    // The type is resolved before the manager is looked up, so a missing type raises even when
    // there are no resources to search.
    MonoClass* klass = RequireTypeClass(systemTypeInstance);
    ResourceManager* resources = GetResourceManager();
    if (resources == nullptr)
        return nullptr;
    // Several assets can share one path, so the lookup gives a range. The path is lowercased to
    // make it independent of the case the script used. The first entry that yields the type wins;
    // entries of other types are passed over.
    ResourceManager::Range range = resources->GetPathRange(ToLower(BindingStringToUtf8(path)));
    for (auto entry = range.first; entry != range.second; ++entry)
        if (MonoObject* found = SelectOfManagedType(PPtrToObject(entry->second.GetInstanceID()), klass, systemTypeInstance))
            return found;
    return nullptr;
}

// Walks the whole table instead of a path range, since the path is used as a prefix here. Without
// a resource manager the result is an empty array, not null.
MonoArray* Resources_LoadAll(MonoString* path, MonoReflectionType* systemTypeInstance)
{
    MonoClass* klass = RequireTypeClass(systemTypeInstance);
    std::vector<MonoObject*> found;
    if (ResourceManager* resources = GetResourceManager())
    {
        const std::string prefix = ToLower(BindingStringToUtf8(path));
        std::unordered_set<InstanceID> seen;
        ResourceManager::Range all = resources->GetAll();
        for (auto entry = all.first; entry != all.second; ++entry)
        {
            // A plain text comparison of the first characters: the prefix "ui/" takes "ui/icon"
            // and leaves "menu/ui". A key shorter than the prefix compares as different, and an
            // empty path takes each entry.
            if (ToLower(entry->first).compare(0, prefix.size(), prefix) != 0)
                continue;
            MonoObject* wrapper = SelectOfManagedType(PPtrToObject(entry->second.GetInstanceID()), klass, systemTypeInstance);
            // Duplicates are judged by the ID of the wrapper that was picked, not of the entry,
            // because the pick may be a component of the entry's game object. The null test must
            // come first, as the ID is read from the wrapper.
            if (wrapper != nullptr && seen.insert(GetWrapperInstanceID(wrapper)).second)
                found.push_back(wrapper);
        }
    }
    return WrappersToManagedArray(found, klass);
}

// Answers null for any path and type; neither argument is looked at.
MonoObject* Resources_LoadAssetAtPath(MonoString*, MonoReflectionType*)
{
    return nullptr;
}

MonoObject* Resources_UnloadUnusedAssets()
{
    UnloadUnusedAssetsOperation* operation = UnloadUnusedAssetsAsync();
    // The managed operation takes over the creator's reference.
    MonoObject* managed = NewRecordWrapper(kCommonClass_AsyncOperation, operation);
    // Without a wrapper nobody else would give the creator's reference back, so it is released
    // here. With one, AsyncOperation_InternalDestroy releases it later, and releasing here as well
    // would give it back twice.
    if (managed == nullptr)
        operation->Release();
    return managed;
}

// --- AssetBundleCreateRequest and AssetBundle ----------------------------------------------------

MonoObject* AssetBundleCreateRequest_get_assetBundle(MonoObject* self)
{
    // The cast is unchecked: it holds because AssetBundle_CreateFromMemory stores exactly this
    // type in wrappers of this class.
    auto* request = static_cast<AssetBundleCreateRequest*>(ReadNativeRecord(self, kCommonClass_AssetBundleCreateRequest));
    return GetOrCreateManagedPeer(request->GetAssetBundle());
}

MonoObject* AssetBundle_CreateFromMemory(MonoArray* binary)
{
    // A null array gives a null request, where most bad arguments in this module raise.
    if (binary == nullptr)
        return nullptr;
    std::span<const uint8_t> bytes = BindingArrayElements<const uint8_t>(binary);
    // The request copies the bytes into its own stream.
    auto* request = new AssetBundleCreateRequest(bytes.data(), bytes.size());
    // On success the wrapper owns the request's reference; on failure it is released below, as in
    // Resources_UnloadUnusedAssets.
    MonoObject* managed = NewRecordWrapper(kCommonClass_AssetBundleCreateRequest, request);
    if (managed == nullptr)
        request->Release();
    return managed;
}

MonoObject* AssetBundle_get_mainAsset(MonoObject* self)
{
    AssetBundle* bundle = ResolveWrapperOrThrow<AssetBundle>(self);
    return GetOrCreateManagedPeer(GetAssetBundleMainAsset(*bundle));
}

ScriptingBool AssetBundle_Contains(MonoObject* self, MonoString* name)
{
    AssetBundle* bundle = ResolveWrapperOrThrow<AssetBundle>(self);
    // The name is lowercased here, before the lookup, while the load calls below hand it to their
    // helpers as given.
    return bundle->Contains(ToLower(BindingStringToUtf8(name)));
}

MonoObject* AssetBundle_Load(MonoObject* self, MonoString* name, MonoReflectionType* type)
{
    AssetBundle* bundle = ResolveWrapperOrThrow<AssetBundle>(self);
    // The type is resolved before the load, so a missing one raises without anything having been
    // loaded.
    MonoClass* klass = RequireTypeClass(type);
    Object* asset = LoadAssetFromAssetBundle(*bundle, BindingStringToUtf8(name), ManagedTypeTest(klass));
    return GetOrCreateManagedPeer(asset);
}

MonoObject* AssetBundle_LoadAsync(MonoObject* self, MonoString* name, MonoReflectionType* type)
{
    AssetBundle* bundle = ResolveWrapperOrThrow<AssetBundle>(self);
    // The class is looked up before the load starts, so that a failure here can return without an
    // operation to release.
    MonoClass* requestClass = RequireMonoManager().GetCommonClass(kCommonClass_AssetBundleRequest);
    if (requestClass == nullptr)
        return nullptr;
    // The operation is started with the bundle and the name alone. The type is not checked here,
    // and travels only in the request's own field.
    LevelLoadOperation* operation = LoadAssetAsyncFromAssetBundle(*bundle, BindingStringToUtf8(name));
    MonoObject* request = NewRecordWrapper(kCommonClass_AssetBundleRequest, operation);
    if (request == nullptr)
    {
        // The operation has no owner if the wrapper could not be made, so its reference goes back
        // before null is returned.
        operation->Release();
        return nullptr;
    }
    // The fields after the operation: the bundle, the name and the type the load asks for. The
    // runtime takes a reference field's new value as the object itself.
    MonoClassField* bundleField = MonoEntryPoints.mono_class_get_field_from_name(requestClass, "m_AssetBundle");
    MonoClassField* pathField = MonoEntryPoints.mono_class_get_field_from_name(requestClass, "m_Path");
    MonoClassField* typeField = MonoEntryPoints.mono_class_get_field_from_name(requestClass, "m_Type");
    // Storing self keeps the managed bundle reachable for as long as the request lives. Each of
    // the three fields is tested on its own, so one that can't be found is skipped and the request
    // is still returned.
    if (bundleField != nullptr)
        MonoEntryPoints.mono_field_set_value(request, bundleField, self);
    if (pathField != nullptr)
        MonoEntryPoints.mono_field_set_value(request, pathField, name);
    if (typeField != nullptr)
        MonoEntryPoints.mono_field_set_value(request, typeField, type);
    return request;
}

MonoArray* AssetBundle_LoadAll(MonoObject* self, MonoReflectionType* type)
{
    AssetBundle* bundle = ResolveWrapperOrThrow<AssetBundle>(self);
    MonoClass* klass = RequireTypeClass(type);
    std::vector<MonoObject*> wrappers;
    // The helper filters by managed type while it loads, and the wrappers are collected from what
    // passes. An asset without a wrapper is left out, so the array has no null gaps from it.
    for (Object* asset : LoadAllAssetsFromAssetBundle(*bundle, ManagedTypeTest(klass)))
        if (MonoObject* wrapper = GetOrCreateManagedPeer(asset))
            wrappers.push_back(wrapper);
    return WrappersToManagedArray(wrappers, klass);
}

void AssetBundle_Unload(MonoObject* self, ScriptingBool unloadAllLoadedObjects)
{
    AssetBundle* bundle = ResolveWrapperOrThrow<AssetBundle>(self);
    // The flag is reduced to a bool, with any non-zero value meaning true, and decides what
    // happens to the objects already loaded from the bundle.
    UnloadAssetBundle(*bundle, unloadAllLoadedObjects != 0);
}

// --- Profiler ------------------------------------------------------------------------------------

ScriptingBool Profiler_get_supported()
{
    // Scripts can ask this first and so avoid the errors that the setters below log.
    return false;
}

MonoString* Profiler_get_logFile()
{
    return nullptr;
}

void Profiler_set_logFile(MonoString*)
{
    // The path is ignored and an error is logged, so the getter above goes on answering null.
    LogProfilerNotSupported();
}

ScriptingBool Profiler_get_enabled()
{
    return false;
}

void Profiler_set_enabled(ScriptingBool)
{
    // Logs for both values: switching the profiler off is reported like switching it on.
    LogProfilerNotSupported();
}

// Accepts its name and does nothing, without the error the setters log, so code with sample
// markers runs without filling the log.
void Profiler_BeginSample(MonoString*)
{
}

void Profiler_EndSample()
{
}

uint32_t Profiler_get_usedHeapSize()
{
    // A constant, not a measurement; 0 must not be read as an empty heap.
    return 0;
}

// --- KorvuEngineInternal.Reproduction ------------------------------------------------------------

void Reproduction_CaptureScreenshot()
{
    // Raises on each call, so a script that tries it gets an exception and not a missing file.
    RaiseKorvuException("This method only works with internal development builds.");
}

// The module's registration, compiled with the bodies so that each boundary inlines the body it calls.
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassRegistration.gen.h"
