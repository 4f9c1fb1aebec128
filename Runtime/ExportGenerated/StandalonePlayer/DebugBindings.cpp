// KorvuEngine.Debug: messages written by scripts.

#include "Runtime/ExportGenerated/StandalonePlayer/KorvuEngineDebugBindings.gen.h"
#include "Runtime/ExportGenerated/StandalonePlayer/ScriptingBool.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"

// Level 0 a message, 1 a warning, anything else an error; the entry carries the script's own
// stack location, not this file's.
void Debug_Internal_Log(int32_t level, MonoString* msg, MonoObject* obj)
{
    uint32_t kind = level == 0 ? kLogModeScriptingLog : level == 1 ? kLogModeWarning : kLogModeScriptingError;
    InstanceID object = obj != nullptr ? GetWrapperInstanceID(obj) : 0;
    DebugStringToFile(BindingStringToUtf8(msg), 0, __FILE__, __LINE__, kLogModeRaisedFromScript | kind, object);
}

ScriptingBool Debug_get_isDebugBuild()
{
    BuildSettings* settings = GetBuildSettingsPtr();
    return settings != nullptr && settings->GetIsDebugBuild() ? 1 : 0;
}

// Lines in the scene view and pausing the editor have no meaning in the player.
void Debug_INTERNAL_CALL_DrawLine(Vector3f* start, Vector3f* end, ColorRGBA* color, float duration)
{
}

void Debug_Break()
{
}

void Debug_DebugBreak()
{
}

// The module's registration, compiled with the bodies so that each boundary inlines the body it calls.
#include "Runtime/ExportGenerated/StandalonePlayer/KorvuEngineDebugRegistration.gen.h"
