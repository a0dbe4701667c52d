#include "tests/support/synthetic_night.h"

#include <algorithm>
#include <random>

#include "geometry/angles.h"
#include "night/detection_match.h"
#include "tables/position_line.h"

namespace skylarcs::testing {

long double ModelDelay(const ReceiverSite& station, GeoPoint point, long double heightKm, long double rtwTime) {
  const StationEnd end{station.Position.Lat, station.Position.Lon, heightKm / kHeightKmPerMs, false};
  const StationEnd at{point.Lat, point.Lon, 0, false};
  return PathDelay(end, at, false, rtwTime);
}

std::vector<Detection> MakeDetections(const SyntheticNight& night) {
  std::mt19937_64 random(night.Seed);
  std::normal_distribution<double> noise(0, static_cast<double>(night.NoiseMs));
  std::uniform_real_distribution<double> uniform(0, 1);
  std::vector<Detection> detections;
  for (std::size_t s = 0; s < night.Catalogue.size(); ++s) {
    const Sounder& sounder = night.Catalogue[s];
    const long double lateMs = night.TrueLateMs.empty() ? sounder.StartOffsetMs : night.TrueLateMs[s];
    for (long long k = night.FirstK; k < night.FirstK + night.Sweeps; ++k)
      for (const ReceiverSite& station : night.Stations) {
        const double heard = uniform(random);
        const double error = noise(random);
        const double snr = 10 + 20 * uniform(random);
        if (heard >= night.HeardFraction) continue;
        Detection d;
        d.Station = station.Name;
        const long double delay = ModelDelay(station, night.TruePositions[s], night.HeightKm, night.RtwTime);
        d.ChirpTime = SweepTime(sounder, k) + (lateMs + delay + error) / 1000;
        d.ChirpRateHzS = sounder.ChirpRateKhzS * 1000;
        d.SnrDb = snr;
        detections.push_back(d);
      }
  }
  std::stable_sort(detections.begin(), detections.end(),
                   [](const Detection& a, const Detection& b) { return a.ChirpTime < b.ChirpTime; });
  return detections;
}

SyntheticNight EuropeanNight(int sounders, long long sweeps, unsigned seed) {
  auto at = [](long double latDeg, long double lonDeg) { return GeoPoint{DegToRad(latDeg), DegToRad(lonDeg)}; };
  SyntheticNight night;
  night.Stations = {{"OSLO", at(59.91L, 10.75L)},   {"MADRID", at(40.42L, -3.70L)},
                    {"VIENNA", at(48.21L, 16.37L)}, {"DUBLIN", at(53.35L, -6.26L)},
                    {"ATHENS", at(37.98L, 23.73L)}};
  const GeoPoint places[] = {at(50.0L, 5.0L), at(45.0L, 12.0L), at(55.0L, 0.0L), at(42.0L, 20.0L)};
  for (int s = 0; s < sounders; ++s) {
    Sounder sounder;
    sounder.Name = "S" + std::to_string(s + 1);
    sounder.ChirpRateKhzS = 100 + 25 * s;
    sounder.PeriodS = 300;
    sounder.ChirpTimeS = 7 * s + 0.5L;
    night.Catalogue.push_back(sounder);
    night.TruePositions.push_back(places[s % 4]);
  }
  night.Sweeps = sweeps;
  night.FirstK = 1765800000 / 300;  // December 2025
  night.Seed = seed;
  return night;
}

}  // namespace skylarcs::testing
