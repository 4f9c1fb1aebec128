/*
 * Hands out control IDs by matching hints against recorded entries from the current index on, so a
 * repeated hint sequence finds the same entries again after ResetIdx.
 */
#include "Runtime/IMGUI/GUIState.h"

GUIState& GetGUIState()
{
    static GUIState state;
    return state;
}

int IDList::CalculateNextFromHintList(int hint)
{
    for (size_t i = size_t(m_Idx < 0 ? 0 : m_Idx); i < m_Entries.size(); i++)
    {
        if (m_Entries[i].hint != hint)
            continue;
        m_Idx = int(i) + 1;
        if (m_Entries[i].id != 0)
            return m_Entries[i].id;
        break;
    }
    const int id = GetGUIState().nextControlID++;
    m_Entries.push_back(Entry{hint, id});
    m_Idx = int(m_Entries.size());
    return id;
}

int IDList::SkipToControlID(int id)
{
    size_t i = size_t(m_Idx < 0 ? 0 : m_Idx);
    for (; i < m_Entries.size(); i++)
    {
        if (m_Entries[i].id == id)
        {
            // The index stays on the match, not past it, so a search for its hint finds it again.
            m_Idx = int(i);
            return m_Idx;
        }
    }
    return int(m_Entries.size());
}
