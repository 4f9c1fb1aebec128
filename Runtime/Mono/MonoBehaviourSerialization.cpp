#include "Runtime/Mono/MonoBehaviourSerialization.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

template<class TransferFunction>
void TransferScriptFields(MonoObject*, MonoClass*, TransferFunction&)
{
}

template void TransferScriptFields(MonoObject*, MonoClass*, TypeTreeGenerator&);
template void TransferScriptFields(MonoObject*, MonoClass*, DirectBinaryWrite&);
template void TransferScriptFields(MonoObject*, MonoClass*, StreamedBinaryRead<false>&);
template void TransferScriptFields(MonoObject*, MonoClass*, StreamedBinaryRead<true>&);
template void TransferScriptFields(MonoObject*, MonoClass*, SafeBinaryRead&);
template void TransferScriptFields(MonoObject*, MonoClass*, ReferenceRemapTransfer&);
