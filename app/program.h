// The program's life: the windows created in order at start, the event loop,
// and the windows destroyed in the reverse order at the end, each writing its
// file.
#pragma once

#include <string>

namespace skylarcs {

// Creates the windows in order, each running its creation handler. Warnings
// about the data files appear here, before the main window is shown.
void StartProgram();
// Destroys the windows in the reverse order; each destruction handler writes
// its file, and a failure in one is reported without stopping the others.
void StopProgram();
// Start, show the main window, run the event loop, stop.
int RunProgram();

}  // namespace skylarcs
