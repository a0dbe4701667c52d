// The main window driven as a user would: read-out, click-to-centre, Plot
// now, Clean Map, saving, help and About, and what stays live during a plot.

#include <QtTest>
#include <sys/stat.h>

#include "app/program.h"
#include "geometry/projection.h"
#include "platform/qt/application.h"
#include "platform/qt/dialogs.h"
#include "render/plotter.h"
#include "tables/position_line.h"
#include "ui/main_window.h"
#include "ui/map_dialog.h"
#include "ui/plot_window.h"
#include "ui/program_fixture.h"

using namespace skylarcs;
using skylarcs::testing::ProgramFixture;

namespace {

// Runs the program against a folder of prepared settings and presses its controls, then judges by
// the canvas pixels, the recorded message boxes and the files on disk. init() writes the input
// files before it starts the program, so a test begins in the Full World view with one red line in
// the table. Plots and modal dialogs block their caller while events still run, so a test that
// acts during one queues a zero timer first. Form1, PlotBox and MapView are globals shared with
// the program, and tests also change them directly.
const std::string kSettings = "138.500\r\n0.000\r\n0.000\r\n1.000\r\nfull\r\n";
const std::string kStations = "ALPHA  51.5  -0.1\r\nBRAVO  40  10\r\n";

// Pads the given values with empty lines to 42. For kWideLine, seven lines fill the first table
// row and 35 stay blank. A value's index is its column in PlotBox->Cells.Cell(column, 0): 4 is the
// delay, 5 the band width, 6 the colour.
std::string PlotFile(const std::vector<std::string>& firstRow) {
  std::string file;
  for (int i = 0; i < 42; ++i) file += (i < static_cast<int>(firstRow.size()) ? firstRow[i] : std::string()) + "\r\n";
  return file;
}

// A wide band round ALPHA that covers much of the map.
const std::string kWideLine = PlotFile({"ALPHA", "300", "", "000", "20", "30", "RED"});

std::size_t Painted(const Canvas& canvas, TColor colour) {
  std::size_t n = 0;
  for (TColor p : canvas.Pixels()) n += p == colour;
  return n;
}

// One matching pixel is enough, so this tells a painted row from an untouched one but doesn't
// prove that the row is filled.
bool RowHas(const Canvas& canvas, int row, TColor colour) {
  for (int col = 0; col < Canvas::Width; ++col)
    if (canvas.Pixel(col, row) == colour) return true;
  return false;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls init() and cleanup() round each test function, and round each data row of
  // readOut(), not once for the class.
  void init();
  void cleanup();
  void readOut_data();
  void readOut();
  void readOutOffTheDisc();
  void clickToCentreClampsAndWritesMapBmp();
  void clickAnsweredNoChangesNothing();
  void clickOffTheDiscUsesTheLastReadOut();
  void plotNowWarnings();
  void plotNowPaintsOverTheMap();
  void cleanMapKeepsFormatAndWritesNoFile();
  void saveWritesTheCurrentFormatAndMovesTheWorkingFolder();
  void mapBmpThatCannotBeCreated();
  void mapEntryRedrawsOnlyOnAChange();
  void controlsDuringAPlot();
  void abortInTheFirstPassPaintsFourRows();
  void cleanMapDuringAPlot();
  void quitDuringAPlotLetsItFinish();
  void helpAndAbout();
  void closingTheWindowEndsTheEventLoop();
  void quitDuringAPlotEndsTheLoopAfterThePlot();

 private:
  ProgramFixture* fixture_ = nullptr;
  QString oldFolder_;
};

void MainWindowTest::init() {
  fixture_ = new ProgramFixture;
  fixture_->Write("skylarcs.ini", kSettings);
  fixture_->Write("stations.ini", kStations);
  fixture_->Write("plotlines.ini", kWideLine);
  oldFolder_ = QDir::currentPath();
  // The program writes map.bmp under its bare name, so the working folder decides where it lands.
  // It has to be the fixture's folder for the tests to find the file.
  QDir::setCurrent(QString::fromStdString(fixture_->Path("")));
  StartProgram();
  Form1->show();
}

void MainWindowTest::cleanup() {
  StopProgram();
  // init() and the save test both move the working folder, so it is put back before the fixture
  // goes.
  QDir::setCurrent(oldFolder_);
  // A failed check can leave the save test early, with a hook that still refers to its local
  // variables.
  SaveDialogHook = nullptr;
  delete fixture_;
}

void MainWindowTest::readOut_data() {
  QTest::addColumn<int>("x");
  QTest::addColumn<int>("y");
  QTest::addColumn<QString>("text");
  // In the Full World view a pixel is half a degree: longitude is x / 2 - 180 and latitude 90 - y
  // / 2, so (719, 359) gives 179.50 and -89.50.
  QTest::newRow("top left") << 0 << 0 << "Lat:90.00   Long:-180.00";
  QTest::newRow("centre") << 360 << 180 << "Lat:0.00   Long:0.00";
  QTest::newRow("bottom right") << 719 << 359 << "Lat:-89.50   Long:179.50";
}

void MainWindowTest::readOut() {
  QFETCH(int, x);
  QFETCH(int, y);
  QFETCH(QString, text);
  Form1->Image1MouseMove(x, y);
  QCOMPARE(QString::fromStdString(Form1->StatusBar1->PanelText(0)), text);
  // The same through a real mouse move (a null point would mean the centre).
  if (x > 0) {
    // Emptied so that the text left by the direct call can't satisfy the check below.
    Form1->StatusBar1->SetPanelText(0, "");
    QTest::mouseMove(Form1->Image1, QPoint(x, y));
    QTRY_COMPARE(QString::fromStdString(Form1->StatusBar1->PanelText(0)), text);
  }
}

void MainWindowTest::readOutOffTheDisc() {
  // The fields are centre longitude, centre latitude, scale and the zoomed flag; scale 180 is zoom
  // factor 1.
  MapView = {0, 0, 180, true};
  Form1->Image1MouseMove(400, 200);
  const long double lat = Form1->MouseLat;
  QVERIFY(!Form1->StatusBar1->PanelText(0).empty());
  // Far outside the disc: the panel empties, but MouseLat keeps its last value, which a later
  // click relies on.
  Form1->Image1MouseMove(5, 5);
  QCOMPARE(Form1->StatusBar1->PanelText(0), std::string());
  QVERIFY(Form1->MouseLat == lat);
}

void MainWindowTest::clickToCentreClampsAndWritesMapBmp() {
  fixture_->answer = mrYes;
  Form1->Image1MouseMove(100, 0);  // latitude 90 in the Full World view
  Form1->Image1Click();
  QCOMPARE(fixture_->boxes, std::vector<std::string>{"Confirm: Centre Map on this point?"});
  // Latitude 90 lies past the limit and is pulled back to kMaxCentreLat; the longitude is taken as
  // read.
  QVERIFY(MapView.CentreLat == kMaxCentreLat);
  QVERIFY(MapView.CentreLon == Form1->MouseLon);
  QVERIFY(MapView.Zoomed);
  QCOMPARE(static_cast<double>(MapView.ZoomScale), 180.0);
  QVERIFY(Form1->MapBitmap.Format() == Canvas::PixelFormat::FourBit);
  // A 4-bit bitmap of 720 x 360: 54 bytes of headers, 16 palette entries of 4 bytes and 360 rows
  // of 360 bytes, 129718 in all.
  QCOMPARE(fixture_->Read("map.bmp").size(), std::size_t{129718});
}

void MainWindowTest::clickAnsweredNoChangesNothing() {
  for (int answer : {int(mrNo), int(mrCancel)}) {
    fixture_->answer = answer;
    Form1->Image1MouseMove(500, 100);
    Form1->Image1Click();
    QVERIFY(!MapView.Zoomed);
    QVERIFY(MapView.CentreLat == 0);
    QVERIFY(!QFile::exists("map.bmp"));
  }
}

void MainWindowTest::clickOffTheDiscUsesTheLastReadOut() {
  MapView = {0, 0, 180, true};
  Form1->Image1MouseMove(400, 150);
  const long double lat = Form1->MouseLat, lon = Form1->MouseLon;
  Form1->Image1MouseMove(2, 2);  // off the disc
  // The click carries no position. It uses MouseLat and MouseLon from the last move that hit the
  // map, here (400, 150).
  Form1->Image1Click();
  QVERIFY(MapView.CentreLat == lat && MapView.CentreLon == lon);
}

void MainWindowTest::plotNowWarnings() {
  const std::vector<TColor> before = Form1->MapBitmap.Pixels();
  PlotBox->Cells.Cell(6, 0) = "PINK";
  Form1->Button1->click();
  QCOMPARE(fixture_->boxes, std::vector<std::string>{"Warning: Invalid colour in plot 1"});
  // The colour is still PINK, but a row without a station no longer counts as a line, so the other
  // warning appears.
  PlotBox->Cells.Cell(0, 0) = "";
  fixture_->boxes.clear();
  Form1->Button1->click();
  QCOMPARE(fixture_->boxes, std::vector<std::string>{"Warning: There are no position lines to plot"});
  QVERIFY(Form1->MapBitmap.Pixels() == before);
}

void MainWindowTest::plotNowPaintsOverTheMap() {
  // click() returns once the plot is over, so the results can be checked straight away.
  Form1->Button1->click();
  QVERIFY(fixture_->boxes.empty());
  QVERIFY(Painted(Form1->MapBitmap, 0x0000FF) > 10000);
  QVERIFY(Form1->Button1->isEnabled());
  QVERIFY(Form1->AbortBtn->isHidden());
  QVERIFY(Form1->Gauge1->isHidden());
}

void MainWindowTest::cleanMapKeepsFormatAndWritesNoFile() {
  Form1->Button1->click();
  Form1->Button2->click();
  QCOMPARE(Painted(Form1->MapBitmap, 0x0000FF), std::size_t{0});
  // A change of view is what turns the canvas to 4 bits. Clean Map redraws the same view, so true
  // colour stays.
  QVERIFY(Form1->MapBitmap.Format() == Canvas::PixelFormat::TrueColour);
  QVERIFY(!QFile::exists("map.bmp"));
}

void MainWindowTest::saveWritesTheCurrentFormatAndMovesTheWorkingFolder() {
  QDir(QString::fromStdString(fixture_->Path(""))).mkdir("saved");
  const std::string saved = fixture_->Path("saved/first.bmp");
  std::vector<std::string> shown;
  SaveDialogHook = [&](TSaveDialog& dialog) {
    // Keeps the name the dialog opens with, then puts in the user's choice; returning true stands
    // for Save.
    shown.push_back(dialog.FileName);
    dialog.FileName = saved;
    return true;
  };
  Form1->Save1->trigger();
  // True colour takes 3 bytes a pixel after 54 bytes of headers. A row of 2160 bytes divides by 4
  // and needs no padding.
  QCOMPARE(fixture_->Read("saved/first.bmp").size(), std::size_t{54 + 720 * 3 * 360});
  QCOMPARE(QDir::currentPath().toStdString() + "/", fixture_->Path("saved/"));

  fixture_->answer = mrYes;
  Form1->Image1MouseMove(360, 180);
  Form1->Image1Click();  // the first view change: 4 bits from now on
  QCOMPARE(fixture_->Read("saved/map.bmp").size(), std::size_t{129718});  // into the new working folder
  Form1->Save1->trigger();
  QCOMPARE(fixture_->Read("saved/first.bmp").size(), std::size_t{129718});
  // The first opening offers the pattern, the second the file saved before.
  QCOMPARE(shown, (std::vector<std::string>{"*.BMP", saved}));

  SaveDialogHook = [](TSaveDialog&) { return false; };
  // Removed first, so that its absence after the cancelled dialog proves that nothing was written.
  std::remove(saved.c_str());
  Form1->Save1->trigger();
  QVERIFY(!QFile::exists(QString::fromStdString(saved)));
}

void MainWindowTest::mapBmpThatCannotBeCreated() {
  fixture_->Write("map.bmp", "old");
  // Read-only, so that opening it for writing fails. This needs a user bound by the mode bits,
  // which root is not.
  chmod(fixture_->Path("map.bmp").c_str(), 0444);
  fixture_->answer = mrYes;
  Form1->Image1MouseMove(360, 180);
  Form1->Image1Click();
  // The question about centring is recorded first, so the error is the last box.
  QCOMPARE(fixture_->boxes.back(), std::string("Skylarcs: Cannot create file map.bmp."));
  QCOMPARE(fixture_->Read("map.bmp"), std::string("old"));
}

void MainWindowTest::mapEntryRedrawsOnlyOnAChange() {
  Form1->Button1->click();
  // Queued before trigger(), which blocks in the modal dialog; the timer fires in the dialog's own
  // event loop and presses OK there.
  QTimer::singleShot(0, [] { MapDlg->OKBtn->click(); });
  Form1->Map1->trigger();
  QVERIFY(!MapDlg->Changed);
  QVERIFY(Painted(Form1->MapBitmap, 0x0000FF) > 0);
  QVERIFY(!QFile::exists("map.bmp"));

  QTimer::singleShot(0, [] {
    MapDlg->RadioButton2->click();
    MapDlg->OKBtn->click();
  });
  Form1->Map1->trigger();
  QVERIFY(MapView.Zoomed);
  // The changed view redraws the base map, and the plotted line is not put back.
  QCOMPARE(Painted(Form1->MapBitmap, 0x0000FF), std::size_t{0});
  QCOMPARE(fixture_->Read("map.bmp").size(), std::size_t{129718});
}

void MainWindowTest::controlsDuringAPlot() {
  bool checked = false;
  // Fires while the plot lets events through. A failed check in here leaves just the lambda,
  // though Qt Test still records the failure.
  QTimer::singleShot(0, [&] {
    checked = true;
    QVERIFY(!Form1->Button1->isEnabled());
    QVERIFY(!Form1->Image1->isEnabled());
    QVERIFY(!Form1->Lines1->isEnabled());
    QVERIFY(!Form1->Stations1->isEnabled());
    QVERIFY(!Form1->Map1->isEnabled());
    QVERIFY(Form1->Button2->isEnabled());
    QVERIFY(Form1->AbortBtn->isVisible());
    QVERIFY(Form1->Gauge1->isVisible());
    QVERIFY(Form1->Save1->isEnabled() && Form1->Help1->isEnabled() && Form1->About1->isEnabled() &&
            Form1->Quit1->isEnabled());
    QCOMPARE(Form1->StatusBar1->PanelText(2), std::string("Plotting position lines..."));
  });
  Form1->Button1->click();
  // Without this the test would pass even if the plot never let events through.
  QVERIFY(checked);
  QVERIFY(Form1->Button1->isEnabled() && Form1->Image1->isEnabled() && Form1->Map1->isEnabled());
  QCOMPARE(Form1->StatusBar1->PanelText(2), std::string());
}

void MainWindowTest::abortInTheFirstPassPaintsFourRows() {
  fixture_->Write("plotlines.ini", kWideLine);
  PlotBox->Cells.Cell(4, 0) = "0";     // delay 0 ...
  PlotBox->Cells.Cell(5, 0) = "1000";  // ... with a band so wide that it covers every pixel
  QTimer::singleShot(0, [] { Form1->AbortBtn->click(); });
  Form1->Button1->click();
  // The click on Abort is handled after the first four rows, 1 to 4, so the plot stops before row
  // 5.
  for (int row = 1; row <= 4; ++row) QVERIFY(RowHas(Form1->MapBitmap, row, 0x0000FF));
  QVERIFY(!RowHas(Form1->MapBitmap, 0, 0x0000FF));
  QVERIFY(!RowHas(Form1->MapBitmap, 5, 0x0000FF));
}

void MainWindowTest::cleanMapDuringAPlot() {
  PlotBox->Cells.Cell(4, 0) = "0";
  PlotBox->Cells.Cell(5, 0) = "1000";
  bool abortHidden = false;
  QTimer::singleShot(0, [&] {
    // Comes after rows 1 to 4 are painted. Clean Map wipes them and hides Abort and the gauge, yet
    // the plot goes on from row 5 to the last row.
    Form1->Button2->click();
    abortHidden = Form1->AbortBtn->isHidden() && Form1->Gauge1->isHidden();
  });
  Form1->Button1->click();
  QVERIFY(abortHidden);
  QVERIFY(!RowHas(Form1->MapBitmap, 2, 0x0000FF));  // cleared by the map
  QVERIFY(RowHas(Form1->MapBitmap, 5, 0x0000FF));  // the rest painted on the clean map
  QVERIFY(RowHas(Form1->MapBitmap, 359, 0x0000FF));
}

void MainWindowTest::quitDuringAPlotLetsItFinish() {
  PlotBox->Cells.Cell(4, 0) = "0";
  PlotBox->Cells.Cell(5, 0) = "1000";
  QTimer::singleShot(0, [] { Form1->Quit1->trigger(); });
  Form1->Button1->click();
  // Quit sets the flag at once but doesn't cut the plot short, so row 359 is still painted.
  QVERIFY(Application.Terminated());
  QVERIFY(RowHas(Form1->MapBitmap, 359, 0x0000FF));
}

void MainWindowTest::helpAndAbout() {
  Application.HelpFile = fixture_->Path("Skylarcs.hlp");
  Form1->Help1->trigger();
  QCOMPARE(fixture_->boxes, std::vector<std::string>{"Error: SKYLARCS.HLP is missing"});
  fixture_->Write("Skylarcs.hlp", "<html><body><h1><a name=\"contents\"></a>Help</h1></body></html>");
  fixture_->boxes.clear();
  Form1->Help1->trigger();
  QVERIFY(fixture_->boxes.empty());
  QVERIFY(HelpViewerWindow() && HelpViewerWindow()->isVisible());
  HelpViewerWindow()->close();
  // The file exists but lacks the "contents" anchor, which gives the same message as no file at
  // all.
  fixture_->Write("Skylarcs.hlp", "<html><body>no topic</body></html>");
  Form1->Help1->trigger();
  QCOMPARE(fixture_->boxes, std::vector<std::string>{"Error: SKYLARCS.HLP is missing"});

  fixture_->boxes.clear();
  Form1->About1->trigger();
  QCOMPARE(fixture_->boxes.size(), std::size_t{1});
  const std::string about = fixture_->boxes[0];
  QVERIFY(about.rfind("Information: Skylarcs", 0) == 0);
  // Four line breaks make five lines of text.
  QCOMPARE(std::count(about.begin(), about.end(), '\n'), 4);
}

namespace {

// Runs the event loop as the program does; a watchdog ends it with 1.
int RunEventLoop() {
  // Local, so it dies when exec() returns and can't end the loop of a later test.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  watchdog.start(20000);
  return QApplication::exec();
}

}  // namespace

void MainWindowTest::closingTheWindowEndsTheEventLoop() {
  // Queued because an exit asked for before exec() runs would have no effect on it.
  QTimer::singleShot(0, [] { Form1->close(); });
  QCOMPARE(RunEventLoop(), 0);
  QVERIFY(Form1->isVisible());  // the window stays until the files are written
}

void MainWindowTest::quitDuringAPlotEndsTheLoopAfterThePlot() {
  PlotBox->Cells.Cell(4, 0) = "0";
  PlotBox->Cells.Cell(5, 0) = "1000";
  // The outer timer starts the plot from inside the event loop. The inner one is queued just
  // before the click, so Quit arrives during the plot and not before it.
  QTimer::singleShot(0, [] {
    QTimer::singleShot(0, [] { Form1->Quit1->trigger(); });
    Form1->Button1->click();
  });
  // 0 means that Quit ended the loop; the watchdog would have given 1.
  QCOMPARE(RunEventLoop(), 0);
  QVERIFY(RowHas(Form1->MapBitmap, 359, 0x0000FF));  // the plot ran to its last row
}

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
