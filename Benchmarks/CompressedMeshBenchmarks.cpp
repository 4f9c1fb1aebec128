// Unpacking bit-packed floats and decompressing a large compressed mesh (the work the loading
// thread does for every compressed mesh it reads).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Benchmarks/BenchmarkEngine.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Filters/Mesh/Mesh.h"

namespace
{

// A float vector of one million items packed with 20 bits each (the position precision).
void BM_UnpackFloats(benchmark::State& state)
{
    const size_t count = size_t(state.range(0));
    std::vector<float> values(count);
    // A smooth curve between -100 and 100, computed before the timing starts.
    for (size_t i = 0; i < count; i++)
        values[i] = std::sin(float(i) * 0.001f) * 100.0f;
    PackedBitVectorFloat packed;
    // Packing happens once, outside the loop. As 20 is not a multiple of 8, every second item
    // starts in the middle of a byte.
    packed.PackFloats(values.data(), count, 20, false);
    std::vector<float> out(count);
    for (auto _ : state)
    {
        packed.UnpackFloats(out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
}
BENCHMARK(BM_UnpackFloats)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// A grid mesh of side x side vertices with every compressed channel and 32-bit indices.
Mesh* MakeGridMesh(int side)
{
    // The caller owns the mesh and has to delete it.
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
    const size_t n = size_t(side) * size_t(side);
    dynamic_array<Vector3f>& vertices = mesh->GetVertices();
    dynamic_array<Vector3f>& normals = mesh->GetNormals();
    dynamic_array<Vector4f>& tangents = mesh->GetTangents();
    dynamic_array<Vector2f>& uv = mesh->GetUV();
    dynamic_array<BoneInfluence>& skin = mesh->GetSkin();
    // The references above name the arrays themselves, not their elements, so they stay valid
    // across the resize. Every channel needs the same length n, one entry per vertex.
    vertices.resize_initialized(n);
    normals.resize_initialized(n);
    tangents.resize_initialized(n);
    uv.resize_initialized(n);
    skin.resize_initialized(n);
    for (int y = 0; y < side; y++)
    {
        for (int x = 0; x < side; x++)
        {
            // Row by row: with side 317, x = 2 and y = 1 give vertex 319.
            size_t i = size_t(y) * size_t(side) + size_t(x);
            float height = std::sin(float(x) * 0.1f) * std::cos(float(y) * 0.1f);
            vertices[i] = Vector3f(float(x), height, float(y));
            // The y part is 1 before normalizing, so the vector can't be zero.
            normals[i] = NormalizeSafe(Vector3f(-height, 1.0f, 0.3f * height));
            // The sign in w alternates by column, so the compressor meets both signs.
            tangents[i] = Vector4f(1.0f, 0.0f, 0.0f, (x & 1) ? 1.0f : -1.0f);
            uv[i] = Vector2f(float(x) / float(side), float(y) / float(side));
            BoneInfluence& b = skin[i];
            // The three weights add up to 1, and the bone indices below stay within 0 to 29.
            b.weight[0] = 0.6f, b.weight[1] = 0.3f, b.weight[2] = 0.1f;
            b.boneIndex[0] = x % 30, b.boneIndex[1] = y % 30, b.boneIndex[2] = (x + y) % 30;
        }
    }
    std::vector<uint32_t> indices;
    // Stops one row and one column early, since a quad needs the next vertex both ways: side 317
    // gives 316 * 316 = 99856 quads, or 199712 triangles.
    for (int y = 0; y + 1 < side; y++)
    {
        for (int x = 0; x + 1 < side; x++)
        {
            uint32_t i = uint32_t(y * side + x);
            // Two triangles with the same winding that share an edge: for i = 0 and side 317 they
            // are 0, 317, 1 and 1, 317, 318.
            for (uint32_t index : {i, i + uint32_t(side), i + 1, i + 1, i + uint32_t(side), i + uint32_t(side) + 1})
                indices.push_back(index);
        }
    }
    // 317 * 317 = 100489 vertices are more than a 16-bit index can address.
    mesh->SetUse16BitIndices(false);
    // The index buffer holds plain bytes, so the 32-bit indices are copied in as four bytes each.
    mesh->GetIndexBuffer().assign(reinterpret_cast<const uint8_t*>(indices.data()),
                                  reinterpret_cast<const uint8_t*>(indices.data() + indices.size()));
    return mesh;
}

// About 100k vertices (317 x 317) and 200k triangles.
void BM_DecompressMesh(benchmark::State& state)
{
    // Must come before MakeGridMesh, which creates its mesh by class ID.
    StartEngine();
    Mesh* source = MakeGridMesh(317);
    CompressedMesh compressed;
    compressed.Compress(*source, 1);
    Mesh* target = static_cast<Mesh*>(Object::CreateByClassID(ClassID::Mesh));
    // Matches the index width of the source mesh. The same target is filled again in each
    // iteration.
    target->SetUse16BitIndices(false);
    for (auto _ : state)
    {
        bool ok = compressed.Decompress(*target);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(source->GetVertexCount()));
    Object::DeleteObject(target);
    Object::DeleteObject(source);
}
BENCHMARK(BM_DecompressMesh)->Unit(benchmark::kMillisecond);

// Times the opposite direction on the same grid. The CompressedMesh is made anew in each
// iteration, so building and freeing its packed arrays is part of the time.
void BM_CompressMesh(benchmark::State& state)
{
    StartEngine();
    Mesh* source = MakeGridMesh(317);
    for (auto _ : state)
    {
        CompressedMesh compressed;
        compressed.Compress(*source, 1);
        benchmark::DoNotOptimize(compressed.m_Triangles.m_Data.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(source->GetVertexCount()));
    Object::DeleteObject(source);
}
BENCHMARK(BM_CompressMesh)->Unit(benchmark::kMillisecond);

} // namespace
