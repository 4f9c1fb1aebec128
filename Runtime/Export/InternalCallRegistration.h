#pragma once
// Registration of one internal call under its managed name ("KorvuEngine.Class::method"). The
// names are kept, so that the set of registered calls can be checked against the managed API.
//
// Every body is registered behind a boundary: C++ exceptions never reach the runtime. A managed
// exception a body asks for (RaiseKorvuException, ThrowNullReference ...) travels as a C++
// exception through the body's frames, which unwind normally, and is raised into the script only
// from the boundary's own frame, which holds nothing that needs cleaning up.
//
//   RegisterInternalCall<&Object_get_name>("KorvuEngine.Object::get_name");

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
void RegisterInternalCall(const char* managedName)
{
    GetRegisteredInternalCallNames().push_back(managedName);
    MonoEntryPoints.mono_add_internal_call(managedName,
                                           reinterpret_cast<const void*>(&InternalCallBoundary<Function>::Call));
}
