#pragma once
// The pixels of the textures that a queued generation reads through its image inputs. They are
// copied on the main thread when the generation is queued: the generation thread reads the copies,
// never the textures, which the main thread may change, resize or destroy meanwhile.

#include <map>
#include <memory>
#include <vector>

#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Graphics/Image.h"

class Texture;

class SubstanceImageCopy
{
public:
    // Copies the texture's first image (main thread): every mip level of a Texture2D, in its own
    // format (decompressed to RGBA32 for block formats); what another texture's ExtractImage gives
    // at its data size. A texture that gives no pixels leaves the copy empty.
    explicit SubstanceImageCopy(const Texture& texture);

    // Fills the image as the texture's ExtractImage did when the copy was made; false when the copy
    // is empty or the image has no pixels.
    bool ExtractImage(ImageView& image) const;

private:
    int m_Width = 0;
    int m_Height = 0;
    // A Texture2D scales from the level nearest the image's size; other textures copy.
    ImageBlitMode m_Mode = kImageBlitBilinearScale;
    std::vector<std::unique_ptr<Image>> m_Levels;
};

// The copies of one request, by texture instance ID.
typedef std::map<InstanceID, SubstanceImageCopy> SubstanceImageCopies;
