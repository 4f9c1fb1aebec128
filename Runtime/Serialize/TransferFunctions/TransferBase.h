#pragma once
// The option word that travels with every transfer visitor and the meta flags given with every
// transferred field.

#include <cstdint>

// Bits of the transfer option word.
enum TransferOptions : uint32_t
{
    kNoTransferOptions = 0,
    // References are stored as (m_FileID, m_PathID) and mapped to and from instance IDs;
    // without it a reference is stored as the raw instance ID.
    kReadWriteFromSerializedFile = 1 << 0,
    // Nodes flagged kIgnoreInTypeTreeIndexing get index -1 and use no index number.
    kIgnoreIndexingOfFlaggedNodes = 1 << 5,
    kSerializedFileOption = 1 << 8,        // added to the options of every opened serialized file
    kSwapEndianess = 1 << 9,               // big-endian data: every value is byte-swapped
    kGenerateCurrentLayoutForCompare = 1 << 13,
    kProducedForIntegration = 1 << 23,     // produced on the loading thread, entered at integration
    kSkipEngineVersionAndHide = 1 << 24,   // no engine-version test; objects get all hide flags
};

// Meta flags of a transferred field.
enum TransferMetaFlags : int32_t
{
    kNoTransferFlags = 0,
    kHiddenFieldFlag = 1 << 0,             // carried into type trees (reference words, colours)
    kStrongPPtrMask = 1 << 6,              // a strong reference: collecting strong references follows it
    kKeepReferenceOnRemap = 1 << 1,        // reference remapping leaves it unchanged
    kClearReferenceOnRemapOption = 1 << 2, // cleared when the remap's own option 0x4 is set
    kClearReferenceWhenNotRemapped = 1 << 7,
    kSettingsFieldFlag = 1 << 11,          // carried only: settings fields of cameras and render settings
    kIgnoreInTypeTreeIndexing = 1 << 12,
    kTransferUsingFlowMappingStyle = 1 << 13, // carried only: vectors, quaternions, colours
    kAlignBytesFlag = 1 << 14,             // after the field, align the stream to 4 bytes
    kAnyChildUsesAlignBytesFlag = 1 << 15, // some descendant has kAlignBytesFlag
};

// State and answers shared by the visitors. The streamed visitors read and write data in the
// current layout, so they answer the version questions as "current" and ignore layout hints.
class TransferBase
{
public:
    explicit TransferBase(uint32_t options) : m_Flags(options) {}

    uint32_t GetFlags() const { return m_Flags; }
    // References are stored in file form (m_FileID, m_PathID).
    bool NeedsInstanceIDRemapping() const { return (m_Flags & kReadWriteFromSerializedFile) != 0; }
    bool ConvertEndianess() const { return (m_Flags & kSwapEndianess) != 0; }

    bool IsReading() const { return false; }
    bool IsWriting() const { return false; }
    // The visitor stores instance IDs into the references it visits.
    bool IsWritingPPtr() const { return false; }

    void SetVersion(int) {}
    bool IsCurrentVersion() const { return true; }
    // Questions about older stored layouts; only the checked reader can answer true.
    bool IsVersion(int) const { return false; }
    bool IsStoredVersionAtMost(int) const { return false; }
    // Adds meta flags to the field being described (type trees only).
    void AddMetaFlag(int32_t) {}

protected:
    uint32_t m_Flags;
};
