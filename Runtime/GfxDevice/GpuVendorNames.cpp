/*
 * Turns a PCI vendor ID into a display name by scanning a constant table from the top; the result
 * points at a string literal, so callers must neither free nor modify it.
 */
#include "Runtime/GfxDevice/GpuVendorNames.h"

namespace
{
const struct
{
    unsigned int id;
    const char* name;
} kGpuVendorNamesByID[] = {
    {0x0000, "REFERENCE"}, {0x3D3D, "3dLabs"},  {0x102B, "Matrox"},  {0x5333, "S3"},      {0x1039, "SIS"},
    {0x18CA, "XGI"},       {0x8086, "Intel"},   {0x1002, "ATI"},     {0x10DE, "NVIDIA"},  {0x1023, "Trident"},
    {0x104A, "Imagination Technologies"},       {0x1106, "VIA/S3"},  {0x121A, "3dfx"},    {0x1AB8, "Parallels"},
    {0x15AD, "VMWare"},
};
}

const char* FindGpuVendorName(unsigned int vendorID)
{
    for (const auto& row : kGpuVendorNamesByID)
        if (row.id == vendorID)
            return row.name;
    return nullptr;
}
