#pragma once
// What the bodies of the input, random, math, BaseClass and text-asset modules share: the binding
// boolean and checked access to managed arrays handed in by scripts.

#include <cstddef>
#include <cstdint>

#include "Runtime/ExportGenerated/StandalonePlayer/ScriptingBool.h"
#include "Runtime/Mono/MonoUtility.h"

// The elements of a managed array argument: null gives no data and count 0, so native code never
// reads past what the array holds.
struct ManagedArrayView
{
    const void* data = nullptr;
    size_t count = 0;
};

inline ManagedArrayView ViewManagedArray(MonoArray* array)
{
    ManagedArrayView view;
    if (array == nullptr)
        return view;
    view.count = MonoArrayLength(array);
    view.data = view.count != 0 ? MonoArrayData(array) : nullptr;
    return view;
}
