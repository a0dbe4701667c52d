// The map projection: geographic positions to plane coordinates of the
// 720 x 360 map image and back, for the two views.
//
// Plane coordinates (x, y) are pixel units with the origin at the image
// centre, x to the right and y upwards. Angles are radians, latitude positive
// north, longitude positive east.
//
// "Full World" is a plate carree at 2 pixels per degree. "Zoomed Disc" is an
// orthographic view of the hemisphere round (CentreLat, CentreLon), a disc of
// radius ZoomScale pixels centred in the image.
#pragma once

#include "geometry/angles.h"
#include "geometry/map_view.h"

namespace skylarcs {

// The view both routines read. Defaults: centre 0, 0, zoom factor 1, Full World.
extern MapViewSettings MapView;

// Projects (lat, lon) to plane coordinates. visible tells whether the point
// lies on the visible side of the Earth; beyond the horizon a point still gets
// coordinates inside the disc. Never throws: where the computation fails (the
// point is the disc centre to within rounding) it gives x = y = 0 and leaves
// visible as it was.
void ProjectPoint(long double lat, long double lon, long double& x, long double& y, bool& visible);

// Unprojects a plane point. Where no point of the Earth lies there (outside
// the disc, or ZoomScale 0) it gives lat = Pi exactly and lon = 0, so callers
// test lat < Pi. Never throws.
void UnprojectPoint(long double x, long double y, long double& lat, long double& lon);

// The same two routines for a view given by the caller; the two above pass
// MapView.
void ProjectPoint(const MapViewSettings& view, long double lat, long double lon, long double& x, long double& y,
                  bool& visible);
void UnprojectPoint(const MapViewSettings& view, long double x, long double y, long double& lat, long double& lon);

// The sines and cosines of the view centre, which the Zoomed Disc needs for
// every point.
struct ViewCentre {
  long double SinLat;
  long double CosLat;
  long double Lon;
  long double Scale;
  static ViewCentre Of(const MapViewSettings& view) {
    return {std::sin(view.CentreLat), std::cos(view.CentreLat), view.CentreLon, view.ZoomScale};
  }
};

// ProjectDisc in two steps, for callers that need only the visibility of
// some points. LocateDisc works out the angular distance w from the centre:
// Failed where ProjectDisc fails there; with farSideEarly, FarSide (and
// nothing more worked out) where ProjectDisc would surely succeed with visible
// false, the point lying beyond the horizon by a margin no rounding closes;
// otherwise Located. PlaceDisc then gives x and y, and returns false where
// ProjectDisc fails in its second half, which happens only for a ZoomScale
// that is not finite. Where both succeed, ProjectDisc gives these x and y and
// visible = w < Pi / 2.
struct DiscPlace {
  long double Lon;
  long double W;     // the angular distance from the centre
  long double SinW;
  long double R;     // the bearing's cosine before clamping
};
enum class DiscLocation { Failed, Located, FarSide };
// The sines and cosines LocateDisc took of the last latitude and longitude
// difference it met, kept by a caller whose points often share one of them.
struct DiscMemo {
  bool HasLat = false;
  long double Lat = 0, SinLat = 0, CosLat = 0;
  bool HasLon = false;
  long double Lon = 0, CosDLon = 0;
};
DiscLocation LocateDisc(const ViewCentre& centre, long double lat, long double lon, DiscPlace& place,
                        bool farSideEarly, DiscMemo* memo = nullptr);
bool PlaceDisc(const ViewCentre& centre, const DiscPlace& place, long double& x, long double& y);

// The Zoomed Disc projection for a centre worked out beforehand; the same
// arithmetic as ProjectPoint, so both give the same bits, failure included.
void ProjectDisc(const ViewCentre& centre, long double lat, long double lon, long double& x, long double& y,
                 bool& visible);

// The Zoomed Disc inverse for a centre worked out beforehand; the same
// arithmetic as UnprojectPoint, so both give the same bits. Returns false
// where no point of the Earth lies under (x, y).
bool UnprojectDisc(const ViewCentre& centre, long double x, long double y, long double& lat, long double& lon);

}  // namespace skylarcs
