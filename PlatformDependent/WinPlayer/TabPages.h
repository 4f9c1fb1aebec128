#pragma once
// Tab pages of the configuration dialog as a model: one tab per page, exactly one page visible
// (the selected one), and the placement of a page inside the tab control's area. The view draws
// what this says.
//
// Main thread only.

#include <string>
#include <vector>

struct TabRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class TabPages
{
public:
    // Tab control styles that move the tabs.
    enum
    {
        kStyleBottom = 0x2,
        kStyleVertical = 0x80,
    };
    // The selection-change notification code of a tab control.
    static constexpr int kSelChange = -551;

    // One page per title; the initial index (clamped into the pages) is shown, every other page
    // hidden. Without titles there is no page and no selection.
    void Create(const std::vector<std::string>& titles, int initialIndex);
    // Removes every page.
    void Destroy();

    int GetPageCount() const { return (int)m_Titles.size(); }
    const std::string& GetTitle(int index) const;
    // -1 without pages.
    int GetCurrentIndex() const { return m_Current; }
    bool IsPageVisible(int index) const { return index == m_Current && index >= 0; }

    // The tab control's selection change: hides the current page and shows the selected one. An
    // index outside the pages changes nothing.
    void OnSelChange(int selectedIndex);
    // A tab control notification: the selection change is handled (returns 0), others return 0.
    int OnNotify(int code, int selectedIndex);

    // The area pages go in, from the tab control's rectangle (parent client coordinates), the
    // first tab's size and the control's style.
    static TabRect GetPageArea(const TabRect& control, int tabWidth, int tabHeight, int style);
    // A page of that size placed in the area: centred where it is smaller, else at the area's
    // left or top edge.
    static TabRect PositionPage(const TabRect& area, int pageWidth, int pageHeight);

private:
    std::vector<std::string> m_Titles;
    int m_Current = -1;
};
