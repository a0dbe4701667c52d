// The night's files: the sounder catalogue (sounders.csv), the measurement
// log (measurements.csv) and plain CSV files of detections, with UTC times
// as text.
//
// Every one is UTF-8 CSV with a header line naming its columns (in any
// order; further columns are ignored), a comma between fields (a tab where
// the header holds one, as spreadsheets copy rows), fields that hold a comma
// or a quote quoted with double quotes, lines ended by CR LF (LF or CR alone
// read too), an empty line skipped, and a full stop as the
// decimal mark whatever the locale, so the files move between machines and
// scripts. A bad row is reported with its file, line number and what is
// wrong, and the rest is read; only a file that cannot be opened or read
// throws.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/geo_point.h"
#include "platform/compact_fields.h"

namespace skylarcs {

// ---- Times -------------------------------------------------------------------

// Times are UTC seconds since 1970-01-01T00:00:00Z in long double: 64 bits of
// mantissa keep a night's times to a fraction of a nanosecond.

// The ISO 8601 text of a UTC time with `decimals` decimals of the second
// (0 to 9) and a Z, e.g. "2026-12-15T21:05:00.0016Z"; the time is rounded to
// that many decimals first. Years 0001 to 9999 only; "" outside them or for a
// non-finite time.
std::string UtcText(long double seconds, int decimals);

// Reads "YYYY-MM-DDThh:mm:ss[.fraction]Z" (a blank or a lower-case t in
// place of the T, the Z may be left out, any number of decimals) into
// seconds. False for anything else, an impossible date (2026-02-30) or second
// 60 included.
bool ParseUtcText(std::string_view text, long double& seconds);

// ---- Fields ------------------------------------------------------------------

// A field as these files write it: quoted (a quote inside doubled) where it
// holds a comma, a quote, a tab or a line end, or begins or ends with a blank.
std::string CsvField(std::string_view text);

// `value` with at most `decimals` decimals (trailing zeros dropped) and a
// full stop, whatever the C library's locale; "nan", "inf", "-inf" for the
// others.
std::string DecimalText(long double value, int decimals);

// The lines of a text file, counted quickly for the room its rows will take
// (line feeds, or carriage returns where it has none; a last line without
// its end counts too); 0 where it cannot be read.
std::size_t CountTextLines(const std::string& path);

// ---- Problems with rows ----------------------------------------------------

// A row that could not be used: "<File>:<Line>: <What>".
struct RowProblem {
  std::string File;  // as the caller named it
  long Line = 0;     // counted from 1, the header line being line 1; 0 for the file as a whole
  std::string What;  // e.g. "delay_ms: 'abc' is not a number"
  std::string Text() const;
};

// ---- The sounder catalogue ---------------------------------------------------

// One sounder of the catalogue, or one period of its schedule. Its sweeps
// pass 0 Hz at the UTC times k * PeriodS + ChirpTimeS, k an integer (the
// detector's own convention: "rep" and "chirpt" of its configuration), and at
// k * PeriodS + each of Slots where it sweeps more than once a period.
//
// The fields are plain values, so that whatever makes rows (the window's
// table, a detector configuration read in, the sounders found in the
// detections) fills them alike; only ParseSounders checks them.
struct Sounder {
  std::string Name;
  long double ChirpRateKhzS = 0;   // kHz per second, above 0
  long double PeriodS = 0;         // seconds between sweeps, over the 140 ms window (kSweepWindowS)
  long double ChirpTimeS = 0;      // seconds: the sweep's time within the period (its first slot)
  std::optional<GeoPoint> Position;  // radians; none where unknown (the position sought)
  long double StartOffsetMs = 0;   // a known late start, ms; 0 when none
  // Further chirp times within the period, seconds, for a sounder that sweeps
  // more than once a period (Cyprus: 235, 240 and 245 besides 0); empty for
  // one sweep a period. The slot of a sweep is its index in SlotChirpTime:
  // 0 for ChirpTimeS, 1 for Slots[0], and so on.
  std::vector<long double> Slots = {};
  // The UTC times (seconds since 1970) from and until which the row holds,
  // both ends included; none: open on that side. Rows of one name whose
  // times do not overlap give one sounder's schedule as it changed.
  std::optional<long double> ValidFrom = std::nullopt, ValidTo = std::nullopt;
  std::string Source = {};  // where the figures come from: a file and its commit, a page; free text
  std::string Notes = {};   // anything else worth knowing about the row; free text
  // The fields of the file's further columns, by column name, in the file's
  // order: kept and written back, never read.
  std::vector<std::pair<std::string, std::string>> Extra = {};
};

// The columns of sounders.csv, in the order they are written; a file
// without the last five (written before they were kept) reads too.
constexpr const char* kSounderColumns =
    "name,chirp_rate_khz_s,period_s,chirp_time_s,lat,lon,start_offset_ms,slots,valid_from,valid_to,source,notes";
// How many of them every file has.
constexpr std::size_t kSounderColumnsRequired = 7;

// A sounder's slots: 1 + Slots.size(); the chirp time of slot `slot`
// (ChirpTimeS for 0, Slots[slot - 1] after it).
std::size_t SlotCount(const Sounder& sounder);
long double SlotChirpTime(const Sounder& sounder, std::size_t slot);
// Whether the row holds at UTC time `utc` (ValidFrom <= utc <= ValidTo).
bool ValidAt(const Sounder& sounder, long double utc);
// The fields as sounders.csv writes them: the slots separated by ';'; a
// validity time as UtcText with the fewest decimals that read back the same
// (none for a whole second, 9 at most), empty for none.
std::string SlotsText(const Sounder& sounder);
std::string ValidityText(const std::optional<long double>& utc);

struct SounderFile {
  std::vector<Sounder> Sounders;      // in file order
  std::vector<RowProblem> Problems;   // the rows left out, in file order
  bool HeldWhole = true;              // false: something of the file is not held (a bad row, a cut line): keep its original before replacing it
};

// Reads the catalogue from `text`, naming it `fileName` in problems. A row
// is bad when its name is empty or repeats an earlier one (letter case
// ignored) whose valid_from to valid_to overlaps its own, a number does not
// convert or is not finite, the chirp rate is not above 0, the period not
// above the 140 ms window, only one of lat and lon is given, lat lies outside
// -90 to 90 or lon outside -180 to 180 degrees, a slot (numbers separated by
// ';') does not read or lies within the 140 ms window of another slot or of
// chirp_time_s (modulo the period), a validity time does not read
// (ParseUtcText) or valid_to lies before valid_from. An empty
// start_offset_ms reads as 0. Columns the catalogue does not know are kept
// in each row's Extra.
SounderFile ParseSounders(std::string_view text, const std::string& fileName);
// The same from a file; throws EInOutError where it cannot be opened or read.
SounderFile ReadSounders(const std::string& path);

// The catalogue as the file's text: the header (slots to notes only where a
// row fills one of them or a further column bears one of their names, so
// that a catalogue using none is written as before; then the further
// columns of the rows' Extra, in the order they first appear), then one row
// per sounder; numbers with a full stop and as many digits as read back the
// same (lat and lon to 1e-9 degree), slots separated by ';', validity times
// as ValidityText writes them.
std::string SoundersText(const std::vector<Sounder>& sounders);
// Writes it whole (platform/file_replacer.h: the old file replaced only
// once the new one is whole, owner and mode kept); throws EInOutError.
void WriteSounders(const std::string& path, const std::vector<Sounder>& sounders);

// The catalogue entry of that name (letter case ignored); nullptr where none.
// Of several rows of the name, the first.
const Sounder* FindSounder(const std::vector<Sounder>& sounders, std::string_view name);
// The row of that name that holds at UTC time `utc`; where none of its rows
// holds then, the first of the name; nullptr where no row has the name.
const Sounder* FindSounderAt(const std::vector<Sounder>& sounders, std::string_view name, long double utc);

// ---- The measurement log ---------------------------------------------------

// The default 1-sigma uncertainty of a delay, ms.
constexpr long double kDefaultSigmaMs = 0.05L;

// One measured delay. A night's log holds millions, so each is kept in 56
// bytes (platform/compact_fields.h): the names as handles to one stored copy
// of each text, the time, the delay and sigma exactly as the long double they
// were given, the SNR as a float (0.01 dB in the log) and the frequency as a
// double (1 Hz in the log). Each field reads and is assigned as the
// long double or std::string it stands for.
struct Measurement {
  ExactReal TimeUtc{0};       // when the sweep was heard: UTC seconds since 1970 (see above)
  SharedName Sounder;         // a name of the catalogue
  SharedName Station;         // a name of the station table
  ExactReal DelayMs{0};
  ExactReal SigmaMs{kDefaultSigmaMs};  // 1-sigma, above 0
  NarrowReal<float> SnrDb{std::numeric_limits<long double>::quiet_NaN()};  // NaN where unknown
  SharedName Source;          // the file it came from, or "typed"
  // The frequency the detector heard the chirp at (its f0), MHz; NaN where
  // unknown (typed rows, logs written before the column was kept).
  NarrowReal<double> FrequencyMhz{std::numeric_limits<long double>::quiet_NaN()};
};

// The log's columns, in the order they are written; frequency_mhz may be
// missing from a log written before it was kept (every row then reads NaN).
constexpr const char* kMeasurementColumns = "time_utc,sounder,station,delay_ms,sigma_ms,snr_db,source,frequency_mhz";

struct MeasurementFile {
  std::vector<Measurement> Measurements;
  std::vector<RowProblem> Problems;
  bool HeldWhole = true;
};

// Reads the log from `text`. A row is bad when its time does not read
// (ParseUtcText), the sounder or the station is empty, the delay is not a
// finite number, sigma (empty: kDefaultSigmaMs) is not above 0 and finite,
// or a frequency given is not above 0 and finite; an empty snr_db or
// frequency_mhz reads as NaN, an empty source as "typed".
MeasurementFile ParseMeasurements(std::string_view text, const std::string& fileName);

// Called now and then while a log is read or written, with the lines or rows
// done and their total; returning false stops the work.
using RowProgress = std::function<bool(std::size_t done, std::size_t total)>;

// The same from a file, read a line at a time (its text is never held
// whole), the rows given their room at once. Where `progress` stops it,
// the rows read so far are returned and HeldWhole is false. Throws
// EInOutError where the file cannot be opened or read.
MeasurementFile ReadMeasurements(const std::string& path);
MeasurementFile ReadMeasurements(const std::string& path, const RowProgress& progress);

// The log as text (times with 7 decimals, so a microsecond survives the
// round trip; delays to 1e-6 ms, SNR to 0.01 dB, sigma exact, the frequency
// to 1e-6 MHz, 1 Hz, an unknown one empty).
std::string MeasurementsText(const std::vector<Measurement>& measurements);
// One row of it, with its line end, appended to `out`.
void AppendMeasurementRow(std::string& out, const Measurement& measurement);
// The log written as WriteSounders writes a file, its text made and written
// a block at a time. Returns false, the file left as it was, where
// `progress` stopped it; throws EInOutError.
bool WriteMeasurements(const std::string& path, const std::vector<Measurement>& measurements,
                       const RowProgress& progress = {});

// ---- Detections -------------------------------------------------------------

// One chirp heard by a receiver, as the detector reports it.
struct Detection {
  std::string Station;        // the receiving station, a name of the station table
  long double ChirpTime = 0;  // when the chirp passed 0 Hz at the receiver: UTC seconds since 1970
  long double ChirpRateHzS = 0;  // Hz per second
  long double SnrDb = std::numeric_limits<long double>::quiet_NaN();  // NaN where unknown
  // The frequency of the dechirped signal, where the detector found the chirp
  // (chirpsounder2's f0), Hz; NaN where unknown.
  long double F0Hz = std::numeric_limits<long double>::quiet_NaN();
};

// Called once for each detection read, in file order.
using DetectionSink = std::function<void(const Detection&)>;

// The columns a detections CSV must have, and the one it may have besides.
constexpr const char* kDetectionColumns = "station,chirp_time,chirp_rate_hz_s,snr_db";
constexpr const char* kDetectionFrequencyColumn = "f0_hz";

// Reads a CSV of detections (station,chirp_time,chirp_rate_hz_s,snr_db and
// optionally f0_hz; chirp_time in UTC seconds since 1970, or an ISO 8601
// time; an empty or missing f0_hz reads as NaN) line by line,
// passing each good row to `sink` and appending the bad ones to `problems`;
// returns whether the text was held whole (no bad row). Nothing of the file
// is kept beyond one line. An empty text is the problem "the file is empty"
// (a detector file that never got its first byte reads as one), a text of
// blank lines "no header line".
bool ParseDetectionsCsv(std::string_view text, const std::string& fileName, const DetectionSink& sink,
                        std::vector<RowProblem>& problems);
// The same from a file; throws EInOutError where it cannot be opened or read.
bool ReadDetectionsCsv(const std::string& path, const DetectionSink& sink, std::vector<RowProblem>& problems);

}  // namespace skylarcs

namespace skylarcs {

// ---- The calibration file ----------------------------------------------------

// One station's delay offset learned over a time range from sounders of known
// position (night/calibration.h). A measurement of the station within
// [FromUtc, ToUtc] is corrected by subtracting OffsetMs; where several rows
// of a station hold its time, the one with the latest FromUtc applies (the
// later row of the file on a tie).
struct CalibrationRow {
  std::string Station;
  long double OffsetMs = 0;
  long double SigmaMs = 0;  // 1-sigma, 0 or above (0: the station the others were measured against)
  long double HeightKm = std::numeric_limits<long double>::quiet_NaN();       // NaN where none
  long double HeightSigmaKm = std::numeric_limits<long double>::quiet_NaN();  // NaN: the height was given, not fitted
  long double FromUtc = 0, ToUtc = 0;  // UTC seconds since 1970, FromUtc <= ToUtc
  std::string References;              // the reference sounders' names, comma-separated
};

constexpr const char* kCalibrationColumns =
    "station,offset_ms,sigma_ms,height_km,height_sigma_km,from_utc,to_utc,references";

struct CalibrationFile {
  std::vector<CalibrationRow> Rows;
  std::vector<RowProblem> Problems;
  bool HeldWhole = true;
};

// Reads calibration.csv. A row is bad when its station is empty, the offset
// is not a finite number, sigma is not 0 or above, a height given is not
// above 0, a height sigma given is below 0, a time does not read
// (ParseUtcText) or to_utc lies before from_utc.
CalibrationFile ParseCalibration(std::string_view text, const std::string& fileName);
CalibrationFile ReadCalibration(const std::string& path);

// The rows as text (offsets and sigmas to 1e-6 ms, heights to 0.001 km, times
// with 3 decimals; an unknown height or height sigma empty), and written
// whole as WriteSounders writes.
std::string CalibrationText(const std::vector<CalibrationRow>& rows);
void WriteCalibration(const std::string& path, const std::vector<CalibrationRow>& rows);

}  // namespace skylarcs

namespace skylarcs {

// ---- The stations' clocks ----------------------------------------------------

// A receiving station whose clock is off by a known amount: its detections'
// times are OffsetS late (a clock that runs slow; negative: early, a fast
// one), and are taken OffsetS earlier as they are imported.
struct ClockRow {
  std::string Station;      // UTF-8, as the night's files write names
  long double OffsetS = 0;  // seconds
  std::string Notes;        // how the offset was found; free text
  // The fields of the file's further columns, by column name: kept, never read.
  std::vector<std::pair<std::string, std::string>> Extra = {};
};

constexpr const char* kClockColumns = "station,offset_s,notes";

struct ClockFile {
  std::vector<ClockRow> Rows;
  std::vector<RowProblem> Problems;
  bool HeldWhole = true;
};

// The most a clock may be off and still be corrected, seconds: a day.
constexpr long double kMostClockOffsetS = 86400;

// Reads clocks.csv. A row is bad when its station is empty or named in an
// earlier row (letter case ignored, as the station table matches names), or
// its offset is not a number within kMostClockOffsetS of 0.
ClockFile ParseClocks(std::string_view text, const std::string& fileName);
ClockFile ReadClocks(const std::string& path);

// The rows as text (offsets to 1e-6 s), and written whole as WriteSounders
// writes.
std::string ClocksText(const std::vector<ClockRow>& rows);
void WriteClocks(const std::string& path, const std::vector<ClockRow>& rows);

// The offset of a station's clock, 0 where the rows name none.
long double ClockOffsetOf(const std::vector<ClockRow>& clocks, std::string_view station);
// Puts `row` in place of the row of its station, or after the others.
void SetClockOffset(std::vector<ClockRow>& clocks, ClockRow row);

}  // namespace skylarcs
