// Writes the small synthetic night shipped in data/examples/: a station table,
// a sounder catalogue and one detection file per station, made from known
// sounder positions with the program's delay model. Usage:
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

namespace skylarcs {
namespace {


struct SyntheticStation {
  std::string Name;
  double LatDeg, LonDeg;
};

struct SyntheticSounder {
  std::string Name;
  double ChirpRateKhzS;
  std::int64_t PeriodS;  // whole seconds
  double ChirpTimeS;
  double LatDeg, LonDeg;  // where it really is
  double StartOffsetMs;   // its real late start
};

// One detection: the chirp passed 0 Hz at the receiver Second + FractionMs / 1000.
struct SyntheticDetection {
  std::string Station;
  std::int64_t Second;
  double FractionMs;
  double ChirpRateHzS, SnrDb;
};

class SyntheticNoise {
 public:
  explicit SyntheticNoise(std::uint64_t seed) : engine_(seed) {}
  // Uniform in [0, 1), from the top 53 bits.
  double Uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  double Normal();

 private:
  std::mt19937_64 engine_;
};

struct SyntheticHearing {
  double HeardChance = 0.8;  // that a station hears a sweep
  double SigmaMs = 0.05;     // 1-sigma timing noise
  double HeightKm = 300;
  double RtwTime = 138.5;
};

// Appends to `detections` the sweeps of each sounder in turn whose time lies in
// [nightStart, nightStart + nightLength) that `station` hears: each heard with
// hearing.HeardChance, timed at the sweep's time plus the sounder's late start
// plus the modelled delay (PathDelay, short path) plus normal noise, with an
// SNR drawn from 12 to 30 dB. Draws, per sweep: the chance, then (if heard)
// the noise and the SNR.
void HearSweeps(const SyntheticStation& station, const std::vector<SyntheticSounder>& sounders,
                std::int64_t nightStart, std::int64_t nightLength, const SyntheticHearing& hearing,
                SyntheticNoise& noise, std::vector<SyntheticDetection>& detections);

// The detections as a plain detection CSV (station,chirp_time,chirp_rate_hz_s,
// snr_db; times to the microsecond), sorted by time.
std::string SyntheticDetectionsCsv(std::vector<SyntheticDetection> detections);

// The sounders as a catalogue (sounders.csv); a sounder's position is given
// only where `known` says so.
std::string SyntheticCatalogueCsv(const std::vector<SyntheticSounder>& sounders, const std::vector<bool>& known);

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

double DelayMs(const SyntheticStation& station, const SyntheticSounder& sounder, const SyntheticHearing& hearing) {
  const StationEnd end{DegToRad(static_cast<long double>(station.LatDeg)),
                       DegToRad(static_cast<long double>(station.LonDeg)), hearing.HeightKm / kHeightKmPerMs, false};
  const StationEnd point{DegToRad(static_cast<long double>(sounder.LatDeg)),
                         DegToRad(static_cast<long double>(sounder.LonDeg)), 0, false};
  return static_cast<double>(PathDelay(end, point, false, hearing.RtwTime));
}


double SyntheticNoise::Normal() {
  const double u = 1 - Uniform(), v = Uniform();
  return std::sqrt(-2 * std::log(u)) * std::cos(2 * static_cast<double>(Pi) * v);
}

void HearSweeps(const SyntheticStation& station, const std::vector<SyntheticSounder>& sounders,
                std::int64_t nightStart, std::int64_t nightLength, const SyntheticHearing& hearing,
                SyntheticNoise& noise, std::vector<SyntheticDetection>& detections) {
  for (const SyntheticSounder& s : sounders) {
    const double delay = DelayMs(station, s, hearing);
    const std::int64_t first = (nightStart + s.PeriodS - 1) / s.PeriodS;
    for (std::int64_t k = first; k * s.PeriodS < nightStart + nightLength; ++k) {
      if (noise.Uniform() >= hearing.HeardChance) continue;
      const double offsetMs = s.ChirpTimeS * 1000 + s.StartOffsetMs + delay + hearing.SigmaMs * noise.Normal();
      const double snr = 12 + 18 * noise.Uniform();
      detections.push_back({station.Name, k * s.PeriodS, offsetMs, s.ChirpRateKhzS * 1000, snr});
    }
  }
}

std::string SyntheticDetectionsCsv(std::vector<SyntheticDetection> detections) {
  std::sort(detections.begin(), detections.end(), [](const SyntheticDetection& a, const SyntheticDetection& b) {
    return a.Second * 1000 + a.FractionMs < b.Second * 1000 + b.FractionMs;
  });
  std::string text = "station,chirp_time,chirp_rate_hz_s,snr_db\n";
  for (const SyntheticDetection& d : detections) {
    const std::int64_t microseconds = std::llround(d.FractionMs * 1000);
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, "%06lld", static_cast<long long>(microseconds % 1000000));
    text += d.Station + ',' + std::to_string(d.Second + microseconds / 1000000) + '.' + fraction + ',' +
            Fixed(d.ChirpRateHzS, 1) + ',' + Fixed(d.SnrDb, 1) + '\n';
  }
  return text;
}

std::string SyntheticCatalogueCsv(const std::vector<SyntheticSounder>& sounders, const std::vector<bool>& known) {
  std::string text = "name,chirp_rate_khz_s,period_s,chirp_time_s,lat,lon,start_offset_ms\n";
  for (std::size_t k = 0; k < sounders.size(); ++k) {
    const SyntheticSounder& s = sounders[k];
    text += s.Name + ',' + Fixed(s.ChirpRateKhzS, 0) + ',' + std::to_string(s.PeriodS) + ',' + Fixed(s.ChirpTimeS, 1) + ',';
    text += k < known.size() && known[k] ? Fixed(s.LatDeg, 2) + ',' + Fixed(s.LonDeg, 2) : std::string(",");
    text += ',' + Fixed(s.StartOffsetMs, 1) + '\n';
  }
  return text;
}


// The listening stations: cities the starter tables already use.
const std::vector<SyntheticStation> kStations = {
    {"LONDON", 51.51, -0.13}, {"MADRID", 40.42, -3.70}, {"OSLO", 59.91, 10.75},
    {"ROME", 41.90, 12.50},   {"WARSAW", 52.23, 21.01},
};

// Two made-up sounders. DEMO-A's position is left out of the catalogue: it is
// the one to find. DEMO-B's is given, and it starts each sweep 1.5 ms late,
// which the catalogue also knows.
const std::vector<SyntheticSounder> kSounders = {
    {"DEMO-A", 100, 300, 17.5, 50.00, 10.00, 0},
    {"DEMO-B", 125, 600, 120, 46.00, 2.00, 1.5},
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
  Write(folder + "/sounders.csv", SyntheticCatalogueCsv(kSounders, {false, true}));

  SyntheticNoise noise(20261215);
  std::size_t written = 0;
  for (const SyntheticStation& station : kStations) {
    std::vector<SyntheticDetection> detections;
    HearSweeps(station, kSounders, kNightStart, kNightLength, {}, noise, detections);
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
