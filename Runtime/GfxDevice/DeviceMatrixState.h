#pragma once

#include "Runtime/Math/Matrix4x4.h"

// World, view and projection of the devices that hand the built-in matrices to their own programs
// (OpenGL ES 2.0, Direct3D 11), with world-view recomputed only when a draw needs it.
struct DeviceMatrixState
{
    enum
    {
        kDirtyWorld = 1,
        kDirtyView = 2,
        kDirtyProjection = 4
    };
    Matrix4x4f world = Matrix4x4f::identity;
    Matrix4x4f view = Matrix4x4f::identity;
    Matrix4x4f projection = Matrix4x4f::identity;       // as set
    Matrix4x4f deviceProjection = Matrix4x4f::identity; // in the back-end's clip-space convention
    Matrix4x4f worldView = Matrix4x4f::identity;
    int dirty = kDirtyWorld | kDirtyView | kDirtyProjection;

    void SetWorld(const Matrix4x4f& matrix)
    {
        world = matrix;
        dirty |= kDirtyWorld;
    }
    // A new view starts the world matrix over from the identity.
    void SetView(const Matrix4x4f& matrix)
    {
        view = matrix;
        dirty |= kDirtyView;
        SetWorld(Matrix4x4f::identity);
    }
    void SetProjection(const Matrix4x4f& asSet, const Matrix4x4f& device)
    {
        projection = asSet;
        deviceProjection = device;
        dirty |= kDirtyProjection;
    }
    // worldView = view * world when either changed; clears the world and view bits.
    void UpdateWorldView()
    {
        if ((dirty & (kDirtyWorld | kDirtyView)) == 0)
            return;
        MultiplyMatrices4x4(view, world, worldView);
        dirty &= ~(kDirtyWorld | kDirtyView);
    }
};
