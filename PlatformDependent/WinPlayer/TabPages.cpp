/*
 * The model holds the titles and one selected index; a page's visibility follows from that index
 * alone, so a selection change is a single write and two pages can't show at once. OnNotify passes
 * a selection change on to OnSelChange. The placement helpers touch no state: the result of
 * GetPageArea is the area PositionPage expects.
 */
#include "PlatformDependent/WinPlayer/TabPages.h"

void TabPages::Create(const std::vector<std::string>& titles, int initialIndex)
{
    m_Titles = titles;
    // With three titles an initial index of 7 becomes 2 and -5 becomes 0.
    if (m_Titles.empty())
        m_Current = -1;
    else if (initialIndex < 0)
        m_Current = 0;
    else if (initialIndex >= (int)m_Titles.size())
        m_Current = (int)m_Titles.size() - 1;
    else
        m_Current = initialIndex;
}

void TabPages::Destroy()
{
    m_Titles.clear();
    m_Current = -1;
}

const std::string& TabPages::GetTitle(int index) const
{
    // Static, because the function returns a reference that must outlive the call.
    static const std::string empty;
    return index >= 0 && index < (int)m_Titles.size() ? m_Titles[index] : empty;
}

void TabPages::OnSelChange(int selectedIndex)
{
    if (selectedIndex < 0 || selectedIndex >= (int)m_Titles.size())
        return;
    m_Current = selectedIndex;
}

int TabPages::OnNotify(int code, int selectedIndex)
{
    if (code == kSelChange)
        OnSelChange(selectedIndex);
    return 0;
}

TabRect TabPages::GetPageArea(const TabRect& control, int tabWidth, int tabHeight, int style)
{
    const bool bottom = (style & kStyleBottom) != 0;
    const bool vertical = (style & kStyleVertical) != 0;
    TabRect area;
    if (!vertical && !bottom)
        area = {control.left + 4, control.top + tabHeight + 6, control.right - 12, control.bottom - (tabHeight + 16)};
    else if (!vertical)
        area = {control.left + 4, control.top + 6, control.right - 12, control.bottom - (tabHeight + 16)};
    else if (!bottom)
        area = {control.left + tabWidth + 4, control.top + 6, control.right - (tabWidth + 12), control.bottom - 12};
    else
        area = {control.left + 4, control.top + 6, control.right - (tabWidth + 12), control.bottom - 12};
    return area;
}

TabRect TabPages::PositionPage(const TabRect& area, int pageWidth, int pageHeight)
{
    // The area's right and bottom serve as its extent, as the tab control reports them.
    const int x = pageWidth < area.right ? area.left + (area.right - pageWidth) / 2 : area.left;
    // In an area {4, 26, 388, 264} a 200 by 100 page gets x = 4 + 188 / 2 = 98 and y = 26 + 164 /
    // 2 = 108.
    const int y = pageHeight < area.bottom ? area.top + (area.bottom - pageHeight) / 2 : area.top;
    return {x, y, x + pageWidth, y + pageHeight};
}
