// The night's CSV files: the catalogue (ParseSounders), the log
// (ParseMeasurements) and detections (ParseDetectionsCsv, and
// ReadDetectionsCsv on the same bytes as a file).
//
// Input: three sections (fuzz_support.h): sounders.csv, measurements.csv and
// a CSV of detections. No settings byte: these files always use a full stop.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "geometry/constants.h"
#include "night/night_files.h"

namespace skylarcs::fuzzing {
namespace {

long Lines(std::string_view text) {
  long lines = 0;
  for (std::size_t k = 0; k < text.size(); ++k)
    if (text[k] == '\n' || (text[k] == '\r' && (k + 1 == text.size() || text[k + 1] != '\n'))) ++lines;
  return lines + 1;
}

void CheckProblems(const std::vector<RowProblem>& problems, std::string_view text, const char* what) {
  long last = -1;
  for (const RowProblem& p : problems) {
    Check(p.Line >= 0 && p.Line <= Lines(text), std::string(what) + ": a problem's line lies outside the text");
    Check(p.Line >= last || p.Line == 0, std::string(what) + ": problems out of order");
    Check(!p.What.empty(), std::string(what) + ": a problem says nothing");
    last = p.Line;
  }
}

bool Close(long double a, long double b, long double tolerance) {
  return std::fabs(a - b) <= tolerance * std::max<long double>(1, std::fabs(a));
}

void Sounders(std::string_view text) {
  const SounderFile file = ParseSounders(text, "s.csv");
  CheckProblems(file.Problems, text, "sounders");
  Check(file.HeldWhole == file.Problems.empty(), "sounders: HeldWhole does not follow the problems");
  for (const Sounder& s : file.Sounders) {
    Check(!s.Name.empty(), "sounders: an empty name");
    Check(s.ChirpRateKhzS > 0 && std::isfinite(s.ChirpRateKhzS), "sounders: a rate not above 0");
    Check(s.PeriodS > 0.14L && std::isfinite(s.PeriodS), "sounders: a period within the window");
    Check(std::isfinite(s.ChirpTimeS) && std::isfinite(s.StartOffsetMs), "sounders: a figure not finite");
    if (s.Position)
      Check(std::fabs(s.Position->Lat) <= Pi / 2 + 1e-15L && std::fabs(s.Position->Lon) <= Pi + 1e-15L,
            "sounders: a position out of range");
  }
  // The way back: what is written reads again whole, the same.
  const std::string written = SoundersText(file.Sounders);
  const SounderFile again = ParseSounders(written, "again.csv");
  Check(again.Problems.empty(), "sounders: the text written has a bad row: " +
                                    (again.Problems.empty() ? std::string() : again.Problems[0].Text()));
  Check(again.Sounders.size() == file.Sounders.size(), "sounders: rows lost on the way back");
  for (std::size_t k = 0; k < file.Sounders.size() && k < again.Sounders.size(); ++k) {
    const Sounder &a = file.Sounders[k], &b = again.Sounders[k];
    Check(a.Name == b.Name && a.ChirpRateKhzS == b.ChirpRateKhzS && a.PeriodS == b.PeriodS &&
              a.ChirpTimeS == b.ChirpTimeS && a.StartOffsetMs == b.StartOffsetMs &&
              a.Position.has_value() == b.Position.has_value(),
          "sounders: a row changed on the way back");
    if (a.Position && b.Position)
      Check(std::fabs(a.Position->Lat - b.Position->Lat) < 1e-10L && std::fabs(a.Position->Lon - b.Position->Lon) < 1e-10L,
            "sounders: a position moved on the way back");
    // The further columns: slots exact, times to the nanosecond written,
    // the texts and the columns the catalogue does not know as they were.
    Check(a.Slots == b.Slots && a.Source == b.Source && a.Notes == b.Notes &&
              a.ValidFrom.has_value() == b.ValidFrom.has_value() && a.ValidTo.has_value() == b.ValidTo.has_value(),
          "sounders: a further column changed on the way back");
    for (const auto& [x, y] : {std::pair{a.ValidFrom, b.ValidFrom}, std::pair{a.ValidTo, b.ValidTo}})
      if (x && y) Check(std::fabs(*x - *y) <= 1e-9L, "sounders: a validity time moved on the way back");
    for (const std::pair<std::string, std::string>& extra : a.Extra)
      Check(extra.second.empty() || std::find(b.Extra.begin(), b.Extra.end(), extra) != b.Extra.end(),
            "sounders: a field of a further column lost on the way back");
  }
  Check(SoundersText(again.Sounders) == written, "sounders: written twice, two texts");
}

void Measurements(std::string_view text) {
  const MeasurementFile file = ParseMeasurements(text, "m.csv");
  CheckProblems(file.Problems, text, "measurements");
  for (const Measurement& m : file.Measurements) {
    Check(std::isfinite(m.TimeUtc) && std::isfinite(m.DelayMs), "measurements: a figure not finite");
    Check(m.SigmaMs > 0 && std::isfinite(m.SigmaMs), "measurements: sigma not above 0");
    Check(!m.Sounder.empty() && !m.Station.empty() && !m.Source.empty(), "measurements: an empty name");
  }
  const MeasurementFile again = ParseMeasurements(MeasurementsText(file.Measurements), "again.csv");
  Check(again.Problems.empty(), "measurements: the text written has a bad row: " +
                                    (again.Problems.empty() ? std::string() : again.Problems[0].Text()));
  Check(again.Measurements.size() == file.Measurements.size(), "measurements: rows lost on the way back");
  for (std::size_t k = 0; k < file.Measurements.size() && k < again.Measurements.size(); ++k) {
    const Measurement &a = file.Measurements[k], &b = again.Measurements[k];
    Check(a.Sounder == b.Sounder && a.Station == b.Station && a.Source == b.Source && a.SigmaMs == b.SigmaMs,
          "measurements: a row's names or sigma changed on the way back");
    Check(std::fabs(a.TimeUtc - b.TimeUtc) < 1e-6L, "measurements: a time moved on the way back");
    Check(Close(a.DelayMs, b.DelayMs, 1e-6L), "measurements: a delay moved on the way back");
    Check(std::isnan(a.SnrDb) == std::isnan(b.SnrDb), "measurements: an SNR came or went on the way back");
  }
}

void Detections(std::string_view text) {
  std::vector<Detection> parsed;
  std::vector<RowProblem> problems;
  const bool whole = ParseDetectionsCsv(text, "d.csv", [&](const Detection& d) { parsed.push_back(d); }, problems);
  CheckProblems(problems, text, "detections");
  Check(whole == problems.empty(), "detections: the result does not follow the problems");
  for (const Detection& d : parsed)
    Check(!d.Station.empty() && std::isfinite(d.ChirpTime) && std::isfinite(d.ChirpRateHzS),
          "detections: an empty station or a figure not finite");

  // The file reader streams the same rows, where the text holds nothing the
  // text-file reader treats otherwise (a NUL, 0x1A, a line over its limit).
  bool plain = text.find('\0') == std::string_view::npos && text.find('\x1A') == std::string_view::npos;
  std::size_t run = 0;
  for (char c : text) {
    run = c == '\r' || c == '\n' ? 0 : run + 1;
    if (run > 4000) plain = false;
  }
  if (!plain) return;
  WriteFuzzFile("d.csv", text);
  std::vector<Detection> read;
  std::vector<RowProblem> fileProblems;
  ReadDetectionsCsv(FuzzFile("d.csv"), [&](const Detection& d) { read.push_back(d); }, fileProblems);
  Check(read.size() == parsed.size() && fileProblems.size() == problems.size(),
        "detections: the file and the text read differently");
  for (std::size_t k = 0; k < read.size() && k < parsed.size(); ++k)
    Check(read[k].Station == parsed[k].Station && read[k].ChirpTime == parsed[k].ChirpTime,
          "detections: a row read differently from the file");
}

}  // namespace
}  // namespace skylarcs::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skylarcs::fuzzing;
  const std::vector<std::string_view> sections =
      Sections(std::string_view(reinterpret_cast<const char*>(data), size), 3);
  Sounders(sections[0]);
  Measurements(sections[1]);
  Detections(sections[2]);
  return 0;
}
