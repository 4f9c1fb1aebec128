#pragma once
// A texture the GPU draws into: a colour and a depth surface created on the device on demand and
// made the current render target by SetActive. The class also keeps the process-wide active render
// texture (null: the back buffer), the list of every render texture and the switch that turns
// render textures off.
//
// Size, formats, cube and mip flags are frozen while the surfaces exist: their setters refuse with
// an error.

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Utilities/IntrusiveList.h"

class RenderTexture : public Texture
{
    REGISTER_DERIVED_CLASS(RenderTexture, Texture)
    DECLARE_OBJECT_SERIALIZE()
public:
    // 256 x 256, ARGB32 with a 24-bit depth buffer, clamped; takes a second device texture ID for
    // a sampled depth surface.
    RenderTexture(MemoryLabel& label, CreationMode mode);
    // Releases the surfaces and leaves the list of render textures.
    ~RenderTexture() override;

    // Repairs the size and flags read or set (see the .cpp) and joins the list of render textures.
    void AfterLoad(int loadMode) override;

    // --- Texture ----------------------------------------------------------------------------------
    TextureDimension GetDimension() const override { return m_IsCubemap ? kTexDimCUBE : kTexDim2D; }
    bool ExtractImage(ImageView& image, int imageIndex = 0) const override { return false; }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    bool HasMipMap() const override { return m_MipMap; }
    void ApplySettings() override;
    // Surfaces are created again on their next use.
    void ReloadToGfxDevice() override {}

    // --- Surfaces ---------------------------------------------------------------------------------
    // Creates the device surfaces (destroying existing ones first); false, with an error, when the
    // device, the switch, the size or the format does not allow it.
    bool Create();
    void Release();
    bool IsCreated() const { return m_ColorHandle.IsValid() || m_DepthHandle.IsValid(); }

    void SetWidth(int width);
    void SetHeight(int height);
    void SetDepthFormat(int depthFormat);
    void SetColorFormat(RenderTextureFormat format);
    void SetIsCubemap(bool cubemap);
    void SetMipMap(bool mipMap);
    // Re-creates created surfaces when the value changes.
    void SetIsPowerOfTwo(bool powerOfTwo);
    void SetCreatedFromScript(bool fromScript) { m_CreatedFromScript = fromScript; }

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetDepthFormat() const { return m_DepthFormat; }
    RenderTextureFormat GetColorFormat() const { return m_ColorFormat; }
    bool GetIsCubemap() const { return m_IsCubemap; }
    bool GetIsPowerOfTwo() const { return m_IsPowerOfTwo; }
    TextureID GetSecondaryTextureID() const { return m_SecondaryTexID; }
    RenderSurface GetColorSurface() const { return m_ColorHandle; }
    RenderSurface GetDepthSurface() const { return m_DepthHandle; }
    bool IsDepthTextureCreated() const { return m_DepthTextureCreated; }

    // Copies a rectangle of the current target into the colour surface (created on demand).
    void GrabPixels(int x, int y, int width, int height);
    // Sets the texture on the global property sheet under `name` and resets that environment's
    // transform.
    void SetGlobalShaderProperty(const char* name);

    // --- Process-wide -----------------------------------------------------------------------------
    // Makes the texture's surfaces (created on demand), or the back buffer for null, the render
    // target; face -1 unless rendering into a cube face. False when the target did not change.
    static bool SetActive(RenderTexture* texture, int face = -1, int flags = 0);
    static RenderTexture* GetActive();
    // The back buffer becomes active and every render texture gives up its surfaces.
    static void ReleaseAll();
    // Switching off makes the back buffer active and releases everything.
    static void SetEnabled(bool enabled);
    // Whether the device has render textures and the switch is on.
    static bool IsEnabled();

    typedef OwnedListNode<RenderTexture> RenderTextureNode;

private:
    void UpdateTexelSize();
    // Logs `message` and answers true when the surfaces exist (the setters' refusal).
    bool RefuseWhileCreated(const char* message);

    int m_Width = 256;
    int m_Height = 256;
    RenderTextureFormat m_ColorFormat = kRTFormatARGB32;
    int m_DepthFormat = kDepthFormat24;
    bool m_IsPowerOfTwo = false;
    bool m_IsCubemap = false;
    bool m_MipMap = false;
    TextureID m_SecondaryTexID;
    RenderSurface m_ColorHandle;
    RenderSurface m_DepthHandle;
    int m_ColorSurfaceSize = 0;
    int m_DepthSurfaceSize = 0;
    RenderTextureNode m_ListNode;
    bool m_DepthTextureCreated = false;
    bool m_CreatedFromScript = false;
};

// The render target switch under SetActive: makes the pair current and, when it changed, the
// texture active, the viewport its size (or the window's for the back buffer, unless flags bit 0)
// and the projection flip set. False when the pair was current already.
bool SetRenderTargetSurfaces(RenderSurface color, RenderSurface depth, RenderTexture* texture, int width, int height, int face, int flags);

bool IsDepthRenderTextureFormat(RenderTextureFormat format);

template<class TransferFunction>
void RenderTexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.TransferWithTypeString(m_Width, "m_Width", "int");
    transfer.TransferWithTypeString(m_Height, "m_Height", "int");
    transfer.TransferWithTypeString(m_DepthFormat, "m_DepthFormat", "int");
    transfer.TransferWithTypeString(m_ColorFormat, "m_ColorFormat", "int");
    transfer.Transfer(m_IsPowerOfTwo, "m_IsPowerOfTwo", 1 << 4);
    transfer.Transfer(m_IsCubemap, "m_IsCubemap");
    transfer.Transfer(m_MipMap, "m_MipMap");
    transfer.Align();
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
}
