#pragma once
// The asset holding one procedural package: opaque bytes that the package linker reads when a
// procedural material of the package is first generated. The generation service lives and dies
// with this class (class initialisation and clean-up).

#include <cstdint>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Utilities/dynamic_array.h"

class SubstanceArchive : public NamedObject
{
    REGISTER_DERIVED_CLASS(SubstanceArchive, NamedObject)
    DECLARE_OBJECT_SERIALIZE()
public:
    SubstanceArchive(MemoryLabel& label, CreationMode mode) : NamedObject(label, mode) {}
    // Takes every material of the package out of the generation service first (waiting for one
    // being generated).
    ~SubstanceArchive() override;

    static void InitializeClass();
    static void CleanupClass();

    const uint8_t* GetPackageData() const { return m_PackageData.data(); }
    int GetPackageSize() const { return int(m_PackageData.size()); }
    // Tests and tools build archives in memory.
    void SetPackageData(const uint8_t* data, size_t size) { m_PackageData.assign(data, data + size); }

private:
    dynamic_array<uint8_t> m_PackageData;
};

template<class TransferFunction>
void SubstanceArchive::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_PackageData, "m_PackageData");
    transfer.Align();
}
