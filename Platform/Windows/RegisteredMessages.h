#pragma once
// Registered window messages: a text names a message number from 0xC000 to 0xFFFF, the same
// number for the same text (compared without ASCII case) for the life of the process. Any thread.

#include "Platform/Windows/Window.h"

// The number of the text; 0 for a null or empty text or when all 16384 numbers are taken.
UINT RegisterWindowMessageW(const wchar_t* text);
