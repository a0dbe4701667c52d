#include "session/session.h"

#include "geometry/path_delay.h"
#include "platform/number_text.h"
#include "platform/program_files.h"
#include "tables/map_settings.h"

namespace skylarcs {

Session::Session(std::string& programDir, MapViewSettings& view, long double& rtwTime, LineArray& lines)
    : ProgramDir(programDir), View(view), RtwTime(rtwTime), Lines(lines) {}

Session& ProgramSession() {
  static Session session(ProgramDir, MapView, RtwTime, Lines);
  return session;
}

bool LoadMapSettings(Session& session) {
  return LoadMapSettings(session.ProgramDir, session.View, session.RtwTime, session.KeepSettingsOriginal);
}

bool LoadStations(Session& session) { return LoadStations(session.ProgramDir, session.Stations); }

bool ReadPlotLines(Session& session) { return ReadPlotLines(session.ProgramDir, session.PlotCells); }

void SaveMapSettings(const Session& session) {
  SaveMapSettings(session.ProgramDir, session.View, session.RtwTime, session.KeepSettingsOriginal);
}

void SaveStations(const Session& session) { SaveStations(session.ProgramDir, session.Stations); }

void WritePlotLines(const Session& session) { WritePlotLines(session.ProgramDir, session.PlotCells); }

bool BackUpPlotLines(const Session& session) { return BackUpPlotLines(session.ProgramDir); }

bool LoadMapSettings() { return LoadMapSettings(ProgramSession()); }

void SaveMapSettings() { SaveMapSettings(ProgramSession()); }

SessionLoad LoadSession(Session& session) {
  SessionLoad load;
  load.SettingsRead = LoadMapSettings(session);
  load.StationsRead = LoadStations(session);
  load.LinesRead = ReadPlotLines(session);
  // The position-line window shows the RTW time with one decimal, and
  // validation reads it back from there.
  session.RtwText = FloatToStrF(session.RtwTime, 1);
  try {
    Validate(session);
  } catch (const std::exception&) {
    load.CellsConverted = false;  // ValidationError holds the failure's text
  }
  return load;
}

bool Validate(Session& session) {
  try {
    session.ValidationError =
        BuildPositionLines(session.RtwText, session.PlotCells, session.Stations, session.Lines, session.RtwTime,
                           &session.ValidationPlace);
  } catch (const std::exception& failure) {
    session.ValidationError = failure.what();
    throw;
  }
  return session.ValidationError.empty();
}

void SaveSession(const Session& session, const std::function<void(const std::exception&)>& report) {
  // The order in which the program has always written them as it ends.
  using Writer = void (*)(const Session&);
  const Writer writers[] = {WritePlotLines, SaveStations, SaveMapSettings};
  for (Writer save : writers) {
    try {
      save(session);
    } catch (const std::exception& failure) {
      report(failure);
    }
  }
}

std::vector<StationInUse> StationsInUse(const Session& session) {
  return StationsInUse(session.Lines, session.PlotCells);
}

std::vector<StationInUse> StationsInUse(const Session& session,
                                        const std::function<bool(const PositionLine&)>& include) {
  Session::LineArray picked = session.Lines;
  for (PositionLine& line : picked)
    if (!include(line)) line.Near.Lat = NoStation;
  return StationsInUse(picked, session.PlotCells);
}

}  // namespace skylarcs
