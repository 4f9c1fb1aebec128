#pragma once
// Tag lookups on the tag maps of sub-shaders and passes (numbers from the shader tag registry).

#include "External/tintwork/Library/ParsedShader.h"

namespace Tintwork
{
// The value number of a tag in a map, or -1.
inline int FindTag(const TagMap& tags, int tag)
{
    TagMap::const_iterator it = tags.find(tag);
    return it != tags.end() ? it->second : -1;
}
}
