#pragma once
// Declaration and registration boilerplate of engine classes.
//
//   class Camera : public Behaviour
//   {
//       REGISTER_DERIVED_CLASS(Camera, Behaviour)
//   public:
//       Camera(MemoryLabel& label, CreationMode mode);
//       static void InitializeClass();   // with IMPLEMENT_CLASS_HAS_INIT
//       static void CleanupClass();
//   };
//   IMPLEMENT_CLASS_HAS_INIT(Camera)     // in Camera.cpp

#include <new>

#include "Runtime/BaseClasses/BaseObject.h"

#define KORVU_DECLARE_CLASS_COMMON(ThisClass, BaseClass, Abstract)                  \
public:                                                                             \
    typedef BaseClass Super;                                                        \
    static constexpr int kClassID = ClassID::ThisClass;                             \
    static constexpr bool kIsAbstract = Abstract;                                   \
    static const char* GetClassStringStatic() { return #ThisClass; }                \
    int GetClassID() const override { return kClassID; }                            \
    static void RegisterClass();                                                    \
    static int ClassIDWithCallbacks();                                              \
    static Object* Produce(MemoryLabel& label, CreationMode mode);                  \
                                                                                    \
private:

#define REGISTER_DERIVED_CLASS(ThisClass, BaseClass) KORVU_DECLARE_CLASS_COMMON(ThisClass, BaseClass, false)
#define REGISTER_DERIVED_ABSTRACT_CLASS(ThisClass, BaseClass) KORVU_DECLARE_CLASS_COMMON(ThisClass, BaseClass, true)

// Abstract classes register a factory that produces nothing.
template<class T>
Object* ProduceObjectOfClass(MemoryLabel& label, CreationMode mode)
{
    if constexpr (T::kIsAbstract)
        return nullptr;
    else
    {
        void* memory = label.Allocate(sizeof(T), alignof(T));
        return memory != nullptr ? new (memory) T(label, mode) : nullptr;
    }
}

// Registers the base class first when it is not registered yet, so the chain is always complete.
template<class T>
void RegisterClassOfType()
{
    if (Object::GetClassRecord(T::Super::kClassID) == nullptr)
        T::Super::RegisterClass();
    Object::RegisterClass(T::kClassID, T::Super::kClassID, T::GetClassStringStatic(), int(sizeof(T)),
                          &T::Produce, T::kIsAbstract);
}

#define KORVU_IMPLEMENT_CLASS_COMMON(ThisClass, Initialize, Cleanup)                               \
    void ThisClass::RegisterClass() { RegisterClassOfType<ThisClass>(); }                          \
    Object* ThisClass::Produce(MemoryLabel& label, CreationMode mode)                              \
    {                                                                                              \
        return ProduceObjectOfClass<ThisClass>(label, mode);                                       \
    }                                                                                              \
    int ThisClass::ClassIDWithCallbacks()                                                          \
    {                                                                                              \
        RegisterClassCallbacks(kClassID, &ThisClass::RegisterClass, Initialize, Cleanup);          \
        return kClassID;                                                                           \
    }

#define IMPLEMENT_CLASS(ThisClass) KORVU_IMPLEMENT_CLASS_COMMON(ThisClass, nullptr, nullptr)
#define IMPLEMENT_CLASS_HAS_INIT(ThisClass) \
    KORVU_IMPLEMENT_CLASS_COMMON(ThisClass, &ThisClass::InitializeClass, &ThisClass::CleanupClass)

// Inside the class body of a serializable class: its one transfer function and the six
// overrides that run it for each visitor kind.
#define DECLARE_OBJECT_SERIALIZE()                                 \
public:                                                            \
    template<class TransferFunction>                               \
    void Transfer(TransferFunction& transfer);                     \
    void VirtualTransfer(ReferenceRemapTransfer& transfer) override;  \
    void VirtualTransfer(DirectBinaryRead& transfer) override;        \
    void VirtualTransfer(DirectBinaryReadSwapped& transfer) override; \
    void VirtualTransfer(DirectBinaryWrite& transfer) override;       \
    void VirtualTransfer(SafeBinaryRead& transfer) override;          \
    void VirtualTransfer(TypeTreeGenerator& transfer) override;       \
                                                                   \
private:

// In the class's source file, after its Transfer template and with
// "Runtime/Serialize/TransferFunctions/SerializeTransfer.h" included. The tree generator and the
// checked reader see the object as a root node "Base" typed with the class name.
#define IMPLEMENT_OBJECT_SERIALIZE(ThisClass)                                                        \
    void ThisClass::VirtualTransfer(ReferenceRemapTransfer& transfer) { Transfer(transfer); }        \
    void ThisClass::VirtualTransfer(DirectBinaryRead& transfer) { Transfer(transfer); }              \
    void ThisClass::VirtualTransfer(DirectBinaryReadSwapped& transfer) { Transfer(transfer); }       \
    void ThisClass::VirtualTransfer(DirectBinaryWrite& transfer) { Transfer(transfer); }             \
    void ThisClass::VirtualTransfer(SafeBinaryRead& transfer)                                        \
    {                                                                                                \
        TransferObjectRoot(*this, ThisClass::GetClassStringStatic(), transfer);                      \
    }                                                                                                \
    void ThisClass::VirtualTransfer(TypeTreeGenerator& transfer)                                     \
    {                                                                                                \
        TransferObjectRoot(*this, ThisClass::GetClassStringStatic(), transfer);                      \
    }
