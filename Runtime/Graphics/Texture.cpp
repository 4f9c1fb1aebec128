/*
 * Applies sampling settings to the device and passes mip bias and UV scale on to the materials'
 * texture users, which hold their own copies. A setter stores a changed value and then calls the
 * virtual ApplySettings, so a subclass can cover additional device textures. The two process-wide
 * settings are plain globals that affect loaded textures only when those are uploaded or applied
 * again. The engine reaches reloading, the temporary render texture pool and video textures
 * through a service object, which has to be installed first and puts its predecessor back when
 * removed.
 */
#include "Runtime/Graphics/Texture.h"

#include <algorithm>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BaseVideoTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(Texture)
IMPLEMENT_OBJECT_SERIALIZE(Texture)

namespace
{
int gMasterTextureLimit = 0;
int gAnisotropicFilteringMode = 1;

// The instance IDs of every loaded texture, ascending.
std::vector<InstanceID> CollectLoadedTextureIDs()
{
    // IDs rather than pointers: each is looked up again at its turn, so a texture destroyed by an
    // earlier reload leaves no dangling pointer.
    std::vector<InstanceID> ids;
    Object::FindAllDerivedObjects(ClassID::Texture, &ids);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// By the instance-ID map, else by loading it.
Texture* FindOrLoadTexture(InstanceID id)
{
    Object* object = Object::FindByInstanceID(id);
    if (object == nullptr)
        object = Object::LoadByInstanceID(id);
    // An ID can resolve to an object of another class; the check must come before the cast, and
    // such an ID gives null.
    return object != nullptr && object->IsDerivedFrom(ClassID::Texture) ? static_cast<Texture*>(object) : nullptr;
}

void ReloadTextures(const std::vector<InstanceID>& ids)
{
    for (InstanceID id : ids)
    {
        if (Texture* texture = FindOrLoadTexture(id))
            texture->ReloadToGfxDevice();
    }
}

class TextureLibraryService : public TextureService
{
public:
    void CreateTemporaryRenderTexturePool() override { CreateRenderBufferManager(); }
    void DestroyTemporaryRenderTexturePool() override { DestroyRenderBufferManager(); }
    // The pool's own limit of unused frames applies.
    void GarbageCollectTemporaryRenderTextures(int) override
    {
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            pool->GarbageCollect();
    }
    void ReleaseAllTemporaryRenderTextures() override
    {
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            pool->Cleanup();
    }
    void ReleaseAllRenderTextures() override { RenderTexture::ReleaseAll(); }
    void ReloadAllTextures() override { Texture::ReloadAllTextures(); }
    void PauseAllVideoTextures() override { PauseVideoTextures(); }
    void StopAllVideoTextures() override { StopVideoTextures(); }
    // Without the leading colons the name would find this member and recurse without end.
    void UpdateVideoTextures() override { ::UpdateVideoTextures(); }
};

TextureLibraryService gTextureService;
// The service that was current before installation; null when there was none.
TextureService* gReplacedTextureService = nullptr;
}

Texture::Texture(MemoryLabel& label, CreationMode mode)
    : NamedObject(label, mode)
{
    if (IsGfxDevicePresent())
        m_TexID = GetGfxDevice().CreateTextureID();
}

Texture::~Texture()
{
    // The users stay alive and simply no longer hear from this texture.
    m_TextureUsers.Clear();
}

void Texture::CheckConsistency()
{
    Super::CheckConsistency();
    m_TextureSettings.CheckConsistency();
}

void Texture::ApplySettings()
{
    m_TextureSettings.Apply(m_TexID, GetDimension(), HasMipMap());
    ApplyMipBiasToUsers();
}

void Texture::ApplyMipBiasToUsers()
{
    for (TextureUser* user : m_TextureUsers)
        user->ApplyMipBias(m_TextureSettings.m_MipBias);
}

void Texture::NotifyUVScaleChanged()
{
    // SetUVScale only stores the scale, so users keep the old one until this runs.
    for (TextureUser* user : m_TextureUsers)
        user->NotifyUVScaleChanged(m_UVScaleX, m_UVScaleY);
}

void Texture::SetFilterMode(int mode)
{
    // An equal value costs no device call. Values changed directly through GetSettings bypass this
    // and need their own ApplySettings call.
    if (m_TextureSettings.m_FilterMode == mode)
        return;
    m_TextureSettings.m_FilterMode = mode;
    ApplySettings();
}

void Texture::SetWrapMode(int mode)
{
    if (m_TextureSettings.m_WrapMode == mode)
        return;
    m_TextureSettings.m_WrapMode = mode;
    ApplySettings();
}

void Texture::SetAnisoLevel(int level)
{
    if (m_TextureSettings.m_Aniso == level)
        return;
    m_TextureSettings.m_Aniso = level;
    ApplySettings();
}

void Texture::SetMipMapBias(float bias)
{
    // An exact comparison; a NaN bias never equals itself and is applied on every call.
    if (m_TextureSettings.m_MipBias == bias)
        return;
    m_TextureSettings.m_MipBias = bias;
    ApplySettings();
}

int Texture::GetMasterTextureLimit()
{
    return gMasterTextureLimit;
}

void Texture::SetMasterTextureLimit(int limit, bool reloadTextures)
{
    if (limit == gMasterTextureLimit)
        return;
    // Stored before the reload because uploads read it. Without a reload, textures keep their
    // present levels until their next upload.
    gMasterTextureLimit = limit;
    if (reloadTextures)
        ReloadTextures(CollectLoadedTextureIDs());
}

int Texture::GetAnisotropicFilteringMode()
{
    return gAnisotropicFilteringMode;
}

void Texture::SetAnisotropicFilteringMode(int mode)
{
    // The mode starts at 1, so a first call with 1 returns here without setting the limits.
    if (mode == gAnisotropicFilteringMode)
        return;
    gAnisotropicFilteringMode = mode;
    // Other values are stored as given but get the limits of mode 1: after 7 the getter returns 7
    // with limits 1 and 16. The limits must be set before the loop below re-applies the settings.
    if (mode == 0)
        TextureSettings::SetAnisoLimits(1, 1);
    else if (mode == 2)
        TextureSettings::SetAnisoLimits(9, 16);
    else
        TextureSettings::SetAnisoLimits(1, 16);

    std::vector<Object*> textures;
    Object::FindAllDerivedObjectPointers(ClassID::Texture, &textures);
    for (Object* texture : textures)
        static_cast<Texture*>(texture)->ApplySettings();
}

void Texture::ReloadAllTextures()
{
    ReloadTextures(CollectLoadedTextureIDs());
}

void InstallTextureService()
{
    // A second installation would otherwise record this service as its own predecessor and lose
    // the real one.
    if (GetEngineServices().textures == &gTextureService)
        return;
    gReplacedTextureService = GetEngineServices().textures;
    EngineServices services = {};
    services.textures = &gTextureService;
    SetEngineServices(services);
}

void RemoveTextureService()
{
    // When another service has since taken over, it stays current and the remembered predecessor
    // is kept.
    if (GetEngineServices().textures != &gTextureService)
        return;
    EngineServices services = {};
    services.textures = gReplacedTextureService;
    if (services.textures != nullptr)
        SetEngineServices(services);
    else
    {
        // With no predecessor to set, the service names itself as the one to remove.
        services.textures = &gTextureService;
        RemoveEngineServices(services);
    }
    gReplacedTextureService = nullptr;
}
