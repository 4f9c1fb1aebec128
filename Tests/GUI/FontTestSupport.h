/*
 * Gives font tests a fixture that installs a recording device, makes objects through the class
 * registry and deletes them afterwards, plus small builders for records, UTF-16 text and font file
 * data. Every object comes from Make, which files it in a list that TearDown empties, so tests
 * must not delete what they get. The font builders set all fields first and call AfterLoad last.
 */
#pragma once
// Fonts for tests: grid, rectangle and dynamic fonts made in memory, the installed Liberation font
// files read as embedded data, and the clean-up of what a test made.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/Word.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

inline const char* kLiberationFolder = "/usr/share/fonts/truetype/liberation2/";

inline std::vector<char> ReadFontFile(const std::string& name)
{
    // A file that cannot be opened yields an empty vector and no error, so callers should check
    // for that.
    std::ifstream file(kLiberationFolder + name, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline std::vector<UTF16> ToUTF16(const std::string& text)
{
    std::vector<UTF16> units;
    UTF8ToUTF16Vector(text, units);
    return units;
}

class FontTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureClassRegistry();
        SetGfxDevice(&m_Device);
    }
    void TearDown() override
    {
        // The listeners are static and may point at a test's locals, so they go before anything is
        // deleted.
        Font::SetTextureRebuildListeners(Font::TextureRebuildListeners());
        // Newest first: NewDynamicFont makes the texture before the font, so the font goes before
        // the texture it refers to.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            Object::DeleteObject(*it);
        m_Objects.clear();
        // The device is removed last, so it is still set while the objects above are deleted.
        SetGfxDevice(nullptr);
    }

    template<class T>
    T* Make(int classID)
    {
        // The cast is unchecked, so classID must be the class of T.
        T* object = static_cast<T*>(Object::CreateByClassID(classID));
        object->Reset();
        m_Objects.push_back(object);
        return object;
    }

    Font* NewFont() { return Make<Font>(ClassID::Font); }

    // A rectangle font: one record per (index, size, style) given, width 10 + index.
    Font* NewRectangleFont(const std::vector<CharacterInfo>& records, int fontSize = 16)
    {
        Font* font = NewFont();
        font->SetGridFont(false);
        font->SetFontSize(fontSize);
        font->GetCharacterRects() = records;
        // AfterLoad files the records for lookup, so they must be in place by now.
        font->AfterLoad(1);
        return font;
    }

    // A dynamic font at fontSize pixels over its own 256 x 256 Alpha8 texture.
    Font* NewDynamicFont(const std::vector<std::string>& names, int fontSize = 16, const std::vector<char>& data = {})
    {
        Texture2D* texture = Make<Texture2D>(ClassID::Texture2D);
        texture->InitTexture(256, 256, kTexFormatAlpha8, 0, 1);
        Font* font = NewFont();
        font->SetGridFont(false);
        // This case-conversion value is what marks a font as dynamic.
        font->SetConvertCase(Font::kDynamicFont);
        font->SetFontSize(fontSize);
        font->SetAscent(float(fontSize) * 0.9f);
        font->SetLineSpacing(float(fontSize) * 1.15f);
        font->SetFontNamesField(names);
        font->GetFontData() = data;
        font->SetTexture(PPtr<Texture>(texture));
        font->AfterLoad(1);
        return font;
    }

    RecordingGfxDevice m_Device;
    std::vector<Object*> m_Objects;
};

inline CharacterInfo MakeRecord(int index, float width, int size = 0, int style = 0)
{
    CharacterInfo info;
    info.index = index;
    info.width = width;
    info.size = size;
    info.style = style;
    info.vert = Rectf(1, -2, width, -10);
    // The low three bits pick one of eight columns: 'a' is 97, which gives column 1 and x = 0.1.
    // An index of -1 gives column 7.
    info.uv = Rectf(0.1f * float(index & 7), 0.5f, 0.1f, -0.1f);
    return info;
}
