#include "Runtime/Export/RegisterAllInternalCalls.h"

#include "Runtime/Export/InternalCallRegistration.h"

void RegisterAllInternalCalls()
{
    ExportApplicationBindings();
    ExportTimeBindings();
    ExportDebugBindings();
    ExportObjectBindings();
    ExportCoroutineBindings();
    ExportMonoBehaviourCallBindings();
    ExportScriptComponentBindings();
    ExportComponentBindings();
    ExportKorvuEngineGameObjectBindings();
    ExportTransformBindings();
    ExportBehaviourBindings();
    ExportAsyncOperationBindings();
}

std::vector<std::string>& GetRegisteredInternalCallNames()
{
    static std::vector<std::string> names;
    return names;
}
