/*
 * Runs an object's VirtualTransfer with different visitors to save, restore, describe or rewrite
 * it in memory. A state copy chains the writer and the reader over one byte vector and finishes
 * with the after-load step. The remap and collect operations share one mechanism:
 * ReferenceRemapTransfer works with a functor whose Remap receives a reference and its meta flags
 * and returns the ID to use.
 */
#include "Runtime/Serialize/TransferUtility.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/LogAssert.h"

void WriteObjectToMemory(Object& object, std::vector<uint8_t>& data, uint32_t options)
{
    data.clear();
    MemoryStreamCacher stream(data);
    DirectBinaryWrite writer(options);
    writer.GetWriter().Init(stream, options);
    object.VirtualTransfer(writer);
    // The position is taken before the write is completed, and the vector must then hold exactly
    // that many bytes. A mismatch is only reported; the data stays as it is.
    int64_t written = writer.GetWriter().GetPosition();
    bool completed = writer.GetWriter().CompleteWriting();
    if (!completed || written != int64_t(data.size()))
        ErrorString("Error while writing serialized data.");
}

void ReadObjectFromMemory(Object& object, const std::vector<uint8_t>& data, uint32_t options)
{
    // The memory source is writable in general; reading never changes the vector.
    MemoryStreamCacher stream(const_cast<std::vector<uint8_t>&>(data));
    DirectBinaryRead reader(options);
    reader.GetReader().InitRead(stream, 0, int64_t(data.size()));
    object.VirtualTransfer(reader);
    int64_t end = reader.GetReader().EndRead();
    // Only reading past the end is reported; leftover bytes are accepted. By then the object has
    // already been changed.
    if (end > int64_t(data.size()))
        ErrorString("Error while reading serialized data.");
}

void CopySerializedObjectState(Object& source, Object& destination)
{
    std::vector<uint8_t> data;
    // Both calls must use the same options, since the streamed format follows them. With 0 the
    // references travel as raw instance IDs, so the copy points at the same objects as the source.
    WriteObjectToMemory(source, data, 0);
    ReadObjectFromMemory(destination, data, 0);
    destination.ClearFlagsAndReferences();
    destination.AfterLoad(kAfterLoadInstantiate);
}

void GenerateTypeTreeOfObject(Object& object, TypeTree& tree, uint32_t options)
{
    // Emptied first, because the generator only adds children to the root it is given.
    tree = TypeTree();
    const ClassRecord* record = Object::GetClassRecord(object.GetClassID());
    // With size 0 no address counts as inside the object, so no field gets an offset.
    size_t size = record != nullptr && record->size > 0 ? size_t(record->size) : 0;
    // Offsets are counted from the start of the most derived object.
    TypeTreeGenerator generator(tree, options, dynamic_cast<const void*>(&object), size);
    object.VirtualTransfer(generator);
}

InstanceID InstanceIDRemapFunctor::Remap(InstanceID id, int32_t metaFlags)
{
    if ((metaFlags & kClearReferenceOnRemapOption) && (m_Options & kClearFlaggedReferences))
        return 0;
    if (metaFlags & kKeepReferenceOnRemap)
        return id;
    // The table is applied once, not repeatedly: with 10 to 20 and 20 to 30, a reference to 10
    // becomes 20.
    auto found = m_Table.find(id);
    if (found != m_Table.end())
        return found->second;
    if (metaFlags & kClearReferenceWhenNotRemapped)
        return 0;
    if (m_Options & kClearReferencesToUnstoredObjects)
    {
        ObjectPersistence* persistence = GetObjectPersistence();
        if (persistence == nullptr || persistence->InstanceIDToPathName(id).empty())
            return 0;
    }
    return id;
}

void RemapReferencesOfObject(Object& object, const InstanceIDRemapTable& table, uint32_t functorOptions)
{
    InstanceIDRemapFunctor functor(table, functorOptions);
    ReferenceRemapTransfer transfer(functor, 0, true);
    object.VirtualTransfer(transfer);
}

// Every path returns id unchanged; the collecting is a side effect.
InstanceID StrongReferenceCollector::Remap(InstanceID id, int32_t metaFlags)
{
    if (!(metaFlags & kStrongPPtrMask) || id == 0)
        return id;
    Object* object = Object::FindByInstanceID(id);
    if (object == nullptr)
        object = Object::LoadByInstanceID(id);
    if (object == nullptr)
        return id;
    // Inserting before walking ends cycles: in A to B to A, the second insert of A fails. IDs
    // already in the caller's set count as visited, so their references are not followed.
    if (m_Collected.insert(id).second)
    {
        ReferenceRemapTransfer transfer(*this, 0, false);
        object->VirtualTransfer(transfer);
    }
    return id;
}

void CollectStrongReferences(Object& object, std::set<InstanceID>& collected)
{
    StrongReferenceCollector collector(collected);
    // Entering through Remap with the strong flag puts the starting object itself into the set.
    collector.Remap(object.GetInstanceID(), kStrongPPtrMask);
}

void CallAfterLoad(Object& object, int mode)
{
    object.AfterLoad(mode);
}
