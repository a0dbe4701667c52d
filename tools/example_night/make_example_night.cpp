// Writes the small synthetic night shipped in data/examples/: a station table,
// a sounder catalogue and one detection file per station, made from known
// sounder positions with the program's delay model, each sweep heard as rows
// at several frequencies. Usage:
//
//   make_example_night FOLDER
//
// The night is the same on every machine: the noise comes from a fixed seed
// through a generator and a normal deviate the standard fixes bit for bit
// (std::mt19937_64 and our own Box-Muller, where std::normal_distribution is
// each library's own), and times are kept as a whole second and the rest, so
// no figure loses its sub-microsecond part to a 10-digit epoch.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "geometry/angles.h"
#include "geometry/constants.h"
#include "geometry/path_delay.h"
#include "tests/support/synthetic_night.h"

namespace skylarcs {
namespace {
using namespace testing;

// The listening stations: cities the starter tables already use. Each
// receiver adds its own delay (cable, filters, the detector's processing) to
// every detection, as real ones do: 0.4 to 2.8 ms, which calibration on the
// sounders of known position finds.
const std::vector<SyntheticStation> kStations = {
    {"LONDON", 51.51, -0.13, 1.3}, {"MADRID", 40.42, -3.70, 0.4}, {"OSLO", 59.91, 10.75, 2.1},
    {"ROME", 41.90, 12.50, 1.7},   {"WARSAW", 52.23, 21.01, 2.8},
};

// Three made-up sounders. DEMO-A's position is left out of the catalogue: it
// is the one to find. DEMO-B's and DEMO-C's are given, the references to
// calibrate on; DEMO-B starts each sweep 1.5 ms late, which the catalogue
// also knows.
const std::vector<SyntheticSounder> kSounders = {
    {"DEMO-A", 100, 300, 17.5, 50.00, 10.00, 0},
    {"DEMO-B", 125, 600, 120, 46.00, 2.00, 1.5},
    {"DEMO-C", 80, 600, 420, 56.00, 15.00, 0},
};

constexpr std::int64_t kNightStart = 1797368400;  // 2026-12-15T21:00:00Z
constexpr std::int64_t kNightLength = 3 * 3600;

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

int Make(const std::string& folder) {
  std::string stations;
  for (const SyntheticStation& s : kStations) {
    char line[80];
    std::snprintf(line, sizeof line, "%s  %.2f  %.2f\r\n", s.Name.c_str(), s.LatDeg, s.LonDeg);
    stations += line;
  }
  Write(folder + "/stations.ini", stations);
  Write(folder + "/sounders.csv", SyntheticCatalogueCsv(kSounders, {false, true, true}));

  // Each sweep heard as the detector writes it: ten rows at as many
  // frequencies, the delay rising towards the path's MUF, every fifth sweep
  // (by its number) with a two-hop trace of four rows among them, one row in
  // twenty stray.
  SyntheticHearing hearing;
  hearing.Rows.Rows = 10;
  hearing.Rows.RowNoiseMs = 0.1;
  hearing.Rows.SecondTraceRows = 4;
  SyntheticNoise noise(20261215);
  std::size_t written = 0;
  for (const SyntheticStation& station : kStations) {
    std::vector<SyntheticDetection> detections;
    HearSweeps(station, kSounders, kNightStart, kNightLength, hearing, noise, detections);
    // A few chirps of a sounder the catalogue does not know (50 kHz/s), which
    // the import reports and leaves out.
    for (int j = 0; j < 3; ++j)
      detections.push_back(
          {station.Name, kNightStart + 1800 * (2 * j + 1), 33000 + 4 + noise.Uniform(), 50000, 14 + 6 * noise.Uniform()});
    written += detections.size();
    Write(folder + "/detections-" + station.Name + ".csv", SyntheticDetectionsCsv(detections));
  }
  std::cout << "wrote " << written << " detections\n";
  return 0;
}

}  // namespace
}  // namespace skylarcs

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_example_night FOLDER\n";
    return 64;
  }
  return skylarcs::Make(argv[1]);
}
