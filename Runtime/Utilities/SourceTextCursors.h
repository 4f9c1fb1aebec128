#pragma once
// Scanners that move a position through source text by statements and lines; used to find
// where code can be inserted into shader source.

#include <cstddef>
#include <string>

// Advances to the next ";", then past it and any line breaks (LF, CR) that follow.
// Returns whether the position is still inside the text.
bool SkipToNextStatement(size_t& pos, const std::string& text);
// Moves back to the nearest ";" or "{" at or before the position (stopping at the first
// character), then steps over that character and any white space after it.
void SkipBackToStatementStart(size_t& pos, const std::string& text);
// Start of the line after the first line holding pattern; -1 when the pattern is missing or
// no further line follows.
int FindLineAfter(const std::string& pattern, const std::string& text);
