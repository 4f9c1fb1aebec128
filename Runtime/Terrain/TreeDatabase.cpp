/*
 * Keeps a terrain's list of trees in step with its prototypes and turns each prototype's prefab
 * into a record that drawing can use. Changes to the trees take one path: the list is altered,
 * ValidateTrees clamps it, and then the terrain's users are told, if there is terrain data. A
 * change of prototypes replaces their list, clamps the trees against it and rebuilds the records
 * through Prototype::Set, which makes the material copies each record owns. CheckAfterRead stands
 * apart: it drops stored trees with a bad index, and has to see them before ValidateTrees moves
 * such indices.
 */
#include "Runtime/Terrain/TreeDatabase.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainShaderLookup.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Material copies live only as long as their record and are never saved.
constexpr int kMaterialCopyHideFlags = 13;

// The instance ID goes along with the message, so the prefab is identified even when it can't be
// resolved, as in the first check of Set.
void LogForPrefab(const std::string& message, InstanceID prefab)
{
    DebugStringToFile(message, 0, __FILE__, __LINE__, kLogModeLog, prefab);
}
}

// --- Prototype records ----------------------------------------------------------------------

TreeDatabase::Prototype::~Prototype()
{
    DeleteMaterials();
}

// The members start with their default values, so the assignment finds empty material lists and
// deletes nothing.
TreeDatabase::Prototype::Prototype(Prototype&& other) noexcept
{
    *this = std::move(other);
}

TreeDatabase::Prototype& TreeDatabase::Prototype::operator=(Prototype&& other) noexcept
{
    // Without this test a self-assignment would delete the record's own material copies.
    if (this == &other)
        return *this;
    // The lists hold plain owning pointers, so the old copies must be deleted before the lists are
    // overwritten.
    DeleteMaterials();
    prefab = other.prefab;
    mesh = other.mesh;
    inverseAlphaCutoff = std::move(other.inverseAlphaCutoff);
    materials = std::move(other.materials);
    originalMaterialColors = std::move(other.originalMaterialColors);
    imposterMaterials = std::move(other.imposterMaterials);
    treeHeight = other.treeHeight;
    treeVisibleHeight = other.treeVisibleHeight;
    treeWidth = other.treeWidth;
    treeAspectRatio = other.treeAspectRatio;
    bounds = other.bounds;
    bendFactor = other.bendFactor;
    // A moved-from vector has no guaranteed content. Clearing both lists makes certain that the
    // other record's destructor can't delete the copies that now belong to this one.
    other.materials.clear();
    other.imposterMaterials.clear();
    return *this;
}

// Entries become null but the lists keep their length, so a second call deletes nothing and index
// i still means the same material in the parallel lists.
void TreeDatabase::Prototype::DeleteMaterials()
{
    for (Material*& material : materials)
    {
        if (material != nullptr)
            Object::DeleteObject(material);
        material = nullptr;
    }
    for (Material*& material : imposterMaterials)
    {
        if (material != nullptr)
            Object::DeleteObject(material);
        material = nullptr;
    }
}

bool TreeDatabase::Prototype::SetupMaterial(int index, Material* material, bool& billboardShaderReported)
{
    // Counts as success, so that Set doesn't log its shader message when there was nothing to set
    // up.
    if (index < 0 || size_t(index) >= materials.size() || material == nullptr)
        return true;
    static const FastPropertyName kColor("_Color");
    static const FastPropertyName kCutoff("_Cutoff");

    // Kept apart from the copies because TreeImposter writes this colour into the billboard
    // material again at each capture.
    originalMaterialColors[size_t(index)] =
        material->HasProperty(kColor) ? material->GetColor(kColor) : ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    inverseAlphaCutoff[size_t(index)] = 1.0f;
    // Alpha multiplied by this factor reaches 0.5 exactly where the source alpha reaches the
    // cutoff: a cutoff of 0.25 gives 2, and 0.25 * 2 = 0.5.
    if (material->HasProperty(kCutoff))
        inverseAlphaCutoff[size_t(index)] = 0.5f / material->GetFloat(kCutoff);

    // Setting up the same index again replaces the earlier copies, which would otherwise lose
    // their only owner.
    if (materials[size_t(index)] != nullptr)
        Object::DeleteObject(materials[size_t(index)]);
    materials[size_t(index)] = Material::CreateMaterialCopy(*material, kMaterialCopyHideFlags);
    if (imposterMaterials[size_t(index)] != nullptr)
        Object::DeleteObject(imposterMaterials[size_t(index)]);
    // A second copy is needed because its shader is exchanged below, while the first one keeps the
    // prefab's shader.
    Material* billboard = Material::CreateMaterialCopy(*material, kMaterialCopyHideFlags);
    imposterMaterials[size_t(index)] = billboard;
    if (billboard == nullptr)
        return false;

    std::string billboardShaderName;
    Shader* shader = billboard->GetShader();
    // On this failure the billboard copy stays in the record and keeps the source material's
    // shader.
    if (shader == nullptr || !shader->GetTag("BillboardShader", false, billboardShaderName) || billboardShaderName.empty())
        return false;
    Shader* billboardShader = FindTerrainShader(billboardShaderName.c_str());
    if (!billboardShaderReported)
    {
        const Object* tree = Object::FindByInstanceID(prefab);
        billboardShaderReported = ReportTerrainShaderProblem(
            billboardShader, billboardShaderName.c_str(),
            Format("the billboards of the tree '%s'", tree != nullptr ? tree->GetName() : ""), prefab);
    }
    billboard->SetShader(billboardShader);
    return true;
}

// Expects a fresh record, as RefreshPrototypes provides, because the assign calls below overwrite
// material pointers without deleting what they point to. Each check that fails returns before the
// lists are sized, so the record stays without materials and TreeImposter skips it.
void TreeDatabase::Prototype::Set(PPtr<GameObject> prefabReference, float bend)
{
    // Stored before the prefab is resolved, since the messages below need it even when resolving
    // fails.
    prefab = prefabReference.GetInstanceID();
    GameObject* gameObject = prefabReference.Resolve();
    if (gameObject == nullptr)
    {
        LogForPrefab("A tree couldn't be loaded because the prefab is missing", prefab);
        return;
    }
    MeshFilter* filter = static_cast<MeshFilter*>(gameObject->GetComponentOfClass(ClassID::MeshFilter));
    Renderer* renderer = static_cast<Renderer*>(gameObject->GetComponentOfClass(ClassID::Renderer));
    Mesh* treeMesh = filter != nullptr ? filter->GetSharedMesh() : nullptr;
    if (treeMesh == nullptr || renderer == nullptr)
    {
        LogForPrefab(std::string("The tree ") + gameObject->GetName() +
                         " couldn't be instanced because the prefab contains no valid mesh renderer",
                     prefab);
        return;
    }
    mesh = treeMesh->GetInstanceID();

    int materialCount = renderer->GetMaterialCount();
    // The sources are gathered first, so that a missing material ends the setup before a single
    // copy has been made.
    std::vector<Material*> sourceMaterials;
    for (int i = 0; i < materialCount; i++)
    {
        Material* material = renderer->GetMaterial(i).Resolve();
        if (material == nullptr)
        {
            LogForPrefab(std::string("The tree ") + gameObject->GetName() +
                             " couldn't be instanced because one of the materials is missing",
                         prefab);
            return;
        }
        sourceMaterials.push_back(material);
    }

    // The four lists get the same length, so that one index serves them all. The null entries tell
    // SetupMaterial that there is no earlier copy to delete.
    inverseAlphaCutoff.assign(size_t(materialCount), 1.0f);
    materials.assign(size_t(materialCount), nullptr);
    originalMaterialColors.assign(size_t(materialCount), ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f));
    imposterMaterials.assign(size_t(materialCount), nullptr);
    bool billboardShaderReported = false;
    for (int i = 0; i < materialCount; i++)
    {
        // A failure here is only logged; the loop goes on with the other materials and the record
        // is still completed.
        if (!SetupMaterial(i, sourceMaterials[size_t(i)], billboardShaderReported))
            LogForPrefab(std::string("The tree ") + gameObject->GetName() +
                             " must use the Nature/Soft Occlusion shader. Otherwise billboarding/lighting will not "
                             "work correctly.",
                         prefab);
    }

    const AABB& meshBounds = treeMesh->GetBounds();
    Vector3f minimum = meshBounds.CalculateMin();
    Vector3f maximum = meshBounds.CalculateMax();
    // Bounds from y = -1 to y = 9 give a height of 10 but a visible height of 9, the part above
    // the mesh origin.
    treeHeight = meshBounds.GetExtent().y * 2.0f;
    treeVisibleHeight = maximum.y;
    // The farthest reach from the axis x = z = 0, not half the box, because the billboard camera
    // views the tree around that axis from any yaw. With x from -1 to 3 and z from -2 to 2 it is
    // 3, which makes the width 5.7, a little under the full 6.
    float halfWidth = std::max(std::max(std::fabs(minimum.x), std::fabs(maximum.x)),
                               std::max(std::fabs(minimum.z), std::fabs(maximum.z)));
    treeWidth = halfWidth * 1.9f;
    treeAspectRatio = treeWidth / treeHeight;
    bounds = meshBounds;
    bendFactor = bend;
}

// --- Database -------------------------------------------------------------------------------

TreeDatabase::TreeDatabase(TerrainData* owner) : m_TerrainData(owner)
{
}

TreeDatabase::~TreeDatabase()
{
    m_Prototypes.clear();
}

void TreeDatabase::ValidateTrees()
{
    int last = int(m_TreePrototypes.size()) - 1;
    for (TreeInstance& instance : m_Instances)
    {
        instance.position.x = Clamp01(instance.position.x);
        instance.position.y = Clamp01(instance.position.y);
        instance.position.z = Clamp01(instance.position.z);
        // With three prototypes index 7 becomes 2 and index -4 becomes 0: the tree stays but
        // changes its kind, whereas CheckAfterRead would drop it.
        if (instance.index < 0)
            instance.index = 0;
        else if (instance.index > last)
            instance.index = last;
    }
}

void TreeDatabase::SetTreeInstances()
{
    // Comes before the notification, so that users who read the list in response find the clamped
    // values.
    ValidateTrees();
    if (m_TerrainData != nullptr)
        m_TerrainData->NotifyUsers(kTerrainTreeInstancesChanged);
}

void TreeDatabase::SetTreePrototypes(const std::vector<TreePrototype>& prototypes)
{
    m_TreePrototypes = prototypes;
    // Must follow the assignment, because the highest index comes from the new list: going from
    // five prototypes to two turns index 4 into 1. Users hear of it only through the prototype
    // notification that RefreshPrototypes sends.
    ValidateTrees();
    RefreshPrototypes();
}

void TreeDatabase::RefreshPrototypes()
{
    // Clearing first destroys the old records with their material copies; resize alone would keep
    // them and hand used records to Set. Material pointers taken from the old records are invalid
    // from here on.
    m_Prototypes.clear();
    m_Prototypes.resize(m_TreePrototypes.size());
    // Record i belongs to prototype i even when Set fails, so a tree's index works for both lists.
    for (size_t i = 0; i < m_TreePrototypes.size(); i++)
        m_Prototypes[i].Set(m_TreePrototypes[i].prefab, m_TreePrototypes[i].bendFactor);
    if (m_TerrainData != nullptr)
        m_TerrainData->NotifyUsers(kTerrainPrototypesChanged);
}

namespace
{
// The surface height at the tree's normalized position, as a fraction of the height range.
float SurfaceHeight(const Heightmap& heightmap, const TreeInstance& instance)
{
    // A surface height of 150 in a range of 600 gives 0.25.
    return heightmap.GetInterpolatedHeight(instance.position.x, instance.position.z) / heightmap.GetSize().y;
}
}

void TreeDatabase::RecalculateTreePositions()
{
    if (m_TerrainData != nullptr)
    {
        const Heightmap& heightmap = m_TerrainData->GetHeightmap();
        for (TreeInstance& instance : m_Instances)
            instance.position.y = SurfaceHeight(heightmap, instance);
    }
    // Runs after the sampling so that the new heights are clamped too. Without terrain data the
    // old heights stay and are only clamped.
    ValidateTrees();
    if (m_TerrainData != nullptr)
        m_TerrainData->NotifyUsers(kTerrainTreeInstancesChanged);
}

void TreeDatabase::AddTree(const TreeInstance& instance)
{
    m_Instances.push_back(instance);
    // Overwrites the caller's height in the stored copy; without terrain data the caller's value
    // is kept.
    if (m_TerrainData != nullptr)
        m_Instances.back().position.y = SurfaceHeight(m_TerrainData->GetHeightmap(), m_Instances.back());
    ValidateTrees();
    if (m_TerrainData != nullptr)
        m_TerrainData->NotifyUsers(kTerrainTreeInstancesChanged);
}

int TreeDatabase::RemoveTrees(const Vector2f& position, float radius, int prototypeIndex)
{
    float radiusSquared = radius * radius;
    std::vector<TreeInstance> kept;
    kept.reserve(m_Instances.size());
    for (const TreeInstance& instance : m_Instances)
    {
        float dx = instance.position.x - position.x;
        // The y of the 2D position holds z. Distances are normalized, so on a terrain of 1000 by
        // 500 a radius of 0.1 reaches 100 units along x but 50 along z.
        float dz = instance.position.z - position.y;
        bool matches = prototypeIndex == -1 || prototypeIndex == instance.index;
        // Squares are compared to avoid a root, and the rim belongs to the circle. With radius
        // 0.1, offsets of 0.03 and 0.04 give 0.0025 against 0.01, so the tree goes.
        if (!(matches && dx * dx + dz * dz <= radiusSquared))
            kept.push_back(instance);
    }
    int removed = int(m_Instances.size() - kept.size());
    // With nothing removed the list is left as it was and the users aren't notified.
    if (removed == 0)
        return 0;
    m_Instances.swap(kept);
    ValidateTrees();
    if (m_TerrainData != nullptr)
        m_TerrainData->NotifyUsers(kTerrainTreeInstancesChanged);
    return removed;
}

void TreeDatabase::RemoveTreePrototype(int)
{
    ErrorString("only implemented in editor");
}

bool TreeDatabase::CheckAfterRead(std::string& reason)
{
    size_t prototypeCount = m_TreePrototypes.size();
    size_t before = m_Instances.size();
    int firstBadIndex = 0;
    // The list's size stands for "none found", as no tree has that index; an empty list therefore
    // passes as well.
    size_t firstBad = before;
    for (size_t i = 0; i < before && firstBad == before; i++)
    {
        if (m_Instances[i].index < 0 || size_t(m_Instances[i].index) >= prototypeCount)
        {
            firstBad = i;
            firstBadIndex = m_Instances[i].index;
        }
    }
    if (firstBad == before)
        return true;
    // Erasing shifts the trees behind a dropped one, which is why the first bad tree was noted
    // beforehand: the message gives its place in the list as it was stored.
    std::erase_if(m_Instances, [prototypeCount](const TreeInstance& instance) {
        return instance.index < 0 || size_t(instance.index) >= prototypeCount;
    });
    reason = Format("%zu tree instances name missing prototypes (instance %zu names prototype %d of %zu) and were "
                    "dropped",
                    before - m_Instances.size(), firstBad, firstBadIndex, prototypeCount);
    return false;
}
