// What the long drawing routines need of the main window: its map canvas, the
// progress gauge, the abort button, the activity panel of the status bar, the
// controls a plot locks, and one pass of the message queue. The main window
// implements it; tests record what it is told.
#pragma once

#include <string>

#include "platform/canvas.h"

namespace skylarcs {

// The main window's controls that drawing shows, hides, enables or disables,
// by their role: the map image, the plot button, the abort button, the
// progress gauge, and the Lines, Stations and Map menus.
enum class Control { MapImage, PlotButton, AbortButton, ProgressGauge, LinesMenu, StationsMenu, MapMenu };

class DrawingHost {
 public:
  virtual ~DrawingHost() = default;

  virtual Canvas& MapCanvas() = 0;

  virtual void SetVisible(Control control, bool visible) = 0;
  virtual void SetEnabled(Control control, bool enabled) = 0;

  // The gauge keeps its progress within 0 and its maximum.
  virtual void SetGaugeMax(int maximum) = 0;
  virtual void SetGaugeProgress(int progress) = 0;
  virtual int GaugeProgress() const = 0;

  // The activity panel: panel 2 of the status bar.
  virtual void SetActivityText(const std::string& text) = 0;

  // Handles every message that is waiting, then returns. Handlers of enabled
  // controls may run nested inside it.
  virtual void ProcessMessages() = 0;
};

}  // namespace skylarcs
