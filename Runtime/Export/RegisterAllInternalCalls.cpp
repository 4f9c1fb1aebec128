#include "Runtime/Export/RegisterAllInternalCalls.h"

#include "Runtime/Export/InternalCallRegistration.h"

void RegisterAllInternalCalls()
{
    ExportBaseClassBindings();
    ExportMathBindings();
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
    ExportRandomBindings();
    ExportInputBindings();
    ExportTextAssetBindings();
}

std::vector<std::string>& GetRegisteredInternalCallNames()
{
    static std::vector<std::string> names;
    return names;
}
