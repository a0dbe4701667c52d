// The program session seen from the Qt side: the news that the windows
// showing what validation derives (the fix window) listen to.
#pragma once

#include <QObject>

#include "session/session.h"

namespace skylarcs {

class TSessionSignals : public QObject {
  Q_OBJECT
 signals:
  // After every validation of the program session, valid or not, and also
  // when a cell did not convert: Lines, RtwTime and ValidationError may have
  // changed.
  void Validated();
  // While measurements.csv is read behind the window, at every poll of the
  // reading; then once its rows have joined the session's log (or the
  // reading ended without them).
  void LogReading();
  void LogRead();
};

// The one adapter of the program session.
TSessionSignals& SessionSignals();

// Validates the program session (Validate) and emits Validated; a cell that
// does not convert emits it too and the failure goes on to the caller.
// Returns whether the table was valid.
bool ValidateProgramSession();

}  // namespace skylarcs
