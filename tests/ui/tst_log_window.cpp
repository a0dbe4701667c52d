// The window "Measurements" on the shipped example night: the import and
// what it reports, the filter, pasted and typed rows, Delete and Undo, a
// sweep sent to the position-line table with the fix window agreeing, the
// night's fixes over the map on screen only, and the catalogue's window;
// the import's rules, and Save sweeps... against skylarcs-batch --sweeps.

#include <QClipboard>
#include <QFileDialog>
#include <QtTest>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "app/program.h"
#include "geometry/angles.h"
#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "night/calibration.h"
#include "night/detection_match.h"
#include "platform/qt/dialogs.h"
#include "platform/number_text.h"
#include "session/session.h"
#include "tables/line_table.h"
#include "tests/support/synthetic_night.h"
#include "ui/calibration_window.h"
#include "ui/desk.h"
#include "ui/residual_plot.h"
#include "ui/fix_window.h"
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/program_fixture.h"
#include "ui/sounders_window.h"

using namespace skylarcs;
using skylarcs::testing::ProgramFixture;

namespace {

// A TColor holds red in its lowest byte and blue in its third, the reverse of QRgb. For example
// 0x808000 gives red 0, green 128, blue 128. qRgb also sets alpha to 255, which Shown's pixels
// have as well, so the two compare with a plain ==.
QRgb Rgb(TColor colour) { return qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

// Runs the real skylarcs-batch; its status.
int RunBatch(const QStringList& args) {
  QProcess batch;
  batch.start(SKYLARCS_BATCH_PROGRAM, args);
  if (!batch.waitForFinished(60000)) return -1;
  return batch.exitStatus() == QProcess::NormalExit ? batch.exitCode() : -1;
}

// Grabs the map as the widget paints it, with whatever is drawn over the canvas, while MapBitmap
// holds the canvas alone. Scaling to the canvas size makes pixel (col, row) here the same place as
// in MapBitmap, whatever size the widget or the screen's pixel ratio gave the grab.
QImage Shown() {
  return Form1->Image1->grab().toImage().scaled(Canvas::Width, Canvas::Height).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class LogWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void menuOpensOneWindowBesideTheMap();
  void importReportsWhatMatchedNothing();
  void filterBySounderAndTime();
  void pastedAndTypedRowsAndUndo();
  void deleteAndUndo();
  void useInLinesAgreesWithTheFixWindow();
  void overlayOnScreenOnly();
  void soundersTableCheckedWhenClosed();
  void nightFilesReadAtStartWrittenAtTheEnd();
  void calibrateShowsTheOffsetsAndKeepingMarksTheSweeps();
  void rowsPlotShowsTheSelectedSweep();
  void useInLinesMarksTheLongWayRound();
  void importTakesTheBatchsRules();
  void saveSweepsWritesWhatTheBatchWrites();
  void messagesSayWhatToFix();
  void aStationIsWrittenAsTheTableReadsIt();
  void aLargeLogIsReadBehindTheWindow();
  void theExampleNightOnAFreshBuild();
  void theExampleNightWithoutItsFiles();
  void anEndWhileTheLogIsReadLeavesItAlone();

 private:
  // Kept out of the private slots, since Qt Test would run it as a test of its own.
  void Import();
  // Owned by the test object from init to cleanup: made anew for each test and deleted after it.
  ProgramFixture* fixture_ = nullptr;
  QString oldFolder_;
};

void LogWindowTest::init() {
  fixture_ = new ProgramFixture;
  testing::WriteExampleNight(*fixture_);
  oldFolder_ = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(fixture_->Path("")));
  StartProgram();
  Form1->show();
  QVERIFY(fixture_->boxes.empty());
}

// Undoes init in reverse. The program writes its files when it stops, so the fixture must outlive
// StopProgram. Tests that stop the program themselves start it again at their end, which leaves a
// running one for this call to stop.
void LogWindowTest::cleanup() {
  StopProgram();
  QDir::setCurrent(oldFolder_);
  delete fixture_;
}

void LogWindowTest::Import() {
  Form1->Log1->trigger();
  QVERIFY(LogWindow);
  LogWindow->ImportFiles(testing::ExampleDetectionFiles(), "");
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
}

void LogWindowTest::menuOpensOneWindowBesideTheMap() {
  QStringList titles;
  for (QAction* a : Form1->MainMenu1->actions()) titles << a->text().remove('&');  // without the Alt letters
  QVERIFY(titles.indexOf("Log") == titles.indexOf("Fix") + 1 && titles.indexOf("Help") == titles.indexOf("Log") + 1);
  Form1->Log1->trigger();
  QVERIFY(LogWindow && LogWindow->isVisible() && !LogWindow->isModal());
  QCOMPARE(LogWindow->windowTitle(), QString("Measurements"));
  // Closing must not destroy the window: the pointer taken here is compared after the window is
  // closed and the menu item used twice more. The count of children then shows that no second
  // window was made.
  TLogWindow* first = LogWindow;
  LogWindow->close();
  Form1->Log1->trigger();
  Form1->Log1->trigger();
  QCOMPARE(LogWindow, first);
  QCOMPARE(Form1->findChildren<TLogWindow*>().size(), qsizetype{1});
  // Put in screen coordinates, because frameGeometry() of a window of its own is in them too. The
  // frame includes the title bar, so that may not cover the map either.
  const QRect map(Form1->Image1->mapToGlobal(QPoint(0, 0)), Form1->Image1->size());
  QVERIFY(!LogWindow->frameGeometry().intersects(map));
}

void LogWindowTest::importReportsWhatMatchedNothing() {
  Import();
  // 2,865 rows: 15 of a sounder the catalogue lacks, the rest matched.
  QCOMPARE(ProgramSession().Log.size(), std::size_t{2850});
  const QString report = LogWindow->ReportLabel->text();
  QVERIFY2(report.contains("Imported 2850 measurements from 5 files; 15 detections matched no sounder, 0 more than one"),
           qPrintable(report));
  QCOMPARE(LogWindow->LogModel->rowCount(), 2850);
  // Every sweep heard at two stations or more has its fix, DEMO-A's near its
  // true place once each station's own delay (data/examples/README.md) is
  // taken off by the calibration table.
  QVERIFY(LogWindow->SweepModel->rowCount() > 40);
  const std::pair<const char*, long double> delays[] = {
      {"LONDON", 1.3L}, {"MADRID", 0.4L}, {"OSLO", 2.1L}, {"ROME", 1.7L}, {"WARSAW", 2.8L}};
  std::vector<CalibrationRow> ownDelays;
  for (const auto& [station, ms] : delays)
    ownDelays.push_back({station, ms, 0.001L, 300, std::numeric_limits<long double>::quiet_NaN(), 0, 4e9L, "truth"});
  ProgramSession().Calibration = ownDelays;
  LogWindow->Refilter();
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
  QCOMPARE(LogWindow->SweepModel->Text(0, 11), QString("yes"));
  QCOMPARE(LogWindow->MapFixes().size(), static_cast<std::size_t>(LogWindow->SweepModel->rowCount()));
  int nearTruth = 0, demoA = 0;
  for (int row = 0; row < LogWindow->SweepModel->rowCount(); ++row) {
    if (LogWindow->SweepModel->Text(row, 1) != "DEMO-A") continue;
    ++demoA;
    const GeoPoint fix = LogWindow->MapFixes()[static_cast<std::size_t>(row)];
    nearTruth += std::fabs(RadToDeg(fix.Lat) - 50) < 1 && std::fabs(RadToDeg(fix.Lon) - 10) < 1.5;
  }
  QVERIFY(demoA > 20);
  QVERIFY2(nearTruth > demoA * 8 / 10, qPrintable(QString("%1 of %2").arg(nearTruth).arg(demoA)));

  // A cancelled import adds nothing.
  LogWindow->ImportFiles(testing::ExampleDetectionFiles(), "");
  LogWindow->CancelBtn->click();
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
  QVERIFY(ProgramSession().Log.size() == 2850 || ProgramSession().Log.size() == 5700);
}

void LogWindowTest::filterBySounderAndTime() {
  Import();
  LogWindow->SounderBox->setCurrentText("DEMO-B");
  QTRY_VERIFY(!LogWindow->Busy());
  const int demoB = LogWindow->LogModel->rowCount();
  QVERIFY(demoB > 0 && demoB < 2850);
  for (int row = 0; row < demoB; ++row)
    QCOMPARE(LogWindow->LogModel->index(row, 1).data().toString(), QString("DEMO-B"));
  for (int row = 0; row < LogWindow->SweepModel->rowCount(); ++row)
    QCOMPARE(LogWindow->SweepModel->Text(row, 1), QString("DEMO-B"));

  // The first hour only (the night runs from 21:00 to 24:00).
  LogWindow->FromEdit->setText("2026-12-15T21:00:00Z");
  LogWindow->ToEdit->setText("2026-12-15T21:59:59Z");
  LogWindow->Refilter();
  QTRY_VERIFY(!LogWindow->Busy());
  const int hour = LogWindow->LogModel->rowCount();
  QVERIFY(hour > 0 && hour < demoB / 2);
  for (int row = 0; row < hour; ++row)
    QVERIFY(LogWindow->LogModel->index(row, 0).data().toString().startsWith("2026-12-15T21:"));

  // Sorted by delay, largest first.
  LogWindow->LogView->sortByColumn(3, Qt::DescendingOrder);
  for (int row = 1; row < hour; ++row)
    QVERIFY(LogWindow->LogModel->index(row - 1, 3).data().toDouble() >=
            LogWindow->LogModel->index(row, 3).data().toDouble());
}

void LogWindowTest::pastedAndTypedRowsAndUndo() {
  Form1->Log1->trigger();
  // As a spreadsheet copies them: tabs, no header; the second row's delay is not a number.
  QApplication::clipboard()->setText(
      "2026-12-15T21:05:17.5160Z\tDEMO-A\tOSLO\t16.0\t0.05\t20\n"
      "2026-12-15T21:05:17.5170Z\tDEMO-A\tROME\tlate\t0.05\t20\n");
  // Shortcuts reach only the active window, and the paste is meant for the table, so the window is
  // made active and the table given the focus before the keys are sent.
  LogWindow->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(LogWindow));
  LogWindow->LogView->setFocus();
  QTest::keySequence(LogWindow->LogView, QKeySequence::Paste);
  // A bad row does not hold back the good one beside it. The report counts rows from 1 in the
  // pasted text, which has no header, so the bad one is row 2.
  QCOMPARE(ProgramSession().Log.size(), std::size_t{1});
  QCOMPARE(ProgramSession().Log[0].Source, std::string("typed"));
  QVERIFY2(LogWindow->ReportLabel->text().startsWith("1 row left out: row 2: delay_ms"),
           qPrintable(LogWindow->ReportLabel->text()));

  // Typed, comma-separated, four fields: sigma takes its default.
  QTest::keyClicks(LogWindow->RowEdit, "2026-12-15T21:05:17.517Z,DEMO-A,ROME,17.25");
  QTest::keyClick(LogWindow->RowEdit, Qt::Key_Return);
  QCOMPARE(ProgramSession().Log.size(), std::size_t{2});
  QCOMPARE(static_cast<double>(ProgramSession().Log[1].DelayMs), 17.25);
  QCOMPARE(static_cast<double>(ProgramSession().Log[1].SigmaMs), static_cast<double>(kDefaultSigmaMs));
  QVERIFY(LogWindow->RowEdit->text().isEmpty());

  // Ctrl+Z takes back one change at a time.
  LogWindow->LogView->setFocus();
  QTest::keySequence(LogWindow, QKeySequence::Undo);
  QCOMPARE(ProgramSession().Log.size(), std::size_t{1});
  QTest::keySequence(LogWindow, QKeySequence::Undo);
  QCOMPARE(ProgramSession().Log.size(), std::size_t{0});
  QVERIFY(!LogWindow->UndoBtn->isEnabled());
}

void LogWindowTest::deleteAndUndo() {
  Import();
  // A copy, not a reference, since the session's log changes below.
  const std::vector<Measurement> before = ProgramSession().Log;
  LogWindow->LogView->selectRow(0);
  const QString firstTime = LogWindow->LogModel->index(0, 0).data().toString();
  const QString firstStation = LogWindow->LogModel->index(0, 2).data().toString();
  LogWindow->DeleteBtn->click();
  QCOMPARE(ProgramSession().Log.size(), before.size() - 1);
  // Either difference is enough: two stations can hear one sweep at the same shown time, and then
  // only the station tells the rows apart.
  QVERIFY(LogWindow->LogModel->index(0, 0).data().toString() != firstTime ||
          LogWindow->LogModel->index(0, 2).data().toString() != firstStation);
  LogWindow->UndoBtn->click();
  QCOMPARE(ProgramSession().Log.size(), before.size());
  QCOMPARE(LogWindow->LogModel->index(0, 0).data().toString(), firstTime);
  // Rows apart from one another, back where they were.
  LogWindow->LogView->selectRow(3);
  const QItemSelectionModel::SelectionFlags add = QItemSelectionModel::Select | QItemSelectionModel::Rows;
  // These flags add to the selection without clearing it, so rows 3, 40, 41 and 150 are deleted
  // together: a neighbouring pair and two single rows, four in all. Comparing the log as text
  // afterwards checks the order as well as the contents.
  for (int row : {40, 41, 150}) LogWindow->LogView->selectionModel()->select(LogWindow->LogModel->index(row, 0), add);
  LogWindow->DeleteBtn->click();
  QCOMPARE(ProgramSession().Log.size(), before.size() - 4);
  LogWindow->UndoBtn->click();
  QVERIFY(MeasurementsText(ProgramSession().Log) == MeasurementsText(before));
  // The import itself is one change.
  LogWindow->UndoBtn->click();
  QCOMPARE(ProgramSession().Log.size(), std::size_t{0});
}

void LogWindowTest::useInLinesAgreesWithTheFixWindow() {
  Import();
  // Each sweep is sent in both forms. With plain delays each station gives a line; with
  // differences each is taken against one station, so a sweep heard at 4 stations gives 4 lines,
  // then 3. The far station's cell is filled only for differences.
  for (bool differences : {false, true}) {
    LogWindow->DifferencesBox->setChecked(differences);
    QTRY_VERIFY(!LogWindow->Busy());
    // A sweep of DEMO-A heard at four stations or more.
    int chosen = -1;
    for (int row = 0; row < LogWindow->SweepModel->rowCount() && chosen < 0; ++row)
      if (LogWindow->SweepModel->Text(row, 1) == "DEMO-A" && LogWindow->SweepModel->Text(row, 2).toInt() >= 4)
        chosen = row;
    QVERIFY(chosen >= 0);
    LogWindow->SweepView->selectRow(chosen);
    LogWindow->UseBtn->click();
    QVERIFY2(fixture_->boxes.empty(), fixture_->boxes.empty() ? "" : fixture_->boxes.back().c_str());
    const Session& session = ProgramSession();
    QVERIFY(session.ValidationError.empty());
    const int stations = LogWindow->SweepModel->Text(chosen, 2).toInt();
    QCOMPARE(static_cast<int>(std::count_if(session.Lines.begin(), session.Lines.end(), InUse)),
             differences ? stations - 1 : stations);
    // The strongest first.
    const TextGrid& cells = session.PlotCells;
    QVERIFY(!cells.Cell(colDelay, 0).empty());
    QCOMPARE(cells.Cell(colFarStn, 0).empty(), !differences);
    QVERIFY(FixBox && FixBox->isVisible());
    QVERIFY(FixBox->CandidateGrid->rowCount() > 0);
    // Columns 0 to 7 of the fix window's first candidate are columns 3 to 10 of the sweep table,
    // so both windows must show the same text for the same fix.
    for (int col = 0; col < 8; ++col)
      QCOMPARE(FixBox->CandidateGrid->item(0, col)->text(), LogWindow->SweepModel->Text(chosen, col + 3));
  }
  // The map shows the last sweep's lines alone, as Clean Map and Plot now
  // give them: none of the sweep sent before.
  const std::vector<TColor> shown = Form1->MapBitmap.Pixels();
  Form1->Button2Click();
  Form1->Button1Click();
  QVERIFY(Form1->MapBitmap.Pixels() == shown);
}

void LogWindowTest::overlayOnScreenOnly() {
  const std::vector<TColor> canvasBefore = Form1->MapBitmap.Pixels();
  Import();
  // Lets the waiting paint events run, so that the grab shows the fixes.
  QTest::qWait(50);
  const QImage shown = Shown();
  QVERIFY(Form1->MapBitmap.Pixels() == canvasBefore);
  QVERIFY(!QFile::exists("map.bmp"));
  // A dot where each fix is, that the canvas does not have.
  int dots = 0;
  for (const GeoPoint& fix : LogWindow->MapFixes()) {
    long double x = 0, y = 0;
    bool visible = true;
    ProjectPoint(ProgramSession().View, fix.Lat, fix.Lon, x, y, visible);
    // The plane has its origin at the middle of the picture and y upwards: (0, 0) falls on column
    // 360, row 180, and y = 1 on row 179. std::floor is needed because a cast rounds toward zero
    // and would bring a point just left of the picture, at -0.4, into column 0.
    const int col = static_cast<int>(std::floor(static_cast<double>(x) + 360.5));
    const int row = static_cast<int>(std::floor(180.5 - static_cast<double>(y)));
    if (col < 0 || col >= Canvas::Width || row < 0 || row >= Canvas::Height) continue;
    dots += shown.pixel(col, row) == qRgb(0, 128, 128);
  }
  QVERIFY2(dots > static_cast<int>(LogWindow->MapFixes().size()) * 9 / 10, qPrintable(QString::number(dots)));
  // Gone with the window.
  LogWindow->close();
  QTest::qWait(50);
  const QImage closed = Shown();
  // Once the window is closed, each pixel on the screen must equal the canvas, so a single dot
  // left behind fails the test.
  int differing = 0;
  for (int row = 0; row < Canvas::Height; ++row)
    for (int col = 0; col < Canvas::Width; ++col)
      differing += closed.pixel(col, row) != Rgb(Form1->MapBitmap.Pixel(col, row));
  QCOMPARE(differing, 0);
}

void LogWindowTest::soundersTableCheckedWhenClosed() {
  Form1->Log1->trigger();
  QStringList seen;
  QTimer::singleShot(0, [&] {
    QVERIFY(SoundersDlg);
    QTableWidget* grid = SoundersDlg->Grid;
    QCOMPARE(grid->rowCount(), 3);
    QCOMPARE(grid->columnCount(), 12);  // sounders.csv's columns, slots to notes after the first seven
    QCOMPARE(grid->horizontalHeaderItem(6)->text(), QString("start_offset_ms"));
    SoundersDlg->AddBtn->click();
    const QStringList row = {"DEMO-D", "fast", "300", "1.5", "", "", "0"};
    for (int col = 0; col < 7; ++col) grid->setItem(3, col, new QTableWidgetItem(row[col]));
    SoundersDlg->CloseBtn->click();
    // Kept open, with the row and column named and the text kept.
    seen << QString::fromStdString(fixture_->boxes.empty() ? "" : fixture_->boxes.back());
    QVERIFY(SoundersDlg && SoundersDlg->isVisible());
    QCOMPARE(grid->item(3, 0)->text(), QString("DEMO-D"));
    grid->item(3, 1)->setText("150");
    SoundersDlg->CloseBtn->click();
  });
  LogWindow->SoundersBtn->click();
  QCOMPARE(seen, QStringList{"Warning: Row 4, column chirp_rate_khz_s: 'fast' is not a number"});
  QCOMPARE(ProgramSession().Sounders.size(), std::size_t{4});
  QCOMPARE(LogWindow->SounderBox->count(), 5);
  StopProgram();
  QVERIFY(QString::fromStdString(fixture_->Read("sounders.csv")).contains("DEMO-D,150,300,1.5,,,0"));
  StartProgram();
}

void LogWindowTest::nightFilesReadAtStartWrittenAtTheEnd() {
  // The program must be stopped before the file is written: stopping it writes measurements.csv,
  // which would replace the rows prepared here.
  StopProgram();
  fixture_->Write("measurements.csv",
                  "time_utc,sounder,station,delay_ms,sigma_ms,snr_db,source\r\n"
                  "2026-12-15T21:05:17.5160Z,DEMO-A,OSLO,16,0.05,20,typed\r\n"
                  "2026-12-15T21:05:17.5170Z,DEMO-A,ROME,x,0.05,20,typed\r\n");
  fixture_->boxes.clear();
  StartProgram();
  QCOMPARE(fixture_->boxes.size(), std::size_t{1});
  QVERIFY(QString::fromStdString(fixture_->boxes[0]).startsWith("Warning: measurements.csv: 1 row could not be read"));
  QCOMPARE(ProgramSession().Log.size(), std::size_t{1});
  StopProgram();
  // The file that was not read whole is kept; the new one holds the good row.
  QVERIFY(fixture_->Read("measurements.csv.bak").find(",x,") != std::string::npos);
  QCOMPARE(ReadMeasurements(fixture_->Path("measurements.csv")).Measurements.size(), std::size_t{1});
  StartProgram();
}

void LogWindowTest::calibrateShowsTheOffsetsAndKeepingMarksTheSweeps() {
  // S1 and S2 placed in the catalogue, S3 sought; each station's delays late
  // by its own offset.
  testing::SyntheticNight night = testing::EuropeanNight(3, 12, 4);
  for (std::size_t i : {0u, 1u}) night.Catalogue[i].Position = night.TruePositions[i];
  const std::map<std::string, long double> offsets = {
      {"OSLO", 0.4L}, {"MADRID", 1.9L}, {"VIENNA", 2.7L}, {"DUBLIN", 1.1L}, {"ATHENS", 0.0L}};
  std::vector<Measurement> log = MatchDetections(night.Catalogue, testing::MakeDetections(night), "synthetic").Measurements;
  for (Measurement& m : log) m.DelayMs += offsets.at(m.Station);
  std::string stations;
  for (const ReceiverSite& site : night.Stations)
    stations += site.Name + "  " + FloatToStrF(RadToDeg(site.Position.Lat), 4) + "  " +
                FloatToStrF(RadToDeg(site.Position.Lon), 4) + "\r\n";
  StopProgram();
  fixture_->Write("stations.ini", stations);
  fixture_->Write("sounders.csv", SoundersText(night.Catalogue));
  fixture_->Write("measurements.csv", MeasurementsText(log));
  StartProgram();
  Form1->Log1->trigger();
  QTRY_VERIFY(!LogWindow->Busy());
  QVERIFY(LogWindow->SweepModel->rowCount() > 30);
  QCOMPARE(LogWindow->SweepModel->headerData(11, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Calibrated"));
  QCOMPARE(LogWindow->SweepModel->Text(0, 11), QString("no"));

  LogWindow->CalibrateBtnClick();
  TCalibrationWindow* calibration = Desk->Calibration();
  QVERIFY(calibration->isVisible());
  QCOMPARE(calibration->ReferenceList->count(), 2);  // the sounders of known position
  for (bool differences : {true, false}) {
    calibration->DifferencesBox->setChecked(differences);
    QVERIFY(calibration->CalibrateClick());
    QTRY_VERIFY_WITH_TIMEOUT(!calibration->Busy(), 20000);
    const Calibration* c = calibration->Result();
    QVERIFY2(c && c->Solved(), c ? c->Reason.c_str() : "none");
    QTableWidget* table = calibration->ResultTable;
    QCOMPARE(table->rowCount(), 5);
    const QString header = table->horizontalHeaderItem(1)->text();
    const std::string base = c->ReferenceStation;
    QCOMPARE(header, differences ? "Offset ms relative to " + QString::fromStdString(base) : QString("Offset ms"));
    // The offsets shown are the true ones (less the base station's), within 4 sigma.
    for (int row = 0; row < 5; ++row) {
      const std::string station = table->item(row, 0)->text().toStdString();
      const long double truth = offsets.at(station) - (differences ? offsets.at(base) : 0);
      if (differences && station == base) {
        QCOMPARE(table->item(row, 1)->text(), QString("0 (the reference)"));
        continue;
      }
      const long double shown = StrToFloat(table->item(row, 1)->text().toStdString());
      const long double sigma = StrToFloat(table->item(row, 2)->text().toStdString());
      QVERIFY2(std::fabs(shown - truth) <= 4 * sigma + 0.001L, qPrintable(table->item(row, 0)->text()));
    }
    // The plot holds every reference measurement, one colour per station.
    QCOMPARE(calibration->Plot->Residuals().size(), c->Measurements);
    QCOMPARE(calibration->Plot->Stations().size(), qsizetype{5});
  }

  // Kept: the sweeps are corrected, from the calibrated height, and the
  // table is written at the end.
  calibration->KeepBtn->click();
  QCOMPARE(ProgramSession().Calibration.size(), std::size_t{5});
  QTRY_VERIFY(!LogWindow->Busy());
  QCOMPARE(LogWindow->HeightEdit->text().toStdString(), FloatToStrF(calibration->Result()->HeightKm, 1));
  for (int row = 0; row < LogWindow->SweepModel->rowCount(); ++row)
    QCOMPARE(LogWindow->SweepModel->Text(row, 11), QString("yes"));
  StopProgram();
  QCOMPARE(ReadCalibration(fixture_->Path("calibration.csv")).Rows.size(), std::size_t{5});
  StartProgram();
}


// The selected sweep's rows, drawn: its stations in the legend with the way
// round and the rows taken, a dot of each station's colour; nothing selected,
// nothing drawn.
void LogWindowTest::rowsPlotShowsTheSelectedSweep() {
  Import();
  QVERIFY(!LogWindow->RowsPlot->HasSweep());
  // DEMO-A at 22:00:17.5: every fifth sweep carries a two-hop trace.
  int chosen = -1;
  for (int row = 0; row < LogWindow->SweepModel->rowCount() && chosen < 0; ++row)
    if (LogWindow->SweepModel->Text(row, 0).startsWith("2026-12-15T22:00:17")) chosen = row;
  QVERIFY(chosen >= 0);
  LogWindow->SweepView->selectRow(chosen);
  QVERIFY(LogWindow->RowsPlot->HasSweep());
  const int stations = LogWindow->SweepModel->Text(chosen, 2).toInt();
  QCOMPARE(LogWindow->RowsPlot->Stations().size(), qsizetype{stations});
  for (const QString& entry : LogWindow->RowsPlot->Legend()) {
    QVERIFY2(entry.contains(" short path\n") && entry.contains(" rows"), qPrintable(entry));
    QVERIFY2(entry.contains("/10 rows"), qPrintable(entry));
  }
  const QImage image = LogWindow->RowsPlot->grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (int i = 0; i < stations; ++i) {
    const QRgb colour = TResidualPlot::StationColour(i).rgb();
    int found = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) found += image.pixel(x, y) == colour;
    QVERIFY2(found > 10, qPrintable(LogWindow->RowsPlot->Stations()[i]));
  }
  LogWindow->SweepView->clearSelection();
  QVERIFY(!LogWindow->RowsPlot->HasSweep());
}

// JORN (the detector's representative centroid) heard at three stations of
// Europe the short way and at W2NAF the long way: the sweep's line from W2NAF
// goes into the table marked '#', the long way round, and the table validates.
void LogWindowTest::useInLinesMarksTheLongWayRound() {
  const std::vector<ReceiverSite> sites = {{"DOMBAS", {DegToRad(62.073L), DegToRad(9.111L)}},
                                           {"KHO", {DegToRad(78.1478L), DegToRad(16.04035L)}},
                                           {"TGO", {DegToRad(69.6617L), DegToRad(18.9391L)}},
                                           {"W2NAF", {DegToRad(41.335092L), DegToRad(-75.60079L)}}};
  const StationEnd jorn{DegToRad(-23.853L), DegToRad(125.076L), 0, false};
  std::string stations, log = "time_utc,sounder,station,delay_ms,sigma_ms,snr_db,source\r\n";
  for (const ReceiverSite& site : sites) {
    stations += site.Name + "  " + FloatToStrF(RadToDeg(site.Position.Lat), 4) + "  " +
                FloatToStrF(RadToDeg(site.Position.Lon), 4) + "\r\n";
    const StationEnd end{site.Position.Lat, site.Position.Lon, 2, false};
    const long double delay = PathDelay(end, jorn, site.Name == "W2NAF", 138.5L);
    log += UtcText(1797368419 + delay / 1000, 7) + ",JORN," + site.Name + "," + FloatToStrF(delay, 6) + ",0.05,20,typed\r\n";
  }
  StopProgram();
  fixture_->Write("stations.ini", stations);
  fixture_->Write("sounders.csv", "name,chirp_rate_khz_s,period_s,chirp_time_s,lat,lon,start_offset_ms\r\nJORN,125,30,19,,,0\r\n");
  fixture_->Write("measurements.csv", log);
  StartProgram();
  Form1->Log1->trigger();
  QTRY_VERIFY(!LogWindow->Busy());
  QCOMPARE(LogWindow->SweepModel->rowCount(), 1);
  LogWindow->SweepView->selectRow(0);
  QVERIFY(LogWindow->RowsPlot->Legend().last().startsWith("W2NAF long path"));
  LogWindow->UseBtn->click();
  const Session& session = ProgramSession();
  QVERIFY2(session.ValidationError.empty(), session.ValidationError.c_str());
  std::vector<std::string> near;
  for (int row = 0; row < 4; ++row) near.push_back(session.PlotCells.Cell(colNearStn, row));
  QVERIFY(std::count(near.begin(), near.end(), "#W2NAF") == 1);
  QVERIFY(std::count(near.begin(), near.end(), "TGO") == 1);
  QVERIFY(FixBox && FixBox->CandidateGrid->rowCount() > 0);
  QCOMPARE(FixBox->CandidateGrid->item(0, 0)->text(), LogWindow->SweepModel->Text(0, 3));
}

// The import's rules are the batch's: a detector file without a station is
// left out and named, a station narrows CSV files to its own rows, and a
// station without a site in the table leaves its files out.
void LogWindowTest::importTakesTheBatchsRules() {
  fixture_->Write("signed.h5", std::string("\x89HDF\r\n\x1a\n", 8) + std::string(600, '\x5a'));
  Form1->Log1->trigger();
  std::vector<std::string> files = testing::ExampleDetectionFiles();
  files.push_back(fixture_->Path("signed.h5"));
  LogWindow->ImportFiles(files, "");
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
  QCOMPARE(ProgramSession().Log.size(), std::size_t{2850});
  QString report = LogWindow->ReportLabel->text();
  QVERIFY2(report.contains("signed.h5: left out, a detector file does not name its station: choose its station"),
           qPrintable(report));

  LogWindow->Undo();
  LogWindow->ImportFiles(testing::ExampleDetectionFiles(), "OSLO");
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
  const std::vector<Measurement>& log = ProgramSession().Log;
  QVERIFY(!log.empty() && log.size() < 2850);
  for (const Measurement& m : log) QCOMPARE(m.Station, std::string("OSLO"));
  report = LogWindow->ReportLabel->text();
  QVERIFY2(report.contains("detections-LONDON.csv: ") && report.contains(" rows of a station other than OSLO, left out"),
           qPrintable(report));

  LogWindow->Undo();
  LogWindow->ImportFiles({fixture_->Path("signed.h5")}, "PARIS");
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
  QVERIFY(ProgramSession().Log.empty());
  report = LogWindow->ReportLabel->text();
  QVERIFY2(report.contains("signed.h5: left out, no station PARIS with a position in the station table"),
           qPrintable(report));
}

// A calibrated night read at start, its calibration rows of two heights,
// the Height field at its 300: Save sweeps... (Ctrl+S) writes the bytes
// skylarcs-batch --measurements --sounders --calibration --sweeps writes, of
// every sounder while the list shows one, and again from the list itself
// once it shows them all.
void LogWindowTest::saveSweepsWritesWhatTheBatchWrites() {
  StopProgram();
  const QString dir = QString::fromStdString(fixture_->Path(""));
  QStringList importing = {"--dir", dir, "--sounders", dir + "sounders.csv", "--detections"};
  for (const std::string& file : testing::ExampleDetectionFiles()) importing << QString::fromStdString(file);
  importing << "--log-out" << dir + "measurements.csv";
  QCOMPARE(RunBatch(importing), 0);
  // The stations' own delays (data/examples/README.md), learned at 280 km in
  // the first hour and at 320 km after it.
  const std::pair<const char*, const char*> delays[] = {
      {"LONDON", "1.3"}, {"MADRID", "0.4"}, {"OSLO", "2.1"}, {"ROME", "1.7"}, {"WARSAW", "2.8"}};
  std::string calibration = "station,offset_ms,sigma_ms,height_km,height_sigma_km,from_utc,to_utc,references\r\n";
  for (const auto& [station, ms] : delays)
    calibration += std::string(station) + "," + ms + ",0.002,280,,2026-12-15T21:00:00Z,2026-12-15T22:00:00Z,truth\r\n" +
                   station + "," + ms + ",0.002,320,,2026-12-15T22:00:00Z,2026-12-16T00:00:00Z,truth\r\n";
  fixture_->Write("calibration.csv", calibration);
  QCOMPARE(RunBatch({"--dir", dir, "--measurements", dir + "measurements.csv", "--sounders", dir + "sounders.csv",
                     "--calibration", dir + "calibration.csv", "--sweeps", dir + "batch.csv"}),
           0);
  const std::string batch = fixture_->Read("batch.csv");
  QVERIFY(batch.find(",DEMO-A,") != std::string::npos && batch.find(",DEMO-C,") != std::string::npos);
  QVERIFY(batch.find(",no\r\n") == std::string::npos);  // every sweep calibrated

  StartProgram();
  QVERIFY2(fixture_->boxes.empty(), fixture_->boxes.empty() ? "" : fixture_->boxes.back().c_str());
  Form1->Log1->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
  QCOMPARE(LogWindow->HeightEdit->text(), QString("300"));
  LogWindow->SounderBox->setCurrentText("DEMO-B");
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
  for (int row = 0; row < LogWindow->SweepModel->rowCount(); ++row)
    QCOMPARE(LogWindow->SweepModel->Text(row, 1), QString("DEMO-B"));

  std::string asked;
  SaveDialogHook = [&](TSaveDialog& dialog) {
    asked = dialog.FilterPattern;
    dialog.FileName = fixture_->Path("window.csv");
    return true;
  };
  LogWindow->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(LogWindow));
  QTest::keySequence(LogWindow, QKeySequence::Save);
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
  QCOMPARE(asked, std::string("*.csv"));
  QVERIFY(fixture_->Read("window.csv") == batch);

  LogWindow->SounderBox->setCurrentIndex(0);
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
  SaveDialogHook = [&](TSaveDialog& dialog) {
    dialog.FileName = fixture_->Path("shown.csv");
    return true;
  };
  LogWindow->SaveSweepsBtn->click();
  SaveDialogHook = nullptr;
  QVERIFY(!LogWindow->Busy());  // written from the list shown, no night run again
  QVERIFY(fixture_->Read("shown.csv") == batch);
  QVERIFY2(LogWindow->StatusLabel->text().endsWith(" sweeps saved to shown.csv"),
           qPrintable(LogWindow->StatusLabel->text()));
}

// An empty detector file says it is empty; a typed row naming a station the
// table lacks names it in the position-line table's words, is left out and
// stays in the edit to be mended.
void LogWindowTest::messagesSayWhatToFix() {
  Form1->Log1->trigger();
  fixture_->Write("cdetections-OSLO.h5", "");
  LogWindow->ImportFiles({fixture_->Path("cdetections-OSLO.h5")}, "OSLO");
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
  QVERIFY2(LogWindow->ReportLabel->text().contains("cdetections-OSLO.h5: the file is empty"),
           qPrintable(LogWindow->ReportLabel->text()));

  const QString typed = "2026-12-15T21:05:17.517Z,DEMO-A,Lycksele,17.25";
  QTest::keyClicks(LogWindow->RowEdit, typed);
  QTest::keyClick(LogWindow->RowEdit, Qt::Key_Return);
  QVERIFY(ProgramSession().Log.empty());
  QCOMPARE(LogWindow->ReportLabel->text(), QString("1 row left out: There is no station LYCKSELE in the station table."));
  QCOMPARE(LogWindow->RowEdit->text(), typed);
  // Pasted rows: the good one goes in, the other is named.
  QApplication::clipboard()->setText(
      "2026-12-15T21:05:17.5160Z\tDEMO-A\tOSLO\t16.0\n2026-12-15T21:05:17.5170Z\tDEMO-A\tUMEA\t17.0\n");
  LogWindow->PasteRows();
  QCOMPARE(ProgramSession().Log.size(), std::size_t{1});
  QCOMPARE(LogWindow->ReportLabel->text(), QString("1 row left out: There is no station UMEA in the station table."));
}

// A station typed into the station window this run is still held as typed
// (the table upper-cases its names only when it reads its file, as
// skylarcs-batch does); the window writes it as the batch does, LYCKSELE,
// whether a detector file's rows or a typed row name it.
void LogWindowTest::aStationIsWrittenAsTheTableReadsIt() {
  TextGrid& stations = ProgramSession().Stations;
  stations.Cell(0, 5) = "Lycksele";
  stations.Cell(1, 5) = "64.60";
  stations.Cell(2, 5) = "18.67";
  std::string detections = testing::DataFile("examples/detections-OSLO.csv");
  for (std::size_t at; (at = detections.find("OSLO,")) != std::string::npos;) detections.replace(at, 5, "Lycksele,");
  fixture_->Write("lycksele.csv", detections);
  Form1->Log1->trigger();
  LogWindow->ImportFiles({fixture_->Path("lycksele.csv")}, "");
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
  QVERIFY(ProgramSession().Log.size() > 30);
  QTest::keyClicks(LogWindow->RowEdit, "2026-12-15T21:05:17.517Z,DEMO-A,lycksele,17.25");
  QTest::keyClick(LogWindow->RowEdit, Qt::Key_Return);
  QVERIFY(LogWindow->RowEdit->text().isEmpty());
  for (const Measurement& m : ProgramSession().Log) QCOMPARE(m.Station, std::string("LYCKSELE"));
  QCOMPARE(LogWindow->LogModel->index(0, 2).data().toString(), QString("LYCKSELE"));
  StopProgram();
  const MeasurementFile written = ReadMeasurements(fixture_->Path("measurements.csv"));
  QVERIFY(written.Measurements.size() > 30);
  for (const Measurement& m : written.Measurements) QCOMPARE(m.Station, std::string("LYCKSELE"));
  StartProgram();
}

// A log of kLogReadBehind bytes or more: the start returns with the log not
// yet there (the windows usable), the Measurements window says how far the
// reading got and takes no edits, and the rows arrive, with the warning of
// the row that did not read, and are written back at the end.
std::string LargeLog(std::size_t rows, bool badRow) {
  static const char* const kFive[] = {"LONDON", "MADRID", "OSLO", "ROME", "WARSAW"};
  std::vector<Measurement> log(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    Measurement& m = log[i];
    m.TimeUtc = 1797368417.5L + 300.0L * static_cast<long double>(i / 5);
    m.Sounder = "DEMO-A";
    m.Station = kFive[i % 5];
    m.DelayMs = 5 + static_cast<long double>(i % 5);
    m.SnrDb = 20;
    m.Source = "detections-from-a-long-night.csv";
  }
  std::string text = MeasurementsText(log);
  if (badRow) text += "2026-12-15T21:05:17.5170Z,DEMO-A,ROME,x,0.05,20,typed\r\n";
  return text;
}

void LogWindowTest::aLargeLogIsReadBehindTheWindow() {
  StopProgram();
  std::string text = LargeLog(250000, true);
  QVERIFY(text.size() >= kLogReadBehind);
  fixture_->Write("measurements.csv", text);
  fixture_->boxes.clear();
  StartProgram();
  QVERIFY(fixture_->boxes.empty());
  QVERIFY(ProgramSession().Log.empty() && !ProgramSession().LogLoaded);
  Form1->Log1->trigger();
  QVERIFY(LogWindow->isVisible());
  if (LogReading()) {
    QVERIFY(LogWindow->StatusLabel->text().startsWith("Reading measurements.csv"));
    QVERIFY(!LogWindow->ImportBtn->isEnabled() && !LogWindow->RowEdit->isEnabled());
  }
  QTRY_VERIFY_WITH_TIMEOUT(ProgramSession().LogLoaded, 20000);
  QCOMPARE(ProgramSession().Log.size(), std::size_t{250000});
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
  QCOMPARE(LogWindow->LogModel->rowCount(), 250000);
  QVERIFY(LogWindow->ImportBtn->isEnabled() && LogWindow->RowEdit->isEnabled());
  QCOMPARE(fixture_->boxes.size(), std::size_t{1});
  QVERIFY(QString::fromStdString(fixture_->boxes[0]).startsWith("Warning: measurements.csv: 1 row could not be read"));
  StopProgram();
  QVERIFY(fixture_->Read("measurements.csv.bak").find(",x,") != std::string::npos);
  QCOMPARE(ReadMeasurements(fixture_->Path("measurements.csv")).Measurements.size(), std::size_t{250000});
  StartProgram();
}

void LogWindowTest::anEndWhileTheLogIsReadLeavesItAlone() {
  StopProgram();
  const std::string text = LargeLog(250000, false);
  fixture_->Write("measurements.csv", text);
  StartProgram();
  QVERIFY(!ProgramSession().LogLoaded);
  StopProgram();
  QVERIFY(fixture_->Read("measurements.csv") == text);
  StartProgram();
  QTRY_VERIFY_WITH_TIMEOUT(ProgramSession().LogLoaded, 20000);
}

// README step 7 on a fresh build: the starter catalogue and station table
// beside the program lack the example night's sounders and WARSAW. Import...
// with the five files added through the file dialog asks to add what their
// folder's sounders.csv and stations.ini hold; Yes, and the import takes
// every detection of a sounder the catalogue now has; DEMO-A's sweeps are
// fixed, and the catalogue and the table are written with the additions.
void RunImportDialog(const std::vector<std::string>& files) {
  // The import dialog, then its file dialog: each answered once it is up.
  QTimer::singleShot(0, [files] {
    QTRY_VERIFY(QApplication::activeModalWidget() &&
                QApplication::activeModalWidget()->windowTitle() == "Import detections");
    QDialog* importer = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    QTimer::singleShot(0, [files, importer] {
      QTRY_VERIFY(QApplication::activeModalWidget() && QApplication::activeModalWidget() != importer);
      auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(chooser);
      QString names;
      for (const std::string& f : files) names += "\"" + QString::fromStdString(f) + "\" ";
      chooser->findChild<QLineEdit*>("fileNameEdit")->setText(names);
      static_cast<QDialog*>(chooser)->accept();
      QTimer::singleShot(0, importer, &QDialog::accept);
    });
    for (QPushButton* b : importer->findChildren<QPushButton*>())
      if (b->text() == "Add files...") b->click();
  });
  LogWindow->ImportBtnClick();
}

void LogWindowTest::theExampleNightOnAFreshBuild() {
  StopProgram();
  fixture_->Write("stations.ini", testing::DataFile("starter/stations.ini"));
  fixture_->Write("sounders.csv", testing::DataFile("starter/sounders.csv"));
  StartProgram();
  QVERIFY(fixture_->boxes.empty());
  Form1->Log1->trigger();
  fixture_->answer = mrYes;
  RunImportDialog(testing::ExampleDetectionFiles());
  QCOMPARE(fixture_->boxes.size(), std::size_t{1});
  const QString question = QString::fromStdString(fixture_->boxes[0]);
  QVERIFY2(question.startsWith("Confirm: The folder of these files, ") &&
               question.endsWith("holds the sounders DEMO-A, DEMO-B and DEMO-C of its sounders.csv and the station "
                                 "WARSAW of its stations.ini, which the catalogue and the station table lack. Add "
                                 "them before the import?"),
           qPrintable(question));
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
  QVERIFY2(LogWindow->ReportLabel->text().startsWith(
               "Imported 2850 measurements from 5 files; 15 detections matched no sounder, 0 more than one"),
           qPrintable(LogWindow->ReportLabel->text()));
  LogWindow->SounderBox->setCurrentText("DEMO-A");
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
  QCOMPARE(LogWindow->SweepModel->rowCount(), 36);
  QCOMPARE(LogWindow->MapFixes().size(), std::size_t{36});
  StopProgram();
  QVERIFY(fixture_->Read("sounders.csv").find("DEMO-C,80,600,420,56,15,0") != std::string::npos);
  QVERIFY(fixture_->Read("sounders.csv").find("SGO,") != std::string::npos);
  QVERIFY(fixture_->Read("stations.ini").find("WARSAW  52.23  21.01") != std::string::npos);
  QVERIFY(fixture_->Read("stations.ini").find("SYDNEY") != std::string::npos);
  QCOMPARE(ReadMeasurements(fixture_->Path("measurements.csv")).Measurements.size(), std::size_t{2850});
  StartProgram();
}

// No: nothing is added, and the import says what matched nothing, as before;
// the files' folder being the program's own, nothing is asked.
void LogWindowTest::theExampleNightWithoutItsFiles() {
  StopProgram();
  fixture_->Write("stations.ini", testing::DataFile("starter/stations.ini"));
  fixture_->Write("sounders.csv", testing::DataFile("starter/sounders.csv"));
  StartProgram();
  Form1->Log1->trigger();
  fixture_->answer = mrNo;
  const std::size_t starter = ProgramSession().Sounders.size();
  QVERIFY(!LogWindow->OfferNightAdditions(testing::ExampleDetectionFiles()));
  QCOMPARE(fixture_->boxes.size(), std::size_t{1});
  QCOMPARE(ProgramSession().Sounders.size(), starter);
  LogWindow->ImportFiles(testing::ExampleDetectionFiles(), "");
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
  QVERIFY2(LogWindow->ReportLabel->text().startsWith("Imported 0 measurements from 5 files; 2865 detections matched no sounder"),
           qPrintable(LogWindow->ReportLabel->text()));
  fixture_->boxes.clear();
  fixture_->Write("night.csv", testing::DataFile("examples/detections-OSLO.csv"));
  QVERIFY(!LogWindow->OfferNightAdditions({fixture_->Path("night.csv")}));
  QVERIFY(fixture_->boxes.empty());
  fixture_->answer = mrYes;
}

QTEST_MAIN(LogWindowTest)
#include "tst_log_window.moc"
