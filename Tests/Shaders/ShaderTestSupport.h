#pragma once
// Shared by the shader tests: a texture whose dimension, sizes and UV scale a test chooses, and a
// fixture that installs a recording device and deletes the objects a test made.

#include <gtest/gtest.h>

#include <vector>

#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Core/CoreTestSupport.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

// A 2D texture object that reports whatever dimension and device sizes the test gives it.
class FakeTexture : public Texture2D
{
public:
    FakeTexture(TextureDimension dimension, int glWidth = 64, int glHeight = 32)
        : Texture2D(DefaultMemoryLabel(), kCreateObjectDefault), m_Dimension(dimension), m_GLWidth(glWidth),
          m_GLHeight(glHeight)
    {
        SetTexelSize(1.0f / float(glWidth), 1.0f / float(glHeight));
    }

    // A registered one (with an instance ID), to be deleted with Object::DeleteObject.
    static FakeTexture* Create(TextureDimension dimension)
    {
        void* memory = DefaultMemoryLabel().Allocate(sizeof(FakeTexture), alignof(FakeTexture));
        FakeTexture* texture = new (memory) FakeTexture(dimension);
        Object::AssignNewInstanceID(texture);
        return texture;
    }

    TextureDimension GetDimension() const override { return m_Dimension; }
    int GetGLWidth() const override { return m_GLWidth; }
    int GetGLHeight() const override { return m_GLHeight; }

private:
    TextureDimension m_Dimension;
    int m_GLWidth;
    int m_GLHeight;
};

class ShaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureClassRegistry();
        SetGfxDevice(&m_Device);
    }
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            Object::DeleteObject(*it);
        m_Objects.clear();
        // Materials and shaders made on the way (the default material and shader among them).
        for (int classID : {int(ClassID::Material), int(ClassID::Shader)})
        {
            std::vector<Object*> left;
            Object::FindAllDerivedObjectPointers(classID, &left);
            for (Object* object : left)
                Object::DeleteObject(object);
        }
        // The error shader's passes hold state objects of this test's device.
        DiscardErrorShader();
        SetGfxDevice(nullptr);
    }

    // Deleted in TearDown, newest first.
    template<class T>
    T* Keep(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }

    RecordingGfxDevice m_Device;
    std::vector<Object*> m_Objects;
};

// Vectors compare exactly unless a tolerance is given.
inline void ExpectVector(const Vector4f& v, float x, float y, float z, float w, float tolerance = 0.0f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
    EXPECT_NEAR(v.w, w, tolerance);
}
