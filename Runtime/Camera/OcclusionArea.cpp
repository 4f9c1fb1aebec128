/*
 * Registers the class and its serialization, lets data saved under the field name m_Resolution
 * load into m_TargetResolution, and resets an area to a unit box with both volume flags on.
 */
#include "Runtime/Camera/OcclusionArea.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TransferNameConversions.h"

IMPLEMENT_CLASS_HAS_INIT(OcclusionArea)
IMPLEMENT_OBJECT_SERIALIZE(OcclusionArea)

void OcclusionArea::InitializeClass()
{
    RegisterOldFieldName("OcclusionArea", "m_Resolution", "m_TargetResolution");
}

void OcclusionArea::Reset()
{
    Super::Reset();
    m_Size = Vector3f(1.0f, 1.0f, 1.0f);
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    m_TargetResolution = 0;
    m_IsViewVolume = true;
    m_IsTargetVolume = true;
}
