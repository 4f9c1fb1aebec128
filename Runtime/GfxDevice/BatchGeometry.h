#pragma once
// Helpers with which dynamic batching copies several small meshes into one buffer: the shared
// scratch buffer, index appending (strips joined with degenerate triangles) and vertex
// transformation into interleaved form. The batcher itself is DynamicBatcher (Filters/Mesh).
//
// Every helper checks the ranges it is given against the data it reads and the room it writes
// into; a range that does not fit is logged and nothing is written.

#include <cstddef>
#include <cstdint>

#include "Runtime/GfxDevice/VertexBuffer.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/dynamic_array.h"

// The part of a mesh's sub-mesh that batching reads.
struct SubMeshRange
{
    uint32_t firstByte = 0;   // byte offset of the first index in the mesh's index data
    uint32_t indexCount = 0;
    bool isTriStrip = false;
    uint32_t firstVertex = 0; // lowest vertex the indices use
    uint32_t vertexCount = 0; // vertices from firstVertex on that the indices use
};

// One scratch buffer of 64000 bytes, made on first use and kept until exit.
namespace BatchBuffer
{
enum { kSize = 64000 };
// Makes the buffer and returns it; returns null when it already exists.
void* Allocate();
void Free();
// The buffer (null before Allocate) and its recorded size (0 before Allocate).
void* Get();
size_t GetSize();
}

// Appends the sub-mesh's indices (read from the 16-bit index data, as VBO::GetIndexDataSource
// gives it) to the list. For strips, a sub-mesh appended to a non-empty list is preceded by the
// list's last index and its own first index (two degenerate triangles), and a strip of odd index
// count is followed by a repeat of its last index, so that every strip starts with the same
// winding. Returns the sub-mesh's vertex count; 0 when the sub-mesh lies outside the index data.
int AppendBatchIndices(dynamic_array<uint16_t>& list, const VertexBufferData& indexData, const SubMeshRange& subMesh);

// The same into a batch's index memory: destination is where the next index goes, indicesBefore
// the number of batch indices already written before it (the previous index is destination[-1]
// when positive) and room how many indices fit from destination on. Every index is moved by
// batchNextVertex - subMesh.firstVertex. Returns the number of indices written; 0 when the
// sub-mesh lies outside the index data or the indices do not fit.
int AppendBatchIndicesWithOffset(const VertexBufferData& indexData, const SubMeshRange& subMesh, int batchNextVertex,
                                 uint16_t* destination, int indicesBefore, int room);

// Writes vertexCount interleaved vertices of the channels in channelMask from tightly packed
// source arrays: the position transformed by the matrix, the normal by its upper 3x3 part, the
// colour (bytes swapped as in VBO::CopyInterleavedVertexData), both texture coordinates
// unchanged, and the tangent's xyz by the upper 3x3 part with w unchanged. Returns false (with an
// error, nothing written) when a channel of the mask has no source.
bool TransformBatchVertices(const Matrix4x4f& matrix, const void* const sources[kVertexChannelCount],
                            uint32_t channelMask, int vertexCount, void* destination);

// From a VBO's vertex data (VBO::GetVertexDataSource), finds each requested channel at the
// sub-mesh's first vertex and writes the sub-mesh's vertices through TransformBatchVertices.
// A requested channel the data lacks logs "chns: %d req: %d\n" (the channel's bit, the requested
// mask) and nothing is written. Returns the vertex count written (0 on refusal).
int GatherBatchChannels(const VertexBufferData& vertexData, const SubMeshRange& subMesh, uint32_t requestedChannels,
                        const Matrix4x4f& matrix, void* destination);

// A batch under construction: where the next vertex and index go, how many are in the batch,
// and how much room is left.
struct BatchOutput
{
    uint8_t* vertices = nullptr;
    uint16_t* indices = nullptr;
    int vertexCount = 0;
    int indexCount = 0;
    size_t vertexBytesLeft = 0;
    int indicesLeft = 0;
};

// Appends one sub-mesh of a mesh's VBO to the batch: reads the VBO's vertex and index data,
// appends the indices moved to the batch's next vertex and the transformed vertices of
// channelMask, advances the output, and releases both sources again. A null VBO is skipped.
// Returns false (the output unchanged) when skipped, when the VBO gives no data, or when the
// sub-mesh does not fit the data or the room left.
bool AppendMeshToBatch(VBO* vbo, const SubMeshRange& subMesh, const Matrix4x4f& matrix, uint32_t channelMask,
                       BatchOutput& output);
