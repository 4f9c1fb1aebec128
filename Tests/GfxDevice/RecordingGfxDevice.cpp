/*
 * Stands in for a real graphics device: calls become lines of text, a name followed by its
 * arguments, which tests read back or count. Besides the log it keeps enough state to answer
 * queries, such as matrices, viewport, fog, surfaces and uploaded texture IDs. Blend, raster,
 * depth and stencil setters first ask the inherited tracking whether anything changed, so a
 * repeated state adds no line. The buffers copy the data they are given, check draws against it
 * and write to the device's log, so the device must outlive them. Surface and stage handles are
 * looked up in the device's own collections before use.
 */
#include "RecordingGfxDevice.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Runtime/Shaders/ProgramVariants.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// Writes the word null for a null pointer, so a setter called without a colour can still be
// recorded. %g drops trailing zeros, so 1.0f appears as 1 and expected strings have to be written
// that way.
std::string Color4(const float* c)
{
    if (!c)
        return "null";
    return Format("%g %g %g %g", c[0], c[1], c[2], c[3]);
}

// Writes the elements in index order with one blank between them and none at the end. The identity
// reads 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1.
std::string Matrix16(const Matrix4x4f& m)
{
    std::string s;
    for (int i = 0; i < 16; ++i)
    {
        if (i)
            s += ' ';
        s += Format("%g", m[i]);
    }
    return s;
}

// Supplies the pixel size for the memory figures of colour surfaces. Formats without a case count
// as 4 bytes, so a format of another size needs its own case.
int ColorBytesPerPixel(int format)
{
    switch (format)
    {
    case kRTFormatARGBHalf: return 8;
    case kRTFormatShadowMap:
    case kRTFormatRGB565:
    case kRTFormatARGB4444:
    case kRTFormatARGB1555: return 2;
    default: return 4;
    }
}
}

// ---------------------------------------------------------------------------------------------
// RecordingVBO

RecordingVBO::~RecordingVBO()
{
    // The buffer reports its own end, so the device hears of it however the buffer is deleted.
    // m_Device must still exist here.
    m_Device.NoteVBODestroyed();
}

void RecordingVBO::UpdateVertexData(const VertexBufferData& data)
{
    // Copies the record but not the arrays behind it: the channel pointers in m_Source still lead
    // to the caller's memory. GetVertexDataSource returns those, while MapVertexStream serves the
    // interleaved copy made below.
    m_Source = data;
    m_ChannelMask = data.GetChannelMask();
    // A negative count becomes 0. Otherwise the casts to unsigned in the draw checks would turn it
    // into a huge limit.
    m_VertexCount = std::max(data.vertexCount, 0);
    // The block gets its size before CopyInterleavedVertexData writes into it. When there are no
    // bytes to store, the stride comes from the channel mask alone, so it is known even for an
    // empty buffer.
    m_Vertices.assign(VBO::CalculateVertexDataSize(data), 0);
    m_Stride = m_Vertices.empty() ? VBO::CalculateStride(m_ChannelMask) : VBO::CopyInterleavedVertexData(data, m_Vertices.data());
    m_Device.Record(Format("VBO::UpdateVertexData %d %u", m_VertexCount, m_ChannelMask));
}

void RecordingVBO::UpdateIndexData(const VertexBufferData& data)
{
    // The indices are copied, so the caller's array is not needed after this call. A null pointer
    // or a count of 0 or less empties the list.
    if (data.indices && data.indexCount > 0)
        m_Indices.assign(data.indices, data.indices + data.indexCount);
    else
        m_Indices.clear();
    m_Device.Record(Format("VBO::UpdateIndexData %d", int(m_Indices.size())));
}

void RecordingVBO::DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, bool strip, uint32_t triangleCount,
                           uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels, uint32_t uploadedChannels)
{
    // Indices take 2 bytes, so byte offset 12 is index 6. The 64-bit sums cannot wrap: in 32 bits
    // a firstVertex of 4294967295 plus a vertexCount of 1 would give 0 and pass the check.
    const uint64_t firstIndex = firstIndexByte / sizeof(uint16_t);
    if (firstIndex + indexCount > m_Indices.size() || uint64_t(firstVertex) + vertexCount > uint64_t(m_VertexCount))
    {
        ErrorString("VBO draw outside the uploaded data");
        return;
    }
    // Written after the range check, so a refused draw leaves an error but no line here, and it
    // does not reach the frame statistics either.
    m_Device.Record(Format("VBO::DrawVBO %u %u %d %u %u %u", firstIndexByte, indexCount, int(strip), triangleCount, firstVertex, vertexCount));
    if (m_Device.IsFrameStatisticsEnabled())
        m_Device.GetFrameStats().AddDrawCall(int(triangleCount), int(vertexCount));
}

void RecordingVBO::DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount, bool strip,
                                     uint32_t triangleCount, uint32_t lowestVertex, uint32_t vertexEnd, uint32_t vertexCount,
                                     uint32_t missingChannels, uint32_t uploadedChannels)
{
    // vertexEnd may equal the vertex count: with 4 vertices a range of 0 to 4 passes and 0 to 5 is
    // refused. Null indices are accepted only together with a count of 0.
    if ((!indices && indexCount) || vertexEnd > uint32_t(m_VertexCount) || lowestVertex > vertexEnd)
    {
        ErrorString("VBO draw outside the uploaded data");
        return;
    }
    m_Device.Record(Format("VBO::DrawCustomIndexed %u %d %u %u %u %u", indexCount, int(strip), triangleCount, lowestVertex, vertexEnd, vertexCount));
    if (m_Device.IsFrameStatisticsEnabled())
        m_Device.GetFrameStats().AddDrawCall(int(triangleCount), int(vertexCount));
}

bool RecordingVBO::MapVertexStream(VertexBufferData& outData)
{
    // Cleared before the test for data, so a failed map leaves an empty record and not the
    // caller's older pointers.
    outData = VertexBufferData();
    if (m_Vertices.empty())
        return false;
    // Channels are packed in index order, so each one present begins where the previous one ends,
    // and absent ones take no room and stay null. Position and colour land at 0 and 12. The walk
    // must match the layout that CopyInterleavedVertexData wrote.
    int offset = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (m_ChannelMask & (1u << channel))
        {
            outData.channels[channel] = m_Vertices.data() + offset;
            offset += VBO::GetChannelByteSize(channel);
        }
    }
    outData.vertexCount = m_VertexCount;
    m_IsStreamMapped = true;
    return true;
}

void RecordingVBO::UnmapVertexStream()
{
    // Clears both flags, because a stream opened through GetVertexDataSource is closed by this
    // same call.
    m_IsStreamMapped = false;
    m_IsMappedFromSource = false;
}

bool RecordingVBO::GetVertexDataSource(VertexBufferData& outData)
{
    // Returns the pointers of the last update, not the interleaved copy, so the caller's arrays
    // must still be alive. The stream counts as mapped until UnmapVertexStream.
    outData = m_Source;
    m_IsStreamMapped = true;
    m_IsMappedFromSource = true;
    return true;
}

bool RecordingVBO::GetIndexDataSource(VertexBufferData& outData)
{
    // Writes only the three index fields and leaves the vertex fields of outData as they are. The
    // pointer leads into m_Indices, so it holds only until the next UpdateIndexData.
    outData.indices = m_Indices.empty() ? nullptr : m_Indices.data();
    outData.indexElementSize = sizeof(uint16_t);
    outData.indexCount = int(m_Indices.size());
    m_IsIndexSourceMapped = true;
    return true;
}

void RecordingVBO::ReleaseIndexDataSource()
{
    m_IsIndexSourceMapped = false;
}

// ---------------------------------------------------------------------------------------------
// RecordingTransientVertexBuffer

bool RecordingTransientVertexBuffer::Lock(uint32_t channelMask, int maxVertices, int maxIndices, int primitive, void** outVertices,
                                          uint16_t** outIndices)
{
    // A second lock is refused while the first is open, because resizing the vectors below could
    // move memory that the first user is still writing to. A refused lock leaves both outputs
    // alone.
    if (IsLocked() || maxVertices < 0 || maxIndices < 0 || primitive < kTransientTriangles || primitive > kTransientIndexedStrip)
    {
        ErrorString("Invalid transient vertex buffer lock");
        return false;
    }
    // Comes before the sizing, because the stride used there depends on this channel mask.
    BeginLock(channelMask, primitive);
    // The product is formed in size_t, so large counts do not overflow int. assign also zeroes
    // memory left from an earlier lock, so vertices the caller skips read as 0.
    m_Vertices.assign(size_t(maxVertices) * size_t(GetStride()), 0);
    *outVertices = m_Vertices.data();
    // Kinds without indices leave outIndices untouched and empty the index list, so Unlock then
    // accepts no index count above 0.
    if (UsesIndices(primitive))
    {
        m_Indices.assign(size_t(maxIndices), 0);
        *outIndices = m_Indices.data();
    }
    else
    {
        m_Indices.clear();
    }
    m_Device.Record(Format("TransientVertexBuffer::Lock %u %d %d %d", channelMask, maxVertices, maxIndices, primitive));
    return true;
}

void RecordingTransientVertexBuffer::Unlock(int vertexCount, int indexCount)
{
    const int stride = GetStride();
    // Works the number of locked vertices back out of the byte size: 160 bytes at a stride of 16
    // are 10 vertices. A stride of 0 gives a capacity of 0 and avoids the division.
    const int capacity = stride > 0 ? int(m_Vertices.size() / size_t(stride)) : 0;
    if (vertexCount > capacity || indexCount > int(m_Indices.size()))
    {
        ErrorString("Transient vertex buffer unlocked with more data than it locked");
        // The counts are cut to what was locked and the unlock goes on, so the buffer does not
        // stay locked after the error. The recorded line shows the reduced counts.
        vertexCount = std::min(vertexCount, capacity);
        indexCount = std::min(indexCount, int(m_Indices.size()));
    }
    m_Drawable = EndLock(vertexCount, indexCount);
    m_Device.Record(Format("TransientVertexBuffer::Unlock %d %d", vertexCount, indexCount));
}

void RecordingTransientVertexBuffer::Draw(const ChannelAssigns& channels, int primitiveCount)
{
    // A draw during a lock, or after an unlock that EndLock found nothing to draw in, is skipped
    // without a line or an error.
    if (!m_Drawable || IsLocked())
        return;
    m_Device.Record(Format("TransientVertexBuffer::Draw %d %d %d %d", GetPrimitive(), GetVertexCount(), GetIndexCount(), primitiveCount));
    if (m_Device.IsFrameStatisticsEnabled())
        m_Device.GetFrameStats().AddDrawCall(primitiveCount, GetVertexCount());
}

// ---------------------------------------------------------------------------------------------
// RecordingGfxDevice

RecordingGfxDevice::RecordingGfxDevice(GfxDeviceRenderer renderer, bool usesOpenGLTextureCoords, bool usesHalfTexelOffset)
{
    // The texture coordinate convention set here later decides how SetProjectionMatrix converts
    // its matrix, so one class can stand for devices of either convention.
    m_Renderer = renderer;
    m_UsesOpenGLTextureCoords = usesOpenGLTextureCoords;
    m_UsesHalfTexelOffset = usesHalfTexelOffset;
}

RecordingGfxDevice::~RecordingGfxDevice()
{
    // Frees the stage handles nobody deleted. DeleteFixedFunctionStages takes a handle out of the
    // set when it frees it, so none is freed twice.
    for (int* stages : m_Stages)
        delete stages;
}

// Compares only the start of each line. SetTexture therefore also counts SetTextureParams,
// SetTextureBias and SetTextureTransform; a blank after the name limits the count to that call.
int RecordingGfxDevice::CountCalls(const std::string& prefix) const
{
    return int(std::count_if(m_Calls.begin(), m_Calls.end(), [&](const std::string& s) { return BeginsWith(s, prefix); }));
}

void RecordingGfxDevice::InvalidateState()
{
    // Without this, a state equal to the last tracked one would still be skipped after the
    // invalidation, and the log would miss that it has to be applied again.
    ForgetTrackedStates();
    Record("InvalidateState");
}

void RecordingGfxDevice::InvalidateMaterialState()
{
    Record("InvalidateMaterialState");
}

void RecordingGfxDevice::Clear(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    Record(Format("Clear %u %s %g %d", clearFlags, Color4(color).c_str(), depth, stencil));
}

void RecordingGfxDevice::SetProjectionFlip(bool flip)
{
    // Takes effect with the next SetProjectionMatrix, which reads it. The backend matrix already
    // computed is not redone here.
    m_ProjectionFlip = flip;
    Record(Format("SetProjectionFlip %d", int(flip)));
}

void RecordingGfxDevice::SetBlendState(const DeviceBlendState* state, float alphaRef)
{
    // The tracking compares with what was set last and answers how much to apply. A change of the
    // reference value alone is recorded as SetAlphaTest, so tests can tell it from a full change
    // of state.
    switch (TrackBlendState(state, alphaRef))
    {
    case kApplyNothing:
        return;
    case kApplyReferenceOnly:
        Record(Format("SetAlphaTest %d %g", state->sourceState.alphaTest, alphaRef));
        return;
    case kApplyAll:
    {
        const BlendStateDesc& d = state->sourceState;
        Record(Format("SetBlendState %d %d %d %d %u %d %d %g", d.srcBlend, d.dstBlend, d.srcBlendAlpha, d.dstBlendAlpha, d.renderTargetWriteMask,
                      d.alphaTest, int(d.alphaToMask), alphaRef));
        return;
    }
    }
}

void RecordingGfxDevice::SetRasterState(const DeviceRasterState* state)
{
    // Raster and depth states have no reference value, so their tracking answers only yes or no.
    // State is read after this check, when there is something to apply.
    if (!TrackRasterState(state))
        return;
    const RasterStateDesc& d = state->sourceState;
    Record(Format("SetRasterState %d %d %g", d.cullMode, d.depthBias, d.slopeScaledDepthBias));
}

void RecordingGfxDevice::SetDepthState(const DeviceDepthState* state)
{
    if (!TrackDepthState(state))
        return;
    const DepthStateDesc& d = state->sourceState;
    Record(Format("SetDepthState %d %d", int(d.depthWrite), d.depthFunc));
}

void RecordingGfxDevice::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    // Follows the pattern of SetBlendState, with the stencil reference as the part that can change
    // alone.
    switch (TrackStencilState(state, stencilRef))
    {
    case kApplyNothing:
        return;
    case kApplyReferenceOnly:
        Record(Format("SetStencilRef %d", stencilRef));
        return;
    case kApplyAll:
    {
        const StencilStateDesc& d = state->sourceState;
        // Twelve numbers: the enable flag, two masks, four front values, four back values and the
        // reference last. Within each face the order is function, fail, depth fail, pass.
        Record(Format("SetStencilState %d %d %d %d %d %d %d %d %d %d %d %d", int(d.stencilEnable), d.readMask, d.writeMask, d.stencilFuncFront,
                      d.stencilFailOpFront, d.depthFailOpFront, d.stencilPassOpFront, d.stencilFuncBack, d.stencilFailOpBack, d.depthFailOpBack,
                      d.stencilPassOpBack, stencilRef));
        return;
    }
    }
}

void RecordingGfxDevice::SetReverseBackfacing(bool reverse)
{
    Record(Format("SetReverseBackfacing %d", int(reverse)));
}

void RecordingGfxDevice::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_World = matrix;
    Record("SetWorldMatrix " + Matrix16(matrix));
}

void RecordingGfxDevice::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_View = matrix;
    // A new view discards the world matrix, so callers set the view first and the world after it.
    // This reset adds no SetWorldMatrix line to the log.
    m_World = Matrix4x4f::identity;
    Record("SetViewMatrix " + Matrix16(matrix));
}

void RecordingGfxDevice::SetProjectionMatrix(const Matrix4x4f& matrix, bool unused)
{
    m_Projection = matrix;
    // m_Projection keeps the matrix as given, while this copy is converted in place for the
    // texture coordinate convention and the current flip. SetProjectionFlip therefore has to come
    // before this call to count.
    m_BackendProjection = matrix;
    CalculateDeviceProjectionMatrix(m_BackendProjection, m_UsesOpenGLTextureCoords, m_ProjectionFlip);
    Record(Format("SetProjectionMatrix %s %d", Matrix16(matrix).c_str(), int(unused)));
}

void RecordingGfxDevice::GetWorldViewMatrix(Matrix4x4f& outMatrix)
{
    // Computed from the stored matrices on request, so it also reflects the world reset that
    // SetViewMatrix makes.
    MultiplyMatrices4x4(m_View, m_World, outMatrix);
}

void RecordingGfxDevice::SetNormalizationMode(int scaleKind, bool invertWinding)
{
    Record(Format("SetNormalizationMode %d %d", scaleKind, int(invertWinding)));
}

void RecordingGfxDevice::SetFixedFunctionLighting(bool on, bool separateSpecular, int colorMaterial)
{
    Record(Format("SetFixedFunctionLighting %d %d %d", int(on), int(separateSpecular), colorMaterial));
}

void RecordingGfxDevice::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emissive[4], float shininess)
{
    // Shininess is limited to the range 0 to 1 before it is written, so 5 appears as 1. The
    // colours are written as given.
    Record(Format("SetMaterial %s %s %s %s %g", Color4(ambient).c_str(), Color4(diffuse).c_str(), Color4(specular).c_str(), Color4(emissive).c_str(),
                  std::clamp(shininess, 0.0f, 1.0f)));
}

void RecordingGfxDevice::SetColor(const float color[4])
{
    Record("SetColor " + Color4(color));
}

void RecordingGfxDevice::SetViewport(int x, int y, int width, int height)
{
    m_Viewport[0] = x;
    m_Viewport[1] = y;
    m_Viewport[2] = width;
    m_Viewport[3] = height;
    Record(Format("SetViewport %d %d %d %d", x, y, width, height));
}

void RecordingGfxDevice::GetViewport(int values[4])
{
    // The size comes from the member, because values is a plain pointer here despite its declared
    // bound. The caller must supply room for four ints.
    std::memcpy(values, m_Viewport, sizeof(m_Viewport));
}

void RecordingGfxDevice::SetScissorRect(int x, int y, int width, int height)
{
    m_Scissor[0] = x;
    m_Scissor[1] = y;
    m_Scissor[2] = width;
    m_Scissor[3] = height;
    // Giving a rectangle also turns scissoring on. DisableScissor clears only this flag, so
    // GetScissorRect still returns the last rectangle.
    m_ScissorEnabled = true;
    Record(Format("SetScissorRect %d %d %d %d", x, y, width, height));
}

void RecordingGfxDevice::DisableScissor()
{
    m_ScissorEnabled = false;
    Record("DisableScissor");
}

void RecordingGfxDevice::GetScissorRect(int values[4])
{
    std::memcpy(values, m_Scissor, sizeof(m_Scissor));
}

FixedFunctionStagesHandle RecordingGfxDevice::CreateFixedFunctionStages(int count, const Tintwork::TextureStage* stages,
                                                                        const Tintwork::PropertySheet* props, bool hasVertexColorOrLighting,
                                                                        bool separateSpecular)
{
    Record(Format("CreateFixedFunctionStages %d %d %d %d", count, int(props != nullptr), int(hasVertexColorOrLighting), int(separateSpecular)));
    // The handle is a heap int that holds the stage count. Its address identifies the stages, and
    // its value lets later lines repeat the count. m_Stages owns it until it is deleted.
    int* handle = new int(count);
    m_Stages.insert(handle);
    return FixedFunctionStagesHandle(handle);
}

void RecordingGfxDevice::DeleteFixedFunctionStages(FixedFunctionStagesHandle& handle)
{
    int* stages = static_cast<int*>(handle.object);
    Record(Format("DeleteFixedFunctionStages %d", stages ? *stages : -1));
    // erase returns 1 only for a pointer that is in the set, so only handles this device still
    // owns are freed.
    if (stages && m_Stages.erase(stages))
        delete stages;
    handle = FixedFunctionStagesHandle();
}

void RecordingGfxDevice::ApplyFixedFunctionStages(FixedFunctionStagesHandle handle, const Tintwork::PropertySheet* props)
{
    int* stages = static_cast<int*>(handle.object);
    // Membership is tested before *stages is read, so a handle whose stages were deleted gives an
    // error and not a read of freed memory.
    if (!stages || !m_Stages.count(stages))
    {
        ErrorString("Applying fixed-function stages that this device did not make");
        return;
    }
    Record(Format("ApplyFixedFunctionStages %d %d", *stages, int(props != nullptr)));
}

void RecordingGfxDevice::SetTexture(int unit, TextureID texture, TextureDimension dim)
{
    Record(Format("SetTexture %d %d %d", unit, texture.m_ID, dim));
}

void RecordingGfxDevice::SetTextureParams(TextureID texture, TextureDimension dim, int filter, int wrap, int anisoLevel, bool hasMipMap)
{
    Record(Format("SetTextureParams %d %d %d %d %d %d", texture.m_ID, dim, filter, wrap, anisoLevel, int(hasMipMap)));
}

void RecordingGfxDevice::SetTextureBias(int unit, float bias)
{
    Record(Format("SetTextureBias %d %g", unit, bias));
}

void RecordingGfxDevice::SetTextureTransform(int unit, TextureDimension dim, TexGenMode texGen, bool identity, const Matrix4x4f& matrix)
{
    Record(Format("SetTextureTransform %d %d %d %d %s", unit, dim, int(texGen), int(identity), Matrix16(matrix).c_str()));
}

void RecordingGfxDevice::SetShaders(const Tintwork::SubProgram* vertex, const Tintwork::SubProgram* fragment, const Tintwork::PropertySheet* props)
{
    // The flags and the line come before the parameters are applied. What ApplyParameters records
    // on the device therefore follows the SetShaders line, and IsProgramBound already gives the
    // new answer.
    m_VertexProgramBound = vertex != nullptr;
    m_FragmentProgramBound = fragment != nullptr;
    Record(Format("SetShaders %d %d %d", int(vertex != nullptr), int(fragment != nullptr), int(props != nullptr)));
    // As a device does: each bound program receives its parameters.
    for (const Tintwork::SubProgram* program : {vertex, fragment})
    {
        // Either program may be null, which leaves that stage unbound. props is handed on as it
        // came, null included.
        if (program != nullptr)
            program->ApplyParameters(props);
    }
}

bool RecordingGfxDevice::IsProgramBound(ShaderType type)
{
    if (type == kShaderVertex)
        return m_VertexProgramBound;
    if (type == kShaderFragment)
        return m_FragmentProgramBound;
    // SetShaders binds only the vertex and fragment kinds, so another type cannot be bound.
    return false;
}

void RecordingGfxDevice::ForgetProgram(GpuProgram* program)
{
    // Notes only whether a program was given and does not look inside it. The bound flags keep
    // their values.
    Record(Format("ForgetProgram %d", int(program != nullptr)));
}

void RecordingGfxDevice::DisableLights(int startLight)
{
    Record(Format("DisableLights %d", startLight));
}

void RecordingGfxDevice::SetLight(int light, const GfxLight& data)
{
    // After the light index come four position values, three of the spot direction, four of the
    // colour, then range, attenuation, spot angle and type.
    Record(Format("SetLight %d %g %g %g %g %g %g %g %s %g %g %g %d", light, data.position.x, data.position.y, data.position.z, data.position.w,
                  data.spotDirection.x, data.spotDirection.y, data.spotDirection.z, Color4(data.color).c_str(), data.range, data.quadAtten,
                  data.spotAngle, data.type));
}

void RecordingGfxDevice::SetAmbient(const float ambient[4])
{
    Record("SetAmbient " + Color4(ambient));
}

void RecordingGfxDevice::EnableFog(const GfxFogParams& fog)
{
    m_Fog = fog;
    Record(Format("EnableFog %d %s %g %g %g", fog.mode, Color4(fog.color).c_str(), fog.start, fog.end, fog.density));
}

void RecordingGfxDevice::DisableFog()
{
    // Changes only the mode, so the colour and distances of the last EnableFog remain in m_Fog.
    m_Fog.mode = kFogDisabled;
    Record("DisableFog");
}

VBO* RecordingGfxDevice::CreateVertexBuffer()
{
    Record("CreateVertexBuffer");
    // Counts the buffer as live. The caller owns the new object, whose destructor reports back to
    // this device.
    ++m_LiveVBOs;
    return new RecordingVBO(*this);
}

TransientVertexBuffer* RecordingGfxDevice::GetTransientVertexBuffer()
{
    // Made on the first request and kept until the device goes, so callers share one buffer and
    // must not delete it.
    if (!m_TransientVB)
        m_TransientVB = std::make_unique<RecordingTransientVertexBuffer>(*this);
    return m_TransientVB.get();
}

RenderSurface RecordingGfxDevice::CreateColorSurface(TextureID textureID, int width, int height, RenderTextureFormat format, bool powerOfTwo,
                                                     bool cubeMap, bool mipMap, int& outSizeBytes)
{
    // Set before the checks, so a refused surface reports 0 bytes and not whatever the caller's
    // variable held. The line that follows is also written for refused requests.
    outSizeBytes = 0;
    Record(Format("CreateColorSurface %d %d %d %d %d %d %d", textureID.m_ID, width, height, format, int(powerOfTwo), int(cubeMap), int(mipMap)));
    // The 64-bit product makes the size check work: 32768 x 32768 at 4 bytes is 4294967296, which
    // would be 0 in 32 bits but here exceeds INT_MAX and is refused. A cube map counts six faces.
    const int64_t bytes = int64_t(width) * int64_t(height) * ColorBytesPerPixel(format) * (cubeMap ? 6 : 1);
    if (width <= 0 || height <= 0 || bytes > INT_MAX)
    {
        ErrorStringMsg("Cannot create a %dx%d color surface", width, height);
        return RenderSurface();
    }
    auto surface = std::make_unique<RecordingRenderSurface>();
    // Colour and depth surfaces draw from one counter, and a destroyed surface's number is not
    // handed out again. Log lines name surfaces by it, because addresses differ from run to run.
    surface->serial = m_NextSurfaceSerial++;
    surface->isColor = true;
    surface->textureID = textureID;
    surface->width = width;
    surface->height = height;
    surface->format = format;
    surface->cubeMap = cubeMap;
    surface->sizeBytes = int(bytes);
    outSizeBytes = surface->sizeBytes;
    AddRenderSurfaceBytes(outSizeBytes);
    // The vector holds pointers, so a surface keeps its address when the vector grows, and the raw
    // pointer in the returned handle stays usable until DestroySurface.
    m_Surfaces.push_back(std::move(surface));
    return RenderSurface(m_Surfaces.back().get());
}

RenderSurface RecordingGfxDevice::CreateDepthSurface(TextureID textureID, int width, int height, int depthFormat, bool powerOfTwo, bool shadowMap,
                                                     int& outSizeBytes)
{
    outSizeBytes = 0;
    Record(Format("CreateDepthSurface %d %d %d %d %d %d", textureID.m_ID, width, height, depthFormat, int(powerOfTwo), int(shadowMap)));
    // A 256 x 256 surface takes 131072 bytes with kDepthFormat16 and 262144 with kDepthFormat24.
    // kDepthFormatNone gives a surface of 0 bytes, which is allowed; values outside the range also
    // get 0 here but are refused below.
    const int bytesPerPixel = depthFormat == kDepthFormat16 ? 2 : depthFormat == kDepthFormat24 ? 4 : 0;
    const int64_t bytes = int64_t(width) * int64_t(height) * bytesPerPixel;
    if (width <= 0 || height <= 0 || depthFormat < kDepthFormatNone || depthFormat > kDepthFormat24 || bytes > INT_MAX)
    {
        ErrorStringMsg("Cannot create a %dx%d depth surface of format %d", width, height, depthFormat);
        return RenderSurface();
    }
    auto surface = std::make_unique<RecordingRenderSurface>();
    surface->serial = m_NextSurfaceSerial++;
    surface->isColor = false;
    surface->textureID = textureID;
    surface->width = width;
    surface->height = height;
    surface->format = depthFormat;
    surface->cubeMap = shadowMap;
    surface->sizeBytes = int(bytes);
    outSizeBytes = surface->sizeBytes;
    AddRenderSurfaceBytes(outSizeBytes);
    m_Surfaces.push_back(std::move(surface));
    return RenderSurface(m_Surfaces.back().get());
}

// Compares addresses without reading through the handle, so it can be asked about a surface that
// was destroyed or that another device made. It returns null for those.
RecordingRenderSurface* RecordingGfxDevice::FindSurface(RenderSurface surface) const
{
    for (const auto& s : m_Surfaces)
        if (s.get() == surface.object)
            return s.get();
    return nullptr;
}

// Turns a handle into a stable number for the log: 0 for an invalid handle, -1 for one this device
// does not own, and otherwise the serial. Bad arguments can thus be recorded before they are
// refused.
int RecordingGfxDevice::GetSurfaceSerial(RenderSurface surface) const
{
    if (!surface.IsValid())
        return 0;
    RecordingRenderSurface* object = FindSurface(surface);
    return object ? object->serial : -1;
}

void RecordingGfxDevice::DestroySurface(RenderSurface& surface, int sizeBytes)
{
    RecordingRenderSurface* object = FindSurface(surface);
    // Written while the object still exists, because its serial would be unknown after the erase.
    // An invalid handle is recorded as 0 and then ignored without an error.
    Record(Format("DestroySurface %d %d", GetSurfaceSerial(surface), sizeBytes));
    if (!surface.IsValid())
        return;
    if (!object)
    {
        ErrorString("Destroying a render surface that this device does not own");
        surface = RenderSurface();
        return;
    }
    // The size is the caller's, so it should be the one creation returned, or the memory total
    // will not come back to its earlier value.
    RemoveRenderSurfaceBytes(surface, sizeBytes);
    // The current targets forget the surface before it is freed, so later comparisons and queries
    // do not meet a dangling pointer.
    if (m_CurrentColor == surface)
        m_CurrentColor = RenderSurface();
    if (m_CurrentDepth == surface)
        m_CurrentDepth = RenderSurface();
    // FindSurface found the object in this same vector, so the search cannot end without a match.
    // Erasing the entry frees the surface.
    m_Surfaces.erase(std::find_if(m_Surfaces.begin(), m_Surfaces.end(), [&](const auto& s) { return s.get() == object; }));
    surface = RenderSurface();
}

bool RecordingGfxDevice::SetRenderTargetFace(RenderSurface color, RenderSurface depth, int face)
{
    Record(Format("SetRenderTargetFace %d %d %d", GetSurfaceSerial(color), GetSurfaceSerial(depth), face));
    // An invalid handle is allowed and means no surface. Only a valid handle of unknown origin is
    // refused, and the current targets then stay as they were.
    if ((color.IsValid() && !FindSurface(color)) || (depth.IsValid() && !FindSurface(depth)))
    {
        ErrorString("Setting a render target that this device does not own");
        return false;
    }
    // Worked out before the members are overwritten. Setting the same pair twice gives true and
    // then false; the face takes no part in the answer.
    const bool changed = color != m_CurrentColor || depth != m_CurrentDepth;
    m_CurrentColor = color;
    m_CurrentDepth = depth;
    return changed;
}

// Shared by the uploads of whole textures: it writes the line and marks the ID as valid for
// IsTextureValid. An invalid ID is recorded but not marked.
void RecordingGfxDevice::RecordUpload(const char* name, TextureID texture, const std::string& arguments)
{
    Record(Format("%s %d %s", name, texture.m_ID, arguments.c_str()));
    if (texture.IsValid())
        m_ValidTextures.insert(texture.m_ID);
}

void RecordingGfxDevice::UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* srcData, int width, int height,
                                         TextureFormat format, int mipCount, bool newOrResized, int mipLevelsToSkip, int usageMode)
{
    RecordUpload("UploadTexture2D", texture,
                 Format("%d %d %d %d %d %d %d %d", dimension, width, height, format, mipCount, int(newOrResized), mipLevelsToSkip, usageMode));
}

void RecordingGfxDevice::UploadTexture2DRegion(TextureID texture, const uint8_t* srcData, int mipLevel, int x, int y, int width, int height,
                                               TextureFormat format)
{
    // Uses Record and not RecordUpload, so changing a region does not make an ID valid; a whole
    // upload has to do that. The pixels are neither read nor logged.
    Record(Format("UploadTexture2DRegion %d %d %d %d %d %d %d", texture.m_ID, mipLevel, x, y, width, height, format));
}

void RecordingGfxDevice::UploadTextureCube(TextureID texture, const uint8_t* srcData, int faceDataSize, int size, TextureFormat format, int mipCount,
                                           bool forceRecreate)
{
    RecordUpload("UploadTextureCube", texture, Format("%d %d %d %d %d", faceDataSize, size, format, mipCount, int(forceRecreate)));
}

void RecordingGfxDevice::UploadTexture3D(TextureID texture, const uint8_t* srcData, int width, int height, int depth, TextureFormat format,
                                         int mipCount, bool forceRecreate)
{
    RecordUpload("UploadTexture3D", texture, Format("%d %d %d %d %d %d", width, height, depth, format, mipCount, int(forceRecreate)));
}

bool RecordingGfxDevice::IsTextureValid(TextureID texture)
{
    return m_ValidTextures.count(texture.m_ID) != 0;
}

void RecordingGfxDevice::DeleteTexture(TextureID texture)
{
    // Erasing an ID that was not uploaded does nothing, so a repeated delete is accepted, and the
    // call is recorded either way.
    m_ValidTextures.erase(texture.m_ID);
    Record(Format("DeleteTexture %d", texture.m_ID));
}

void RecordingGfxDevice::BeginFrame()
{
    m_InsideFrame = true;
    Record("BeginFrame");
}

void RecordingGfxDevice::EndFrame()
{
    m_InsideFrame = false;
    Record("EndFrame");
}

void RecordingGfxDevice::PresentFrame()
{
    Record("PresentFrame");
}

void RecordingGfxDevice::WaitForGPU()
{
    Record("WaitForGPU");
}

void RecordingGfxDevice::ImmediateVertex(float x, float y, float z)
{
    // %g keeps six significant digits, so a test that needs exact coordinates has to override this
    // and store the floats itself.
    Record(Format("ImmediateVertex %g %g %g", x, y, z));
}

void RecordingGfxDevice::ImmediateNormal(float x, float y, float z)
{
    Record(Format("ImmediateNormal %g %g %g", x, y, z));
}

void RecordingGfxDevice::ImmediateColor(float r, float g, float b, float a)
{
    Record(Format("ImmediateColor %g %g %g %g", r, g, b, a));
}

void RecordingGfxDevice::ImmediateTexCoordAllUnits(float x, float y, float z)
{
    Record(Format("ImmediateTexCoordAllUnits %g %g %g", x, y, z));
}

void RecordingGfxDevice::ImmediateTexCoord(int unit, float x, float y, float z)
{
    Record(Format("ImmediateTexCoord %d %g %g %g", unit, x, y, z));
}

void RecordingGfxDevice::ImmediateBegin(ImmediatePrimitive type)
{
    Record(Format("ImmediateBegin %d", int(type)));
}

void RecordingGfxDevice::ImmediateEnd()
{
    Record("ImmediateEnd");
}

bool RecordingGfxDevice::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32)
{
    Record(Format("CaptureScreenshot %d %d %d %d", left, bottom, width, height));
    if (!rgba32 || width <= 0 || height <= 0)
    {
        ErrorStringMsg("Invalid screenshot rectangle %dx%d", width, height);
        return false;
    }
    // Nothing is rendered, so the picture is filled with zeros, 4 bytes for each pixel: 16 bytes
    // for 2 x 2. The buffer must hold that many, since its size is not passed in.
    std::memset(rgba32, 0, size_t(width) * size_t(height) * 4);
    return true;
}

bool RecordingGfxDevice::ReadTargetIntoImage(ImageView& image, int left, int bottom, int width, int height, int destX, int destY)
{
    Record(Format("ReadTargetIntoImage %d %d %d %d %d %d", left, bottom, width, height, destX, destY));
    // Reports success without touching the image, so callers follow their normal path but must not
    // expect new pixels.
    return true;
}

void RecordingGfxDevice::CopyTargetToSurface(RenderSurface color, RenderSurface depth, int x, int y, int width, int height)
{
    // Surfaces are only named here, not checked: a missing one appears as 0 and an unknown one as
    // -1, without an error. Nothing is copied, and the current targets stay as they are.
    Record(Format("CopyTargetToSurface %d %d %d %d %d %d", GetSurfaceSerial(color), GetSurfaceSerial(depth), x, y, width, height));
}

void RecordingGfxDevice::PrepareDraw(bool immediateMode)
{
    Record(Format("PrepareDraw %d", int(immediateMode)));
}
