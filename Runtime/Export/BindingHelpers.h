#pragma once
// What every body of an internal call may use: the C++ types of managed values, and checked access
// to the arrays and strings that scripts hand in. Native code never reads an argument array or
// string before its null and length checks passed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Runtime/ExportGenerated/StandalonePlayer/ScriptingBool.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Mono/MonoUtility.h"

// A class of the Mono manager's table of common classes (CommonClass); raises a managed exception
// when the scripting runtime is not running.
MonoClass* RequireCommonClass(int commonClass);

inline ScriptingBool ToScriptingBool(bool value)
{
    return value ? 1 : 0;
}

// The elements of an array argument of element type T (a number or a mirrored structure); a null
// array has none.
template<class T>
std::span<T> BindingArrayElements(MonoArray* array)
{
    uintptr_t count = MonoArrayLength(array);
    if (count == 0)
        return {};
    return {static_cast<T*>(MonoArrayData(array)), size_t(count)};
}

// The same for an argument that must be given: null raises NullReferenceException naming it.
template<class T>
std::span<T> RequireBindingArray(MonoArray* array, const char* argumentName)
{
    if (array == nullptr)
        ThrowNullReference("%s is null", argumentName);
    return BindingArrayElements<T>(array);
}

// An array argument that must hold at least `count` elements: null raises NullReferenceException,
// a shorter one IndexOutOfRangeException; only the first `count` elements are handed out.
template<class T>
std::span<T> RequireBindingArrayOfAtLeast(MonoArray* array, size_t count, const char* argumentName)
{
    std::span<T> elements = RequireBindingArray<T>(array, argumentName);
    if (elements.size() < count)
        RaiseIndexOutOfRangeException("%s holds %zu elements, %zu needed", argumentName, elements.size(), count);
    return elements.first(count);
}

// The range [start, start + count) of an array argument; null raises NullReferenceException, a
// range outside the array IndexOutOfRangeException (negative values included).
template<class T>
std::span<T> RequireBindingArrayRange(MonoArray* array, int64_t start, int64_t count, const char* argumentName)
{
    std::span<T> elements = RequireBindingArray<T>(array, argumentName);
    if (start < 0 || count < 0 || uint64_t(start) > elements.size() || uint64_t(count) > elements.size() - size_t(start))
        RaiseIndexOutOfRangeException("%s: range %lld + %lld is outside its %zu elements", argumentName,
                                      (long long)start, (long long)count, elements.size());
    return elements.subspan(size_t(start), size_t(count));
}

// A string argument that must be given, as UTF-8: null raises NullReferenceException naming it. (A
// string that may be null converts with BindingStringToUtf8, null giving the empty string.)
inline std::string RequireBindingString(MonoString* text, const char* argumentName)
{
    if (text == nullptr)
        ThrowNullReference("%s is null", argumentName);
    return BindingStringToUtf8(text);
}
