#pragma once
// Fills the capability record from the Direct3D 9 adapter the context chose, before the device
// object exists: limits and features from the adapter's capabilities, the formats the runtime
// accepts, the known vendors' driver workarounds and the shader level.

#include <cstdint>

#include "Platform/Direct3D9/D3D9Interfaces.h"

struct GraphicsCapabilities;

void InitD3D9Caps(GraphicsCapabilities& caps);
// driverVersion: product, version, subversion, build in 16 bits each, high to low.
void ApplyD3D9DriverWorkarounds(GraphicsCapabilities& caps, unsigned int vendorID, uint64_t driverVersion);

// Where the video memory comes from: megabytes for the adapter's monitor and the source's name.
// Tests install one that answers from the adapter profile; null restores the system's.
typedef int (*D3D9VideoMemoryQuery)(void* monitor, const char** sourceName);
void SetD3D9VideoMemoryQuery(D3D9VideoMemoryQuery query);
