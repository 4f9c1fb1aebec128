#include "Runtime/Export/InternalCallRegistration.h"

#include "Platform/Windows/Library.h"

std::vector<std::string>& GetRegisteredInternalCallNames()
{
    static std::vector<std::string> names;
    return names;
}

namespace
{
using AddInternalCall = void (*)(const char* name, const void* body);

// The runtime suspends threads by signal alone (the stand-in library sets that mode), so a body needs
// no switch of the thread's collector state around it. When the runtime offers registration without
// that switch it is used: the switch was half the cost of a trivial call.
AddInternalCall GetAddInternalCall()
{
    void* raw = MonoEntryPoints.module != nullptr
                    ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(MonoEntryPoints.module),
                                                             "mono_dangerous_add_raw_internal_call"))
                    : nullptr;
    return raw != nullptr ? reinterpret_cast<AddInternalCall>(raw) : MonoEntryPoints.mono_add_internal_call;
}
}

void RegisterInternalCallTable(const char* const* names, const void* const* bodies)
{
    AddInternalCall add = GetAddInternalCall();
    std::vector<std::string>& registered = GetRegisteredInternalCallNames();
    for (size_t i = 0; names[i] != nullptr; ++i)
    {
        registered.push_back(names[i]);
        add(names[i], bodies[i]);
    }
}

void RaiseNotImplemented(const char* fullName)
{
    RaiseKorvuException("not implemented: %s", fullName);
}
