// The map moved with the mouse and the keys (wheel, drag, + and -, arrows),
// the band edges shown over it, and the menu's keys.

#include <QtTest>

#include "app/program.h"
#include "geometry/projection.h"
#include "platform/bmp_file.h"
#include "platform/qt/application.h"
#include "platform/qt/dialogs.h"
#include "render/base_map.h"
#include "render/pixel_mapping.h"
#include "tests/support/recording_host.h"
#include "ui/main_window.h"
#include "ui/program_fixture.h"

using namespace skylarcs;
using skylarcs::testing::kFullWorldSettings;
using skylarcs::testing::kTwoStations;
using skylarcs::testing::PlotLinesFile;
using skylarcs::testing::ProgramFixture;
using skylarcs::testing::RecordingHost;

namespace {

// A red band round ALPHA and a blue one round BRAVO that cross.
const std::string kTwoLines = PlotLinesFile({{"ALPHA", "300", "", "000", "20", "4", "RED"},
                                             {"BRAVO", "300", "", "000", "22", "4", "BLUE"}});
constexpr TColor kRed = 0x0000FF, kBlue = 0xFF0000;

std::size_t Painted(const Canvas& canvas, TColor colour) {
  std::size_t n = 0;
  for (TColor p : canvas.Pixels()) n += p == colour;
  return n;
}

// The point under a pixel of the image in the view in force.
void PointAt(int column, int row, long double& lat, long double& lon) {
  UnprojectPoint(MapView, ColumnToPlaneX(column), RowToPlaneY(row), lat, lon);
}

void SendWheel(QWidget* widget, QPoint at, int angle) {
  QWheelEvent wheel(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, angle), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &wheel);
}

// A wheel turn as the window system gives it: to the main window, which
// hands it to the widget under the pointer. `at` is in the image's pixels.
void TurnWheelOverImage(QPoint at, int angle) {
  const QPointF inWindow = Form1->Image1->mapTo(Form1->window(), at);
  QWheelEvent wheel(inWindow, Form1->Image1->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, angle), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Form1->window()->windowHandle(), &wheel);
}

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// A press, moves along the way and a release.
void Drag(QWidget* widget, QPoint from, QPoint to) {
  SendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  for (int k = 1; k <= 4; ++k)
    SendMouse(widget, QEvent::MouseMove, from + (to - from) * k / 4, Qt::NoButton, Qt::LeftButton);
  SendMouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

}  // namespace

class MapMovesTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void wheelZoomsAtTheMouse();
  void wheelFromFullWorldKeepsLondonUnderThePointer();
  void wheelAndKeysRedrawAsTheMapDialogDoes();
  void dragPansWithoutABoxAndAClickStillAsks();
  void keysZoomAndPan();
  void menuKeys();
  void bandEdgesLeaveTheCanvasAlone();

 private:
  // map.bmp holds the clean base map of the view in force.
  void CheckMapBmpIsTheBaseMap();

  ProgramFixture* fixture_ = nullptr;
  QString oldFolder_;
};

void MapMovesTest::init() {
  fixture_ = new ProgramFixture;
  fixture_->Write("skylarcs.ini", kFullWorldSettings);
  fixture_->Write("stations.ini", kTwoStations);
  fixture_->Write("plotlines.ini", kTwoLines);
  oldFolder_ = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(fixture_->Path("")));
  StartProgram();
  Form1->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void MapMovesTest::cleanup() {
  StopProgram();
  QDir::setCurrent(oldFolder_);
  SaveDialogHook = nullptr;
  delete fixture_;
}

void MapMovesTest::CheckMapBmpIsTheBaseMap() {
  RecordingHost host;
  GenerateMap(host, MapView);
  host.Image.ConvertToFourBit();
  QVERIFY(fixture_->Read("map.bmp") == BitmapFileBytes(host.Image));
}

void MapMovesTest::wheelZoomsAtTheMouse() {
  // Full World: the first notch gives the disc, zoom 1, that shows the point
  // under the mouse where it was.
  long double lat, lon;
  PointAt(400, 100, lat, lon);  // 40 N, 20 E
  SendWheel(Form1->Image1, {400, 100}, 120);
  QVERIFY(MapView.Zoomed);
  QCOMPARE(static_cast<double>(MapView.ZoomScale), 180.0);
  {
    long double x, y;
    bool visible = false;
    ProjectPoint(MapView, lat, lon, x, y, visible);
    QVERIFY(visible);
    QVERIFY(std::fabs(x - ColumnToPlaneX(400)) < 1e-6 && std::fabs(y - RowToPlaneY(100)) < 1e-6);
  }

  // In the disc, each notch 1.25 times, the point under the mouse staying.
  struct Step {
    QPoint at;
    int angle;
    double zoomFactor;
  } const steps[] = {{{450, 120}, 120, 1.25}, {{300, 250}, 240, 1.95}, {{200, 200}, -120, 1.56},
                     {{400, 180}, 60, 1.56}, {{400, 180}, 60, 1.95}};  // half notches add up
  for (const Step& s : steps) {
    PointAt(s.at.x(), s.at.y(), lat, lon);
    SendWheel(Form1->Image1, s.at, s.angle);
    QCOMPARE(static_cast<double>(MapView.ZoomScale / 180), s.zoomFactor);
    long double x, y;
    bool visible = false;
    ProjectPoint(MapView, lat, lon, x, y, visible);
    QVERIFY(visible);
    QVERIFY(std::fabs(x - ColumnToPlaneX(s.at.x())) < 1e-6 && std::fabs(y - RowToPlaneY(s.at.y())) < 1e-6);
  }
  QVERIFY(fixture_->boxes.empty());
}

// Six notches over London from Full World, through the main window: London
// stays under the pointer at every notch, and the map drawn shows it there.
void MapMovesTest::wheelFromFullWorldKeepsLondonUnderThePointer() {
  const long double londonLat = DegToRad(51.507L), londonLon = DegToRad(-0.128L);
  // Full World, 2 pixels a degree: column 360 - 0.26, row 180 - 103.01.
  const QPoint pointer(360, 77);
  const double zoomFactors[] = {1, 1.25, 1.56, 1.95, 2.44, 3.05};
  for (double zoomFactor : zoomFactors) {
    TurnWheelOverImage(pointer, 120);
    QVERIFY(MapView.Zoomed);
    QCOMPARE(static_cast<double>(MapView.ZoomScale / 180), zoomFactor);
    long double x, y;
    bool visible = false;
    ProjectPoint(MapView, londonLat, londonLon, x, y, visible);
    QVERIFY(visible);
    // Within the pixel London was pointed at in Full World, grown by the zoom.
    const long double slack = 0.5L * MapView.ZoomScale / 180 * 2;
    QVERIFY2(std::fabs(x - ColumnToPlaneX(pointer.x())) < slack && std::fabs(y - RowToPlaneY(pointer.y())) < slack,
             qPrintable(QString("London at %1, %2 at zoom %3").arg(double(x)).arg(double(y)).arg(zoomFactor)));
    // The point under the pointer is the one pointed at in Full World.
    long double lat, lon;
    PointAt(pointer.x(), pointer.y(), lat, lon);
    QVERIFY(std::fabs(RadToDeg(lat) - 51.5L) < 1e-9 && std::fabs(RadToDeg(lon)) < 1e-9);
  }
  // The map drawn is the base map of that view, the coast round London in it.
  CheckMapBmpIsTheBaseMap();
  QVERIFY(fixture_->boxes.empty());
}

// Wheel and keys: the new base map goes to map.bmp, the lines on the map come
// back, and Clean Map means none come back.
void MapMovesTest::wheelAndKeysRedrawAsTheMapDialogDoes() {
  Form1->Button1->click();
  QVERIFY(Painted(Form1->MapBitmap, kRed) > 0 && Painted(Form1->MapBitmap, kBlue) > 0);
  SendWheel(Form1->Image1, {370, 110}, 120);
  QVERIFY(MapView.Zoomed);
  CheckMapBmpIsTheBaseMap();
  QVERIFY(Form1->MapBitmap.Format() == Canvas::PixelFormat::FourBit);
  QVERIFY(Painted(Form1->MapBitmap, kRed) > 0 && Painted(Form1->MapBitmap, kBlue) > 0);

  // A second plot after a change of the table: both come back, in order.
  QFile::remove("map.bmp");
  Form1->Button1->click();
  QTest::keyClick(Form1, Qt::Key_Right);
  CheckMapBmpIsTheBaseMap();
  QVERIFY(Painted(Form1->MapBitmap, kRed) > 0 && Painted(Form1->MapBitmap, kBlue) > 0);

  Form1->Button2->click();
  SendWheel(Form1->Image1, {370, 110}, 120);
  QCOMPARE(Painted(Form1->MapBitmap, kRed), std::size_t{0});
  QCOMPARE(Painted(Form1->MapBitmap, kBlue), std::size_t{0});

  // The map dialog and click-to-centre leave the lines off as ever.
  Form1->Button1->click();
  fixture_->answer = mrYes;
  Form1->Image1MouseMove(360, 180);
  Form1->Image1Click();
  QCOMPARE(Painted(Form1->MapBitmap, kRed), std::size_t{0});
  SendWheel(Form1->Image1, {370, 110}, 120);
  QCOMPARE(Painted(Form1->MapBitmap, kRed), std::size_t{0});
}

void MapMovesTest::dragPansWithoutABoxAndAClickStillAsks() {
  MapView = {0.2L, 0.7L, 900, true};
  Form1->Button2->click();
  long double lat, lon;
  PointAt(300, 200, lat, lon);
  Drag(Form1->Image1, {300, 200}, {420, 150});
  QVERIFY(fixture_->boxes.empty());
  long double x, y;
  bool visible = false;
  ProjectPoint(MapView, lat, lon, x, y, visible);
  QVERIFY(std::fabs(x - ColumnToPlaneX(420)) < 1e-6 && std::fabs(y - RowToPlaneY(150)) < 1e-6);
  QCOMPARE(static_cast<double>(MapView.ZoomScale), 900.0);
  CheckMapBmpIsTheBaseMap();

  // A move of up to 4 pixels is a click: the box, and No changes nothing.
  QFile::remove("map.bmp");
  const MapViewSettings before = MapView;
  fixture_->answer = mrNo;
  Drag(Form1->Image1, {300, 200}, {302, 197});
  QCOMPARE(fixture_->boxes, std::vector<std::string>{"Confirm: Centre Map on this point?"});
  QVERIFY(MapView.CentreLat == before.CentreLat && MapView.CentreLon == before.CentreLon);
  QVERIFY(!QFile::exists("map.bmp"));

  // Full World stays in place under a drag.
  MapView = {0, 0, 180, false};
  Drag(Form1->Image1, {300, 200}, {420, 150});
  QVERIFY(!MapView.Zoomed && MapView.CentreLon == 0);
  QVERIFY(!QFile::exists("map.bmp"));
}

void MapMovesTest::keysZoomAndPan() {
  Form1->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(Form1));
  MapView = {0, 0, 180 * 2, true};
  Form1->Button2->click();
  QTest::keyClick(Form1, Qt::Key_Plus);
  QCOMPARE(static_cast<double>(MapView.ZoomScale / 180), 2.5);
  QVERIFY(MapView.CentreLat == 0 && MapView.CentreLon == 0);  // at the centre
  QTest::keyClick(Form1, Qt::Key_Minus);
  QCOMPARE(static_cast<double>(MapView.ZoomScale / 180), 2.0);

  // An arrow brings the point a tenth of the image off the centre to it.
  struct Arrow {
    Qt::Key key;
    int column, row;
  } const arrows[] = {{Qt::Key_Right, 360 + 72, 180}, {Qt::Key_Up, 360, 180 - 36}, {Qt::Key_Left, 360 - 72, 180},
                      {Qt::Key_Down, 360, 180 + 36}};
  for (const Arrow& a : arrows) {
    long double lat, lon;
    PointAt(a.column, a.row, lat, lon);
    QTest::keyClick(Form1, a.key);
    QVERIFY(std::fabs(MapView.CentreLat - lat) < 1e-12 && std::fabs(MapView.CentreLon - lon) < 1e-12);
  }
  CheckMapBmpIsTheBaseMap();
}

void MapMovesTest::menuKeys() {
  Form1->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(Form1));
  // The captions with their Alt letters, otherwise as they were.
  QStringList titles;
  for (QAction* a : Form1->MainMenu1->actions()) titles << a->text().remove('&');
  QCOMPARE(titles, QStringList({"File", "Lines", "Stations", "Map", "View", "Fix", "Log", "Help", "About"}));
  for (QAction* a : Form1->MainMenu1->actions()) QVERIFY(a->text().count('&') == 1);

  Application.HelpFile = fixture_->Path("Skylarcs.hlp");
  QTest::keyClick(Form1, Qt::Key_F1);
  QCOMPARE(fixture_->boxes, std::vector<std::string>{"Error: SKYLARCS.HLP is missing"});

  int saves = 0;
  SaveDialogHook = [&](TSaveDialog&) {
    ++saves;
    return false;
  };
  QTest::keyClick(Form1, Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(saves, 1);
  QTest::keyClick(Form1, Qt::Key_Q, Qt::ControlModifier);
  QVERIFY(Application.Terminated());
}

// The edges are drawn over the image on screen only: canvas and files stay.
void MapMovesTest::bandEdgesLeaveTheCanvasAlone() {
  MapView = {DegToRad(5.0L), DegToRad(46.0L), 180 * 2, true};
  Form1->Button2->click();
  Form1->Button1->click();
  const std::vector<TColor> canvas = Form1->MapBitmap.Pixels();
  QVERIFY(Form1->Image1->Overlay().isNull());
  Form1->BandEdgesItem->trigger();
  const QImage overlay = Form1->Image1->Overlay();
  QVERIFY(!overlay.isNull());
  QVERIFY(Form1->MapBitmap.Pixels() == canvas);
  QVERIFY(!QFile::exists("map.bmp"));
  // Both bands' edges, the red one's too where blue paints over it.
  int red = 0, blue = 0, redUnderBlue = 0;
  for (int r = 0; r < Canvas::Height; ++r)
    for (int c = 0; c < Canvas::Width; ++c) {
      const QRgb p = overlay.pixel(c, r);
      red += p == qRgb(255, 0, 0);
      blue += p == qRgb(0, 0, 255);
      redUnderBlue += p == qRgb(255, 0, 0) && canvas[r * Canvas::Width + c] == kBlue;
    }
  QVERIFY(red > 100 && blue > 100);
  QVERIFY(redUnderBlue > 0);
  // The edges follow a move of the view and go with the toggle.
  SendWheel(Form1->Image1, {360, 180}, 120);
  QVERIFY(!Form1->Image1->Overlay().isNull() && Form1->Image1->Overlay() != overlay);
  Form1->BandEdgesItem->trigger();
  QVERIFY(Form1->Image1->Overlay().isNull());
}

QTEST_MAIN(MapMovesTest)
#include "tst_map_moves.moc"
