// A main window for the drawing routines that writes down, in order, what it
// is told, and keeps the state a window would show: the image, the gauge (its
// progress kept within 0 and its maximum, as the real one does), the hidden
// or shown gauge and abort button, the activity text.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "render/drawing_host.h"

namespace skylarcs::testing {

inline const char* NameOf(Control control) {
  switch (control) {
    case Control::MapImage: return "MapImage";
    case Control::PlotButton: return "PlotButton";
    case Control::AbortButton: return "AbortButton";
    case Control::ProgressGauge: return "ProgressGauge";
    case Control::LinesMenu: return "LinesMenu";
    case Control::StationsMenu: return "StationsMenu";
    case Control::MapMenu: return "MapMenu";
  }
  return "?";
}

// OnPass runs inside each outer message pass, numbered from 0, as a nested
// handler would. With Recording off the calls are only counted, for runs
// that make millions of them.
class RecordingHost : public DrawingHost {
 public:
  Canvas Image;
  std::vector<std::string> Calls;
  bool Recording = true;
  std::function<void(int)> OnPass;
  int GaugeMax = 100;
  int Gauge = 0;
  int GaugeUpdates = 0;
  int MessagePasses = 0;
  bool GaugeVisible = false;
  bool AbortVisible = false;
  std::string Activity;

  Canvas& MapCanvas() override { return Image; }
  void SetVisible(Control control, bool visible) override {
    if (control == Control::ProgressGauge) GaugeVisible = visible;
    if (control == Control::AbortButton) AbortVisible = visible;
    Record(std::string(visible ? "show " : "hide ") + NameOf(control));
  }
  void SetEnabled(Control control, bool enabled) override {
    Record(std::string(enabled ? "enable " : "disable ") + NameOf(control));
  }
  void SetGaugeMax(int maximum) override {
    GaugeMax = maximum;
    Gauge = std::min(Gauge, maximum);
    Record("gauge max " + std::to_string(maximum));
  }
  void SetGaugeProgress(int progress) override {
    Gauge = std::clamp(progress, 0, GaugeMax);
    ++GaugeUpdates;
    if (Recording) Record("gauge " + std::to_string(progress));
  }
  int GaugeProgress() const override { return Gauge; }
  void SetActivityText(const std::string& text) override {
    Activity = text;
    Record("panel 2 \"" + text + "\"");
  }
  void ProcessMessages() override {
    ++MessagePasses;
    Record("messages");
    if (nested_ || !OnPass) return;
    nested_ = true;
    OnPass(passes_++);
    nested_ = false;
  }

 private:
  void Record(std::string call) {
    if (Recording) Calls.push_back(std::move(call));
  }

  int passes_ = 0;
  bool nested_ = false;
};

}  // namespace skylarcs::testing
