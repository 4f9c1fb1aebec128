#pragma once
// Registration of the internal calls under their managed names ("KorvuEngine.Class::method"). The
// names are kept, so that the set of registered calls can be checked against the managed API.
//
// Every body is registered behind a boundary: C++ exceptions never reach the runtime. A managed
// exception a body asks for (RaiseKorvuException, ThrowNullReference ...) travels as a C++
// exception through the body's frames, which unwind normally, and is raised into the script only
// from the boundary's own frame, which holds nothing that needs cleaning up.
//
// The generated registration of each binding module is compiled in the file of the module's bodies,
// where each boundary sees its body and inlines a small one. It holds a name table ended by null and
// a body table of boundary entries in the same order:
//   static const char* const kNames[] = {"KorvuEngine.Object::get_name", nullptr};
//   static const void* const kBodies[] = {InternalCallEntry<&Object_get_name>()};
//   RegisterInternalCallTable(kNames, kBodies);

#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoUtility.h"

std::vector<std::string>& GetRegisteredInternalCallNames();

template<auto Function>
struct InternalCallBoundary;

template<class Result, class... Args, Result (*Function)(Args...)>
struct InternalCallBoundary<Function>
{
    static Result Call(Args... args)
    {
        if constexpr (std::is_void_v<Result>)
        {
            if (MonoException* exception = Run(args...))
                RaiseMonoException(exception);
        }
        else
        {
            Result result{};
            if (MonoException* exception = Run(result, args...))
                RaiseMonoException(exception);
            return result;
        }
    }

    // The entry of a body whose result is a structure: the value leaves through the trailing pointer
    // to the caller's variable, as a script's out argument does (see InternalCallEntry).
    static void CallWithResultPointer(Args... args, Result* result)
        requires std::is_class_v<Result>
    {
        *result = Call(args...);
    }

private:
    // The managed exception to raise, or null; every C++ object of the body is gone on return.
    static MonoException* Run(Args... args) noexcept
        requires std::is_void_v<Result>
    {
        try
        {
            Function(args...);
            return nullptr;
        }
        catch (const ManagedExceptionRequest& request)
        {
            return request.Create();
        }
        catch (const std::exception& failure)
        {
            return CreateExceptionForNativeFailure(failure.what());
        }
        catch (...)
        {
            return CreateExceptionForNativeFailure(nullptr);
        }
    }

    template<class R = Result>
        requires(!std::is_void_v<R>)
    static MonoException* Run(R& result, Args... args) noexcept
    {
        try
        {
            result = Function(args...);
            return nullptr;
        }
        catch (const ManagedExceptionRequest& request)
        {
            return request.Create();
        }
        catch (const std::exception& failure)
        {
            return CreateExceptionForNativeFailure(failure.what());
        }
        catch (...)
        {
            return CreateExceptionForNativeFailure(nullptr);
        }
    }
};

template<auto Function>
inline constexpr bool kInternalCallReturnsStructure = false;
template<class Result, class... Args, Result (*Function)(Args...)>
inline constexpr bool kInternalCallReturnsStructure<Function> = std::is_class_v<Result>;

// The address the runtime calls for a body: its boundary. No internal call returns a structure by
// value: the runtime's reflection invoke (MethodInfo.Invoke) calls such a method under the C
// convention while the runtime's wrapper of the call expects its own, and the two place the result,
// and with it the instance and the arguments, differently. A body with a structure result is declared
// in the managed API with a trailing out parameter instead and registered with
// InternalCallEntryWithResultPointer; the managed member with the structure result calls it.
template<auto Function>
const void* InternalCallEntry()
{
    static_assert(!kInternalCallReturnsStructure<Function>,
                  "a structure result crosses through a trailing pointer: InternalCallEntryWithResultPointer");
    return reinterpret_cast<const void*>(&InternalCallBoundary<Function>::Call);
}

// The address the runtime calls for a body that returns a structure: its boundary, which takes a
// pointer to the caller's variable after the body's own parameters and stores the result there.
template<auto Function>
const void* InternalCallEntryWithResultPointer()
{
    static_assert(kInternalCallReturnsStructure<Function>, "the body does not return a structure");
    return reinterpret_cast<const void*>(&InternalCallBoundary<Function>::CallWithResultPointer);
}

// Registers names[i] with bodies[i] up to the null name.
void RegisterInternalCallTable(const char* const* names, const void* const* bodies);

// Registers one body outside the generated tables (test scripts' own calls).
template<auto Function>
void RegisterInternalCall(const char* managedName)
{
    const char* names[] = {managedName, nullptr};
    const void* bodies[] = {InternalCallEntry<Function>()};
    RegisterInternalCallTable(names, bodies);
}

// The body of every call whose subsystem is not built yet: KorvuException "not implemented: <name>".
[[noreturn]] void RaiseNotImplemented(const char* fullName);
