/*
 * Invokes a script method through the Mono runtime with zero or one argument, picking from the
 * parameter's type code the form in which the argument is handed over. Numbers go through
 * ConvertNumericBox, which widens them to a double and boxes the result in the target type; an
 * argument that does not fit goes to a managed helper method instead. A managed exception comes
 * back through an out parameter, is logged here and turns the result into null. Classes for new
 * boxes and the helper come from MonoManager, so without it both conversion and fallback yield
 * null.
 */
#include "Runtime/Mono/ScriptCalls.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Goes by the object's own class, so a boxed enum reports the value-type code, not that of its
// underlying integer, and is not converted as a number below.
int TypeCodeOfObject(MonoObject* object)
{
    MonoClass* klass = MonoEntryPoints.mono_object_get_class(object);
    return MonoEntryPoints.mono_type_get_type(MonoEntryPoints.mono_class_get_type(klass));
}

// A float-to-int conversion that is defined for every value.
int32_t TruncateToInt(double value)
{
    // NaN fails both range comparisons, so it must be caught first; otherwise it would reach the
    // cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    // Both int limits are exact as doubles. 3e9 becomes 2147483647, while -2.9 passes both tests
    // and is cut to -2.
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(value);
}

// T must have the size of the slot's class, because the runtime copies that many bytes from the
// address of value.
template<class T>
MonoObject* Box(CommonClass slot, T value)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager != nullptr ? manager->GetCommonClass(slot) : nullptr;
    if (klass == nullptr)
        return nullptr;
    return MonoEntryPoints.mono_value_box(MonoEntryPoints.mono_domain_get(), klass, &value);
}
}

MonoObject* ConvertNumericBox(MonoObject* boxed, int targetTypeCode)
{
    if (boxed == nullptr)
        return nullptr;
    const int sourceCode = TypeCodeOfObject(boxed);
    // Returns the same object, not a new box. This applies to every type code, so a boxed bool
    // still fits a bool parameter although bool is not converted below.
    if (sourceCode == targetTypeCode)
        return boxed;
    if (sourceCode != kMonoTypeI4 && sourceCode != kMonoTypeR4 && sourceCode != kMonoTypeR8)
        return nullptr;
    const void* data = MonoEntryPoints.mono_object_unbox(boxed);
    // Every int and float is exact as a double, so the conversions below round only once.
    double value = sourceCode == kMonoTypeI4   ? double(*static_cast<const int32_t*>(data))
                   : sourceCode == kMonoTypeR4 ? double(*static_cast<const float*>(data))
                                               : *static_cast<const double*>(data);
    switch (targetTypeCode)
    {
    case kMonoTypeI4:
        return Box(kCommonClass_Int32, TruncateToInt(value));
    case kMonoTypeR4:
        return Box(kCommonClass_Single, float(value));
    case kMonoTypeR8:
        return Box(kCommonClass_Double, value);
    default:
        return nullptr;
    }
}

// A null result is ambiguous: a void method and one that returns null give it too, not just a
// failure.
MonoObject* InvokeScriptMethodWithArgument(MonoObject* instance, MonoMethod* method, MonoObject* argument,
                                           InstanceID logObject, const std::string& className)
{
    if (instance == nullptr || method == nullptr)
        return nullptr;
    MonoMethodSignature* signature = MonoEntryPoints.mono_method_signature(method);
    const uint32_t parameterCount = MonoEntryPoints.mono_signature_get_param_count(signature);
    const char* methodName = MonoEntryPoints.mono_method_get_name(method);

    MonoObject* exception = nullptr;
    MonoObject* result = nullptr;
    // A method without parameters is called even when an argument was supplied; the argument is
    // dropped without a log entry.
    if (parameterCount == 0)
        result = MonoEntryPoints.mono_runtime_invoke(method, instance, nullptr, &exception);
    else if (parameterCount == 1 && argument != nullptr)
    {
        void* iterator = nullptr;
        MonoType* parameterType = MonoEntryPoints.mono_signature_get_params(signature, &iterator);
        const int code = MonoEntryPoints.mono_type_get_type(parameterType);
        MonoClass* argumentClass = MonoEntryPoints.mono_object_get_class(argument);
        // Stays null when the argument does not fit, which selects the managed fallback. The
        // runtime wants a pointer to the raw data for value types but the object itself for
        // reference types, hence the unboxing in the first two branches.
        void* passed = nullptr;
        if (code >= kMonoTypeBoolean && code <= kMonoTypeR8)
        {
            if (MonoObject* converted = ConvertNumericBox(argument, code))
                passed = MonoEntryPoints.mono_object_unbox(converted);
        }
        else if (code == kMonoTypeValueType)
        {
            if (argumentClass == MonoEntryPoints.mono_class_from_mono_type(parameterType))
                passed = MonoEntryPoints.mono_object_unbox(argument);
        }
        else if (code == kMonoTypeClass)
        {
            // The final 0 leaves interfaces out of the check, so an argument for an interface
            // parameter takes the managed fallback.
            if (MonoEntryPoints.mono_class_is_subclass_of(argumentClass,
                                                          MonoEntryPoints.mono_class_from_mono_type(parameterType), 0))
                passed = argument;
        }
        else if (code == kMonoTypeString)
        {
            if (argumentClass == MonoEntryPoints.mono_get_string_class())
                passed = argument;
        }
        else if (code == kMonoTypeObject)
            passed = argument;

        if (passed != nullptr)
        {
            void* arguments[] = {passed};
            result = MonoEntryPoints.mono_runtime_invoke(method, instance, arguments, &exception);
        }
        else
        {
            // Managed code converts what it can and calls the member by name.
            MonoManager* manager = GetMonoManagerPtr();
            MonoMethod* invokeMember = manager != nullptr ? manager->GetCommonMethod(kCommonMethod_InvokeMember) : nullptr;
            if (invokeMember == nullptr)
                return nullptr;
            void* arguments[] = {instance, NewManagedString(methodName), argument};
            result = MonoEntryPoints.mono_runtime_invoke(invokeMember, nullptr, arguments, &exception);
        }
    }
    else
    {
        std::string message = Format("Failed to call function %s of class %s\n", methodName, className.c_str());
        // A one-parameter method gets here only with a null argument and is then reported as
        // called with no parameters.
        if (parameterCount >= 2 && argument != nullptr)
            message += Format("Calling function %s with 1 parameter but the function requires %d.", methodName,
                              int(parameterCount));
        else
            message += Format("Calling function %s with no parameters but the function requires %d.", methodName,
                              int(parameterCount));
        ErrorStringObject(message, logObject);
        return nullptr;
    }
    if (exception != nullptr)
    {
        LogMonoException(reinterpret_cast<MonoException*>(exception), logObject);
        return nullptr;
    }
    return result;
}
