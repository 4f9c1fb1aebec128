// Render textures as global shader properties: part of the shader library, which owns the global
// property sheet.

#include "External/tintwork/Library/PropertySheet.h"
#include "External/tintwork/Library/TexEnv.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/FastPropertyName.h"

void RenderTexture::SetGlobalShaderProperty(const char* name)
{
    if (Tintwork::TexEnv* env = Tintwork::GetGlobalProperties().SetTexture(FastPropertyName(name), this))
        env->ResetTransform();
}
