// Native GUI style records: which state draws for the hover, active, on and focus flags and the
// GUI's enabled flag, and the measuring of content with padding, fixed sizes and word wrap, over a
// rectangle font whose glyph widths are known.

#include <gtest/gtest.h>

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/TextMeshGenerator2.h"
#include "Tests/GUI/FontTestSupport.h"

namespace
{
class GUIStyleTest : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        TextMeshGenerator2::SetFrameOverrideForTests(0);
        // 'a' 5 and 'x' 11 wide, line height 12.
        m_Font = NewRectangleFont({MakeRecord('a', 5), MakeRecord('x', 11), MakeRecord(' ', 3)});
        m_Font->SetLineSpacing(12.0f);
        m_Style.m_Font = m_Font->GetInstanceID();
    }
    void TearDown() override
    {
        GetGUIState().enabled = true;
        TextMeshGenerator2::Flush();
        TextMeshGenerator2::SetFrameOverrideForTests(-1);
        FontTest::TearDown();
    }
    int NewBackground()
    {
        Texture2D* texture = Make<Texture2D>(ClassID::Texture2D);
        texture->InitTexture(4, 4, kTexFormatRGBA32, 0, 1);
        return texture->GetInstanceID();
    }
    UTF16String Text(const std::string& text)
    {
        m_Units = ToUTF16(text);
        return UTF16String(m_Units.data(), int(m_Units.size()));
    }

    GUIStyle m_Style;
    Font* m_Font = nullptr;
    std::vector<UTF16> m_Units;
};
} // namespace

TEST_F(GUIStyleTest, StatesWithoutABackgroundFallBack)
{
    m_Style.m_Normal.background = NewBackground();
    m_Style.m_Focused.background = 0;
    // Hover without a background: the normal state, even with the mouse over it.
    EXPECT_EQ(&m_Style.GetStyleState(true, false, false, false), &m_Style.m_Normal);
    // A focused control without a focused background takes the hover background, mouse or not.
    m_Style.m_Hover.background = NewBackground();
    EXPECT_EQ(&m_Style.GetStyleState(false, false, false, true), &m_Style.m_Hover);
    m_Style.m_Active.background = NewBackground();
    EXPECT_EQ(&m_Style.GetStyleState(true, true, false, false), &m_Style.m_Active);
    EXPECT_EQ(&m_Style.GetStyleState(false, true, false, false), &m_Style.m_Normal);
    // On: the on states, with on-normal when nothing else applies, normal when it has no background.
    EXPECT_EQ(&m_Style.GetStyleState(false, false, true, false), &m_Style.m_Normal);
    m_Style.m_OnNormal.background = NewBackground();
    m_Style.m_OnHover.background = NewBackground();
    EXPECT_EQ(&m_Style.GetStyleState(true, false, true, false), &m_Style.m_OnHover);
    // A disabled GUI draws normal, or on-normal for a control that is on.
    GetGUIState().enabled = false;
    EXPECT_EQ(&m_Style.GetStyleState(true, true, false, true), &m_Style.m_Normal);
    EXPECT_EQ(&m_Style.GetStyleState(true, false, true, false), &m_Style.m_OnNormal);
    // A background that is gone no longer counts.
    Object* onNormal = Object::FindByInstanceID(m_Style.m_OnNormal.background);
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), onNormal));
    Object::DeleteObject(onNormal);
    EXPECT_EQ(&m_Style.GetStyleState(true, false, true, false), &m_Style.m_Normal);
}

TEST_F(GUIStyleTest, MeasuringAddsThePaddingAndFixedSizesWin)
{
    m_Style.m_Padding = RectOffset{5, 6, 7, 8};
    m_Style.m_Margin = RectOffset{30, 30, 30, 30};
    // Empty content: the padding wide, a line plus the padding high; the margin plays no part.
    Vector2f empty = m_Style.CalcSize(Text(""), nullptr);
    EXPECT_EQ(empty.x, 11.0f);
    EXPECT_EQ(empty.y, 12.0f + 15.0f);
    Vector2f text = m_Style.CalcSize(Text("ax"), nullptr);
    EXPECT_EQ(text.x, 16.0f + 11.0f);
    EXPECT_EQ(text.y, 12.0f + 15.0f);
    m_Style.m_FixedWidth = 40.0f;
    EXPECT_EQ(m_Style.CalcSize(Text("ax"), nullptr).x, 40.0f);
    m_Style.m_FixedHeight = 9.0f;
    EXPECT_EQ(m_Style.CalcSize(Text("ax"), nullptr).y, 9.0f);
    EXPECT_EQ(m_Style.CalcHeight(Text("ax"), nullptr, 5.0f), 9.0f);
}

TEST_F(GUIStyleTest, WordWrapMeasuresAMinimumOf32AndWrapsToTheWidth)
{
    m_Style.m_Padding = RectOffset{2, 2, 1, 1};
    m_Style.m_WordWrap = true;
    // Ten x's: 110 wide.
    float minWidth = 0, maxWidth = 0;
    m_Style.CalcMinMaxWidth(Text("xxxxxxxxxx"), nullptr, minWidth, maxWidth);
    EXPECT_EQ(minWidth, 32.0f + 4.0f);
    EXPECT_EQ(maxWidth, 110.0f + 4.0f);
    m_Style.m_WordWrap = false;
    m_Style.CalcMinMaxWidth(Text("xxxxxxxxxx"), nullptr, minWidth, maxWidth);
    EXPECT_EQ(minWidth, 110.0f + 4.0f);
    // Two words that do not fit side by side in 30 pixels take two lines.
    m_Style.m_WordWrap = true;
    EXPECT_EQ(m_Style.CalcHeight(Text("xx xx"), nullptr, 30.0f + 4.0f), 24.0f + 2.0f);
    EXPECT_EQ(m_Style.CalcHeight(Text("xx xx"), nullptr, 100.0f), 12.0f + 2.0f);
}
