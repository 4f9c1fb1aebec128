#pragma once
// Every transfer visitor, for the source files that instantiate transfer functions
// (IMPLEMENT_OBJECT_SERIALIZE and the like).

#include "Runtime/Serialize/TransferFunctions/DirectBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/StreamedBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeGenerator.h"

// The tree generator and the checked reader see an object as a root node "Base" typed with the
// class name; the streamed visitors have no root node.
template<class T>
void TransferObjectRoot(T& object, const char* className, TypeTreeGenerator& transfer)
{
    transfer.BeginTransfer("Base", className, &object, kNoTransferFlags);
    object.Transfer(transfer);
    transfer.EndTransfer();
}

template<class T>
void TransferObjectRoot(T& object, const char* className, SafeBinaryRead& transfer)
{
    if (transfer.BeginTransfer("Base", className, nullptr) == kNotFoundInStream)
        return;
    object.Transfer(transfer);
    transfer.EndTransfer();
}
