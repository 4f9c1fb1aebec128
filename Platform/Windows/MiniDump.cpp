/*
 * Writes a minidump of the running process to an open file descriptor: system facts, one thread
 * with its registers, stack and nearby code bytes, the exception if there is one, and the loaded
 * modules. WriteDump reserves zeroed room for the header and directory, appends block after block
 * while noting where each one lands, and patches the head in last. DumpWriter remembers the first
 * write failure, so the appending code does not check each step. The module tables are static,
 * which is why gWriting admits a single dump at a time.
 */
#include "Platform/Windows/MiniDump.h"

#include <cpuid.h>
#include <sched.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace
{
constexpr int kMaxModules = 1024;
// Directory slots reserved in the file. WriteDump fills five, or six with an exception record; a
// stream beyond the seventh needs a larger value here.
constexpr int kStreamCount = 7;
constexpr size_t kMaxStackBytes = 64 * 1024;
// The x86-64 System V ABI lets a function keep data up to 128 bytes below its stack pointer, so
// the stack copy starts that far down.
constexpr size_t kStackRedZone = 128;
constexpr size_t kCodeBytesAround = 128;
// The sizes from here on are those of the records in the file. Each must equal the sum of the
// fields written for that record, because the byte arrays are sized by it and Fields checks no
// bounds.
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kDirectoryEntrySize = 12;
constexpr uint32_t kSystemInfoSize = 56;
constexpr uint32_t kMiscInfoSize = 24;
constexpr uint32_t kThreadSize = 48;
constexpr uint32_t kExceptionStreamSize = 168;
constexpr uint32_t kModuleSize = 108;
constexpr uint32_t kMemoryDescriptorSize = 16;

// Crash-time state: static rather than on the (alternate) stack; one dump at a time.
std::atomic<bool> gWriting{false};
LoadedModuleInfo gDumpModules[kMaxModules];
// These three arrays run parallel to gDumpModules: the first pass of AppendModuleList fills them
// and the second reads them.
uint32_t gModuleNameRva[kMaxModules];
uint32_t gModuleCvRva[kMaxModules];
uint32_t gModuleCvSize[kMaxModules];
uint16_t gWideName[4096];

// Little-endian fields into a byte array.
class Fields
{
public:
    // Holds only a pointer, so the array must outlive the object and have room for every field put
    // into it. Writing byte by byte keeps compiler padding out of the records.
    explicit Fields(uint8_t* bytes) : m_Start(bytes), m_At(bytes) {}
    void U8(uint8_t v) { *m_At++ = v; }
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void U64(uint64_t v)
    {
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
    void Zeros(size_t count)
    {
        memset(m_At, 0, count);
        m_At += count;
    }
    size_t Size() const { return size_t(m_At - m_Start); }

private:
    uint8_t* m_Start;
    uint8_t* m_At;
};

// Buffered writes at increasing file offsets; positions are the dump's RVAs.
class DumpWriter
{
public:
    explicit DumpWriter(int fd) : m_Fd(fd) {}

    // Counts the bytes still in the buffer as well, so an RVA can be taken before a flush: 4096
    // bytes flushed and 10 buffered give 4106.
    uint32_t Position() const { return m_BufferStart + uint32_t(m_Fill); }
    bool Failed() const { return m_Failed; }

    // The buffer is flushed as soon as it is full, so there is room on each pass of the loop.
    // After a failure further data is dropped, and the caller learns of it from Flush or Failed.
    void Append(const void* data, size_t size)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        while (size > 0 && !m_Failed)
        {
            size_t room = sizeof(m_Buffer) - m_Fill;
            size_t chunk = size < room ? size : room;
            memcpy(m_Buffer + m_Fill, bytes, chunk);
            m_Fill += chunk;
            bytes += chunk;
            size -= chunk;
            if (m_Fill == sizeof(m_Buffer))
                Flush();
        }
    }
    void AppendZeros(size_t size)
    {
        static const uint8_t kZeros[64] = {};
        while (size > 0)
        {
            size_t chunk = size < sizeof(kZeros) ? size : sizeof(kZeros);
            Append(kZeros, chunk);
            size -= chunk;
        }
    }
    // Position 5 gets (4 - 1) & 3 = 3 zeros. At position 8 the outer mask turns 4 into 0, so an
    // aligned position gets none.
    void Align4() { AppendZeros((4 - (Position() & 3)) & 3); }

    // Copies the process's memory; stops at the first unreadable byte. Returns the count copied.
    size_t AppendMemory(uintptr_t address, size_t size)
    {
        uint8_t chunk[4096];
        size_t done = 0;
        while (done < size && !m_Failed)
        {
            size_t want = size - done < sizeof(chunk) ? size - done : sizeof(chunk);
            size_t got = ReadMemorySafely(chunk, reinterpret_cast<const void*>(address + done), want);
            Append(chunk, got);
            // Counts what was handed to Append even if the write then fails; in that case the
            // whole dump is reported as failed.
            done += got;
            if (got < want)
                break;
        }
        return done;
    }

    // pwrite may take fewer bytes than asked, hence the loop. The explicit offsets make the dump
    // start at offset 0 whatever the descriptor's own position is.
    bool Flush()
    {
        size_t written = 0;
        while (written < m_Fill && !m_Failed)
        {
            ssize_t n = pwrite(m_Fd, m_Buffer + written, m_Fill - written, off_t(m_BufferStart) + off_t(written));
            // A signal that interrupts the call before anything is written is no failure; the same
            // range is tried again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                m_Failed = true;
            else
                written += size_t(n);
        }
        m_BufferStart += uint32_t(m_Fill);
        m_Fill = 0;
        return !m_Failed;
    }

    // Rewrites bytes already flushed.
    void PatchAt(uint32_t position, const void* data, size_t size)
    {
        // Call this only after Flush, since bytes still in the buffer would later be written over
        // the patch.
        if (m_Failed)
            return;
        if (pwrite(m_Fd, data, size, off_t(position)) != ssize_t(size))
            m_Failed = true;
    }

private:
    int m_Fd;
    uint32_t m_BufferStart = 0;
    size_t m_Fill = 0;
    bool m_Failed = false;
    uint8_t m_Buffer[4096];
};

// Where a block landed in the file. A range whose size stays 0 could not be copied, and WriteDump
// leaves it out of the memory list.
struct Location
{
    uint32_t size = 0;
    uint32_t rva = 0;
};

struct DirectoryEntry
{
    DWORD type;
    Location location;
};

// A MINIDUMP_STRING: byte length, UTF-16 text and a terminating zero.
uint32_t AppendString(DumpWriter& writer, const char* text)
{
    writer.Align4();
    const uint32_t rva = writer.Position();
    const size_t units = UTF8ToUTF16Fixed(text, gWideName, sizeof(gWideName) / sizeof(gWideName[0]));
    uint8_t length[4];
    // The length is in bytes and leaves out the terminator: "abc" stores 6, followed by 8 bytes of
    // text and terminator.
    Fields(length).U32(uint32_t(units * 2));
    writer.Append(length, sizeof(length));
    // Runs up to and including units so that the terminating zero is written too.
    for (size_t i = 0; i <= units; ++i)
    {
        uint8_t unit[2] = {uint8_t(gWideName[i]), uint8_t(gWideName[i] >> 8)};
        writer.Append(unit, 2);
    }
    return rva;
}

// Moves the caller's pointer past the digits, so calls can be chained; without a digit it returns
// 0 and moves nothing.
uint32_t ParseNumber(const char*& text)
{
    uint32_t value = 0;
    while (*text >= '0' && *text <= '9')
        value = value * 10 + uint32_t(*text++ - '0');
    return value;
}

Location AppendSystemInfo(DumpWriter& writer)
{
    struct utsname names;
    // Zeroed first so that a failing uname leaves empty strings, which parse as version 0.0.0.
    memset(&names, 0, sizeof(names));
    uname(&names);
    const char* release = names.release;
    // A release of "6.1.0-13-generic" gives 6, 1 and 0; parsing ends at the "-" and the rest
    // survives only in the text below.
    const uint32_t major = ParseNumber(release);
    if (*release == '.')
        ++release;
    const uint32_t minor = ParseNumber(release);
    if (*release == '.')
        ++release;
    const uint32_t build = ParseNumber(release);

    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    uint32_t vendor[3] = {0, 0, 0};
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx))
    {
        // CPUID leaf 0 spreads the vendor text over EBX, EDX and ECX in that order.
        vendor[0] = ebx;
        vendor[1] = edx;
        vendor[2] = ecx;
    }
    uint32_t version = 0, features = 0, extended = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx))
    {
        version = eax;
        features = edx;
    }
    if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx))
        extended = ecx;
    // The extended family counts only when the base family is 15, the extended model from family 6
    // up. A version of 0x000906EA gives family 6, model 0x9E (0xE plus 9 << 4) and stepping 0xA,
    // stored as revision 0x9E0A.
    uint32_t family = (version >> 8) & 0xF;
    uint32_t model = (version >> 4) & 0xF;
    if (family == 0xF)
        family += (version >> 20) & 0xFF;
    if (family >= 6)
        model += ((version >> 16) & 0xF) << 4;
    const uint32_t stepping = version & 0xF;

    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // Counts the processors this thread may run on, not those installed, and falls back to 1. The
    // field is one byte wide, hence the cap at 255.
    int processors = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    if (processors > 255)
        processors = 255;

    writer.Align4();
    Location location;
    location.rva = writer.Position();
    location.size = kSystemInfoSize;
    // The text's address is stored before the text exists, which holds only while AppendString is
    // the next thing written after this structure.
    const uint32_t csdRva = location.rva + kSystemInfoSize;
    uint8_t bytes[kSystemInfoSize];
    Fields fields(bytes);
    fields.U16(PROCESSOR_ARCHITECTURE_AMD64);
    fields.U16(uint16_t(family));
    fields.U16(uint16_t((model << 8) | stepping));
    fields.U8(uint8_t(processors));
    fields.U8(1); // product type: workstation
    fields.U32(major);
    fields.U32(minor);
    fields.U32(build);
    fields.U32(MINIDUMP_PLATFORM_LINUX);
    fields.U32(csdRva);
    fields.U16(0); // suite mask
    fields.U16(0);
    fields.U32(vendor[0]);
    fields.U32(vendor[1]);
    fields.U32(vendor[2]);
    fields.U32(version);
    fields.U32(features);
    fields.U32(extended);
    writer.Append(bytes, fields.Size());

    // The extra 16 bytes cover "Linux ", the two spaces and the terminator; the loop below stops
    // one byte short of the end to keep room for the zero.
    char text[sizeof(names.release) + sizeof(names.version) + sizeof(names.machine) + 16];
    size_t at = 0;
    const char* parts[] = {"Linux ", names.release, " ", names.version, " ", names.machine};
    for (const char* part : parts)
        for (const char* c = part; *c != '\0' && at + 1 < sizeof(text); ++c)
            text[at++] = *c;
    text[at] = '\0';
    AppendString(writer, text); // starts right after the structure (its size keeps 4-byte alignment)
    return location;
}

Location AppendMiscInfo(DumpWriter& writer)
{
    Location location;
    writer.Align4();
    location.rva = writer.Position();
    location.size = kMiscInfoSize;
    uint8_t bytes[kMiscInfoSize];
    Fields fields(bytes);
    fields.U32(kMiscInfoSize);
    fields.U32(1); // MINIDUMP_MISC1_PROCESS_ID
    fields.U32(uint32_t(getpid()));
    fields.Zeros(12); // process times are not given
    writer.Append(bytes, fields.Size());
    return location;
}

struct MemoryRange
{
    uint64_t start = 0;
    Location data;
};

// Copies up to 64 KiB upwards from just below the stack pointer, clipped to the memory region that
// holds it. With a region of 0x10000..0x14000 and a stack pointer of 0x13000 it starts at 0x12F80
// and ends at 0x14000, 4224 bytes. A zero stack pointer gives an empty range.
MemoryRange AppendStack(DumpWriter& writer, const CONTEXT& context)
{
    MemoryRange range;
    const uintptr_t stackPointer = uintptr_t(context.Rsp);
    if (stackPointer == 0)
        return range;
    uintptr_t start = stackPointer >= kStackRedZone ? stackPointer - kStackRedZone : 0;
    uintptr_t end = start + kMaxStackBytes;
    // After a stack overflow the stack pointer stands in the guard page below the stack.
    MemoryRegionInfo region;
    bool found = QueryMemoryRegion(stackPointer, region) && region.readable;
    // Probes the starts of the next 16 pages for the first readable one: from 0x10234 that is
    // 0x11000 up to 0x20000. The copy then starts at the base of the region found, as the clipping
    // raises start to it.
    for (uintptr_t page = 1; !found && page <= 16; ++page)
        found = QueryMemoryRegion((stackPointer & ~uintptr_t(4095)) + page * 4096, region) && region.readable;
    if (found)
    {
        if (start < region.start)
            start = region.start;
        end = start + kMaxStackBytes;
        if (end > region.end)
            end = region.end;
    }
    writer.Align4();
    range.start = start;
    range.data.rva = writer.Position();
    // If no region was found the limits are unclipped, and the size is whatever AppendMemory could
    // read.
    range.data.size = uint32_t(writer.AppendMemory(start, end - start));
    return range;
}

// Copies up to 128 bytes on either side of the instruction pointer. A jump through a null or
// unmapped pointer has no code to show and returns an empty range.
MemoryRange AppendCodeBytes(DumpWriter& writer, const CONTEXT& context)
{
    MemoryRange range;
    const uintptr_t pc = uintptr_t(context.Rip);
    MemoryRegionInfo region;
    if (pc == 0 || !QueryMemoryRegion(pc, region) || !region.readable)
        return range;
    // Comparing distances rather than sums avoids wrapping at the ends of the address space. With
    // a region starting at 0x1000 and the pointer at 0x1020, the distance is 32, so the copy
    // starts at 0x1000.
    uintptr_t start = pc - region.start > kCodeBytesAround ? pc - kCodeBytesAround : region.start;
    uintptr_t end = region.end - pc > kCodeBytesAround ? pc + kCodeBytesAround : region.end;
    writer.Align4();
    range.start = start;
    range.data.rva = writer.Position();
    range.data.size = uint32_t(writer.AppendMemory(start, end - start));
    return range;
}

void PutMemoryDescriptor(Fields& fields, const MemoryRange& range)
{
    fields.U64(range.start);
    fields.U32(range.data.size);
    fields.U32(range.data.rva);
}

// Works in two passes: the names and build IDs go out first, because the module records must
// follow the count without gaps and refer to that data by RVA.
Location AppendModuleList(DumpWriter& writer)
{
    int count = EnumerateLoadedModules(gDumpModules, kMaxModules);
    if (count > kMaxModules)
        count = kMaxModules;
    for (int i = 0; i < count; ++i)
    {
        gModuleNameRva[i] = AppendString(writer, gDumpModules[i].path);
        gModuleCvRva[i] = 0;
        gModuleCvSize[i] = 0;
        // A module whose build ID is missing or longer than 64 bytes keeps a size and RVA of 0,
        // which means no such record.
        if (gDumpModules[i].buildId != nullptr && gDumpModules[i].buildIdSize > 0 && gDumpModules[i].buildIdSize <= 64)
        {
            writer.Align4();
            gModuleCvRva[i] = writer.Position();
            uint8_t signature[4];
            Fields(signature).U32(MINIDUMP_CV_SIGNATURE_ELF);
            writer.Append(signature, sizeof(signature));
            const uint32_t copied =
                uint32_t(writer.AppendMemory(uintptr_t(gDumpModules[i].buildId), gDumpModules[i].buildIdSize));
            // Includes the 4 signature bytes: a build ID of 20 bytes gives 24.
            gModuleCvSize[i] = 4 + copied;
        }
    }
    writer.Align4();
    Location location;
    location.rva = writer.Position();
    // The count and then 108 bytes per module: three modules take 328 bytes.
    location.size = 4 + uint32_t(count) * kModuleSize;
    uint8_t header[4];
    Fields(header).U32(uint32_t(count));
    writer.Append(header, sizeof(header));
    for (int i = 0; i < count; ++i)
    {
        uint8_t bytes[kModuleSize];
        Fields fields(bytes);
        fields.U64(gDumpModules[i].base);
        fields.U32(uint32_t(gDumpModules[i].size));
        fields.U32(0); // checksum
        fields.U32(0); // time stamp
        fields.U32(gModuleNameRva[i]);
        fields.U32(VS_FFI_SIGNATURE); // fixed file information without version numbers
        fields.U32(0x00010000);
        // VS_FIXEDFILEINFO has 13 double words; the signature and structure version above are two,
        // and these are the other 11.
        fields.Zeros(11 * 4);
        fields.U32(gModuleCvSize[i]);
        fields.U32(gModuleCvRva[i]);
        fields.Zeros(8);  // misc record
        fields.Zeros(16); // reserved
        writer.Append(bytes, fields.Size());
    }
    return location;
}

bool WriteDump(int file, const MINIDUMP_EXCEPTION_INFORMATION* exception)
{
    DumpWriter writer(file);
    DirectoryEntry directory[kStreamCount];
    int streams = 0;

    // 32 + 7 * 12 = 116 bytes, so the first stream starts at offset 116, already aligned.
    writer.AppendZeros(kHeaderSize + kStreamCount * kDirectoryEntrySize);

    directory[streams++] = {SystemInfoStream, AppendSystemInfo(writer)};
    directory[streams++] = {MiscInfoStream, AppendMiscInfo(writer)};

    // The thread's registers: the exception's, else the caller's.
    CONTEXT captured;
    const EXCEPTION_POINTERS* pointers = exception != nullptr ? exception->ExceptionPointers : nullptr;
    const CONTEXT* context = pointers != nullptr ? pointers->ContextRecord : nullptr;
    // Also taken when an exception comes without a context record, so the code below can use
    // context without a null check.
    if (context == nullptr)
    {
        RtlCaptureContext(&captured);
        context = &captured;
    }
    // The exception names its own thread, which need not be the one writing the dump.
    const DWORD threadId = exception != nullptr ? exception->ThreadId : GetCurrentThreadId();
    writer.Align4();
    Location contextLocation;
    contextLocation.rva = writer.Position();
    contextLocation.size = sizeof(CONTEXT);
    // Copied as it lies in memory, unlike the records built with Fields, so the layout of CONTEXT
    // is itself part of the file format.
    writer.Append(context, sizeof(CONTEXT));

    // Both ranges have to be in the file before the thread and memory lists, which store their
    // RVAs and final sizes.
    const MemoryRange stack = AppendStack(writer, *context);
    const MemoryRange code = AppendCodeBytes(writer, *context);

    {
        writer.Align4();
        Location location;
        location.rva = writer.Position();
        location.size = 4 + kThreadSize;
        uint8_t bytes[4 + kThreadSize];
        Fields fields(bytes);
        fields.U32(1);
        fields.U32(threadId);
        fields.U32(0); // suspend count
        fields.U32(0); // priority class
        fields.U32(0); // priority
        fields.U64(0); // thread environment block: none here
        PutMemoryDescriptor(fields, stack);
        fields.U32(contextLocation.size);
        fields.U32(contextLocation.rva);
        writer.Append(bytes, fields.Size());
        directory[streams++] = {ThreadListStream, location};
    }

    // Without an exception record the stream is left out altogether rather than written empty.
    if (pointers != nullptr && pointers->ExceptionRecord != nullptr)
    {
        const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
        writer.Align4();
        Location location;
        location.rva = writer.Position();
        location.size = kExceptionStreamSize;
        uint8_t bytes[kExceptionStreamSize];
        Fields fields(bytes);
        fields.U32(threadId);
        fields.U32(0);
        fields.U32(record.ExceptionCode);
        fields.U32(record.ExceptionFlags);
        fields.U64(0); // no chained record
        fields.U64(uint64_t(uintptr_t(record.ExceptionAddress)));
        const DWORD parameters = record.NumberParameters < DWORD(EXCEPTION_MAXIMUM_PARAMETERS)
                                     ? record.NumberParameters
                                     : DWORD(EXCEPTION_MAXIMUM_PARAMETERS);
        fields.U32(parameters);
        fields.U32(0);
        // All 15 slots are written, unused ones as zero, because the record has a fixed size: 40 +
        // 15 * 8 + 8 = 168 bytes.
        for (DWORD i = 0; i < EXCEPTION_MAXIMUM_PARAMETERS; ++i)
            fields.U64(i < parameters ? uint64_t(record.ExceptionInformation[i]) : 0);
        fields.U32(contextLocation.size);
        fields.U32(contextLocation.rva);
        writer.Append(bytes, fields.Size());
        directory[streams++] = {ExceptionStream, location};
    }

    directory[streams++] = {ModuleListStream, AppendModuleList(writer)};

    {
        const MemoryRange ranges[] = {stack, code};
        uint32_t rangeCount = 0;
        for (const MemoryRange& range : ranges)
            rangeCount += range.data.size > 0;
        writer.Align4();
        Location location;
        location.rva = writer.Position();
        location.size = 4 + rangeCount * kMemoryDescriptorSize;
        // Sized for the two ranges above; a third entry there needs more room here. With both
        // present the stream takes 4 + 2 * 16 = 36 bytes.
        uint8_t bytes[4 + 2 * kMemoryDescriptorSize];
        Fields fields(bytes);
        fields.U32(rangeCount);
        for (const MemoryRange& range : ranges)
            if (range.data.size > 0)
                PutMemoryDescriptor(fields, range);
        writer.Append(bytes, fields.Size());
        directory[streams++] = {MemoryListStream, location};
    }

    // Nothing may be appended after this point. Until the head is patched the file begins with
    // zeros, so an interrupted dump has no valid signature.
    if (!writer.Flush())
        return false;

    uint8_t head[kHeaderSize + kStreamCount * kDirectoryEntrySize];
    Fields fields(head);
    fields.U32(MINIDUMP_SIGNATURE);
    fields.U32(MINIDUMP_VERSION);
    fields.U32(uint32_t(streams));
    fields.U32(kHeaderSize);
    fields.U32(0); // checksum
    fields.U32(uint32_t(time(nullptr)));
    fields.U64(MiniDumpNormal);
    // Five streams make 32 + 5 * 12 = 92 bytes to patch; the remaining 24 of the reserved 116 keep
    // their zeros.
    for (int i = 0; i < streams; ++i)
    {
        fields.U32(directory[i].type);
        fields.U32(directory[i].location.size);
        fields.U32(directory[i].location.rva);
    }
    // Unused directory slots stay zero (stream type 0: unused).
    writer.PatchAt(0, head, fields.Size());
    return !writer.Failed();
}
} // namespace

bool MiniDumpWriteDump(int file, MINIDUMP_TYPE type, const MINIDUMP_EXCEPTION_INFORMATION* exception)
{
    if (file < 0 || type != MiniDumpNormal)
        return false;
    bool expected = false;
    // A second caller gets false instead of waiting. A signal handler that interrupted a dump on
    // its own thread would otherwise wait forever.
    if (!gWriting.compare_exchange_strong(expected, true))
        return false;
    const bool written = WriteDump(file, exception);
    gWriting.store(false);
    return written;
}
