#pragma once
// Start-up messages: printed to the log and collected into one text that the "Error" dialog shows.

#include <string>

// Formats into a 2048-byte buffer (longer messages are cut), prints it with a line break and
// appends it to the start-up information text, after "\r\n" when the text is not empty.
void LogStartupMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The start-up information text; it only grows.
const std::string& GetStartupInfoText();
