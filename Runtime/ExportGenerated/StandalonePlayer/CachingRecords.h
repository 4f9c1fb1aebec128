#pragma once
// The native side of the managed CacheIndex record (its layout is checked against the engine
// assembly's when it loads).

#include <cstdint>

#include "Runtime/Mono/MonoTypes.h"

struct CacheIndexRecord
{
    MonoString* name;
    int64_t bytesUsed;
    int64_t expires; // seconds since 1970
};
