/*
 * Saves and restores the device's view, world and projection matrices on three process-wide
 * stacks. A push copies the device's current matrices in; a pop lowers the depths and writes the
 * matrices found there back to the device.
 */
#include "Runtime/GfxDevice/MatrixStack.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"

void MatrixStack::Reset()
{
    m_Depth = 1;
    m_Matrices[0] = Matrix4x4f::identity;
}

void MatrixStack::Push(const Matrix4x4f& matrix)
{
    if (m_Depth >= kStackSize)
    {
        ErrorString("Matrix stack full depth reached");
        return;
    }
    // At depth 1 this overwrites the identity in slot 0, so a pop back to depth 1 yields the
    // matrix of the outermost push.
    m_Matrices[m_Depth - 1] = matrix;
    m_Depth++;
}

void MatrixStack::Pop()
{
    if (m_Depth <= 1)
    {
        ErrorString("Matrix stack empty");
        return;
    }
    m_Depth--;
}

// The three GL stacks, each at depth 1 holding the identity.
static constinit MatrixStack gWorldMatrixStack;
static constinit MatrixStack gViewMatrixStack;
static constinit MatrixStack gProjectionMatrixStack;

MatrixStack& GetWorldMatrixStack()
{
    return gWorldMatrixStack;
}

MatrixStack& GetViewMatrixStack()
{
    return gViewMatrixStack;
}

MatrixStack& GetProjectionMatrixStack()
{
    return gProjectionMatrixStack;
}

void GLPushMatrix()
{
    if (!IsGfxDevicePresent())
    {
        ErrorString("GL.PushMatrix: no graphics device");
        return;
    }
    GfxDevice& device = GetGfxDevice();
    gViewMatrixStack.Push(device.GetViewMatrix());
    gWorldMatrixStack.Push(device.GetWorldMatrix());
    gProjectionMatrixStack.Push(device.GetProjectionMatrix());
}

void GLPopMatrix()
{
    if (!IsGfxDevicePresent())
    {
        ErrorString("GL.PopMatrix: no graphics device");
        return;
    }
    // A pop too many only logs: the depth stays 1, and slot 0, the identity or the last outermost
    // saved matrix, is still set on the device below.
    gViewMatrixStack.Pop();
    gWorldMatrixStack.Pop();
    gProjectionMatrixStack.Pop();
    GfxDevice& device = GetGfxDevice();
    device.SetViewMatrix(gViewMatrixStack.GetMatrix());
    device.SetWorldMatrix(gWorldMatrixStack.GetMatrix());
    device.SetProjectionMatrix(gProjectionMatrixStack.GetMatrix(), false);
}
