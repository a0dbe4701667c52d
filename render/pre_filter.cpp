// The pre-filter and why it never changes a pixel.
//
// The plain scan decides every pixel with the exact evaluation: for each
// record, the point under the pixel (UnprojectPoint) and the model value
// (LineCoversPoint: PathDelay far minus near, or near alone) in long double.
// Here a cheap estimate in double precision decides most pixels instead, in
// three ways, and only the rest goes through the exact evaluation:
//  - reject: the estimate lies outside the band by more than eps, so the
//    exact test fails;
//  - accept: it lies inside the band by more than eps, and the pixel lies
//    safely inside the disc, so the exact test passes;
//  - skip: the estimate clears the band's edge by a margin, and the pixels
//    that follow along the row cannot reach the edge within that margin, so
//    they take the same verdict without an estimate of their own.
// Whatever is decided exactly is decided by the same calls on the same
// arguments as in the plain scan, with what repeats worked out once.
//
// 1. The error bound eps.
//
// The delay model's kernel (geometry/path_delay.h, proof 1 in
// path_delay.cpp) bounds its double-precision estimate: given a cosA within
// kEstimateCosError (5e-15) of the cosine of the angle between the station
// and a point within kEstimatePointError (5e-8 rad) of the point the exact
// evaluation is given, the estimate and the exact value each lie so near the
// true model value mu at that point that |estimate - mu| + |exact - mu| <=
// EstimateSlack(RtwTime, HeightTime) per end. What the estimate is given:
//  - Full World: the exact evaluation's point is the pixel's own (the
//    scan's rows and columns, as UnprojectPoint gives them), and cosA is
//    PathDelay's own formula, sin sin + cos cos cos(dLon), with every factor
//    the same long double value rounded to double: within 1e-15 of
//    PathDelay's long double cosA.
//  - Zoomed Disc: UnprojectPoint gives the point P0 within 3e-9 rad of the
//    ideal point P under the pixel: its long double roundings (a few units
//    of 2^-64) are amplified only by its two ArcSin near 1 (the disc rim, the
//    poles), each to at most 2.3 x sqrt(4 x 2^-64) < 1.1e-9. The estimate's
//    cosA is the dot product of the station's unit vector S' (long double
//    sines and cosines rounded to double, within 1e-15 of S) with P' = a E +
//    b N + z C, where E, N, C are the view centre's east, north and up
//    vectors, a = i / ZoomScale, b = n / ZoomScale and z = sqrt(max(0, 1 -
//    a^2 - b^2)). That radicand is within 8e-16 of its true value, so z lies
//    within sqrt(8e-16) < 3e-8 of the true height even at the rim: P' is
//    within 4e-8 (as an angle) of P, so within 4.3e-8 of P0, and its length
//    within 2e-15 of 1. So the dot product is within 4e-15 of the cosine of
//    the angle between S and the direction of P'.
// Both lie within the kernel's conditions. The remaining roundings (far minus
// near, Delay and HalfWidth rounded to double, the sums HalfWidth +- eps, the
// difference from Delay) are a few units of 2^-52 of the values, |Delay| and
// |HalfWidth|: kEstimateRelativeSlack (|Delay| + |HalfWidth|) covers
// thousands of them. So eps, the sum of the ends' EstimateSlack and that,
// bounds |e - mu| + |x - mu| for the estimate e and the exact model value x
// at a pixel, with mu far minus near or near alone as the record has it. Hence
//     |e - Delay| >= HalfWidth + eps  gives  |x - Delay| > HalfWidth: reject;
//     |e - Delay| <= HalfWidth - eps  gives  |x - Delay| < HalfWidth: accept.
// NaN estimates satisfy neither and go to the exact test.
//
// 2. Accepting needs a point under the pixel.
//
// The exact test runs only where UnprojectPoint finds a point of the Earth.
// In the Full World view it always does. In the Zoomed Disc view it fails
// only where its rho^2 = (i / S)^2 + (n / S)^2 comes out above 1; its
// roundings are below 10 x 2^-64 relative, so a pixel with i^2 + n^2 <=
// S^2 (1 - 1e-12) always gets its point (and a latitude below pi, since the
// centre is finite). Accepting is confined to those pixels.
//
// 3. Skipping along a row: the Lipschitz bound.
//
// mu is a function of the point on the sphere, and the kernel's gradient
// bound (DelayGradientBound, proof 2 in path_delay.cpp) says it changes by at
// most L x arc, with L = |RtwTime| / 2 pi for an absolute line and twice that
// for a difference line. If at pixel i the estimate clears the band's edge
// by m (|e - Delay| - (HalfWidth + eps) = m >= 0, or (HalfWidth - eps) -
// |e - Delay| = m > 0), then at every later pixel j of the row whose point
// lies within an arc of m / L of pixel i's, |mu_j - mu_i| <= m, and with
// |e_i - mu_i| + |x_j - mu_j| <= eps (1.) the verdict at j is the same as at
// i. (mu is taken at the exact evaluation's points, which in the disc lie
// within 3e-9 rad of the ideal ones the arcs below are measured between; the
// extra 6e-9 L is far inside the room eps leaves, over ten times the errors
// it bounds.) The arc from pixel i to pixel j is at most the length
// of the path between them along the row's curve on the sphere:
//  - Full World: the row is a parallel, at latitude lat, and a pixel spans
//    pi/360 of longitude, so the path is cos(lat) x (j - i) x pi/360; near
//    the poles the rows are short and the runs long. The scan's columns run
//    from -179.5 to 179.5 degrees, so no row crosses the date line.
//  - Zoomed Disc: the pixels of row n lie on the plane b = n / S, which cuts
//    the sphere in a small circle of radius c = sqrt(1 - b^2); a pixel at
//    a = i / S sits at the angle theta = asin(a / c) along it, so the path
//    from i to j is c x |theta_j - theta_i|. In pixels, a / c = i / h with
//    h = sqrt(S^2 - n^2), half the row's chord of the disc: j may follow i
//    as long as asin(j / h) <= asin(i / h) + arc / c, and every j up to the
//    rim when the right side reaches pi/2. Near the rim theta changes fast,
//    so the runs are short there, as they must be. A negative ZoomScale turns
//    the disc by pi about its centre, which moves no arc, so |S| serves. The
//    longitudes of the points play no part: the date line and the poles are
//    ordinary points of the sphere here.
// The run bounds are computed in double and made smaller by more than their
// roundings: h from S^2 - n^2 in long double (relative error below 1e-18 x
// S^2 / (S^2 - n^2) + 1e-15), asin(i / h) within 2.3 x sqrt of that, the
// margin shrunk by 1e-9 relative, the column bound rounded down with room.
// Rows whose h is too short for these bounds get no runs.
//
// 4. Where the argument needs moderate inputs.
//
// Coordinates small enough that the exact evaluation's longitude differences
// are still accurate (|Lat|, |Lon|, the view centre within kMostAngle), finite
// times, and products that stay in range. Times (and the zoom) must also be 0
// or at least kLeastTime: the square of a smaller one underflows in double,
// where the exact evaluation's long double still holds it. A record or a view
// outside them is evaluated exactly at every pixel.
#include "render/pre_filter.h"

#include <algorithm>
#include <cmath>

namespace skylarcs {

namespace {

constexpr long double kMostAngle = 8;
constexpr long double kMostTime = 1e30L;
constexpr long double kLeastTime = 1e-100L;
constexpr double kPiD = 3.14159265358979323846;
constexpr double kHalfPi = kPiD / 2;
// The radicand of the disc test that leaves room for the inverse
// projection's roundings (2.).
constexpr long double kSafeInside = 1 - 1e-12L;
// The runs' margins for their own roundings (3.).
constexpr double kRunShrink = 1 - 1e-9;
constexpr double kShortestHalfChord = 1e-3;  // pixels

bool Moderate(long double value, long double most) { return std::fabs(value) <= most; }  // false for NaN
bool ModerateTime(long double value) {
  return value == 0 || (std::fabs(value) >= kLeastTime && std::fabs(value) <= kMostTime);  // false for NaN
}

bool ModerateEnd(const StationEnd& end) {
  return Moderate(end.Lat, kMostAngle) && Moderate(end.Lon, kMostAngle) && ModerateTime(end.HeightTime);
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

int RowIndex(int n) { return kScanTopRow - n; }

EndPlan EndPlanOf(const StationEnd& end, const ScanPlan& plan, const CentreFrame& frame) {
  EndPlan e;
  e.Trig = LatitudeTrig::Of(end.Lat);
  e.Estimate = EstimateEnd::Of(plan.Inputs.RtwTime, end.HeightTime, end.LongPath);
  if (plan.Zoomed) {
    const Vector3 s = DirectionOf(end.Lat, end.Lon);
    e.East = Dot(frame.East, s);
    e.North = Dot(frame.North, s);
    e.Up = Dot(frame.Up, s);
  } else {
    e.SinLat = static_cast<double>(e.Trig.Sin);
    e.CosLat = static_cast<double>(e.Trig.Cos);
    e.CosDLon.resize(kScanColumns);
    e.EstimateCosDLon.resize(kScanColumns);
    for (int c = 0; c < kScanColumns; ++c) {
      e.CosDLon[c] = std::cos(end.Lon - plan.ColumnLon[c]);
      e.EstimateCosDLon[c] = static_cast<double>(e.CosDLon[c]);
    }
  }
  return e;
}

}  // namespace

std::unique_ptr<ScanPlan> MakeScanPlan(const PlotInputs& inputs) {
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
    if (viewModerate) plan->SafeRadiusSquared = plan->RadiusSquared * kSafeInside;
  } else {
    // In the Full World view latitude depends on the row alone and longitude
    // on the column alone.
    long double unused = 0;
    for (int n = kScanTopRow; n >= kScanBottomRow; --n) {
      const int row = RowIndex(n);
      UnprojectPoint(view, 0, n, plan->RowLat[row], unused);
      plan->RowTrig[row] = LatitudeTrig::Of(plan->RowLat[row]);
      plan->RowSin[row] = static_cast<double>(plan->RowTrig[row].Sin);
      plan->RowCos[row] = static_cast<double>(plan->RowTrig[row].Cos);
    }
    for (int c = 0; c < kScanColumns; ++c) UnprojectPoint(view, kScanFirstColumn + c, 0, unused, plan->ColumnLon[c]);
  }
  const CentreFrame frame = FrameOf(view);

  for (int index = kLineCount - 1; index >= 0; --index) {
    const PositionLine& line = inputs.Lines[index];
    // Not in use; or a band that nothing lies strictly within.
    if (!TakesPart(line)) continue;
    RecordPlan r;
    r.Index = index;
    r.Line = line;
    r.Difference = HasFar(line);
    r.Near = EndPlanOf(line.Near, *plan, frame);
    double eps = EstimateSlack(inputs.RtwTime, line.Near.HeightTime);
    bool moderate = viewModerate && ModerateTime(inputs.RtwTime) && ModerateTime(line.Delay) &&
                    ModerateTime(line.HalfWidth) && ModerateEnd(line.Near);
    if (r.Difference) {
      r.Far = EndPlanOf(line.Far, *plan, frame);
      eps += EstimateSlack(inputs.RtwTime, line.Far.HeightTime);
      moderate = moderate && ModerateEnd(line.Far);
    }
    eps += static_cast<double>(kEstimateRelativeSlack * (std::fabs(line.Delay) + std::fabs(line.HalfWidth)));
    r.Delay = static_cast<double>(line.Delay);
    const double halfWidth = static_cast<double>(line.HalfWidth);
    r.RejectFrom = halfWidth + eps;
    r.AcceptBelow = halfWidth - eps;  // below 0: nothing is accepted
    r.Estimated = moderate && std::isfinite(r.RejectFrom);
    // The Lipschitz constant, ms per radian (3.).
    const double lipschitz = DelayGradientBound(inputs.RtwTime, r.Difference);
    r.RadiansPerMs = (1 / lipschitz) * (1 - 1e-12);  // infinite for an RTW time of 0: a constant model
    plan->Records.push_back(std::move(r));
  }
  return plan;
}

namespace {

// The exact point under a pixel and its latitude's sine and cosine, worked out
// when a record first needs them.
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
        if (valid_) trig_ = LatitudeTrig::Of(lat_);
      } else {
        lat_ = plan_.RowLat[RowIndex(n_)];
        lon_ = plan_.ColumnLon[i_ - kScanFirstColumn];
        trig_ = plan_.RowTrig[RowIndex(n_)];
        valid_ = lat_ < Pi;
      }
    }
    return valid_;
  }

  // cos(station longitude - point longitude), as PathDelay works it out.
  long double CosDLon(const EndPlan& end, const StationEnd& station) const {
    return plan_.Zoomed ? std::cos(station.Lon - lon_) : end.CosDLon[i_ - kScanFirstColumn];
  }

  // LineCoversPoint at this point, from the parts worked out beforehand.
  // Few pixels come here; kept out of line, it leaves the scan loop's
  // registers to the loop.
  [[gnu::noinline]] bool Covers(const RecordPlan& r) const {
    const PositionLine& line = r.Line;
    const long double rtwTime = plan_.Inputs.RtwTime;
    const long double model = FarMinusNear(r.Difference, [&](LineEnd which) {
      const EndPlan& end = which == LineEnd::Far ? r.Far : r.Near;
      const StationEnd& station = EndOf(line, which);
      return PathDelayFrom(end.Trig, trig_, CosDLon(end, station), station.HeightTime, station.LongPath, rtwTime);
    });
    return line.HalfWidth > std::fabs(model - line.Delay);
  }

 private:
  const ScanPlan& plan_;
  int i_;
  int n_;
  bool known_ = false;
  bool valid_ = false;
  long double lat_ = 0;
  long double lon_ = 0;
  LatitudeTrig trig_{};
};

enum class Verdict : std::uint8_t { Outside, Inside };

// What one row offers the runs (3.).
struct RowRuns {
  bool Any = false;
  bool Disc = false;
  // Full World: the arc a pixel spans along the row, radians, rounded up.
  // Zoomed Disc: the least arc a pixel spans along the row, 1 / |S|, rounded
  // down.
  double Step = 0;
  // Zoomed Disc: half the row's chord h (pixels), the small circle's radius c,
  // and the bounds of their roundings.
  double HalfChord = 0;
  double Radius = 0;
  double ChordError = 0;  // relative, of h and c
  double ThetaError = 0;  // radians, of asin(i / h)
};

RowRuns RunsOfRow(const ScanPlan& plan, int n) {
  RowRuns row;
  if (!plan.Zoomed) {
    row.Any = true;
    row.Step = (plan.RowCos[RowIndex(n)] * (1 + 1e-12) + 1e-15) * (kPiD / 360) * (1 + 1e-12);
    return row;
  }
  if (!(plan.SafeRadiusSquared > 0)) return row;  // a view the estimate does not serve
  const long double squared = plan.RadiusSquared - static_cast<long double>(n) * n;
  if (!(squared > 0)) return row;
  const long double halfChord = std::sqrt(squared);
  if (!(halfChord >= kShortestHalfChord)) return row;
  row.HalfChord = static_cast<double>(halfChord);
  row.ChordError = static_cast<double>(1e-18L * plan.RadiusSquared / squared) + 1e-15;
  row.Radius = static_cast<double>(halfChord / std::fabs(plan.Centre.Scale));
  row.ThetaError = 2.3 * std::sqrt(row.ChordError + 2e-16) + 1e-12;
  row.Disc = true;
  row.Step = static_cast<double>(1 / std::fabs(plan.Centre.Scale)) * (1 - 1e-12);
  row.Any = std::isfinite(row.HalfChord) && std::isfinite(row.Radius) && row.Radius > 0 && row.ChordError < 1e-6;
  return row;
}

// The last column up to which a verdict reached at column i with a margin of
// `margin` ms holds for record r, never beyond lastI; i itself for none.
int RunEnd(const RowRuns& row, const RecordPlan& r, int i, int lastI, double margin) {
  if (!row.Any) return i;
  const double arc = margin * r.RadiansPerMs * kRunShrink;
  // No pixel spans less than Step along a parallel, nor less than 1 / |S|
  // along a row of the disc: too small a margin gives no run.
  if (!(arc >= row.Step)) return i;
  double last = lastI;
  if (!row.Disc) {
    last = std::min(last, i + arc / row.Step);
  } else {
    const double u = std::clamp(i / row.HalfChord, -1.0, 1.0);
    const double theta = std::asin(u);
    const double reach = theta + arc / row.Radius * (1 - 2 * row.ChordError) - row.ThetaError;
    if (!(reach > -kHalfPi)) return i;
    if (reach < kHalfPi) {
      const double j = row.HalfChord * std::sin(reach);
      last = std::min(last, j - std::fabs(j) * 2 * row.ChordError - 1e-6);
    }
  }
  if (!(last >= i + 1)) return i;  // NaN too
  return static_cast<int>(std::floor(last));
}

// Code elsewhere in the process (the window's image drawing) may leave the
// upper halves of the AVX registers in use on this thread; until they are
// cleared, every SSE instruction of the double-precision estimate pays a
// penalty on many processors, which made a plot in the window four times
// slower than the same plot alone. Clearing them changes no value.
void ClearUpperVectorState() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool hasAvx = __builtin_cpu_supports("avx");
  if (hasAvx) asm volatile("vzeroupper");
#endif
}

}  // namespace

void FindWinners(const ScanPlan& plan, int n, int firstI, int lastI, std::int8_t* winners) {
  ClearUpperVectorState();
  const std::size_t count = plan.Records.size();
  // Per record: the verdict of the run it is in, and the run's last column.
  std::array<int, kLineCount> runLast;
  std::array<Verdict, kLineCount> runVerdict{};
  runLast.fill(firstI - 1);
  const RowRuns row = RunsOfRow(plan, n);

  // The estimate's per-row parts: Zoomed Disc b x North, Full World the
  // row's sine and cosine times the stations'.
  std::array<double, kLineCount> nearRow{}, farRow{}, nearCosRow{}, farCosRow{};
  const double b = plan.Zoomed ? n / plan.Scale : 0;
  const double sinLat = plan.Zoomed ? 0 : plan.RowSin[RowIndex(n)];
  const double cosLat = plan.Zoomed ? 0 : plan.RowCos[RowIndex(n)];
  for (std::size_t k = 0; k < count; ++k) {
    const RecordPlan& r = plan.Records[k];
    if (plan.Zoomed) {
      nearRow[k] = b * r.Near.North;
      farRow[k] = b * r.Far.North;
    } else {
      nearRow[k] = sinLat * r.Near.SinLat;
      nearCosRow[k] = cosLat * r.Near.CosLat;
      farRow[k] = sinLat * r.Far.SinLat;
      farCosRow[k] = cosLat * r.Far.CosLat;
    }
  }

  for (int i = firstI; i <= lastI; ++i) {
    std::int8_t& winner = winners[i - kScanFirstColumn];
    winner = kNobody;
    const long double radiusSquared = static_cast<long double>(i * i + n * n);
    // The disc test: an exact integer against ZoomScale^2 in long double;
    // the rim itself is outside.
    if (plan.Zoomed && !(radiusSquared < plan.RadiusSquared)) continue;
    const bool safeInside = !plan.Zoomed || radiusSquared <= plan.SafeRadiusSquared;
    const int column = i - kScanFirstColumn;
    // The disc point (a, b, z) of the estimate, when first needed.
    double a = 0;
    double z = -1;
    ExactPoint point(plan, i, n);
    for (std::size_t k = 0; k < count; ++k) {
      const RecordPlan& r = plan.Records[k];
      if (i <= runLast[k]) {
        if (runVerdict[k] == Verdict::Outside) continue;
        if (safeInside) {
          winner = static_cast<std::int8_t>(r.Index);
          break;
        }
      } else if (r.Estimated) {
        double nearCos, farCos;
        if (plan.Zoomed) {
          if (z < 0) {
            a = i / plan.Scale;
            z = std::sqrt(std::max(0.0, 1 - a * a - b * b));
          }
          nearCos = nearRow[k] + a * r.Near.East + z * r.Near.Up;
          farCos = farRow[k] + a * r.Far.East + z * r.Far.Up;
        } else {
          nearCos = nearRow[k] + nearCosRow[k] * r.Near.EstimateCosDLon[column];
          farCos = r.Difference ? farRow[k] + farCosRow[k] * r.Far.EstimateCosDLon[column] : 0;
        }
        const double estimate = FarMinusNear(r.Difference, [&](LineEnd which) {
          return which == LineEnd::Far ? EstimatePathDelay(r.Far.Estimate, farCos)
                                       : EstimatePathDelay(r.Near.Estimate, nearCos);
        });
        const double off = std::fabs(estimate - r.Delay);
        if (off >= r.RejectFrom) {
          runVerdict[k] = Verdict::Outside;
          runLast[k] = RunEnd(row, r, i, lastI, off - r.RejectFrom);
          continue;
        }
        if (off <= r.AcceptBelow) {
          runVerdict[k] = Verdict::Inside;
          runLast[k] = RunEnd(row, r, i, lastI, r.AcceptBelow - off);
          if (safeInside) {
            winner = static_cast<std::int8_t>(r.Index);
            break;
          }
        }
      }
      // Undecided: the exact test.
      if (!point.Valid()) break;  // no point of the Earth: no record paints
      if (point.Covers(r)) {
        winner = static_cast<std::int8_t>(r.Index);
        break;
      }
    }
  }
}

}  // namespace skylarcs
