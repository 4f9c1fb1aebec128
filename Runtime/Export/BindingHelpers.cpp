/*
 * Looks up a shared managed class, raising the same exception for a missing manager as for a
 * missing class.
 */
#include "Runtime/Export/BindingHelpers.h"

#include "Runtime/Mono/MonoManager.h"

MonoClass* RequireCommonClass(int commonClass)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager != nullptr ? manager->GetCommonClass(CommonClass(commonClass)) : nullptr;
    if (klass == nullptr)
        RaiseKorvuException("The scripting runtime is not running");
    return klass;
}
