// The main window: the map image, the buttons, the progress gauge, the status
// bar and the menu bar. It is the drawing routines' host.
#pragma once

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "platform/canvas.h"
#include "platform/qt/components.h"
#include "render/drawing_host.h"

namespace skylarcs {

class TForm1 : public QMainWindow, public DrawingHost {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);

  // Creation and destruction handlers: load the map settings and draw the
  // first map; save the map settings.
  void FormCreate();
  void FormDestroy();

  // The client area, below the menu bar.
  static constexpr int kClientWidth = 720;
  static constexpr int kClientHeight = 423;

  Canvas MapBitmap;
  QWidget* Client;
  TImage* Image1;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* AbortBtn;
  TGauge* Gauge1;
  TStatusBar* StatusBar1;
  QMenuBar* MainMenu1;
  QMenu* File1;
  QAction* Save1;
  QAction* Quit1;
  QAction* Lines1;
  QAction* Stations1;

  // The drawing routines' host.
  Canvas& MapCanvas() override { return MapBitmap; }
  void SetVisible(Control control, bool visible) override;
  void SetEnabled(Control control, bool enabled) override;
  void SetGaugeMax(int maximum) override;
  void SetGaugeProgress(int progress) override;
  int GaugeProgress() const override;
  void SetActivityText(const std::string& text) override;
  void ProcessMessages() override;

  // Event handlers.
  void Button2Click();
  void Quit1Click();
  void Lines1Click();
  void Stations1Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();
  void CreateMenus();
  void PlaceComponents();
};

extern TForm1* Form1;

}  // namespace skylarcs
