// A locale for the C library that writes numbers with a decimal comma, as Qt
// sets one from the environment, for the tests that prove the program's own
// numbers do not follow it.
#pragma once

#include <locale.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace skylarcs::testing {

// Makes a German locale for the C library where none is installed; true
// once the process's numbers are formatted with a comma (put it back with
// setlocale(LC_NUMERIC, "C")). localedef takes seconds, so the locale is kept
// in `cacheDir` (in the build tree) for the later runs; a run that loses the
// race to place it uses the winner's.
inline bool UseCommaCLocale(const std::string& cacheDir) {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
    if (::setlocale(LC_NUMERIC, name)) return true;
  const std::string dir = cacheDir + "/comma-locale";
  std::error_code ignored;
  if (!std::filesystem::exists(dir + "/de_DE.UTF-8", ignored)) {
    std::filesystem::create_directories(cacheDir, ignored);
    std::string pattern = cacheDir + "/locale-XXXXXX";
    if (!::mkdtemp(pattern.data())) return false;
    const std::string command = "localedef -i de_DE -f UTF-8 " + pattern + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    std::filesystem::rename(pattern, dir, ignored);
    if (ignored) std::filesystem::remove_all(pattern, ignored);
  }
  ::setenv("LOCPATH", dir.c_str(), 1);
  return ::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

}  // namespace skylarcs::testing
