#pragma once
// The errors a shader collected while its programs were made: each with the program text's line
// (-1 or 0 when the source of the error gave none).

#include <string>
#include <vector>

class ShaderErrors
{
public:
    struct Entry
    {
        std::string message;
        int line = 0;
        bool warning = false;
    };

    void AddShaderError(const std::string& message, int line, bool warning) { m_Entries.push_back({message, line, warning}); }
    const std::vector<Entry>& GetEntries() const { return m_Entries; }
    bool HasErrors() const
    {
        for (const Entry& e : m_Entries)
            if (!e.warning)
                return true;
        return false;
    }
    void Clear() { m_Entries.clear(); }

private:
    std::vector<Entry> m_Entries;
};
