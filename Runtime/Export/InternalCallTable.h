#pragma once
// The internal calls as the table declares them, for the checks against the managed assembly.
// Parameter kinds: "bool", "i8" ... "u64", "f32", "f64", "ptr", "string", "object" (any managed
// reference), "struct:<Name>", "void"; a leading '&' marks ref and out; enums are "i32"; an instance
// call's first kind is its self: "object", or "&struct:<Name>" for a value type.

#include <span>

struct InternalCallDescription
{
    const char* module;
    const char* fullName; // "KorvuEngine.Transform::INTERNAL_get_position"
    bool isStatic;
    const char* result;
    const char* parameters; // comma separated, in native order
    bool placeholder;
};

std::span<const InternalCallDescription> GetInternalCallDescriptions();
// The binding modules in registration order.
std::span<const char* const> GetInternalCallModuleOrder();
