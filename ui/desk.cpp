#include "ui/desk.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

#include "platform/qt/dialogs.h"
#include "platform/qt/screen_fit.h"
#include "ui/calibration_window.h"
#include "ui/fix_window.h"
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/map_dialog.h"
#include "ui/plot_window.h"
#include "ui/sounders_window.h"
#include "ui/station_window.h"

namespace skylarcs {

TDesk* Desk = nullptr;

namespace {

template <class Window>
void Raise(Window* window) {
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace

TDesk::TDesk(TForm1& main) : main_(main) {
  connect(&main, &TForm1::LinesAsked, this, [] {
    if (PlotBox) PlotBox->exec();
  });
  connect(&main, &TForm1::StationsAsked, this, [] {
    if (StnDBDlg) StnDBDlg->exec();
  });
  connect(&main, &TForm1::MapAsked, this, [this] {
    if (MapDlg && MapDlg->exec() == QDialog::Accepted && MapDlg->Changed) main_.RedrawForNewView();
  });
  connect(&main, &TForm1::MendAsked, this, [] {
    if (PlotBox) PlotBox->SelectErrorCell();
  });
  connect(&main, &TForm1::FixAsked, this, [this] { ShowFix(); });
  connect(&main, &TForm1::LogAsked, this, [this] { ShowLog(); });
  connect(&main, &TForm1::MapEnabledChanged, this, [this](bool enabled) {
    if (fix_) fix_->SetMapEnabled(enabled);
  });
  Watch(HelpViewerWindow());
}

TDesk::~TDesk() {
  delete log_.data();  // and the Calibrate window with it
  delete fix_.data();
}

TFixBox& TDesk::ShowFix() {
  if (!fix_) {
    fix_ = new TFixBox(&main_);
    FixBox = fix_;
    fix_->SetMapCanvas(&main_.MapBitmap);
    fix_->SetMapEnabled(main_.Image1->isEnabled());
    main_.PlantOverlay(fix_->MapOverlay());
    connect(fix_, &TFixBox::PlotAsked, &main_, [this] { main_.Button1Click(); });
    connect(fix_, &TFixBox::CentreAsked, &main_,
            [this](long double lat, long double lon) { main_.CentreWithLines(lat, lon); });
    Watch(fix_);
  }
  Raise(fix_.data());
  return *fix_;
}

TLogWindow& TDesk::ShowLog() {
  if (!log_) {
    log_ = new TLogWindow(&main_);
    LogWindow = log_;
    main_.PlantOverlay(log_->MapOverlay());
    // The lines of this sweep alone: a sweep sent before is cleaned away.
    connect(log_, &TLogWindow::LinesSent, this, [this] {
      main_.PlotLinesAlone();
      ShowFix();
    });
    connect(log_, &TLogWindow::SoundersAsked, this, [this] {
      if (ShowSoundersDialog(log_)) log_->CatalogueChanged();
    });
    connect(log_, &TLogWindow::CalibrateAsked, this,
            [this](const QString& from, const QString& to, bool differences, const QString& heightKm) {
              ShowCalibration(from, to, differences, heightKm);
            });
    Watch(log_);
  }
  Raise(log_.data());
  return *log_;
}

TCalibrationWindow& TDesk::ShowCalibration(const QString& from, const QString& to, bool differences,
                                           const QString& heightKm) {
  if (!calibration_) {
    calibration_ = new TCalibrationWindow(log_ ? static_cast<QWidget*>(log_.data()) : &main_);
    connect(calibration_, &TCalibrationWindow::Kept, this, [this](double heightKm) {
      if (log_) log_->CalibrationKept(heightKm);
    });
    Watch(calibration_);
  }
  calibration_->Prepare(from, to, differences, heightKm);
  Raise(calibration_.data());
  return *calibration_;
}

TCalibrationWindow* TDesk::Calibration() const { return calibration_; }

void TDesk::Watch(QWidget* window) { window->installEventFilter(this); }

bool TDesk::eventFilter(QObject* watched, QEvent* event) {
  // A window the program shows, not one the window system gives back.
  if (event->type() == QEvent::Show && !event->spontaneous())
    if (auto* window = qobject_cast<QWidget*>(watched); window && window->isWindow()) Opening(window);
  return QObject::eventFilter(watched, event);
}

std::vector<QRect> TDesk::OpenFrames(const QWidget* window) const {
  std::vector<QRect> frames{main_.frameGeometry()};
  for (const QPointer<QWidget>& w : opened_)
    if (w && w != window && w->isVisible()) frames.push_back(w->frameGeometry());
  return frames;
}

void TDesk::Opening(QWidget* window) {
  const std::vector<QRect> open = OpenFrames(window);
  auto it = std::find(opened_.begin(), opened_.end(), window);
  if (it != opened_.end()) opened_.erase(it);
  opened_.emplace_back(window);
  const QRect frame = window->frameGeometry();
  const bool placed = std::any_of(placed_.begin(), placed_.end(), [&](const Placed& p) { return p.Window == window; });
  const bool covers = std::any_of(open.begin(), open.end(), [&](const QRect& r) { return r.intersects(frame); });
  if (!placed || covers) Place(window);
}

void TDesk::Place(QWidget* window) {
  auto it = std::find_if(placed_.begin(), placed_.end(), [&](const Placed& p) { return p.Window == window; });
  if (it == placed_.end()) it = placed_.insert(placed_.end(), Placed{window, window->size(), window->size()});
  // Its own size, or the one the user gave it, even where it was placed
  // narrower or lower before.
  if (window->size() != it->Given) it->Preferred = window->size();
  // The place is the frame's; the client area takes it less the borders.
  const QMargins borders = FrameBorders(window, &main_);
  const QSize size = it->Preferred.grownBy(borders);
  const QSize least = QSize(size.width() / 3, size.height() / 3).expandedTo(window->minimumSizeHint().grownBy(borders));
  const std::vector<QRect> open = OpenFrames(window);
  const QRect place = PlaceClear(size, least, open, open, AvailableScreenArea(&main_), kGap);
  SetFrameGeometry(window, place, &main_);
  it->Given = window->size();
}

}  // namespace skylarcs
