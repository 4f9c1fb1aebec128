#include "Runtime/Misc/TextAsset.h"
