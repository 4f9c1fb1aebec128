#pragma once
// Transfer visitors applied to whole objects outside of file loading: copying an object's state
// through memory, generating its current type tree, rewriting its references through a remap
// table and collecting what it reaches through strong references.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"

class Object;
class TypeTree;

// Writes the object with the streamed writer into the vector (emptied first; its size becomes the
// bytes written). References are stored as raw instance IDs unless options has
// kReadWriteFromSerializedFile.
void WriteObjectToMemory(Object& object, std::vector<uint8_t>& data, uint32_t options = 0);
// Reads the object with the streamed reader from the whole vector; the vector is not changed.
void ReadObjectFromMemory(Object& object, const std::vector<uint8_t>& data, uint32_t options = 0);
// Copies the source's serialized state onto the destination, then clears the destination's
// flags and references and runs its after-load step as a copy (kAfterLoadInstantiate).
void CopySerializedObjectState(Object& source, Object& destination);
// Replaces the tree with the object's current layout: a root "Base" typed with the class name,
// whose fields carry their byte offsets inside the object.
void GenerateTypeTreeOfObject(Object& object, TypeTree& tree, uint32_t options = 0);

typedef std::map<InstanceID, InstanceID> InstanceIDRemapTable;

// Option bits of InstanceIDRemapFunctor.
enum InstanceIDRemapOptions : uint32_t
{
    // References to objects stored in no file that the table does not map become 0.
    kClearReferencesToUnstoredObjects = 1 << 0,
    // Fields flagged kClearReferenceOnRemapOption become 0.
    kClearFlaggedReferences = 1 << 2,
};

// Maps references through a table. In order: fields flagged kClearReferenceOnRemapOption are
// cleared under kClearFlaggedReferences; fields flagged kKeepReferenceOnRemap keep their target;
// a target in the table is replaced; fields flagged kClearReferenceWhenNotRemapped are cleared;
// under kClearReferencesToUnstoredObjects a target stored in no file is cleared; anything else
// is kept.
class InstanceIDRemapFunctor : public ReferenceRemapFunctor
{
public:
    InstanceIDRemapFunctor(const InstanceIDRemapTable& table, uint32_t options) : m_Table(table), m_Options(options) {}
    InstanceID Remap(InstanceID id, int32_t metaFlags) override;

private:
    const InstanceIDRemapTable& m_Table;
    uint32_t m_Options;
};

// Rewrites every reference of the object through the table.
void RemapReferencesOfObject(Object& object, const InstanceIDRemapTable& table, uint32_t functorOptions);

// Follows strong references depth first (loading objects that are not in memory) and collects
// every object reached; each object is walked once, so cycles end. Nothing is rewritten.
class StrongReferenceCollector : public ReferenceRemapFunctor
{
public:
    explicit StrongReferenceCollector(std::set<InstanceID>& collected) : m_Collected(collected) {}
    InstanceID Remap(InstanceID id, int32_t metaFlags) override;

private:
    std::set<InstanceID>& m_Collected;
};

// Adds the object and everything it reaches through strong references to the set.
void CollectStrongReferences(Object& object, std::set<InstanceID>& collected);

// Runs the object's after-load step with the mode.
void CallAfterLoad(Object& object, int mode);
