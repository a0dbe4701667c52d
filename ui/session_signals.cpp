#include "ui/session_signals.h"

namespace skylarcs {

TSessionSignals& SessionSignals() {
  static TSessionSignals adapter;
  return adapter;
}

bool ValidateProgramSession() {
  bool valid = false;
  try {
    valid = Validate(ProgramSession());
  } catch (...) {
    // Lines may be half built: those who follow them hear of it all the same.
    emit SessionSignals().Validated();
    throw;
  }
  emit SessionSignals().Validated();
  return valid;
}

}  // namespace skylarcs
