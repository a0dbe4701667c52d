#include "night/detection_pool.h"

#include "night/detection_match.h"
#include "platform/text_encoding.h"

namespace skylarcs {

std::uint32_t DetectionPool::StationIndex(std::string_view name) {
  if (last_ < stations_.size() && stations_[last_] == name) return last_;
  for (std::uint32_t i = 0; i < stations_.size(); ++i)
    if (SameNameIgnoringCase(stations_[i], name)) return last_ = i;
  stations_.emplace_back(name);
  return last_ = static_cast<std::uint32_t>(stations_.size() - 1);
}

void DetectionPool::Add(const Detection& detection, std::size_t row) {
  PooledDetection d;
  d.Time = detection.ChirpTime;
  d.RateHzS = static_cast<double>(detection.ChirpRateHzS);
  d.SnrDb = static_cast<float>(detection.SnrDb);
  d.Station = StationIndex(detection.Station);
  d.Row = row == DetectionMatcher::kNoSounder    ? PooledDetection::kNoRow
          : row == DetectionMatcher::kTwoSounders ? PooledDetection::kTwoRows
          : row < PooledDetection::kTwoRows       ? static_cast<std::uint32_t>(row)
                                                  : PooledDetection::kNoRow;
  rows_.push_back(d);
}

}  // namespace skylarcs
