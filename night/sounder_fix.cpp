#include "night/sounder_fix.h"

#include <algorithm>
#include <cmath>

#include "analysis/great_circle.h"
#include "analysis/least_squares.h"
#include "analysis/fix.h"
#include "analysis/fix_report.h"
#include "export/geo_export.h"
#include "export/json_text.h"
#include "geometry/angles.h"
#include "platform/number_text.h"
#include "platform/text_encoding.h"

namespace skylarcs {

namespace {

void MovePoint(const double* at, const double* step, double* out) {
  MoveAlongGreatCircle(at[0], at[1], std::atan2(step[0], step[1]), std::hypot(step[0], step[1]), out[0], out[1]);
}

struct SweepData {
  std::size_t Index;                       // into the night's sweeps
  std::vector<SweepObservation> Observed;  // absolute delays
  std::vector<std::size_t> Station;        // by observation: into the stations used
  SweepModel Model;                        // at the sweep's own height
};

}  // namespace

SounderFix FitSounder(const NightResult& night, const SounderFixOptions& options) {
  SounderFix result;
  result.Sounder = options.Sounder;
  const NightOptions& nightOptions = night.Options;
  result.Model = nightOptions.Fitting.Model;
  result.ModelErrorMs = nightOptions.Fitting.ModelErrorMs;
  result.ModelErrorMeasured = nightOptions.Fitting.ModelErrorMeasured;

  // The sweeps taking part: fixed, of the sounder, in the range (or chosen).
  std::vector<std::size_t> chosen = options.Sweeps;
  std::vector<GeoPoint> fixes;
  for (const SweepFix& fix : night.Night.Fixes) {
    if (!fix.HasFix() || !SameNameIgnoringCase(fix.Sounder, options.Sounder)) continue;
    const bool inRange = fix.TimeUtc >= options.FromUtc && fix.TimeUtc <= options.ToUtc;
    const bool asked = options.Sweeps.empty()
                           ? inRange
                           : std::find(options.Sweeps.begin(), options.Sweeps.end(), fix.SweepIndex) != options.Sweeps.end();
    if (!asked) continue;
    if (options.Sweeps.empty()) chosen.push_back(fix.SweepIndex);
    fixes.push_back({fix.Best().Lat, fix.Best().Lon});
  }
  if (fixes.empty()) {
    result.Reason = "no fixed sweep of " + options.Sounder + " in the range";
    return result;
  }
  std::vector<std::size_t> stationOfSite;  // by site: into the stations used, or none
  std::vector<SweepData> sweeps;
  std::size_t stations = 0;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  stationOfSite.assign(night.Sites.size(), kNone);
  for (std::size_t index : chosen) {
    if (index >= night.Sweeps.size()) continue;
    SweepData data;
    data.Index = index;
    std::vector<std::size_t> sites;
    const std::vector<bool> ways = SweepWaysRound(night.Sweeps[index], night.Log, SweepOptions(nightOptions, index));
    data.Observed = SweepObservations(night.Sweeps[index], night.Log, night.Names, night.Sites, nullptr, &sites, &ways);
    for (std::size_t site : sites) {
      if (stationOfSite[site] == kNone) stationOfSite[site] = stations++;
      data.Station.push_back(stationOfSite[site]);
    }
    data.Model = SweepModelOf(SweepOptions(nightOptions, index));
    result.Measurements += data.Observed.size();
    sweeps.push_back(std::move(data));
  }

  // The medoid of the sweeps' fixes (of a sample, for a long night) to start from.
  GeoPoint start = fixes.front();
  {
    const std::size_t step = std::max<std::size_t>(1, fixes.size() / 60);
    long double least = std::numeric_limits<long double>::infinity();
    for (std::size_t i = 0; i < fixes.size(); i += step) {
      long double sum = 0;
      for (std::size_t j = 0; j < fixes.size(); j += step)
        sum += GreatCircleKm(fixes[i].Lat, fixes[i].Lon, fixes[j].Lat, fixes[j].Lon);
      if (sum < least) {
        least = sum;
        start = fixes[i];
      }
    }
  }

  const double bias = nightOptions.Fitting.ModelErrorMs;
  const bool fitStart = nightOptions.Differences, fitHeight = nightOptions.Fix.FitHeight;
  const double heightSigma = nightOptions.Fitting.HeightSigmaKm;
  const double lowest = result.Model == DelayModel::Sky ? nightOptions.Fitting.Layer.SemiThicknessKm + 60 : 0;
  std::vector<ParameterBlock<double>> global = {
      {.Size = 2, .MaxStep = 500, .Arrived = 1e-6, .Settled = 1e-5, .Plus = MovePoint}};
  for (std::size_t s = 0; s < stations; ++s)
    global.push_back({.Size = 1, .Held = !(bias > 0), .MaxStep = 5, .Arrived = 1e-9, .Settled = 1e-8});
  const ParameterBlock<double> group[] = {
      {.Size = 1, .Held = !fitStart, .MaxStep = 5, .Arrived = 1e-9, .Settled = 1e-8},
      {.Size = 1, .Held = !fitHeight, .Lower = lowest, .Upper = 1500, .MaxStep = 100, .Arrived = 1e-6, .Settled = 1e-5}};
  const UnknownLayout<double> layout{global, group, static_cast<int>(sweeps.size())};
  const int globals = layout.GlobalSize();
  Eigen::VectorXd x = Eigen::VectorXd::Zero(layout.Size());
  x(0) = static_cast<double>(start.Lat);
  x(1) = static_cast<double>(start.Lon);
  for (std::size_t k = 0; k < sweeps.size(); ++k) x(globals + 2 * static_cast<int>(k) + 1) = sweeps[k].Model.HeightKm;

  const CauchyLoss<double> loss{kSounderFixLossSigmas};
  // First plain least squares (a Cauchy loss too wide to bend), then the
  // robust loss from there.
  CauchyLoss<double> lossNow{1e6};
  const auto residual = [&](const Eigen::VectorXd& at, std::size_t k, std::size_t i, ModelledDelay& m) {
    const SweepData& d = sweeps[k];
    const int g = globals + 2 * static_cast<int>(k);
    m = ModelDelayAt(d.Model, d.Observed[i], {at(0), at(1)}, at(g + 1));
    return (m.Ms + at(g) + at(2 + static_cast<int>(d.Station[i])) - d.Observed[i].DelayMs) / d.Observed[i].SigmaMs;
  };
  const auto evaluate = [&](const Eigen::VectorXd& at, NormalEquations<double>& normal) {
    for (std::size_t k = 0; k < sweeps.size(); ++k) {
      const SweepData& d = sweeps[k];
      for (std::size_t i = 0; i < d.Observed.size(); ++i) {
        ModelledDelay m;
        const double r = residual(at, k, i, m);
        const double inv = 1 / d.Observed[i].SigmaMs;
        normal.AddInGroup(r,
                          {Derivative<double>{0, m.East * inv}, Derivative<double>{1, m.North * inv},
                           Derivative<double>{2 + static_cast<int>(d.Station[i]), inv}},
                          static_cast<int>(k), {Derivative<double>{0, inv}, Derivative<double>{1, m.PerHeightKm * inv}},
                          lossNow);
      }
      if (fitHeight && std::isfinite(heightSigma))
        AddPrior(normal, static_cast<int>(k), 1, at(globals + 2 * static_cast<int>(k) + 1), d.Model.HeightKm,
                 heightSigma);
    }
    if (bias > 0)
      for (std::size_t s = 0; s < stations; ++s) AddPrior(normal, 2 + static_cast<int>(s), at(2 + static_cast<int>(s)), 0.0, bias);
  };
  const DescentOptions<double> descent{.MaxEvaluations = 60, .Kind = Damping::Levenberg};
  const Descent<double, Eigen::Dynamic> plain = Minimise(layout, x, descent, evaluate);
  const Eigen::VectorXd atPlain = x;
  lossNow = loss;
  Descent<double, Eigen::Dynamic> d = Minimise(layout, x, descent, evaluate);
  // A loss that bends can walk off where every residual is large and weighs
  // little: a robust answer far from the plain one is not taken.
  constexpr long double kFarestRobustMoveKm = 300;
  if (GreatCircleKm(x(0), x(1), atPlain(0), atPlain(1)) > kFarestRobustMoveKm) {
    x = atPlain;
    d = plain;
  }
  Eigen::MatrixXd covariance;
  if (d.End == DescentEnd::NotFinite || d.End == DescentEnd::Flat ||
      !Covariance(d.Normal, layout, 1e-14, covariance)) {
    result.Reason = "the sweeps do not determine one position";
    return result;
  }
  result.At = {x(0), x(1)};
  result.Locator = MaidenheadLocator(result.At.Lat, result.At.Lon);
  const ErrorEllipse e = EllipseOfCovariance(covariance(0, 0), covariance(0, 1), covariance(1, 1));
  result.MajorKm = e.MajorKm;
  result.MinorKm = e.MinorKm;
  result.MajorBearing = e.MajorBearing;
  int free = 2;
  int priors = 0;
  for (std::size_t k = 0; k < sweeps.size(); ++k) {
    const SweepData& sd = sweeps[k];
    double weights = 0;
    for (std::size_t i = 0; i < sd.Observed.size(); ++i) {
      ModelledDelay m;
      const double r = residual(x, k, i, m);
      result.ChiSquare += r * r;
      weights += loss(r * r).Weight;
    }
    if (!sd.Observed.empty() && weights / static_cast<double>(sd.Observed.size()) < 0.5)
      result.DownWeighted.push_back(sd.Index);
    result.Sweeps.push_back(sd.Index);
    result.SweepTimes.push_back(night.Sweeps[sd.Index].TimeUtc);
    free += (fitStart ? 1 : 0) + (fitHeight ? 1 : 0);
    priors += fitHeight && std::isfinite(heightSigma) ? 1 : 0;
  }
  // The biases cost a degree of freedom each and give one back by their priors.
  result.DegreesOfFreedom = static_cast<int>(result.Measurements) + priors - free;
  if (!std::isfinite(result.MajorKm)) result.Reason = "the sweeps do not determine one position";
  return result;
}

std::string SounderFixText(const SounderFix& fix) {
  if (!fix.Ok()) return "Sounder " + fix.Sounder + ": " + fix.Reason + "\n";
  std::string text = "Sounder " + fix.Sounder + ": " + DecimalText(RadToDeg(fix.At.Lat), 4) + ", " +
                     DecimalText(RadToDeg(fix.At.Lon), 4) + " (" + fix.Locator + ")\n";
  text += "  1-sigma ellipse " + DecimalText(fix.MajorKm, 1) + " x " + DecimalText(fix.MinorKm, 1) + " km, major axis " +
          DecimalText(RadToDeg(fix.MajorBearing), 0) + " deg; 95% ellipse " +
          DecimalText(fix.MajorKm * static_cast<double>(kSigmas95), 1) + " x " +
          DecimalText(fix.MinorKm * static_cast<double>(kSigmas95), 1) + " km\n";
  text += "  " + std::to_string(fix.Sweeps.size()) + " sweeps, " + std::to_string(fix.Measurements) +
          " measurements; chi-square per degree of freedom " + DecimalText(fix.ChiSquarePerDof(), 2) + "\n";
  text += std::string("  model: ") + DelayModelName(fix.Model) + ", its error " + DecimalText(fix.ModelErrorMs, 3) +
          " ms (" + (fix.ModelErrorMeasured ? "measured on the references" : "the stated default, no references") +
          ")\n";
  if (!fix.DownWeighted.empty()) {
    text += "  down-weighted:";
    for (std::size_t i = 0; i < fix.Sweeps.size(); ++i)
      if (std::find(fix.DownWeighted.begin(), fix.DownWeighted.end(), fix.Sweeps[i]) != fix.DownWeighted.end())
        text += " " + UtcText(fix.SweepTimes[i], 0);
    text += "\n";
  }
  return text;
}

std::string SounderFixSummary(const SounderFix& fix) {
  if (!fix.Ok()) return fix.Sounder + ": " + fix.Reason;
  std::string text = fix.Sounder + " from " + std::to_string(fix.Sweeps.size()) + " sweeps: " +
                     DecimalText(RadToDeg(fix.At.Lat), 3) + ", " + DecimalText(RadToDeg(fix.At.Lon), 3) + " (" +
                     fix.Locator + "), 95% ellipse " + DecimalText(fix.MajorKm * static_cast<double>(kSigmas95), 1) +
                     " x " + DecimalText(fix.MinorKm * static_cast<double>(kSigmas95), 1) +
                     " km; chi-square per degree of freedom " + DecimalText(fix.ChiSquarePerDof(), 2) + "; model " +
                     DelayModelName(fix.Model) + ", its error " + DecimalText(fix.ModelErrorMs, 3) + " ms " +
                     (fix.ModelErrorMeasured ? "(measured on the references)" : "(the stated default: no references)");
  if (!fix.DownWeighted.empty()) text += "; " + std::to_string(fix.DownWeighted.size()) + " sweeps set aside";
  return text;
}

FixCandidate SounderFixCandidate(const SounderFix& fix) {
  FixCandidate c{fix.At.Lat, fix.At.Lon, fix.ChiSquare, fix.MajorKm, fix.MinorKm, fix.MajorBearing, {}};
  c.Residual.fill(std::numeric_limits<long double>::quiet_NaN());
  return c;
}

namespace {

constexpr int kEllipsePoints = 72;

std::string SounderFixProperties(const SounderFix& fix) {
  std::string down;
  for (std::size_t i = 0; i < fix.Sweeps.size(); ++i)
    if (std::find(fix.DownWeighted.begin(), fix.DownWeighted.end(), fix.Sweeps[i]) != fix.DownWeighted.end())
      down += (down.empty() ? "" : ",") + JsonString(UtcText(fix.SweepTimes[i], 6));
  return "\"sounder\":" + JsonString(fix.Sounder) + ",\"latitude\":" + JsonNumber(RadToDeg(fix.At.Lat)) +
         ",\"longitude\":" + JsonNumber(RadToDeg(fix.At.Lon)) + ",\"locator\":" + JsonString(fix.Locator) +
         ",\"majorKm\":" + JsonNumber(fix.MajorKm) + ",\"minorKm\":" + JsonNumber(fix.MinorKm) +
         ",\"majorBearingDeg\":" + JsonNumber(RadToDeg(fix.MajorBearing)) +
         ",\"sweeps\":" + std::to_string(fix.Sweeps.size()) + ",\"measurements\":" + std::to_string(fix.Measurements) +
         ",\"chiSquarePerDof\":" + JsonNumber(fix.ChiSquarePerDof()) + ",\"model\":" + JsonString(DelayModelName(fix.Model)) +
         ",\"modelErrorMs\":" + JsonNumber(fix.ModelErrorMs) +
         ",\"modelErrorMeasured\":" + JsonBool(fix.ModelErrorMeasured) + ",\"downWeighted\":[" + down + "]";
}

std::vector<GeoPoint> Ellipse95(const SounderFix& fix) {
  return ErrorEllipsePoints(SounderFixCandidate(fix), kSigmas95, kEllipsePoints);
}

}  // namespace

std::string NightGeoJsonText(const std::vector<SweepFix>& fixes, const std::vector<Sounder>& catalogue,
                             const std::vector<SounderFix>& sounderFixes) {
  std::string text = NightGeoJsonText(fixes, catalogue);
  // The collection ends "\n]}\n" or "]}\n": the sounders' features go before its end.
  const std::size_t end = text.rfind(']');
  std::string more;
  for (const SounderFix& fix : sounderFixes) {
    if (!fix.Ok() || !ExportablePosition(fix.At.Lat, fix.At.Lon)) continue;
    const std::string properties = SounderFixProperties(fix);
    more += std::string(more.empty() && text.find("\"Feature\"") == std::string::npos ? "" : ",\n");
    more += "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":" +
            JsonPosition(fix.At.Lat, fix.At.Lon) + "},\"properties\":{\"kind\":\"sounderFix\"," + properties + "}}";
    std::string ring;
    const std::vector<GeoPoint> points = Ellipse95(fix);
    for (std::size_t i = 0; i <= points.size() && !points.empty(); ++i) {
      const GeoPoint& p = points[i % points.size()];
      ring += (i ? "," : "") + JsonPosition(p.Lat, p.Lon);
    }
    more += ",\n{\"type\":\"Feature\",\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[" + ring +
            "]]},\"properties\":{\"kind\":\"sounderFixEllipse\",\"sigmas\":" + JsonNumber(kSigmas95) + "," +
            properties + "}}";
  }
  if (more.empty() || end == std::string::npos) return text;
  // Before the closing bracket, after the last feature's line.
  std::size_t at = end;
  while (at > 0 && text[at - 1] == '\n') --at;
  return text.substr(0, at) + (text[at - 1] == '[' ? "\n" : "") + more + "\n" + text.substr(end);
}

std::string NightKmlText(const std::vector<SweepFix>& fixes, const std::vector<SounderFix>& sounderFixes) {
  auto escaped = [](const std::string& t) {
    std::string e;
    for (char c : t) {
      if (c == '&') e += "&amp;";
      else if (c == '<') e += "&lt;";
      else if (c == '>') e += "&gt;";
      else if (c == '"') e += "&quot;";
      else e += c;
    }
    return e;
  };
  auto coordinate = [](const GeoPoint& p) {
    std::string c;
    const std::string position = JsonPosition(p.Lat, p.Lon);  // "[lon,lat]"
    c = position.substr(1, position.size() - 2) + ",0";
    return c;
  };
  std::string kml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n"
                    "<name>Skylarcs night</name>\n";
  for (const SweepFix& fix : fixes) {
    if (!fix.HasFix() || !ExportablePosition(fix.Best().Lat, fix.Best().Lon)) continue;
    kml += "<Placemark><name>" + escaped(fix.Sounder + " " + UtcText(fix.TimeUtc, 0)) + "</name><description>" +
           escaped(fix.Locator + ", " + fix.Quality) + "</description><Point><coordinates>" +
           coordinate({fix.Best().Lat, fix.Best().Lon}) + "</coordinates></Point></Placemark>\n";
  }
  for (const SounderFix& fix : sounderFixes) {
    if (!fix.Ok() || !ExportablePosition(fix.At.Lat, fix.At.Lon)) continue;
    kml += "<Placemark><name>" + escaped(fix.Sounder) + "</name><description>" + escaped(SounderFixText(fix)) +
           "</description><Point><coordinates>" + coordinate(fix.At) + "</coordinates></Point></Placemark>\n";
    std::string ring;
    const std::vector<GeoPoint> points = Ellipse95(fix);
    for (std::size_t i = 0; i <= points.size() && !points.empty(); ++i) ring += coordinate(points[i % points.size()]) + " ";
    kml += "<Placemark><name>" + escaped(fix.Sounder + " 95% ellipse") +
           "</name><Polygon><outerBoundaryIs><LinearRing><coordinates>" + ring +
           "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>\n";
  }
  return kml + "</Document>\n</kml>\n";
}

}  // namespace skylarcs
