/*
 * Hashes curve keys and decodes material attribute strings. ElfHash feeds CurveKeyHash, which
 * merges path, attribute and class into one number. Separately, BindMaterialCurveTarget has
 * ParseMaterialCurveAttribute split the string, then packs kind, property index and component into
 * one word.
 */
#include "Runtime/Animation/CurveBinding.h"

#include <algorithm>
#include <climits>

#include "Runtime/Shaders/FastPropertyName.h"

uint32_t ElfHash(const char* text)
{
    uint32_t h = 0;
    for (const char* c = text; *c != '\0'; c++)
    {
        // The cast sign-extends bytes above 0x7F whether plain char is signed or not, so non-ASCII
        // names hash alike on every platform.
        h = (h << 4) + uint32_t(int32_t(static_cast<signed char>(*c)));
        // The top four bits are folded into bits 4 to 7 and then cleared, so h stays below 2^28
        // and the next shift loses nothing.
        const uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

uint32_t CurveKeyHash(const std::string& path, const std::string& attribute, int classID)
{
    const uint32_t hash = ElfHash(path.c_str()) ^ ElfHash(attribute.c_str()) ^ uint32_t(classID);
    return hash < 2 ? 2 : hash;
}

bool ParseMaterialCurveAttribute(const std::string& attribute, int& materialIndex, std::string& propertyName,
                                 uint32_t& kind, int& component)
{
    std::string property = attribute;
    materialIndex = 0;
    if (!attribute.empty() && attribute[0] == '[')
    {
        // "[2]._Color.g" gives index 2 and leaves "_Color.g", which then splits into the name
        // "_Color" and component 1.
        const size_t dot = attribute.find('.', 1);
        if (dot == std::string::npos)
            return false;
        // A long run of digits must not overflow: the index stops at the largest int.
        long long index = 0;
        for (size_t i = 1; i < attribute.size() && attribute[i] >= '0' && attribute[i] <= '9'; i++)
            index = std::min<long long>(index * 10 + (attribute[i] - '0'), INT_MAX);
        materialIndex = int(index);
        property = attribute.substr(dot + 1);
    }

    const size_t channelDot = property.find('.');
    if (channelDot == std::string::npos)
    {
        kind = kBindMaterialFloat;
        component = 0;
        propertyName = property;
        return true;
    }
    propertyName = property.substr(0, channelDot);
    const std::string channel = property.substr(channelDot + 1);
    const char last = attribute.back();
    switch (channel.empty() ? '\0' : channel[0])
    {
    case 'a':
    case 'w': kind = kBindMaterialColor; component = 3; return true;
    case 'b':
    case 'z': kind = kBindMaterialColor; component = 2; return true;
    case 'g':
    case 'y': kind = kBindMaterialColor; component = 1; return true;
    case 'x': kind = kBindMaterialColor; component = 0; return true;
    case 'r':
        // A lone "r" is component 0 of a colour; a longer channel starting with r selects the
        // texture kind instead.
        kind = channel == "r" ? kBindMaterialColor : kBindMaterialTexture;
        component = 0;
        return true;
    // Scale takes components 0 and 1, offset 2 and 3, so "_MainTex.offset.x" ends at 2; the axis
    // is read from the attribute's last character.
    case 'o': kind = kBindMaterialScaleOffset; component = last == 'x' ? 2 : 3; return true;
    case 's': kind = kBindMaterialScaleOffset; component = last == 'x' ? 0 : 1; return true;
    default: return false;
    }
}

bool BindMaterialCurveTarget(const std::string& attribute, int& materialIndex, uint32_t& kindWord)
{
    std::string name;
    uint32_t kind;
    int component;
    if (!ParseMaterialCurveAttribute(attribute, materialIndex, name, kind, component))
        return false;
    kindWord = MakeMaterialBindingKind(kind, FastPropertyName(name.c_str()).index, component);
    return true;
}
