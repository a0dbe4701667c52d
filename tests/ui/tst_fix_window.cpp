// The window "Position Fix" on the starter tables: its rows, the selection,
// the overlay over the map (never in the canvas), "Centre on fix", and what it
// says with fewer than two lines. Most cases use a fixed list of candidates,
// so that they test the window, not the search.

#include <QtTest>
#include <cmath>
#include <fstream>
#include <limits>

#include "analysis/fix.h"
#include "analysis/great_circle.h"
#include "app/program.h"
#include "geometry/angles.h"
#include "geometry/projection.h"
#include "platform/qt/application.h"
#include "platform/qt/screen_fit.h"
#include "render/drawing_host.h"
#include "tables/position_line.h"
#include "ui/export_files.h"
#include "ui/fix_window.h"
#include "ui/main_window.h"
#include "ui/plot_window.h"
#include "ui/program_fixture.h"

using namespace skylarcs;
using skylarcs::testing::ProgramFixture;

namespace {

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();

// A candidate of the analysis: degrees, chi-square and degrees of freedom,
// the 1-sigma ellipse, and by line the residual and the standardised residual.
FixResult Result(long double latDeg, long double lonDeg, long double chi, int dof, long double majorKm,
                 long double minorKm, long double bearingDeg, std::vector<long double> residual,
                 std::vector<long double> standardised) {
  FixResult r;
  r.Lat = DegToRad(latDeg);
  r.Lon = DegToRad(lonDeg);
  r.ChiSquare = chi;
  r.DegreesOfFreedom = dof;
  r.MajorKm = majorKm;
  r.MinorKm = minorKm;
  r.MajorBearing = DegToRad(bearingDeg);
  r.Residual = std::move(residual);
  r.Standardised = std::move(standardised);
  return r;
}

// Bucharest, where the starter lines cross, and a far weak second candidate.
// Line 3 (ROME and CAIRO, half-width 0.1) is off by 3.5 half-widths at the
// best, 4.2 standardised.
FixResult Bucharest() {
  return Result(44.43L, 26.10L, 1.5L, 2, 12.0L, 5.0L, 30.0L, {0.01L, -0.02L, 0.35L, 0.0L, kNaN, kNaN},
                {0.12L, -0.25L, 4.2L, 0.0L, kNaN, kNaN});
}
// Line 2 (MADRID and OSLO, half-width 0.1) is off by -3.5 standardised there.
FixResult FarAway() {
  return Result(-10.0L, -170.0L, 60.0L, 2, 800.0L, 100.0L, 120.0L, {0.5L, -0.35L, 0.1L, 0.25L, kNaN, kNaN},
                {5.1L, -3.5L, 0.4L, 1.2L, kNaN, kNaN});
}

QString CellText(QTableWidget* grid, int row, int col) {
  QTableWidgetItem* item = grid->item(row, col);
  return item ? item->text() : QString();
}

QRgb Rgb(TColor colour) { return qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

// The map as the screen shows it, overlay included, one pixel per image pixel.
QImage Shown() {
  return Form1->Image1->grab().toImage().scaled(Canvas::Width, Canvas::Height).convertToFormat(QImage::Format_RGB32);
}

int PixelsDifferingFromCanvas(const QImage& shown, const QRect& area) {
  int n = 0;
  for (int row = area.top(); row <= area.bottom(); ++row)
    for (int col = area.left(); col <= area.right(); ++col)
      n += shown.pixel(col, row) != Rgb(Form1->MapBitmap.Pixel(col, row));
  return n;
}

// The pixel where a point is drawn.
QPoint PixelOf(long double latDeg, long double lonDeg) {
  long double x = 0, y = 0;
  bool visible = true;
  ProjectPoint(DegToRad(latDeg), DegToRad(lonDeg), x, y, visible);
  return QPoint(static_cast<int>(std::lround(static_cast<double>(x))) + 360,
                180 - static_cast<int>(std::lround(static_cast<double>(y))));
}

}  // namespace

class FixWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void menuOpensOneWindow();
  void candidateRows();
  void lineAndStationRowsFollowTheSelection();
  void overlayOnScreenOnly();
  void centreOnFixWritesMapBmp();
  void centreOnFixRestsDuringAPlot();
  void centreZoomFactor_data();
  void centreZoomFactor();
  void placeClearOfTheMap_data();
  void placeClearOfTheMap();
  void fewerThanTwoLines();
  void recomputedAfterEachValidation();
  void invalidTableGivesNoFix();
  void starterTablesFindBucharest();
  void judgements_data();
  void judgements();
  void fittedHeightIsShownAndUsed();
  void chiSquareMapOnScreenOnly();

 private:
  ProgramFixture* fixture_ = nullptr;
  QString oldFolder_;
  FixAnalysis canned_;
  int searches_ = 0;
};

void FixWindowTest::init() {
  fixture_ = new ProgramFixture;
  for (const char* name : {"stations.ini", "plotlines.ini"}) fixture_->Write(name, skylarcs::testing::DataFile(std::string("starter/") + name));
  // Full World, so that both candidates are on the image.
  fixture_->Write("skylarcs.ini", "1385E-1\r\n0\r\n0\r\n1\r\nfull\r\n");
  oldFolder_ = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(fixture_->Path("")));
  canned_ = {};
  canned_.Candidates = {Bucharest(), FarAway()};
  searches_ = 0;
  AnalyseFixHook = [this](const std::array<PositionLine, kLineCount>&, long double, const FixOptions&) {
    ++searches_;
    return canned_;
  };
  StartProgram();
  Form1->show();
  QVERIFY(fixture_->boxes.empty());
}

void FixWindowTest::cleanup() {
  StopProgram();
  AnalyseFixHook = nullptr;
  QDir::setCurrent(oldFolder_);
  delete fixture_;
}

void FixWindowTest::menuOpensOneWindow() {
  const QList<QAction*> bar = Form1->MainMenu1->actions();
  QStringList titles;
  for (QAction* a : bar) titles << a->text().remove('&');  // without the Alt letters
  QCOMPARE(titles, QStringList({"File", "Lines", "Stations", "Map", "View", "Fix", "Log", "Help", "About"}));

  Form1->Fix1->trigger();
  QVERIFY(FixBox && FixBox->isVisible());
  QVERIFY(!FixBox->isModal());
  QCOMPARE(FixBox->windowTitle(), QString("Position Fix"));
  TFixBox* first = FixBox;
  FixBox->close();
  QVERIFY(!FixBox->isVisible());
  Form1->Fix1->trigger();
  Form1->Fix1->trigger();
  QCOMPARE(FixBox, first);
  QVERIFY(FixBox->isVisible());
  QCOMPARE(Form1->findChildren<TFixBox*>().size(), qsizetype{1});
}

void FixWindowTest::candidateRows() {
  Form1->Fix1->trigger();
  QTableWidget* grid = FixBox->CandidateGrid;
  QCOMPARE(grid->rowCount(), 2);
  QVERIFY(FixBox->MessageLabel->isHidden());
  const QStringList titles = {"Latitude", "Longitude", "Locator", "Major half-axis km", "Minor half-axis km",
                              "Axis deg", "Chi-square / dof", "Quality", "Note"};
  // The locators by hand: 10 S, 170 W is 10 degrees east of the grid's
  // west edge and 80 north of its south edge, field A (20 degrees wide) and
  // I (10 high), square 5 and 0, on a subsquare's corner: AI50aa.
  const QStringList best = {"44.430 N", "26.100 E", "KN34bk", "12.0", "5.0", "30", "1.5 / 2", "good", ""};
  const QStringList second = {"10.000 S", "170.000 W", "AI50aa", "800.0", "100.0", "120", "60.0 / 2", "weak", ""};
  QCOMPARE(grid->columnCount(), titles.size());
  for (int col = 0; col < grid->columnCount(); ++col) {
    QCOMPARE(grid->horizontalHeaderItem(col)->text(), titles[col]);
    QCOMPARE(CellText(grid, 0, col), best[col]);
    QCOMPARE(CellText(grid, 1, col), second[col]);
  }
  QCOMPARE(FixBox->Selected(), 0);
  QCOMPARE(FixBox->LineCount, 4);
}

void FixWindowTest::lineAndStationRowsFollowTheSelection() {
  // A fifth line in use that takes no part: a negative width passes validation.
  // Line 1 goes the long way round.
  PlotBox->Cells.Cell(0, 0) = "#LONDON";
  PlotBox->Cells.Cell(0, 4) = "TOKYO";
  PlotBox->Cells.Cell(4, 4) = "20";
  PlotBox->Cells.Cell(5, 4) = "-2";
  Form1->Button1->click();
  QVERIFY(fixture_->boxes.empty());
  Form1->Fix1->trigger();

  QTableWidget* lines = FixBox->LineGrid;
  QCOMPARE(lines->rowCount(), 5);
  QCOMPARE(lines->horizontalHeaderItem(6)->text(), QString("Flag"));
  const QStringList stations = {"#LONDON", "MADRID, OSLO", "ROME, CAIRO", "LONDON, MOSCOW", "TOKYO"};
  const QStringList residuals = {"0.010", "-0.020", "0.350", "0.000", ""};
  const QStringList halfWidths = {"0.10", "-0.20", "3.50", "0.00", ""};
  const QStringList standardised = {"0.12", "-0.25", "4.20", "0.00", ""};
  const QStringList flags = {"", "", "beyond 3", "", "takes no part"};
  for (int row = 0; row < 5; ++row) {
    QCOMPARE(CellText(lines, row, 0), QString::number(row + 1));
    QCOMPARE(CellText(lines, row, 2), stations[row]);
    QCOMPARE(CellText(lines, row, 3), residuals[row]);
    QCOMPARE(CellText(lines, row, 4), halfWidths[row]);
    QCOMPARE(CellText(lines, row, 5), standardised[row]);
    QCOMPARE(CellText(lines, row, 6), flags[row]);
  }
  QCOMPARE(CellText(lines, 0, 1), QString("RED"));
  QVERIFY(lines->item(2, 3)->font().bold());
  QVERIFY(!lines->item(1, 3)->font().bold());

  // The stations of the lines taking part, each once: not TOKYO.
  QTableWidget* from = FixBox->StationGrid;
  QStringList names;
  for (int row = 0; row < from->rowCount(); ++row) names << CellText(from, row, 0);
  QCOMPARE(names, QStringList({"LONDON", "MADRID", "OSLO", "ROME", "CAIRO", "MOSCOW"}));
  // London to Bucharest: 2091.25 km, leaving at 101.76 degrees; Cairo: 1662.63 km at 345.64.
  QCOMPARE(CellText(from, 0, 1), QString("2091.3"));
  QCOMPARE(CellText(from, 0, 2), QString("101.8"));
  QCOMPARE(CellText(from, 4, 1), QString("1662.6"));
  QCOMPARE(CellText(from, 4, 2), QString("345.6"));

  // Selecting the second candidate shows its residuals.
  FixBox->CandidateGrid->selectRow(1);
  QCOMPARE(FixBox->Selected(), 1);
  QCOMPARE(CellText(lines, 0, 3), QString("0.500"));
  QCOMPARE(CellText(lines, 0, 4), QString("5.00"));
  QCOMPARE(CellText(lines, 0, 6), QString("beyond 3"));
  // Beyond 3 either way: -3.5 standardised is flagged as 3.5 is.
  QCOMPARE(CellText(lines, 1, 5), QString("-3.50"));
  QCOMPARE(CellText(lines, 1, 6), QString("beyond 3"));
  QVERIFY(lines->item(1, 3)->font().bold());
  QCOMPARE(CellText(lines, 2, 6), QString());
  QVERIFY(CellText(from, 0, 1) != "2091.3");
}

void FixWindowTest::overlayOnScreenOnly() {
  QCOMPARE(PixelsDifferingFromCanvas(Shown(), QRect(0, 0, Canvas::Width, Canvas::Height)), 0);

  for (bool zoomed : {false, true}) {
    if (zoomed) {
      // A disc round Bucharest: the far candidate lies beyond the horizon.
      Form1->CentreMapOn(DegToRad(44.43L), DegToRad(26.10L));
      FixBox->close();
    }
    const std::vector<TColor> base = Form1->MapBitmap.Pixels();
    Form1->Fix1->trigger();
    const QImage shown = Shown();
    const QPoint best = PixelOf(44.43L, 26.10L);
    const QPoint london = PixelOf(51.51L, -0.13L);
    const QPoint far = PixelOf(-10.0L, -170.0L);
    QVERIFY2(PixelsDifferingFromCanvas(shown, QRect(best - QPoint(4, 4), best + QPoint(4, 4))) > 6, "the cross");
    QVERIFY2(PixelsDifferingFromCanvas(shown, QRect(london - QPoint(3, 3), london + QPoint(3, 3))) > 10, "a station");
    const int farMarks = PixelsDifferingFromCanvas(shown, QRect(far - QPoint(4, 4), far + QPoint(4, 4)));
    QVERIFY2(zoomed ? farMarks == 0 : farMarks > 6, "the second cross, where visible");
    // The selected cross is emphasised in its own colour.
    const QRgb emphasis = qRgb(255, 128, 0);
    QCOMPARE(shown.pixel(best), emphasis);
    if (!zoomed) QVERIFY(shown.pixel(far) != emphasis);
    QVERIFY(Form1->MapBitmap.Pixels() == base);

    // Another selection moves the emphasis; closing takes everything away.
    FixBox->CandidateGrid->selectRow(1);
    const QImage reselected = Shown();
    QVERIFY(reselected.pixel(best) != emphasis);
    if (!zoomed) QCOMPARE(reselected.pixel(far), emphasis);
    FixBox->close();
    QCOMPARE(PixelsDifferingFromCanvas(Shown(), QRect(0, 0, Canvas::Width, Canvas::Height)), 0);
    QVERIFY(Form1->MapBitmap.Pixels() == base);
  }
}

void FixWindowTest::centreOnFixWritesMapBmp() {
  canned_.Candidates[1].Lat = DegToRad(89.5L);  // beyond the 89 degrees a centre may have
  canned_.Candidates[1].Lon = DegToRad(-170.0L) + 2 * Pi;
  Form1->Fix1->trigger();
  QVERIFY(FixBox->CentreBtn->isEnabled());
  FixBox->CentreBtn->click();
  QVERIFY(fixture_->boxes.empty());  // no question: the user chose the point
  QVERIFY(MapView.Zoomed);
  QVERIFY(MapView.CentreLat == DegToRad(44.43L));
  QVERIFY(MapView.CentreLon == DegToRad(26.10L));
  QCOMPARE(static_cast<double>(MapView.ZoomScale), 18000.0);  // a 12 km ellipse: as close as the map goes
  QCOMPARE(fixture_->Read("map.bmp").size(), std::size_t{129718});
  // The lines are plotted again over the new base map; the file has only the base map.
  auto red = [] {
    return std::count(Form1->MapBitmap.Pixels().begin(), Form1->MapBitmap.Pixels().end(), ProgramSession().Lines[0].Colour);
  };
  const auto plotted = red();
  Form1->Button2->click();
  QVERIFY2(plotted > red() + 100, "line 1 painted");
  QFile::remove("map.bmp");
  FixBox->CandidateGrid->selectRow(1);
  FixBox->CentreBtn->click();
  QVERIFY(MapView.CentreLat == kMaxCentreLat);
  QVERIFY(std::fabs(MapView.CentreLon - DegToRad(-170.0L)) < 1e-15L);
  QCOMPARE(static_cast<double>(MapView.ZoomScale), 180 * 1.65);
  QVERIFY(QFile::exists("map.bmp"));
}

void FixWindowTest::centreZoomFactor_data() {
  QTest::addColumn<double>("majorKm");
  QTest::addColumn<double>("zoom");
  // 100 km: the 95% half-axis of 245 km spans 0.03846 rad, 180 x 13.0 x 0.03846 = 90 pixels.
  QTest::newRow("100 km") << 100.0 << 13.01;
  QTest::newRow("800 km") << 800.0 << 1.65;
  QTest::newRow("12 km: at most 100") << 12.0 << 100.0;
  QTest::newRow("0 km") << 0.0 << 100.0;
  QTest::newRow("5000 km: at least 1") << 5000.0 << 1.0;
  QTest::newRow("half the Earth round") << 20000.0 << 1.0;
  QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 1.0;
}

void FixWindowTest::centreZoomFactor() {
  QFETCH(double, majorKm);
  QFETCH(double, zoom);
  QCOMPARE(static_cast<double>(CentreZoomFactor(majorKm)), zoom);
}

void FixWindowTest::placeClearOfTheMap_data() {
  QTest::addColumn<QRect>("owner");
  QTest::addColumn<QRect>("map");
  QTest::addColumn<QRect>("available");
  QTest::addColumn<QRect>("measurements");  // the Measurements window's frame, empty where it is closed
  QTest::addColumn<QRect>("placed");
  const QRect owner(30, 106, 728, 469), map(34, 150, 720, 360);
  const QRect screen(0, 0, 1920, 1080), none;
  QTest::newRow("right of the main window") << owner << map << screen << none << QRect(758, 106, 600, 520);
  QTest::newRow("left of it") << owner.translated(1100, 0) << map.translated(1100, 0) << QRect(0, 0, 1900, 1080)
                              << none << QRect(530, 106, 600, 520);
  // A main window wider than the map with no room beside it: beside the map, over the window's empty part.
  QTest::newRow("beside the map") << QRect(0, 0, 1000, 470) << QRect(0, 50, 720, 360) << QRect(0, 0, 1100, 700)
                                  << none << QRect(720, 50, 380, 520);
  QTest::newRow("below the map") << QRect(0, 0, 800, 470) << QRect(40, 30, 720, 360) << QRect(0, 0, 800, 700)
                                 << none << QRect(40, 390, 600, 310);
  // The Measurements window where it opens, 8 pixels right of the main window: the fix window goes below it all.
  const QRect measurements(766, 106, 620, 600);
  QTest::newRow("below, the Measurements window on the right")
      << owner << map << screen << measurements << QRect(30, 575, 600, 505);
  QTest::newRow("left, the Measurements window on the right")
      << owner.translated(700, 0) << map.translated(700, 0) << screen << measurements.translated(700, 0)
      << QRect(130, 106, 600, 520);
  QTest::newRow("right, shortened above the Measurements window")
      << owner << map << QRect(0, 0, 1600, 1000) << QRect(500, 575, 620, 400) << QRect(758, 106, 600, 469);
  QTest::newRow("the Measurements window elsewhere")
      << owner << map << screen << QRect(30, 600, 620, 400) << QRect(758, 106, 600, 520);
}

void FixWindowTest::placeClearOfTheMap() {
  QFETCH(QRect, owner);
  QFETCH(QRect, map);
  QFETCH(QRect, available);
  QFETCH(QRect, measurements);
  QFETCH(QRect, placed);
  // Beside the main window, else the map; clear of the map and the Measurements window.
  QCOMPARE(PlaceClear(QSize(600, 520), QSize(300, 260), {owner, map}, {map, measurements}, available), placed);
  QVERIFY(!placed.intersects(map) && !placed.intersects(measurements));
}

void FixWindowTest::centreOnFixRestsDuringAPlot() {
  Form1->Fix1->trigger();
  Form1->SetEnabled(Control::MapImage, false);
  QVERIFY(!FixBox->CentreBtn->isEnabled());
  Form1->SetEnabled(Control::MapImage, true);
  QVERIFY(FixBox->CentreBtn->isEnabled());
}

void FixWindowTest::fewerThanTwoLines() {
  Form1->Fix1->trigger();
  // One line left; then two, but one with a negative width.
  for (int emptied : {1, 2, 3}) PlotBox->Cells.Cell(0, emptied) = "";
  Form1->Button1->click();
  QCOMPARE(FixBox->MessageLabel->text(), QString("A fix needs at least two position lines"));
  QVERIFY(FixBox->MessageLabel->isVisible());
  QCOMPARE(FixBox->CandidateGrid->rowCount(), 0);
  QCOMPARE(FixBox->LineGrid->rowCount(), 0);
  QVERIFY(!FixBox->CentreBtn->isEnabled());
  QCOMPARE(searches_, 1);  // only at the opening

  PlotBox->Cells.Cell(0, 1) = "OSLO";
  PlotBox->Cells.Cell(5, 1) = "-0.2";
  Form1->Button1->click();
  QCOMPARE(FixBox->MessageLabel->text(), QString("A fix needs at least two position lines"));
  QCOMPARE(searches_, 1);
  QVERIFY(FixBox->Candidates.empty());

  // Exactly two lines take part: enough for a fix, and no such message.
  PlotBox->Cells.Cell(5, 1) = "0.2";
  Form1->Button1->click();
  QCOMPARE(FixBox->LineCount, 2);
  QCOMPARE(searches_, 2);
  QVERIFY(FixBox->MessageLabel->isHidden());
  QCOMPARE(FixBox->CandidateGrid->rowCount(), 2);
}

void FixWindowTest::recomputedAfterEachValidation() {
  Form1->Fix1->trigger();
  QCOMPARE(searches_, 1);
  // Closing the position-line window validates.
  PlotBox->show();
  PlotBox->Cells.Cell(0, 3) = "";
  PlotBox->CloseBtn->click();
  QCOMPARE(searches_, 2);
  QCOMPARE(FixBox->LineCount, 3);
  QCOMPARE(FixBox->LineGrid->rowCount(), 3);
  // So does "Plot now"; the new best comes first.
  canned_.Candidates = {FarAway()};
  Form1->Button1->click();
  QCOMPARE(searches_, 3);
  QCOMPARE(FixBox->CandidateGrid->rowCount(), 1);
  QCOMPARE(CellText(FixBox->CandidateGrid, 0, 0), QString("10.000 S"));
  // A closed window does not search until it opens again.
  FixBox->close();
  Form1->Button1->click();
  QCOMPARE(searches_, 3);
  Form1->Fix1->trigger();
  QCOMPARE(searches_, 4);
}

void FixWindowTest::invalidTableGivesNoFix() {
  Form1->Fix1->trigger();
  PlotBox->Cells.Cell(2, 1) = "NOWHERE";  // the far station of line 2
  Form1->Button1->click();
  QCOMPARE(fixture_->boxes, std::vector<std::string>{
                                "Warning: Far Station Error in plot 2\nThere is no station NOWHERE in the station table."});
  QCOMPARE(FixBox->MessageLabel->text(), QString("The position-line table has an error: Far Station Error in plot 2"));
  QCOMPARE(FixBox->CandidateGrid->rowCount(), 0);
  QCOMPARE(FixBox->StationGrid->rowCount(), 0);
  QCOMPARE(searches_, 1);

  // A height that does not convert ends the validation half way.
  PlotBox->Cells.Cell(2, 1) = "ROME";
  PlotBox->Cells.Cell(1, 0) = "";
  fixture_->boxes.clear();
  Form1->Button1->click();
  QCOMPARE(fixture_->boxes.size(), std::size_t{1});
  QVERIFY(FixBox->MessageLabel->text().startsWith("The position-line table has an error: "));
  QCOMPARE(FixBox->CandidateGrid->rowCount(), 0);

  PlotBox->Cells.Cell(1, 0) = "300";
  Form1->Button1->click();
  QCOMPARE(FixBox->CandidateGrid->rowCount(), 2);
  QVERIFY(FixBox->MessageLabel->isHidden());
}

// The real search on the starter tables: their lines were made for a
// transmitter at Bucharest.
void FixWindowTest::starterTablesFindBucharest() {
  AnalyseFixHook = nullptr;
  Form1->Fix1->trigger();
  QVERIFY(!FixBox->Candidates.empty());
  const FixResult& best = FixBox->Analysis.Candidates[0];
  const long double km = GreatCircleKm(best.Lat, best.Lon, DegToRad(44.43L), DegToRad(26.10L));
  QVERIFY(km < 5);
  QCOMPARE(CellText(FixBox->CandidateGrid, 0, 2).left(4), QString("KN34"));
  QCOMPARE(FixBox->LineGrid->rowCount(), 4);
  for (int row = 0; row < 4; ++row) QCOMPARE(CellText(FixBox->LineGrid, row, 6), QString());
  QVERIFY(FixBox->JudgeLabel->isHidden());
}

// What the window says of the lines, from the real analysis of the starter
// tables with a cell or two changed ("column,row,text").
void FixWindowTest::judgements_data() {
  QTest::addColumn<QStringList>("edits");
  QTest::addColumn<bool>("fitHeight");
  QTest::addColumn<QString>("judgement");
  QTest::addColumn<QStringList>("flags");
  QTest::addColumn<QString>("lastNote");
  const QString tooFew = " nothing can be judged: the fix passes through every line, right or wrong";
  QTest::newRow("lines that agree") << QStringList() << false << QString() << QStringList({"", "", "", ""}) << "";
  QTest::newRow("a misread delay") << QStringList({"4,2,1.0"}) << false
                                   << "Line 3 (ROME - CAIRO) disagrees with the others: without it chi-square falls "
                                      "from 18.3 to 0.0 and the fix moves 93 km"
                                   << QStringList({"beyond 3", "", "suspect", ""}) << "without line 3";
  QTest::newRow("a delay no place gives") << QStringList({"4,0,1000"}) << false
                                          << "Line 1: no place on Earth gives 1000 ms by the short path"
                                          << QStringList({"takes no part", "", "", ""}) << "";
  QTest::newRow("two lines") << QStringList({"0,2,", "0,3,"}) << false << "With two lines" + tooFew
                             << QStringList({"", ""}) << "";
  QTest::newRow("three lines, the height fitted") << QStringList({"0,3,"}) << true
                                                  << "With three lines and the height fitted" + tooFew
                                                  << QStringList({"", "", ""}) << "";
}

void FixWindowTest::judgements() {
  QFETCH(QStringList, edits);
  QFETCH(bool, fitHeight);
  QFETCH(QString, judgement);
  QFETCH(QStringList, flags);
  QFETCH(QString, lastNote);
  AnalyseFixHook = nullptr;
  for (const QString& edit : edits) {
    const QStringList part = edit.split(',');
    PlotBox->Cells.Cell(part[0].toInt(), part[1].toInt()) = part[2].toStdString();
  }
  Form1->Button1->click();
  Form1->Fix1->trigger();
  FixBox->FitHeightBox->setChecked(fitHeight);
  QCOMPARE(FixBox->JudgeLabel->text(), judgement);
  QCOMPARE(FixBox->JudgeLabel->isVisible(), !judgement.isEmpty());
  QTableWidget* lines = FixBox->LineGrid;
  QCOMPARE(lines->rowCount(), flags.size());
  for (int row = 0; row < lines->rowCount(); ++row) {
    QCOMPARE(CellText(lines, row, 6), flags[row]);
    // The suspect's row is highlighted.
    QCOMPARE(lines->item(row, 0)->background() != QBrush(), flags[row] == "suspect");
  }
  QTableWidget* grid = FixBox->CandidateGrid;
  QCOMPARE(CellText(grid, grid->rowCount() - 1, 8), lastNote);
}

// Typed heights of 150 km where the starter's lines were made with 300.
void FixWindowTest::fittedHeightIsShownAndUsed() {
  AnalyseFixHook = nullptr;
  for (int row = 0; row < 4; ++row) {
    PlotBox->Cells.Cell(1, row) = "150";
    if (row > 0) PlotBox->Cells.Cell(3, row) = "150";
  }
  Form1->Button1->click();
  Form1->Fix1->trigger();
  QVERIFY(!FixBox->FitHeightBox->isChecked());
  QVERIFY(FixBox->HeightLabel->isHidden());
  QVERIFY(FixBox->UseHeightBtn->isHidden());
  QCOMPARE(CellText(FixBox->CandidateGrid, 0, 6), QString("2.2 / 2"));

  FixBox->FitHeightBox->setChecked(true);
  QCOMPARE(FixBox->HeightLabel->text(),
           QString("Height 300 km +/- 77 km; chi-square 2.2 with the typed heights, 0.0 with this one"));
  QCOMPARE(CellText(FixBox->CandidateGrid, 0, 6), QString("0.0 / 1"));  // one unknown more
  QVERIFY(FixBox->UseHeightBtn->isVisible() && FixBox->UseHeightBtn->isEnabled());

  Form1->Button2->click();  // a clean map, so that the plot shows
  auto red = [] {
    return std::count(Form1->MapBitmap.Pixels().begin(), Form1->MapBitmap.Pixels().end(), ProgramSession().Lines[0].Colour);
  };
  const auto clean = red();
  const std::string unused = PlotBox->Cells.Cell(1, 4);
  FixBox->UseHeightBtn->click();
  QVERIFY(fixture_->boxes.empty());
  for (int row = 0; row < 4; ++row) {
    QCOMPARE(PlotBox->Cells.Cell(1, row), std::string("300"));
    QCOMPARE(PlotBox->Cells.Cell(3, row), std::string(row > 0 ? "300" : "000"));  // line 1 has no far station
  }
  QCOMPARE(PlotBox->Cells.Cell(1, 4), unused);  // not in use: left alone
  QVERIFY(std::fabs(ProgramSession().Lines[2].Far.HeightTime - 2) < 1e-15L);
  QVERIFY2(red() > clean + 100, "plotted again");
  QVERIFY(FixBox->HeightLabel->text().contains("chi-square 0.0 with the typed heights"));

  // Two lines cannot fit a height.
  PlotBox->Cells.Cell(0, 2) = "";
  PlotBox->Cells.Cell(0, 3) = "";
  Form1->Button1->click();
  QCOMPARE(FixBox->HeightLabel->text(), QString("Fitting the height needs three lines or more"));
  QVERIFY(!FixBox->UseHeightBtn->isEnabled());
}

// Lines 1 and 2 of the starter alone cross twice, over Bucharest and far
// west: two islands at the 1-sigma level.
void FixWindowTest::chiSquareMapOnScreenOnly() {
  AnalyseFixHook = nullptr;
  PlotBox->Cells.Cell(0, 2) = "";
  PlotBox->Cells.Cell(0, 3) = "";
  Form1->Button1->click();
  const std::vector<TColor> base = Form1->MapBitmap.Pixels();
  Form1->Fix1->trigger();
  QVERIFY(!FixBox->ChiMapBox->isChecked());
  QVERIFY(FixBox->JudgeLabel->text().startsWith("With two lines"));
  const QImage without = Shown();

  FixBox->ChiMapBox->setChecked(true);
  const QStringList said = FixBox->JudgeLabel->text().split('\n');
  QCOMPARE(said.last(), QString("ambiguous: these candidates fit equally well"));
  QTableWidget* grid = FixBox->CandidateGrid;
  QVERIFY(grid->rowCount() >= 2);
  QCOMPARE(CellText(grid, 0, 8), QString("fits equally well"));
  QCOMPARE(CellText(grid, 1, 8), QString("fits equally well"));

  // Shaded round each candidate (in Full World the regions span a few
  // pixels), on the screen only.
  const QImage with = Shown();
  for (const FixResult& c : FixBox->Analysis.Candidates) {
    const QPoint at = PixelOf(RadToDeg(c.Lat), RadToDeg(c.Lon));
    const QRect round(at - QPoint(10, 10), at + QPoint(10, 10));
    int changed = 0;
    for (int y = round.top(); y <= round.bottom(); ++y)
      for (int x = round.left(); x <= round.right(); ++x) changed += with.pixel(x, y) != without.pixel(x, y);
    QVERIFY(changed > 0);
  }
  QCOMPARE(with.copy(0, 0, 100, 100), without.copy(0, 0, 100, 100));  // nothing fits near 90 N, 180 W
  QVERIFY(Form1->MapBitmap.Pixels() == base);

  // The GeoJSON export carries the contours while the map is shown.
  ExportDialogHook = [](std::string& fileName, int& filter) {
    fileName = "fix.geojson";
    filter = 0;
    return true;
  };
  FixBox->ExportBtn->click();
  QVERIFY(fixture_->Read("fix.geojson").find("\"chi2contour\"") != std::string::npos);

  FixBox->ChiMapBox->setChecked(false);
  FixBox->ExportBtn->click();
  ExportDialogHook = nullptr;
  QVERIFY(fixture_->Read("fix.geojson").find("\"chi2contour\"") == std::string::npos);
  QVERIFY(!FixBox->JudgeLabel->text().contains("ambiguous"));
  QCOMPARE(CellText(grid, 0, 8), QString());
  QVERIFY(Shown() == without);
}

QTEST_MAIN(FixWindowTest)
#include "tst_fix_window.moc"
