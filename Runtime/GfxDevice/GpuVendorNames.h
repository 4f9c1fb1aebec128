#pragma once
// Names of the graphics vendors by PCI vendor ID, for the capability records of the back-ends.

// The name of a known vendor's ID (the first of the 15 table rows that has it), or null for an
// unknown ID.
const char* FindGpuVendorName(unsigned int vendorID);
