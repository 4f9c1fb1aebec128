// Minidumps written by the layer, read back with a reader made from the documented layout: the
// exception, the thread with its registers and stack, the modules, the system and the memory.

#include <fcntl.h>
#include <setjmp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "Platform/Windows/MiniDump.h"
#include "Tests/Platform/MiniDumpReader.h"
#include "Tests/Platform/PlatformTestSupport.h"

// Written in assembly so that the faulting ud2 is the function's very first instruction. The
// exception address can then be compared with the function's own address, with no compiler-made
// prologue in between.
asm(R"(
    .text
    .globl KorvuDumpTestIllegal
KorvuDumpTestIllegal:
    ud2
    ret
)");
extern "C" void KorvuDumpTestIllegal();

namespace
{
// The exception filter receives only the exception pointers, so the path, the result and the jump
// target reach it through these globals.
std::string gDumpPath;
bool gDumpWritten = false;
sigjmp_buf gDumpJump;

// Writes the dump while the exception is being handled, then leaves by a jump instead of
// returning, because returning could run the illegal instruction again or end the process.
LONG DumpAndJump(EXCEPTION_POINTERS* pointers)
{
    int fd = open(gDumpPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    MINIDUMP_EXCEPTION_INFORMATION exception = {GetCurrentThreadId(), pointers, false};
    gDumpWritten = MiniDumpWriteDump(fd, MiniDumpNormal, &exception);
    close(fd);
    // The matching sigsetjmp saved the signal mask, so this jump restores it along with the
    // registers.
    siglongjmp(gDumpJump, 1);
}

// The process ID keeps test processes that run at the same time from sharing a file.
std::string TemporaryPath(const char* name)
{
    return testing::TempDir() + "/" + name + std::to_string(getpid());
}

bool Contains(const std::vector<uint8_t>& haystack, const void* needle, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(needle);
    return std::search(haystack.begin(), haystack.end(), bytes, bytes + size) != haystack.end();
}
} // namespace

TEST(MiniDumpTest, DumpOfAnExceptionReadsBack)
{
    using namespace MiniDumpLayout;
    gDumpPath = TemporaryPath("korvu-exception.dmp");
    gDumpWritten = false;
    // Volatile, so the values are really stored in this frame, where the dumped stack must show
    // them.
    volatile uint64_t marker[2] = {0x4B4F525655534B21ull, 0x2153544143534B21ull};
    SetUnhandledExceptionFilter(&DumpAndJump);
    // The direct call returns 0 and runs the illegal instruction. The jump from the filter returns
    // here with 1, which skips it and goes on.
    if (sigsetjmp(gDumpJump, 1) == 0)
        KorvuDumpTestIllegal();
    // Comes before the first assertion, so it runs even when the dump failed.
    RemoveExceptionSignalChain();
    ASSERT_TRUE(gDumpWritten);

    MiniDumpReader dump;
    ASSERT_TRUE(dump.Load(gDumpPath));
    unlink(gDumpPath.c_str());
    EXPECT_EQ(0, memcmp(dump.Bytes(0, 4).data(), "MDMP", 4));
    // Only the low 16 bits are the format's fixed version; the high half is left to the writer.
    EXPECT_EQ(0xA793u, dump.Version() & 0xFFFF);
    std::set<uint32_t> types;
    for (const MiniDumpReader::Stream& stream : dump.Streams())
        types.insert(stream.type);
    // Comparing sets ignores the order of the streams but fails on a missing type as well as an
    // extra one.
    EXPECT_EQ((std::set<uint32_t>{kThreadList, kModuleList, kMemoryList, kException, kSystemInfo, kMiscInfo}), types);

    // The exception and its context.
    MiniDumpReader::Stream exception;
    ASSERT_TRUE(dump.FindStream(kException, exception));
    // The stream holds the thread ID, padding, then the 152-byte exception record from offset 8:
    // code at 8, address at 24. The context's size and position follow at 160 and 164.
    EXPECT_EQ(GetCurrentThreadId(), dump.U32(exception.rva));
    EXPECT_EQ(EXCEPTION_ILLEGAL_INSTRUCTION, dump.U32(exception.rva + 8));
    EXPECT_EQ(CodeAddress(&KorvuDumpTestIllegal), dump.U64(exception.rva + 24));
    const uint32_t contextSize = dump.U32(exception.rva + 160);
    const uint32_t contextRva = dump.U32(exception.rva + 164);
    EXPECT_EQ(kContextSize, contextSize);
    EXPECT_EQ(CodeAddress(&KorvuDumpTestIllegal), dump.U64(contextRva + kContextRip));
    // The context flags sit at 0x30, after six 8-byte home slots.
    EXPECT_EQ(DWORD(CONTEXT_ALL), dump.U32(contextRva + 0x30));

    // One thread: this one, the same context, and a stack that holds this test's frame.
    MiniDumpReader::Stream threads;
    ASSERT_TRUE(dump.FindStream(kThreadList, threads));
    ASSERT_EQ(1u, dump.U32(threads.rva));
    // Skips the 32-bit count in front of the records. Within a record the stack's start, size and
    // file position are at 24, 32 and 36, and the context's position is at 44.
    const uint32_t thread = threads.rva + 4;
    EXPECT_EQ(GetCurrentThreadId(), dump.U32(thread));
    const uint64_t stackStart = dump.U64(thread + 24);
    const uint32_t stackSize = dump.U32(thread + 32);
    const uint32_t stackRva = dump.U32(thread + 36);
    // The thread and the exception share one stored context.
    EXPECT_EQ(contextRva, dump.U32(thread + 44));
    const uint64_t stackPointer = dump.U64(contextRva + kContextRsp);
    EXPECT_LE(stackStart, stackPointer);
    EXPECT_LT(stackPointer, stackStart + stackSize);
    // A volatile array does not convert to const void*, so a plain copy is searched for. It is
    // made after the dump was written, so it cannot be the match itself.
    uint64_t markerCopy[2] = {marker[0], marker[1]};
    EXPECT_TRUE(Contains(dump.Bytes(stackRva, stackSize), markerCopy, sizeof(markerCopy)));

    // Modules: the executable, at the loader's base, named by its path, with its build ID.
    LoadedModuleInfo loaded[256];
    ASSERT_GT(EnumerateLoadedModules(loaded, 256), 0);
    char executable[PATH_MAX] = {};
    // readlink adds no terminator; the zeroed array and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", executable, sizeof(executable) - 1), 0);
    MiniDumpReader::Stream modules;
    ASSERT_TRUE(dump.FindStream(kModuleList, modules));
    const uint32_t moduleCount = dump.U32(modules.rva);
    EXPECT_GT(moduleCount, 2u);
    bool foundExecutable = false;
    for (uint32_t i = 0; i < moduleCount; ++i)
    {
        // Records of 108 bytes follow the 32-bit count, so module 2 starts at rva + 4 + 216. The
        // 52-byte version block at 24 puts the build ID record's size at 76 and its position at
        // 80.
        const uint64_t module = modules.rva + 4 + uint64_t(i) * kModuleSize;
        EXPECT_EQ(VS_FFI_SIGNATURE, dump.U32(module + 24));
        if (dump.String(dump.U32(module + 20)) != executable)
            continue;
        foundExecutable = true;
        // Relies on the enumeration listing the executable first.
        EXPECT_EQ(loaded[0].base, dump.U64(module));
        EXPECT_EQ(loaded[0].size, dump.U32(module + 8));
        const uint32_t cvSize = dump.U32(module + 76);
        const uint32_t cvRva = dump.U32(module + 80);
        // A four-byte signature comes before the build ID, so a 20-byte ID gives 24.
        ASSERT_EQ(4 + loaded[0].buildIdSize, cvSize);
        EXPECT_EQ(MINIDUMP_CV_SIGNATURE_ELF, dump.U32(cvRva));
        EXPECT_EQ(std::vector<uint8_t>(loaded[0].buildId, loaded[0].buildId + loaded[0].buildIdSize),
                  dump.Bytes(cvRva + 4, loaded[0].buildIdSize));
    }
    EXPECT_TRUE(foundExecutable);

    MiniDumpReader::Stream system;
    ASSERT_TRUE(dump.FindStream(kSystemInfo, system));
    EXPECT_EQ(PROCESSOR_ARCHITECTURE_AMD64, dump.U16(system.rva));
    EXPECT_GE(dump.U8(system.rva + 6), 1);
    EXPECT_EQ(MINIDUMP_PLATFORM_LINUX, dump.U32(system.rva + 20));
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(0u, dump.String(dump.U32(system.rva + 24)).rfind("Linux ", 0));

    MiniDumpReader::Stream misc;
    ASSERT_TRUE(dump.FindStream(kMiscInfo, misc));
    EXPECT_EQ(24u, dump.U32(misc.rva));
    EXPECT_EQ(uint32_t(getpid()), dump.U32(misc.rva + 8));

    // Memory: the stack and the code around the faulting instruction (ud2 is 0f 0b).
    MiniDumpReader::Stream memory;
    ASSERT_TRUE(dump.FindStream(kMemoryList, memory));
    // Descriptors are 16 bytes after the count: the stack's at 4, the code's at 20.
    ASSERT_EQ(2u, dump.U32(memory.rva));
    EXPECT_EQ(stackStart, dump.U64(memory.rva + 4));
    const uint64_t codeStart = dump.U64(memory.rva + 20);
    const uint32_t codeSize = dump.U32(memory.rva + 28);
    const uint32_t codeRva = dump.U32(memory.rva + 32);
    const uint64_t pc = CodeAddress(&KorvuDumpTestIllegal);
    // The range must hold both bytes of ud2, not just its first.
    ASSERT_TRUE(codeStart <= pc && pc + 2 <= codeStart + codeSize);
    EXPECT_EQ(0x0F, dump.U8(codeRva + (pc - codeStart)));
    EXPECT_EQ(0x0B, dump.U8(codeRva + (pc - codeStart) + 1));

    // Asked last so that it covers every read above.
    EXPECT_FALSE(dump.Overran());
}

TEST(MiniDumpTest, WithoutExceptionTheCallingThreadIsDumped)
{
    using namespace MiniDumpLayout;
    const std::string path = TemporaryPath("korvu-thread.dmp");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(MiniDumpWriteDump(fd, MiniDumpNormal, nullptr));
    close(fd);
    MiniDumpReader dump;
    ASSERT_TRUE(dump.Load(path));
    unlink(path.c_str());
    MiniDumpReader::Stream stream;
    EXPECT_FALSE(dump.FindStream(kException, stream));
    ASSERT_TRUE(dump.FindStream(kThreadList, stream));
    EXPECT_EQ(GetCurrentThreadId(), dump.U32(stream.rva + 4));
    const uint32_t contextRva = dump.U32(stream.rva + 4 + 44);
    LoadedModuleInfo loaded[256];
    // Keeps the count within the array, whatever number is reported.
    const int count = std::min(EnumerateLoadedModules(loaded, 256), 256);
    // Index 0 is the executable, so the saved instruction pointer must lie in its code.
    EXPECT_EQ(0, FindLoadedModule(loaded, count, uintptr_t(dump.U64(contextRva + kContextRip))));
    EXPECT_FALSE(dump.Overran());
}

TEST(MiniDumpTest, RefusesWhatItCannotWrite)
{
    EXPECT_FALSE(MiniDumpWriteDump(-1, MiniDumpNormal, nullptr));
    const std::string path = TemporaryPath("korvu-refused.dmp");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // A type other than MiniDumpNormal is refused even though the descriptor is writable; the
    // read-only descriptor below is the opposite case.
    EXPECT_FALSE(MiniDumpWriteDump(fd, MINIDUMP_TYPE(2), nullptr));
    close(fd);
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(MiniDumpWriteDump(fd, MiniDumpNormal, nullptr));
    close(fd);
    unlink(path.c_str());
}
