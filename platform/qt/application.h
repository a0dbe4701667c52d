// The application object: the program's title and help file, the general
// error reporter, message passes and the request to end, and the user's
// regional settings.
#pragma once

#include <exception>
#include <string>
#include "platform/io_error.h"          // ErrorReportText
#include "platform/qtcore/program_place.h"  // ProgramFileDir, LocaleDecimalSeparator

namespace skylarcs {

class TApplication {
 public:
  // Takes the title from the program file's name and the decimal mark from
  // the regional settings, and follows later changes of those settings.
  // Call once the QApplication exists.
  void Initialize();

  // The program file's name without its extension, the first letter upper
  // case and the rest lower case.
  std::string Title = "Skylarcs";
  // The help file, a fixed absolute path.
  std::string HelpFile;

  // Handles every message that is waiting, then returns.
  void ProcessMessages();
  // Asks the event loop to end once the running handler has returned.
  void Terminate();
  bool Terminated() const { return terminated_; }

  // The general error reporter: an error box captioned with the title, the
  // failure's text with a full stop appended when its last character sorts
  // after the full stop.
  void ShowException(const std::exception& failure);

  // Runs a handler; a failure that escapes it goes to the error reporter.
  // Returns false when one did.
  template <class Handler>
  bool Guard(Handler&& handler) {
    try {
      handler();
      return true;
    } catch (const std::exception& failure) {
      ShowException(failure);
      return false;
    }
  }

 private:
  bool terminated_ = false;
};

extern TApplication Application;

}  // namespace skylarcs
