#pragma once
// Calls of a script method chosen by name, with at most one argument: the argument is handed over
// directly when it fits the parameter (numbers convert between int, float and double), otherwise
// managed code (SetupCoroutine.InvokeMember) converts it and calls the member. Used by messages to
// scripts, coroutine starts by name and Start.

#include <string>

#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Mono/MonoTypes.h"

// The boxed number as a box of the target type code: the value itself for the same code; int
// from float or double (truncated toward zero, saturated at the int range, 0 for not-a-number);
// float from int or double; double from int or float. Null for every other pair.
MonoObject* ConvertNumericBox(MonoObject* boxed, int targetTypeCode);

// Invokes method on instance with the argument (null: none) after the rules above. Wrong
// parameter counts are logged naming className; exceptions are logged with logObject. The
// method's result, or null after a failure.
MonoObject* InvokeScriptMethodWithArgument(MonoObject* instance, MonoMethod* method, MonoObject* argument,
                                           InstanceID logObject, const std::string& className);
