// The program's state in one place: the program folder, the view, the RTW
// time and its text, the two tables' cells, the position lines validation
// derives from them with its first error, and whether each file must be
// backed up before it is replaced. The windows edit a session in place;
// skylarcs-batch loads one and never saves it.
//
// The program's one session (ProgramSession) holds its folder, view, RTW
// time and lines in the program-wide variables ProgramDir, MapView, RtwTime
// and Lines, so those names always show the session as it stands.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "export/geo_export.h"
#include "geometry/projection.h"
#include "night/night_files.h"
#include "night/night_run.h"
#include "night/sounder_discovery.h"
#include "platform/text_grid.h"
#include "tables/line_table.h"
#include "tables/position_line.h"
#include "tables/station_table.h"

namespace skylarcs {

class Session {
 public:
  using LineArray = std::array<PositionLine, kLineCount>;

  // A session whose folder, view, RTW time and lines are the given variables.
  Session(std::string& programDir, MapViewSettings& view, long double& rtwTime, LineArray& lines);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::string& ProgramDir;  // ends with the path separator
  MapViewSettings& View;
  long double& RtwTime;     // ms, as the last validation (or the settings file) left it
  LineArray& Lines;         // as the last validation left them

  std::string RtwText;      // the RTW time as the position-line window shows it
  TextGrid Stations = MakeStationGrid();
  TextGrid PlotCells = MakePlotGrid();   // the position-line table
  std::string ValidationError;           // the first error of the last validation; empty when valid
  ValidationErrorPlace ValidationPlace;  // where that error lies
  bool KeepSettingsOriginal = false;     // skylarcs.ini was there but unusable or not held whole: back it up first
  // The tables' own flags are Stations.KeepOriginal and PlotCells.KeepOriginal.

  // The night: the sounder catalogue (sounders.csv), the measurement log
  // (measurements.csv), the stations' calibration (calibration.csv) and the
  // stations' clocks known to be off (clocks.csv).
  std::vector<Sounder> Sounders;
  std::vector<Measurement> Log;
  std::vector<CalibrationRow> Calibration;
  std::vector<ClockRow> Clocks;
  bool ClocksLoaded = false;          // LoadClocks ran: SaveClocks writes the file
  bool KeepClocksOriginal = false;    // clocks.csv was there but not read whole: back it up first
  // The sounders found in the detections of the last import (the
  // Measurements window's), which the Sounders window lists; nullptr before.
  std::shared_ptr<const std::vector<FoundSounder>> Found;
  bool SoundersLoaded = false;        // LoadSounders ran: SaveSounders writes the file
  bool LogLoaded = false;             // LoadMeasurements ran: SaveMeasurements writes the file
  bool CalibrationLoaded = false;     // LoadCalibration ran: SaveCalibration writes the file
  bool KeepSoundersOriginal = false;  // sounders.csv was there but not read whole: back it up first
  bool KeepLogOriginal = false;       // the same for measurements.csv
  bool KeepCalibrationOriginal = false;  // and for calibration.csv

  // The night's results and their lock. Worker threads read Log while the
  // window's thread may change it: LogLock is held shared by a thread that
  // reads the log off the window's thread (CopyLog), and whole by the one
  // change made on it (ChangeLog). Night is the last night run the
  // Measurements window asked for (its filter's rows), set on the window's
  // thread only; nullptr before the first. A result, once made, never changes,
  // so a reader keeps its own pointer.
  mutable std::shared_mutex LogLock;
  std::shared_ptr<const NightResult> Night;
};

// The program's one session, over ProgramDir, MapView, RtwTime and Lines.
Session& ProgramSession();

// What loading found, file by file, for the warnings the caller shows in the
// order of the files.
struct SessionLoad {
  bool SettingsRead = false;  // false: "Bad or missing skylarcs.ini file", defaults in force
  bool StationsRead = false;  // false: "Bad or missing stations.ini file", an empty table
  bool LinesRead = false;     // false, or ValidationError set: "Bad or missing plotlines.ini file"
  // false: a cell did not convert, and ValidationError holds the failure's
  // text (the program reports it as an error, without the warning above).
  bool CellsConverted = true;
};

// Reads skylarcs.ini, stations.ini and plotlines.ini from the session's
// folder, puts the RTW time into RtwText as the position-line window shows
// it, and validates. Shows nothing; never throws for a file's content. The
// table's cells stay as the file gave them, valid or not.
SessionLoad LoadSession(Session& session);

// The steps of LoadSession and SaveSession one by one, for the windows that
// take them at start and at the end of the run, each with its warning.
// Readers return whether the file was read; writers throw EInOutError.
bool LoadMapSettings(Session& session);  // View, RtwTime, KeepSettingsOriginal
bool LoadStations(Session& session);     // Stations
bool ReadPlotLines(Session& session);    // PlotCells
void SaveMapSettings(const Session& session);
void SaveStations(const Session& session);
void WritePlotLines(const Session& session);
// Keeps plotlines.ini as plotlines.ini.bak before the default table replaces
// the file's; false where the copy failed.
bool BackUpPlotLines(const Session& session);

// What reading one of the night's files found.
struct NightFileLoad {
  std::string FileName;  // "sounders.csv", "measurements.csv" or "calibration.csv"
  bool Found = false;    // the file was there (a missing one is no fault: an empty catalogue or log)
  std::string Error;     // why it could not be read at all; empty when it was
  std::vector<RowProblem> Problems;  // rows left out
  // The warning to show, empty when there is nothing to say: the file could
  // not be read, or rows were left out (how many, and the first), and that
  // the file is kept as <name>.bak when it is written.
  std::string Warning() const;
};

// Reads sounders.csv, measurements.csv and calibration.csv from the
// session's folder into Sounders, Log and Calibration (emptied first), sets
// their Keep flags where a file was there but not held whole, and their
// Loaded flag. Never throws for a file's content or a file that cannot be
// read.
NightFileLoad LoadSounders(Session& session);
NightFileLoad LoadMeasurements(Session& session);
NightFileLoad LoadCalibration(Session& session);
NightFileLoad LoadClocks(Session& session);  // clocks.csv into Clocks

// LoadMeasurements in two steps, for a log too large to read before the
// window shows: the file read apart from any session (on a helper thread),
// with `progress` as ReadMeasurements takes it, then its rows handed to the
// session (under LogLock) and LogLoaded set. A read that `progress` stopped
// is Stopped and not to be taken: the session then never loaded its log,
// and SaveMeasurements leaves the file alone.
struct LogFileRead {
  NightFileLoad Load;
  std::vector<Measurement> Rows;
  bool KeepOriginal = false;  // as KeepLogOriginal
  bool Stopped = false;
};
LogFileRead ReadLogFile(const std::string& folder, const RowProgress& progress = {});
NightFileLoad TakeLogFile(Session& session, LogFileRead&& read);
// The size of measurements.csv in `folder`, bytes; 0 where there is none.
std::uintmax_t LogFileSize(const std::string& folder);
// Writes the file (platform/file_replacer.h: replaced once the new one is
// whole, owner and mode kept, no other account's link followed), first
// copying it to <name>.bak where its Keep flag is set; throws EInOutError
// (also when that copy fails, the file then left as it was). Nothing is
// written for a file never loaded, nor for one that was not there while
// there is nothing to write.
void SaveSounders(const Session& session);
void SaveMeasurements(const Session& session);
void SaveCalibration(const Session& session);
void SaveClocks(const Session& session);
// SaveMeasurements with the rows written reported to `progress` (which
// should not stop it: a save stopped part way leaves the file as it was).
void SaveMeasurements(const Session& session, const RowProgress& progress);

// Reads the session's log with `read` under LogLock held shared, for a
// thread other than the window's; returns what `read` returns.
template <class Read>
auto ReadLog(const Session& session, Read&& read) -> decltype(read(session.Log)) {
  const std::shared_lock lock(session.LogLock);
  return read(session.Log);
}
// The rows of the session's log that `pick` takes, in log order, copied so.
std::vector<Measurement> CopyLog(const Session& session, const std::function<bool(const Measurement&)>& pick);
// Changes the session's log by `change` under LogLock held whole (waiting
// for every CopyLog under way); returns what `change` returns.
template <class Change>
auto ChangeLog(Session& session, Change&& change) -> decltype(change(session.Log)) {
  const std::unique_lock lock(session.LogLock);
  return change(session.Log);
}

// The program session's settings: LoadMapSettings(ProgramSession()) and
// SaveMapSettings(ProgramSession()).
bool LoadMapSettings();
void SaveMapSettings();

// Validates the position-line cells into RtwTime and Lines, looking the
// station names up in the station cells; sets ValidationError to the first
// error's text (empty when valid) and returns whether it is empty. A cell
// that does not convert throws, with ValidationError set to its text.
bool Validate(Session& session);

// Writes measurements.csv, sounders.csv, calibration.csv and clocks.csv (once they were loaded),
// plotlines.ini, stations.ini and skylarcs.ini, in that order, as the
// program ends; a failure of one is passed to `report` and the others are
// still written.
void SaveSession(const Session& session, const std::function<void(const std::exception&)>& report);

// The stations the lines in use name, once each, in the order they first
// appear, with the table's names.
std::vector<StationInUse> StationsInUse(const Session& session);
// The same for the lines in use that `include` picks.
std::vector<StationInUse> StationsInUse(const Session& session,
                                        const std::function<bool(const PositionLine&)>& include);

}  // namespace skylarcs
