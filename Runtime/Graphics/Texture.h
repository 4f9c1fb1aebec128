#pragma once
// The base of every texture kind: sampling settings, the device texture ID, texel size and UV
// scale, and the list of texture users (the texture environments of materials that currently hold
// the texture). Two process-wide settings live here too: the master texture limit (largest mip
// levels left out of every upload) and the anisotropic filtering mode.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Utilities/IntrusiveList.h"

class ImageView;

// Something that samples a texture and keeps its own copy of the texture's UV scale and mip bias.
class TextureUser
{
public:
    virtual ~TextureUser() = default;
    // The texture's UV scale changed; the user recomputes its scale-and-offset from it.
    virtual void NotifyUVScaleChanged(float uvScaleX, float uvScaleY) = 0;
    // The texture applied its sampling settings; the user keeps the mip bias for binding.
    virtual void ApplyMipBias(float mipBias) = 0;
};

// The node a user links into a texture's user list; it unlinks itself when it dies, and the
// texture unlinks every node when it dies.
typedef OwnedListNode<TextureUser> TextureUserNode;

class Texture : public NamedObject
{
    REGISTER_DERIVED_ABSTRACT_CLASS(Texture, NamedObject)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Takes a fresh device texture ID (none without a device).
    Texture(MemoryLabel& label, CreationMode mode);
    ~Texture() override;

    void CheckConsistency() override;
    bool SkipReferencesInAssetGC() const override { return true; }

    virtual TextureDimension GetDimension() const = 0;
    // Copies the pixels of image `imageIndex` into `image`, converted to its format and scaled to its
    // size. False when the texture has no pixels to give.
    virtual bool ExtractImage(ImageView& image, int imageIndex = 0) const = 0;
    virtual TextureID GetTextureID() const { return m_TexID; }
    virtual int GetDataWidth() const = 0;
    virtual int GetDataHeight() const = 0;
    virtual int GetGLWidth() const { return GetDataWidth(); }
    virtual int GetGLHeight() const { return GetDataHeight(); }
    virtual bool HasMipMap() const = 0;
    // Sends the sampling settings to the device and the mip bias to every user.
    virtual void ApplySettings();
    // Uploads the texture again (after a device reset or a change of the master texture limit).
    virtual void ReloadToGfxDevice() = 0;

    // Each stores the value and applies the settings when it differs from the stored one.
    void SetFilterMode(int mode);
    void SetWrapMode(int mode);
    void SetAnisoLevel(int level);
    void SetMipMapBias(float bias);
    int GetFilterMode() const { return m_TextureSettings.m_FilterMode; }
    int GetWrapMode() const { return m_TextureSettings.m_WrapMode; }
    int GetAnisoLevel() const { return m_TextureSettings.m_Aniso; }
    float GetMipMapBias() const { return m_TextureSettings.m_MipBias; }
    GLTextureSettings& GetSettings() { return m_TextureSettings; }
    const GLTextureSettings& GetSettings() const { return m_TextureSettings; }

    float GetTexelSizeX() const { return m_TexelSizeX; }
    float GetTexelSizeY() const { return m_TexelSizeY; }
    void SetTexelSize(float x, float y)
    {
        m_TexelSizeX = x;
        m_TexelSizeY = y;
    }
    float GetUVScaleX() const { return m_UVScaleX; }
    float GetUVScaleY() const { return m_UVScaleY; }
    // Stores the scale; NotifyUVScaleChanged passes it on to the users.
    void SetUVScale(float x, float y)
    {
        m_UVScaleX = x;
        m_UVScaleY = y;
    }
    void NotifyUVScaleChanged();

    int GetLightmapFormat() const { return m_LightmapFormat; }
    void SetLightmapFormat(int format) { m_LightmapFormat = format; }

    // Links the node (unlinking it from any other texture first).
    void AddTextureUser(TextureUserNode& node) { m_TextureUsers.PushBack(node); }
    size_t GetTextureUserCount() const { return m_TextureUsers.Count(); }

    // --- Process-wide settings ------------------------------------------------------------------
    static int GetMasterTextureLimit();
    // A different limit is stored; with reload set every loaded texture uploads itself again.
    static void SetMasterTextureLimit(int limit, bool reloadTextures);
    // 0 off, 1 per texture, 2 forced on. A different mode sets the anisotropy limits and re-applies
    // the settings of every loaded texture.
    static int GetAnisotropicFilteringMode();
    static void SetAnisotropicFilteringMode(int mode);
    // Every loaded texture uploads itself again, in ascending instance-ID order.
    static void ReloadAllTextures();

protected:
    // Passes the mip bias to every user (the second half of ApplySettings).
    void ApplyMipBiasToUsers();

    GLTextureSettings m_TextureSettings;
    TextureID m_TexID;
    int m_LightmapFormat = 0;
    float m_UVScaleX = 1.0f;
    float m_UVScaleY = 1.0f;
    float m_TexelSizeX = 1.0f;
    float m_TexelSizeY = 1.0f;

private:
    IntrusiveList<TextureUser> m_TextureUsers;
};

// No serialized fields of its own: the subclasses transfer the settings and the lightmap format.
template<class TransferFunction>
void Texture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

// Installs the texture library's engine service (reloading all textures after a device reset or a
// change of resolution); RemoveTextureService puts the previous one back.
void InstallTextureService();
void RemoveTextureService();
