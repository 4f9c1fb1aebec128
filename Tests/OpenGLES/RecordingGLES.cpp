/*
 * Fills a GLES dispatch table with functions that log their call and return fixed or scripted
 * answers without reaching a driver. A macro generates a plain stub for each listed entry point,
 * and MakeStubTable then replaces those that must write an output, give a scripted answer or keep
 * uploaded bytes. The log, the script and the name counter are globals here, because plain
 * function pointers cannot carry an object, so two RecordingGLES alive at once share them. The
 * constructor resets log and script and installs the table in gGLES; the destructor puts back the
 * earlier table.
 */
#include "Tests/OpenGLES/RecordingGLES.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace
{
std::vector<RecordedGLESCall> gCalls;
ScriptedGLESDriver gDriver;
// One MiB that glMapBufferOES returns for every mapping. Callers must write no more than that, and
// what they write is not recorded.
std::vector<uint8_t> gScratch(1 << 20);
// Borrowed from the caller of MakeNonExecutingGLESDispatch, so the counter must live as long as
// that table is called; null means no counting.
long long* gCounter = nullptr;
bool gRecording = true;
// Starts at 1 because 0 means no object in OpenGL. All kinds of object share the counter and it is
// not reset between tests, so a name depends on what ran earlier in the process.
GLuint gNextName = 1;

// The test is made at compile time because a pointer cannot be converted to double; pointers
// become 0.
template <class T>
double ToNumber(T value)
{
    if constexpr (std::is_arithmetic_v<T>)
        return double(value);
    else
        return 0.0;
}

// Only strings and string arrays add text. Of an array just the first string is taken, and several
// text arguments are joined without a separator.
template <class T>
void AppendText(std::string& text, T value)
{
    if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, const GLchar*>)
    {
        if (value != nullptr)
            text += value;
    }
    else if constexpr (std::is_same_v<T, const GLchar* const*>)
    {
        if (value != nullptr && value[0] != nullptr)
            text += value[0];
    }
}

template <class... A>
void Record(const char* name, A... args)
{
    // Counting comes before the recording check, so a benchmark table still counts its calls while
    // skipping the cost of building records.
    if (gCounter != nullptr)
        ++*gCounter;
    if (!gRecording)
        return;
    // Each argument keeps its own slot, pointers included, so args[i] is parameter i: for
    // glBufferData args[2] is the data pointer's 0 and args[3] is the usage.
    RecordedGLESCall call{name, {ToNumber(args)...}, {}, {}};
    (AppendText(call.text, args), ...);
    gCalls.push_back(std::move(call));
}

// Null for pointers, zero for numbers and nothing for void; returning Answer<void>() is legal, so
// one macro body fits all return types.
template <class R>
R Answer()
{
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else if constexpr (!std::is_void_v<R>)
        return R(0);
}

#define KORVU_GLES_STUB(ret, name, params, args) \
    ret GL_APIENTRY Stub_##name params            \
    {                                             \
        Record(#name KORVU_GLES_ARGS args);       \
        return Answer<ret>();                     \
    }
// Adds the comma only when there are arguments: (a, b) gives Record("name", a, b) and () gives
// Record("name"). Defining it after the stub macro is enough, since it is needed only at the
// expansion below.
#define KORVU_GLES_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
KORVU_GLES_FUNCTIONS(KORVU_GLES_STUB)
#undef KORVU_GLES_STUB

const GLubyte* ScriptedString(GLenum name)
{
    if (gDriver.noStrings)
        return nullptr;
    const std::string* text = nullptr;
    switch (name)
    {
    case GL_VENDOR: text = &gDriver.vendor; break;
    case GL_RENDERER: text = &gDriver.renderer; break;
    case GL_VERSION: text = &gDriver.version; break;
    case GL_EXTENSIONS: text = &gDriver.extensions; break;
    default: return nullptr;
    }
    // Points into gDriver, so it holds only until that string is changed or the driver is
    // replaced.
    return reinterpret_cast<const GLubyte*>(text->c_str());
}

// With the list "a" and "b[0]" of size 4, "a" is 0, "b[0]" is 1 by exact match, "b[2]" is 1 + 2 =
// 3, and "b[4]" is past the size and gives -1.
GLint UniformLocation(const char* name)
{
    const std::string text = name != nullptr ? name : "";
    for (size_t i = 0; i < gDriver.uniforms.size(); ++i)
    {
        const ScriptedGLESUniform& u = gDriver.uniforms[i];
        if (u.name == text)
            return GLint(i);
        // "base[0]" reported: "base[k]" is element k.
        const size_t bracket = u.name.find('[');
        // The compared prefix includes the bracket, so "bc[1]" does not match "b[0]". A match also
        // proves that text is not empty before back() reads it.
        if (bracket != std::string::npos && text.compare(0, bracket + 1, u.name, 0, bracket + 1) == 0 && text.back() == ']')
        {
            const int element = std::atoi(text.c_str() + bracket + 1);
            if (element < u.size)
                return GLint(i) + element;
        }
    }
    return -1;
}

// A driver's answer into a caller's buffer of size bytes, cut to fit with its terminating zero.
void CopyText(const std::string& text, GLsizei size, GLsizei* length, GLchar* out)
{
    // With no room even for the terminating zero nothing is written, and length is left as it was.
    if (size <= 0)
        return;
    // Ten characters into a buffer of 4 copy 3 and add the zero; length then reports 3, without
    // the terminator.
    const size_t n = std::min(text.size(), size_t(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    if (length != nullptr)
        *length = GLsizei(n);
}

void GenNames(GLsizei n, GLuint* names)
{
    for (GLsizei i = 0; i < n; ++i)
        names[i] = gNextName++;
}

// Bytes per pixel of an uncompressed upload.
size_t PixelBytes(GLenum format, GLenum type)
{
    // Packed types hold a whole pixel in two bytes, whatever the format.
    if (type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1)
        return 2;
    // Formats not named here count as one component. RGBA in unsigned bytes is 4 * 1 = 4, and a
    // one-component format in GL_UNSIGNED_INT is 1 * 4 = 4.
    const size_t components = format == GL_RGBA ? 4 : format == GL_RGB ? 3 : format == GL_LUMINANCE_ALPHA ? 2 : 1;
    return components * (type == GL_UNSIGNED_SHORT ? 2 : type == GL_UNSIGNED_INT || type == GL_FLOAT ? 4 : 1);
}

// Attaches the data to the newest record, so it must run right after the Record of the same call.
// With recording off it must do nothing, or it would overwrite the bytes of an older call. Null
// data, as in an allocation without contents, leaves bytes empty.
void KeepBytes(const void* data, size_t size)
{
    if (!gRecording || gCalls.empty() || data == nullptr)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    gCalls.back().bytes.assign(bytes, bytes + size);
}

GLESEntryPointTable MakeStubTable()
{
    GLESEntryPointTable table;
#define KORVU_GLES_FILL(ret, name, params, args) table.name = &Stub_##name;
    // The stubs go in first so that the assignments below replace them. A stub writes nothing
    // through its pointer arguments, so an entry whose caller reads an output needs its own
    // lambda; these capture nothing, as conversion to a function pointer requires.
    KORVU_GLES_FUNCTIONS(KORVU_GLES_FILL)
#undef KORVU_GLES_FILL
    table.glGetString = [](GLenum name) -> const GLubyte* {
        Record("glGetString", name);
        return ScriptedString(name);
    };
    table.glGetIntegerv = [](GLenum name, GLint* out) {
        Record("glGetIntegerv", name);
        auto it = gDriver.integers.find(name);
        *out = it != gDriver.integers.end() ? it->second : 0;
    };
    table.glCheckFramebufferStatus = [](GLenum target) -> GLenum {
        Record("glCheckFramebufferStatus", target);
        return gDriver.framebufferStatus;
    };
    table.glMapBufferOES = [](GLenum target, GLenum access) -> void* {
        Record("glMapBufferOES", target, access);
        return gScratch.data();
    };
    table.glGenBuffers = [](GLsizei n, GLuint* names) {
        Record("glGenBuffers", n);
        GenNames(n, names);
    };
    table.glGenFramebuffers = [](GLsizei n, GLuint* names) {
        Record("glGenFramebuffers", n);
        GenNames(n, names);
    };
    table.glGenRenderbuffers = [](GLsizei n, GLuint* names) {
        Record("glGenRenderbuffers", n);
        GenNames(n, names);
    };
    table.glGenTextures = [](GLsizei n, GLuint* names) {
        Record("glGenTextures", n);
        GenNames(n, names);
    };
    table.glCreateShader = [](GLenum type) -> GLuint {
        Record("glCreateShader", type);
        return gNextName++;
    };
    table.glCreateProgram = []() -> GLuint {
        Record("glCreateProgram");
        return gNextName++;
    };
    table.glGetShaderiv = [](GLuint shader, GLenum name, GLint* out) {
        // Every other query gives 0, so GL_INFO_LOG_LENGTH is 0 even when infoLog is scripted.
        Record("glGetShaderiv", shader, name);
        *out = name == GL_COMPILE_STATUS ? gDriver.compileStatus : 0;
    };
    table.glGetProgramiv = [](GLuint program, GLenum name, GLint* out) {
        Record("glGetProgramiv", program, name);
        *out = 0;
        if (name == GL_LINK_STATUS)
            *out = gDriver.linkStatus;
        else if (name == GL_ACTIVE_UNIFORMS)
            *out = GLint(gDriver.uniforms.size());
    };
    table.glGetShaderInfoLog = [](GLuint shader, GLsizei size, GLsizei* length, GLchar* log) {
        Record("glGetShaderInfoLog", shader);
        CopyText(gDriver.infoLog, size, length, log);
    };
    table.glGetProgramInfoLog = [](GLuint program, GLsizei size, GLsizei* length, GLchar* log) {
        Record("glGetProgramInfoLog", program);
        CopyText(gDriver.infoLog, size, length, log);
    };
    table.glGetActiveUniform = [](GLuint program, GLuint index, GLsizei size, GLsizei* length, GLint* count, GLenum* type, GLchar* name) {
        Record("glGetActiveUniform", program, index);
        // An index past the list answers with a default uniform: an empty name, size 1 and type
        // GL_FLOAT_VEC4.
        const ScriptedGLESUniform u = index < gDriver.uniforms.size() ? gDriver.uniforms[index] : ScriptedGLESUniform();
        CopyText(u.name, size, length, name);
        *count = u.size;
        *type = u.type;
    };
    table.glBufferData = [](GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
        Record("glBufferData", target, size, data, usage);
        KeepBytes(data, size_t(size));
    };
    table.glBufferSubData = [](GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
        Record("glBufferSubData", target, offset, size, data);
        KeepBytes(data, size_t(size));
    };
    table.glTexImage2D = [](GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format, GLenum type,
                            const void* data) {
        Record("glTexImage2D", target, level, internal, w, h, border, format, type, data);
        KeepBytes(data, size_t(w) * size_t(h) * PixelBytes(format, type));
    };
    table.glTexSubImage2D = [](GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                               const void* data) {
        Record("glTexSubImage2D", target, level, x, y, w, h, format, type, data);
        KeepBytes(data, size_t(w) * size_t(h) * PixelBytes(format, type));
    };
    table.glCompressedTexImage2D = [](GLenum target, GLint level, GLenum internal, GLsizei w, GLsizei h, GLint border, GLsizei size,
                                      const void* data) {
        Record("glCompressedTexImage2D", target, level, internal, w, h, border, size, data);
        KeepBytes(data, size_t(size));
    };
    table.glReadPixels = [](GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* data) {
        Record("glReadPixels", x, y, w, h, format, type, data);
        // The scripted framebuffer is a ramp: byte i of what is read is i.
        uint8_t* bytes = static_cast<uint8_t*>(data);
        const size_t size = size_t(w) * size_t(h) * PixelBytes(format, type);
        // The value wraps after 255: the first RGBA pixel reads 0, 1, 2, 3 and byte 256 is 0
        // again.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(i);
    };
    table.glGetUniformLocation = [](GLuint program, const GLchar* name) -> GLint {
        Record("glGetUniformLocation", program, name);
        return UniformLocation(name);
    };
    return table;
}
}

// m_Previous is taken in the initializer, before the body overwrites gGLES. The counter and the
// recording flag are set again because MakeNonExecutingGLESDispatch may have changed them.
RecordingGLES::RecordingGLES(const ScriptedGLESDriver& driver) : m_Previous(gGLES)
{
    gDriver = driver;
    gCalls.clear();
    gCounter = nullptr;
    gRecording = true;
    gGLES = MakeStubTable();
}

RecordingGLES::~RecordingGLES()
{
    // Nested instances must end in reverse order of creation, or an older table is put back too
    // early.
    gGLES = m_Previous;
}

// This is the live log: further device calls append to it and can invalidate references into it,
// whereas Find returns copies.
std::vector<RecordedGLESCall>& RecordingGLES::Calls()
{
    return gCalls;
}

int RecordingGLES::Count(const std::string& name) const
{
    return int(std::count_if(gCalls.begin(), gCalls.end(), [&](const RecordedGLESCall& c) { return c.name == name; }));
}

std::vector<RecordedGLESCall> RecordingGLES::Find(const std::string& name) const
{
    std::vector<RecordedGLESCall> found;
    for (const RecordedGLESCall& call : gCalls)
        if (call.name == name)
            found.push_back(call);
    return found;
}

std::vector<std::string> RecordingGLES::Names() const
{
    std::vector<std::string> names;
    for (const RecordedGLESCall& call : gCalls)
        names.push_back(call.name);
    return names;
}

// The lambdas read the script at each call, so a change here counts from the next query on,
// without installing the table again.
ScriptedGLESDriver& RecordingGLES::Driver()
{
    return gDriver;
}

// Returns the table without installing it. The recording flag is shared, so this also stops an
// existing RecordingGLES from logging, until another one is constructed.
GLESEntryPointTable MakeNonExecutingGLESDispatch(long long* callCounter)
{
    gCounter = callCounter;
    gRecording = false;
    gDriver = ScriptedGLESDriver();
    return MakeStubTable();
}
