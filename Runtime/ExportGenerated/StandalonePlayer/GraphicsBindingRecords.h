#pragma once
// The argument records that Graphics.DrawMesh and Graphics.DrawTexture hand to native code by
// pointer; their managed twins are declared in Managed/KorvuEngine/Graphics.cs and the field
// offsets are checked against the runtime's when the engine assembly loads.

#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

struct InternalDrawMeshTRArguments
{
    MonoObject* properties;
    MonoObject* material;
    MonoObject* mesh;
    MonoObject* camera;
    int32_t layer;
    int32_t submeshIndex;
    Quaternionf rotation;
    Vector3f position;
};

struct InternalDrawMeshMatrixArguments
{
    MonoObject* properties;
    MonoObject* material;
    MonoObject* mesh;
    MonoObject* camera;
    int32_t layer;
    int32_t submeshIndex;
    Matrix4x4f matrix;
};

struct InternalDrawTextureArguments
{
    Rectf screenRect;
    MonoObject* texture;
    Rectf sourceRect;
    int32_t leftBorder;
    int32_t rightBorder;
    int32_t topBorder;
    int32_t bottomBorder;
    Color32 color;
    MonoObject* mat;
};

// One element of Mesh.CombineMeshes' array.
struct CombineInstanceRecord
{
    MonoObject* mesh;
    int32_t subMeshIndex;
    Matrix4x4f transform;
};
