// KorvuEngine.Gizmos (not drawn in the player) and KorvuEngine.Event: copies between the native
// input events that managed events wrap, and their owned command names.

#include <cstdlib>
#include <cstring>

#include "Runtime/ExportGenerated/StandalonePlayer/GizmosEventBindings.gen.h"
#include "Runtime/IMGUI/InputEvent.h"
#include "Runtime/Mono/MonoUtility.h"

// Answers the script calls for gizmo drawing with empty bodies, so a game that calls them in the
// player runs on unaffected. Nothing is stored: the getters write constant white and the identity
// matrix, whatever was set before. The event functions do real work, copying one native event
// record over another and converting command names between managed strings and heap C strings.
void Gizmos_INTERNAL_CALL_DrawLine(Vector3f*, Vector3f*)
{
}

void Gizmos_INTERNAL_CALL_DrawWireSphere(Vector3f*, float)
{
}

void Gizmos_INTERNAL_CALL_DrawSphere(Vector3f*, float)
{
}

void Gizmos_INTERNAL_CALL_DrawWireCube(Vector3f*, Vector3f*)
{
}

void Gizmos_INTERNAL_CALL_DrawCube(Vector3f*, Vector3f*)
{
}

void Gizmos_INTERNAL_CALL_DrawIcon(Vector3f*, MonoString*)
{
}

void Gizmos_INTERNAL_CALL_DrawGUITexture(Rectf*, MonoObject*, int32_t, int32_t, int32_t, int32_t, MonoObject*)
{
}

void Gizmos_INTERNAL_get_color(ColorRGBA* value)
{
    *value = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
}

void Gizmos_INTERNAL_set_color(ColorRGBA*)
{
}

void Gizmos_INTERNAL_get_matrix(Matrix4x4f* value)
{
    *value = Matrix4x4f::identity;
}

void Gizmos_INTERNAL_set_matrix(Matrix4x4f*)
{
}

void Gizmos_INTERNAL_CALL_DrawFrustum(Vector3f*, float, float, float, float)
{
}

void Event_CopyInternal(void* destination, void* source)
{
    // Both pointers are dereferenced below, so a null on either side must raise first.
    if (destination == nullptr || source == nullptr)
        ThrowNullReference("the event has no native record");
    static_cast<InputEvent*>(destination)->CopyFrom(*static_cast<const InputEvent*>(source));
}

MonoString* Event_ConvertCStringToString(void* cstring)
{
    return BindingNewManagedString(cstring != nullptr ? static_cast<const char*>(cstring) : "");
}

void* Event_ConvertStringToCString(void* oldCString, MonoString* value)
{
    // The caller hands over the old name and must store the returned pointer in its place; free
    // accepts null, so a first assignment works.
    std::free(oldCString);
    if (value == nullptr)
        return nullptr;
    const std::string text = BindingStringToUtf8(value);
    // strdup allocates with malloc, which matches the free above on the next call.
    return strdup(text.c_str());
}

#include "Runtime/ExportGenerated/StandalonePlayer/GizmosEventRegistration.gen.h"
