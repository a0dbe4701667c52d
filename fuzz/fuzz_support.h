// What the fuzz targets share: a folder of their own for the data files, and
// the reading of an input's leading settings.
//
// An input is made of its leading settings, where the target has any, and
// then of one or more sections separated by the byte 0x1D (the group
// separator), each the content of one file or field. A first byte ','
// selects the comma as the decimal mark, anything else the full stop.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/number_text.h"
#include "platform/program_files.h"
#include "tables/line_table.h"
#include "tables/position_line.h"
#include "tests/support/temp_folder.h"

namespace skylarcs::fuzzing {

// Stops the run with a message; libFuzzer keeps the input that led here.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

inline void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}
inline void Check(bool condition, const std::string& what) {
  if (!condition) Fail(what);
}

// A folder of this process's own, made at the first call and removed at exit.
// ProgramDir points at it. In memory where the machine has /dev/shm: every
// file write ends in an fsync.
inline const testing::TempFolder& FuzzFolder() {
  static const testing::TempFolder folder([] {
    std::error_code ignored;
    return std::filesystem::is_directory("/dev/shm", ignored) ? std::filesystem::path("/dev/shm")
                                                               : std::filesystem::temp_directory_path();
  }());
  ProgramDir = folder.Dir();
  return folder;
}

inline std::string FuzzFile(const std::string& name) { return FuzzFolder().File(name); }
inline void WriteFuzzFile(const std::string& name, std::string_view bytes) { FuzzFolder().Write(name, bytes); }
inline std::string ReadFuzzFile(const std::string& name) { return FuzzFolder().Read(name); }

// A line limit that keeps lines whole.
constexpr std::size_t kWhole = static_cast<std::size_t>(-1);

// The lines of a file as the conventions read them: a 0x1A byte ends the
// file; a line ends at CR, at LF, or at CR LF (one line end); each line is cut
// to `limit`.
inline std::vector<std::string> ModelLines(std::string_view bytes, std::size_t limit) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::string line;
    while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n') {
      if (line.size() < limit) line.push_back(bytes[i]);
      ++i;
    }
    if (i < bytes.size()) {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      ++i;
    }
    lines.push_back(line);
  }
  return lines;
}

// Whether a reader that takes the first `count` lines of a file cut to
// `limit`, and after them keeps whole lines up to `extraLimit` bytes (two for
// each line end), holds all of the file's text: no NUL byte, nothing after a
// 0x1A byte, no line cut.
inline bool ModelHeldWhole(std::string_view bytes, std::size_t count, std::size_t limit, std::size_t extraLimit) {
  const std::size_t end = bytes.find('\x1A');
  if (end != std::string_view::npos && end + 1 < bytes.size()) return false;
  if (bytes.substr(0, end).find('\0') != std::string_view::npos) return false;
  const std::vector<std::string> lines = ModelLines(bytes, kWhole);
  std::size_t extra = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k < count && lines[k].size() > limit) return false;
    if (k >= count) extra += lines[k].size() + 2;
  }
  return extra <= extraLimit;
}

// Takes settings off the front of an input; past its end every value is 0.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }

  // The decimal mark: ',' for a comma, anything else a full stop.
  char DecimalMark() { return Byte() == ',' ? ',' : '.'; }

  // Any finite long double, the whole range: a double's mantissa and sign
  // scaled by a 16-bit power of two, 10 bytes. Non-finite results give 0.
  long double FiniteLongDouble() {
    double mantissa = 0;
    char bytes[sizeof mantissa] = {};
    for (char& b : bytes) b = static_cast<char>(Byte());
    std::memcpy(&mantissa, bytes, sizeof mantissa);
    const int exponent = static_cast<std::int16_t>(Byte() | (Byte() << 8));
    if (!std::isfinite(mantissa)) return 0;
    const long double value = std::ldexp(static_cast<long double>(std::frexp(mantissa, &scratch_)), exponent);
    return std::isfinite(value) ? value : 0;
  }

  // A real for the model's inputs: a small fixed-point value, a whole number,
  // any finite long double, or a double's raw bits. Those bits give
  // infinities and NaN only with anyDouble; otherwise such a double reads as 0.
  long double Real(bool anyDouble = true) {
    switch (Byte() % 4) {
      case 0: return static_cast<std::int16_t>(Byte() | (Byte() << 8)) / 1000.0L;
      case 1: {
        double d = 0;
        char bytes[sizeof d];
        for (char& b : bytes) b = static_cast<char>(Byte());
        std::memcpy(&d, bytes, sizeof d);
        return std::isfinite(d) || anyDouble ? d : 0;
      }
      case 2: return FiniteLongDouble();
      default: return static_cast<std::int16_t>(Byte() | (Byte() << 8));
    }
  }

  // One position-line record: a byte of flags (bit 0 a near station, bit 1 a
  // far one, bits 2 and 3 their long paths, the rest the colour), then the
  // near end, the far end, the delay and the half-width, each a Real.
  PositionLine Line(bool anyDouble = true) {
    PositionLine line{};
    const std::uint8_t f = Byte();
    line.Near = {Real(anyDouble), Real(anyDouble), Real(anyDouble), (f & 4) != 0};
    line.Far = {Real(anyDouble), Real(anyDouble), Real(anyDouble), (f & 8) != 0};
    line.Delay = Real(anyDouble);
    line.HalfWidth = Real(anyDouble);
    line.Colour = ColourValues[(f >> 4) % ColourValues.size()];
    if (!(f & 1)) line.Near.Lat = NoStation;
    if (!(f & 2)) line.Far.Lat = NoStation;
    return line;
  }

  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
  int scratch_ = 0;
};

// The input's sections, split at 0x1D bytes; exactly `count` of them, the
// last one holding everything after the last separator it took.
inline std::vector<std::string_view> Sections(std::string_view data, std::size_t count) {
  std::vector<std::string_view> sections;
  while (sections.size() + 1 < count) {
    const std::size_t end = data.find('\x1D');
    sections.push_back(data.substr(0, end));
    data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
  }
  sections.push_back(data);
  return sections;
}

}  // namespace skylarcs::fuzzing
