// The program's start and end: the map settings file, the warnings before
// the main window shows, and the files written at the end.

#include <QtTest>
#include <sys/stat.h>

#include "app/program.h"
#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "tables/map_settings.h"
#include "ui/main_window.h"
#include "ui/program_fixture.h"

using namespace skylarcs;
using skylarcs::testing::ProgramFixture;

namespace {

const std::string kDefaults = "138.500\r\n0.000\r\n0.000\r\n1.000\r\nfull\r\n";
const std::string kSettingsWarning = "Warning: Bad or missing skylarcs.ini file";

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void settingsFile_data();
  void settingsFile();
  void settingsWithCommaDecimalMark();
  void missingSettingsAreWrittenBackAsDefaults();
  void settingsRoundTrip();
  void readOnlySettingsAreReportedAndKept();
  void missingCoastlineIsReportedAndStartGoesOn();
  void mainWindowLayout();
  void folderOfAnyLength();
};

// The window's side of the settings file: the warning exactly when the reader
// fails, and the values in force when the main window shows. What the reader
// makes of each kind of file is the core's (map_settings_test).
void StartupTest::settingsFile_data() {
  QTest::addColumn<QByteArray>("file");  // "-" for no file
  QTest::addColumn<bool>("warning");
  QTest::addColumn<double>("rtw");
  QTest::addColumn<double>("lonDeg");
  QTest::addColumn<double>("latDeg");
  QTest::addColumn<double>("zoomScale");
  QTest::addColumn<bool>("zoomed");

  QTest::newRow("missing") << QByteArray("-") << true << 138.5 << 0.0 << 0.0 << 180.0 << false;
  QTest::newRow("zoomed disc") << QByteArray("140.000\r\n10.000\r\n50.000\r\n3.000\r\nzoom\r\n") << false << 140.0
                               << 10.0 << 50.0 << 540.0 << true;
}

void StartupTest::settingsFile() {
  QFETCH(QByteArray, file);
  QFETCH(bool, warning);
  QFETCH(double, rtw);
  QFETCH(double, lonDeg);
  QFETCH(double, latDeg);
  QFETCH(double, zoomScale);
  QFETCH(bool, zoomed);

  ProgramFixture fixture;
  if (file != "-") fixture.Write("skylarcs.ini", file.toStdString());
  StartProgram();
  QCOMPARE(fixture.boxes.empty() ? std::string() : fixture.boxes.front(), warning ? kSettingsWarning : std::string());
  QCOMPARE(static_cast<double>(RtwTime), rtw);
  QVERIFY(std::fabs(MapView.CentreLon - DegToRad(lonDeg)) < 1e-15L);
  QVERIFY(std::fabs(MapView.CentreLat - DegToRad(latDeg)) < 1e-15L);
  QCOMPARE(static_cast<double>(MapView.ZoomScale), zoomScale);
  QCOMPARE(MapView.Zoomed, zoomed);
  StopProgram();
}

void StartupTest::settingsWithCommaDecimalMark() {
  ProgramFixture fixture;
  DecimalSeparator = ',';
  fixture.Write("skylarcs.ini", "140,5\r\n10,25\r\n0\r\n2\r\nzoom\r\n");
  StartProgram();
  QVERIFY(fixture.boxes.empty());
  QCOMPARE(static_cast<double>(RtwTime), 140.5);
  StopProgram();
  QCOMPARE(fixture.Read("skylarcs.ini"), std::string("140,500\r\n10,250\r\n0,000\r\n2,000\r\nzoom\r\n"));
}

void StartupTest::missingSettingsAreWrittenBackAsDefaults() {
  ProgramFixture fixture;
  StartProgram();
  QCOMPARE(fixture.boxes.size(), std::size_t{1});
  QCOMPARE(fixture.boxes[0], kSettingsWarning);
  StopProgram();
  QCOMPARE(fixture.Read("skylarcs.ini"), kDefaults);
}

void StartupTest::settingsRoundTrip() {
  ProgramFixture fixture;
  fixture.Write("skylarcs.ini", "139.200\r\n-3.125\r\n51.500\r\n12.500\r\nzoom\r\n");
  StartProgram();
  StopProgram();
  QCOMPARE(fixture.Read("skylarcs.ini"), std::string("139.200\r\n-3.125\r\n51.500\r\n12.500\r\nzoom\r\n"));
}

void StartupTest::readOnlySettingsAreReportedAndKept() {
  ProgramFixture fixture;
  fixture.Write("skylarcs.ini", "140\r\n0\r\n0\r\n1\r\nfull\r\n");
  chmod(fixture.Path("skylarcs.ini").c_str(), 0444);
  StartProgram();
  StopProgram();
  QCOMPARE(fixture.boxes.size(), std::size_t{1});
  QCOMPARE(fixture.boxes[0], std::string("Skylarcs: File access denied."));
  QCOMPARE(fixture.Read("skylarcs.ini"), std::string("140\r\n0\r\n0\r\n1\r\nfull\r\n"));
}

void StartupTest::missingCoastlineIsReportedAndStartGoesOn() {
  ProgramFixture fixture;
  fixture.Write("skylarcs.ini", kDefaults);
  fixture.Remove("earth.dat");
  StartProgram();
  QCOMPARE(fixture.boxes.size(), std::size_t{1});
  // The file is named: a new user who copied the program elsewhere sees which one is missing.
  QCOMPARE(fixture.boxes[0], "Skylarcs: File not found: " + fixture.Path("earth.dat") + ".");
  QVERIFY(Form1 != nullptr);
  QVERIFY(!Form1->Gauge1->isHidden());
  QCOMPARE(Form1->StatusBar1->PanelText(2), std::string("Generating map...."));
  StopProgram();
  QCOMPARE(fixture.Read("skylarcs.ini"), kDefaults);
}

void StartupTest::mainWindowLayout() {
  ProgramFixture fixture;
  fixture.Write("skylarcs.ini", kDefaults);
  StartProgram();
  Form1->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
  QCOMPARE(Form1->windowTitle(), QString("Skylarcs"));
  QCOMPARE(Form1->Image1->geometry(), QRect(0, 16, 720, 360));
  QCOMPARE(Form1->Button2->geometry(), QRect(370, 377, 75, 25));
  QCOMPARE(Form1->Button1->geometry(), QRect(445, 377, 75, 25));
  QCOMPARE(Form1->AbortBtn->geometry(), QRect(520, 377, 64, 25));
  QCOMPARE(Form1->Gauge1->geometry(), QRect(584, 377, 135, 23));
  QCOMPARE(Form1->StatusBar1->geometry(), QRect(0, 404, 720, 19));
  QVERIFY(Form1->AbortBtn->isHidden());
  QVERIFY(Form1->Gauge1->isHidden());
  QCOMPARE(Form1->StatusBar1->PanelText(0), std::string("Lat:00.00  Long:000.00"));
  // Growing the window keeps the buttons' distance from the bottom edge.
  Form1->resize(Form1->width() + 100, Form1->height() + 50);
  QTRY_COMPARE(Form1->Button1->y(), 427);
  QCOMPARE(Form1->Image1->geometry(), QRect(0, 16, 720, 360));
  QCOMPARE(Form1->StatusBar1->y(), 454);
  QCOMPARE(Form1->StatusBar1->width(), 820);
  StopProgram();
}

void StartupTest::folderOfAnyLength() {
  ProgramFixture fixture;
  const std::string folder = std::string(120, 'd') + "/";
  static std::string deep;
  deep = fixture.Path(folder);
  QVERIFY(QDir().mkpath(QString::fromStdString(deep)));
  for (const char* name : {"earth.dat", "stations.ini", "plotlines.ini"})
    QFile::copy(QString::fromStdString(fixture.Path(name)), QString::fromStdString(deep + name));
  fixture.Write(folder + "skylarcs.ini", "140.000\r\n0\r\n0\r\n1\r\nfull\r\n");
  ProgramDirLocator = [] { return deep; };
  StartProgram();
  QVERIFY(fixture.boxes.empty());
  QCOMPARE(static_cast<double>(RtwTime), 140.0);
  StopProgram();
  QCOMPARE(fixture.Read(folder + "skylarcs.ini"), std::string("140.000\r\n0.000\r\n0.000\r\n1.000\r\nfull\r\n"));
  QVERIFY(!QFile::exists(QString::fromStdString(deep.substr(0, 63) + "skylarcs.ini")));
}

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
