// The main window: the map image, the buttons, the progress gauge, the status
// bar and the menu bar, and every user action's handler. It is the drawing
// routines' host. It knows no other window: what it asks of one it says with
// a signal, and the desk (ui/desk.h) passes it on.
#pragma once

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <array>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/qt/components.h"
#include "platform/qt/dialogs.h"
#include "render/drawing_host.h"
#include "render/painted_rows.h"
#include "tables/position_line.h"

namespace skylarcs {

class TForm1 : public QMainWindow, public DrawingHost, public PaintedRows {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);

  // Creation and destruction handlers: load the program session's map
  // settings and draw the first map; save the map settings.
  void FormCreate();
  void FormDestroy();

  // The client area, below the menu bar.
  static constexpr int kClientWidth = 720;
  static constexpr int kClientHeight = 423;

  Canvas MapBitmap;         // the map image's pixels, 720 x 360
  QWidget* Client;          // the client area below the menu bar
  TImage* Image1;           // the map image: mouse read-out, click to centre
  QPushButton* Button1;     // "Plot now"
  QPushButton* Button2;     // "Clean Map"
  QPushButton* AbortBtn;    // "Abort", shown while a drawing runs
  TGauge* Gauge1;           // the progress gauge, shown while a drawing runs
  TStatusBar* StatusBar1;   // panels: the mouse read-out "Lat:... Long:...", -, the activity
  QMenuBar* MainMenu1;      // the menu bar
  QMenu* File1;             // "File"
  QAction* Save1;           // "Save" (File)
  QAction* Quit1;           // "Quit" (File)
  QAction* Lines1;          // "Lines": the position-line window
  QAction* Stations1;       // "Stations": the station window
  QAction* Map1;            // "Map": the map position dialog
  QMenu* ViewMenu;          // "View"
  QAction* BandEdgesItem;   // "Band edges" (View): the bands' edges drawn over the map, on screen only
  QAction* Fix1;            // "Fix": the position fix window
  QAction* Log1;            // "Log": the measurement log's window
  QAction* Help1;           // "Help"
  QAction* About1;          // "About"
  TSaveDialog SaveDialog1;  // the save dialog of "Save", "BMP Files (*.BMP)"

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
  void RowsPainted(int firstRow, int lastRow) override;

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
  void Log1Click();
  void Save1Click();
  void Quit1Click();
  void Help1Click();
  void About1Click();
  void BandEdgesItemClick();

  // The view moved by the mouse and the keys: the wheel's notches at a pixel
  // of the image, a drag from one pixel to another, the keys + and - (as
  // the wheel at the image's centre) and the arrows (a tenth of the view).
  void ImageWheel(int column, int row, int notches);
  void ImageDragged(int fromColumn, int fromRow, int toColumn, int toRow);
  void ZoomKey(int notches);
  void PanKey(int columns, int rows);
  // Takes a view moved by the mouse or the keys: the map redrawn and written
  // to map.bmp as after a change in the map dialog, and the lines that were
  // on the map plotted again. A move that comes while the map is drawn is
  // taken when it is done; one while a plot runs is dropped.
  void MoveView(const MapViewSettings& view);

  // Centres the Zoomed Disc on (lat, lon), radians, as a click answered Yes
  // does: the latitude kept within 89 degrees, the map redrawn and map.bmp written.
  void CentreMapOn(long double lat, long double lon);
  // CentreMapOn, then the lines as the last validation left them plotted over
  // the new base map ("Centre on fix").
  void CentreWithLines(long double lat, long double lon);
  // The position-line table's lines alone on the map: the map cleaned, then
  // validated and plotted as "Plot now" does (a sweep's lines sent to it).
  void PlotLinesAlone();
  // After a change of view: the map redrawn, converted to 4 bits per pixel
  // and written to map.bmp in the working folder.
  // False when the drawing failed (the failure shown).
  bool RedrawForNewView();
  // Takes an overlay widget of another window over the map image, at the
  // image's size; it stays hidden until its window shows it.
  void PlantOverlay(QWidget* overlay);

 signals:
  // The menu entries of the other windows: Lines, Stations, Map, Fix, Log.
  void LinesAsked();
  void StationsAsked();
  void MapAsked();
  void FixAsked();
  void LogAsked();
  // The table did not validate: the Lines window opens at the cell to mend.
  void MendAsked();
  // The map image became usable, or stopped being so while a drawing runs.
  void MapEnabledChanged(bool enabled);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();
  void CreateMenus();
  void PlaceComponents();
  void CreateKeys();
  // Draws the base map; a copy stays for the band edges' coastline.
  void DrawBaseMap();
  // The band edges over the map, or none, as the View menu asks.
  void UpdateBandEdges();
  // Plots the lines as "Plot now" does; false when it was aborted.
  bool PlotLines(const std::array<PositionLine, kLineCount>& lines, long double rtwTime);
  // Calls action with the component that plays `control`'s role.
  template <class Action>
  void WithControl(Control control, Action&& action);
  // Runs a handler; a failure that escapes it goes to the error reporter.
  // False when one did.
  template <class Handler>
  bool Handle(Handler&& handler);

  // The pixel rows painted since the last message pass; none when first > last.
  int paintedFirst_ = 0;
  int paintedLast_ = -1;

  // The plots on the map since its last base map, in order, that a move of
  // the view plots again.
  struct Plotted {
    std::array<PositionLine, kLineCount> Lines;
    long double RtwTime;
  };
  std::vector<Plotted> onMap_;
  Canvas baseMap_;           // the last base map drawn
  bool moving_ = false;      // MoveView is drawing
  bool movePending_ = false;  // a move came meanwhile: pendingView_
  MapViewSettings pendingView_{};
};

extern TForm1* Form1;

// Where the main window's creation handler takes ProgramDir from: the program
// file's folder. Tests point it at a folder of their own.
extern std::string (*ProgramDirLocator)();

// The About box's text: five lines, the first the program's title.
extern const char* const kAboutText;

}  // namespace skylarcs
