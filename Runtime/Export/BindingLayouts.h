#pragma once
// The value types that native code reads or fills by layout (vectors, Rect, Matrix4x4, Bounds ...)
// are declared once, in the internal-call table, with the engine type and member each managed field
// mirrors. At start-up every mirrored field's offset is checked against the runtime's.

#include <cstddef>
#include <span>

#include "Runtime/Mono/MonoTypes.h"

struct MirroredField
{
    const char* managedStruct; // in namespace KorvuEngine
    const char* managedField;
    size_t nativeOffset;
    size_t nativeSize; // of the whole engine type
};

std::span<const MirroredField> GetMirroredFields();

// Compares each mirrored field's offset and each struct's size with the engine assembly's; logs one
// error line per difference ("... KorvuEngine.Vector3.z at offset 12, the engine's at 8") and a
// missing struct or field. True when all agree.
bool CheckMirroredLayouts(MonoImage* engineImage, std::span<const MirroredField> fields = GetMirroredFields());
