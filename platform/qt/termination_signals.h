// SIGTERM, SIGINT and SIGHUP as a request to end, the way File, Quit is.
#pragma once

namespace skylarcs {

// From now on SIGTERM, SIGINT and SIGHUP ask the event loop to end
// (Application.Terminate) instead of killing the program, so that the
// windows' destruction handlers still write their files. A signal that was
// ignored when the program started (nohup, a background job) stays ignored.
// Call once, after the QApplication exists.
//
// Once a signal has asked for the end, no box is shown (ShowMessageBox): no
// one may be there to answer it, the terminal gone or the session headless.
// A second signal ends the program at once, its temporary files removed,
// with status 128 + the signal's number.
void EndOnTerminationSignals();

// Whether a termination signal has asked the program to end.
bool TerminationRequested();

}  // namespace skylarcs
