// Writes the small synthetic night shipped in data/examples/: a station table,
// a sounder catalogue and one detection file per station, made from known
// sounder positions with the program's delay model. Usage:
//
//   make_example_night FOLDER
//
// The night is the same on every machine: the noise comes from a fixed seed
// through a generator and a normal deviate the standard fixes bit for bit
// (std::mt19937_64 and our own Box-Muller), and every figure is written with
// a fixed number of decimals.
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

struct Site {
  const char* Name;
  double LatDeg, LonDeg;
};

struct Sounder {
  const char* Name;
  double ChirpRateKhzS;
  std::int64_t PeriodS;
  double ChirpTimeS;
  Site True;              // where it really is
  bool PositionKnown;     // whether the catalogue gives it
  double StartOffsetMs;   // its real late start, which the catalogue gives
};

// The listening stations: cities the starter tables already use.
const Site kStations[] = {
    {"LONDON", 51.51, -0.13}, {"MADRID", 40.42, -3.70}, {"OSLO", 59.91, 10.75},
    {"ROME", 41.90, 12.50},   {"WARSAW", 52.23, 21.01},
};

// Two made-up sounders. DEMO-A's position is left out of the catalogue: it is
// the one to find. DEMO-B's is given, and it starts each sweep 1.5 ms late,
// which the catalogue also knows.
const Sounder kSounders[] = {
    {"DEMO-A", 100, 300, 17.5, {"", 50.00, 10.00}, false, 0},
    {"DEMO-B", 125, 600, 120, {"", 46.00, 2.00}, true, 1.5},
};

constexpr std::int64_t kNightStart = 1797368400;  // 2026-12-15T21:00:00Z
constexpr std::int64_t kNightLength = 3 * 3600;
constexpr double kHeightKm = 300;
constexpr double kSigmaMs = 0.05;   // the timing noise of every detection
constexpr double kHeardChance = 0.8;  // the chance a station hears a sweep

class Noise {
 public:
  explicit Noise(std::uint64_t seed) : engine_(seed) {}
  // Uniform in [0, 1), from the top 53 bits.
  double Uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  double Normal() {
    const double u = 1 - Uniform(), v = Uniform();
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * static_cast<double>(Pi) * v);
  }

 private:
  std::mt19937_64 engine_;
};

double DelayMs(const Site& station, const Site& sounder) {
  const StationEnd end{DegToRad(static_cast<long double>(station.LatDeg)),
                       DegToRad(static_cast<long double>(station.LonDeg)), kHeightKm / kHeightKmPerMs, false};
  const StationEnd point{DegToRad(static_cast<long double>(sounder.LatDeg)),
                         DegToRad(static_cast<long double>(sounder.LonDeg)), 0, false};
  return static_cast<double>(PathDelay(end, point, false, 138.5L));
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

int Make(const std::string& folder) {
  std::ofstream stations(folder + "/stations.ini", std::ios::binary);
  for (const Site& s : kStations) stations << s.Name << "  " << Fixed(s.LatDeg, 2) << "  " << Fixed(s.LonDeg, 2) << "\r\n";

  std::ofstream catalogue(folder + "/sounders.csv", std::ios::binary);
  catalogue << "name,chirp_rate_khz_s,period_s,chirp_time_s,lat,lon,start_offset_ms\n";
  for (const Sounder& s : kSounders) {
    catalogue << s.Name << ',' << Fixed(s.ChirpRateKhzS, 0) << ',' << s.PeriodS << ',' << Fixed(s.ChirpTimeS, 1) << ',';
    if (s.PositionKnown) catalogue << Fixed(s.True.LatDeg, 2) << ',' << Fixed(s.True.LonDeg, 2);
    else catalogue << ',';
    catalogue << ',' << Fixed(s.StartOffsetMs, 1) << '\n';
  }

  Noise noise(20261215);
  int written = 0;
  for (const Site& station : kStations) {
    std::ofstream detections(folder + "/detections-" + std::string(station.Name) + ".csv", std::ios::binary);
    detections << "station,chirp_time,chirp_rate_hz_s,snr_db\n";
    // The sweeps in time order, both sounders interleaved as a receiver logs them.
    struct Row {
      std::int64_t Second;
      double FractionMs;
      double RateHzS, SnrDb;
    };
    std::vector<Row> rows;
    for (const Sounder& s : kSounders) {
      const double delay = DelayMs(station, s.True);
      const std::int64_t first = (kNightStart + s.PeriodS - 1) / s.PeriodS;
      for (std::int64_t k = first; k * s.PeriodS < kNightStart + kNightLength; ++k) {
        if (noise.Uniform() >= kHeardChance) continue;
        // The whole second and the rest kept apart, so no figure loses its
        // sub-microsecond part to a 10-digit epoch.
        const double offsetMs = s.ChirpTimeS * 1000 + s.StartOffsetMs + delay + kSigmaMs * noise.Normal();
        const double snr = 12 + 18 * noise.Uniform();
        rows.push_back({k * s.PeriodS, offsetMs, s.ChirpRateKhzS * 1000, snr});
      }
    }
    // A few chirps of a sounder the catalogue does not know (50 kHz/s), which
    // the import reports and leaves out.
    for (int j = 0; j < 3; ++j)
      rows.push_back({kNightStart + 1800 * (2 * j + 1), 33000 + 4 + noise.Uniform(), 50000, 14 + 6 * noise.Uniform()});
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
      return a.Second * 1000 + a.FractionMs < b.Second * 1000 + b.FractionMs;
    });
    for (const Row& r : rows) {
      const std::int64_t microseconds = std::llround(r.FractionMs * 1000);
      const std::int64_t seconds = r.Second + microseconds / 1000000;
      detections << station.Name << ',' << seconds << '.';
      char fraction[16];
      std::snprintf(fraction, sizeof fraction, "%06lld", static_cast<long long>(microseconds % 1000000));
      detections << fraction << ',' << Fixed(r.RateHzS, 1) << ',' << Fixed(r.SnrDb, 1) << '\n';
      ++written;
    }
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
