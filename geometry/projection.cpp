#include "geometry/projection.h"

#include <cmath>

namespace skylarcs {

MapViewSettings MapView = kDefaultView;

// Each Zoomed Disc branch is one guarded unit: an invalid operation, a
// division by zero or an overflow anywhere in it ends it with the fixed
// failure result. The tests below stand before the operation that would fail.

namespace {

// Below this cos(CentreLat) the centre lies on a pole to within 1e-9 rad.
// The first form of the bearing's cosine loses about 1e-19 / cos(CentreLat)
// to rounding, so the two forms agree to 1e-10 where one takes over from the
// other.
constexpr long double kPoleCentreCos = 1e-9L;

// Equal bits: equal values with equal signs (sin(-0) is -0); NaN never.
bool SameAngle(long double a, long double b) { return a == b && std::signbit(a) == std::signbit(b); }

}  // namespace

DiscLocation LocateDisc(const ViewCentre& centre, long double lat, long double lon, DiscPlace& place,
                        bool farSideEarly, DiscMemo* memo) {
  const long double sinC = centre.SinLat;
  const long double cosC = centre.CosLat;
  DiscMemo fresh;
  DiscMemo& m = memo ? *memo : fresh;
  if (!m.HasLat || !SameAngle(m.Lat, lat)) m = {true, lat, std::sin(lat), std::cos(lat), m.HasLon, m.Lon, m.CosDLon};
  if (!m.HasLon || !SameAngle(m.Lon, lon)) {
    m.HasLon = true;
    m.Lon = lon;
    m.CosDLon = std::cos(centre.Lon - lon);
  }
  const long double sinLat = m.SinLat;
  const long double cw = sinC * sinLat + cosC * m.CosLat * m.CosDLon;
  // Well beyond the horizon sin(w) lies away from 0 and every value stays
  // finite, so nothing below can fail, and w lies well above pi/2.
  if (farSideEarly && cw < -1e-6L && std::isfinite(sinC) && std::isfinite(centre.Lon) &&
      std::fabs(cosC) > 1e-100L && std::fabs(cosC) < 2 && std::isfinite(lat) && std::isfinite(lon)) {
    return DiscLocation::FarSide;
  }
  long double w;
  if (cw < -1) {
    w = Pi;
  } else if (cw > 1) {
    w = 0;
  } else {
    w = ArcCos(cw);
  }
  const long double sinW = std::sin(w);
  long double numerator = sinLat - std::cos(w) * sinC;
  long double denominator = sinW * cosC;
  // With the centre on a pole to within rounding, both lie within rounding
  // of 0 and their quotient is noise: every point would take a bearing of 0
  // or pi and the map collapse onto the vertical through the centre. Taken
  // out of both, the factor cos(CentreLat) leaves the same bearing's cosine,
  // (sin(lat) cos(CentreLat) - sin(CentreLat) cos(lat) cos(dLon)) / sin(w),
  // which at a pole is -cos(dLon) or cos(dLon), as the longitude says.
  // Anywhere else the first form stands, to the bit.
  if (std::fabs(cosC) < kPoleCentreCos) {
    numerator = sinLat * cosC - sinC * m.CosLat * m.CosDLon;
    denominator = sinW;
  }
  // w = 0, the view centre itself, divides by zero; NaN inputs fail too.
  if (denominator == 0 || !std::isfinite(numerator) || !std::isfinite(denominator)) return DiscLocation::Failed;
  place = {lon, w, sinW, numerator / denominator};
  return DiscLocation::Located;
}

bool PlaceDisc(const ViewCentre& centre, const DiscPlace& place, long double& x, long double& y) {
  const long double r = place.R;
  long double j;
  if (r < -1) {
    j = Pi;
  } else if (r > 1) {
    j = 0;
  } else {
    j = ArcCos(r);
  }
  // West of the centre meridian the bearing runs past south.
  const long double lon = place.Lon;
  if ((lon < centre.Lon && lon > centre.Lon - Pi) || lon > centre.Lon + Pi) j = 2 * Pi - j;
  const long double px = std::sin(j) * centre.Scale * place.SinW;
  const long double py = std::cos(j) * centre.Scale * place.SinW;
  if (!std::isfinite(px) || !std::isfinite(py)) return false;
  x = px;
  y = py;
  return true;
}

void ProjectDisc(const ViewCentre& centre, long double lat, long double lon, long double& x, long double& y,
                 bool& visible) {
  DiscPlace place{};
  if (LocateDisc(centre, lat, lon, place, false) != DiscLocation::Located || !PlaceDisc(centre, place, x, y)) {
    x = 0;
    y = 0;
    return;
  }
  visible = place.W < Pi / 2;  // strict: a point on the horizon is not visible
}

void ProjectPoint(const MapViewSettings& view, long double lat, long double lon, long double& x, long double& y,
                  bool& visible) {
  if (!view.Zoomed) {
    x = lon * 360 / Pi;
    y = lat * 360 / Pi;
    visible = true;
    return;
  }
  ProjectDisc(ViewCentre::Of(view), lat, lon, x, y, visible);
}

void ProjectPoint(long double lat, long double lon, long double& x, long double& y, bool& visible) {
  ProjectPoint(MapView, lat, lon, x, y, visible);
}

bool UnprojectDisc(const ViewCentre& centre, long double x, long double y, long double& lat, long double& lon) {
  const long double s = centre.Scale;
  if (s == 0) return false;  // division by zero
  const long double a = x / s;
  const long double b = y / s;
  const long double sum = a * a + b * b;
  if (!std::isfinite(sum)) return false;  // overflow, or NaN input
  const long double rho = std::sqrt(sum);
  if (1 - rho * rho < 0) return false;  // outside the disc: ArcSin of more than 1
  const long double d = ArcSin(rho);
  const long double az = std::atan2(a, b);
  const long double sinD = std::sin(d);
  const long double cosD = std::cos(d);
  const long double cosAz = std::cos(az);
  const long double v = cosD * centre.SinLat + centre.CosLat * sinD * cosAz;
  if (v < -1) {
    lat = -Pi / 2;
  } else if (v > 1) {
    lat = Pi / 2;
  } else {
    lat = ArcSin(v);
  }
  long double l = centre.Lon + std::atan2(sinD * std::sin(az), centre.CosLat * cosD - centre.SinLat * sinD * cosAz);
  // One correction only: exactly +-pi stays.
  if (l > Pi) {
    l -= 2 * Pi;
  } else if (l < -Pi) {
    l += 2 * Pi;
  }
  lon = l;
  return true;
}

void UnprojectPoint(const MapViewSettings& view, long double x, long double y, long double& lat, long double& lon) {
  if (!view.Zoomed) {
    lat = y * Pi / 360;
    lon = x * Pi / 360;
    return;
  }
  if (!UnprojectDisc(ViewCentre::Of(view), x, y, lat, lon)) {
    lat = Pi;
    lon = 0;
  }
}

void UnprojectPoint(long double x, long double y, long double& lat, long double& lon) {
  UnprojectPoint(MapView, x, y, lat, lon);
}

}  // namespace skylarcs
