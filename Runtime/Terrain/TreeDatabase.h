#pragma once
// The trees of a terrain: the prototypes (prefabs a tree is made of), the instances (where each
// tree stands, its size and colours) and, per prototype, a run-time record with what drawing the
// tree needs (its mesh, material copies, billboard material copies, bounds and sizes). The two
// arrays are stored inside the detail database's node of the terrain data.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Material;
class TerrainData;

// One tree. Scripts exchange instances in exactly this layout, 36 bytes each.
struct TreeInstance
{
    // Normalized to the terrain size: x and z across the terrain, y a fraction of the height range.
    Vector3f position;
    float widthScale = 0.0f;
    float heightScale = 0.0f;
    Color32 color;
    Color32 lightmapColor;
    // Into the prototypes; out of range it names a missing prototype.
    int index = 0;
    // Scratch space of the tree renderer (squared horizontal distance to the camera); not stored.
    float temporaryDistance = 0.0f;

    static const char* GetTypeString() { return "TreeInstance"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(position, "position");
        transfer.Transfer(widthScale, "widthScale");
        transfer.Transfer(heightScale, "heightScale");
        transfer.Transfer(color, "color");
        transfer.Transfer(lightmapColor, "lightmapColor");
        transfer.TransferWithTypeString(index, "index", "int");
    }
};
static_assert(sizeof(TreeInstance) == 36, "scripts copy tree instances byte for byte");

struct TreePrototype
{
    PPtr<GameObject> prefab;
    float bendFactor = 1.0f;

    static const char* GetTypeString() { return "TreePrototype"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(prefab, "prefab");
        transfer.Transfer(bendFactor, "bendFactor");
    }
};

class TreeDatabase
{
public:
    // What drawing one prototype needs, rebuilt by RefreshPrototypes. Owns its material copies.
    class Prototype
    {
    public:
        Prototype() = default;
        ~Prototype();
        Prototype(Prototype&& other) noexcept;
        Prototype& operator=(Prototype&& other) noexcept;
        Prototype(const Prototype&) = delete;
        Prototype& operator=(const Prototype&) = delete;

        // Fills the record from the prefab; a missing prefab, mesh, renderer or material is logged
        // and leaves the rest of the record empty.
        void Set(PPtr<GameObject> prefab, float bendFactor);
        // Colour, cutoff factor, material copy and billboard copy of material i; false when the
        // material's shader names no billboard shader. A billboard shader that is missing or cannot
        // run here is logged unless billboardShaderReported, which then becomes true.
        bool SetupMaterial(int index, Material* material, bool& billboardShaderReported);

        InstanceID prefab = 0;
        InstanceID mesh = 0;
        // 1, or 0.5 / "_Cutoff" for materials that have it.
        std::vector<float> inverseAlphaCutoff;
        std::vector<Material*> materials;
        std::vector<ColorRGBA> originalMaterialColors;
        std::vector<Material*> imposterMaterials;
        float treeHeight = 0.0f;
        float treeVisibleHeight = 0.0f;
        float treeWidth = 0.0f;
        float treeAspectRatio = 0.0f;
        AABB bounds;
        float bendFactor = 0.0f;

    private:
        void DeleteMaterials();
    };

    explicit TreeDatabase(TerrainData* owner);
    ~TreeDatabase();
    TreeDatabase(const TreeDatabase&) = delete;
    TreeDatabase& operator=(const TreeDatabase&) = delete;

    std::vector<TreePrototype>& GetTreePrototypes() { return m_TreePrototypes; }
    const std::vector<TreePrototype>& GetTreePrototypes() const { return m_TreePrototypes; }
    std::vector<TreeInstance>& GetInstances() { return m_Instances; }
    const std::vector<TreeInstance>& GetInstances() const { return m_Instances; }
    const std::vector<Prototype>& GetPrototypes() const { return m_Prototypes; }
    TerrainData* GetTerrainData() const { return m_TerrainData; }

    // After the instances were replaced: validates them and notifies the users.
    void SetTreeInstances();
    void SetTreePrototypes(const std::vector<TreePrototype>& prototypes);
    void RefreshPrototypes();
    // Appends the tree standing on the terrain surface.
    void AddTree(const TreeInstance& instance);
    // Removes the trees of the prototype (-1: of any) within radius of position (normalized x, z);
    // the number removed.
    int RemoveTrees(const Vector2f& position, float radius, int prototypeIndex);
    // Puts every tree onto the terrain surface.
    void RecalculateTreePositions();
    // Not available in the player: logs an error and changes nothing.
    void RemoveTreePrototype(int index);
    // Positions clamped to 0..1 and prototype indices into the prototypes (-1 with none).
    void ValidateTrees();

    // Drops every stored instance whose prototype index is out of range. Returns false with the
    // reason when any was dropped.
    bool CheckAfterRead(std::string& reason);

private:
    friend class DetailDatabase; // stores the two arrays in its node

    TerrainData* m_TerrainData;
    std::vector<TreePrototype> m_TreePrototypes;
    std::vector<TreeInstance> m_Instances;
    std::vector<Prototype> m_Prototypes;
};
