/*
 * Gives the recording runtime its resources, views, state objects and bytecode holders, all built
 * on one template base. The base ties an object's life to its device, so the device stays alive
 * while children remain. Buffers and textures own a plain byte array as their memory, and a view
 * adds a reference on the texture it shows. Destruction runs from the derived class inwards:
 * reserved bytes or the texture are given back first, then the immediate context forgets the
 * object, and the device reference goes last.
 */
#pragma once
// The objects of the recording Direct3D 11 runtime: every one holds a reference on its device
// (as device children do), counts itself among the live objects and answers the interfaces it
// implements.

#include <cstring>
#include <vector>

#include "Platform/Direct3D11/D3D11Recording.h"

// Takes +1 from the child constructor and -1 from its destructor, so the two must stay paired for
// the count to come out right.
void CountRecordingD3D11Object(int delta);

template <class Interface>
class RecordingChild11 : public ComObject<Interface>
{
public:
    explicit RecordingChild11(RecordingDevice11* device) : ComObject<Interface>(IID_IUnknown), m_Device(device)
    {
        if (m_Device != nullptr)
            m_Device->AddRef();
        CountRecordingD3D11Object(1);
    }
    RecordingDevice11* GetDevice() const { return m_Device; }

protected:
    // The derived part is already destroyed here, so Forget gets an object of which only the base
    // is left.
    ~RecordingChild11() override
    {
        CountRecordingD3D11Object(-1);
        if (m_Device != nullptr)
        {
            m_Device->GetImmediateContext()->Forget(this);
            // Comes last, because it may drop the final reference and destroy the device whose
            // context was just used.
            m_Device->Release();
        }
    }

    RecordingDevice11* m_Device;
};

class RecordingBuffer11 : public RecordingChild11<ID3D11Buffer>
{
public:
    RecordingBuffer11(RecordingDevice11* device, const D3D11_BUFFER_DESC& desc) : RecordingChild11(device), m_Desc(desc)
    {
        memory.bytes.assign(desc.ByteWidth, 0);
        memory.usage = desc.Usage;
        memory.cpuAccess = desc.CPUAccessFlags;
        memory.bindFlags = desc.BindFlags;
        // A buffer is one single row, so its pitch is its whole size.
        memory.rowPitch = desc.ByteWidth;
    }
    D3D11_RESOURCE_DIMENSION GetType() override { return D3D11_RESOURCE_DIMENSION_BUFFER; }
    void GetDesc(D3D11_BUFFER_DESC* desc) override
    {
        if (desc != nullptr)
            *desc = m_Desc;
    }
    RecordingD3D11Memory memory;

private:
    // Runs before the base destructor, while the device reference is still held.
    ~RecordingBuffer11() override { m_Device->Unreserve(m_Desc.Usage, int64_t(m_Desc.ByteWidth)); }
    D3D11_BUFFER_DESC m_Desc;
};

class RecordingTexture2D11 : public RecordingChild11<ID3D11Texture2D>
{
public:
    RecordingTexture2D11(RecordingDevice11* device, const D3D11_TEXTURE2D_DESC& desc, size_t bytes, UINT rowPitch)
        : RecordingChild11(device), m_Desc(desc)
    {
        memory.bytes.assign(bytes, 0);
        memory.usage = desc.Usage;
        memory.cpuAccess = desc.CPUAccessFlags;
        memory.bindFlags = desc.BindFlags;
        memory.rowPitch = rowPitch;
    }
    D3D11_RESOURCE_DIMENSION GetType() override { return D3D11_RESOURCE_DIMENSION_TEXTURE2D; }
    void GetDesc(D3D11_TEXTURE2D_DESC* desc) override
    {
        if (desc != nullptr)
            *desc = m_Desc;
    }
    const D3D11_TEXTURE2D_DESC& Desc() const { return m_Desc; }
    RecordingD3D11Memory memory;

protected:
    bool Answers(REFIID iid) const override { return iid == IID_ID3D11Texture2D; }

private:
    // The description holds no byte count, so the size comes from the array. Resizing memory.bytes
    // after construction would therefore give back a different amount than the constructor was
    // told.
    ~RecordingTexture2D11() override { m_Device->Unreserve(m_Desc.Usage, int64_t(memory.bytes.size())); }
    D3D11_TEXTURE2D_DESC m_Desc;
};

template <class Interface>
class RecordingView11 : public RecordingChild11<Interface>
{
public:
    RecordingView11(RecordingDevice11* device, RecordingTexture2D11* texture) : RecordingChild11<Interface>(device), m_Texture(texture)
    {
        // Keeps the texture alive for as long as the view exists; the texture must not be null.
        m_Texture->AddRef();
    }
    void GetResource(ID3D11Resource** resource) override
    {
        if (resource == nullptr)
            return;
        // The caller receives its own reference and has to release it, unlike with Texture(),
        // which lends the pointer.
        m_Texture->AddRef();
        *resource = m_Texture;
    }
    RecordingTexture2D11* Texture() const { return m_Texture; }

private:
    ~RecordingView11() override { m_Texture->Release(); }
    RecordingTexture2D11* m_Texture;
};
typedef RecordingView11<ID3D11RenderTargetView> RecordingRenderTargetView11;
typedef RecordingView11<ID3D11DepthStencilView> RecordingDepthStencilView11;

template <class Interface, class Desc>
class RecordingState11 : public RecordingChild11<Interface>
{
public:
    RecordingState11(RecordingDevice11* device, const Desc& desc) : RecordingChild11<Interface>(device), m_Desc(desc) {}
    void GetDesc(Desc* desc) override
    {
        if (desc != nullptr)
            *desc = m_Desc;
    }

private:
    Desc m_Desc;
};

// Shaders and input layouts keep the bytecode they were made with.
template <class Interface>
class RecordingBytecodeObject11 : public RecordingChild11<Interface>
{
public:
    RecordingBytecodeObject11(RecordingDevice11* device, const void* bytecode, SIZE_T length)
        : RecordingChild11<Interface>(device), bytecode(static_cast<const uint8_t*>(bytecode), static_cast<const uint8_t*>(bytecode) + length)
    {
    }
    std::vector<uint8_t> bytecode;
    std::vector<D3D11_INPUT_ELEMENT_DESC> elements; // layouts only; names point at semanticNames
    // Must be complete before SemanticName pointers are taken from it: growing the vector moves
    // the strings, and short ones may hold their characters inside the object.
    std::vector<std::string> semanticNames;
};
