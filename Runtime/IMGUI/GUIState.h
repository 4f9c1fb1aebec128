#pragma once
// The immediate-mode GUI's global state (the control-ID counter, the in-game windows' ID list, the
// enabled flag and the three colours) and the control-ID lists that hand out stable IDs: a control
// asks with a hint, and the same sequence of hints gets the same IDs on every event.

#include <cstdint>
#include <vector>

#include "Runtime/Math/Color.h"

class IDList
{
public:
    struct Entry
    {
        int32_t hint;
        int32_t id;
    };

    // The ID of the next entry with this hint from the current index on; a missing entry (or one
    // holding ID 0) gets a fresh ID from the GUI state, appended at the end.
    int CalculateNextFromHintList(int hint);
    // Moves the current index to the first entry from there on holding the ID; the position
    // reached (the length when there is none, with the index unchanged).
    int SkipToControlID(int id);
    void ResetIdx() { m_Idx = 0; }

    int GetIdx() const { return m_Idx; }
    const std::vector<Entry>& GetEntries() const { return m_Entries; }

private:
    int m_Idx = 0;
    std::vector<Entry> m_Entries;
};

struct GUIState
{
    int32_t nextControlID = 1; // only grows, for the life of the process
    IDList windowsIDList;
    uint32_t windowsIDListHandle = 0; // GC handle of the managed object wrapping windowsIDList
    bool enabled = true;
    ColorRGBA color = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    ColorRGBA backgroundColor = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    ColorRGBA contentColor = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
};

GUIState& GetGUIState();
