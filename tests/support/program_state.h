// Saves the program-wide variables a test may change and puts them back when
// it goes: RtwTime, MapView, Lines, ProgramDir, AbortRequested, the decimal
// mark, and the rest of the program session (its texts, cells and flag).
#pragma once

#include <array>
#include <string>

#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "platform/number_text.h"
#include "platform/program_files.h"
#include "render/plotter.h"
#include "session/session.h"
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
    EitherDecimalMark = eitherDecimalMark_;
    Session& session = ProgramSession();
    session.RtwText = rtwText_;
    session.Stations = stations_;
    session.PlotCells = plotCells_;
    session.ValidationError = validationError_;
    session.KeepSettingsOriginal = keepSettingsOriginal_;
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
  bool eitherDecimalMark_ = EitherDecimalMark;
  std::string rtwText_ = ProgramSession().RtwText;
  TextGrid stations_ = ProgramSession().Stations;
  TextGrid plotCells_ = ProgramSession().PlotCells;
  std::string validationError_ = ProgramSession().ValidationError;
  bool keepSettingsOriginal_ = ProgramSession().KeepSettingsOriginal;
};

}  // namespace skylarcs::testing
