#include "render/base_map.h"

#include <cstdint>

#include "geometry/projection.h"
#include "platform/program_files.h"
#include "platform/io_error.h"
#include "platform/record_file.h"
#include "render/pixel_mapping.h"

namespace skylarcs {

namespace {

// A latitude value beyond the pole marks the end of a polyline.
constexpr std::int16_t kEndMarker = 15969;

// -80 and -180 degrees, the first points of the meridians and parallels.
constexpr long double kMeridianStartLat = -1.3962634015954636616L;
constexpr long double kParallelStartLon = -3.1415926535897932385L;

long double GraticuleAngle(int m) { return m * Pi / 18; }  // m x 10 degrees

// Projects one point and moves or draws to it, as the visibility flags say.
// A segment is drawn only when both of its ends are visible.
class Pen {
 public:
  explicit Pen(Canvas& canvas) : canvas_(canvas) {}

  // Projects; `visible` keeps its value where the projection leaves it.
  void Project(long double lat, long double lon, bool& visible) {
    ProjectPoint(lat, lon, x_, y_, visible);
  }
  void Move() { canvas_.MoveTo(PlaneToColumn(x_), PlaneToRow(y_)); }
  void Line() { canvas_.LineTo(PlaneToColumn(x_), PlaneToRow(y_)); }

 private:
  Canvas& canvas_;
  long double x_ = 0;
  long double y_ = 0;
};

// The flags are shared by every graticule line and never reset between them.
void DrawGraticuleLine(Pen& pen, bool& previous, bool& current, bool meridian, int fixed) {
  auto project = [&](long double lat, long double lon, bool& flag) { pen.Project(lat, lon, flag); };
  const long double fixedAngle = GraticuleAngle(fixed);
  if (meridian) {
    project(kMeridianStartLat, fixedAngle, previous);
  } else {
    project(fixedAngle, kParallelStartLon, previous);
  }
  pen.Move();
  const int first = meridian ? -7 : -17;
  const int last = meridian ? 8 : 18;
  for (int m = first; m <= last; ++m) {
    if (meridian) {
      project(GraticuleAngle(m), fixedAngle, current);
    } else {
      project(fixedAngle, GraticuleAngle(m), current);
    }
    if (previous && current) {
      pen.Line();
    } else {
      pen.Move();
      previous = current;
    }
  }
}

void DrawCoastline(DrawingHost& host, Pen& pen) {
  bool endMarker = false;
  bool current = false;
  bool previous = false;
  RecordFile file(DataFilePath("earth.dat"));
  while (!file.Eof()) {
    // Both values are read before a failure of either is reported.
    std::int16_t lonValue = 0;
    std::int16_t latValue = 0;
    bool failed = false;
    EInOutError failure(0);
    for (std::int16_t* value : {&lonValue, &latValue}) {
      try {
        *value = file.Read();
      } catch (const EInOutError& e) {
        if (!failed) failure = e;
        failed = true;
      }
    }
    if (failed) throw failure;

    const long double lon = static_cast<long double>(lonValue) / 10000;
    const long double lat = static_cast<long double>(latValue) / 10000;
    previous = current;
    pen.Project(lat, lon, current);
    if (endMarker) {
      pen.Move();
      endMarker = false;
    } else if (latValue == kEndMarker) {
      endMarker = true;
    } else if (previous && current) {
      pen.Line();
    } else {
      pen.Move();
    }
    host.SetGaugeProgress(host.GaugeProgress() + 1);
  }
  file.Close();
}

}  // namespace

void GenerateMap(DrawingHost& host) {
  host.SetGaugeMax(kCoastlineGaugeMax);
  host.SetGaugeProgress(0);
  host.SetVisible(Control::AbortBtn, false);
  host.SetVisible(Control::Gauge1, true);
  host.SetActivityText("Generating map....");
  host.ProcessMessages();

  Canvas& canvas = host.MapCanvas();
  canvas.FillRect();
  canvas.PenColor = clSilver;
  Pen pen(canvas);
  // Only the view centre leaves a flag unwritten; before the first meridian
  // both start as not visible.
  bool previous = false;
  bool current = false;
  for (int k = -18; k <= 18; ++k) DrawGraticuleLine(pen, previous, current, true, k);
  for (int j = -8; j <= 8; ++j) DrawGraticuleLine(pen, previous, current, false, j);

  canvas.PenColor = clBlack;
  DrawCoastline(host, pen);
  host.SetVisible(Control::Gauge1, false);
  host.SetActivityText("");
}

}  // namespace skylarcs
