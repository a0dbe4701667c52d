// A main window for the drawing routines that writes down, in order, what it
// is told, and keeps the state a window would show.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "render/drawing_host.h"

namespace skylarcs::testing {

inline const char* NameOf(Control control) {
  switch (control) {
    case Control::Image1: return "Image1";
    case Control::Button1: return "Button1";
    case Control::AbortBtn: return "AbortBtn";
    case Control::Gauge1: return "Gauge1";
    case Control::Lines1: return "Lines1";
    case Control::Stations1: return "Stations1";
    case Control::Map1: return "Map1";
  }
  return "?";
}

// OnPass runs inside each outer message pass, numbered from 0, as a nested
// handler would.
class RecordingHost : public DrawingHost {
 public:
  Canvas Image;
  std::vector<std::string> Calls;
  std::function<void(int)> OnPass;
  int GaugeMax = 100;
  int Gauge = 0;
  bool GaugeVisible = false;
  bool AbortVisible = false;
  std::string Activity;

  Canvas& MapCanvas() override { return Image; }
  void SetVisible(Control control, bool visible) override {
    if (control == Control::Gauge1) GaugeVisible = visible;
    if (control == Control::AbortBtn) AbortVisible = visible;
    Calls.push_back(std::string(visible ? "show " : "hide ") + NameOf(control));
  }
  void SetEnabled(Control control, bool enabled) override {
    Calls.push_back(std::string(enabled ? "enable " : "disable ") + NameOf(control));
  }
  void SetGaugeMax(int maximum) override {
    GaugeMax = maximum;
    Gauge = std::min(Gauge, maximum);
    Calls.push_back("gauge max " + std::to_string(maximum));
  }
  void SetGaugeProgress(int progress) override {
    Gauge = std::clamp(progress, 0, GaugeMax);  // the gauge keeps within its range
    Calls.push_back("gauge " + std::to_string(progress));
  }
  int GaugeProgress() const override { return Gauge; }
  void SetActivityText(const std::string& text) override {
    Activity = text;
    Calls.push_back("panel 2 \"" + text + "\"");
  }
  void ProcessMessages() override {
    Calls.push_back("messages");
    if (nested_ || !OnPass) return;
    nested_ = true;
    OnPass(passes_++);
    nested_ = false;
  }

 private:
  int passes_ = 0;
  bool nested_ = false;
};

}  // namespace skylarcs::testing
