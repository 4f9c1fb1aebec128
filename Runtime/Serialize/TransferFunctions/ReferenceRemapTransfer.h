/*
 * Walks an object in memory without reading or writing a stream. Transfer drops, at compile time,
 * types whose traits rule out references; for the others it pushes the field's meta flags,
 * descends through SerializeTraits and pops them again. TransferPPtr ends each descent by passing
 * the ID and the top of the flag stack to the functor. Pushes and pops must stay paired, or later
 * references are reported with the wrong flags.
 */
#pragma once
// Visits only the object references of a transfer function and hands each instance ID, with the
// meta flags of the fields that hold it, to a functor; with write-back the result replaces it.

#include <vector>

#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

class ReferenceRemapFunctor
{
public:
    virtual ~ReferenceRemapFunctor() = default;
    virtual InstanceID Remap(InstanceID id, int32_t metaFlags) = 0;
};

class ReferenceRemapTransfer : public TransferBase
{
public:
    // The functor is kept by reference, so it must outlive this object.
    ReferenceRemapTransfer(ReferenceRemapFunctor& functor, uint32_t options, bool writeBack)
        : TransferBase(options), m_Functor(functor), m_WriteBack(writeBack)
    {
        // The bottom entry of 0 lets back() be read before any field has been pushed.
        m_MetaFlags.push_back(0);
    }

    bool IsWritingPPtr() const { return m_WriteBack; }

    template<class T>
    void Transfer(T& data, const char*, int32_t metaFlags = kNoTransferFlags)
    {
        if constexpr (SerializeTraits<T>::kMightContainPPtr)
        {
            PushMetaFlag(metaFlags);
            SerializeTraits<T>::Transfer(data, *this);
            PopMetaFlag();
        }
    }

    template<class T>
    void TransferWithTypeString(T& data, const char* name, const char*, int32_t metaFlags = kNoTransferFlags)
    {
        Transfer(data, name, metaFlags);
    }

    template<class T>
    void TransferBasicData(T&) {}

    template<class Container>
    void TransferSTLStyleArray(Container& data, int32_t metaFlags = kNoTransferFlags)
    {
        typedef typename ContainerElement<Container>::type Element;
        if constexpr (SerializeTraits<Element>::kMightContainPPtr)
        {
            // Elements inherit the array's flags through Transfer, so the functor sees them for
            // references held inside an array.
            for (auto& element : data)
                Transfer(element, "data", metaFlags);
        }
    }

    // Map keys are constant inside the map, so a map is rebuilt when its elements may change.
    template<class Map>
    void TransferSTLStyleMap(Map& data, int32_t metaFlags = kNoTransferFlags)
    {
        typedef typename ContainerElement<Map>::type Element;
        if constexpr (SerializeTraits<Element>::kMightContainPPtr)
        {
            // Entries are remapped as copies while the original is iterated unchanged. In a map
            // with unique keys, when two keys are remapped to the same value, insert keeps the
            // first in iteration order and drops the later one.
            Map remapped;
            for (const auto& entry : data)
            {
                Element element(entry.first, entry.second);
                Transfer(element, "data", metaFlags);
                remapped.insert(std::move(element));
            }
            // Without write-back the functor has still seen every entry, and the rebuilt copy is
            // discarded.
            if (m_WriteBack)
                data.swap(remapped);
        }
    }

    void TransferPPtr(InstanceID& id)
    {
        // The functor is called in both modes and for every ID, with no filtering here; write-back
        // only decides whether its result is stored.
        InstanceID result = m_Functor.Remap(id, m_MetaFlags.back());
        if (m_WriteBack)
            id = result;
    }

    void TransferColor32(Color32&) {}
    void TransferBitField(BitField&) {}
    template<class ByteContainer>
    void TransferTypelessData(ByteContainer&, const char*, int32_t = kNoTransferFlags) {}
    void Align() {}

    // Flags accumulate inwards: a field with flag 2 inside one with flag 1 pushes 3, and popping
    // brings back 1.
    void PushMetaFlag(int32_t flags) { m_MetaFlags.push_back(flags | m_MetaFlags.back()); }
    void PopMetaFlag()
    {
        // The bottom entry is never removed, so a surplus pop leaves the stack usable.
        if (m_MetaFlags.size() > 1)
            m_MetaFlags.pop_back();
    }
    int32_t GetMetaFlags() const { return m_MetaFlags.back(); }

private:
    ReferenceRemapFunctor& m_Functor;
    bool m_WriteBack;
    std::vector<int32_t> m_MetaFlags;
};
