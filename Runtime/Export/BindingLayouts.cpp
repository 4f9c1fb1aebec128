/*
 * Compares a table of engine struct layouts with what the Mono runtime reports for the managed
 * structs. Each row names one field; its struct is looked up, then the struct's size and the
 * field's offset are compared. A difference is logged and the loop goes on, so one run reports
 * them all.
 */
#include "Runtime/Export/BindingLayouts.h"

#include <string>

#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Value-type field offsets and sizes as the runtime reports them include the object header a boxed
// copy would carry.
constexpr size_t kBoxHeaderSize = 2 * sizeof(void*);

void LogLayoutError(const std::string& text)
{
    ErrorString(("Managed value type layout: " + text).c_str());
}
}

bool CheckMirroredLayouts(MonoImage* engineImage, std::span<const MirroredField> fields)
{
    bool agree = true;
    const char* checkedSize = nullptr;
    for (const MirroredField& mirrored : fields)
    {
        MonoClass* klass = MonoEntryPoints.mono_class_from_name(engineImage, "KorvuEngine", mirrored.managedStruct);
        std::string name = std::string("KorvuEngine.") + mirrored.managedStruct;
        if (klass == nullptr)
        {
            LogLayoutError(name + " is missing from the engine assembly");
            agree = false;
            // No size or offset can be read without the class, so each row of a missing struct
            // logs its own line.
            continue;
        }
        // Compares pointers, not text. Consecutive rows sharing one name pointer get a single size
        // check; otherwise the check merely repeats.
        if (checkedSize != mirrored.managedStruct)
        {
            checkedSize = mirrored.managedStruct;
            // On a 64-bit runtime a struct of three floats is reported as 28 bytes, and 28 - 16
            // leaves 12. The size check also catches an extra managed field at the end, which no
            // offset would reveal.
            size_t managedSize = size_t(MonoEntryPoints.mono_class_instance_size(klass)) - kBoxHeaderSize;
            if (managedSize != mirrored.nativeSize)
            {
                LogLayoutError(name + " is " + std::to_string(managedSize) + " bytes, the engine's " +
                               std::to_string(mirrored.nativeSize));
                agree = false;
            }
        }
        MonoClassField* field = MonoEntryPoints.mono_class_get_field_from_name(klass, mirrored.managedField);
        if (field == nullptr)
        {
            LogLayoutError(name + " has no field " + mirrored.managedField);
            agree = false;
            continue;
        }
        size_t offset = size_t(MonoEntryPoints.mono_field_get_offset(field)) - kBoxHeaderSize;
        if (offset != mirrored.nativeOffset)
        {
            LogLayoutError(name + "." + mirrored.managedField + " at offset " + std::to_string(offset) +
                           ", the engine's at " + std::to_string(mirrored.nativeOffset));
            agree = false;
        }
    }
    return agree;
}
