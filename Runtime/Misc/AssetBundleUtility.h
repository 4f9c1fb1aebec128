#pragma once
// Asset bundles at run time: a web stream whose files are serialized files becomes one AssetBundle
// (its files opened as streams in the persistent manager); scripts load its assets by name and
// type, all at once or in the background, and unload it. Main thread, except the loading-thread
// step of AssetBundleCreateRequest.
//
// A bundle cannot reach beyond itself: its files may not take the name of a file of the game, and
// its files' external references may only name the built-in resources, the game's own files, its
// own files and the files of asset bundles already loaded.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Misc/AsyncOperation.h"

class AssetBundle;
class LevelLoadOperation;
class Object;
class WebStream;
struct AssetBundleScriptInfo;

// What bundle loading needs of the scripting bridge and the player. Script classes are looked up
// through the installed scripting service; the default keeps nothing across level loads, the
// player installs a host that does (InstallPlayerAssetBundleHost).
class AssetBundleHost
{
public:
    virtual ~AssetBundleHost() = default;
    // The loaded script class of (className, nameSpace, assemblyName): its properties hash and full
    // name. False when no such class is loaded.
    virtual bool FindScriptClass(const AssetBundleScriptInfo& info, uint32_t& propertiesHash, std::string& fullName);
    // Keeps the bundle across level loads while the game runs.
    virtual void KeepAcrossLevelLoads(Object& bundle) {}
};
// Installs the host; null restores the default. The caller keeps it alive while installed.
void SetAssetBundleHost(AssetBundleHost* host);
AssetBundleHost& GetAssetBundleHost();

// The bundle of a web stream that keeps its data in memory, loaded once per stream (a second call
// answers the same bundle). name only names the bundle in messages (a URL loses its query and user
// information there). Null, logged, on failure; a failed load leaves none of its files open.
AssetBundle* LoadAssetBundle(WebStream* stream, const std::string& name);

// False when a loaded script class has another properties hash than the bundle was built with
// (one warning per such class); classes that are not loaded are skipped.
bool CheckAssetBundleScriptCompatibility(const AssetBundleScriptInfo* infos, size_t count);

// The object of the instance ID, loaded when needed, when its class derives from AssetBundle.
AssetBundle* PPtrToAssetBundle(InstanceID id);
// The object of the instance ID of any class, loaded when needed.
Object* PPtrToObject(InstanceID id);

// Whether an object is of the type a load asks for. The scripting bridge tests the class of the
// object's managed wrapper; engine callers test class IDs (AssetTypeOfClass).
typedef std::function<bool(Object& object)> AssetTypeTest;
AssetTypeTest AssetTypeOfClass(int classID);

// The first asset of that name (without case) of the type, or a component of the type of the
// first such game object; the asset's preload objects are loaded first. Null when none qualifies.
Object* LoadAssetFromAssetBundle(AssetBundle& bundle, const std::string& name, const AssetTypeTest& type);
// Every asset of the type, and the components of the type of the game objects, in name order.
std::vector<Object*> LoadAllAssetsFromAssetBundle(AssetBundle& bundle, const AssetTypeTest& type);
// The main asset, loaded when needed; null without one.
Object* GetAssetBundleMainAsset(AssetBundle& bundle);
// Loads the asset's preload objects in the background: the first entry of the name, or the main
// asset with an empty name. An asset already in memory, without preload objects or not found gives
// an operation that is already done and not queued. The caller holds one reference.
LevelLoadOperation* LoadAssetAsyncFromAssetBundle(AssetBundle& bundle, const std::string& name);
// Closes the bundle's files and unloads the bundle; with unloadAllObjects also destroys every
// loaded object of its files, otherwise those stay as objects that no longer belong to a file.
void UnloadAssetBundle(AssetBundle& bundle, bool unloadAllObjects);

// A bundle made from bytes in memory in the background (AssetBundle.CreateFromMemory). Bytes that
// do not begin with a complete web stream header give a request that is done at once with no
// bundle; otherwise the bytes decompress on the stream's thread, the loading thread waits for
// them and the main thread loads the bundle.
class AssetBundleCreateRequest : public QueuedAsyncOperation
{
public:
    // Queues itself on the preload manager unless the header is refused. The caller holds one
    // reference.
    AssetBundleCreateRequest(const void* bytes, size_t length);

    float GetProgress() override;
    // Waits until the stream's decompression has ended.
    void Perform() override;
    void IntegrateMainThread() override;
    bool HasIntegrateMainThread() override { return true; }
    bool MustCompleteNextFrame() override { return false; }

    // The bundle made, found in memory or loaded; null when none was made.
    AssetBundle* GetAssetBundle();
    WebStream* GetWebStream() const { return m_Stream; }

protected:
    // Releases the stream.
    ~AssetBundleCreateRequest() override;

private:
    WebStream* m_Stream = nullptr;
    InstanceID m_AssetBundle = 0;
};

// A download as GetAssetBundleFromDownload sees it (the download object of the networking
// subsystem implements it).
class AssetBundleDownload
{
public:
    enum
    {
        kCachedDownload = 2, // served by the asset bundle cache
    };
    virtual ~AssetBundleDownload() = default;
    // False when the download failed (it logs its own error) or is not finished.
    virtual bool IsReadyForUse() = 0;
    // Waits for the download and its stream's decompression to end.
    virtual void WaitForCompletion() = 0;
    virtual int GetKind() = 0;
    virtual std::string GetURL() = 0;
    virtual WebStream* GetWebStream() = 0;
    // The bundle the cache loaded, for a cached download.
    virtual AssetBundle* GetCachedAssetBundle() { return nullptr; }
};
// The download's asset bundle (its assetBundle property); null when the download cannot be used.
AssetBundle* GetAssetBundleFromDownload(AssetBundleDownload& download);

// The first external reference of the bundle's open files that names something other than the
// built-in resources, a game file, one of these files or a file of another loaded bundle, as
// "its file 'file' references 'target'"; empty when there is none. The file-table lock is held.
std::string FindForeignAssetBundleReference(class PersistentManager& manager, const std::vector<std::string>& fileNames);

// Whether a path name is one of the game's own files: "mainData", "level<n>",
// "sharedassets<n>.assets" or the built-in resources (compared without case).
bool IsGameFilePathName(const std::string& pathName);
