// Stations whose clocks look off. Against the catalogue's sounders of known
// position, a station's detections of one that fit none of its slots but all
// sit the same time after them (once the path's modelled delay is taken off:
// a whole number of seconds, or tens of milliseconds beyond the 140 ms
// window) name the station with that offset, instead of being only counted
// as fitting nothing. Nothing is corrected here: the offset goes into
// clocks.csv (ClockRow) or --clock-offset once the user agrees, and the
// import then takes the station's times that much earlier.
//
// How: a station's detections of the sounder's chirp rate that fit no row
// are grouped into arrivals (rows less than 10 ms apart, timed at the
// earliest); each arrival's time after each of the sounder's slots, less the
// modelled delay (absolute short path at the options' height) and the
// sounder's late start, brought within half the distance to the nearest
// other slot (at most 10 s either way), votes for an offset; the offset held
// by the most sweeps within 5 ms of it, their median, is the clock's. It is
// named when 3 sweeps or more hold it and the station's sweeps of that
// sounder that did fit are fewer than those.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "geometry/constants.h"
#include "night/detection_pool.h"
#include "night/night_files.h"
#include "night/night_fix.h"

namespace skylarcs {

// The fewest sweeps that name a clock.
constexpr std::size_t kClockSweeps = 3;
// The most a clock is looked for off, seconds, either way.
constexpr long double kMostClockLookS = 10;

// One sounder's part in a clock's offset.
struct ClockEvidence {
  std::string Sounder;
  std::size_t Sweeps = 0;   // sweeps that arrive that much late (or early)
  long double OffsetS = 0;  // their median offset
};

struct ClockFinding {
  std::string Station;
  long double OffsetS = 0;  // how late the station's times come, seconds (negative: early)
  std::vector<ClockEvidence> Evidence;  // by sounder, most sweeps first
  // "OSLO's clock looks 0.956 s slow: 36 DEMO-B sweeps arrive 0.956 s late"
  // (fast and early where the offset is negative), each further sounder
  // added as ", 12 DEMO-A sweeps 0.957 s late".
  std::string Text() const;
  // The row of clocks.csv that corrects it.
  ClockRow Row() const;
};

struct ClockCheckOptions {
  long double HeightKm = 300;
  long double RtwTime = kDefaultRtwTime;  // ms
};

// The stations of `pool` with a site whose clocks look off, by station name.
std::vector<ClockFinding> CheckClocks(const DetectionPool& pool, const std::vector<Sounder>& catalogue,
                                      const std::vector<ReceiverSite>& sites, const ClockCheckOptions& options = {});

// Their rows, for DiscoveryOptions::Clocks or clocks.csv.
std::vector<ClockRow> ClockRows(const std::vector<ClockFinding>& findings);

}  // namespace skylarcs
