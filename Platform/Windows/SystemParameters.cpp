/*
 * Reads and stores one process-wide number, reporting the outcome through both the return value
 * and the last-error code.
 */
#include "Platform/Windows/SystemParameters.h"

#include <cstdint>

namespace
{
int gMouseTrails = 0;
}

bool SystemParametersInfoW(UINT action, UINT uiParam, void* pvParam, UINT winIni)
{
    switch (action)
    {
    case SPI_GETMOUSETRAILS:
        if (pvParam == nullptr)
            break;
        *static_cast<int*>(pvParam) = gMouseTrails;
        SetLastError(0);
        return true;
    case SPI_SETMOUSETRAILS:
        // The bound keeps the conversion to int exact: 0x7FFFFFFF is stored as it is, 0x80000000
        // is refused.
        if (uiParam > UINT(INT32_MAX))
            break;
        gMouseTrails = int(uiParam);
        SetLastError(0);
        return true;
    default:
        break;
    }
    SetLastError(ERROR_INVALID_PARAMETER_WINDOW);
    return false;
}
