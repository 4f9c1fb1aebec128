#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
