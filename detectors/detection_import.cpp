#include "detectors/detection_import.h"

#include <utility>

#include "detectors/detector_files.h"
#include "platform/text_encoding.h"

namespace skylarcs {

DetectionImport::DetectionImport(std::vector<Sounder> catalogue, std::vector<ReceiverSite> sites,
                                 std::vector<ClockRow> clocks)
    : sites_(std::move(sites)), clocks_(std::move(clocks)), matcher_(std::move(catalogue)) {}

FileImport DetectionImport::Add(const DetectionSource& source, const std::atomic<bool>* cancel) {
  FileImport file;
  if (!source.Station.empty() && !FindSite(sites_, source.Station)) {
    file.Refused = ImportRefusal::NoSite;
    return file;
  }
  const bool hdf5 = LooksLikeHdf5(source.File);
  if (hdf5 && source.Station.empty()) {
    file.Refused = ImportRefusal::NoStation;
    return file;
  }
  const std::string& recorded = source.Source.empty() ? source.File : source.Source;
  const DetectionSink sink = [&](const Detection& d) {
    ++file.Read;
    ++read_;
    // Once cancelled, the file is read on to its end quickly, nothing kept.
    if (cancel && *cancel) {
      file.Cancelled = true;
      return;
    }
    // A CSV names the station on every row; where one is given too, the rows
    // of other stations are left out.
    if (!hdf5 && !source.Station.empty() && !SameNameIgnoringCase(d.Station, source.Station)) {
      ++file.OtherStation;
      return;
    }
    // A clock known to be off: the detection's time as a true clock gives it.
    const long double offset = clocks_.empty() ? 0 : ClockOffsetOf(clocks_, d.Station);
    if (offset == 0 && !keep_) {
      matcher_.Add(d, recorded);
      return;
    }
    Detection corrected = d;
    corrected.ChirpTime -= offset;
    const std::size_t row = matcher_.Add(corrected, recorded);
    if (keep_) pool_.Add(corrected, row);
  };
  if (hdf5) {
    const DetectorFileRead read = ReadDetectorFile(source.File, source.Station, sink);
    file.BadRows = read.BadRows;
    file.Error = read.Error;
    return file;
  }
  try {
    // Room for a measurement per line, taken at once.
    matcher_.Reserve(CountTextLines(source.File));
    ReadDetectionsCsv(source.File, sink, file.Problems);
  } catch (const std::exception& failure) {
    file.Error = failure.what();
  }
  return file;
}

}  // namespace skylarcs
