// The OpenGL ES entry-point loaders, over stand-in libraries: which library an entry comes from,
// what the log says, and what a missing library leaves.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Platform/Windows/Library.h"
#include "Tests/OpenGLES/GLESTestSupport.h"

namespace
{
// Distinct addresses for the stand-ins to hand out.
void EntryA() {}
void EntryB() {}
void EntryC() {}
void EntryD() {}
void EntryE() {}

void* Address(void (*entry)())
{
    return reinterpret_cast<void*>(entry);
}

typedef std::map<std::string, void*> Exports;

void* LookUp(const char* name, void* exports)
{
    const Exports& table = *static_cast<const Exports*>(exports);
    auto it = table.find(name);
    return it != table.end() ? it->second : nullptr;
}

// The extension lookup of the stand-in EGL library: only glMapBufferOES.
void* StandInGetProcAddress(const char* name)
{
    return std::string(name) == "glMapBufferOES" ? Address(&EntryE) : nullptr;
}

class GLESEntryPointTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // gGLES is shared by the whole program, so it is put back in TearDown. Starting from an
        // empty table means that an entry found later was set by the loader under test.
        m_Saved = gGLES;
        gGLES = GLESEntryPointTable();
        SetGLESLibraryNames("standin/libGLESv1_CM", "standin/libGLESv2", "standin/libEGL");
        m_GLES2 = {{"glClear", Address(&EntryA)}, {"eglGetError", Address(&EntryB)}};
        m_EGL = {{"eglGetError", Address(&EntryC)},
                 {"eglSwapBuffers", Address(&EntryD)},
                 {"eglGetProcAddress", reinterpret_cast<void*>(&StandInGetProcAddress)}};
        m_GLES1 = {{"glAlphaFunc", Address(&EntryD)}, {"glClear", Address(&EntryC)}};
        RegisterVirtualLibrary("standin/libGLESv2", &LookUp, &m_GLES2);
        RegisterVirtualLibrary("standin/libEGL", &LookUp, &m_EGL);
        RegisterVirtualLibrary("standin/libGLESv1_CM", &LookUp, &m_GLES1);
    }
    void TearDown() override
    {
        UnregisterVirtualLibrary("standin/libGLESv2");
        UnregisterVirtualLibrary("standin/libEGL");
        UnregisterVirtualLibrary("standin/libGLESv1_CM");
        ResetGLESLibraryNames();
        gGLES = m_Saved;
    }

    // Counts every place where the text occurs. With a name and its line break it counts one
    // entry's lines, with just "  loaded " the lines of all entries.
    static int Lines(const std::string& log, const std::string& line)
    {
        int count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++count;
        return count;
    }

    GLESEntryPointTable m_Saved;
    Exports m_GLES1, m_GLES2, m_EGL;
};
}

TEST_F(GLESEntryPointTest, TheOpenGLES20LibraryWinsOverTheEGLLibraryAndExtensionsComeFromEGL)
{
    bool loaded = false;
    const std::string log = CaptureGLESLog([&] { loaded = LoadGLES20EntryPoints(); });
    ASSERT_TRUE(loaded);
    // Both libraries export this entry, and the address from the OpenGL ES 2.0 library is the one
    // that stays.
    EXPECT_EQ(reinterpret_cast<void*>(gGLES.eglGetError), Address(&EntryB));
    EXPECT_EQ(reinterpret_cast<void*>(gGLES.eglSwapBuffers), Address(&EntryD));
    EXPECT_EQ(reinterpret_cast<void*>(gGLES.glClear), Address(&EntryA));
    EXPECT_EQ(reinterpret_cast<void*>(gGLES.glMapBufferOES), Address(&EntryE));
    EXPECT_EQ(gGLES.glAlphaFunc, nullptr);
    EXPECT_EQ(gGLES.glUnmapBufferOES, nullptr);
    // One line per entry found, two for an entry both libraries export.
    EXPECT_EQ(Lines(log, "  loaded EGL: eglGetError\n"), 1);
    EXPECT_EQ(Lines(log, "  loaded GLES2: eglGetError\n"), 1);
    EXPECT_EQ(Lines(log, "  loaded EGL: eglSwapBuffers\n"), 1);
    EXPECT_EQ(Lines(log, "  loaded GLES2: glClear\n"), 1);
    EXPECT_EQ(Lines(log, "  loaded extension: glMapBufferOES\n"), 1);
    // Two lines for eglGetError and one each for eglSwapBuffers, glClear and glMapBufferOES.
    // eglGetProcAddress is exported as well but adds no line.
    EXPECT_EQ(Lines(log, "  loaded "), 5);
}

TEST_F(GLESEntryPointTest, AMissingLibraryFailsAndLeavesTheTableAsItWas)
{
    struct Case
    {
        const char* gles20;
        const char* egl;
        const char* message;
    } cases[] = {
        {"missing/libGLESv2", nullptr, "Can't find missing/libGLESv2\n"},
        {nullptr, "missing/libEGL", "Can't find missing/libEGL\n"},
    };
    for (const Case& c : cases)
    {
        SetGLESLibraryNames("standin/libGLESv1_CM", c.gles20 ? c.gles20 : "standin/libGLESv2", c.egl ? c.egl : "standin/libEGL");
        gGLES = GLESEntryPointTable();
        // Starts as true, so that the false expected below can only come from the loader.
        bool loaded = true;
        const std::string log = CaptureGLESLog([&] { loaded = LoadGLES20EntryPoints(); });
        EXPECT_FALSE(loaded) << c.message;
        // The whole log is compared: with the EGL library missing, not even the entries of the
        // library that was found may be reported as loaded.
        EXPECT_EQ(log, c.message);
        for (int i = 0; i < kGLESEntryPointCount; ++i)
            EXPECT_EQ(GetGLESEntryPoint(gGLES, i), nullptr) << GetGLESEntryPointName(i);
    }
}

TEST_F(GLESEntryPointTest, BothLoadersRunInTurnAndTheSecondOnesEntriesWin)
{
    const std::string log = CaptureGLESLog([] {
        EXPECT_TRUE(LoadGLES11EntryPoints());
        EXPECT_TRUE(LoadGLES20EntryPoints());
    });
    // The second loader writes only what it finds. glAlphaFunc therefore survives from the first
    // load, while glClear changes from EntryC to EntryA.
    EXPECT_EQ(reinterpret_cast<void*>(gGLES.glAlphaFunc), Address(&EntryD));
    EXPECT_EQ(reinterpret_cast<void*>(gGLES.glClear), Address(&EntryA));
    EXPECT_EQ(Lines(log, "  loaded GLES: glAlphaFunc\n"), 1);
    // The OpenGL ES 1.1 library exports no EGL entry: those come from the EGL library.
    EXPECT_EQ(Lines(log, "  loaded EGL: eglSwapBuffers\n"), 2);
}

TEST(GLESEntryPointTable, NamesFollowTheTableInLoaderOrder)
{
    // Entries are reached by index, so inserting or moving one shifts all the names after it.
    // These samples pin the order, with 278 as the last index and null just past it.
    EXPECT_STREQ(GetGLESEntryPointName(0), "eglGetError");
    EXPECT_STREQ(GetGLESEntryPointName(33), "glActiveTexture");
    EXPECT_STREQ(GetGLESEntryPointName(91), "glAlphaFunc");
    EXPECT_STREQ(GetGLESEntryPointName(177), "glAttachShader");
    EXPECT_STREQ(GetGLESEntryPointName(261), "glIsRenderbufferOES");
    EXPECT_STREQ(GetGLESEntryPointName(278), "glGetBufferPointervOES");
    EXPECT_EQ(GetGLESEntryPointName(279), nullptr);
    GLESEntryPointTable table;
    SetGLESEntryPoint(table, 35, Address(&EntryA));
    EXPECT_EQ(reinterpret_cast<void*>(table.glBindTexture), Address(&EntryA));
    EXPECT_EQ(GetGLESEntryPoint(table, 35), Address(&EntryA));
    // The index one past the last entry is handed to the setter too, and reading at -1 has to
    // answer null.
    SetGLESEntryPoint(table, kGLESEntryPointCount, Address(&EntryB));
    EXPECT_EQ(GetGLESEntryPoint(table, -1), nullptr);
}

TEST(GLES20DeviceCreation, IsRefusedWhenAnEntryTheDeviceCallsIsMissing)
{
    RecordingGLES gl;
    // Has to follow the recording object, which fills the table. The log names this entry alone,
    // so the others are in place.
    gGLES.glUseProgram = nullptr;
    GfxDevice* device = nullptr;
    const std::string log = CaptureGLESLog([&] { device = CreateGfxDeviceGLES20(); });
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(log, "OpenGL ES 2.0: the OpenGL ES and EGL libraries lack glUseProgram\n");
    // The entries are checked before the first EGL call, so a refused device leaves no display
    // opened.
    EXPECT_EQ(gl.Count("eglGetDisplay"), 0);
}
