// One programming run: checks, version warning, erase, page writes with retries, reset.
#pragma once

#include <string>

class ProgrammingWindow;

// The body of the run's thread. Uses the window's serial link from start to end and
// reports through its fields and its three UI-thread calls. No exception leaves it.
void programmingThread(ProgrammingWindow* window, std::string filePath, std::string deviceKey);
