#include "tests/support/synthetic_night.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "geometry/angles.h"
#include "geometry/constants.h"
#include "geometry/path_delay.h"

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

}  // namespace skylarcs::testing
