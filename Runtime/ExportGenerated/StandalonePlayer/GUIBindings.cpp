// KorvuEngine.GUI: the GUI colours and enabled flag that style drawing reads, the GUI depth of the
// behaviour being called, and the built-in GUI materials.

#include "Runtime/ExportGenerated/StandalonePlayer/GUIBindings.gen.h"
#include "Runtime/IMGUI/GUIClip.h"
#include "Runtime/IMGUI/GUIEventDispatcher.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Shaders/Material.h"

// The three colours are copied into the shared GUI state together, so the caller's storage is not
// needed after the call and later drawing sees one consistent set.
void GUI_INTERNAL_CALL_Internal_UpdateColors(ColorRGBA* color, ColorRGBA* bgColor, ColorRGBA* contentColor)
{
    GUIState& state = GetGUIState();
    state.color = *color;
    state.backgroundColor = *bgColor;
    state.contentColor = *contentColor;
}

void GUI_Internal_SetEnabled(ScriptingBool enab)
{
    // The state holds a plain bool, so any nonzero byte from the script becomes true.
    GetGUIState().enabled = enab != 0;
}

int32_t GUI_get_depth()
{
    GUIEventDispatcher* dispatcher = GetGUIEventDispatcher();
    // Outside a dispatcher the depth reads as 1. The setter drops its value in that case, so
    // setting 5 and reading back still gives 1.
    return dispatcher != nullptr ? dispatcher->GetDepth() : 1;
}

void GUI_set_depth(int32_t value)
{
    if (GUIEventDispatcher* dispatcher = GetGUIEventDispatcher())
        dispatcher->SetDepth(value);
}

void GUI_InitializeGUIClipTexture()
{
    InitializeGUIClipTexture();
}

MonoObject* GUI_get_blendMaterial()
{
    return GetOrCreateManagedPeer(GetGUIBlendMaterial());
}

MonoObject* GUI_get_blitMaterial()
{
    return GetOrCreateManagedPeer(GetGUIBlitMaterial());
}

ScriptingBool GUI_get_usePageScrollbars()
{
    // A fixed answer: the player does not consult any setting for this.
    return 1;
}

void GUI_InternalRepaintEditorWindow()
{
}

#include "Runtime/ExportGenerated/StandalonePlayer/GUIRegistration.gen.h"
