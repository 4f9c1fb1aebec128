/*
 * Turns shader text into passes, and plain values into vertex buffers and textures, so that a
 * pixel test can draw with a few calls. Applying a pass gives the channel assignments that a quad
 * buffer's Draw takes, so the pass is applied first and its result, which may be null, is checked
 * before it is passed on. The quad buffer and the texture helper go through the current GfxDevice,
 * which must exist before they are used and must still exist when a quad buffer is destroyed.
 */
#pragma once
// Drawing helpers of the OpenGL ES 2.0 pixel tests: passes built from shader text, small textures
// and quads drawn from vertex buffers.

#include <memory>
#include <string>
#include <vector>

#include "External/tintwork/Library/ChannelBindings.h"
#include "External/tintwork/Library/ParsedShader.h"
#include "External/tintwork/Library/PropertySheet.h"
#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/ShaderBuilder.h"
#include "Tests/OpenGLES/GLESTestSupport.h"

// A shader built from text, with its first sub-shader's passes.
class GLESTestShader
{
public:
    explicit GLESTestShader(const std::string& text)
    {
        // The errors stay local: if the build returns null, the caller learns of it only through
        // null results from the getters below.
        ShaderErrors errors;
        std::unique_ptr<Tintwork::ParsedShader> parsed;
        m_Shader.reset(Tintwork::ParseAndBuildShader(text.data(), text.size(), errors, parsed));
    }
    Tintwork::Pass* GetPass(int index) const
    {
        // index must be zero or more; an index past the last pass gives null, as does a shader
        // without sub-shaders.
        if (m_Shader == nullptr || m_Shader->GetSubShaderCount() == 0 || index >= m_Shader->GetSubShader(0).GetPassCount())
            return nullptr;
        return m_Shader->GetSubShader(0).GetPass(index);
    }
    Tintwork::PropertySheet* GetProperties() const { return m_Shader != nullptr ? m_Shader->defaultProperties.get() : nullptr; }
    // Applies the pass with the shader's properties; the channels its draws read.
    const ChannelAssigns* Apply(int pass) const
    {
        Tintwork::Pass* p = GetPass(pass);
        return p != nullptr ? p->ApplyPass(GetProperties()) : nullptr;
    }

private:
    std::unique_ptr<Tintwork::IntShader> m_Shader;
};

// One quad's corners with a normal and a colour for all of them, drawn from a vertex buffer.
struct GLESTestQuad
{
    float x0 = -1, y0 = -1, x1 = 1, y1 = 1, z = 0;
    float normal[3] = {0, 0, 1};
    uint8_t color[4] = {255, 255, 255, 255};
};

class GLESTestQuadBuffer
{
public:
    explicit GLESTestQuadBuffer(const GLESTestQuad& quad, int streamMode = kVBOStreamStatic)
    {
        // Counter-clockwise from (x0, y0); the defaults give (-1,-1), (1,-1), (1,1), (-1,1), which
        // fills clip space.
        const float corners[4][2] = {{quad.x0, quad.y0}, {quad.x1, quad.y0}, {quad.x1, quad.y1}, {quad.x0, quad.y1}};
        for (int i = 0; i < 4; ++i)
        {
            m_Positions.insert(m_Positions.end(), {corners[i][0], corners[i][1], quad.z});
            m_Normals.insert(m_Normals.end(), {quad.normal[0], quad.normal[1], quad.normal[2]});
            m_Colors.insert(m_Colors.end(), quad.color, quad.color + 4);
            // In corner order the coordinates are (0,0), (1,0), (1,1), (0,1), so v grows with y
            // when y1 is above y0.
            m_UVs.insert(m_UVs.end(), {i == 1 || i == 2 ? 1.0f : 0.0f, i >= 2 ? 1.0f : 0.0f});
        }
        // Two triangles that share the diagonal from corner 0 to corner 2.
        m_Indices = {0, 1, 2, 0, 2, 3};
        m_VBO = GetGfxDevice().CreateVertexBuffer();
        m_VBO->SetStreamMode(streamMode);
        VertexBufferData data;
        data.channels[kVertexChannelPosition] = m_Positions.data();
        data.channels[kVertexChannelNormal] = m_Normals.data();
        data.channels[kVertexChannelColor] = m_Colors.data();
        data.channels[kVertexChannelTexCoord0] = m_UVs.data();
        data.vertexCount = 4;
        data.indices = m_Indices.data();
        data.indexCount = 6;
        data.indexElementSize = 2;
        m_VBO->UpdateVertexData(data);
        m_VBO->UpdateIndexData(data);
    }
    ~GLESTestQuadBuffer() { GetGfxDevice().DeleteVertexBuffer(m_VBO); }
    // A copy would hold the same m_VBO and delete it a second time.
    GLESTestQuadBuffer(const GLESTestQuadBuffer&) = delete;
    GLESTestQuadBuffer& operator=(const GLESTestQuadBuffer&) = delete;

    void Draw(const ChannelAssigns& channels) { m_VBO->DrawVBO(channels, 0, 6, false, 2, 0, 4, 0, 0); }
    VBO* Get() const { return m_VBO; }

private:
    std::vector<float> m_Positions, m_Normals, m_UVs;
    std::vector<uint8_t> m_Colors;
    std::vector<uint16_t> m_Indices;
    VBO* m_VBO = nullptr;
};

// A texture of RGBA32 pixels (rows bottom first), point sampled and clamped.
inline TextureID MakeGLESTestTexture(int width, int height, const std::vector<uint32_t>& rgba)
{
    GfxDevice& device = GetGfxDevice();
    std::vector<uint8_t> bytes;
    // Each value is split by shifts, so the byte order of the host does not matter: 0xFF800040
    // becomes FF 80 00 40, red first. This is the packing that GLES20PixelDeviceTest::At returns.
    for (uint32_t p : rgba)
        bytes.insert(bytes.end(), {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    const TextureID texture = device.CreateTextureID();
    // rgba must hold width * height values, four bytes each once unpacked.
    device.UploadTexture2D(texture, kTexDim2D, bytes.data(), width, height, kTexFormatRGBA32, 1, true, 0, 0);
    device.SetTextureParams(texture, kTexDim2D, 0, 1, 1, false);
    return texture;
}
