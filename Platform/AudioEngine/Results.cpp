/*
 * Maps result codes to fixed English messages for logs and error displays.
 */
#include "Platform/AudioEngine/AudioEngine.h"

// The returned pointers refer to string literals, which last for the whole program, so callers
// must neither free nor change them. The function touches no shared state and can be called from
// any thread without a lock.
const char* FMOD_ErrorString(FMOD_RESULT result)
{
    switch (result)
    {
    case FMOD_OK: return "No errors.";
    case FMOD_ERR_CHANNEL_ALLOC: return "Error trying to allocate a channel.";
    case FMOD_ERR_FILE_BAD: return "Error loading file.";
    case FMOD_ERR_FILE_COULDNOTSEEK: return "Couldn't perform seek operation.";
    case FMOD_ERR_FILE_EOF: return "End of file unexpectedly reached while trying to read essential data (truncated data?).";
    case FMOD_ERR_FILE_NOTFOUND: return "File not found.";
    case FMOD_ERR_FORMAT: return "Unsupported file or audio format.";
    case FMOD_ERR_INITIALIZATION: return "The audio system was not initialized correctly to support this function.";
    case FMOD_ERR_INITIALIZED: return "Cannot call this command after System::init.";
    case FMOD_ERR_INTERNAL: return "An error occurred that wasn't supposed to.";
    // The space at the end is part of the message, so code that compares or joins these texts has
    // to allow for it.
    case FMOD_ERR_INVALID_HANDLE: return "An invalid object handle was used. ";
    case FMOD_ERR_INVALID_PARAM: return "An invalid parameter was passed to this function. ";
    case FMOD_ERR_MEMORY: return "Not enough memory or resources.";
    case FMOD_ERR_NEEDS3D: return "Tried to call a command on a 2d sound when the command was meant for 3d sound.";
    case FMOD_ERR_NOTREADY: return "Operation could not be performed because specified sound/DSP connection is not ready.";
    case FMOD_ERR_OUTPUT_INIT: return "Error initializing output device.";
    case FMOD_ERR_UNINITIALIZED: return "This command failed because System::init or System::setDriver was not called.";
    case FMOD_ERR_UNSUPPORTED: return "A command issued was not supported by this object.  Possibly a plugin without certain callbacks specified.";
    }
    // A value with no case above lands here, so callers get a printable string and not null. A
    // newly added result code needs its own case or it reads as unknown.
    return "Unknown error.";
}
