#pragma once
// Minidumps in the documented layout, written by this layer (no debugging library is loaded): the
// header ("MDMP"), the stream directory and these streams, all little-endian:
// - SystemInfoStream: AMD64, processor family, model and stepping, the processor count, the
//   kernel's version numbers (platform 0x8201, Linux) and "Linux <release> <version> <machine>"
//   as the service-pack text; the vendor and feature words of the processor.
// - MiscInfoStream: the process ID.
// - ThreadListStream: the calling thread with the exception's context (or, without exception
//   information, the registers at the call) and its stack from 128 bytes below the stack pointer
//   to the top of the stack's mapping, at most 64 KB.
// - ExceptionStream (with exception information): the record and the context.
// - ModuleListStream: every loaded module with its base, size and full path; its code-view record
//   is "BpEL" followed by the module's GNU build ID when it has one.
// - MemoryListStream: the stack range and the 256 bytes around the instruction pointer.
// Only the calling thread's registers can be known from inside the process: the thread list
// holds that thread alone.
//
// It uses fixed buffers and system calls only (memory is read with ReadMemorySafely), so it may
// run inside an exception filter.

#include "Platform/Windows/Exceptions.h"

enum MINIDUMP_TYPE : DWORD
{
    MiniDumpNormal = 0,
};

enum MINIDUMP_STREAM_TYPE : DWORD
{
    ThreadListStream = 3,
    ModuleListStream = 4,
    MemoryListStream = 5,
    ExceptionStream = 6,
    SystemInfoStream = 7,
    MiscInfoStream = 15,
};

enum : DWORD
{
    MINIDUMP_SIGNATURE = 0x504D444D, // "MDMP"
    MINIDUMP_VERSION = 0xA793,
    MINIDUMP_PLATFORM_LINUX = 0x8201,
    MINIDUMP_CV_SIGNATURE_ELF = 0x4270454C, // "BpEL"
    PROCESSOR_ARCHITECTURE_AMD64 = 9,
    VS_FFI_SIGNATURE = 0xFEEF04BD,
};

struct MINIDUMP_EXCEPTION_INFORMATION
{
    DWORD ThreadId;
    EXCEPTION_POINTERS* ExceptionPointers;
    bool ClientPointers; // accepted; the pointers are always this process's own
};

// Writes a minidump of this process into the file from its start (positions in a minidump count
// from the start of the file). exception may be null. False when the type is not MiniDumpNormal,
// the descriptor cannot be written, a write fails (the file then holds a partial dump) or another
// thread is writing a dump at the same time.
bool MiniDumpWriteDump(int file, MINIDUMP_TYPE type, const MINIDUMP_EXCEPTION_INFORMATION* exception);
