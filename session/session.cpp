#include "session/session.h"

#include <filesystem>

#include "geometry/path_delay.h"
#include "platform/file_replacer.h"
#include "platform/io_error.h"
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

namespace {

constexpr const char* kSoundersFile = "sounders.csv";
constexpr const char* kLogFile = "measurements.csv";
constexpr const char* kCalibrationFile = "calibration.csv";
constexpr const char* kClocksFile = "clocks.csv";

// Reads one night file with `read` (ReadSounders, ReadMeasurements or
// ReadCalibration) into
// `rows`; `keep` set where the file was there but not held whole.
template <class Rows, class Reader>
NightFileLoad LoadNightFile(const std::string& folder, const char* name, Reader read, Rows& rows, bool& keep) {
  NightFileLoad load;
  load.FileName = name;
  rows.clear();
  keep = false;
  const std::string path = folder + name;
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return load;
  load.Found = true;
  try {
    auto file = read(path);
    load.Problems = std::move(file.Problems);
    keep = !file.HeldWhole;
    if constexpr (requires { file.Sounders; })
      rows = std::move(file.Sounders);
    else if constexpr (requires { file.Measurements; })
      rows = std::move(file.Measurements);
    else
      rows = std::move(file.Rows);
  } catch (const std::exception& failure) {
    load.Error = failure.what();
    keep = true;  // what is there is not held: never overwritten without its copy
  }
  return load;
}

// Writes a night file under the session's rules.
template <class Rows, class Writer>
void SaveNightFile(const Session& session, const char* name, Writer write, const Rows& rows, bool loaded, bool keep) {
  if (!loaded) return;
  const std::string path = session.ProgramDir + name;
  std::error_code error;
  if (rows.empty() && !std::filesystem::exists(std::filesystem::symlink_status(path, error))) return;
  if (keep) CopyToBackup(path);
  write(path, rows);
}

}  // namespace

std::string NightFileLoad::Warning() const {
  if (!Error.empty())
    return FileName + " could not be read: " + Error + ". It is kept as " + FileName + ".bak when it is written.";
  if (Problems.empty()) return "";
  const std::string count = Problems.size() == 1 ? "1 row" : std::to_string(Problems.size()) + " rows";
  return FileName + ": " + count + " could not be read and " + (Problems.size() == 1 ? "was" : "were") +
         " left out (" + Problems.front().Text() + "). The file is kept as " + FileName + ".bak when it is written.";
}

NightFileLoad LoadSounders(Session& session) {
  session.SoundersLoaded = true;
  return LoadNightFile(session.ProgramDir, kSoundersFile, ReadSounders, session.Sounders, session.KeepSoundersOriginal);
}

NightFileLoad LoadMeasurements(Session& session) { return TakeLogFile(session, ReadLogFile(session.ProgramDir)); }

LogFileRead ReadLogFile(const std::string& folder, const RowProgress& progress) {
  LogFileRead read;
  bool stopped = false;
  read.Load = LoadNightFile(
      folder, kLogFile,
      [&](const std::string& path) {
        return ReadMeasurements(path, progress ? RowProgress([&](std::size_t done, std::size_t total) {
          stopped = !progress(done, total);
          return !stopped;
        })
                                               : RowProgress());
      },
      read.Rows, read.KeepOriginal);
  read.Stopped = stopped;
  return read;
}

std::uintmax_t LogFileSize(const std::string& folder) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(folder + kLogFile, error);
  return error ? 0 : size;
}

NightFileLoad TakeLogFile(Session& session, LogFileRead&& read) {
  ChangeLog(session, [&](std::vector<Measurement>& log) { log = std::move(read.Rows); });
  session.KeepLogOriginal = read.KeepOriginal;
  session.LogLoaded = true;
  return std::move(read.Load);
}

NightFileLoad LoadCalibration(Session& session) {
  session.CalibrationLoaded = true;
  return LoadNightFile(session.ProgramDir, kCalibrationFile, ReadCalibration, session.Calibration,
                       session.KeepCalibrationOriginal);
}

NightFileLoad LoadClocks(Session& session) {
  session.ClocksLoaded = true;
  return LoadNightFile(session.ProgramDir, kClocksFile, ReadClocks, session.Clocks, session.KeepClocksOriginal);
}

void SaveClocks(const Session& session) {
  SaveNightFile(session, kClocksFile, WriteClocks, session.Clocks, session.ClocksLoaded, session.KeepClocksOriginal);
}

void SaveSounders(const Session& session) {
  SaveNightFile(session, kSoundersFile, WriteSounders, session.Sounders, session.SoundersLoaded,
                session.KeepSoundersOriginal);
}

void SaveMeasurements(const Session& session) { SaveMeasurements(session, {}); }

void SaveMeasurements(const Session& session, const RowProgress& progress) {
  SaveNightFile(
      session, kLogFile,
      [&](const std::string& path, const std::vector<Measurement>& log) { WriteMeasurements(path, log, progress); },
      session.Log, session.LogLoaded, session.KeepLogOriginal);
}

void SaveCalibration(const Session& session) {
  SaveNightFile(session, kCalibrationFile, WriteCalibration, session.Calibration, session.CalibrationLoaded,
                session.KeepCalibrationOriginal);
}

std::vector<Measurement> CopyLog(const Session& session, const std::function<bool(const Measurement&)>& pick) {
  return ReadLog(session, [&](const std::vector<Measurement>& log) {
    // Room for every row at once: a growing vector would hold its old and
    // new room together, and room never written takes no memory.
    std::vector<Measurement> rows;
    rows.reserve(log.size());
    for (const Measurement& m : log)
      if (pick(m)) rows.push_back(m);
    return rows;
  });
}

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
  const Writer writers[] = {SaveMeasurements, SaveSounders,  SaveCalibration, SaveClocks,
                            WritePlotLines,   SaveStations,  SaveMapSettings};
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
