// The matrix stacks and the script GL matrix push and pop built on them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/GfxDevice/MatrixStack.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace
{
// Builds a matrix that one number identifies: a test reads GetPosition().x to tell which matrix
// came back.
Matrix4x4f Translation(float x)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, 0, 0));
    return m;
}
}

// A new stack already counts one entry, the identity, so fifteen pushes take the depth from 1 to
// 16 and the next push is refused with an error.
TEST(MatrixStack, HoldsFifteenPushesAndRestoresInReverse)
{
    MatrixStack stack;
    EXPECT_EQ(stack.GetDepth(), 1);
    EXPECT_TRUE(stack.GetMatrix().IsIdentity());

    LogRecorder log;
    for (int i = 1; i <= 15; i++)
        stack.Push(Translation(float(i)));
    EXPECT_EQ(stack.GetDepth(), 16);
    EXPECT_TRUE(log.entries().empty());

    stack.Push(Translation(99));
    EXPECT_EQ(stack.GetDepth(), 16);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.Count("Matrix stack full depth reached"), 1);
    EXPECT_EQ(log.entries()[0].type, LogType_Error);

    // Each pop exposes the matrix of the matching push.
    for (int i = 15; i >= 1; i--)
    {
        // The first pop goes from depth 16 to 15 and exposes 15, the argument of the fifteenth
        // push, not 14. The refused 99 must not show up.
        stack.Pop();
        EXPECT_EQ(stack.GetMatrix().GetPosition().x, float(i));
    }
    EXPECT_EQ(stack.GetDepth(), 1);
    stack.Pop();
    EXPECT_EQ(stack.GetDepth(), 1);
    EXPECT_EQ(log.Count("Matrix stack empty"), 1);

    // The bottom entry held Translation(1) when the loop ended, so the identity check shows that
    // Reset rewrites the matrix as well as the depth.
    stack.Reset();
    EXPECT_EQ(stack.GetDepth(), 1);
    EXPECT_TRUE(stack.GetMatrix().IsIdentity());
}

namespace
{
class GLMatrixStacks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetStacks();
        SetGfxDevice(&m_Device);
    }
    void TearDown() override
    {
        // The device is a member of the fixture, so the global pointer is cleared before the
        // device is destroyed.
        SetGfxDevice(nullptr);
        ResetStacks();
    }
    static void ResetStacks()
    {
        GetWorldMatrixStack().Reset();
        GetViewMatrixStack().Reset();
        GetProjectionMatrixStack().Reset();
    }
    // The matrix setters the device recorded, by name, in order.
    std::vector<std::string> MatrixSetters() const
    {
        std::vector<std::string> names;
        for (const std::string& call : m_Device.GetCalls())
        {
            // A recorded call is its name, a blank and its arguments. Without arguments find
            // returns npos, and substr keeps the whole string.
            const std::string name = call.substr(0, call.find(' '));
            if (name == "SetWorldMatrix" || name == "SetViewMatrix" || name == "SetProjectionMatrix")
                names.push_back(name);
        }
        return names;
    }

    RecordingGfxDevice m_Device;
};
}

TEST_F(GLMatrixStacks, StartAtDepthOneHoldingTheIdentity)
{
    for (MatrixStack* stack : {&GetWorldMatrixStack(), &GetViewMatrixStack(), &GetProjectionMatrixStack()})
    {
        EXPECT_EQ(stack->GetDepth(), 1);
        EXPECT_TRUE(stack->GetMatrix().IsIdentity());
    }
}

TEST_F(GLMatrixStacks, PopRestoresViewThenWorldThenProjection)
{
    // The recording device resets the world matrix to the identity in SetViewMatrix, so the view
    // is set before the world. GLPopMatrix has to keep the same order, or the restored world
    // translation of 2 would be lost.
    m_Device.SetViewMatrix(Translation(1));
    m_Device.SetWorldMatrix(Translation(2));
    m_Device.SetProjectionMatrix(Translation(3), false);
    GLPushMatrix();
    EXPECT_EQ(GetViewMatrixStack().GetDepth(), 2);

    m_Device.SetViewMatrix(Translation(10));
    m_Device.SetWorldMatrix(Translation(20));
    m_Device.SetProjectionMatrix(Translation(30), false);
    // Drops the setters issued so far, so that MatrixSetters sees only those of GLPopMatrix.
    m_Device.ClearCalls();

    GLPopMatrix();
    EXPECT_EQ(MatrixSetters(), (std::vector<std::string>{"SetViewMatrix", "SetWorldMatrix", "SetProjectionMatrix"}));
    EXPECT_EQ(m_Device.GetViewMatrix().GetPosition().x, 1.0f);
    EXPECT_EQ(m_Device.GetWorldMatrix().GetPosition().x, 2.0f);
    EXPECT_EQ(m_Device.GetProjectionMatrix().GetPosition().x, 3.0f);
    EXPECT_EQ(GetWorldMatrixStack().GetDepth(), 1);
}

TEST_F(GLMatrixStacks, UnbalancedPopAndMissingDeviceAreLogged)
{
    LogRecorder log;
    GLPopMatrix();
    EXPECT_EQ(log.Count("Matrix stack empty"), 3);
    EXPECT_TRUE(m_Device.GetViewMatrix().IsIdentity());

    SetGfxDevice(nullptr);
    GLPushMatrix();
    GLPopMatrix();
    EXPECT_EQ(GetViewMatrixStack().GetDepth(), 1);
    // Three entries come from the unbalanced pop, which leaves two for the push and pop without a
    // device.
    EXPECT_EQ(log.entries().size(), 5u);
}
