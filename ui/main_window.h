// The main window: the map image, the buttons, the progress gauge, the status
// bar and the menu bar, and every user action's handler. It is the drawing
// routines' host.
#pragma once

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <string>

#include "platform/canvas.h"
#include "platform/qt/components.h"
#include "platform/qt/dialogs.h"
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
  QAction* Map1;
  QAction* Fix1;
  QAction* Help1;
  QAction* About1;
  TSaveDialog SaveDialog1;

  // The last position under the mouse that had a read-out, radians.
  long double MouseLat = 0;
  long double MouseLon = 0;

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
  void Image1MouseMove(int x, int y);
  void Image1Click();
  void Button1Click();
  void Button2Click();
  void AbortBtnClick();
  void Lines1Click();
  void Stations1Click();
  void Map1Click();
  void Fix1Click();
  void Save1Click();
  void Quit1Click();
  void Help1Click();
  void About1Click();

  // Centres the Zoomed Disc on (lat, lon), radians, as a click answered Yes
  // does: the latitude kept within 89 degrees, the map redrawn and map.bmp written.
  void CentreMapOn(long double lat, long double lon);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();
  void CreateMenus();
  void PlaceComponents();
  // After a change of view: the map redrawn, converted to 4 bits per pixel
  // and written to map.bmp in the working folder.
  void RedrawForNewView();
  // Runs a handler; a failure that escapes it goes to the error reporter.
  template <class Handler>
  void Handle(Handler&& handler);
};

extern TForm1* Form1;

// Where the main window's creation handler takes ProgramDir from: the program
// file's folder. Tests point it at a folder of their own.
extern std::string (*ProgramDirLocator)();

// The About box's text: five lines, the first the program's title.
extern const char* const kAboutText;

}  // namespace skylarcs
