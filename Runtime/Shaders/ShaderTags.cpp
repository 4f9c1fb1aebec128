/*
 * Numbers tag texts without regard to case: the map leads from text to number, and the vector,
 * indexed by that number, gives back the spelling registered first.
 */
#include "Runtime/Shaders/ShaderTags.h"

#include <strings.h>
#include <vector>

namespace
{
struct CaseInsensitiveLess
{
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

std::map<std::string, int, CaseInsensitiveLess>& TagNumbers()
{
    static std::map<std::string, int, CaseInsensitiveLess> numbers;
    return numbers;
}

std::vector<std::string>& TagTexts()
{
    static std::vector<std::string> texts;
    return texts;
}
}

namespace Tintwork
{
int RegisterTag(const std::string& text)
{
    // An existing entry is left alone: once "Queue" has 0, "QUEUE" also returns 0.
    auto inserted = TagNumbers().emplace(text, int(TagTexts().size()));
    if (inserted.second)
        TagTexts().push_back(text);
    return inserted.first->second;
}

const std::string& GetTagName(int tag)
{
    static const std::string unknown = "<unknown tag>";
    return tag >= 0 && size_t(tag) < TagTexts().size() ? TagTexts()[tag] : unknown;
}

void ClearTags()
{
    // Both are emptied together, because the vector's size is the next number.
    TagNumbers().clear();
    TagTexts().clear();
}
}
