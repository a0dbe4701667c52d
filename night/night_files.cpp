#include "night/night_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "geometry/angles.h"
#include "platform/file_replacer.h"
#include "platform/io_error.h"
#include "platform/text_encoding.h"
#include "platform/text_file.h"
#include "tables/station_table.h"

namespace skylarcs {

// ---- Times -------------------------------------------------------------------

namespace {

constexpr long long kSecondsPerDay = 86400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (the era arithmetic of H. Hinnant, "chrono-Compatible Low-Level Date
// Algorithms").
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

bool LeapYear(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(long long y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// The first 9999-12-31T23:59:59 and the last 0001-01-01 second.
const long long kFirstSecond = DaysFromCivil(1, 1, 1) * kSecondsPerDay;
const long long kEndSecond = DaysFromCivil(10000, 1, 1) * kSecondsPerDay;

// Reads exactly `count` digits at `pos`.
bool Digits(std::string_view text, std::size_t& pos, int count, unsigned& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  pos += count;
  return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::string UtcText(long double seconds, int decimals) {
  if (!std::isfinite(seconds) || decimals < 0 || decimals > 9) return "";
  long double whole = std::floor(seconds);
  if (whole < kFirstSecond || whole >= kEndSecond) return "";
  long long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  long long fraction = std::llround((seconds - whole) * scale);
  if (fraction >= scale) {
    fraction -= scale;
    whole += 1;
    // The last moment of year 9999 stays in it rather than leave the range.
    if (whole >= kEndSecond) {
      whole -= 1;
      fraction = scale - 1;
    }
  }
  const long long total = static_cast<long long>(whole);
  long long days = total / kSecondsPerDay;
  long long rest = total % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  long long y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", y, m, d, rest / 3600,
                        rest / 60 % 60, rest % 60);
  std::string text(buffer, static_cast<std::size_t>(n));
  if (decimals > 0) {
    n = std::snprintf(buffer, sizeof buffer, ".%0*lld", decimals, fraction);
    text.append(buffer, static_cast<std::size_t>(n));
  }
  text += 'Z';
  return text;
}

bool ParseUtcText(std::string_view text, long double& seconds) {
  std::size_t pos = 0;
  unsigned year, month, day, hour, minute, second;
  if (!Digits(text, pos, 4, year) || !Expect(text, pos, '-') || !Digits(text, pos, 2, month) ||
      !Expect(text, pos, '-') || !Digits(text, pos, 2, day))
    return false;
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')) return false;
  ++pos;
  if (!Digits(text, pos, 2, hour) || !Expect(text, pos, ':') || !Digits(text, pos, 2, minute) ||
      !Expect(text, pos, ':') || !Digits(text, pos, 2, second))
    return false;
  long double fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    long double place = 0.1L;
    const std::size_t first = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      fraction += (text[pos] - '0') * place;
      place /= 10;
      ++pos;
    }
    if (pos == first) return false;
  }
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) ++pos;
  if (pos != text.size()) return false;
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return false;
  const long long whole = DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600LL + minute * 60LL + second;
  seconds = static_cast<long double>(whole) + fraction;
  return true;
}

std::string RowProblem::Text() const {
  if (Line <= 0) return File + ": " + What;
  return File + ":" + std::to_string(Line) + ": " + What;
}

// ---- CSV ---------------------------------------------------------------------

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Splits one line into fields at `separator`; a field that starts with a
// double quote runs to the next lone one, "" standing for a quote inside.
// False, with `error` set, for a quote left open or text after a closing one.
bool SplitFields(std::string_view line, char separator, std::vector<std::string>& fields, std::string& error) {
  fields.clear();
  std::size_t pos = 0;
  while (true) {
    std::string field;
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos < line.size() && line[pos] == '"') {
      ++pos;
      bool closed = false;
      while (pos < line.size()) {
        if (line[pos] == '"') {
          if (pos + 1 < line.size() && line[pos + 1] == '"') {
            field += '"';
            pos += 2;
            continue;
          }
          ++pos;
          closed = true;
          break;
        }
        field += line[pos++];
      }
      if (!closed) {
        error = "a quote is not closed";
        return false;
      }
      while (pos < line.size() && line[pos] == ' ') ++pos;
      if (pos < line.size() && line[pos] != separator) {
        error = "text after a closing quote";
        return false;
      }
    } else {
      const std::size_t end = std::min(line.find(separator, pos), line.size());
      field = std::string(Trim(line.substr(pos, end - pos)));
      pos = end;
    }
    fields.push_back(std::move(field));
    if (pos >= line.size()) return true;
    ++pos;  // the separator
  }
}

}  // namespace

std::string CsvField(std::string_view text) {
  const bool quote = text.find_first_of(",\"\t\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return std::string(text);
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

std::string DecimalText(long double value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // to_chars, unlike printf, never takes the C library's decimal comma.
  char buffer[128];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) {
    const auto [e, c] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return c == std::errc() ? std::string(buffer, e) : std::string();
  }
  std::string text(buffer, end);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

namespace {

// A number with a full stop as its decimal mark, whatever the locale: an
// optional sign, digits, a fraction, an exponent; finite only.
bool ReadNumber(std::string_view text, long double& value) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  // from_chars also takes "inf", "nan" and hexadecimal digits after a prefix-free form: only decimals here.
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  long double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// The shortest text that reads back as the same long double.
std::string NumberText(long double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// Walks a text's lines (ended by CR LF, LF or CR), numbering them from 1.
template <typename LineFn>
void ForEachLine(std::string_view text, LineFn&& fn) {
  long number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", pos);
    if (!fn(++number, text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos))) return;
    if (end == std::string_view::npos) return;
    pos = end + 1;
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
}

// A CSV table under its header line: finds the named columns, then checks and
// splits each further line. The columns from `required` on may be missing
// from the header (their fields then read as empty).
class CsvReader {
 public:
  CsvReader(std::string fileName, std::vector<std::string> columns, std::vector<RowProblem>& problems,
            std::size_t required = static_cast<std::size_t>(-1))
      : fileName_(std::move(fileName)), columns_(std::move(columns)), problems_(problems),
        required_(std::min(required, columns_.size())) {}

  // Feeds one line; true (with Field() ready) for a data row to be read.
  bool Line(long number, std::string_view line) {
    if (number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);  // a UTF-8 byte-order mark
    if (Trim(line).empty()) return false;
    if (!haveHeader_) {
      Header(number, line);
      return false;
    }
    if (!headerOk_) return false;
    std::string error;
    if (!SplitFields(line, separator_, fields_, error)) {
      Problem(number, error);
      return false;
    }
    return true;
  }

  // The field of the i-th named column ("" where the row is short).
  const std::string& Field(std::size_t i) const {
    static const std::string kEmpty;
    const int index = index_[i];
    return index >= 0 && index < static_cast<int>(fields_.size()) ? fields_[static_cast<std::size_t>(index)] : kEmpty;
  }
  const std::string& Name(std::size_t i) const { return columns_[i]; }

  void Problem(long number, std::string what) {
    problems_.push_back({fileName_, number, std::move(what)});
    whole_ = false;
  }
  // A problem with a named column: "<column>: <what>".
  void FieldProblem(long number, std::size_t i, const std::string& what) { Problem(number, Name(i) + ": " + what); }

  // After the last line: a text without a header is a problem of its own,
  // and one without a single byte says so (a detector file left empty).
  void Finish(bool emptyText = false) {
    if (!haveHeader_) Problem(0, emptyText ? "the file is empty" : "no header line");
  }
  bool HeldWhole() const { return whole_; }

 private:
  void Header(long number, std::string_view line) {
    haveHeader_ = true;
    separator_ = line.find('\t') != std::string_view::npos ? '\t' : ',';
    std::string error;
    std::vector<std::string> names;
    if (!SplitFields(line, separator_, names, error)) {
      Problem(number, "header: " + error);
      return;
    }
    index_.assign(columns_.size(), -1);
    std::string missing;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      for (std::size_t n = 0; n < names.size(); ++n)
        if (SameTextIgnoringCase(names[n], columns_[c])) {
          index_[c] = static_cast<int>(n);
          break;
        }
      if (index_[c] < 0 && c < required_) missing += (missing.empty() ? "" : ", ") + columns_[c];
    }
    if (!missing.empty()) {
      Problem(number, "the header lacks the columns " + missing + "; nothing read");
      return;
    }
    headerOk_ = true;
  }

  std::string fileName_;
  std::vector<std::string> columns_;
  std::vector<RowProblem>& problems_;
  std::size_t required_;
  std::vector<int> index_;
  std::vector<std::string> fields_;
  char separator_ = ',';
  bool haveHeader_ = false;
  bool headerOk_ = false;
  bool whole_ = true;
};

std::vector<std::string> ColumnNames(std::string_view list) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos <= list.size()) {
    const std::size_t end = std::min(list.find(',', pos), list.size());
    names.emplace_back(list.substr(pos, end - pos));
    pos = end + 1;
  }
  return names;
}

std::string NotANumber(const std::string& text) { return "'" + text + "' is not a number"; }

// A numeric field of a row into `value`, or a problem reported; an empty
// field leaves `value` as it is where mayBeEmpty.
bool NumberField(CsvReader& csv, long number, std::size_t column, long double& value, bool mayBeEmpty) {
  const std::string& field = csv.Field(column);
  if (mayBeEmpty && field.empty()) return true;
  if (ReadNumber(field, value)) return true;
  csv.FieldProblem(number, column, field.empty() ? "empty" : NotANumber(field));
  return false;
}

// Reads a whole file as text, `whole` false where a line was cut or held a
// NUL byte; throws EInOutError.
std::string ReadWholeText(const std::string& path, bool& whole) {
  TextReader reader(path);
  std::string text;
  std::string line;
  // Lines of any length: a catalogue or a log holds no line over this limit
  // unless it is not one, and such a line is then reported as bad.
  constexpr std::size_t kLineLimit = 1 << 16;
  while (!reader.Eof()) {
    text += reader.ReadLine(kLineLimit);
    text += '\n';
  }
  whole = reader.HeldWhole();
  reader.Close();
  return text;
}

// A table's rows, each good one passed to `row` with the file being filled.
template <typename File, typename RowFn>
File ParseRows(std::string_view text, const std::string& fileName, const char* columns, RowFn&& row,
               std::size_t required = static_cast<std::size_t>(-1)) {
  File file;
  CsvReader csv(fileName, ColumnNames(columns), file.Problems, required);
  ForEachLine(text, [&](long number, std::string_view line) {
    if (csv.Line(number, line)) row(file, csv, number);
    return true;
  });
  csv.Finish();
  file.HeldWhole = csv.HeldWhole();
  return file;
}

// A file read whole and parsed; not held whole where a line was cut or held a NUL.
template <typename File>
File ReadFile(const std::string& path, File (*parse)(std::string_view, const std::string&)) {
  bool whole = true;
  File file = parse(ReadWholeText(path, whole), path);
  file.HeldWhole = file.HeldWhole && whole;
  return file;
}

void WriteWholeText(const std::string& path, const std::string& text) {
  FileReplacer file(path);
  file.Write(text.data(), text.size());
  file.Commit();
}

constexpr const char* kLineEnd = "\r\n";

}  // namespace

// ---- The sounder catalogue ---------------------------------------------------

SounderFile ParseSounders(std::string_view text, const std::string& fileName) {
  enum { kName, kRate, kPeriod, kChirpTime, kLat, kLon, kOffset };
  return ParseRows<SounderFile>(text, fileName, kSounderColumns, [&](SounderFile& file, CsvReader& csv, long number) {
    Sounder s;
    s.Name = csv.Field(kName);
    if (s.Name.empty()) {
      csv.FieldProblem(number, kName, "empty");
      return;
    }
    if (FindSounder(file.Sounders, s.Name)) {
      csv.FieldProblem(number, kName, "'" + s.Name + "' is named twice");
      return;
    }
    auto numberOf = [&](int column, long double& value, bool mayBeEmpty) {
      return NumberField(csv, number, static_cast<std::size_t>(column), value, mayBeEmpty);
    };
    long double lat = 0, lon = 0;
    if (!numberOf(kRate, s.ChirpRateKhzS, false) || !numberOf(kPeriod, s.PeriodS, false) ||
        !numberOf(kChirpTime, s.ChirpTimeS, false) || !numberOf(kOffset, s.StartOffsetMs, true) ||
        !numberOf(kLat, lat, true) || !numberOf(kLon, lon, true))
      return;
    if (!(s.ChirpRateKhzS > 0)) {
      csv.FieldProblem(number, kRate, "must be above 0");
      return;
    }
    if (!(s.PeriodS > 0.140L)) {
      csv.FieldProblem(number, kPeriod, "must be above the 140 ms in which a sweep is heard");
      return;
    }
    const bool hasLat = !csv.Field(kLat).empty(), hasLon = !csv.Field(kLon).empty();
    if (hasLat != hasLon) {
      csv.Problem(number, "lat and lon: give both or neither");
      return;
    }
    if (hasLat) {
      if (lat < -90 || lat > 90) {
        csv.FieldProblem(number, kLat, "must lie within -90 to 90 degrees");
        return;
      }
      if (lon < -180 || lon > 180) {
        csv.FieldProblem(number, kLon, "must lie within -180 to 180 degrees");
        return;
      }
      s.Position = GeoPoint{DegToRad(lat), DegToRad(lon)};
    }
    file.Sounders.push_back(std::move(s));
  });
}

SounderFile ReadSounders(const std::string& path) { return ReadFile<SounderFile>(path, ParseSounders); }

std::string SoundersText(const std::vector<Sounder>& sounders) {
  std::string text = std::string(kSounderColumns) + kLineEnd;
  for (const Sounder& s : sounders) {
    text += CsvField(s.Name);
    text += ',' + NumberText(s.ChirpRateKhzS) + ',' + NumberText(s.PeriodS) + ',' + NumberText(s.ChirpTimeS);
    if (s.Position)
      text += ',' + DecimalText(RadToDeg(s.Position->Lat), 9) + ',' + DecimalText(RadToDeg(s.Position->Lon), 9);
    else
      text += ",,";
    text += ',' + NumberText(s.StartOffsetMs) + kLineEnd;
  }
  return text;
}

void WriteSounders(const std::string& path, const std::vector<Sounder>& sounders) {
  WriteWholeText(path, SoundersText(sounders));
}

const Sounder* FindSounder(const std::vector<Sounder>& sounders, std::string_view name) {
  for (const Sounder& s : sounders)
    if (SameNameIgnoringCase(s.Name, name)) return &s;
  return nullptr;
}

// ---- The measurement log ---------------------------------------------------

MeasurementFile ParseMeasurements(std::string_view text, const std::string& fileName) {
  enum { kTime, kSounder, kStation, kDelay, kSigma, kSnr, kSource, kFrequency };
  return ParseRows<MeasurementFile>(text, fileName, kMeasurementColumns, [&](MeasurementFile& file, CsvReader& csv, long number) {
    Measurement m;
    if (!ParseUtcText(csv.Field(kTime), m.TimeUtc)) {
      csv.FieldProblem(number, kTime, "'" + csv.Field(kTime) + "' is not a UTC time such as 2026-12-15T21:05:00.0016Z");
      return;
    }
    m.Sounder = csv.Field(kSounder);
    m.Station = csv.Field(kStation);
    if (m.Sounder.empty()) {
      csv.FieldProblem(number, kSounder, "empty");
      return;
    }
    if (m.Station.empty()) {
      csv.FieldProblem(number, kStation, "empty");
      return;
    }
    if (!ReadNumber(csv.Field(kDelay), m.DelayMs)) {
      csv.FieldProblem(number, kDelay, csv.Field(kDelay).empty() ? "empty" : NotANumber(csv.Field(kDelay)));
      return;
    }
    if (!csv.Field(kSigma).empty()) {
      if (!ReadNumber(csv.Field(kSigma), m.SigmaMs)) {
        csv.FieldProblem(number, kSigma, NotANumber(csv.Field(kSigma)));
        return;
      }
      if (!(m.SigmaMs > 0)) {
        csv.FieldProblem(number, kSigma, "must be above 0");
        return;
      }
    }
    if (!csv.Field(kSnr).empty() && !ReadNumber(csv.Field(kSnr), m.SnrDb)) {
      csv.FieldProblem(number, kSnr, NotANumber(csv.Field(kSnr)));
      return;
    }
    if (!csv.Field(kFrequency).empty()) {
      if (!ReadNumber(csv.Field(kFrequency), m.FrequencyMhz)) {
        csv.FieldProblem(number, kFrequency, NotANumber(csv.Field(kFrequency)));
        return;
      }
      if (!(m.FrequencyMhz > 0)) {
        csv.FieldProblem(number, kFrequency, "must be above 0");
        return;
      }
    }
    m.Source = csv.Field(kSource).empty() ? "typed" : csv.Field(kSource);
    file.Measurements.push_back(std::move(m));
  }, kFrequency);
}

MeasurementFile ReadMeasurements(const std::string& path) {
  return ReadFile<MeasurementFile>(path, ParseMeasurements);
}

std::string MeasurementsText(const std::vector<Measurement>& measurements) {
  std::string text = std::string(kMeasurementColumns) + kLineEnd;
  for (const Measurement& m : measurements) {
    text += UtcText(m.TimeUtc, 7) + ',' + CsvField(m.Sounder) + ',' + CsvField(m.Station) + ',' +
            DecimalText(m.DelayMs, 6) + ',' + NumberText(m.SigmaMs) + ',' +
            (std::isnan(m.SnrDb) ? std::string() : DecimalText(m.SnrDb, 2)) + ',' + CsvField(m.Source) + ',' +
            (std::isnan(m.FrequencyMhz) ? std::string() : DecimalText(m.FrequencyMhz, 6)) + kLineEnd;
  }
  return text;
}

void WriteMeasurements(const std::string& path, const std::vector<Measurement>& measurements) {
  WriteWholeText(path, MeasurementsText(measurements));
}

// ---- Detections -------------------------------------------------------------

namespace {

// One line of a detections CSV through `csv`, to `sink` when good.
void DetectionLine(CsvReader& csv, long number, std::string_view line, const DetectionSink& sink) {
  if (!csv.Line(number, line)) return;
  enum { kStation, kTime, kRate, kSnr, kF0 };
  Detection d;
  d.Station = csv.Field(kStation);
  if (d.Station.empty()) {
    csv.FieldProblem(number, kStation, "empty");
    return;
  }
  const std::string& time = csv.Field(kTime);
  if (!ReadNumber(time, d.ChirpTime) && !ParseUtcText(time, d.ChirpTime)) {
    csv.FieldProblem(number, kTime, time.empty() ? "empty" : "'" + time + "' is neither seconds since 1970 nor a UTC time");
    return;
  }
  if (!ReadNumber(csv.Field(kRate), d.ChirpRateHzS)) {
    csv.FieldProblem(number, kRate, csv.Field(kRate).empty() ? "empty" : NotANumber(csv.Field(kRate)));
    return;
  }
  if (!csv.Field(kSnr).empty() && !ReadNumber(csv.Field(kSnr), d.SnrDb)) {
    csv.FieldProblem(number, kSnr, NotANumber(csv.Field(kSnr)));
    return;
  }
  if (!csv.Field(kF0).empty() && !ReadNumber(csv.Field(kF0), d.F0Hz)) {
    csv.FieldProblem(number, kF0, NotANumber(csv.Field(kF0)));
    return;
  }
  sink(d);
}

// The detections' columns, the optional one last.
CsvReader DetectionReader(const std::string& fileName, std::vector<RowProblem>& problems) {
  std::vector<std::string> columns = ColumnNames(kDetectionColumns);
  const std::size_t required = columns.size();
  columns.emplace_back(kDetectionFrequencyColumn);
  return CsvReader(fileName, std::move(columns), problems, required);
}

}  // namespace

bool ParseDetectionsCsv(std::string_view text, const std::string& fileName, const DetectionSink& sink,
                        std::vector<RowProblem>& problems) {
  CsvReader csv = DetectionReader(fileName, problems);
  ForEachLine(text, [&](long number, std::string_view line) {
    DetectionLine(csv, number, line, sink);
    return true;
  });
  csv.Finish(text.empty());
  return csv.HeldWhole();
}

bool ReadDetectionsCsv(const std::string& path, const DetectionSink& sink, std::vector<RowProblem>& problems) {
  TextReader reader(path);
  CsvReader csv = DetectionReader(path, problems);
  constexpr std::size_t kLineLimit = 4096;
  long number = 0;
  std::string line;
  while (!reader.Eof()) {
    const bool wasWhole = reader.HeldWhole();
    line = reader.ReadLine(kLineLimit);
    ++number;
    if (wasWhole && !reader.HeldWhole()) {
      csv.Problem(number, "longer than 4096 characters or holds a NUL byte");
      continue;
    }
    DetectionLine(csv, number, line, sink);
  }
  reader.Close();
  csv.Finish(number == 0);
  return csv.HeldWhole();
}

}  // namespace skylarcs

// ---- The calibration file ----------------------------------------------------

namespace skylarcs {

CalibrationFile ParseCalibration(std::string_view text, const std::string& fileName) {
  enum { kStation, kOffset, kSigma, kHeight, kHeightSigma, kFrom, kTo, kReferences };
  return ParseRows<CalibrationFile>(text, fileName, kCalibrationColumns, [&](CalibrationFile& file, CsvReader& csv, long number) {
    CalibrationRow row;
    row.Station = csv.Field(kStation);
    if (row.Station.empty()) {
      csv.FieldProblem(number, kStation, "empty");
      return;
    }
    auto numberOf = [&](int column, long double& value, bool mayBeEmpty) {
      return NumberField(csv, number, static_cast<std::size_t>(column), value, mayBeEmpty);
    };
    if (!numberOf(kOffset, row.OffsetMs, false) || !numberOf(kSigma, row.SigmaMs, false) ||
        !numberOf(kHeight, row.HeightKm, true) || !numberOf(kHeightSigma, row.HeightSigmaKm, true))
      return;
    if (row.SigmaMs < 0) {
      csv.FieldProblem(number, kSigma, "must be 0 or above");
      return;
    }
    if (!std::isnan(row.HeightKm) && !(row.HeightKm > 0)) {
      csv.FieldProblem(number, kHeight, "must be above 0");
      return;
    }
    if (row.HeightSigmaKm < 0) {
      csv.FieldProblem(number, kHeightSigma, "must be 0 or above");
      return;
    }
    for (const auto& [column, value] : {std::pair{kFrom, &row.FromUtc}, std::pair{kTo, &row.ToUtc}})
      if (!ParseUtcText(csv.Field(column), *value)) {
        csv.FieldProblem(number, column, "'" + csv.Field(column) + "' is not a UTC time such as 2026-12-15T21:05:00Z");
        return;
      }
    if (row.ToUtc < row.FromUtc) {
      csv.FieldProblem(number, kTo, "lies before from_utc");
      return;
    }
    row.References = csv.Field(kReferences);
    file.Rows.push_back(std::move(row));
  });
}

CalibrationFile ReadCalibration(const std::string& path) { return ReadFile<CalibrationFile>(path, ParseCalibration); }

std::string CalibrationText(const std::vector<CalibrationRow>& rows) {
  std::string text = std::string(kCalibrationColumns) + kLineEnd;
  auto optional = [](long double value, int decimals) {
    return std::isnan(value) ? std::string() : DecimalText(value, decimals);
  };
  for (const CalibrationRow& r : rows)
    text += CsvField(r.Station) + ',' + DecimalText(r.OffsetMs, 6) + ',' + DecimalText(r.SigmaMs, 6) + ',' +
            optional(r.HeightKm, 3) + ',' + optional(r.HeightSigmaKm, 3) + ',' + UtcText(r.FromUtc, 3) + ',' +
            UtcText(r.ToUtc, 3) + ',' + CsvField(r.References) + kLineEnd;
  return text;
}

void WriteCalibration(const std::string& path, const std::vector<CalibrationRow>& rows) {
  WriteWholeText(path, CalibrationText(rows));
}

}  // namespace skylarcs
