#include "geometry/projection.h"

#include <cmath>

namespace skylarcs {

MapViewSettings MapView = {0, 0, 180, false};

// Each Zoomed Disc branch is one guarded unit: an invalid operation, a
// division by zero or an overflow anywhere in it ends it with the fixed
// failure result. The tests below stand before the operation that would fail.

void ProjectDisc(const ViewCentre& centre, long double lat, long double lon, long double& x, long double& y,
                 bool& visible) {
  const long double sinC = centre.SinLat;
  const long double cosC = centre.CosLat;
  const long double sinLat = std::sin(lat);
  const long double dLon = centre.Lon - lon;
  const long double cw = sinC * sinLat + cosC * std::cos(lat) * std::cos(dLon);
  long double w;
  if (cw < -1) {
    w = Pi;
  } else if (cw > 1) {
    w = 0;
  } else {
    w = ArcCos(cw);
  }
  const long double sinW = std::sin(w);
  const long double numerator = sinLat - std::cos(w) * sinC;
  const long double denominator = sinW * cosC;
  // w = 0, the view centre itself, divides by zero; NaN inputs fail too.
  if (denominator == 0 || !std::isfinite(numerator) || !std::isfinite(denominator)) {
    x = 0;
    y = 0;
    return;
  }
  const long double r = numerator / denominator;
  long double j;
  if (r < -1) {
    j = Pi;
  } else if (r > 1) {
    j = 0;
  } else {
    j = ArcCos(r);
  }
  // West of the centre meridian the bearing runs past south.
  if ((lon < centre.Lon && lon > centre.Lon - Pi) || lon > centre.Lon + Pi) j = 2 * Pi - j;
  const long double px = std::sin(j) * centre.Scale * sinW;
  const long double py = std::cos(j) * centre.Scale * sinW;
  if (!std::isfinite(px) || !std::isfinite(py)) {
    x = 0;
    y = 0;
    return;
  }
  x = px;
  y = py;
  visible = w < Pi / 2;  // strict: a point on the horizon is not visible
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
