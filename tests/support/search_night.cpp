#include "tests/support/search_night.h"

#include <algorithm>

namespace skylarcs::testing {

SearchNight ClockOffNight(double osloLateS, unsigned seed) {
  SearchNight night;
  night.Stations = {{"LONDON", 51.51, -0.13, 0.3},
                    {"MADRID", 40.42, -3.70, 0.1},
                    {"OSLO", 59.91, 10.75, 0.4},
                    {"ROME", 41.90, 12.50, 0.2},
                    {"WARSAW", 52.23, 21.01, 0.5}};
  night.Slots = {{"DEMO-B", 125, 600, 120, 46.00, 2.00, 1.5},
                 {"DEMO-B", 125, 600, 300, 46.00, 2.00, 1.5},
                 {"DEMO-F", 100, 300, 17, 50.00, 10.00, 0},
                 {"DEMO-F", 100, 300, 257, 50.00, 10.00, 0}};
  night.StationsIni = "LONDON  51.51  -0.13\r\nMADRID  40.42  -3.70\r\nOSLO  59.91  10.75\r\n"
                      "ROME  41.90  12.50\r\nWARSAW  52.23  21.01\r\n";
  night.CatalogueCsv = "name,chirp_rate_khz_s,period_s,chirp_time_s,lat,lon,start_offset_ms,slots\n"
                       "DEMO-B,125,600,120,46.00,2.00,1.5,300\n";
  ParseUtcText("2026-12-15T21:00:00Z", night.StartUtc);
  const auto start = static_cast<std::int64_t>(night.StartUtc);
  SyntheticNoise noise(seed);
  SyntheticHearing hearing;
  hearing.HeardChance = 1;
  for (const SyntheticStation& station : night.Stations) {
    const std::size_t first = night.Detections.size();
    HearSweeps(station, night.Slots, start, 3 * 3600, hearing, noise, night.Detections);
    if (station.Name == "OSLO")
      for (std::size_t i = first; i < night.Detections.size(); ++i) night.Detections[i].FractionMs += osloLateS * 1000;
  }
  return night;
}

std::vector<Detection> AsDetections(const std::vector<SyntheticDetection>& detections) {
  std::vector<Detection> out;
  for (const SyntheticDetection& d : detections) {
    Detection detection;
    detection.Station = d.Station;
    detection.ChirpTime = static_cast<long double>(d.Second) + static_cast<long double>(d.FractionMs) / 1000;
    detection.ChirpRateHzS = d.ChirpRateHzS;
    detection.SnrDb = d.SnrDb;
    out.push_back(detection);
  }
  std::stable_sort(out.begin(), out.end(), [](const Detection& a, const Detection& b) { return a.ChirpTime < b.ChirpTime; });
  return out;
}

}  // namespace skylarcs::testing
