#pragma once
// Loading the OpenGL ES and EGL entry points that both OpenGL ES devices call through gGLES
// (Platform/GLContext/GLESDispatch.h). The libraries are Mesa's: "libGLESv1_CM.so.1",
// "libGLESv2.so.2" and "libEGL.so.1", loaded through the library layer and kept for the process.
// Each found entry is logged as a plain line; a missing entry keeps what the table held. The OES
// extension entries, which no library exports, come from eglGetProcAddress.
//
// The player runs the loaders before any device exists when the command line forces an OpenGL ES
// device; run both and the OpenGL ES 2.0 entries win.

// Every name is looked up in the OpenGL ES 1.1 library; on this host EGL is a library of its own,
// so the EGL names it does not export come from the EGL library. False (logged) when a library is
// missing.
bool LoadGLES11EntryPoints();
// Every name is looked up in the EGL library, then again in the OpenGL ES 2.0 library, whose
// entries replace the EGL library's. False (logged) when a library is missing.
bool LoadGLES20EntryPoints();

// The file names the loaders load (null keeps a name as it is; tests point them at stand-ins).
void SetGLESLibraryNames(const char* gles11, const char* gles20, const char* egl);
void ResetGLESLibraryNames();

// The address eglGetProcAddress of the loaded EGL library gives for the name; null before a
// loader found that library.
void* GetGLESExtensionProcAddress(const char* name);

// Whole-word search in the current context's GL_EXTENSIONS, fetched once through gGLES and kept
// until ResetGLESExtensionCache. Without a context (or entry point) the string is empty.
bool HasGLESExtension(const char* name);
void ResetGLESExtensionCache();
