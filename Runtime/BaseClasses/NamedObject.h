#pragma once

#include <string>

#include "Runtime/BaseClasses/EditorExtension.h"

// The base of every asset that carries its own name.
class NamedObject : public EditorExtension
{
    REGISTER_DERIVED_ABSTRACT_CLASS(NamedObject, EditorExtension)
    DECLARE_OBJECT_SERIALIZE()
public:
    NamedObject(MemoryLabel& label, CreationMode mode) : EditorExtension(label, mode) {}

    const char* GetName() const override { return m_Name.c_str(); }
    // Assigns only when the name differs.
    void SetName(const char* name) override;

protected:
    std::string m_Name;
};

// Subclasses transfer the name first: there is no node of its own, "m_Name" stands among the
// subclass's fields.
template<class TransferFunction>
void NamedObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Name, "m_Name", kHiddenFieldFlag);
}
