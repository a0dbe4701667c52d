#include "render/base_map.h"

#include <cmath>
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
//
// In the Zoomed Disc view a point beyond the horizon is only ever moved to,
// and the next point is moved to as well (a line needs both ends visible),
// so its pixel matters only should it be the last. Its plane coordinates are
// therefore worked out only when something reads the pen position, by the
// same routine on the same values; the visibility comes from as much of the
// projection as decides it.
class Pen {
 public:
  // The view centre's sines and cosines are worked out once per drawing.
  Pen(Canvas& canvas, const MapViewSettings& view) : canvas_(canvas), view_(view), centre_(ViewCentre::Of(view)) {}

  // Projects; `visible` keeps its value where the projection leaves it.
  void Project(long double lat, long double lon, bool& visible) {
    placed_ = true;
    lat_ = lat;
    lon_ = lon;
    if (!view_.Zoomed) {
      ProjectPoint(view_, lat, lon, x_, y_, visible);
    } else if (!std::isfinite(centre_.Scale)) {
      ProjectDisc(centre_, lat, lon, x_, y_, visible);
    } else {
      switch (LocateDisc(centre_, lat, lon, place_, true, &memo_)) {
        case DiscLocation::Failed:
          x_ = 0;
          y_ = 0;
          break;
        case DiscLocation::FarSide:
          visible = false;
          placed_ = false;
          located_ = false;
          break;
        case DiscLocation::Located:
          // With a finite scale the second half cannot fail.
          visible = place_.W < Pi / 2;
          placed_ = false;
          located_ = true;
          break;
      }
    }
  }
  void Move() {
    if (!placed_ && !(located_ && place_.W < Pi / 2)) {
      pending_ = true;
      pendingLat_ = lat_;
      pendingLon_ = lon_;
      return;
    }
    Place();
    pending_ = false;
    canvas_.MoveTo(PlaneToColumn(x_), PlaneToRow(y_));
  }
  void Line() {
    Flush();
    Place();
    canvas_.LineTo(PlaneToColumn(x_), PlaneToRow(y_));
  }
  // Makes a move left pending, so that the pen stands where it should.
  void Flush() {
    if (!pending_) return;
    pending_ = false;
    long double x = 0;
    long double y = 0;
    bool unused = false;
    ProjectDisc(centre_, pendingLat_, pendingLon_, x, y, unused);
    canvas_.MoveTo(PlaneToColumn(x), PlaneToRow(y));
  }

 private:
  void Place() {
    if (placed_) return;
    placed_ = true;
    if (located_) {
      PlaceDisc(centre_, place_, x_, y_);
    } else {
      bool unused = false;
      ProjectDisc(centre_, lat_, lon_, x_, y_, unused);
    }
  }

  Canvas& canvas_;
  const MapViewSettings view_;
  const ViewCentre centre_;
  long double x_ = 0;
  long double y_ = 0;
  long double lat_ = 0;  // the last point projected
  long double lon_ = 0;
  bool placed_ = true;    // x_ and y_ hold its plane coordinates
  bool located_ = false;  // place_ holds the first half of its projection
  DiscPlace place_{};
  DiscMemo memo_;         // graticule lines share a latitude or a longitude
  bool pending_ = false;  // a move to (pendingLat_, pendingLon_) not yet made
  long double pendingLat_ = 0;
  long double pendingLon_ = 0;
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

void GenerateMap(DrawingHost& host) { GenerateMap(host, MapView); }

void GenerateMap(DrawingHost& host, const MapViewSettings& view) {
  host.SetGaugeMax(kCoastlineGaugeMax);
  host.SetGaugeProgress(0);
  host.SetVisible(Control::AbortButton, false);
  host.SetVisible(Control::ProgressGauge, true);
  host.SetActivityText("Generating map....");
  host.ProcessMessages();

  Canvas& canvas = host.MapCanvas();
  canvas.FillRect();
  canvas.PenColor = clSilver;
  // Read after the message pass, whose handlers may have changed the view.
  Pen pen(canvas, view);
  // Only the view centre leaves a flag unwritten; before the first meridian
  // both start as not visible.
  bool previous = false;
  bool current = false;
  for (int k = -18; k <= 18; ++k) DrawGraticuleLine(pen, previous, current, true, k);
  for (int j = -8; j <= 8; ++j) DrawGraticuleLine(pen, previous, current, false, j);

  canvas.PenColor = clBlack;
  try {
    DrawCoastline(host, pen);
  } catch (...) {
    pen.Flush();
    throw;
  }
  pen.Flush();
  host.SetVisible(Control::ProgressGauge, false);
  host.SetActivityText("");
}

}  // namespace skylarcs
