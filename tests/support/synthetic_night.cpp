#include "tests/support/synthetic_night.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "geometry/angles.h"
#include "geometry/constants.h"
#include "geometry/path_delay.h"
#include "night/detection_match.h"
#include "tables/position_line.h"

namespace skylarcs::testing {

namespace {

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

}  // namespace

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
      const double offsetMs = s.ChirpTimeS * 1000 + s.StartOffsetMs + delay + station.OffsetMs + hearing.SigmaMs * noise.Normal();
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
