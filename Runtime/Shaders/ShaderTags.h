#pragma once
// The global tag registry: tag names and values ("LightMode", "ForwardBase", "Queue" ...) are
// numbered in the order they are first registered; texts compare without ASCII letter case and
// a number reads back as the text first registered for it.

#include <map>
#include <string>

namespace Tintwork
{
// Tags of sub-shaders and passes: tag name number to tag value number.
typedef std::map<int, int> TagMap;

// The number of the text (existing or new).
int RegisterTag(const std::string& text);
// The text of a number, or "<unknown tag>".
const std::string& GetTagName(int tag);
// Drops every text (at shutdown).
void ClearTags();

// The value number of a tag in a map, or -1.
inline int FindTag(const TagMap& tags, int tag)
{
    TagMap::const_iterator it = tags.find(tag);
    return it != tags.end() ? it->second : -1;
}
}
