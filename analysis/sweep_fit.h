// The fit of one sweep's measurements, and the residuals every fit of the
// night's delays shares (a sweep's fix, the calibration on the sky model, a
// sounder's joint position).
//
// A measurement at station s is modelled as
//     delay = model(s, point, height) + start + (its error),
// the model either the kernel's (path_delay.h: a mirror at the height over a
// ground path at the RTW time's speed) or the sky model's (sky_delay.h: a
// spherical Earth under a mirror or a QP layer at the measurement's frequency,
// the height its layer's peak height). The start is the sweep's unknown late
// start where the sounder's start is not trusted (the receiver-clock unknown
// of satellite positioning: the same information as differences against one
// station, with the right covariance), 0 otherwise. Each error is the
// measurement's own sigma and the model's error, ModelErrorMs, in quadrature;
// where the height is fitted, a prior about the night's height (its sigma
// HeightSigmaKm) carries the part of the model's error that every station
// of a sweep shares.
#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "geometry/constants.h"
#include "geometry/geo_point.h"
#include "geometry/sky_delay.h"

namespace skylarcs {

enum class DelayModel {
  Kernel,  // the position lines' model (path_delay.h)
  Sky,     // the sky model (sky_delay.h)
};

// "kernel" or "sky", as the options and files name them.
const char* DelayModelName(DelayModel model);
// The model of that name (letter case ignored); false where none.
bool ParseDelayModel(std::string_view text, DelayModel& model);

// One measured delay of a sweep.
struct SweepObservation {
  GeoPoint Station;  // radians
  double DelayMs = 0;
  double SigmaMs = 0.05;  // its own (a calibration's sigma in it), 1-sigma
  double FrequencyMhz = std::numeric_limits<double>::quiet_NaN();  // NaN where unknown
  bool LongPath = false;
};

// The model a fit uses.
struct SweepModel {
  DelayModel Model = DelayModel::Sky;
  double RtwTime = static_cast<double>(kDefaultRtwTime);  // ms, the kernel's
  // The kernel's mirror height, or the sky model's peak height, km: the
  // night's, about which a fitted height has its prior.
  double HeightKm = 300;
  // The sky model's layer (its peak height is HeightKm).
  SkyLayer Layer;
  // The model's own error, ms, in quadrature with each measurement's sigma.
  double ModelErrorMs = 0;
};

// The modelled delay of one measurement at a point, with its derivatives by
// km east and north and by km of height. A long path takes the kernel's
// model (the sky model covers short paths only), at the sky model's mirror
// height where that is the model.
struct ModelledDelay {
  double Ms = 0, East = 0, North = 0, PerHeightKm = 0;
  double PerCriticalMhz = 0;  // the sky model's, by the layer's critical frequency
};
ModelledDelay ModelDelayAt(const SweepModel& model, const SweepObservation& o, GeoPoint at, double heightKm);

// The measurement's sigma in the fit: its own and the model's in quadrature.
double FitSigma(const SweepModel& model, const SweepObservation& o);

struct SweepFitOptions {
  bool FitStart = false;   // the sweep's start an unknown
  bool FitHeight = false;  // the height an unknown, with its prior
  // The prior's sigma, km (infinite: no prior, which needs more measurements).
  double HeightSigmaKm = std::numeric_limits<double>::infinity();
  // A measurement left out (its residual still reported), or none.
  std::size_t Skip = static_cast<std::size_t>(-1);
  int MaxEvaluations = 60;
};

// A fit's answer; NaN fields where they do not apply.
struct SweepFitResult {
  bool Ok = false;
  GeoPoint At{0, 0};
  double ChiSquare = 0;  // the measurements' (and the height's prior)
  int DegreesOfFreedom = 0;
  // The position's 1-sigma covariance, km^2 east and north, and its ellipse.
  double CovEast = 0, CovEastNorth = 0, CovNorth = 0;
  double MajorKm = 0, MinorKm = 0, MajorBearing = 0;
  double StartMs = 0, StartSigmaMs = std::numeric_limits<double>::quiet_NaN();
  double HeightKm = std::numeric_limits<double>::quiet_NaN();
  double HeightSigmaKm = std::numeric_limits<double>::quiet_NaN();
  // By measurement: modelled plus start minus measured, ms, and the sigma it
  // is judged by.
  std::vector<double> Residual, Sigma;
};

// The fit from `start`, the position descending to the bottom of its basin.
// Ok false where fewer measurements take part than the unknowns need, or
// where the descent or the covariance fails.
SweepFitResult FitSweep(std::span<const SweepObservation> observations, const SweepModel& model, GeoPoint start,
                        const SweepFitOptions& options);

// The 1-sigma ellipse of a covariance (km^2 east and north): semi-axes and
// the major axis's bearing, radians clockwise from north, 0 to pi.
struct ErrorEllipse {
  double MajorKm = 0, MinorKm = 0, MajorBearing = 0;
};
ErrorEllipse EllipseOfCovariance(double east, double eastNorth, double north);

// The probability that chi-square of `dof` degrees of freedom reaches `chi`
// or more (the upper tail); 1 for dof 0 or less.
double ChiSquareTail(double chi, int dof);

}  // namespace skylarcs
