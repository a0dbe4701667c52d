// Saves the program-wide variables a test may change and puts them back when
// it goes: RtwTime, MapView, Lines, ProgramDir, AbortRequested and the
// decimal mark.
#pragma once

#include <array>
#include <string>

#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "platform/number_text.h"
#include "platform/program_files.h"
#include "render/plotter.h"
#include "tables/position_line.h"

namespace skylarcs::testing {

class ProgramStateGuard {
 public:
  ProgramStateGuard() = default;
  ~ProgramStateGuard() {
    RtwTime = rtwTime_;
    MapView = mapView_;
    Lines = lines_;
    ProgramDir = programDir_;
    AbortRequested = abortRequested_;
    DecimalSeparator = decimalSeparator_;
  }
  ProgramStateGuard(const ProgramStateGuard&) = delete;
  ProgramStateGuard& operator=(const ProgramStateGuard&) = delete;

 private:
  long double rtwTime_ = RtwTime;
  MapViewSettings mapView_ = MapView;
  decltype(Lines) lines_ = Lines;
  std::string programDir_ = ProgramDir;
  bool abortRequested_ = AbortRequested;
  char decimalSeparator_ = DecimalSeparator;
};

}  // namespace skylarcs::testing
