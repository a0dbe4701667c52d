// The plotter's pixel work: for a piece of one row of the scan, the record
// whose colour each pixel takes, decided exactly as the plain scan decides it
// but mostly without the exact evaluation. Pure computation on a plan made
// once per plot: no host calls, no program-wide variables, safe to run on
// several threads at once. Why the shortcuts never change a pixel is proved
// at the head of pre_filter.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "tables/position_line.h"

namespace skylarcs {

// The scan: plane rows n = 179 down to -179, columns i = -359 to 359.
constexpr int kScanTopRow = 179;
constexpr int kScanBottomRow = -179;
constexpr int kScanRows = kScanTopRow - kScanBottomRow + 1;
constexpr int kScanFirstColumn = -359;
constexpr int kScanLastColumn = 359;
constexpr int kScanColumns = kScanLastColumn - kScanFirstColumn + 1;

// In a row of winners: no record paints the pixel.
constexpr std::int8_t kNobody = -1;

// Everything a plot reads besides the canvas.
struct PlotInputs {
  std::array<PositionLine, kLineCount> Lines;
  MapViewSettings View;
  long double RtwTime;
};

// One station end: the parts of its exact evaluation that repeat from pixel
// to pixel, and its double-precision estimate.
struct EndPlan {
  LatitudeTrig Trig{};  // of the station's latitude, as PathDelay takes them
  // Full World: cos(station longitude - column longitude) for every column,
  // exactly as PathDelay works it out, and the same rounded to double.
  std::vector<long double> CosDLon;
  std::vector<double> EstimateCosDLon;
  EstimateEnd Estimate;  // the estimate's rate, height and long-path flag
  // Full World estimate: the station latitude's sine and cosine in double.
  double SinLat = 0;
  double CosLat = 0;
  // Zoomed Disc estimate: the station's unit vector in the frame of the view
  // centre, so that cosA = a East + b North + z Up at the disc point (a, b, z).
  double East = 0;
  double North = 0;
  double Up = 0;
};

// One record that can paint.
struct RecordPlan {
  int Index = 0;  // in Lines
  PositionLine Line{};
  bool Difference = false;
  bool Estimated = false;  // the estimate may decide this record's pixels
  EndPlan Near;
  EndPlan Far;
  double Delay = 0;
  double RejectFrom = 0;   // HalfWidth + eps: an estimate this far off is outside
  double AcceptBelow = 0;  // HalfWidth - eps: an estimate this close is inside
  double RadiansPerMs = 0; // how far a point may move for the model to change 1 ms (DelayGradientBound)
};

struct ScanPlan {
  PlotInputs Inputs{};
  // The records that can paint anything, the last in index order first: the
  // first of them whose test passes at a pixel gives its colour.
  std::vector<RecordPlan> Records;
  bool Zoomed = false;
  // Zoomed Disc: the disc test's right side; the pixels with i^2 + n^2 up to
  // SafeRadiusSquared lie so far inside that the inverse projection finds a
  // point of the Earth under them; the centre for UnprojectDisc; the scale.
  long double RadiusSquared = 0;
  long double SafeRadiusSquared = -1;
  ViewCentre Centre{};
  double Scale = 1;
  // Full World: the exact latitude of every row and longitude of every
  // column, as UnprojectPoint gives them, and the rows' sines and cosines.
  std::array<long double, kScanRows> RowLat{};
  std::array<LatitudeTrig, kScanRows> RowTrig{};
  std::array<double, kScanRows> RowSin{};
  std::array<double, kScanRows> RowCos{};
  std::array<long double, kScanColumns> ColumnLon{};
};

// Works out, once per plot, everything the pixels share.
std::unique_ptr<ScanPlan> MakeScanPlan(const PlotInputs& inputs);

// Fills winners[i - kScanFirstColumn] for the pixels i = firstI to lastI of
// row n with the index in Lines of the record whose colour the pixel takes,
// or kNobody: the last record in index order whose exact test passes, as
// LineCoversPoint decides it at the point UnprojectPoint finds under the
// pixel (in the Zoomed Disc view only strictly inside the disc).
void FindWinners(const ScanPlan& plan, int n, int firstI, int lastI, std::int8_t* winners);

}  // namespace skylarcs
