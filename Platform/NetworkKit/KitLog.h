#pragma once
// The kit's own log lines (malformed datagrams, refused handshakes), through the handler the
// engine installs.

#include "Platform/NetworkKit/NetworkTypes.h"

namespace NetKit
{

void KitLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace NetKit
