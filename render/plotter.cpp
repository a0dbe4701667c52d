// The scan: the locks, the pacing of the rows, the message passes, the abort
// test and the gauge, in the order the window sees them. Which record paints
// a pixel is the pre-filter's business (render/pre_filter.h).
#include "render/plotter.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/path_delay.h"
#include "render/painted_rows.h"
#include "render/pre_filter.h"
#include "platform/task_team.h"

namespace skylarcs {

bool AbortRequested = false;

void RequestAbort() { AbortRequested = true; }

namespace {

// The message queue is serviced after every row whose n is a multiple of this.
constexpr int kPassEvery = 8;
constexpr int kGaugeMax = 360;
// Each row is cut into this many pieces of work for the task team.
constexpr int kSegments = 4;
constexpr int kMostHelpers = 7;

int PixelRow(int n) { return 180 - n; }

// Writes the winners' colours into row n of the canvas, in the canvas's
// current format.
void PaintRow(Canvas& canvas, const ScanPlan& plan, int n, const std::int8_t* winners) {
  std::array<TColor, kLineCount> stored{};
  for (int k = 0; k < kLineCount; ++k) stored[k] = canvas.Store(plan.Inputs.Lines[k].Colour);
  TColor* row = canvas.Row(PixelRow(n));
  for (int c = 0; c < kScanColumns; ++c) {
    if (winners[c] != kNobody) row[kScanFirstColumn + c + 360] = stored[winners[c]];
  }
}

// Step by step the rows, their message passes, the abort test and the gauge.
// The rows up to the next message pass are computed together, by the task
// team: nothing runs before that pass that could touch the canvas. Each row
// is painted on this thread at its turn, so cleaning the map inside a pass
// leaves exactly the later rows on the clean map.
void ScanRows(DrawingHost& host, const PlotInputs& inputs) {
  // Made once: the controls that could change the inputs are locked.
  const std::unique_ptr<ScanPlan> plan = MakeScanPlan(inputs);
  const bool paints = !plan->Records.empty();
  PaintedRows* screen = paints ? dynamic_cast<PaintedRows*>(&host) : nullptr;
  TaskTeam team(paints ? TaskTeam::HelpersForThisMachine(kMostHelpers) : 0);
  std::vector<std::int8_t> winners(static_cast<std::size_t>(kPassEvery) * kScanColumns, kNobody);
  int firstUnshown = PixelRow(kScanTopRow);
  for (int first = kScanTopRow; first >= kScanBottomRow;) {
    int last = first;
    while (last > kScanBottomRow && last % kPassEvery != 0) --last;

    if (paints) {
      team.Run((first - last + 1) * kSegments, [&](int task) {
        const int rowInBlock = task / kSegments;
        const int segment = task % kSegments;
        const int firstI = kScanFirstColumn + segment * kScanColumns / kSegments;
        const int lastI = kScanFirstColumn + (segment + 1) * kScanColumns / kSegments - 1;
        FindWinners(*plan, first - rowInBlock, firstI, lastI, &winners[static_cast<std::size_t>(rowInBlock) * kScanColumns]);
      });
    }

    for (int n = first; n >= last; --n) {
      if (paints) PaintRow(host.MapCanvas(), *plan, n, &winners[static_cast<std::size_t>(first - n) * kScanColumns]);
      if (n % kPassEvery == 0) {
        if (screen) screen->RowsPainted(firstUnshown, PixelRow(n));
        firstUnshown = PixelRow(n) + 1;
        host.ProcessMessages();
      }
      if (AbortRequested) return;
      host.SetGaugeProgress(PixelRow(n));
    }
    first = last - 1;
  }
}

}  // namespace

void PlotPositionLines(DrawingHost& host, const std::array<PositionLine, kLineCount>& lines,
                       const MapViewSettings& view, long double rtwTime) {
  host.SetEnabled(Control::PlotButton, false);
  host.SetVisible(Control::AbortButton, true);
  host.SetGaugeMax(kGaugeMax);
  host.SetVisible(Control::ProgressGauge, true);
  host.SetEnabled(Control::MapImage, false);
  host.SetEnabled(Control::LinesMenu, false);
  host.SetEnabled(Control::StationsMenu, false);
  host.SetEnabled(Control::MapMenu, false);
  host.SetActivityText("Plotting position lines...");
  AbortRequested = false;

  ScanRows(host, {lines, view, rtwTime});

  // The same after an abort as after the last row.
  host.SetVisible(Control::ProgressGauge, false);
  host.SetVisible(Control::AbortButton, false);
  host.SetActivityText("");
  host.SetEnabled(Control::MapImage, true);
  host.SetEnabled(Control::LinesMenu, true);
  host.SetEnabled(Control::StationsMenu, true);
  host.SetEnabled(Control::MapMenu, true);
  host.SetEnabled(Control::PlotButton, true);
}

void PlotPositionLines(DrawingHost& host) { PlotPositionLines(host, Lines, MapView, RtwTime); }

}  // namespace skylarcs
