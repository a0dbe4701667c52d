#include "render/plotter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "render/task_team.h"

namespace skylarcs {

bool AbortRequested = false;

void AbortBtnClick() { AbortRequested = true; }

namespace {

// The scan: plane rows n = 179 down to -179, columns i = -359 to 359.
constexpr int kTopRow = 179;
constexpr int kBottomRow = -179;
constexpr int kRows = kTopRow - kBottomRow + 1;
constexpr int kFirstColumn = -359;
constexpr int kColumns = 719;
// The message queue is serviced after every row whose n is a multiple of this.
constexpr int kPassEvery = 8;
constexpr int kGaugeMax = 360;
// Each row is cut into this many pieces of work for the task team.
constexpr int kSegments = 4;
constexpr int kMostHelpers = 7;
// In a row of winners: no record paints the pixel.
constexpr std::int8_t kNobody = -1;

// ---------------------------------------------------------------------------
// The pre-filter.
//
// Working the exact model out at every pixel is what makes a plain scan slow.
// A cheap estimate in double precision tells, for the vast majority of
// pixels, that a record's model value lies far outside its band; only the
// rest goes through the exact evaluation (LineCoversPoint), which alone
// decides the paint. A record is rejected at a pixel only when
//     |estimate - Delay| >= HalfWidth + eps,
// where eps is a proven bound of |estimate - exact model value| plus the
// roundings of the comparison, so a rejection never loses a pixel that the
// exact test would paint. NaN estimates are never rejected.
//
// The estimate of one end: cosA is the dot product of the station's and the
// point's unit vectors in double, A = acos(cosA), t = A x RtwTime / pi / 2,
// delay = sqrt(t^2 + HeightTime^2).
//
// Why eps holds. Let P be the ideal point under the pixel and S the station.
// We use |acos u - acos v|, |asin u - asin v| <= (pi / sqrt 2) x sqrt|u - v|
// for u, v in [-1, 1]: near +-1 an argument error d moves the angle by up to
// 2.3 x sqrt(d), far more than d itself.
// The exact evaluation:
//  - UnprojectPoint gives P within 3e-9 rad: its long double roundings (a
//    few units of 2^-64) are amplified only by its two ArcSin near 1 (the
//    disc rim, the poles), each to at most 2.3 x sqrt(4 x 2^-64) < 1.1e-9.
//    In the Full World view it is exact to 2^-64.
//  - PathDelay rounds cosA to double (1.2e-16 with the long double error), so
//    its A lies within 2.3 x sqrt(1.2e-16) < 3e-8 of the true angle at the
//    point it was given; A, 2 pi - A and t are then rounded to double.
// The estimate:
//  - Full World: cosA is PathDelay's own formula, sin sin + cos cos cos(dLon),
//    with every factor the same long double value rounded to double; it lies
//    within 1e-15 of PathDelay's cosA, and A within 2.3 x sqrt(1.2e-15) <
//    8e-8 of PathDelay's A.
//  - Zoomed Disc: cosA is the dot product of the station's unit vector S'
//    (long double sines and cosines rounded to double, within 1e-15 of S) with
//    P' = a E + b N + z C, where E, N, C are the view centre's east, north and
//    up vectors, a = i / ZoomScale, b = n / ZoomScale and z = sqrt(max(0,
//    1 - a^2 - b^2)). That radicand is within 8e-16 of its true value, so z
//    lies within sqrt(8e-16) < 3e-8 of the true height even at the rim: P' is
//    within 4e-8 (as an angle) of P, its length within 2e-15 of 1. So the dot
//    product is within 5e-15 of the cosine of the angle between S' and P',
//    acos turns that into at most 2.3 x sqrt(5e-15) < 2e-7 rad, and that angle
//    is itself within 5e-8 of the true one.
// So the two A differ by less than 3e-7 rad; kAngleSlack is 1e-6. The delay
// sqrt(t^2 + h^2) moves no more than t does, and t = A x RtwTime / 2 pi, so
// per end |RtwTime| x kAngleSlack is some twenty times what is needed. All
// the remaining roundings (t, t^2, sqrt, far minus near, Delay and HalfWidth
// rounded to double, the sum HalfWidth + eps) are a few units of 2^-52 of
// |RtwTime| + |HeightTime|, |Delay| and |HalfWidth|; kRelativeSlack covers
// thousands of them.
//
// The argument needs moderate inputs: coordinates small enough that the
// exact evaluation's longitude differences are still accurate (|Lat|, |Lon|,
// the view centre within kMostAngle), finite times, and products that stay in
// range. Times (and the zoom) must also be 0 or at least kLeastTime: the
// square of a smaller one underflows in double, where the exact evaluation's
// long double still holds it. A record or a view outside them is evaluated
// exactly at every pixel.
constexpr double kAngleSlack = 1e-6;
constexpr double kRelativeSlack = 1e-12;
constexpr long double kMostAngle = 8;
constexpr long double kMostTime = 1e30L;
constexpr long double kLeastTime = 1e-100L;
constexpr double kTwoPi = 2 * 3.14159265358979323846;

bool Moderate(long double value, long double most) { return std::fabs(value) <= most; }  // false for NaN
bool ModerateTime(long double value) {
  return value == 0 || (std::fabs(value) >= kLeastTime && std::fabs(value) <= kMostTime);  // false for NaN
}

// A unit vector in double precision.
struct Vector3 {
  double X, Y, Z;
};

double Dot(const Vector3& u, const Vector3& v) { return u.X * v.X + u.Y * v.Y + u.Z * v.Z; }

// The direction of (lat, lon), from long double sines and cosines.
Vector3 DirectionOf(long double lat, long double lon) {
  const long double cosLat = std::cos(lat);
  return {static_cast<double>(cosLat * std::cos(lon)), static_cast<double>(cosLat * std::sin(lon)),
          static_cast<double>(std::sin(lat))};
}

// One station end as the estimate sees it.
struct EndEstimate {
  double Rate = 0;    // RtwTime / pi / 2: ms per radian
  double Height = 0;  // HeightTime, ms
  bool LongPath = false;
  // Zoomed Disc: the station's vector in the frame of the view centre, so
  // that cosA = a East + b North + z Up for the disc point (a, b, z).
  double East = 0;
  double North = 0;
  double Up = 0;
  // Full World: sin and cos of the station's latitude, and cos(station
  // longitude - column longitude) for every column, so that
  // cosA = sin(lat) SinLat + cos(lat) CosLat CosDLon[column].
  double SinLat = 0;
  double CosLat = 0;
  std::vector<double> CosDLon;
};

double EstimateDelay(const EndEstimate& end, double cosA) {
  double a = std::acos(std::clamp(cosA, -1.0, 1.0));
  if (end.LongPath) a = kTwoPi - a;
  const double t = end.Rate * a;
  return std::sqrt(t * t + end.Height * end.Height);
}

// ---------------------------------------------------------------------------
// The plan of a scan: everything worked out once from the scan's inputs.

// Everything a scan reads besides the canvas.
struct ScanInputs {
  std::array<PositionLine, kLineCount> Lines;
  MapViewSettings View;
  long double RtwTime;
};

ScanInputs CurrentInputs() { return {Lines, MapView, RtwTime}; }

// Equal values with equal signs; NaN never matches, which only costs a new plan.
bool Same(long double a, long double b) { return a == b && std::signbit(a) == std::signbit(b); }

bool SameEnd(const StationEnd& a, const StationEnd& b) {
  return Same(a.Lat, b.Lat) && Same(a.Lon, b.Lon) && Same(a.HeightTime, b.HeightTime) && a.LongPath == b.LongPath;
}

bool SameInputs(const ScanInputs& a, const ScanInputs& b) {
  for (int k = 0; k < kLineCount; ++k) {
    const PositionLine& p = a.Lines[k];
    const PositionLine& q = b.Lines[k];
    if (!SameEnd(p.Near, q.Near) || !SameEnd(p.Far, q.Far) || !Same(p.Delay, q.Delay) ||
        !Same(p.HalfWidth, q.HalfWidth) || p.Colour != q.Colour) {
      return false;
    }
  }
  return Same(a.View.CentreLon, b.View.CentreLon) && Same(a.View.CentreLat, b.View.CentreLat) &&
         Same(a.View.ZoomScale, b.View.ZoomScale) && a.View.Zoomed == b.View.Zoomed && Same(a.RtwTime, b.RtwTime);
}

struct RecordPlan {
  int Index = 0;  // in Lines
  PositionLine Line{};
  bool Difference = false;
  bool Estimated = false;  // the pre-filter may reject this record's pixels
  EndEstimate Near;
  EndEstimate Far;
  double Delay = 0;
  double RejectFrom = 0;  // HalfWidth + eps
};

struct ScanPlan {
  ScanInputs Inputs;
  // The records that can paint anything, the last in index order first: the
  // first of them whose exact test passes at a pixel gives its colour.
  std::vector<RecordPlan> Records;
  bool Zoomed = false;
  // Zoomed Disc: the disc test's right side, the centre for UnprojectDisc and
  // the estimate's scale.
  long double RadiusSquared = 0;
  ViewCentre Centre{};
  double Scale = 1;
  // Full World: the exact latitude of every row and longitude of every
  // column, as UnprojectPoint gives them, and the rows' sines and cosines.
  std::array<long double, kRows> RowLat{};
  std::array<long double, kColumns> ColumnLon{};
  std::array<double, kRows> RowSin{};
  std::array<double, kRows> RowCos{};
};

int RowIndex(int n) { return kTopRow - n; }

// The frame of the view centre: east, north and up unit vectors.
struct CentreFrame {
  Vector3 East, North, Up;
};

CentreFrame FrameOf(const MapViewSettings& view) {
  const long double sinLat = std::sin(view.CentreLat);
  const long double cosLat = std::cos(view.CentreLat);
  const long double sinLon = std::sin(view.CentreLon);
  const long double cosLon = std::cos(view.CentreLon);
  return {
      {static_cast<double>(-sinLon), static_cast<double>(cosLon), 0},
      {static_cast<double>(-sinLat * cosLon), static_cast<double>(-sinLat * sinLon), static_cast<double>(cosLat)},
      {static_cast<double>(cosLat * cosLon), static_cast<double>(cosLat * sinLon), static_cast<double>(sinLat)},
  };
}

EndEstimate EstimateOf(const StationEnd& end, const ScanPlan& plan, const CentreFrame& frame) {
  EndEstimate e;
  e.Rate = static_cast<double>(plan.Inputs.RtwTime / Pi / 2);
  e.Height = static_cast<double>(end.HeightTime);
  e.LongPath = end.LongPath;
  if (plan.Zoomed) {
    const Vector3 s = DirectionOf(end.Lat, end.Lon);
    e.East = Dot(frame.East, s);
    e.North = Dot(frame.North, s);
    e.Up = Dot(frame.Up, s);
  } else {
    e.SinLat = static_cast<double>(std::sin(end.Lat));
    e.CosLat = static_cast<double>(std::cos(end.Lat));
    e.CosDLon.resize(kColumns);
    for (int c = 0; c < kColumns; ++c) e.CosDLon[c] = static_cast<double>(std::cos(end.Lon - plan.ColumnLon[c]));
  }
  return e;
}

bool ModerateEnd(const StationEnd& end) {
  return Moderate(end.Lat, kMostAngle) && Moderate(end.Lon, kMostAngle) && ModerateTime(end.HeightTime);
}

double EndSlack(long double rtwTime, const StationEnd& end) {
  return static_cast<double>(std::fabs(rtwTime) * kAngleSlack +
                             kRelativeSlack * (std::fabs(rtwTime) + std::fabs(end.HeightTime)));
}

// Reads Lines, MapView and RtwTime, which must hold `inputs`.
std::unique_ptr<ScanPlan> MakePlan(const ScanInputs& inputs) {
  auto plan = std::make_unique<ScanPlan>();
  plan->Inputs = inputs;
  const MapViewSettings& view = inputs.View;
  plan->Zoomed = view.Zoomed;
  bool viewModerate = true;
  if (view.Zoomed) {
    plan->RadiusSquared = view.ZoomScale * view.ZoomScale;
    plan->Centre = ViewCentre::Of(view);
    plan->Scale = static_cast<double>(view.ZoomScale);
    viewModerate = Moderate(view.CentreLat, kMostAngle) && Moderate(view.CentreLon, kMostAngle) &&
                   ModerateTime(view.ZoomScale) && view.ZoomScale != 0;
  } else {
    // In the Full World view latitude depends on the row alone and longitude
    // on the column alone.
    long double unused = 0;
    for (int n = kTopRow; n >= kBottomRow; --n) {
      long double& lat = plan->RowLat[RowIndex(n)];
      UnprojectPoint(0, n, lat, unused);
      plan->RowSin[RowIndex(n)] = static_cast<double>(std::sin(lat));
      plan->RowCos[RowIndex(n)] = static_cast<double>(std::cos(lat));
    }
    for (int c = 0; c < kColumns; ++c) UnprojectPoint(kFirstColumn + c, 0, unused, plan->ColumnLon[c]);
  }
  const CentreFrame frame = FrameOf(view);

  for (int index = kLineCount - 1; index >= 0; --index) {
    const PositionLine& line = inputs.Lines[index];
    // Not in use; or a band that nothing lies strictly within.
    if (!InUse(line) || !(line.HalfWidth > 0)) continue;
    RecordPlan r;
    r.Index = index;
    r.Line = line;
    r.Difference = line.Far.Lat < NoStation;
    r.Near = EstimateOf(line.Near, *plan, frame);
    double eps = EndSlack(inputs.RtwTime, line.Near);
    bool moderate = viewModerate && ModerateTime(inputs.RtwTime) && ModerateTime(line.Delay) &&
                    ModerateTime(line.HalfWidth) && ModerateEnd(line.Near);
    if (r.Difference) {
      r.Far = EstimateOf(line.Far, *plan, frame);
      eps += EndSlack(inputs.RtwTime, line.Far);
      moderate = moderate && ModerateEnd(line.Far);
    }
    eps += static_cast<double>(kRelativeSlack * (std::fabs(line.Delay) + std::fabs(line.HalfWidth)));
    r.Delay = static_cast<double>(line.Delay);
    r.RejectFrom = static_cast<double>(line.HalfWidth) + eps;
    r.Estimated = moderate && std::isfinite(r.RejectFrom);
    plan->Records.push_back(std::move(r));
  }
  return plan;
}

// ---------------------------------------------------------------------------
// The scan of one pixel and one piece of a row.

// The exact point under a pixel, worked out when a record first needs it.
class ExactPoint {
 public:
  ExactPoint(const ScanPlan& plan, int i, int n) : plan_(plan), i_(i), n_(n) {}

  // Whether a point of the Earth lies under the pixel: UnprojectPoint's
  // lat < pi.
  bool Valid() {
    if (!known_) {
      known_ = true;
      if (plan_.Zoomed) {
        valid_ = UnprojectDisc(plan_.Centre, i_, n_, lat_, lon_) && lat_ < Pi;
      } else {
        lat_ = plan_.RowLat[RowIndex(n_)];
        lon_ = plan_.ColumnLon[i_ - kFirstColumn];
        valid_ = lat_ < Pi;
      }
    }
    return valid_;
  }
  long double Lat() const { return lat_; }
  long double Lon() const { return lon_; }

 private:
  const ScanPlan& plan_;
  int i_;
  int n_;
  bool known_ = false;
  bool valid_ = false;
  long double lat_ = 0;
  long double lon_ = 0;
};

// The index of the record whose colour the pixel takes, or kNobody. nearCos
// and farCos hold the estimate's cosA of each record's ends at this pixel.
std::int8_t PixelWinner(const ScanPlan& plan, const double* nearCos, const double* farCos, ExactPoint& point) {
  const std::size_t count = plan.Records.size();
  for (std::size_t k = 0; k < count; ++k) {
    const RecordPlan& r = plan.Records[k];
    if (r.Estimated) {
      double estimate = EstimateDelay(r.Near, nearCos[k]);
      if (r.Difference) estimate = EstimateDelay(r.Far, farCos[k]) - estimate;
      if (std::fabs(estimate - r.Delay) >= r.RejectFrom) continue;  // clearly outside the band
    }
    if (!point.Valid()) return kNobody;  // no point of the Earth: no record paints
    if (LineCoversPoint(r.Line, point.Lat(), point.Lon())) return static_cast<std::int8_t>(r.Index);
  }
  return kNobody;
}

// Finds the winners of the pixels i = firstI to lastI of row n; winners is
// indexed by column from the scan's first column.
void ScanPiece(const ScanPlan& plan, int n, int firstI, int lastI, std::int8_t* winners) {
  std::array<double, kLineCount> nearCos{};
  std::array<double, kLineCount> farCos{};
  const std::size_t count = plan.Records.size();
  if (plan.Zoomed) {
    const double b = n / plan.Scale;
    std::array<double, kLineCount> nearRow{};
    std::array<double, kLineCount> farRow{};
    for (std::size_t k = 0; k < count; ++k) {
      nearRow[k] = b * plan.Records[k].Near.North;
      farRow[k] = b * plan.Records[k].Far.North;
    }
    for (int i = firstI; i <= lastI; ++i) {
      std::int8_t& winner = winners[i - kFirstColumn];
      // The disc test: an exact integer against ZoomScale^2 in long double;
      // the rim itself is outside.
      if (!(static_cast<long double>(i * i + n * n) < plan.RadiusSquared)) {
        winner = kNobody;
        continue;
      }
      const double a = i / plan.Scale;
      const double z = std::sqrt(std::max(0.0, 1 - a * a - b * b));
      for (std::size_t k = 0; k < count; ++k) {
        const RecordPlan& r = plan.Records[k];
        nearCos[k] = nearRow[k] + a * r.Near.East + z * r.Near.Up;
        farCos[k] = farRow[k] + a * r.Far.East + z * r.Far.Up;
      }
      ExactPoint point(plan, i, n);
      winner = PixelWinner(plan, nearCos.data(), farCos.data(), point);
    }
  } else {
    const double sinLat = plan.RowSin[RowIndex(n)];
    const double cosLat = plan.RowCos[RowIndex(n)];
    std::array<double, kLineCount> nearS{}, nearC{}, farS{}, farC{};
    for (std::size_t k = 0; k < count; ++k) {
      const RecordPlan& r = plan.Records[k];
      nearS[k] = sinLat * r.Near.SinLat;
      nearC[k] = cosLat * r.Near.CosLat;
      farS[k] = sinLat * r.Far.SinLat;
      farC[k] = cosLat * r.Far.CosLat;
    }
    for (int i = firstI; i <= lastI; ++i) {
      const int c = i - kFirstColumn;
      for (std::size_t k = 0; k < count; ++k) {
        const RecordPlan& r = plan.Records[k];
        nearCos[k] = nearS[k] + nearC[k] * r.Near.CosDLon[c];
        if (r.Difference) farCos[k] = farS[k] + farC[k] * r.Far.CosDLon[c];
      }
      ExactPoint point(plan, i, n);
      winners[c] = PixelWinner(plan, nearCos.data(), farCos.data(), point);
    }
  }
}

// Writes the winners' colours into row n of the canvas, in the canvas's
// current format.
void PaintRow(Canvas& canvas, const ScanPlan& plan, int n, const std::int8_t* winners) {
  std::array<TColor, kLineCount> stored{};
  for (int k = 0; k < kLineCount; ++k) stored[k] = canvas.Store(plan.Inputs.Lines[k].Colour);
  TColor* row = canvas.Row(180 - n);
  for (int c = 0; c < kColumns; ++c) {
    if (winners[c] != kNobody) row[kFirstColumn + c + 360] = stored[winners[c]];
  }
}

// Step by step the rows, their message passes, the abort test and the gauge.
// The rows up to the next message pass are computed together, by the task
// team: nothing that could change the scan's inputs runs before that pass.
// Each row is painted on this thread at its turn, so a Clean Map inside a
// pass leaves exactly the later rows on the clean map.
void ScanRows(DrawingHost& host) {
  TaskTeam team(TaskTeam::HelpersForThisMachine(kMostHelpers));
  std::unique_ptr<ScanPlan> plan;
  std::vector<std::int8_t> winners(static_cast<std::size_t>(kPassEvery) * kColumns, kNobody);
  for (int first = kTopRow; first >= kBottomRow;) {
    int last = first;
    while (last > kBottomRow && last % kPassEvery != 0) --last;

    // The inputs cannot change during a scan; should a handler change them
    // all the same, the rows after its pass follow the new inputs.
    const ScanInputs inputs = CurrentInputs();
    if (!plan || !SameInputs(plan->Inputs, inputs)) plan = MakePlan(inputs);
    const bool paints = !plan->Records.empty();
    if (paints) {
      const ScanPlan& p = *plan;
      team.Run((first - last + 1) * kSegments, [&](int task) {
        const int rowInBlock = task / kSegments;
        const int segment = task % kSegments;
        const int firstI = kFirstColumn + segment * kColumns / kSegments;
        const int lastI = kFirstColumn + (segment + 1) * kColumns / kSegments - 1;
        ScanPiece(p, first - rowInBlock, firstI, lastI, &winners[static_cast<std::size_t>(rowInBlock) * kColumns]);
      });
    }

    for (int n = first; n >= last; --n) {
      if (paints) PaintRow(host.MapCanvas(), *plan, n, &winners[static_cast<std::size_t>(first - n) * kColumns]);
      if (n % kPassEvery == 0) host.ProcessMessages();
      if (AbortRequested) return;
      host.SetGaugeProgress(180 - n);
    }
    first = last - 1;
  }
}

}  // namespace

void PlotPositionLines(DrawingHost& host) {
  host.SetEnabled(Control::Button1, false);
  host.SetVisible(Control::AbortBtn, true);
  host.SetGaugeMax(kGaugeMax);
  host.SetVisible(Control::Gauge1, true);
  host.SetEnabled(Control::Image1, false);
  host.SetEnabled(Control::Lines1, false);
  host.SetEnabled(Control::Stations1, false);
  host.SetEnabled(Control::Map1, false);
  host.SetActivityText("Plotting position lines...");
  AbortRequested = false;

  ScanRows(host);

  // The same after an abort as after the last row.
  host.SetVisible(Control::Gauge1, false);
  host.SetVisible(Control::AbortBtn, false);
  host.SetActivityText("");
  host.SetEnabled(Control::Image1, true);
  host.SetEnabled(Control::Lines1, true);
  host.SetEnabled(Control::Stations1, true);
  host.SetEnabled(Control::Map1, true);
  host.SetEnabled(Control::Button1, true);
}

}  // namespace skylarcs
