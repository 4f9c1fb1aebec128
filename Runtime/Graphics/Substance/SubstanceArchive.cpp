/*
 * Ties the generation service to the class's own start and end, and has a dying archive tell the
 * service, if it still exists, before the package bytes go.
 */
#include "Runtime/Graphics/Substance/SubstanceArchive.h"

#include "Runtime/Graphics/Substance/SubstanceSystem.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS_HAS_INIT(SubstanceArchive)
IMPLEMENT_OBJECT_SERIALIZE(SubstanceArchive)

SubstanceArchive::~SubstanceArchive()
{
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->NotifyPackageDestruction(this);
}

void SubstanceArchive::InitializeClass()
{
    SubstanceSystem::Initialize();
}

void SubstanceArchive::CleanupClass()
{
    SubstanceSystem::Cleanup();
}
