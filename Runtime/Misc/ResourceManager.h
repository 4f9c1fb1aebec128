#pragma once
// Objects by name instead of by reference:
// - BuiltinResourceManager: the engine's own shaders, meshes, fonts, materials and textures in
//   "Library/korvu default resources", looked up by (name, class).
// - ResourceManager: the game's "Resources" folder, lower-case path names to objects.

#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"

class BuiltinResourceManager
{
public:
    struct Entry
    {
        const char* name;
        int classID;
        LocalIdentifierInFile pathID;
        InstanceID instanceID;
    };

    // Builds the table: each row's instance ID is made without reading the resource file.
    void InitializeResources();
    // The object of exactly that class and name (case-sensitive), loaded on first use; null when
    // the name is not listed, and logged when a listed resource cannot be loaded.
    Object* GetResource(int classID, const std::string& name);
    const std::vector<Entry>& GetEntries() const { return m_Entries; }
    const std::string& GetResourcePath() const { return m_ResourcePath; }

private:
    std::string m_ResourcePath;
    std::vector<Entry> m_Entries; // sorted by name (byte-wise), then class ID
};

BuiltinResourceManager& GetBuiltinResourceManager();

class ResourceManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(ResourceManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef std::multimap<std::string, PPtr<Object>> Container;
    typedef std::pair<Container::const_iterator, Container::const_iterator> Range;

    ResourceManager(MemoryLabel& label, CreationMode mode) : GlobalGameManager(label, mode) {}

    // The entries whose key is the path in lower case.
    Range GetPathRange(const std::string& path) const;
    // Every entry, in key order.
    Range GetAll() const { return Range(m_Container.begin(), m_Container.end()); }
    // The entries whose key is the path itself or lies inside it as a folder (compared without
    // ASCII case); an empty path keeps every entry.
    std::vector<PPtr<Object>> GetFolderEntries(const std::string& path) const;

    // Its references are not uses of the objects for the unused-asset collection.
    bool SkipReferencesInAssetGC() const override { return true; }

    Container& GetContainer() { return m_Container; }

private:
    Container m_Container;
};

template<class TransferFunction>
void ResourceManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Container, "m_Container");
}

ResourceManager* GetResourceManager();
