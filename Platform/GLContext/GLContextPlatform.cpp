/*
 * Owns the installed platform; setting another destroys the previous one and invalidates pointers
 * obtained earlier.
 */
#include "Platform/GLContext/GLContextPlatform.h"

namespace
{
std::unique_ptr<GLContextPlatform> gPlatform;
}

GLContextPlatform* GetGLContextPlatform()
{
    return gPlatform.get();
}

void SetGLContextPlatform(std::unique_ptr<GLContextPlatform> platform)
{
    gPlatform = std::move(platform);
}
