// Every detection an import read, kept compactly for what looks at them
// all at once: the sounders found in the detections (night/sounder_discovery.h)
// and the stations whose clocks look off (night/clock_check.h). Each keeps
// the catalogue row the detection was joined to, if any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "night/night_files.h"

namespace skylarcs {

// One detection as the pool keeps it.
struct PooledDetection {
  static constexpr std::uint32_t kNoRow = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::uint32_t kTwoRows = kNoRow - 1;

  long double Time = 0;     // UTC seconds since 1970 (the station's clock corrected, where it was)
  double RateHzS = 0;       // chirp rate, Hz per second
  float SnrDb = std::numeric_limits<float>::quiet_NaN();
  std::uint32_t Station = 0;  // index into DetectionPool::Stations()
  // The catalogue row it was joined to; kNoRow where it fits none, kTwoRows
  // where it fits more than one.
  std::uint32_t Row = kNoRow;
  bool Joined() const { return Row < kTwoRows; }
};

class DetectionPool {
 public:
  // Keeps `detection`, joined to catalogue row `row` (DetectionMatcher::Add's
  // answer: an index, or its kNoSounder or kTwoSounders).
  void Add(const Detection& detection, std::size_t row);
  // Keeps a detection of station index `station` (from StationIndex).
  void Add(const PooledDetection& detection) { rows_.push_back(detection); }
  // The index of a station's name, added where new (letter case ignored, as
  // the station table matches names).
  std::uint32_t StationIndex(std::string_view name);

  const std::vector<std::string>& Stations() const { return stations_; }
  const std::vector<PooledDetection>& Rows() const { return rows_; }
  std::size_t Size() const { return rows_.size(); }
  bool Empty() const { return rows_.empty(); }
  void Reserve(std::size_t rows) { rows_.reserve(rows); }

 private:
  std::vector<std::string> stations_;
  std::vector<PooledDetection> rows_;
  std::uint32_t last_ = 0;  // the station of the last row added: most rows follow one of their own
};

}  // namespace skylarcs
