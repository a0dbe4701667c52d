// A synthetic night for the sounders found in the detections and the clocks
// that are off: the example night's five stations (LONDON, MADRID, OSLO,
// ROME, WARSAW; their receivers' own delays under half a millisecond, for a
// clock's offset measured from the path's delay holds the receiver's delay
// too) hear, every sweep, for three hours from 2026-12-15T21:00:00Z,
// - DEMO-B, 125 kHz/s, two sweeps every 600 s, at 120 and 300 s past, at
//   46.00 N 2.00 E and starting 1.5 ms late, as the catalogue says;
// - DEMO-F, 100 kHz/s, two sweeps every 300 s, at 17 and 257 s past, at
//   50.00 N 10.00 E, which the catalogue does not list;
// and OSLO's clock runs slow: its detections' times come `osloLateS` late.
#pragma once

#include <string>
#include <vector>

#include "night/night_files.h"
#include "tests/support/synthetic_night.h"

namespace skylarcs::testing {

struct SearchNight {
  std::vector<SyntheticStation> Stations;
  std::vector<SyntheticSounder> Slots;  // one entry per sounder and slot
  std::vector<SyntheticDetection> Detections;
  std::string StationsIni;   // the station table, stations.ini
  std::string CatalogueCsv;  // sounders.csv: DEMO-B alone, with its two slots
  long double StartUtc = 0;  // the night's first second
};

SearchNight ClockOffNight(double osloLateS = 0.956, unsigned seed = 31);

// The detections in the core's own type, in time order.
std::vector<Detection> AsDetections(const std::vector<SyntheticDetection>& detections);

}  // namespace skylarcs::testing
