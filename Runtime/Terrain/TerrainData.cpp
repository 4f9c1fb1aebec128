/*
 * Carries a terrain's data through creation, reading, the steps after a read, change messages and
 * destruction. Reading ends in CheckAfterRead, which checks the stored sizes at once but only
 * marks the alpha textures as unchecked. The next step, on the loading thread or in AfterLoad,
 * compares those textures with the resolution before the base map is blended from them. AfterLoad
 * then brings the databases up to date and tells the users.
 */
#include "Runtime/Terrain/TerrainData.h"

#include <type_traits>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(TerrainData)
IMPLEMENT_OBJECT_SERIALIZE(TerrainData)

namespace
{
// Walks the splat database's stored fields (its own transfer function) to mend the ones a damaged
// file can make dangerous: the two resolutions and the alpha textures.
class SplatFieldMender
{
public:
    // Resolutions outside the setters' range are clamped into it.
    std::string resolutionReason;
    // With a side, alpha textures of another size are dropped (counted).
    int expectedAlphaSide = 0;
    int droppedAlphaTextures = 0;
    std::string droppedAlphaReason;

    template<class T>
    void Transfer(T& data, const char* name, int32_t = kNoTransferFlags)
    {
        Visit(data, name);
    }
    template<class T>
    void TransferWithTypeString(T& data, const char* name, const char*, int32_t = kNoTransferFlags)
    {
        Visit(data, name);
    }

private:
    // The field's static type picks the action at compile time: int fields are taken as
    // resolutions and the vector of texture references as the alpha textures. The layer list
    // matches neither and passes through untouched. A new int field in the splat database's
    // Transfer would be clamped like a resolution.
    template<class T>
    void Visit(T& data, const char* name)
    {
        if constexpr (std::is_same_v<T, int>)
            MendResolution(data, name);
        else if constexpr (std::is_same_v<T, std::vector<PPtr<Texture2D>>>)
            MendAlphaTextures(data);
    }

    void MendResolution(int& resolution, const char* name)
    {
        // One walk does one job: a side of 0 mends resolutions, any other side checks textures.
        if (expectedAlphaSide != 0)
            return;
        if (resolution >= SplatDatabase::kMinResolution && resolution <= SplatDatabase::kMaxResolution)
            return;
        // The nearer bound is taken: 5 becomes 16 and 3000 becomes 2048.
        int mended = resolution < SplatDatabase::kMinResolution ? SplatDatabase::kMinResolution : SplatDatabase::kMaxResolution;
        if (!resolutionReason.empty())
            resolutionReason += ", ";
        resolutionReason += Format("%s %d became %d", name, resolution, mended);
        resolution = mended;
    }

    void MendAlphaTextures(std::vector<PPtr<Texture2D>>& textures)
    {
        if (expectedAlphaSide == 0)
            return;
        for (size_t i = 0; i < textures.size(); i++)
        {
            Texture2D* texture = textures[i].Resolve();
            // A reference that does not resolve has no size to compare, so it is kept and not
            // counted.
            if (texture == nullptr)
                continue;
            if (texture->GetDataWidth() == expectedAlphaSide && texture->GetDataHeight() == expectedAlphaSide)
                continue;
            // Only the first mismatch is described; the count covers the others.
            if (droppedAlphaTextures == 0)
                droppedAlphaReason = Format("alpha texture %zu is %d x %d", i, texture->GetDataWidth(),
                                            texture->GetDataHeight());
            droppedAlphaTextures++;
            // The entry is nulled and not erased, because alpha texture k must keep standing for
            // layers 4k to 4k + 3.
            textures[i] = PPtr<Texture2D>();
        }
    }
};
}

// The detail database receives the tree database's address, so the trees are declared before it
// and outlive it on destruction.
TerrainData::TerrainData(MemoryLabel& label, CreationMode mode)
    : NamedObject(label, mode), m_SplatDatabase(this), m_TreeDatabase(this), m_DetailDatabase(this, &m_TreeDatabase),
      m_Heightmap(this)
{
}

// The members go in reverse order: heightmap (and its physics field), details, trees, splats.
TerrainData::~TerrainData()
{
    // Sent while the members are still alive, so handlers can still reach the databases and call
    // RemoveUser.
    NotifyUsers(kTerrainWillBeDestroyed);
    m_Users.clear();
}

TerrainData* TerrainData::CreateForScript()
{
    TerrainData* data = static_cast<TerrainData*>(Object::CreateByClassID(ClassID::TerrainData));
    if (data == nullptr)
        return nullptr;
    data->Reset();
    data->m_Heightmap.SetResolution(0);
    return data;
}

// --- Users ----------------------------------------------------------------------------------

void TerrainData::AddUser(GameObject* user)
{
    // The set holds an ID once however often it is added, so a single RemoveUser undoes repeated
    // calls.
    m_Users.insert(user != nullptr ? user->GetInstanceID() : 0);
}

void TerrainData::RemoveUser(GameObject* user)
{
    m_Users.erase(user != nullptr ? user->GetInstanceID() : 0);
}

bool TerrainData::HasUser(GameObject* user) const
{
    return m_Users.count(user != nullptr ? user->GetInstanceID() : 0) != 0;
}

// A user removed by an earlier handler still gets this message if its object resolves; one added
// meanwhile waits for the next.
void TerrainData::NotifyUsers(TerrainChangedFlags flags)
{
    if (m_Users.empty())
        return;
    // A handler may add or remove users; the walk goes over the set as it was.
    std::vector<InstanceID> users(m_Users.begin(), m_Users.end());
    MessagePayload payload = MessagePayload::FromInt(int(flags));
    for (InstanceID id : users)
    {
        if (id == 0)
            continue;
        GameObject* user = ResolveInstanceIDAs<GameObject>(id);
        if (user != nullptr)
            user->SendMessageToComponents(kOnTerrainChanged, payload);
    }
}

// --- Loading --------------------------------------------------------------------------------

void TerrainData::CheckAlphaTextures()
{
    // The flag starts true, as a new object has read nothing yet, and CheckAfterRead clears it.
    // Whichever load step runs first does the check, and the other returns here.
    if (m_AlphaTexturesChecked)
        return;
    m_AlphaTexturesChecked = true;
    SplatFieldMender mender;
    mender.expectedAlphaSide = m_SplatDatabase.GetAlphamapResolution();
    m_SplatDatabase.Transfer(mender);
    if (mender.droppedAlphaTextures != 0)
        ErrorStringObject(Format("Terrain data '%s' has %d alpha textures whose size is not the alpha-map resolution "
                                 "%d (%s); they were dropped",
                                 GetName(), mender.droppedAlphaTextures, mender.expectedAlphaSide,
                                 mender.droppedAlphaReason.c_str()),
                          GetInstanceID());
}

void TerrainData::AfterLoad(int loadMode)
{
    CheckAlphaTextures();
    m_SplatDatabase.AfterLoad(loadMode);
    m_DetailDatabase.SetDirty();
    if (loadMode & kAfterLoadEngineFinished)
        m_DetailDatabase.RefreshIfDirty();
    m_TreeDatabase.RefreshPrototypes();
    // Handlers run with the tree prototypes refreshed, but before the heightmap's own AfterLoad
    // and the base-map step below.
    NotifyUsers(kTerrainPrototypesChanged);
    m_Heightmap.AfterLoad();
    // In this mode the base map is only uploaded, as its pixels come from
    // AfterReadOnLoadingThread; other modes compute it here if it is dirty.
    if (loadMode & kAfterLoadEngineFinished)
        m_SplatDatabase.UploadBasemap();
    else
        m_SplatDatabase.RecalculateBasemapIfDirty();
}

void TerrainData::AfterReadOnLoadingThread()
{
    // Must come before the blend, which reads the alpha textures' pixels.
    CheckAlphaTextures();
    m_SplatDatabase.RecalculateBasemap(false);
    m_DetailDatabase.SetDirty();
    m_DetailDatabase.SetupPreloadedAtlas();
}

void TerrainData::CheckAfterRead()
{
    SplatFieldMender mender;
    // With expectedAlphaSide left at 0 this walk touches the resolutions alone. Clamping them now
    // means the later texture check compares against a side between 16 and 2048.
    m_SplatDatabase.Transfer(mender);
    if (!mender.resolutionReason.empty())
        ErrorStringObject(Format("Terrain data '%s' has splat resolutions out of range: %s", GetName(),
                                 mender.resolutionReason.c_str()),
                          GetInstanceID());
    // The alpha textures are other objects: they are compared once they can be resolved.
    m_AlphaTexturesChecked = false;

    std::string reason;
    if (!m_Heightmap.CheckAfterRead(reason))
        ErrorStringObject(Format("Terrain data '%s' has a damaged heightmap (%s); it was replaced by a flat one",
                                 GetName(), reason.c_str()),
                          GetInstanceID());
    // The string is shared by the three checks, so it is emptied to keep one part's text out of
    // the next message.
    reason.clear();
    if (!m_DetailDatabase.CheckAfterRead(reason))
        ErrorStringObject(Format("Terrain data '%s' has damaged details: %s", GetName(), reason.c_str()),
                          GetInstanceID());
    reason.clear();
    if (!m_TreeDatabase.CheckAfterRead(reason))
        ErrorStringObject(Format("Terrain data '%s' has damaged trees: %s", GetName(), reason.c_str()),
                          GetInstanceID());
}
