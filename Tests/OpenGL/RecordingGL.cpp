/*
 * Replaces the OpenGL driver with stubs that do no GL work, so device code runs without a context
 * and tests can inspect its calls. One macro expansion makes a stub per entry of
 * KORVU_GL_FUNCTIONS, then lambdas take over entries whose results matter, such as queries, name
 * generation and mapping. The stubs have no object to reach, so log, script, counter and recording
 * flag are file-level state: constructing a RecordingGL resets them for every user, and
 * MakeNonExecutingGLDispatch turns the log off for every user.
 */
#include "Tests/OpenGL/RecordingGL.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace
{
std::vector<RecordedGLCall> gCalls;
ScriptedGLDriver gDriver;
std::vector<uint8_t> gMapBuffer(1 << 22);
long long* gCounter = nullptr;
bool gRecording = true;

template<class T>
double ToNumber(T value)
{
    if constexpr (std::is_arithmetic_v<T>)
        return double(value);
    else
        return 0.0;
}

// Counts before looking at the recording flag, so a table with its log off still advances the
// counter, which must outlive the calls.
template<class... A>
void Record(const char* name, A... args)
{
    if (gCounter != nullptr)
        ++*gCounter;
    if (!gRecording)
        return;
    gCalls.push_back(RecordedGLCall{name, {ToNumber(args)...}});
}

template<class R>
R Answer(const char*)
{
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else if constexpr (!std::is_void_v<R>)
        return R(0);
}

// Scripted answers of the query entries.
const GLubyte* ScriptedString(GLenum name)
{
    const std::string* text = nullptr;
    switch (name)
    {
    case GL_VENDOR: text = &gDriver.vendor; break;
    case GL_RENDERER: text = &gDriver.renderer; break;
    case GL_VERSION: text = &gDriver.version; break;
    case GL_EXTENSIONS: text = &gDriver.extensions; break;
    default: return nullptr;
    }
    // Points into gDriver, so the text holds only until that string is changed or the next
    // RecordingGL replaces the driver.
    return reinterpret_cast<const GLubyte*>(text->c_str());
}

void ScriptedIntegers(GLenum name, GLint* out)
{
    if (name == GL_COMPRESSED_TEXTURE_FORMATS)
    {
        std::copy(gDriver.compressedFormats.begin(), gDriver.compressedFormats.end(), out);
        return;
    }
    if (name == GL_NUM_COMPRESSED_TEXTURE_FORMATS)
    {
        *out = GLint(gDriver.compressedFormats.size());
        return;
    }
    // An unscripted name answers 0, and one integer is written even for names that have several
    // values.
    auto it = gDriver.integers.find(name);
    *out = it != gDriver.integers.end() ? it->second : 0;
}

#define KORVU_GL_STUB(ret, name, params, args, required)   \
    ret Stub_##name params                                  \
    {                                                       \
        Record(#name KORVU_GL_ARGS args);                   \
        return Answer<ret>(#name);                          \
    }
// args arrives with its parentheses, which makes it a call of this macro. The comma appears only
// when there are arguments: (n, names) gives Record("x", n, names) and () gives Record("x").
#define KORVU_GL_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
KORVU_GL_FUNCTIONS(KORVU_GL_STUB)
#undef KORVU_GL_STUB

GLDispatch MakeStubTable()
{
    GLDispatch table;
#define KORVU_GL_FILL(ret, name, params, args, required) table.name = &Stub_##name;
    // The replacements below must follow this fill, which would overwrite them.
    KORVU_GL_FUNCTIONS(KORVU_GL_FILL)
#undef KORVU_GL_FILL
    table.glGetString = [](GLenum name) -> const GLubyte* {
        Record("glGetString", name);
        return ScriptedString(name);
    };
    table.glGetIntegerv = [](GLenum name, GLint* out) {
        Record("glGetIntegerv", name);
        ScriptedIntegers(name, out);
    };
    table.glGetProgramivARB = [](GLenum target, GLenum name, GLint* out) {
        Record("glGetProgramivARB", target, name);
        auto it = gDriver.programLimits.find(name);
        *out = it != gDriver.programLimits.end() ? it->second : 0;
    };
    table.glCheckFramebufferStatusEXT = [](GLenum target) -> GLenum {
        Record("glCheckFramebufferStatusEXT", target);
        return GL_FRAMEBUFFER_COMPLETE_EXT;
    };
    table.glMapBufferARB = [](GLenum target, GLenum access) -> void* {
        Record("glMapBufferARB", target, access);
        return gMapBuffer.data();
    };
    // The counter outlives the table, so a new RecordingGL goes on from the last buffer name
    // instead of starting at 1 again.
    table.glGenBuffersARB = [](GLsizei n, GLuint* names) {
        static GLuint next = 1;
        Record("glGenBuffersARB", n);
        for (GLsizei i = 0; i < n; ++i)
            names[i] = next++;
    };
    // Names start at 100 on each call, so two calls for one framebuffer both give 100;
    // renderbuffers and textures do the same from 200 and 300.
    table.glGenFramebuffersEXT = [](GLsizei n, GLuint* names) {
        Record("glGenFramebuffersEXT", n);
        for (GLsizei i = 0; i < n; ++i)
            names[i] = 100 + GLuint(i);
    };
    table.glGenRenderbuffersEXT = [](GLsizei n, GLuint* names) {
        Record("glGenRenderbuffersEXT", n);
        for (GLsizei i = 0; i < n; ++i)
            names[i] = 200 + GLuint(i);
    };
    table.glGenTextures = [](GLsizei n, GLuint* names) {
        Record("glGenTextures", n);
        for (GLsizei i = 0; i < n; ++i)
            names[i] = 300 + GLuint(i);
    };
    return table;
}
}

RecordingGL::RecordingGL(const ScriptedGLDriver& driver) : m_Previous(gGL)
{
    gDriver = driver;
    gCalls.clear();
    gCounter = nullptr;
    gRecording = true;
    gGL = MakeStubTable();
}

RecordingGL::~RecordingGL()
{
    // Only the table comes back; the log and the script keep their last contents. Nested recorders
    // must end in reverse order.
    gGL = m_Previous;
}

std::vector<RecordedGLCall>& RecordingGL::Calls()
{
    return gCalls;
}

int RecordingGL::Count(const std::string& name) const
{
    return int(std::count_if(gCalls.begin(), gCalls.end(), [&](const RecordedGLCall& c) { return c.name == name; }));
}

std::vector<RecordedGLCall> RecordingGL::Find(const std::string& name) const
{
    std::vector<RecordedGLCall> found;
    for (const RecordedGLCall& call : gCalls)
        if (call.name == name)
            found.push_back(call);
    return found;
}

ScriptedGLDriver& RecordingGL::Driver()
{
    return gDriver;
}

GLDispatch MakeNonExecutingGLDispatch(long long* callCounter)
{
    gCounter = callCounter;
    gRecording = false;
    return MakeStubTable();
}
