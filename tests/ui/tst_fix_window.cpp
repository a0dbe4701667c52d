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
#include "render/drawing_host.h"
#include "tables/position_line.h"
#include "ui/fix_window.h"
#include "ui/main_window.h"
#include "ui/plot_window.h"
#include "ui/program_fixture.h"

using namespace skylarcs;
using skylarcs::testing::ProgramFixture;

namespace {

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();

// Bucharest, where the starter lines cross, and a far weak second candidate.
// Line 3 (ROME and CAIRO, half-width 0.1) is off by 3.5 half-widths at the best.
FixCandidate Bucharest() {
  return {DegToRad(44.43L), DegToRad(26.10L), 1.5L, 12.0L, 5.0L, DegToRad(30.0L),
          {0.01L, -0.02L, 0.35L, 0.0L, kNaN, kNaN}};
}
FixCandidate FarAway() {
  return {DegToRad(-10.0L), DegToRad(-170.0L), 60.0L, 800.0L, 100.0L, DegToRad(120.0L),
          {0.5L, -0.2L, 0.1L, 0.25L, kNaN, kNaN}};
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
  void fewerThanTwoLines();
  void recomputedAfterEachValidation();
  void invalidTableGivesNoFix();
  void starterTablesFindBucharest();

 private:
  ProgramFixture* fixture_ = nullptr;
  QString oldFolder_;
  std::vector<FixCandidate> canned_;
  int searches_ = 0;
};

void FixWindowTest::init() {
  fixture_ = new ProgramFixture;
  for (const char* name : {"stations.ini", "plotlines.ini"}) fixture_->Write(name, skylarcs::testing::DataFile(std::string("starter/") + name));
  // Full World, so that both candidates are on the image.
  fixture_->Write("skylarcs.ini", "1385E-1\r\n0\r\n0\r\n1\r\nfull\r\n");
  oldFolder_ = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(fixture_->Path("")));
  canned_ = {Bucharest(), FarAway()};
  searches_ = 0;
  FindFixesHook = [this](const std::array<PositionLine, kLineCount>&) {
    ++searches_;
    return canned_;
  };
  StartProgram();
  Form1->show();
  QVERIFY(fixture_->boxes.empty());
}

void FixWindowTest::cleanup() {
  StopProgram();
  FindFixesHook = nullptr;
  QDir::setCurrent(oldFolder_);
  delete fixture_;
}

void FixWindowTest::menuOpensOneWindow() {
  const QList<QAction*> bar = Form1->MainMenu1->actions();
  QStringList titles;
  for (QAction* a : bar) titles << a->text();
  QCOMPARE(titles, QStringList({"File", "Lines", "Stations", "Map", "Fix", "Log", "Help", "About"}));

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
  const QStringList best = {"44.430 N", "26.100 E", QString::fromStdString(MaidenheadLocator(DegToRad(44.43L), DegToRad(26.10L))),
                            "12.0", "5.0", "30", "1.50", "good"};
  const QStringList second = {"10.000 S", "170.000 W", QString::fromStdString(MaidenheadLocator(DegToRad(-10.0L), DegToRad(-170.0L))),
                              "800.0", "100.0", "120", "60.00", "weak"};
  for (int col = 0; col < grid->columnCount(); ++col) {
    QCOMPARE(CellText(grid, 0, col), best[col]);
    QCOMPARE(CellText(grid, 1, col), second[col]);
  }
  QCOMPARE(FixBox->Selected(), 0);
  QCOMPARE(FixBox->LineCount, 4);
}

void FixWindowTest::lineAndStationRowsFollowTheSelection() {
  // A fifth line in use that takes no part: a negative width passes validation.
  PlotBox->Cells.Cell(0, 4) = "TOKYO";
  PlotBox->Cells.Cell(4, 4) = "20";
  PlotBox->Cells.Cell(5, 4) = "-2";
  Form1->Button1->click();
  QVERIFY(fixture_->boxes.empty());
  Form1->Fix1->trigger();

  QTableWidget* lines = FixBox->LineGrid;
  QCOMPARE(lines->rowCount(), 5);
  const QStringList stations = {"LONDON", "MADRID, OSLO", "ROME, CAIRO", "LONDON, MOSCOW", "TOKYO"};
  const QStringList residuals = {"0.010", "-0.020", "0.350", "0.000", ""};
  const QStringList halfWidths = {"0.10", "-0.20", "3.50", "0.00", ""};
  const QStringList flags = {"", "", "beyond 3", "", "takes no part"};
  for (int row = 0; row < 5; ++row) {
    QCOMPARE(CellText(lines, row, 0), QString::number(row + 1));
    QCOMPARE(CellText(lines, row, 2), stations[row]);
    QCOMPARE(CellText(lines, row, 3), residuals[row]);
    QCOMPARE(CellText(lines, row, 4), halfWidths[row]);
    QCOMPARE(CellText(lines, row, 5), flags[row]);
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
  QCOMPARE(CellText(lines, 0, 5), QString("beyond 3"));
  QCOMPARE(CellText(lines, 2, 5), QString());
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
  canned_[1].Lat = DegToRad(89.5L);  // beyond the 89 degrees a centre may have
  canned_[1].Lon = DegToRad(-170.0L) + 2 * Pi;
  Form1->Fix1->trigger();
  QVERIFY(FixBox->CentreBtn->isEnabled());
  FixBox->CentreBtn->click();
  QVERIFY(fixture_->boxes.empty());  // no question: the user chose the point
  QVERIFY(MapView.Zoomed);
  QVERIFY(MapView.CentreLat == DegToRad(44.43L));
  QVERIFY(MapView.CentreLon == DegToRad(26.10L));
  QCOMPARE(static_cast<double>(MapView.ZoomScale), 180.0);
  QVERIFY(Form1->MapBitmap.Format() == Canvas::PixelFormat::FourBit);
  QCOMPARE(fixture_->Read("map.bmp").size(), std::size_t{129718});
  // Only the clean map goes into the file, not the overlay.
  QFile::remove("map.bmp");
  FixBox->CandidateGrid->selectRow(1);
  FixBox->CentreBtn->click();
  QVERIFY(MapView.CentreLat == kMaxCentreLat);
  QVERIFY(std::fabs(MapView.CentreLon - DegToRad(-170.0L)) < 1e-15L);
  QVERIFY(QFile::exists("map.bmp"));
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
  canned_ = {FarAway()};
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
  QCOMPARE(fixture_->boxes, std::vector<std::string>{"Warning: Far Station Error in plot 2"});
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
  FindFixesHook = nullptr;
  Form1->Fix1->trigger();
  QVERIFY(!FixBox->Candidates.empty());
  const FixCandidate& best = FixBox->Candidates[0];
  const long double km = GreatCircleKm(best.Lat, best.Lon, DegToRad(44.43L), DegToRad(26.10L));
  QVERIFY(km < 5);
  QCOMPARE(CellText(FixBox->CandidateGrid, 0, 2).left(4), QString("KN34"));
  QCOMPARE(FixBox->LineGrid->rowCount(), 4);
  for (int row = 0; row < 4; ++row) QCOMPARE(CellText(FixBox->LineGrid, row, 5), QString());
}

QTEST_MAIN(FixWindowTest)
#include "tst_fix_window.moc"
