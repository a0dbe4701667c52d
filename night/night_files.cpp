#include "night/night_files.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <map>

#include "geometry/angles.h"
#include "platform/decimal_text.h"
#include "platform/file_access.h"
#include "platform/file_replacer.h"
#include "platform/io_error.h"
#include "platform/task_team.h"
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

namespace {

// Appends `value` (0 or more) with exactly `width` digits, or more where it
// needs them.
void AppendDigits(std::string& out, long long value, int width) {
  char digits[24];
  char* p = digits + sizeof digits;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
    --width;
  } while (value > 0 || width > 0);
  out.append(p, digits + sizeof digits);
}

// Appends two digits of `value` (0 to 99).
void AppendTwoDigits(std::string& out, long long value) {
  const char digits[2] = {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
  out.append(digits, 2);
}

// UtcText appended to `out` (nothing where UtcText gives "").
void AppendUtcText(std::string& out, long double seconds, int decimals) {
  if (!std::isfinite(seconds) || decimals < 0 || decimals > 9) return;
  long double whole = std::floor(seconds);
  if (whole < kFirstSecond || whole >= kEndSecond) return;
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
  // The date of the last time written on this thread: a log's rows come
  // seconds apart, days on end.
  thread_local long long lastDays = std::numeric_limits<long long>::min();
  thread_local std::string lastDate;
  if (days != lastDays) {
    long long y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    lastDate.clear();
    AppendDigits(lastDate, y, 4);
    lastDate += '-';
    AppendTwoDigits(lastDate, m);
    lastDate += '-';
    AppendTwoDigits(lastDate, d);
    lastDate += 'T';
    lastDays = days;
  }
  out += lastDate;
  const long long hour = rest / 3600, minute = rest / 60 % 60, second = rest % 60;
  const char clock[8] = {static_cast<char>('0' + hour / 10),   static_cast<char>('0' + hour % 10),   ':',
                         static_cast<char>('0' + minute / 10), static_cast<char>('0' + minute % 10), ':',
                         static_cast<char>('0' + second / 10), static_cast<char>('0' + second % 10)};
  out.append(clock, sizeof clock);
  if (decimals > 0) {
    out += '.';
    AppendDigits(out, fraction, decimals);
  }
  out += 'Z';
}

}  // namespace

std::string UtcText(long double seconds, int decimals) {
  std::string text;
  AppendUtcText(text, seconds, decimals);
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
// The strings of `fields` are reused from line to line.
bool SplitFields(std::string_view line, char separator, std::vector<std::string>& fields, std::string& error) {
  std::size_t count = 0;
  auto next = [&]() -> std::string& {
    if (count == fields.size()) fields.emplace_back();
    std::string& field = fields[count++];
    field.clear();
    return field;
  };
  std::size_t pos = 0;
  while (true) {
    std::string& field = next();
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
        fields.resize(count);
        return false;
      }
      while (pos < line.size() && line[pos] == ' ') ++pos;
      if (pos < line.size() && line[pos] != separator) {
        error = "text after a closing quote";
        fields.resize(count);
        return false;
      }
    } else {
      const std::size_t end = std::min(line.find(separator, pos), line.size());
      field.assign(Trim(line.substr(pos, end - pos)));
      pos = end;
    }
    if (pos >= line.size()) {
      fields.resize(count);
      return true;
    }
    ++pos;  // the separator
  }
}

}  // namespace

namespace {

bool NeedsQuotes(std::string_view text) {
  for (char c : text)
    if (c == ',' || c == '"' || c == '\t' || c == '\r' || c == '\n') return true;
  return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

void AppendCsvField(std::string& out, std::string_view text) {
  if (!NeedsQuotes(text)) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// DecimalText appended to `out`.
void AppendDecimalText(std::string& out, long double value, int decimals) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  const std::size_t start = out.size();
  // The same text as to_chars (which, unlike printf, never takes the C
  // library's decimal comma), sooner.
  AppendFixed(out, value, decimals);
  if (out.size() == start) {
    char buffer[128];
    const auto [e, c] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (c == std::errc()) out.append(buffer, e);
    return;
  }
  if (decimals > 0) {  // AppendFixed wrote a point and the decimals: the zeros after the last digit go
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  if (std::string_view(out).substr(start) == "-0") out.replace(start, 2, "0");
}

}  // namespace

std::string CsvField(std::string_view text) {
  std::string field;
  AppendCsvField(field, text);
  return field;
}

std::string DecimalText(long double value, int decimals) {
  std::string text;
  AppendDecimalText(text, value, decimals);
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
  if (!ReadWholeDecimal(text, v) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// ReadNumber into a field of a record (which a long double& cannot name).
template <class Field>
bool ReadNumberInto(std::string_view text, Field& field) {
  long double value = field;
  if (!ReadNumber(text, value)) return false;
  field = value;
  return true;
}

// The shortest text that reads back as the same long double. The last one
// is kept: a log's sigmas are mostly the same, and the library finds a long
// double's shortest text slowly.
void AppendNumberText(std::string& out, long double value) {
  thread_local long double lastValue = std::numeric_limits<long double>::quiet_NaN();
  thread_local bool lastNegative = false;
  thread_local std::string lastText;
  if (!(value == lastValue && std::signbit(value) == lastNegative)) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    lastValue = value;
    lastNegative = std::signbit(value);
    lastText = ec == std::errc() ? std::string(buffer, end) : std::string();
  }
  out += lastText;
}

std::string NumberText(long double value) {
  std::string text;
  AppendNumberText(text, value);
  return text;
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
  // The row's fields of the header's columns that are none of the table's
  // own, by column name, in the header's order ("" where the row is short).
  std::vector<std::pair<std::string, std::string>> ExtraFields() const {
    std::vector<std::pair<std::string, std::string>> extra;
    extra.reserve(extra_.size());
    for (const auto& [name, index] : extra_)
      extra.emplace_back(name, index < fields_.size() ? fields_[index] : std::string());
    return extra;
  }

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
    for (std::size_t n = 0; n < names.size(); ++n)
      if (std::find(index_.begin(), index_.end(), static_cast<int>(n)) == index_.end()) extra_.emplace_back(names[n], n);
    headerOk_ = true;
  }

  std::string fileName_;
  std::vector<std::string> columns_;
  std::vector<RowProblem>& problems_;
  std::size_t required_;
  std::vector<int> index_;
  std::vector<std::pair<std::string, std::size_t>> extra_;  // the header's further columns: name, place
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

// Lines of any length: a catalogue or a log holds no line over this limit
// unless it is not one, and such a line is then reported as bad.
constexpr std::size_t kLineLimit = 1 << 16;

// Reads a whole file as text, `whole` false where a line was cut or held a
// NUL byte; throws EInOutError.
std::string ReadWholeText(const std::string& path, bool& whole) {
  TextReader reader(path);
  std::string text;
  std::string line;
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

namespace {

// The further columns of `rows` (each row's Extra), in the order they first
// appear: a name, and which of a row's fields of that name (a header may
// name a column twice).
using ExtraColumn = std::pair<std::string, std::size_t>;
template <typename Row>
std::vector<ExtraColumn> ExtraColumnNames(const std::vector<Row>& rows) {
  std::vector<ExtraColumn> columns;
  for (const Row& row : rows) {
    std::map<std::string, std::size_t> seen;
    for (const auto& [name, field] : row.Extra) {
      const ExtraColumn column{name, seen[name]++};
      if (std::find(columns.begin(), columns.end(), column) == columns.end()) columns.push_back(column);
    }
  }
  return columns;
}

// The header's further columns, after the file's own.
std::string ExtraHeader(const std::vector<ExtraColumn>& columns) {
  std::string text;
  for (const auto& [name, occurrence] : columns) text += ',' + CsvField(name);
  return text;
}

// A row's fields of those columns ("" where it has none).
template <typename Row>
std::string ExtraFieldsText(const Row& row, const std::vector<ExtraColumn>& columns) {
  std::string text;
  for (const auto& [name, occurrence] : columns) {
    text += ',';
    std::size_t seen = 0;
    for (const auto& [column, field] : row.Extra)
      if (column == name && seen++ == occurrence) {
        text += CsvField(field);
        break;
      }
  }
  return text;
}

// Whether the validity ranges of two rows share a moment.
bool Overlap(const Sounder& a, const Sounder& b) {
  const long double lowest = -std::numeric_limits<long double>::infinity();
  const long double highest = std::numeric_limits<long double>::infinity();
  return a.ValidFrom.value_or(lowest) <= b.ValidTo.value_or(highest) &&
         b.ValidFrom.value_or(lowest) <= a.ValidTo.value_or(highest);
}

// How far apart two times within a period lie, the shorter way round.
long double PhaseDistance(long double a, long double b, long double period) {
  long double d = std::fmod(std::fabs(a - b), period);
  return std::min(d, period - d);
}

}  // namespace

std::size_t SlotCount(const Sounder& sounder) { return 1 + sounder.Slots.size(); }

long double SlotChirpTime(const Sounder& sounder, std::size_t slot) {
  return slot == 0 ? sounder.ChirpTimeS : sounder.Slots[slot - 1];
}

bool ValidAt(const Sounder& sounder, long double utc) {
  return !(sounder.ValidFrom && utc < *sounder.ValidFrom) && !(sounder.ValidTo && utc > *sounder.ValidTo);
}

std::string ValidityText(const std::optional<long double>& utc) {
  if (!utc) return "";
  // The fewest decimals that read back as the same time.
  for (int decimals = 0; decimals < 9; ++decimals) {
    const std::string text = UtcText(*utc, decimals);
    long double back = 0;
    if (ParseUtcText(text, back) && back == *utc) return text;
  }
  return UtcText(*utc, 9);
}

std::string SlotsText(const Sounder& sounder) {
  std::string text;
  for (std::size_t k = 0; k < sounder.Slots.size(); ++k) text += (k ? ";" : "") + NumberText(sounder.Slots[k]);
  return text;
}

SounderFile ParseSounders(std::string_view text, const std::string& fileName) {
  enum { kName, kRate, kPeriod, kChirpTime, kLat, kLon, kOffset, kSlots, kValidFrom, kValidTo, kSource, kNotes };
  return ParseRows<SounderFile>(
      text, fileName, kSounderColumns,
      [&](SounderFile& file, CsvReader& csv, long number) {
        Sounder s;
        s.Name = csv.Field(kName);
        if (s.Name.empty()) {
          csv.FieldProblem(number, kName, "empty");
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
        // The further slots, each a sweep of its own: none may lie within
        // the window of another, or a detection would fit two.
        const std::string& slots = csv.Field(kSlots);
        for (std::size_t pos = 0; !Trim(slots).empty() && pos <= slots.size();) {
          const std::size_t end = std::min(slots.find(';', pos), slots.size());
          const std::string item(Trim(std::string_view(slots).substr(pos, end - pos)));
          long double slot = 0;
          if (!ReadNumber(item, slot)) {
            csv.FieldProblem(number, kSlots, item.empty() ? "an empty slot between two ';'" : NotANumber(item));
            return;
          }
          for (std::size_t other = 0; other < SlotCount(s); ++other)
            if (PhaseDistance(slot, SlotChirpTime(s, other), s.PeriodS) < 0.140L) {
              csv.FieldProblem(number, kSlots,
                               NumberText(slot) + " lies within the 140 ms of the sweep at " +
                                   NumberText(SlotChirpTime(s, other)) + " s");
              return;
            }
          s.Slots.push_back(slot);
          pos = end + 1;
        }
        for (const auto& [column, value] : {std::pair{kValidFrom, &s.ValidFrom}, std::pair{kValidTo, &s.ValidTo}}) {
          if (csv.Field(column).empty()) continue;
          long double utc = 0;
          if (!ParseUtcText(csv.Field(column), utc)) {
            csv.FieldProblem(number, column,
                             "'" + csv.Field(column) + "' is not a UTC time such as 2026-12-15T21:05:00Z");
            return;
          }
          *value = utc;
        }
        if (s.ValidFrom && s.ValidTo && *s.ValidTo < *s.ValidFrom) {
          csv.FieldProblem(number, kValidTo, "lies before valid_from");
          return;
        }
        // A name may come again for another time: the schedule it kept then.
        for (const Sounder& earlier : file.Sounders)
          if (SameNameIgnoringCase(earlier.Name, s.Name) && Overlap(earlier, s)) {
            csv.FieldProblem(number, kName,
                             "'" + s.Name + "' is named twice" +
                                 (earlier.ValidFrom || earlier.ValidTo || s.ValidFrom || s.ValidTo
                                      ? " for times that overlap"
                                      : ""));
            return;
          }
        s.Source = csv.Field(kSource);
        s.Notes = csv.Field(kNotes);
        s.Extra = csv.ExtraFields();
        file.Sounders.push_back(std::move(s));
      },
      kSounderColumnsRequired);
}

SounderFile ReadSounders(const std::string& path) { return ReadFile<SounderFile>(path, ParseSounders); }

std::string SoundersText(const std::vector<Sounder>& sounders) {
  const std::vector<ExtraColumn> extra = ExtraColumnNames(sounders);
  // The columns after start_offset_ms only where a row fills one: a
  // catalogue that uses none of them is written as it always was.
  std::vector<std::string> columns = ColumnNames(kSounderColumns);
  // (Also where a further column bears one of their names: written before
  // it, the catalogue's own column is the one that name finds again.)
  const bool later =
      std::any_of(sounders.begin(), sounders.end(),
                  [](const Sounder& s) {
                    return !s.Slots.empty() || s.ValidFrom || s.ValidTo || !s.Source.empty() || !s.Notes.empty();
                  }) ||
      std::any_of(extra.begin(), extra.end(), [&](const ExtraColumn& e) {
        return std::any_of(columns.begin(), columns.end(),
                           [&](const std::string& c) { return SameTextIgnoringCase(c, e.first); });
      });
  if (!later) columns.resize(kSounderColumnsRequired);
  std::string text;
  for (std::size_t c = 0; c < columns.size(); ++c) text += (c ? "," : "") + columns[c];
  text += ExtraHeader(extra) + kLineEnd;
  for (const Sounder& s : sounders) {
    text += CsvField(s.Name);
    text += ',' + NumberText(s.ChirpRateKhzS) + ',' + NumberText(s.PeriodS) + ',' + NumberText(s.ChirpTimeS);
    if (s.Position)
      text += ',' + DecimalText(RadToDeg(s.Position->Lat), 9) + ',' + DecimalText(RadToDeg(s.Position->Lon), 9);
    else
      text += ",,";
    text += ',' + NumberText(s.StartOffsetMs);
    if (later) {
      text += ',' + SlotsText(s) + ',' + ValidityText(s.ValidFrom) + ',' + ValidityText(s.ValidTo) + ',' + CsvField(s.Source) + ',' +
              CsvField(s.Notes);
    }
    text += ExtraFieldsText(s, extra) + kLineEnd;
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

const Sounder* FindSounderAt(const std::vector<Sounder>& sounders, std::string_view name, long double utc) {
  const Sounder* first = nullptr;
  for (const Sounder& s : sounders)
    if (SameNameIgnoringCase(s.Name, name)) {
      if (ValidAt(s, utc)) return &s;
      if (!first) first = &s;
    }
  return first;
}

// ---- The measurement log ---------------------------------------------------

namespace {

// The last few names of a column and their shared names, so that a row's
// name is looked up in the program's table only when it differs from them:
// a log names a few sounders, stations and files in millions of rows.
class NameCache {
 public:
  SharedName Of(std::string_view text) {
    for (const Entry& entry : entries_)
      if (entry.Text == text) return entry.Name;
    Entry& entry = entries_[next_++ % entries_.size()];
    entry.Text.assign(text);
    entry.Name = SharedName(text);
    return entry.Name;
  }

 private:
  struct Entry {
    std::string Text;
    SharedName Name;
  };
  std::array<Entry, 8> entries_;
  std::size_t next_ = 0;
};

struct LogNames {
  NameCache Sounder, Station, Source;
};

enum LogColumn { kTime, kSounder, kStation, kDelay, kSigma, kSnr, kSource, kFrequency };

// One row of the log, appended to `file` where it reads.
void MeasurementRow(MeasurementFile& file, CsvReader& csv, long number, LogNames& names) {
  Measurement m;
  long double time = 0;
  if (!ParseUtcText(csv.Field(kTime), time)) {
    csv.FieldProblem(number, kTime, "'" + csv.Field(kTime) + "' is not a UTC time such as 2026-12-15T21:05:00.0016Z");
    return;
  }
  m.TimeUtc = time;
  if (csv.Field(kSounder).empty()) {
    csv.FieldProblem(number, kSounder, "empty");
    return;
  }
  if (csv.Field(kStation).empty()) {
    csv.FieldProblem(number, kStation, "empty");
    return;
  }
  m.Sounder = names.Sounder.Of(csv.Field(kSounder));
  m.Station = names.Station.Of(csv.Field(kStation));
  if (!ReadNumberInto(csv.Field(kDelay), m.DelayMs)) {
    csv.FieldProblem(number, kDelay, csv.Field(kDelay).empty() ? "empty" : NotANumber(csv.Field(kDelay)));
    return;
  }
  if (!csv.Field(kSigma).empty()) {
    if (!ReadNumberInto(csv.Field(kSigma), m.SigmaMs)) {
      csv.FieldProblem(number, kSigma, NotANumber(csv.Field(kSigma)));
      return;
    }
    if (!(m.SigmaMs > 0)) {
      csv.FieldProblem(number, kSigma, "must be above 0");
      return;
    }
  }
  if (!csv.Field(kSnr).empty() && !ReadNumberInto(csv.Field(kSnr), m.SnrDb)) {
    csv.FieldProblem(number, kSnr, NotANumber(csv.Field(kSnr)));
    return;
  }
  if (!csv.Field(kFrequency).empty()) {
    if (!ReadNumberInto(csv.Field(kFrequency), m.FrequencyMhz)) {
      csv.FieldProblem(number, kFrequency, NotANumber(csv.Field(kFrequency)));
      return;
    }
    if (!(m.FrequencyMhz > 0)) {
      csv.FieldProblem(number, kFrequency, "must be above 0");
      return;
    }
  }
  m.Source = names.Source.Of(csv.Field(kSource).empty() ? std::string_view("typed") : csv.Field(kSource));
  file.Measurements.push_back(m);
}

// Rows of the log between two calls of a reader's or writer's progress.
constexpr std::size_t kProgressRows = 1 << 16;

}  // namespace

namespace {

// The bytes `c` among `size` at `data`, found with memchr (which the library
// runs on wide registers).
std::size_t CountBytes(const char* data, std::size_t size, char c) {
  std::size_t count = 0;
  const char* const end = data + size;
  for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p))));
       ++p)
    ++count;
  return count;
}

}  // namespace

std::size_t CountTextLines(const std::string& path) {
  try {
    unsigned long long size = 0;
    const int fd = OpenRegularFile(path, size);
    std::vector<char> block(1 << 20);
    std::size_t feeds = 0, returns = 0;
    bool last = false;
    for (;;) {
      const ssize_t n = ::read(fd, block.data(), block.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      feeds += CountBytes(block.data(), static_cast<std::size_t>(n), '\n');
      if (feeds == 0) returns += CountBytes(block.data(), static_cast<std::size_t>(n), '\r');
      last = block[static_cast<std::size_t>(n) - 1] != '\n' && block[static_cast<std::size_t>(n) - 1] != '\r';
    }
    ::close(fd);
    return (feeds ? feeds : returns) + (last ? 1 : 0);
  } catch (const EInOutError&) {
    return 0;
  }
}

MeasurementFile ParseMeasurements(std::string_view text, const std::string& fileName) {
  LogNames names;
  return ParseRows<MeasurementFile>(
      text, fileName, kMeasurementColumns,
      [&](MeasurementFile& file, CsvReader& csv, long number) { MeasurementRow(file, csv, number, names); },
      kFrequency);
}

MeasurementFile ReadMeasurements(const std::string& path) { return ReadMeasurements(path, {}); }

MeasurementFile ReadMeasurements(const std::string& path, const RowProgress& progress) {
  // Counted first, so that the rows take their room once rather than while
  // the vector grows (which would hold old and new at once).
  const std::size_t lines = CountTextLines(path);
  MeasurementFile file;
  file.Measurements.reserve(lines > 0 ? lines - 1 : 0);
  CsvReader csv(path, ColumnNames(kMeasurementColumns), file.Problems, kFrequency);
  LogNames names;
  TextReader reader(path);
  std::string line;
  long number = 0;
  while (!reader.Eof()) {
    reader.ReadLineInto(line, kLineLimit);
    ++number;
    if (csv.Line(number, line)) MeasurementRow(file, csv, number, names);
    if (progress && static_cast<std::size_t>(number) % kProgressRows == 0 &&
        !progress(static_cast<std::size_t>(number), std::max(lines, static_cast<std::size_t>(number)))) {
      file.HeldWhole = false;
      return file;
    }
  }
  reader.Close();
  csv.Finish();
  file.HeldWhole = csv.HeldWhole() && reader.HeldWhole();
  return file;
}

namespace {

// A name as a field, its text kept by handle on this thread (a log names a
// few sounders, stations and files in millions of rows).
void AppendCsvName(std::string& out, const SharedName& name) {
  struct Entry {
    std::uint32_t Handle = 0;
    std::string Field;
  };
  thread_local std::array<Entry, 64> entries;
  Entry& entry = entries[name.Handle() % entries.size()];
  if (entry.Handle != name.Handle() || name.Handle() == 0) {
    entry.Handle = name.Handle();
    entry.Field.clear();
    AppendCsvField(entry.Field, name);
  }
  out += entry.Field;
}

}  // namespace

void AppendMeasurementRow(std::string& out, const Measurement& m) {
  AppendUtcText(out, m.TimeUtc, 7);
  out += ',';
  AppendCsvName(out, m.Sounder);
  out += ',';
  AppendCsvName(out, m.Station);
  out += ',';
  AppendDecimalText(out, m.DelayMs, 6);
  out += ',';
  AppendNumberText(out, m.SigmaMs);
  out += ',';
  if (!std::isnan(m.SnrDb)) AppendDecimalText(out, m.SnrDb, 2);
  out += ',';
  AppendCsvName(out, m.Source);
  out += ',';
  if (!std::isnan(m.FrequencyMhz)) AppendDecimalText(out, m.FrequencyMhz, 6);
  out += kLineEnd;
}

std::string MeasurementsText(const std::vector<Measurement>& measurements) {
  std::string text = std::string(kMeasurementColumns) + kLineEnd;
  for (const Measurement& m : measurements) AppendMeasurementRow(text, m);
  return text;
}

bool WriteMeasurements(const std::string& path, const std::vector<Measurement>& measurements,
                       const RowProgress& progress) {
  FileReplacer file(path);
  const std::string header = std::string(kMeasurementColumns) + kLineEnd;
  file.Write(header.data(), header.size());
  // The rows' text made a round of blocks at a time, the blocks of a round
  // on a few threads at once, and written in order: the text of a log of
  // millions of rows is never held whole, and takes a fraction of the time.
  constexpr std::size_t kBlockRows = 1 << 14;
  TaskTeam team(TaskTeam::HelpersForThisMachine(3));
  const std::size_t perRound = static_cast<std::size_t>(team.Size()) * 2;
  std::vector<std::string> blocks(perRound);
  std::size_t done = 0, sinceProgress = 0;
  while (done < measurements.size()) {
    const std::size_t rows = std::min(measurements.size() - done, kBlockRows * perRound);
    const std::size_t count = (rows + kBlockRows - 1) / kBlockRows;
    team.Run(static_cast<int>(count), [&](int k) {
      // Made in a string of the task's own and then handed over: the
      // strings of `blocks` lie side by side, and threads writing to them
      // at once would fight over their memory.
      std::string text = std::move(blocks[static_cast<std::size_t>(k)]);
      text.clear();
      const std::size_t first = done + static_cast<std::size_t>(k) * kBlockRows;
      const std::size_t last = std::min(first + kBlockRows, done + rows);
      for (std::size_t i = first; i < last; ++i) AppendMeasurementRow(text, measurements[i]);
      blocks[static_cast<std::size_t>(k)] = std::move(text);
    });
    for (std::size_t k = 0; k < count; ++k) file.Write(blocks[k].data(), blocks[k].size());
    done += rows;
    sinceProgress += rows;
    if (progress && sinceProgress >= kProgressRows && done < measurements.size()) {
      sinceProgress = 0;
      if (!progress(done, measurements.size())) return false;
    }
  }
  file.Commit();
  if (progress) progress(measurements.size(), measurements.size());
  return true;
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
    reader.ReadLineInto(line, kLineLimit);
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

// ---- The stations' clocks ----------------------------------------------------

namespace skylarcs {

ClockFile ParseClocks(std::string_view text, const std::string& fileName) {
  enum { kStation, kOffset, kNotes };
  return ParseRows<ClockFile>(
      text, fileName, kClockColumns,
      [&](ClockFile& file, CsvReader& csv, long number) {
        ClockRow row;
        row.Station = csv.Field(kStation);
        if (row.Station.empty()) {
          csv.FieldProblem(number, kStation, "empty");
          return;
        }
        for (const ClockRow& earlier : file.Rows)
          if (SameNameIgnoringCase(earlier.Station, row.Station)) {
            csv.FieldProblem(number, kStation, "'" + row.Station + "' is named twice");
            return;
          }
        if (!NumberField(csv, number, kOffset, row.OffsetS, false)) return;
        if (!(std::fabs(row.OffsetS) <= kMostClockOffsetS)) {
          csv.FieldProblem(number, kOffset, "must lie within a day (86400 s) of 0");
          return;
        }
        row.Notes = csv.Field(kNotes);
        row.Extra = csv.ExtraFields();
        file.Rows.push_back(std::move(row));
      },
      2);
}

ClockFile ReadClocks(const std::string& path) { return ReadFile<ClockFile>(path, ParseClocks); }

std::string ClocksText(const std::vector<ClockRow>& rows) {
  const std::vector<ExtraColumn> extra = ExtraColumnNames(rows);
  std::string text = std::string(kClockColumns) + ExtraHeader(extra) + kLineEnd;
  for (const ClockRow& r : rows)
    text += CsvField(r.Station) + ',' + DecimalText(r.OffsetS, 6) + ',' + CsvField(r.Notes) +
            ExtraFieldsText(r, extra) + kLineEnd;
  return text;
}

void WriteClocks(const std::string& path, const std::vector<ClockRow>& rows) { WriteWholeText(path, ClocksText(rows)); }

long double ClockOffsetOf(const std::vector<ClockRow>& clocks, std::string_view station) {
  for (const ClockRow& row : clocks)
    if (SameNameIgnoringCase(row.Station, station)) return row.OffsetS;
  return 0;
}

void SetClockOffset(std::vector<ClockRow>& clocks, ClockRow row) {
  for (ClockRow& existing : clocks)
    if (SameNameIgnoringCase(existing.Station, row.Station)) {
      existing = std::move(row);
      return;
    }
  clocks.push_back(std::move(row));
}

}  // namespace skylarcs
