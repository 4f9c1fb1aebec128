#pragma once
// AssetBundle: the index of a loaded asset bundle's assets by name. A bundle is a web stream whose
// files are serialized files; its first file holds one AssetBundle object that lists the assets by
// lower-case name, the objects each asset needs (its preload table entries) and the script classes
// the bundle was built against. Loading and unloading live in AssetBundleUtility.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"

class WebStream;

// One asset of a bundle: the asset and the slice of the preload table it needs.
struct AssetInfo
{
    int32_t preloadIndex = 0;
    int32_t preloadSize = 0;
    PPtr<Object> asset;

    static const char* GetTypeString() { return "AssetInfo"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferWithTypeString(preloadIndex, "preloadIndex", "int");
        transfer.TransferWithTypeString(preloadSize, "preloadSize", "int");
        transfer.Transfer(asset, "asset");
    }
};

// A script class that the bundle's objects use, with its properties hash at build time.
struct AssetBundleScriptInfo
{
    std::string className;
    std::string nameSpace;
    std::string assemblyName;
    uint32_t hash = 0;

    static const char* GetTypeString() { return "AssetBundleScriptInfo"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Each string is followed by the alignment to 4 bytes (the string's own transfer aligns).
        transfer.Transfer(className, "className");
        transfer.Transfer(nameSpace, "nameSpace");
        transfer.Transfer(assemblyName, "assemblyName");
        transfer.Transfer(hash, "hash");
    }
};

class AssetBundle : public NamedObject
{
    REGISTER_DERIVED_CLASS(AssetBundle, NamedObject)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef std::multimap<std::string, AssetInfo> AssetMap;
    typedef std::pair<AssetMap::const_iterator, AssetMap::const_iterator> AssetRange;

    // Hide flag 4: kept by the unused-asset collection and never saved.
    AssetBundle(MemoryLabel& label, CreationMode mode);
    // Releases the web stream the bundle was loaded from.
    ~AssetBundle() override;

    // The bundle keeps its assets alive only while scripts hold it; its own references are not
    // uses of the assets.
    bool SkipReferencesInAssetGC() const override { return true; }

    bool HasNoScriptCompatibilityInfo() const { return m_ScriptCompatibility.empty(); }
    // The container entries of the name in lower case, in order.
    AssetRange GetAssetsNamed(const std::string& name) const;
    // Whether the container has the name in lower case.
    bool Contains(const std::string& name) const;

    // The web stream the bundle came from; the bundle takes over one reference that the caller
    // has already taken (null: none).
    void SetWebStream(WebStream* stream);
    WebStream* GetWebStream() const { return m_WebStream; }
    // The path names of the bundle's files, for a bundle read from the download cache.
    void SetCachedFilePaths(const std::vector<std::string>& paths) { m_CachedFilePaths = paths; }
    const std::vector<std::string>& GetCachedFilePaths() const { return m_CachedFilePaths; }

    std::vector<PPtr<Object>> m_PreloadTable;
    AssetMap m_Container;
    AssetInfo m_MainAsset;
    std::vector<AssetBundleScriptInfo> m_ScriptCompatibility;

private:
    WebStream* m_WebStream = nullptr;
    std::vector<std::string> m_CachedFilePaths;
};

// Layout version 2. Version 1 stored plain references as the container's values and as the main
// asset; they become AssetInfos without preload entries.
template<class TransferFunction>
void AssetBundle::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    if (transfer.IsVersion(1))
    {
        std::multimap<std::string, PPtr<Object>> container;
        PPtr<Object> mainAsset;
        transfer.Transfer(container, "m_Container");
        transfer.Transfer(mainAsset, "m_MainAsset");
        m_Container.clear();
        for (const auto& [name, asset] : container)
        {
            AssetInfo info;
            info.asset = asset;
            m_Container.emplace(name, info);
        }
        m_MainAsset = AssetInfo();
        m_MainAsset.asset = mainAsset;
        m_PreloadTable.clear();
        m_ScriptCompatibility.clear();
        return;
    }
    transfer.Transfer(m_PreloadTable, "m_PreloadTable");
    transfer.Transfer(m_Container, "m_Container");
    transfer.Transfer(m_MainAsset, "m_MainAsset");
    transfer.Transfer(m_ScriptCompatibility, "m_ScriptCompatibility");
}
