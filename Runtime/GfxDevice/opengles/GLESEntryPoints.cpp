/*
 * Fills the gGLES function table from the driver libraries and answers extension queries. A loader
 * opens the GL and EGL libraries, looks up each table name in them, then asks eglGetProcAddress
 * for extension entries still null. The ES 1.1 and ES 2.0 loaders write to the same table, so the
 * last one run decides what shared names point to. Extension queries go through that table and
 * need a current context.
 */
#include "Runtime/GfxDevice/opengles/GLESEntryPoints.h"

#include <string>

#include "Platform/GLContext/GLESDispatch.h"
#include "Platform/Windows/Library.h"
#include "Platform/Windows/WideText.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char kGLES11Library[] = "libGLESv1_CM.so.1";
const char kGLES20Library[] = "libGLESv2.so.2";
const char kEGLLibrary[] = "libEGL.so.1";
std::string gGLES11Name = kGLES11Library;
std::string gGLES20Name = kGLES20Library;
std::string gEGLName = kEGLLibrary;

// The libraries stay loaded for the process, since the table points into them. A loader run again
// takes a new handle before it lets go of the one it replaces.
HMODULE gGLES11Module = nullptr;
HMODULE gGLES20Module = nullptr;
HMODULE gEGLModule = nullptr;
// Null until a loader has reached the extension step, and null again if the EGL library does not
// export it.
void* (*gEGLGetProcAddress)(const char*) = nullptr;

std::string gExtensionsGLES;
bool gExtensionsFetchedGLES = false;

// The OES extension entries sit at the end of the table.
constexpr int kFirstExtensionEntry = kGLESEntryPointCount - 18;

HMODULE Load(const std::string& name)
{
    HMODULE module = LoadLibraryW(UTF8ToWideText(name).c_str());
    if (module == nullptr)
        PrintLog("Can't find %s\n", name.c_str());
    return module;
}

void Keep(HMODULE& kept, HMODULE module)
{
    // Loading a library that is already open returns the same handle; freeing it then would drop a
    // reference to the module just taken.
    if (kept != nullptr && kept != module)
        FreeLibrary(kept);
    kept = module;
}

// Looks every name up in the module; onlyMissing leaves entries that are set already.
void LookUpAll(HMODULE module, const char* label, bool onlyMissing)
{
    for (int i = 0; i < kGLESEntryPointCount; ++i)
    {
        // Lets the EGL pass fill gaps without replacing what the GL library exported.
        if (onlyMissing && GetGLESEntryPoint(gGLES, i) != nullptr)
            continue;
        const char* name = GetGLESEntryPointName(i);
        if (void* address = GetProcAddress(module, name))
        {
            PrintLog("  loaded %s: %s\n", label, name);
            SetGLESEntryPoint(gGLES, i, address);
        }
    }
}

// The extension entries that no library exported, through eglGetProcAddress.
void LookUpExtensions()
{
    gEGLGetProcAddress = reinterpret_cast<void* (*)(const char*)>(GetProcAddress(gEGLModule, "eglGetProcAddress"));
    if (gEGLGetProcAddress == nullptr)
        return;
    // Only the tail is walked: a table of 150 entries would be searched from 132 to 149. Core
    // entries are left out because older EGL versions need not return them from eglGetProcAddress.
    for (int i = kFirstExtensionEntry; i < kGLESEntryPointCount; ++i)
    {
        if (GetGLESEntryPoint(gGLES, i) != nullptr)
            continue;
        const char* name = GetGLESEntryPointName(i);
        if (void* address = gEGLGetProcAddress(name))
        {
            PrintLog("  loaded extension: %s\n", name);
            SetGLESEntryPoint(gGLES, i, address);
        }
    }
}
}

bool LoadGLES11EntryPoints()
{
    HMODULE gles = Load(gGLES11Name);
    if (gles == nullptr)
        return false;
    Keep(gGLES11Module, gles);
    LookUpAll(gles, "GLES", false);
    // A failure here returns false with the GL entries already written, so the table may be partly
    // filled.
    HMODULE egl = Load(gEGLName);
    if (egl == nullptr)
        return false;
    Keep(gEGLModule, egl);
    LookUpAll(egl, "EGL", true);
    LookUpExtensions();
    return true;
}

bool LoadGLES20EntryPoints()
{
    HMODULE gles = Load(gGLES20Name);
    if (gles == nullptr)
        return false;
    Keep(gGLES20Module, gles);
    HMODULE egl = Load(gEGLName);
    if (egl == nullptr)
        return false;
    Keep(gEGLModule, egl);
    // Both libraries are open before the table is touched, so a failed load leaves it as it was.
    // The GL pass comes second and overwrites, so its export wins for a name found in both.
    LookUpAll(egl, "EGL", false);
    LookUpAll(gles, "GLES2", false);
    LookUpExtensions();
    return true;
}

// A null argument keeps the current name. The strings are copied, and they matter only to loads
// made afterwards.
void SetGLESLibraryNames(const char* gles11, const char* gles20, const char* egl)
{
    if (gles11 != nullptr)
        gGLES11Name = gles11;
    if (gles20 != nullptr)
        gGLES20Name = gles20;
    if (egl != nullptr)
        gEGLName = egl;
}

void ResetGLESLibraryNames()
{
    gGLES11Name = kGLES11Library;
    gGLES20Name = kGLES20Library;
    gEGLName = kEGLLibrary;
}

void* GetGLESExtensionProcAddress(const char* name)
{
    return gEGLGetProcAddress != nullptr && name != nullptr ? gEGLGetProcAddress(name) : nullptr;
}

bool HasGLESExtension(const char* name)
{
    // The first answer is kept even when glGetString gives null, as it does with no current
    // context. A query made too early therefore sticks until ResetGLESExtensionCache.
    if (!gExtensionsFetchedGLES)
    {
        const GLubyte* text = gGLES.glGetString != nullptr ? gGLES.glGetString(GL_EXTENSIONS) : nullptr;
        gExtensionsGLES = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        gExtensionsFetchedGLES = true;
    }
    return HasExtensionInString(gExtensionsGLES.c_str(), name);
}

void ResetGLESExtensionCache()
{
    gExtensionsGLES.clear();
    // Clearing the flag is what makes the next query read the string again, as a new context may
    // list other extensions.
    gExtensionsFetchedGLES = false;
}
