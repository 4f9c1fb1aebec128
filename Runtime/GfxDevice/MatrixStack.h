#pragma once
// Fixed-size matrix stacks behind the script API's immediate-mode matrix push and pop.
//
// A stack is a save/restore store rather than a "current matrix" stack: Push stores the matrix
// in the slot under the depth and raises the depth, Pop lowers it, and GetMatrix reads the slot
// under the depth, which after a pop is the matrix saved by the matching push. Slot 0 holds the
// identity after Reset, so at most 15 pushes are held.

#include "Runtime/Math/Matrix4x4.h"

class MatrixStack
{
public:
    enum { kStackSize = 16 };

    // Depth 1 holding the identity; constant-initialised, so the global stacks are ready before
    // any code runs.
    constexpr MatrixStack() : m_Matrices{}, m_Depth(1) { m_Matrices[0] = Matrix4x4f::identity; }

    // Depth 1, slot 0 the identity.
    void Reset();
    // Logs "Matrix stack full depth reached" and changes nothing when the depth is already 16.
    void Push(const Matrix4x4f& matrix);
    // Logs "Matrix stack empty" and changes nothing at depth 1.
    void Pop();
    // The slot under the depth.
    const Matrix4x4f& GetMatrix() const { return m_Matrices[m_Depth - 1]; }
    int GetDepth() const { return m_Depth; }

private:
    Matrix4x4f m_Matrices[kStackSize];
    int m_Depth;
};

// The three stacks of the script API's GL matrix push and pop; each is at depth 1 holding the
// identity when the process starts.
MatrixStack& GetWorldMatrixStack();
MatrixStack& GetViewMatrixStack();
MatrixStack& GetProjectionMatrixStack();

// Script GL push: saves the device's view, world and projection matrices on the three stacks.
// Without a device it logs an error and does nothing.
void GLPushMatrix();
// Script GL pop: pops the three stacks, then sets the device's view, world and projection
// matrices from their tops, in that order (setting the view resets the world matrix, so the
// world matrix goes second). Without a device it logs an error and does nothing.
void GLPopMatrix();
