/*
 * Turns the stored build data into what the player looks up at run time: a file name for each
 * level, a level index by name and a version that compares as an integer. AfterLoad derives the
 * paths and the number once the stored fields are in place. The version parser is tolerant: what
 * it can't read becomes zero digits, not an error.
 */
#include "Runtime/Misc/BuildSettings.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

IMPLEMENT_CLASS(BuildSettings)
IMPLEMENT_OBJECT_SERIALIZE(BuildSettings)

BuildSettings::BuildSettings(MemoryLabel& label, CreationMode mode)
    : GlobalGameManager(label, mode), m_IntVersion(GetNumericVersion(m_Version))
{
}

void BuildSettings::AfterLoad(int loadMode)
{
    Super::AfterLoad(loadMode);
    if (levels.empty())
        levels.push_back(std::string());
    // Index 0 takes "mainData", so the numbers in the other names run one behind the build index:
    // index 3 is "level2".
    m_LevelPaths.resize(levels.size());
    m_LevelPaths[0] = "mainData";
    for (size_t i = 1; i < levels.size(); i++)
        m_LevelPaths[i] = Format("level%d", int(i - 1));
    // The constructor computed this from the default version text, before the stored one was read.
    m_IntVersion = GetNumericVersion(m_Version);
}

std::string BuildSettings::GetLevelPath(int index) const
{
    if (index < 0 || index >= int(m_LevelPaths.size()))
        return std::string();
    return m_LevelPaths[index];
}

std::string BuildSettings::GetLevelName(int index) const
{
    if (index < 0 || index >= int(levels.size()))
        return std::string();
    return RemoveExtension(GetLastPathPart(levels[index]));
}

int BuildSettings::GetLevelIndexByName(const std::string& name) const
{
    for (int i = 0; i < int(levels.size()); i++)
    {
        if (CompareStringsNoCase(GetLevelName(i), name) == 0)
            return i;
    }
    return -1;
}

BuildSettings* GetBuildSettingsPtr()
{
    return static_cast<BuildSettings*>(GetManagerBySlot(kBuildSettingsSlot));
}

BuildSettings& GetBuildSettings()
{
    return *GetBuildSettingsPtr();
}

namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A character that is no digit counts as 0, so no field spills into its neighbours.
uint32_t DigitValue(char c)
{
    return IsDigit(c) ? uint32_t(c - '0') : 0;
}

uint32_t ReleaseType(char letter)
{
    switch (letter)
    {
    case 'd': case 'D': return 1;
    case 'a': case 'A': return 2;
    case 'b': case 'B': return 3;
    case 'f': case 'F': case 'r': case 'R': return 4;
    default: return 0;
    }
}
}

int32_t GetNumericVersion(const std::string& version)
{
    if (version.empty())
        return 0;
    const size_t size = version.size();
    size_t pos = 0;
    uint32_t majorTens = 0;
    uint32_t majorUnits = DigitValue(version[pos++]);
    // A second digit moves the first to the tens: "10.2" gives tens 1 and units 0.
    if (pos < size && IsDigit(version[pos]))
    {
        majorTens = majorUnits;
        majorUnits = DigitValue(version[pos++]);
    }

    uint32_t minor = 0;
    uint32_t revision = 0;
    char letter = 'r';
    uint32_t build = 0;
    bool ended = false;
    // Minor, then revision: each one character after a "."; a "." that ends the text ends the parse.
    uint32_t* parts[] = {&minor, &revision};
    for (uint32_t* part : parts)
    {
        // Without a dot the part stays 0 and the position stands still, so in "5f3" the "f" is
        // read next as the release letter.
        if (pos < size && version[pos] == '.')
        {
            if (pos + 1 >= size)
            {
                // The position still stands on the dot, which would otherwise be taken for the
                // release letter.
                ended = true;
                break;
            }
            *part = DigitValue(version[pos + 1]);
            pos += 2;
        }
    }
    if (!ended && pos < size)
    {
        letter = version[pos++];
        // The packed form has room for three build digits; further ones are ignored.
        for (int digits = 0; digits < 3 && pos < size && IsDigit(version[pos]); digits++)
            build = build * 10 + DigitValue(version[pos++]);
    }

    // "3.4.0f5" gives units 3, minor 4, revision 0, type 4 and build 5, packed as 0x03408005.
    uint32_t packed = (majorTens << 28) | (majorUnits << 24) | ((minor % 10) << 20) | ((revision % 10) << 16) |
                      (ReleaseType(letter) << 13) | ((build / 100 % 10) << 8) | ((build / 10 % 10) << 4) |
                      (build % 10);
    return int32_t(packed);
}

int CompareStringsIgnoreCase(const std::string& a, const std::string& b)
{
    return CompareStringsNoCase(a, b);
}
