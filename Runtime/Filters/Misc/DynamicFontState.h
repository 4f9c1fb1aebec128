#pragma once
// The rasteriser objects of a dynamic font: the face chosen from its names and the fallback face
// that renders characters the chosen face lacks.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "Platform/FontRaster/FontRaster.h"
#include "Runtime/Filters/Misc/Font.h"

struct Font::DynamicFontState
{
    std::unique_ptr<FontRaster::Face> mainFace;
    std::unique_ptr<FontRaster::Face> linkedFace;
    // The face the last character test chose: mainFace or linkedFace.
    const FontRaster::Face* currentFace = nullptr;
    // Characters no installed font holds, so that they are not looked for again.
    std::set<uint32_t> unavailable;
};
