#pragma once
// The range checks of the cloth components' setters. A value past the bound of an inclusive range
// is logged and replaced by the bound; a value an exclusive bound refuses (0 or below where the
// SDK divides by it or builds from it) and a value that is not finite are logged and refused, so
// the setting keeps its previous value.

#include <cstdint>

#include "Runtime/BaseClasses/InstanceID.h"
#include "Runtime/Math/Vector3.h"

enum ClothSettingRange
{
    kClothRangeZeroToOne,     // 0..1
    kClothRangePositiveToOne, // above 0, up to 1
    kClothRangeNonNegative,   // 0 and above
    kClothRangePositive,      // above 0
};

// True when the (possibly replaced) value may be stored; false when it is refused. Messages are
// errors of the given source file about the given object.
bool CheckClothSetting(float& value, ClothSettingRange range, const char* logSource, InstanceID object);
// A vector setting is refused when any component is not finite.
bool CheckClothVector(const Vector3f& value, const char* logSource, InstanceID object);
