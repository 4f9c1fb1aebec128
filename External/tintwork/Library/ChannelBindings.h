#pragma once
// Which mesh vertex channel feeds which vertex-processing input, as declared by Bind commands and
// program attributes. Sources are the mesh channels (the numbers of VertexChannel); targets are the
// inputs of vertex processing.

#include <cstdint>
#include <string>

// Source channels, in the order of their names "VERTEX", "NORMAL", "COLOR", "TEXCOORD",
// "TEXCOORD1", "TANGENT" (the same numbers as the mesh's VertexChannel).
enum ShaderChannel
{
    kShaderChannelNone = -1,
    kShaderChannelVertex = 0,
    kShaderChannelNormal = 1,
    kShaderChannelColor = 2,
    kShaderChannelTexCoord0 = 3,
    kShaderChannelTexCoord1 = 4,
    kShaderChannelTangent = 5,
    kShaderChannelCount = 6
};

// Targets: the inputs of vertex processing.
enum VertexComponent
{
    kVertexCompNone = 0, // never bound
    kVertexCompVertex = 1,
    kVertexCompColor = 2,
    kVertexCompNormal = 3,
    kVertexCompTexCoord = 4, // every texture unit of a pass: spread over the units, then removed
    kVertexCompTexCoord0 = 5, // 5..12: texture coordinate sets 0..7
    kVertexCompTexCoord7 = 12,
    kVertexCompAttrib0 = 13, // 13..28: generic attributes 0..15
    kVertexCompAttrib15 = 28,
    kVertexCompCount = 29
};

// The source number of a channel name, compared after upper-casing ASCII a-z; -1 when none.
int GetShaderChannelFromName(const std::string& name);
// "VERTEX" ... "TANGENT"; "" outside 0..5.
const char* GetShaderChannelName(int channel);
// The target a source feeds when nothing else is said: VERTEX 1, NORMAL 3, COLOR 2, TEXCOORD 5,
// TEXCOORD1 6, TANGENT 7; kVertexCompNone for anything else.
int GetDefaultVertexComponentForChannel(int channel);

namespace Tintwork
{
class ChannelBindings
{
public:
    ChannelBindings() { Init(); }

    // Every target unbound, both masks 0, isDefault true.
    void Init();
    // Stores the source for the target and sets both mask bits; isDefault stays true only while
    // the target is the source's default target. Out-of-range arguments are ignored.
    void Bind(int source, int target);
    // Unbinds the target and recomputes isDefault; sourceMask is left as it is.
    void Unbind(int target);
    // Copies every bound target of the other table into this one, as Bind does.
    void Merge(const ChannelBindings& other);
    // isDefault from scratch: true while every bound target is the default target of its source.
    void UpdateIsDefault();

    int GetSourceForTarget(int target) const
    {
        return target >= 0 && target < kVertexCompCount ? sourceForTarget[target] : -1;
    }
    uint32_t GetTargetMask() const { return targetMask; }
    // Bits of the source channels read: the VertexChannelMask bits of the mesh channels to upload.
    uint32_t GetSourceMask() const { return sourceMask; }
    bool IsDefault() const { return isDefault; }

    int sourceForTarget[kVertexCompCount];
    uint32_t targetMask;
    uint32_t sourceMask;
    bool isDefault;
};
}

// The channel assignment that a pass set-up hands to the draw calls (VBO::DrawVBO and friends).
class ChannelAssigns : public Tintwork::ChannelBindings
{
};
