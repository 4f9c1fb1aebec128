#pragma once
// Registers every internal call of the engine's managed API with the runtime; run once, when the
// root domain is created.

void RegisterAllInternalCalls();

// One registration function per binding module.
void ExportApplicationBindings();
void ExportTimeBindings();
void ExportDebugBindings();
void ExportObjectBindings();
void ExportCoroutineBindings();
void ExportMonoBehaviourCallBindings();
void ExportScriptComponentBindings();
void ExportComponentBindings();
void ExportKorvuEngineGameObjectBindings();
void ExportTransformBindings();
void ExportBehaviourBindings();
void ExportAsyncOperationBindings();
void ExportBaseClassBindings();
void ExportMathBindings();
void ExportRandomBindings();
void ExportInputBindings();
void ExportTextAssetBindings();
