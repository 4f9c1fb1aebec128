/*
 * Stores text or raw bytes unchanged where it can, and decides what part of them is readable as a
 * managed string. Setting and reading share one test, IsManagedStringText.
 */
#include "Runtime/Misc/TextAsset.h"

#include <cstring>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/UTF8.h"

IMPLEMENT_CLASS(TextAsset)
IMPLEMENT_OBJECT_SERIALIZE(TextAsset)

namespace
{
// The managed runtime reads the content as a NUL-terminated string.
std::string UpToFirstZero(const std::string& text)
{
    return text.substr(0, strnlen(text.data(), text.size()));
}
}

bool IsManagedStringText(const std::string& text)
{
    // Strict: a sequence cut off at the end or an encoded surrogate is no valid string either.
    std::string prefix = UpToFirstZero(text);
    // One UTF-16 unit per byte is always enough: a 3-byte sequence becomes one unit and a 4-byte
    // sequence two.
    std::vector<UTF16> converted(prefix.size());
    const UTF8* source = reinterpret_cast<const UTF8*>(prefix.data());
    UTF16* target = converted.data();
    return ConvertUTF8ToUTF16(&source, source + prefix.size(), &target, target + converted.size(),
                              kStrictConversion) == kConversionOK;
}

bool TextAsset::SetScript(const std::string& text)
{
    return SetScriptWithFlag(text, false);
}

bool TextAsset::SetScriptWithFlag(const std::string& text, bool keepBytes)
{
    m_Script = text;
    if (keepBytes || IsManagedStringText(text))
        return true;
    // The bytes "caf" followed by a lone 0xE9 become "caf". The whole text is filtered, and 0
    // bytes stay.
    m_Script.clear();
    for (char c : text)
    {
        if (static_cast<unsigned char>(c) < 127)
            m_Script.push_back(c);
    }
    return true;
}

const std::string& TextAsset::GetScriptClassName() const
{
    static const std::string empty;
    return empty;
}

std::string TextAsset::GetText() const
{
    // Tested again because m_Script may hold raw bytes stored with keepBytes.
    std::string text = UpToFirstZero(m_Script);
    return IsManagedStringText(text) ? text : std::string();
}
