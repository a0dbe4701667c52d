// "Export..." in the Position Fix window on the starter tables: the GeoJSON
// read back and held to the rules of RFC 7946, the KML read as XML, the PNG
// read back and compared with the map on screen; a band across the date line
// and one round a pole; a cancelled dialog and a file that cannot be written.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <QtTest>
#include <cmath>
#include <fstream>

#include "analysis/fix.h"
#include "app/program.h"
#include "platform/qt/application.h"
#include "geometry/angles.h"
#include "tables/line_table.h"
#include "ui/export_files.h"
#include "ui/fix_window.h"
#include "ui/main_window.h"
#include "ui/plot_window.h"
#include "ui/program_fixture.h"
#include "ui/station_window.h"

using namespace skylarcs;
using skylarcs::testing::ProgramFixture;

namespace {

// Takes the angles in degrees and hands them on in radians, with a fixed orientation of 30
// degrees. The values are filled in by position, so they must follow the order of the fields in
// FixCandidate.
FixCandidate Candidate(long double latDeg, long double lonDeg, long double majorKm, long double minorKm) {
  FixCandidate c{DegToRad(latDeg), DegToRad(lonDeg), 1.5L, majorKm, minorKm, DegToRad(30.0L), {}};
  for (long double& r : c.Residual) r = std::nanl("");
  return c;
}

// What the rules found in one GeoJSON text.
struct GeoJsonCheck {
  // Empty when the text passed. The checks add to it and mostly carry on, so one failed run shows
  // several broken rules together.
  QStringList Faults;
  int Features = 0;
  // Set once a position lies exactly on +180, -180 or a pole, and not cleared again: they show
  // that a shape was cut at the edge and not merely ended near it.
  bool TouchesEast = false, TouchesWest = false, TouchesPole = false;
};

// Signed area by the shoelace formula, in square degrees: positive for a counterclockwise ring.
// The ring must repeat its first position at the end, since no closing edge is added. The unit
// square (0,0), (1,0), (1,1), (0,1), (0,0) sums to 2 and gives 1; the other way round it gives -1.
double Area(const QJsonArray& ring) {
  double sum = 0;
  for (qsizetype k = 0; k + 1 < ring.size(); ++k) {
    const QJsonArray a = ring[k].toArray(), b = ring[k + 1].toArray();
    sum += a[0].toDouble() * b[1].toDouble() - b[0].toDouble() * a[1].toDouble();
  }
  return sum / 2;
}

void CheckPosition(const QJsonArray& p, GeoJsonCheck& check) {
  if (p.size() != 2 || !p[0].isDouble() || !p[1].isDouble()) {
    check.Faults << "a position is not two numbers";
    // Without two numbers the range and edge tests would work on default zeros, so they are
    // skipped.
    return;
  }
  const double lon = p[0].toDouble(), lat = p[1].toDouble();
  if (lon < -180 || lon > 180 || lat < -90 || lat > 90) check.Faults << QString("out of range: %1, %2").arg(lon).arg(lat);
  // The comparison is exact on purpose: a cut belongs on the meridian itself, and 179.9999 does
  // not count.
  check.TouchesEast |= lon == 180;
  check.TouchesWest |= lon == -180;
  check.TouchesPole |= std::fabs(lat) == 90;
}

// RFC 7946 3.1.6: closed rings of four or more positions, exterior
// counterclockwise, holes clockwise; 3.1.9: nothing crosses the antimeridian.
void CheckPolygon(const QJsonArray& rings, GeoJsonCheck& check) {
  // Ring 0 is the exterior and the later ones are holes, which decides the sign expected of the
  // area. A ring of zero area is a fault in both roles.
  for (qsizetype r = 0; r < rings.size(); ++r) {
    const QJsonArray ring = rings[r].toArray();
    if (ring.size() < 4) {
      check.Faults << "a ring of fewer than four positions";
      continue;
    }
    if (ring.first() != ring.last()) check.Faults << "a ring not closed";
    const double area = Area(ring);
    if (r == 0 && !(area > 0)) check.Faults << "an exterior ring clockwise";
    if (r > 0 && !(area < 0)) check.Faults << "a hole counterclockwise";
    for (qsizetype k = 0; k < ring.size(); ++k) {
      const QJsonArray p = ring[k].toArray();
      CheckPosition(p, check);
      if (k == 0) continue;
      // A jump of more than 180 degrees in longitude betrays a crossing: 179.5 to -179.5 differs
      // by 359. The edge from (-180, 90) to (180, 90) differs by 360 but is allowed, as both ends
      // lie on the pole.
      const QJsonArray q = ring[k - 1].toArray();
      // Only an edge along a pole's parallel may run the long way.
      if (std::fabs(p[0].toDouble() - q[0].toDouble()) > 180 &&
          !(std::fabs(p[1].toDouble()) == 90 && p[1].toDouble() == q[1].toDouble()))
        check.Faults << "an edge across the antimeridian";
    }
  }
}

GeoJsonCheck CheckGeoJson(const QByteArray& text) {
  GeoJsonCheck check;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError) {
    check.Faults << "not JSON: " + error.errorString();
    return check;
  }
  const QJsonObject root = doc.object();
  if (root["type"].toString() != "FeatureCollection") check.Faults << "not a FeatureCollection";
  for (const QJsonValue& f : root["features"].toArray()) {
    ++check.Features;
    const QJsonObject feature = f.toObject();
    if (feature["type"].toString() != "Feature" || !feature["properties"].isObject()) check.Faults << "not a Feature";
    const QJsonObject geometry = feature["geometry"].toObject();
    const QString type = geometry["type"].toString();
    const QJsonArray coordinates = geometry["coordinates"].toArray();
    if (type == "Point") {
      CheckPosition(coordinates, check);
    } else if (type == "Polygon") {
      CheckPolygon(coordinates, check);
    } else if (type == "MultiPolygon") {
      // Each part has an exterior ring of its own, so the ring count starts again for each; a band
      // cut at the date line may come as several parts.
      for (const QJsonValue& polygon : coordinates) CheckPolygon(polygon.toArray(), check);
    } else {
      // A missing geometry ends here too, with an empty type.
      check.Faults << "geometry " + type;
    }
  }
  return check;
}

// A file that cannot be opened gives empty bytes, which the callers notice: exportsEachFormat
// tests for them, and CheckGeoJson reports them as not JSON.
QByteArray ReadAll(const std::string& path) {
  QFile file(QString::fromStdString(path));
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

}  // namespace

class ExportTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs init and cleanup around each test function and each data row, so every case has a
  // fresh folder and a newly started program.
  void init();
  void cleanup();
  void exportsEachFormat_data();
  void exportsEachFormat();
  void bandsAcrossTheDateLineAndRoundAPole();
  void cancelWritesNothing();
  void unwritableFileIsReported();

 private:
  // Answers the export dialog with `name` and `filter`, presses Export.
  void Export(const std::string& name, int filter);

  ProgramFixture* fixture_ = nullptr;
  QString oldFolder_;
  // Read when the dialog is answered, not when the hook is set; init puts it back to false.
  bool cancel_ = false;
};

void ExportTest::init() {
  // Must come before StartProgram: the fixture directs the program to its folder and answers the
  // message boxes from then on.
  fixture_ = new ProgramFixture;
  // Replaces the empty tables that the fixture wrote; earth.dat stays empty.
  for (const char* name : {"skylarcs.ini", "stations.ini", "plotlines.ini"}) fixture_->Write(name, skylarcs::testing::DataFile(std::string("starter/") + name));
  oldFolder_ = QDir::currentPath();
  // A file the program writes under a bare name then lands in the temporary folder.
  QDir::setCurrent(QString::fromStdString(fixture_->Path("")));
  // Fixed candidates, whatever lines are plotted, keep the feature counts known. The second lies
  // half a degree from the date line, about 55 km at 10 degrees south, so its 400 km ellipse
  // reaches across.
  FindFixesHook = [](const std::array<PositionLine, kLineCount>&) {
    return std::vector<FixCandidate>{Candidate(44.43L, 26.10L, 12, 5), Candidate(-10, -179.5L, 400, 100)};
  };
  cancel_ = false;
  StartProgram();
  Form1->show();
  QVERIFY(fixture_->boxes.empty());
}

void ExportTest::cleanup() {
  // Stopping comes first, as it still writes the data files into the fixture's folder and may
  // raise message boxes. The working directory is restored before the fixture removes that folder.
  StopProgram();
  FindFixesHook = nullptr;
  ExportDialogHook = nullptr;
  QDir::setCurrent(oldFolder_);
  delete fixture_;
}

void ExportTest::Export(const std::string& name, int filter) {
  // The name and filter are captured by value because the hook stays set after this method
  // returns. Returning false stands for a cancelled dialog, though the name is filled in even
  // then.
  ExportDialogHook = [this, name, filter](std::string& fileName, int& chosen) {
    fileName = name;
    chosen = filter;
    return !cancel_;
  };
  // The Position Fix window must already be open, so the tests trigger Fix1 first. A failed check
  // leaves only this method, and the calling test goes on.
  QVERIFY(FixBox && FixBox->ExportBtn->isVisible());
  FixBox->ExportBtn->click();
}

void ExportTest::exportsEachFormat_data() {
  QTest::addColumn<int>("filter");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("written");
  QTest::newRow("GeoJSON, extension added") << 0 << "fix" << "fix.geojson";
  QTest::newRow("KML, extension added") << 1 << "fix" << "fix.kml";
  QTest::newRow("PNG, extension added") << 2 << "fix" << "fix.png";
  // Filter 0 asks for GeoJSON, yet the typed .KML decides the format, and the name keeps its
  // capitals with nothing added.
  QTest::newRow("the name's extension wins") << 0 << "fix.KML" << "fix.KML";
}

void ExportTest::exportsEachFormat() {
  QFETCH(int, filter);
  QFETCH(QString, typed);
  QFETCH(QString, written);
  Form1->Button1->click();  // Plot now
  Form1->Fix1->trigger();
  QVERIFY(QTest::qWaitForWindowExposed(FixBox));
  // Gives pending paint events time to run before the map is exported and compared with the
  // screen.
  QTest::qWait(50);
  Export(fixture_->Path(typed.toStdString()), filter);
  QVERIFY2(fixture_->boxes.empty(), fixture_->boxes.empty() ? "" : fixture_->boxes[0].c_str());
  const std::string path = fixture_->Path(written.toStdString());
  const QByteArray bytes = ReadAll(path);
  QVERIFY(!bytes.isEmpty());

  // The content is checked by the name of the written file, not by the filter, so the row with
  // .KML goes to the KML branch.
  const ExportFormat format = FormatOfName(path, ExportFormat::GeoJson);
  if (format == ExportFormat::GeoJson) {
    const GeoJsonCheck check = CheckGeoJson(bytes);
    QVERIFY2(check.Faults.isEmpty(), qPrintable(check.Faults.join("; ")));
    // Four lines, two candidates with their ellipses, six stations.
    QCOMPARE(check.Features, 4 + 2 * 2 + 6);
    const QJsonObject first = QJsonDocument::fromJson(bytes)["features"][0]["properties"].toObject();
    QCOMPARE(first["row"].toInt(), 1);
    QCOMPARE(first["nearStation"].toString(), QString("LONDON"));
    // A missing key would have the type Undefined, so this also demands that farStation is written
    // out as null.
    QCOMPARE(first["farStation"].type(), QJsonValue::Null);
    QCOMPARE(first["colour"].toString(), QString("#FF0000"));
    QCOMPARE(first["delayMs"].toDouble(), 7.507);
    QCOMPARE(first["halfWidthMs"].toDouble(), 0.1);
    // The second candidate's ellipse crosses the date line: cut there.
    QVERIFY(check.TouchesEast && check.TouchesWest);
  } else if (format == ExportFormat::Kml) {
    QXmlStreamReader xml(bytes);
    int placemarks = 0, styles = 0;
    QStringList colours;
    while (!xml.atEnd()) {
      xml.readNext();
      if (!xml.isStartElement()) continue;
      if (xml.name() == u"kml") QCOMPARE(xml.namespaceUri().toString(), QString("http://www.opengis.net/kml/2.2"));
      if (xml.name() == u"Placemark") ++placemarks;
      if (xml.name() == u"Style") ++styles;
      // The chain moves the reader on to the first child of LineStyle, so a colour is collected
      // only where color comes first.
      if (xml.name() == u"LineStyle" && xml.readNextStartElement() && xml.name() == u"color")
        colours << xml.readElementText();
    }
    // The loop also ends on malformed XML, so only this tells a complete document from a broken
    // one.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(placemarks, 4 + 2 * 2 + 6);
    // The styles do not depend on the rows in use: one for each possible line and one more, though
    // only four lines are exported.
    QCOMPARE(styles, kLineCount + 1);
    // aabbggrr: RED, BLUE, GREEN, MAGENTA as the starter rows have them.
    QCOMPARE(colours.mid(0, 4), QStringList({"ff0000ff", "ffff0000", "ff008000", "ff800080"}));
  } else {
    QImage image;
    QVERIFY(image.loadFromData(bytes, "PNG"));
    QCOMPARE(image.size(), QSize(720, 380));
    // The map part as the screen shows it, overlay included.
    const QImage shown = Form1->Image1->grab().toImage().scaled(Canvas::Width, Canvas::Height).convertToFormat(QImage::Format_RGB32);
    // Both images are brought to one size and to a format without alpha, so the pixels compare by
    // colour alone.
    const QImage map = image.copy(0, 0, Canvas::Width, Canvas::Height).convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int row = 0; row < Canvas::Height; ++row)
      for (int col = 0; col < Canvas::Width; ++col) differing += map.pixel(col, row) != shown.pixel(col, row);
    QCOMPARE(differing, 0);
    // The caption strip is not blank.
    int dark = 0;
    for (int row = 362; row < 380; ++row)
      for (int col = 0; col < 200; ++col) dark += qGray(image.pixel(col, row)) < 128;
    // More than 50 dark pixels are asked for, so that a few stray ones do not pass for text.
    QVERIFY(dark > 50);
  }
}

void ExportTest::bandsAcrossTheDateLineAndRoundAPole() {
  TextGrid& stations = StnDBDlg->Cells;
  stations.Cell(0, 0) = "PACIFIC";
  stations.Cell(1, 0) = "10";
  stations.Cell(2, 0) = "175";
  stations.Cell(0, 1) = "ARCTIC";
  stations.Cell(1, 1) = "75";
  stations.Cell(2, 1) = "40";
  TextGrid& cells = PlotBox->Cells;
  SetDefaultPlotTable(cells);
  const char* rows[2][7] = {{"PACIFIC", "300", "", "000", "3", "0.4", "RED"},
                            {"ARCTIC", "300", "", "000", "6.1", "1.0", "BLUE"}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < kPlotCols; ++c) cells.Cell(c, r) = rows[r][c];
  Form1->Button1->click();
  QVERIFY(fixture_->boxes.empty());
  Form1->Fix1->trigger();
  // The two candidates from init must go: the one beside the date line would set the east and west
  // flags whatever the bands do. The window opened with them, hence the Recompute.
  FindFixesHook = [](const std::array<PositionLine, kLineCount>&) { return std::vector<FixCandidate>{}; };
  FixBox->Recompute();

  for (int band = 0; band < 2; ++band) {
    // Each band alone, to see which one touches what.
    cells.Cell(colNearStn, 1 - band).clear();
    Form1->Button1->click();
    FixBox->Recompute();
    const std::string path = fixture_->Path(band == 0 ? "pacific.geojson" : "arctic.geojson");
    Export(path, 0);
    const GeoJsonCheck check = CheckGeoJson(ReadAll(path));
    QVERIFY2(check.Faults.isEmpty(), qPrintable(check.Faults.join("; ")));
    if (band == 0) {
      QVERIFY(check.TouchesEast && check.TouchesWest);
      // The absence counts as well: a band round a station at 10 degrees north must not be closed
      // over a pole.
      QVERIFY(!check.TouchesPole);
    } else {
      // 15 degrees from the station, the pole lies inside the band.
      QVERIFY(check.TouchesPole && check.TouchesEast && check.TouchesWest);
    }
    cells.Cell(colNearStn, 1 - band) = rows[1 - band][0];
  }
}

void ExportTest::cancelWritesNothing() {
  Form1->Fix1->trigger();
  // The hook still supplies a usable name, so a program that ignored the cancel would create the
  // file and fail the test.
  cancel_ = true;
  Export(fixture_->Path("cancelled.geojson"), 0);
  QVERIFY(!QFile::exists(QString::fromStdString(fixture_->Path("cancelled.geojson"))));
  QVERIFY(fixture_->boxes.empty());
}

void ExportTest::unwritableFileIsReported() {
  Form1->Fix1->trigger();
  // The parent folder does not exist, so creating the file fails for every user, root included,
  // with no permission bits involved.
  const std::string path = fixture_->Path("no such folder/fix.kml");
  Export(path, 1);
  QCOMPARE(fixture_->boxes.size(), std::size_t{1});
  QCOMPARE(QString::fromStdString(fixture_->boxes[0]),
           QString::fromStdString(Application.Title + ": Cannot create file " + path + "."));
}

QTEST_MAIN(ExportTest)
#include "tst_export.moc"
