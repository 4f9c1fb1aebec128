#pragma once
// Fixed-function fog does not reach ARB or GLSL programs, so fogged variants are made by editing
// the program text before it is compiled. The edits work on plain text: they find the statement
// that writes the position or the colour and add lines after it. Fog modes: 1 linear, 2
// exponential, 3 squared exponential.

#include <string>

#include "Runtime/Math/Vector4.h"

// ARB fragment programs: the fog option line after the header. False when the text already has a
// fog option, has no header, or has nothing after the header line.
bool PatchARBFragmentFog(std::string& text, int fogMode);
// ARB vertex programs: a copy of the position-writing line that writes the fog coordinate (the z
// of the position). False when the text already writes the fog coordinate or never the position.
bool PatchARBVertexFog(std::string& text);

// The fog uniform vector of GLSL and GLSL ES programs, so that fog can use exp2: (density / ln 2,
// density / sqrt(ln 2), -1 / (end - start), end / (end - start)); the last two only for linear fog
// (mode 1) with a non-empty range, else 0.
Vector4f ComputeGLSLFogParams(int fogMode, float density, float start, float end);

// Desktop GLSL (both stages in one text): the fog declarations, the fog coordinate after the first
// gl_Position write and the fog mix after the first colour write. False when a statement is not
// found (the caller then drops the text).
bool PatchGLSLFog(std::string& text, int fogMode);
// GLSL ES (separate stage texts): the fog factor per vertex, the mix per fragment.
bool PatchGLSLESFog(std::string& vertexText, std::string& fragmentText, int fogMode);

// Text helpers (positions are character indices).
// The start of the line after the marker's line (past every CR and LF), or -1.
int FindLineAfterMarker(const std::string& text, int start, const char* marker);
// Moves pos past the next ';' and every CR and LF after it; false when the text ends first.
bool FindStatementEnd(const std::string& text, int& pos);
// Moves pos back to just after the nearest ';' or '{' (or the start), then past white space.
void FindStatementStart(const std::string& text, int& pos);

// The line of a GLSL compile log: the number between the log's first "(" and first ")" (Mesa:
// "0:LINE(COL): error ..."; others: "ERROR: 0:LINE: ..." or "(LINE) : error"). -1 when the log
// does not give a line. isStringLine tells the "string:line" forms, whose line counts every line
// handed to the compiler.
int ParseGLSLErrorLine(const std::string& log, bool* isStringLine = nullptr);
