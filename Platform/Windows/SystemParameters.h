#pragma once
// The system-wide settings the player reads and changes. Only the mouse trails are known: a
// stored number of trail images (0 or 1: off), 0 at start.

#include "Platform/Windows/Window.h"

enum : UINT
{
    SPI_SETMOUSETRAILS = 0x005D, // uiParam: the new value
    SPI_GETMOUSETRAILS = 0x005E, // pvParam: an int receiving the value
};

// False with ERROR_INVALID_PARAMETER_WINDOW for another action, a null pvParam of a query or a
// value above 0x7FFFFFFF. winIni is ignored: nothing is written back to a user profile.
bool SystemParametersInfoW(UINT action, UINT uiParam, void* pvParam, UINT winIni);
