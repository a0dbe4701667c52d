#include "tests/support/synthetic_night.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "analysis/great_circle.h"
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

double PathMufMhz(double distanceKm, double heightKm, double fof2Mhz) {
  const double half = distanceKm / 2 / heightKm;
  return fof2Mhz * std::min(std::sqrt(1 + half * half), 3.5);
}

std::vector<SyntheticRow> HearRows(double oneHopMs, double twoHopMs, double distanceKm, double heightKm,
                                   bool secondTrace, const SyntheticRows& rows, SyntheticNoise& noise) {
  std::vector<SyntheticRow> out;
  const int second = secondTrace ? std::min(rows.SecondTraceRows, rows.Rows) : 0;
  for (int r = 0; r < rows.Rows; ++r) {
    // The two-hop rows last; each hop half the path, so a lower MUF. Each
    // trace's rows spread over its band as the detector's blocks do, one in
    // each equal part of it.
    const bool twoHop = r >= rows.Rows - second;
    const int slot = twoHop ? r - (rows.Rows - second) : r, slots = twoHop ? second : rows.Rows - second;
    const double muf = PathMufMhz(twoHop ? distanceKm / 2 : distanceKm, heightKm, rows.Fof2Mhz);
    const double low = std::min(rows.LowestMhz / muf, rows.HighFraction / 2);
    const double x = low + (rows.HighFraction - low) * (slot + noise.Uniform()) / slots;
    const double snr = rows.LowSnrDb + (rows.HighSnrDb - rows.LowSnrDb) * noise.Uniform();
    const double sigma = rows.RowNoiseMs * std::pow(10.0, (20 - snr) / 20);
    const double rise = x > rows.KneeFraction ? rows.NoseMs * std::pow((x - rows.KneeFraction) / (1 - rows.KneeFraction), 2) : 0;
    const double trace = (twoHop ? twoHopMs : oneHopMs) + rise;
    double delay = trace + sigma * noise.Normal();
    if (noise.Uniform() < rows.StrayChance) {
      do delay = 1 + 129 * noise.Uniform();
      while (std::fabs(delay - trace) < 2);
    }
    out.push_back({muf * x, delay, snr});
  }
  return out;
}

void HearSweeps(const SyntheticStation& station, const std::vector<SyntheticSounder>& sounders,
                std::int64_t nightStart, std::int64_t nightLength, const SyntheticHearing& hearing,
                SyntheticNoise& noise, std::vector<SyntheticDetection>& detections) {
  for (const SyntheticSounder& s : sounders) {
    const double delay = DelayMs(station, s, hearing);
    SyntheticHearing twice = hearing;
    twice.HeightKm *= 2;
    const double twoHop = DelayMs(station, s, twice);
    const double km = static_cast<double>(GreatCircleKm(DegToRad(static_cast<long double>(station.LatDeg)),
                                                        DegToRad(static_cast<long double>(station.LonDeg)),
                                                        DegToRad(static_cast<long double>(s.LatDeg)),
                                                        DegToRad(static_cast<long double>(s.LonDeg))));
    const std::int64_t first = (nightStart + s.PeriodS - 1) / s.PeriodS;
    for (std::int64_t k = first; k * s.PeriodS < nightStart + nightLength; ++k) {
      if (noise.Uniform() >= hearing.HeardChance) continue;
      const double startMs = s.ChirpTimeS * 1000 + s.StartOffsetMs + station.OffsetMs;
      if (hearing.Rows.Rows > 0) {
        const bool second = hearing.Rows.SecondTraceEvery > 0 && k % hearing.Rows.SecondTraceEvery == 0;
        for (const SyntheticRow& row : HearRows(delay, twoHop, km, hearing.HeightKm, second, hearing.Rows, noise))
          detections.push_back({station.Name, k * s.PeriodS, startMs + row.DelayMs, s.ChirpRateKhzS * 1000, row.SnrDb,
                                row.FrequencyMhz});
        continue;
      }
      const double offsetMs = startMs + delay + hearing.SigmaMs * noise.Normal();
      const double snr = 12 + 18 * noise.Uniform();
      detections.push_back({station.Name, k * s.PeriodS, offsetMs, s.ChirpRateKhzS * 1000, snr});
    }
  }
}

std::string SyntheticDetectionsCsv(std::vector<SyntheticDetection> detections) {
  std::stable_sort(detections.begin(), detections.end(), [](const SyntheticDetection& a, const SyntheticDetection& b) {
    const double ta = a.Second * 1000 + a.FractionMs, tb = b.Second * 1000 + b.FractionMs;
    if (ta != tb) return ta < tb;
    return !std::isnan(a.FrequencyMhz) && !std::isnan(b.FrequencyMhz) && a.FrequencyMhz < b.FrequencyMhz;
  });
  const bool frequencies = std::any_of(detections.begin(), detections.end(),
                                       [](const SyntheticDetection& d) { return !std::isnan(d.FrequencyMhz); });
  std::string text = frequencies ? "station,chirp_time,chirp_rate_hz_s,snr_db,f0_hz\n" : "station,chirp_time,chirp_rate_hz_s,snr_db\n";
  for (const SyntheticDetection& d : detections) {
    const std::int64_t microseconds = std::llround(d.FractionMs * 1000);
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, "%06lld", static_cast<long long>(microseconds % 1000000));
    text += d.Station + ',' + std::to_string(d.Second + microseconds / 1000000) + '.' + fraction + ',' +
            Fixed(d.ChirpRateHzS, 1) + ',' + Fixed(d.SnrDb, 1);
    if (frequencies) text += ',' + (std::isnan(d.FrequencyMhz) ? std::string() : Fixed(d.FrequencyMhz * 1e6, 0));
    text += '\n';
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

namespace {

// A night heard as rows at several frequencies (night.Rows.Rows above 0).
std::vector<Detection> MakeRowDetections(const SyntheticNight& night) {
  SyntheticNoise noise(night.Seed);
  std::vector<Detection> detections;
  for (std::size_t s = 0; s < night.Catalogue.size(); ++s) {
    const Sounder& sounder = night.Catalogue[s];
    const long double lateMs = night.TrueLateMs.empty() ? sounder.StartOffsetMs : night.TrueLateMs[s];
    std::vector<double> oneHop, twoHop, km;
    for (const ReceiverSite& station : night.Stations) {
      const GeoPoint at = night.TruePositions[s];
      oneHop.push_back(static_cast<double>(ModelDelay(station, at, night.HeightKm, night.RtwTime)));
      twoHop.push_back(static_cast<double>(ModelDelay(station, at, 2 * night.HeightKm, night.RtwTime)));
      km.push_back(static_cast<double>(GreatCircleKm(station.Position.Lat, station.Position.Lon, at.Lat, at.Lon)));
    }
    for (long long k = night.FirstK; k < night.FirstK + night.Sweeps; ++k)
      for (std::size_t t = 0; t < night.Stations.size(); ++t) {
        if (noise.Uniform() >= night.HeardFraction) continue;
        const bool second = night.Rows.SecondTraceEvery > 0 && k % night.Rows.SecondTraceEvery == 0;
        for (const SyntheticRow& row : HearRows(oneHop[t], twoHop[t], km[t], static_cast<double>(night.HeightKm),
                                                second, night.Rows, noise)) {
          Detection d;
          d.Station = night.Stations[t].Name;
          d.ChirpTime = SweepTime(sounder, k) + (lateMs + row.DelayMs) / 1000;
          d.ChirpRateHzS = sounder.ChirpRateKhzS * 1000;
          d.SnrDb = row.SnrDb;
          d.F0Hz = row.FrequencyMhz * 1e6L;
          detections.push_back(d);
        }
      }
  }
  std::stable_sort(detections.begin(), detections.end(),
                   [](const Detection& a, const Detection& b) { return a.ChirpTime < b.ChirpTime; });
  return detections;
}

}  // namespace

long double EllipseDistance(const FixResult& fix, GeoPoint truth) {
  const long double km = GreatCircleKm(fix.Lat, fix.Lon, truth.Lat, truth.Lon);
  const long double angle = InitialBearing(fix.Lat, fix.Lon, truth.Lat, truth.Lon) - fix.MajorBearing;
  const long double along = km * std::cos(angle) / fix.MajorKm, across = km * std::sin(angle) / fix.MinorKm;
  return std::sqrt(along * along + across * across);
}

std::vector<Detection> MakeDetections(const SyntheticNight& night) {
  if (night.Rows.Rows > 0) return MakeRowDetections(night);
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
