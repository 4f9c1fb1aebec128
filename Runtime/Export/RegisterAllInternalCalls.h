#pragma once
// Registers every internal call of the engine's managed API with the runtime; run once, when the
// root domain is created. Generated from Runtime/ExportGenerated/InternalCalls.txt: one
// registration function per binding module, called in the module order of the table.

void RegisterAllInternalCalls();
