// The debugger's output: a trace line for whoever watches the process. On Linux it
// goes to the process's standard error descriptor directly, never through std::cerr,
// which the logger sends into the log. Any thread; never raises.
#pragma once

// Writes text and a line feed in one piece; a failing write is dropped.
void OutputDebugStringA(const char* text);
