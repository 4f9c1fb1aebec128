#pragma once
// A dispatch table that records every GL call with its numeric arguments and answers queries from
// a scripted driver profile (strings, integers), so tests can check the calls the device makes and
// run the capability rules for drivers this host does not have.

#include <map>
#include <string>
#include <vector>

#include "Platform/GLContext/GLDispatch.h"

struct RecordedGLCall
{
    std::string name;
    std::vector<double> args; // pointers are recorded as 0
};

struct ScriptedGLDriver
{
    std::string vendor = "Scripted";
    std::string renderer = "Scripted Renderer";
    std::string version = "2.1";
    std::string extensions;
    std::map<GLenum, GLint> integers;
    std::map<GLenum, GLint> programLimits; // GL_MAX_PROGRAM_* for both program targets
    std::vector<GLint> compressedFormats;
};

class RecordingGL
{
public:
    // Installs the recording table into gGL (the previous table comes back on destruction).
    explicit RecordingGL(const ScriptedGLDriver& driver = ScriptedGLDriver());
    ~RecordingGL();

    std::vector<RecordedGLCall>& Calls();
    void Clear() { Calls().clear(); }
    int Count(const std::string& name) const;
    // The calls with that name, in order.
    std::vector<RecordedGLCall> Find(const std::string& name) const;
    ScriptedGLDriver& Driver();

private:
    GLDispatch m_Previous;
};

// A table whose every entry returns at once (for benchmarks of the device's own CPU time); query
// entries answer zeros, maps answer a scratch buffer.
GLDispatch MakeNonExecutingGLDispatch(long long* callCounter);
