// A drawing host for the fuzz targets: a canvas and a gauge that keeps its
// progress within 0 and its maximum, as the main window's does.
#pragma once

#include <algorithm>
#include <string>

#include "render/drawing_host.h"

namespace skylarcs::fuzzing {

class FuzzHost : public DrawingHost {
 public:
  Canvas canvas;
  int gaugeMax = 0;
  int gauge = 0;
  bool gaugeVisible = false;
  std::string activity;
  int messagePasses = 0;

  Canvas& MapCanvas() override { return canvas; }
  void SetVisible(Control control, bool visible) override {
    if (control == Control::Gauge1) gaugeVisible = visible;
  }
  void SetEnabled(Control, bool) override {}
  void SetGaugeMax(int maximum) override {
    gaugeMax = maximum;
    gauge = std::min(gauge, maximum);
  }
  void SetGaugeProgress(int progress) override { gauge = std::clamp(progress, 0, gaugeMax); }
  int GaugeProgress() const override { return gauge; }
  void SetActivityText(const std::string& text) override { activity = text; }
  void ProcessMessages() override { ++messagePasses; }
};

}  // namespace skylarcs::fuzzing
