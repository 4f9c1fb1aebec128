#pragma once
// Registration of one internal call under its managed name ("KorvuEngine.Class::method"). The
// names are kept, so that the set of registered calls can be checked against the managed API.

#include <string>
#include <vector>

#include "Runtime/Mono/MonoEntryPoints.h"

std::vector<std::string>& GetRegisteredInternalCallNames();

template<class Function>
void RegisterInternalCall(const char* managedName, Function* function)
{
    GetRegisteredInternalCallNames().push_back(managedName);
    MonoEntryPoints.mono_add_internal_call(managedName, reinterpret_cast<const void*>(function));
}
