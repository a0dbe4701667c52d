// skylarcs.ini edited by hand into hostile values: NaN, Inf, 1e4000, a zoom
// factor of 0 or -5, NUL bytes, a 100 MB line. Text that does not convert
// gives the warning and the defaults; any finite value is taken as it is, and
// the whole run copes with it: the base map, a plot, and the file written
// back, which the next start reads without a warning.

#include <QtTest>

#include <fstream>

#include "app/program.h"
#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "platform/number_text.h"
#include "render/plotter.h"
#include "ui/main_window.h"
#include "ui/program_fixture.h"

using namespace skylarcs;
using skylarcs::testing::ProgramFixture;

namespace {

const std::string kWarning = "Warning: Bad or missing skylarcs.ini file";

std::string PlotLines() {
  std::string file = "ALPHA\r\n300\r\nBRAVO\r\n300\r\n2.5\r\n0.5\r\nRED\r\n";
  file += "BRAVO\r\n300\r\n\r\n000\r\n10\r\n\r\nBLUE\r\n";
  for (int i = 14; i < 42; ++i) file += "\r\n";
  return file;
}

// Within half a unit of the third decimal or of the tenth significant digit;
// at the top of the range, where a number may be written a step toward zero,
// ten units more.
bool Close(long double written, long double read) {
  long double unit = std::max(0.0005L, std::fabs(written) * 5e-10L);
  if (std::fabs(written) > 1e4900L) unit += std::fabs(written) * 1e-9L;
  return std::fabs(written - read) <= unit * 1.000001L;
}

}  // namespace

class HostileSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void hostileSettings_data();
  void hostileSettings();
};

void HostileSettingsTest::hostileSettings_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<bool>("warning");
  QTest::newRow("NaN") << QByteArray("NaN\r\n0\r\n0\r\n1\r\nzoom\r\n") << true;
  QTest::newRow("Inf") << QByteArray("138.5\r\nInf\r\n0\r\n1\r\nzoom\r\n") << true;
  QTest::newRow("-INF") << QByteArray("138.5\r\n0\r\n-INF\r\n1\r\nzoom\r\n") << true;
  QTest::newRow("1e5000, beyond any real") << QByteArray("138.5\r\n0\r\n0\r\n1e5000\r\nzoom\r\n") << true;
  QTest::newRow("NUL bytes") << QByteArray(1000, '\0') << true;
  QTest::newRow("1e4000 round-the-world time") << QByteArray("1e4000\r\n0\r\n0\r\n1\r\nzoom\r\n") << false;
  QTest::newRow("-1e4000 round-the-world time") << QByteArray("-1e4000\r\n0\r\n0\r\n1\r\nfull\r\n") << false;
  QTest::newRow("1e4000 centre longitude") << QByteArray("138.5\r\n1e4000\r\n0\r\n1\r\nzoom\r\n") << false;
  QTest::newRow("-1e4000 centre latitude") << QByteArray("138.5\r\n0\r\n-1e4000\r\n1\r\nzoom\r\n") << false;
  QTest::newRow("1e4000 zoom factor") << QByteArray("138.5\r\n10\r\n50\r\n1e4000\r\nzoom\r\n") << false;
  QTest::newRow("1e-4000 zoom factor") << QByteArray("138.5\r\n10\r\n50\r\n1e-4000\r\nzoom\r\n") << false;
  QTest::newRow("zoom factor 0") << QByteArray("138.5\r\n0\r\n0\r\n0\r\nzoom\r\n") << false;
  QTest::newRow("zoom factor -5") << QByteArray("138.5\r\n10\r\n50\r\n-5\r\nzoom\r\n") << false;
  QTest::newRow("zoom factor -5, Full World") << QByteArray("138.5\r\n10\r\n50\r\n-5\r\nfull\r\n") << false;
  // 2026-12-15: these were written rounded up past the range and the next start warned.
  QTest::newRow("zoom factor at the top of the range")
      << QByteArray("138.5\r\n0\r\n0\r\n6.6096194186512875836194228e+4929\r\nzoom\r\n") << false;
  QTest::newRow("centre at the ends of the range")
      << QByteArray("138.5\r\n3.7870329687643152286960158e+4931\r\n-3.7870329687643152286960158e+4931\r\n1\r\nfull\r\n")
      << false;
  QTest::newRow("largest round-the-world time")
      << QByteArray("1.18973149535723176502e4932\r\n0\r\n0\r\n1\r\nzoom\r\n") << false;
  QTest::newRow("centre latitude 120") << QByteArray("138.5\r\n0\r\n120\r\n2\r\nzoom\r\n") << false;
  QByteArray longLine("  1e2");
  longLine.append(QByteArray(100 << 20, ' '));
  longLine.append("x\r\n0\r\n0\r\n1\r\nzoom\r\n");
  QTest::newRow("a 100 MB line, its first 40 characters a number") << longLine << false;
}

void HostileSettingsTest::hostileSettings() {
  QFETCH(QByteArray, file);
  QFETCH(bool, warning);
  ProgramFixture f;
  f.Write("earth.dat", skylarcs::testing::DataFile("earth.dat"));
  f.Write("stations.ini", "ALPHA  51.5  -0.1\r\nBRAVO  40  10\r\n");
  f.Write("plotlines.ini", PlotLines());
  f.Write("skylarcs.ini", file.toStdString());
  StartProgram();
  QCOMPARE(f.boxes, warning ? std::vector<std::string>{kWarning} : std::vector<std::string>{});
  QVERIFY(Form1->Gauge1->isHidden());  // the base map ran to its end

  // A plot over whatever view the file gave runs to its last row.
  QVERIFY(InUse(Lines[0]) && InUse(Lines[1]));
  PlotPositionLines(*Form1);
  QVERIFY(Form1->Gauge1->isHidden());
  QVERIFY(Form1->Button1->isEnabled());

  const long double rtw = RtwTime;
  const MapViewSettings view = MapView;
  StopProgram();
  QCOMPARE(f.boxes.size(), warning ? std::size_t{1} : std::size_t{0});
  const std::string written = f.Read("skylarcs.ini");
  for (std::size_t start = 0, end; (end = written.find("\r\n", start)) != std::string::npos; start = end + 2)
    QVERIFY(end - start <= 40);

  // The next start reads it back without a warning, to the decimals written.
  f.boxes.clear();
  StartProgram();
  QCOMPARE(f.boxes, std::vector<std::string>{});
  QVERIFY(Close(rtw, RtwTime));
  QVERIFY(Close(RadToDeg(view.CentreLon), RadToDeg(MapView.CentreLon)));
  QVERIFY(Close(RadToDeg(view.CentreLat), RadToDeg(MapView.CentreLat)));
  QVERIFY(Close(view.ZoomScale / 180, MapView.ZoomScale / 180));
  QCOMPARE(MapView.Zoomed, view.Zoomed);
  StopProgram();
}

QTEST_MAIN(HostileSettingsTest)
#include "tst_hostile_settings.moc"
