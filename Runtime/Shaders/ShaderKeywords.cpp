/*
 * Numbers shader keywords in one table built on demand, and keeps the set of globally enabled
 * keywords as a separate 32-bit mask. The built-in names go in first and so have fixed indices;
 * other names are numbered in the order they are created. Enabling or disabling a keyword changes
 * only the mask and needs no table.
 */
#include "Runtime/Shaders/ShaderKeywords.h"

#include <map>

namespace
{
// Exact, byte-wise order (std::string compares as unsigned bytes).
typedef std::map<std::string, int> KeywordTable;
KeywordTable* gKeywords = nullptr;
ShaderKeywordSet gGlobalKeywords = 0;

// The position in this list is the keyword's index and bit number, so reordering it renumbers the
// built-in keywords.
const char* const kBuiltinKeywords[kBuiltinShaderKeywordCount] = {
    "SPOT", "DIRECTIONAL", "DIRECTIONAL_COOKIE", "POINT", "POINT_COOKIE", "SHADOWS_OFF",
    "SHADOWS_DEPTH", "SHADOWS_SCREEN", "SHADOWS_CUBE", "SHADOWS_SOFT", "SHADOWS_SPLIT_SPHERES",
    "SHADOWS_NATIVE", "LIGHTMAP_OFF", "LIGHTMAP_ON", "VERTEXLIGHT_ON", "SOFTPARTICLES_ON",
};
}

void InitShaderKeywords()
{
    if (gKeywords != nullptr)
        return;
    gKeywords = new KeywordTable();
    for (int i = 0; i < kBuiltinShaderKeywordCount; ++i)
        (*gKeywords)[kBuiltinKeywords[i]] = i;
}

void CleanupShaderKeywords()
{
    delete gKeywords;
    gKeywords = nullptr;
}

namespace ShaderKeyword
{
int Create(const std::string& name)
{
    InitShaderKeywords();
    KeywordTable::const_iterator found = gKeywords->find(name);
    if (found != gKeywords->end())
        return found->second;
    int count = int(gKeywords->size());
    // With 16 built-ins stored, the next 15 new names get 16 to 30; from then on the size stays 31
    // and each further name gets 31.
    if (count >= kShaderKeywordOverflowIndex)
        return count;
    (*gKeywords)[name] = count;
    return count;
}

int Find(const std::string& name)
{
    if (gKeywords == nullptr)
        return -1;
    KeywordTable::const_iterator found = gKeywords->find(name);
    return found != gKeywords->end() ? found->second : -1;
}

int Count()
{
    return gKeywords != nullptr ? int(gKeywords->size()) : 0;
}
}

ShaderKeywordSet& GetGlobalShaderKeywordSet()
{
    return gGlobalKeywords;
}

void EnableGlobalShaderKeyword(int keyword)
{
    gGlobalKeywords |= 1u << (uint32_t(keyword) & 31u);
}

void DisableGlobalShaderKeyword(int keyword)
{
    gGlobalKeywords &= ~(1u << (uint32_t(keyword) & 31u));
}
