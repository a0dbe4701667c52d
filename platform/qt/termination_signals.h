// SIGTERM, SIGINT and SIGHUP as a request to end, the way File, Quit is.
#pragma once

namespace skylarcs {

// From now on SIGTERM, SIGINT and SIGHUP ask the event loop to end
// (Application.Terminate) instead of killing the program, so that the
// windows' destruction handlers still write their files. A signal that was
// ignored when the program started (nohup, a background job) stays ignored.
// Call once, after the QApplication exists.
void EndOnTerminationSignals();

}  // namespace skylarcs
