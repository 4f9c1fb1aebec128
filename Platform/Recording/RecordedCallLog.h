#pragma once
// The call log of the recording stand-ins of platform runtimes (Direct3D 9 and 11): every call
// with its arguments, what tests ask of it, and failures injected by the call's name.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "Platform/Windows/Com.h"

struct RecordedCall
{
    const char* name = "";
    std::vector<int64_t> args; // pointers as 0 or 1 (null or not); floats as their bits
};

class RecordedCallLog
{
public:
    // ---- What tests script ----
    // The next count calls of the named entry point fail with result.
    void FailNext(const char* name, HRESULT result, int count = 1) { m_Failures[name] = {result, count}; }
    void SetRecording(bool on) { m_Recording = on; }

    // ---- What tests read ----
    std::vector<RecordedCall>& Calls() { return m_Calls; }
    void ClearCalls() { m_Calls.clear(); }
    int Count(const char* name) const
    {
        int n = 0;
        for (const RecordedCall& call : m_Calls)
            n += std::strcmp(call.name, name) == 0;
        return n;
    }
    std::vector<RecordedCall> Find(const char* name) const
    {
        std::vector<RecordedCall> found;
        for (const RecordedCall& call : m_Calls)
            if (std::strcmp(call.name, name) == 0)
                found.push_back(call);
        return found;
    }
    // The calls' names, one per line, with their arguments: "SetRenderState 7 1".
    std::string Describe(size_t first = 0) const
    {
        std::string text;
        for (size_t i = first; i < m_Calls.size(); ++i)
        {
            text += m_Calls[i].name;
            for (int64_t arg : m_Calls[i].args)
                text += " " + std::to_string(arg);
            text += "\n";
        }
        return text;
    }

    // ---- For the stand-in's calls ----
    void Record(const char* name, std::initializer_list<int64_t> args) { Record(name, std::vector<int64_t>(args)); }
    void Record(const char* name, std::vector<int64_t> args)
    {
        if (m_Recording)
            m_Calls.push_back(RecordedCall{name, std::move(args)});
    }
    // An injected failure for the call (used up by this call), or S_OK.
    HRESULT Injected(const char* name)
    {
        if (m_Failures.empty())
            return S_OK;
        auto it = m_Failures.find(name);
        if (it == m_Failures.end() || it->second.second <= 0)
            return S_OK;
        const HRESULT result = it->second.first;
        if (--it->second.second == 0)
            m_Failures.erase(it);
        return result;
    }

private:
    bool m_Recording = true;
    std::vector<RecordedCall> m_Calls;
    std::map<std::string, std::pair<HRESULT, int>> m_Failures;
};
