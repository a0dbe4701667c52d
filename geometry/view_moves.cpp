#include "geometry/view_moves.h"

#include <algorithm>
#include <cmath>

#include "geometry/angles.h"
#include "geometry/projection.h"

namespace skylarcs {

namespace {

constexpr long double kMinZoomScale = 180;
constexpr long double kMaxZoomScale = 18000;

long double WrapToHalfTurn(long double a) {
  while (a > Pi) a -= 2 * Pi;
  while (a < -Pi) a += 2 * Pi;
  return a;
}

// The disc a step in from Full World: the one of the smallest zoom factor (at
// least 1, in hundredths) that shows (lat, lon) at (x, y). A disc of radius S
// shows a point only inside its rim, hypot(x, y) < S, and, its north being up
// along the centre meridian, a point of latitude lat only within S cos(lat)
// of that meridian: sin lat = R sin(c + alpha) below, with R = sqrt(1 -
// (x / S)^2). Where no zoom up to 100 does it (near the poles, far off the
// image's middle), the zoom-1 disc centred on the point, as click-to-centre
// gives it.
MapViewSettings FirstDisc(long double lat, long double lon, long double x, long double y) {
  const MapViewSettings centred{lon, std::clamp(lat, -kMaxCentreLat, kMaxCentreLat), kMinZoomScale, true};
  long double least = std::hypot(x, y);
  if (x != 0) {
    const long double cosLat = std::fabs(std::cos(lat));  // at a pole 0, to rounding
    if (!(cosLat > 0)) return centred;
    least = std::max(least, std::fabs(x) / cosLat);
  }
  const long double hundredths = std::max(100.0L, std::floor(least / 180 * 100) + 1);
  if (hundredths > kMaxZoomScale / 180 * 100) return centred;
  MapViewSettings zoomed = centred;
  // Of the two centres, the one nearer the equator, as Full World has it.
  if (!ViewShowingPointAt(lat, lon, x, y, hundredths / 100 * 180, 0, zoomed)) return centred;
  // The centre's latitude kept within 89 degrees may leave the point off.
  long double shownX = 0, shownY = 0;
  bool visible = true;
  ProjectPoint(zoomed, lat, lon, shownX, shownY, visible);
  if (!visible || std::hypot(shownX - x, shownY - y) > 0.5L) return centred;
  return zoomed;
}

}  // namespace

// The orthographic disc shows a point at angular distance d from the centre,
// at bearing A from the centre's north, at x = sin d sin A, y = sin d cos A
// (in disc radii). So (x, y) fixes d and A, and the centre is a point from
// which (lat, lon) lies at that distance and bearing. The spherical triangle
// of the pole, the centre c and the point p gives
//   sin p = sin c cos d + cos c sin d cos A = R sin(c + alpha),
// with R = hypot(cos d, sin d cos A) and alpha = atan2(sin d cos A, cos d),
// which leaves two candidates for c; and then the longitude difference
//   lon(p) - lon(c) = atan2(sin A sin d cos c, cos d - sin c sin p).
bool ViewShowingPointAt(long double lat, long double lon, long double x, long double y, long double zoomScale,
                        long double nearLat, MapViewSettings& view) {
  if (!(zoomScale > 0)) return false;
  const long double u = x / zoomScale;
  const long double v = y / zoomScale;
  const long double rho = std::hypot(u, v);
  if (!(rho <= 1)) return false;
  const long double d = ArcSin(rho);
  const long double bearing = std::atan2(u, v);
  const long double sinD = std::sin(d), cosD = std::cos(d);
  const long double b = sinD * std::cos(bearing);
  const long double r = std::hypot(cosD, b);
  const long double alpha = std::atan2(b, cosD);
  const long double sinLat = std::sin(lat);
  const long double q = r > 0 ? std::clamp(sinLat / r, -1.0L, 1.0L) : 0;
  const long double base = std::asin(q);
  long double best = 0;
  bool found = false;
  for (long double candidate : {base - alpha, Pi - base - alpha}) {
    candidate = WrapToHalfTurn(candidate);
    if (std::fabs(candidate) > Pi / 2 + 1e-15L) continue;
    candidate = std::clamp(candidate, -Pi / 2, Pi / 2);
    if (!found || std::fabs(candidate - nearLat) < std::fabs(best - nearLat)) best = candidate;
    found = true;
  }
  if (!found) best = std::clamp(WrapToHalfTurn(base - alpha), -Pi / 2, Pi / 2);
  const long double dLon = std::atan2(std::sin(bearing) * sinD * std::cos(best), cosD - std::sin(best) * sinLat);
  view.CentreLat = std::clamp(best, -kMaxCentreLat, kMaxCentreLat);
  view.CentreLon = WrapToHalfTurn(lon - dLon);
  view.ZoomScale = zoomScale;
  view.Zoomed = true;
  return true;
}

MapViewSettings ZoomedAt(const MapViewSettings& view, long double x, long double y, int notches) {
  long double lat, lon;
  if (!view.Zoomed) {
    if (notches <= 0) return view;
    UnprojectPoint(view, x, y, lat, lon);
    const MapViewSettings zoomed = FirstDisc(lat, lon, x, y);
    return notches > 1 ? ZoomedAt(zoomed, x, y, notches - 1) : zoomed;
  }
  const long double factor = view.ZoomScale / 180 * std::pow(kZoomStep, static_cast<long double>(notches));
  const long double scale =
      std::clamp(std::round(factor * 100) / 100 * 180, kMinZoomScale, kMaxZoomScale);
  MapViewSettings zoomed = view;
  zoomed.ZoomScale = scale;
  if (scale == view.ZoomScale) return view;
  UnprojectPoint(view, x, y, lat, lon);
  if (lat < Pi) ViewShowingPointAt(lat, lon, x, y, scale, view.CentreLat, zoomed);
  return zoomed;
}

MapViewSettings Panned(const MapViewSettings& view, long double fromX, long double fromY, long double toX,
                       long double toY) {
  if (!view.Zoomed) return view;
  long double lat, lon;
  UnprojectPoint(view, fromX, fromY, lat, lon);
  MapViewSettings panned = view;
  if (lat < Pi) {
    ViewShowingPointAt(lat, lon, toX, toY, view.ZoomScale, view.CentreLat, panned);
    return panned;
  }
  // Off the disc: the point that comes to the centre.
  UnprojectPoint(view, fromX - toX, fromY - toY, lat, lon);
  if (!(lat < Pi)) return view;
  panned.CentreLat = std::clamp(lat, -kMaxCentreLat, kMaxCentreLat);
  panned.CentreLon = lon;
  return panned;
}

}  // namespace skylarcs
