// Start and end of the run under the decimal mark of the user's regional
// settings. CTest runs this twice: under LC_ALL=C.UTF-8 (a full stop) and
// under LC_ALL=de_DE.UTF-8 (a comma). Texts below are written with a full
// stop and turned into the mark in force (Local) or the other one (Other).

#include <QtTest>

#include <fstream>

#include "app/program.h"
#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "platform/number_text.h"
#include "platform/qt/application.h"
#include "tables/position_line.h"
#include "render/pixel_mapping.h"
#include "ui/main_window.h"
#include "ui/plot_window.h"
#include "ui/program_fixture.h"
#include "ui/station_window.h"

using namespace skylarcs;
using skylarcs::testing::ProgramFixture;

namespace {

char ExpectedMark() { return qEnvironmentVariable("LC_ALL").startsWith("de_") ? ',' : '.'; }

std::string With(std::string text, char mark) {
  for (char& c : text)
    if (c == '.') c = mark;
  return text;
}
std::string Local(const std::string& text) { return With(text, ExpectedMark()); }
std::string Other(const std::string& text) { return With(text, ExpectedMark() == '.' ? ',' : '.'); }

const std::string kWarning = "Warning: Bad or missing skylarcs.ini file";

// Starts with the regional settings' mark, as the program does.
void StartWithRegionalMark() {
  Application.Initialize();
  StartProgram();
}

}  // namespace

class LocalesTest : public QObject {
  Q_OBJECT

 private slots:
  void markComesFromTheRegionalSettings();
  void settingsFile_data();
  void settingsFile();
  void stationFilesReadTheSameUnderBothMarks_data();
  void stationFilesReadTheSameUnderBothMarks();
  void defaultWidthNeedsAFullStop();
  void startersLoadAndPlot();
};

void LocalesTest::markComesFromTheRegionalSettings() {
  Application.Initialize();
  QCOMPARE(DecimalSeparator, ExpectedMark());
  DecimalSeparator = '.';
}

void LocalesTest::settingsFile_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<bool>("warning");
  QTest::addColumn<double>("rtw");
  QTest::addColumn<QByteArray>("written");
  QTest::newRow("the mark in force") << QByteArray::fromStdString(Local("140.5\r\n10.25\r\n0\r\n2\r\nzoom\r\n")) << false
                                     << 140.5 << QByteArray::fromStdString(Local("140.500\r\n10.250\r\n0.000\r\n2.000\r\nzoom\r\n"));
  QTest::newRow("12.5 in the other mark") << QByteArray::fromStdString(Other("12.5\r\n0\r\n0\r\n1\r\nzoom\r\n")) << true
                                          << 138.5 << QByteArray::fromStdString(Local("138.500\r\n0.000\r\n0.000\r\n1.000\r\nfull\r\n"));
  QTest::newRow("whole numbers") << QByteArray("139\r\n-3\r\n51\r\n3\r\nfull\r\n") << false << 139.0
                                 << QByteArray::fromStdString(Local("139.000\r\n-3.000\r\n51.000\r\n3.000\r\nfull\r\n"));
}

void LocalesTest::settingsFile() {
  QFETCH(QByteArray, file);
  QFETCH(bool, warning);
  QFETCH(double, rtw);
  QFETCH(QByteArray, written);
  ProgramFixture f;
  f.Write("skylarcs.ini", file.toStdString());
  StartWithRegionalMark();
  QCOMPARE(f.boxes, warning ? std::vector<std::string>{kWarning} : std::vector<std::string>{});
  QCOMPARE(static_cast<double>(RtwTime), rtw);
  QCOMPARE(PlotBox->Edit1->text().toStdString(), Local(QByteArray::number(rtw, 'f', 1).toStdString()));
  StopProgram();
  QCOMPARE(f.Read("skylarcs.ini"), written.toStdString());
}

void LocalesTest::stationFilesReadTheSameUnderBothMarks_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::newRow("written with full stops") << QByteArray("alpha  51.5  -0.1\r\n");
  QTest::newRow("written with commas") << QByteArray("alpha  51,5  -0,1\r\n");
}

// Both forms load as the same station, which the position-line table finds.
void LocalesTest::stationFilesReadTheSameUnderBothMarks() {
  QFETCH(QByteArray, file);
  ProgramFixture f;
  f.Write("skylarcs.ini", "138\r\n0\r\n0\r\n1\r\nfull\r\n");
  f.Write("stations.ini", file.toStdString());
  std::string plot = Local("ALPHA\r\n300\r\n\r\n000\r\n2.5\r\n0.2\r\nRED\r\n");
  for (int i = 7; i < 42; ++i) plot += "\r\n";
  f.Write("plotlines.ini", plot);
  StartWithRegionalMark();
  QCOMPARE(f.boxes, std::vector<std::string>{});
  QCOMPARE(StnDBDlg->Cells.Cell(1, 0), Local("51.5"));
  QCOMPARE(StnDBDlg->Cells.Cell(2, 0), Local("-0.1"));
  QVERIFY(InUse(Lines[0]));
  QVERIFY(Lines[0].Near.Lat == 51.5L * Pi / 180);
  StopProgram();
  QCOMPARE(f.Read("stations.ini"), Local("ALPHA  51.5  -0.1\r\n"));
}

// A table that uses the default width "1.0" fails validation under a comma:
// the default table replaces it at start, with the warning.
void LocalesTest::defaultWidthNeedsAFullStop() {
  ProgramFixture f;
  f.Write("skylarcs.ini", "138\r\n0\r\n0\r\n1\r\nfull\r\n");
  f.Write("stations.ini", "BRAVO  40  10\r\n");
  std::string plot = "BRAVO\r\n000\r\n\r\n000\r\n5\r\n1.0\r\nBLACK\r\n";
  for (int i = 7; i < 42; ++i) plot += "\r\n";
  f.Write("plotlines.ini", plot);
  StartWithRegionalMark();
  const bool comma = ExpectedMark() == ',';
  QCOMPARE(f.boxes, comma ? std::vector<std::string>{"Warning: Bad or missing plotlines.ini file"}
                          : std::vector<std::string>{});
  QCOMPARE(PlotBox->Cells.Cell(colNearStn, 0), comma ? std::string() : std::string("BRAVO"));
  StopProgram();
}

// The starter files read under either mark: no warning, the Zoomed Disc at
// zoom 3 over the sample crossing, and the four sample lines plot there.
void LocalesTest::startersLoadAndPlot() {
  ProgramFixture f;
  for (const char* name : {"skylarcs.ini", "stations.ini", "plotlines.ini"})
    f.Write(name, testing::DataFile(std::string("starter/") + name));
  StartWithRegionalMark();
  QCOMPARE(f.boxes, std::vector<std::string>{});
  QCOMPARE(static_cast<double>(RtwTime), 138.5);
  QVERIFY(MapView.Zoomed);
  QCOMPARE(static_cast<double>(MapView.ZoomScale), 540.0);
  for (int i = 0; i < 6; ++i) QCOMPARE(InUse(Lines[i]), i < 4);

  Form1->Button1Click();
  QCOMPARE(f.boxes, std::vector<std::string>{});
  // The transmitter near Bucharest: every line passes within a few pixels.
  long double x, y;
  bool visible;
  ProjectPoint(44.43L * Pi / 180, 26.10L * Pi / 180, x, y, visible);
  QVERIFY(visible);
  const int column = static_cast<int>(PlaneToColumn(x)), row = static_cast<int>(PlaneToRow(y));
  QVERIFY(std::abs(column - 360) < 10 && std::abs(row - 180) < 10);
  for (int i = 0; i < 4; ++i) {
    bool near = false;
    for (int r = row - 4; r <= row + 4; ++r)
      for (int c = column - 4; c <= column + 4; ++c) near |= Form1->MapBitmap.Pixel(c, r) == Lines[i].Colour;
    QVERIFY2(near, qPrintable(QString("line %1").arg(i + 1)));
  }
  StopProgram();
}

QTEST_MAIN(LocalesTest)
#include "tst_locales.moc"
