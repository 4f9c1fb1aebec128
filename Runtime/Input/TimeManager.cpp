#include "Runtime/Input/TimeManager.h"
