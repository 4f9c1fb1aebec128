/*
 * Asks sysconf for the processor count and brings its answer, -1 on failure included, into int
 * range.
 */
#include "PlatformDependent/Linux/SystemInfo.h"

#include <climits>
#include <unistd.h>

int GetProcessorCount()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 1)
        return 1;
    return count > INT_MAX ? INT_MAX : (int)count;
}
