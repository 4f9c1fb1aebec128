/*
 * Copies a texture's pixels in the constructor and later fills requested images from them. The
 * level list links the two halves: it stays empty when the texture yields nothing, and
 * ExtractImage then returns false.
 */
#include "Runtime/Graphics/Substance/SubstanceImageCopy.h"

#include <algorithm>

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"

SubstanceImageCopy::SubstanceImageCopy(const Texture& texture)
{
    m_Width = texture.GetDataWidth();
    m_Height = texture.GetDataHeight();
    if (!texture.IsDerivedFrom(Texture2D::kClassID))
    {
        m_Mode = kImageBlitCopy;
        auto image = std::make_unique<Image>(m_Width, m_Height, kTexFormatRGBA32);
        if (texture.ExtractImage(*image))
            m_Levels.push_back(std::move(image));
        return;
    }
    const Texture2D& texture2D = static_cast<const Texture2D&>(texture);
    const TextureFormat format =
        IsCompressedTextureFormat(texture2D.GetTextureFormat()) ? kTexFormatRGBA32 : texture2D.GetTextureFormat();
    const int levels = texture2D.CountDataMipmaps();
    for (int level = 0; level < levels; ++level)
    {
        // Sizes stop at 1: level 2 of an 8 by 2 texture is 2 by 1, not 2 by 0.
        auto image = std::make_unique<Image>(std::max(1, m_Width >> level), std::max(1, m_Height >> level), format);
        if (!texture2D.ExtractMipLevel(*image, level))
        {
            // One unreadable level discards those already copied, so the list is either complete
            // or empty.
            m_Levels.clear();
            return;
        }
        m_Levels.push_back(std::move(image));
    }
}

bool SubstanceImageCopy::ExtractImage(ImageView& image) const
{
    if (m_Levels.empty() || !image.HasData())
        return false;
    if (m_Mode == kImageBlitCopy)
    {
        image.BlitImage(*m_Levels.front(), kImageBlitCopy);
        return true;
    }
    // The level is capped at the last one held: with three levels, the index is at most 2.
    const int level = std::min(MipLevelForSize(m_Width, m_Height, image.GetWidth(), image.GetHeight()), int(m_Levels.size()) - 1);
    image.BlitImage(*m_Levels[size_t(level)], kImageBlitBilinearScale);
    return true;
}
