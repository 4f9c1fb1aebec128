#pragma once
// A dispatch table for the OpenGL ES devices that records every call (its numeric arguments, and
// the text of name and source arguments) and answers queries from a scripted driver profile, so
// tests can check the calls the device makes and run the capability rules for drivers this host
// does not have.

#include <map>
#include <string>
#include <vector>

#include "Platform/GLContext/GLESDispatch.h"

struct RecordedGLESCall
{
    std::string name;
    std::vector<double> args; // pointers are recorded as 0
    std::string text;         // a name or shader source argument
    std::vector<uint8_t> bytes; // the data of buffer and texture uploads (empty for null data)
};

struct ScriptedGLESUniform
{
    std::string name;
    GLint size = 1;
    GLenum type = GL_FLOAT_VEC4;
};

struct ScriptedGLESDriver
{
    std::string vendor = "Scripted";
    std::string renderer = "Scripted Renderer";
    std::string version = "OpenGL ES 2.0";
    std::string extensions;
    bool noStrings = false; // glGetString answers null (no context)
    std::map<GLenum, GLint> integers;
    GLenum framebufferStatus = GL_FRAMEBUFFER_COMPLETE;
    GLint compileStatus = GL_TRUE;
    GLint linkStatus = GL_TRUE;
    std::string infoLog;
    // Active uniforms of every program; a uniform's location is its position in the list (array
    // elements "name[k]" follow at position + k), and -1 for other names.
    std::vector<ScriptedGLESUniform> uniforms;
};

class RecordingGLES
{
public:
    // Installs the recording table into gGLES (the previous table comes back on destruction).
    explicit RecordingGLES(const ScriptedGLESDriver& driver = ScriptedGLESDriver());
    ~RecordingGLES();

    std::vector<RecordedGLESCall>& Calls();
    void Clear() { Calls().clear(); }
    int Count(const std::string& name) const;
    // The calls with that name, in order.
    std::vector<RecordedGLESCall> Find(const std::string& name) const;
    // The names of the calls, in order (for checking sequences).
    std::vector<std::string> Names() const;
    ScriptedGLESDriver& Driver();

private:
    GLESEntryPointTable m_Previous;
};

// A table whose every entry returns at once (for benchmarks of the device's own CPU time); queries
// answer zeros, links and compiles succeed.
GLESEntryPointTable MakeNonExecutingGLESDispatch(long long* callCounter);
