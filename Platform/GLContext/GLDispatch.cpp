/*
 * Fills the table of OpenGL function pointers from a lookup supplied by the caller. The function
 * list in the header is expanded into one lookup per entry, written to a local table that replaces
 * gGL only when every required entry was found. A failed load therefore leaves the previous table
 * in use. Because gGL is one process-wide object without locking, it should be filled before other
 * threads draw through it.
 */
#include "Platform/GLContext/GLDispatch.h"

#include <cstring>

// Its members start as null through their initialisers, so nothing may be called through it until
// LoadGLDispatch has succeeded or the table was filled by hand.
GLDispatch gGL;

bool LoadGLDispatch(GLProcAddressLookup lookup, const char** outMissing)
{
    // Filled aside from gGL, so a driver that lacks a required function cannot leave a mixture of
    // old and new pointers behind.
    GLDispatch table;
    // Keeps the first missing required name only. It points to a string literal made by the macro,
    // so the caller may hold on to it and must not free it.
    const char* missing = nullptr;
// Each row becomes one lookup, a cast to that row's exact signature, and a test. #name gives the
// string to look up and name the member to fill, so the two cannot drift apart. The required
// column arrives as a literal true or false, so an optional row that comes back null passes
// unnoticed. A missing required row does not end the loading: the remaining lookups still run, and
// later misses do not replace the first name.
#define KORVU_GL_LOAD(ret, name, params, args, required)                      \
    table.name = reinterpret_cast<ret(*) params>(lookup(#name));                \
    if (table.name == nullptr && required && missing == nullptr)                \
        missing = #name;
    // Rows run from top to bottom, which decides the order of lookups and which missing name gets
    // reported. If glClear and glFinish were both absent, the result would be "glClear", since its
    // row comes first.
    KORVU_GL_FUNCTIONS(KORVU_GL_LOAD)
#undef KORVU_GL_LOAD
    if (table.glTexImage3D == nullptr)
        table.glTexImage3D = reinterpret_cast<decltype(table.glTexImage3D)>(lookup("glTexImage3DEXT"));
    // Written on success too, where it becomes null, so the caller need not initialise the
    // variable. The pointer itself may be null when the name is of no interest.
    if (outMissing != nullptr)
        *outMissing = missing;
    if (missing != nullptr)
        return false;
    // Copies the whole table, so optional entries this driver lacks become null even if an earlier
    // load had found them.
    gGL = table;
    return true;
}
