#pragma once
// A block of text or raw bytes that a game ships, and the base of the script-like assets (shaders,
// shader programs, script assets) that keep their source in the same field.

#include <string>

#include "Runtime/BaseClasses/NamedObject.h"

class TextAsset : public NamedObject
{
    REGISTER_DERIVED_CLASS(TextAsset, NamedObject)
    DECLARE_OBJECT_SERIALIZE()
public:
    TextAsset(MemoryLabel& label, CreationMode mode) : NamedObject(label, mode) {}

    // SetScriptWithFlag(text, false).
    virtual bool SetScript(const std::string& text);
    // Stores the text. Unless keepBytes is set, text the managed runtime cannot make a string of
    // (its bytes up to the first 0 are no valid UTF-8) keeps only its bytes below 127. Returns true.
    virtual bool SetScriptWithFlag(const std::string& text, bool keepBytes);
    // The class name a script asset defines; a text asset has none.
    virtual const std::string& GetScriptClassName() const;

    // Every byte of the content, 0 bytes included.
    const std::string& GetScript() const { return m_Script; }
    // The content as the managed runtime reads it: up to the first 0 byte, empty when that part is
    // not valid UTF-8.
    std::string GetText() const;

    const std::string& GetPathName() const { return m_PathName; }
    void SetPathName(const std::string& path) { m_PathName = path; }

protected:
    // Derived classes assign it directly when they replace their source without the check.
    std::string m_Script;
    std::string m_PathName;
};

// The content is stored before the path name; each string is followed by alignment to 4 bytes.
template<class TransferFunction>
void TextAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Script, "m_Script", kHiddenFieldFlag);
    transfer.Transfer(m_PathName, "m_PathName", kHiddenFieldFlag);
}

// True when the managed runtime can make a string of the text: the bytes before the first 0 (or all
// of them) are valid UTF-8.
bool IsManagedStringText(const std::string& text);
