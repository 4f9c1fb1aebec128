// KorvuEngine.Debug: messages written by scripts.

#include "Runtime/Export/InternalCallRegistration.h"
#include "Runtime/Export/RegisterAllInternalCalls.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Level 0 a message, 1 a warning, 2 an error.
void Debug_Internal_Log(int32_t level, MonoString* message, MonoObject* context)
{
    uint32_t mode = level == 2 ? kLogModeScriptingError : level == 1 ? kLogModeWarning : kLogModeScriptingLog;
    InstanceID object = context != nullptr ? GetWrapperInstanceID(context) : 0;
    std::string text = ManagedStringToUtf8(message);
    DebugStringToFile(text, 0, "", 0, mode, object);
}

void Debug_LogException(MonoObject* exception)
{
    LogMonoException(reinterpret_cast<MonoException*>(exception));
}
}

void ExportDebugBindings()
{
    RegisterInternalCall<&Debug_Internal_Log>("KorvuEngine.Debug::Internal_Log");
    RegisterInternalCall<&Debug_LogException>("KorvuEngine.Debug::LogException");
}
