/*
 * Gives access by position to the table of EGL and OpenGL ES entry points. A loader can walk the
 * indices, ask for the name at each one, find its address in a library and store it at the same
 * index. Names and members are expanded from one list, so equal positions always mean the same
 * function. No library is opened and no name is looked up here. Two compile-time checks guard the
 * layout that the byte-offset access depends on.
 */
#include "Platform/GLContext/GLESDispatch.h"

#include <cstring>

// Starts with every entry null through the member initialisers, so a call through it is valid only
// after the entry has been set.
GLESEntryPointTable gGLES;

namespace
{
// Turns each row's name into a string literal, in the order in which GLESEntryPointTable declares
// its members. This shared order is what lets one index serve for both the name and the address.
const char* const kNames[] = {
#define KORVU_GLES_NAME(ret, name, params, args) #name,
    KORVU_GLES_FUNCTIONS(KORVU_GLES_NAME)
#undef KORVU_GLES_NAME
};
// Ties the hand-written count to the list. Adding a row without raising the constant makes this
// 280 against 279 and stops the build, where otherwise the bounds checks below would leave out the
// last entry.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == kGLESEntryPointCount);
// Every entry is one function pointer, in declaration order, so the table is an array of them.
static_assert(sizeof(GLESEntryPointTable) == kGLESEntryPointCount * sizeof(void*));
}

// Returns null outside the range, so a loop may also run until it sees null. Index 0 gives
// "eglGetError", 33 gives "glActiveTexture" and 278 gives "glGetBufferPointervOES". The strings
// are literals and are not to be freed.
const char* GetGLESEntryPointName(int index)
{
    return index >= 0 && index < kGLESEntryPointCount ? kNames[index] : nullptr;
}

// Reads an entry as an untyped address. Null means either that the index is out of range or that
// the entry is not set; a caller that has to tell them apart can check whether
// GetGLESEntryPointName returns a name.
void* GetGLESEntryPoint(const GLESEntryPointTable& table, int index)
{
    void* address = nullptr;
    // The members have many different function pointer types, so the bytes are copied instead of
    // reading them through one common pointer type, which the language's aliasing rules do not
    // allow. With 8-byte pointers, index 33 lies at byte 264, where glActiveTexture is stored.
    if (index >= 0 && index < kGLESEntryPointCount)
        std::memcpy(&address, reinterpret_cast<const char*>(&table) + size_t(index) * sizeof(void*), sizeof(void*));
    return address;
}

// Writes one entry of the given table, which may be gGLES or a separate one being prepared. A null
// address clears the entry. The address has to be a function with the signature of that row,
// because nothing checks it and calls will go through the member's declared type.
void SetGLESEntryPoint(GLESEntryPointTable& table, int index, void* address)
{
    // An index out of range is ignored without any report. The test keeps the copy inside the
    // table, since the offset is computed from the index alone.
    if (index >= 0 && index < kGLESEntryPointCount)
        std::memcpy(reinterpret_cast<char*>(&table) + size_t(index) * sizeof(void*), &address, sizeof(void*));
}
