/*
 * Checks float and vector settings before they are stored, logging an error for a bad one and
 * either clamping it or telling the caller to refuse it.
 */
#include "Runtime/Dynamics/ClothSettings.h"

#include <cmath>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
void SettingError(const char* message, const char* logSource, InstanceID object)
{
    DebugStringToFile(message, 0, logSource, __LINE__, kLogModeError, object);
}
}

bool CheckClothSetting(float& value, ClothSettingRange range, const char* logSource, InstanceID object)
{
    // This test comes first because comparisons with NaN are false, so NaN would pass the range
    // checks below.
    if (!std::isfinite(value))
    {
        SettingError("value must be a finite number", logSource, object);
        return false;
    }
    const bool exclusiveZero = range == kClothRangePositiveToOne || range == kClothRangePositive;
    // An exclusive zero has no nearest allowed value to clamp to, so the setting is refused.
    if (exclusiveZero && value <= 0.0f)
    {
        SettingError("value must be greater than 0", logSource, object);
        return false;
    }
    if (!exclusiveZero && value < 0.0f)
    {
        SettingError("value must be greater than or equal to 0", logSource, object);
        value = 0.0f;
    }
    const bool upToOne = range == kClothRangeZeroToOne || range == kClothRangePositiveToOne;
    // A value of 1.5 is stored as 1 in both ranges that end at 1.
    if (upToOne && value > 1.0f)
    {
        SettingError("value must be smaller than or equal to 1", logSource, object);
        value = 1.0f;
    }
    return true;
}

bool CheckClothVector(const Vector3f& value, const char* logSource, InstanceID object)
{
    if (std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z))
        return true;
    SettingError("value must be a finite number", logSource, object);
    return false;
}
