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
