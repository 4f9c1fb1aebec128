/*
 * Defines registration, transfer overrides and the setter of the named-asset base; SetName needs a
 * non-null string.
 */
#include "Runtime/BaseClasses/NamedObject.h"

#include <cstring>

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(NamedObject)
IMPLEMENT_OBJECT_SERIALIZE(NamedObject)

void NamedObject::SetName(const char* name)
{
    if (strcmp(m_Name.c_str(), name) != 0)
        m_Name = name;
}
