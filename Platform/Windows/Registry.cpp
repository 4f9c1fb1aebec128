#include "Platform/Windows/Registry.h"
