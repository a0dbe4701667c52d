// The text of the failure an action reports, for tests that hold it against
// the message the user is shown.
#pragma once

#include <functional>
#include <string>

#include "platform/io_error.h"

namespace skylarcs::testing {

// The message of the E that `action` throws; empty where it throws none.
// Failures of other kinds go on to the test.
template <class E = Exception>
std::string FailureText(const std::function<void()>& action) {
  try {
    action();
  } catch (const E& e) {
    return e.what();
  }
  return "";
}

}  // namespace skylarcs::testing
