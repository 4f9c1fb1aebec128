#pragma once
// References between objects. Objects refer to each other by instance ID so that a reference
// survives saving and loading and can name an object that is not loaded yet.
// - PPtr<T>: an instance ID resolved on every use.
// - LazyObjectRef<T>: one word holding an object pointer (bit 0 clear) or an unresolved instance ID
//   (ID | 1), replaced by the pointer on first use; for the references walked every frame.
// On disk both are "PPtr<ClassName>" with "m_FileID" and "m_PathID".

#include <cstdint>
#include <string>

#include "Runtime/BaseClasses/BaseObject.h"

// The type name of a reference to a class, composed once per class and kept for the run.
template<class T>
const char* GetPPtrTypeString()
{
    static const std::string typeName = std::string("PPtr<") + T::GetClassStringStatic() + ">";
    return typeName.c_str();
}

// Looks an instance ID up and loads it from its file when it is not in memory.
inline Object* ResolveInstanceID(InstanceID id)
{
    if (id == 0)
        return nullptr;
    if (Object* object = Object::FindByInstanceID(id))
        return object;
    return Object::LoadByInstanceID(id);
}

// ResolveInstanceID for a reference to class T: an object of another class (a damaged or hostile
// file can name one) counts as absent instead of being used as a T.
template<class T>
T* ResolveInstanceIDAs(InstanceID id)
{
    Object* object = ResolveInstanceID(id);
    if (object == nullptr || (T::kClassID != Object::kClassID && !object->IsDerivedFrom(T::kClassID)))
        return nullptr;
    return static_cast<T*>(object);
}

template<class T>
class PPtr
{
public:
    PPtr() = default;
    explicit PPtr(InstanceID id) : m_InstanceID(id) {}
    PPtr(T* object) { SetObject(object); }

    void SetObject(T* object) { m_InstanceID = object != nullptr ? object->GetInstanceID() : 0; }
    InstanceID GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(InstanceID id) { m_InstanceID = id; }

    // Not cached: every use looks the object up again.
    T* Resolve() const { return ResolveInstanceIDAs<T>(m_InstanceID); }
    T* operator->() const { return Resolve(); }
    operator T*() const { return Resolve(); }

    bool operator==(const PPtr& other) const { return m_InstanceID == other.m_InstanceID; }
    bool operator!=(const PPtr& other) const { return m_InstanceID != other.m_InstanceID; }
    bool operator<(const PPtr& other) const { return m_InstanceID < other.m_InstanceID; }

    static const char* GetTypeString() { return GetPPtrTypeString<T>(); }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferPPtr(m_InstanceID); }

private:
    InstanceID m_InstanceID = 0;
};

template<class T>
class LazyObjectRef
{
public:
    LazyObjectRef() = default;

    T* Resolve()
    {
        if (m_Word & 1)
        {
            InstanceID id = InstanceID(intptr_t(m_Word & ~uintptr_t(1)));
            // A word of 1 is ID 0: null without a lookup.
            T* object = ResolveInstanceIDAs<T>(id);
            m_Word = reinterpret_cast<uintptr_t>(object);
        }
        return reinterpret_cast<T*>(m_Word);
    }
    T* operator->() { return Resolve(); }
    operator T*() { return Resolve(); }

    InstanceID GetInstanceID() const
    {
        if ((m_Word & 1) || m_Word == 0)
            return InstanceID(intptr_t(m_Word & ~uintptr_t(1)));
        return reinterpret_cast<T*>(m_Word)->GetInstanceID();
    }
    void SetObject(T* object) { m_Word = reinterpret_cast<uintptr_t>(object); }
    void SetInstanceID(InstanceID id) { m_Word = uintptr_t(intptr_t(id)) | 1; }
    bool IsResolved() const { return (m_Word & 1) == 0; }
    uintptr_t GetWord() const { return m_Word; }

    static const char* GetTypeString() { return GetPPtrTypeString<T>(); }
    // Readers and write-back remapping store ID | 1; nothing is resolved while transferring.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        InstanceID id = GetInstanceID();
        transfer.TransferPPtr(id);
        if (transfer.IsWritingPPtr())
            SetInstanceID(id);
    }

private:
    uintptr_t m_Word = 0;
};
