// The window "Sounders" with the sounders found in the detections, and the
// Measurements window's import naming a clock that is off: on a synthetic
// night of five stations (tests/support/search_night.h) where OSLO's clock
// runs 0.956 s slow and DEMO-F is missing from the catalogue.

#include <QtTest>
#include <cmath>

#include "app/program.h"
#include "night/night_files.h"
#include "session/session.h"
#include "tests/support/search_night.h"
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/program_fixture.h"
#include "ui/sounders_window.h"

using namespace skylarcs;
using skylarcs::testing::ProgramFixture;

class SoundersWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void theImportNamesTheSlowClockAndCorrectsItWhenAsked();
  void foundSoundersAreAddedToTheCatalogue();
  void theCatalogueKeepsItsFurtherColumns();

 private:
  void Import();
  ProgramFixture* fixture_ = nullptr;
  QString oldFolder_;
};

void SoundersWindowTest::init() {
  const testing::SearchNight night = testing::ClockOffNight();
  fixture_ = new ProgramFixture;
  fixture_->Write("stations.ini", night.StationsIni);
  fixture_->Write("sounders.csv", night.CatalogueCsv);
  fixture_->Write("skylarcs.ini", "138.5\r\n0\r\n0\r\n1\r\nfull\r\n");
  fixture_->Write("night.csv", testing::SyntheticDetectionsCsv(night.Detections));
  oldFolder_ = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(fixture_->Path("")));
  StartProgram();
  Form1->show();
  QVERIFY(fixture_->boxes.empty());
}

void SoundersWindowTest::cleanup() {
  StopProgram();
  QDir::setCurrent(oldFolder_);
  delete fixture_;
}

void SoundersWindowTest::Import() {
  Form1->Log1->trigger();
  QVERIFY(LogWindow);
  LogWindow->ImportFiles({fixture_->Path("night.csv")}, "");
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
}

void SoundersWindowTest::theImportNamesTheSlowClockAndCorrectsItWhenAsked() {
  Import();
  const QString report = LogWindow->ReportLabel->text();
  QVERIFY2(report.startsWith("Imported 144 measurements from 1 file; 396 detections matched no sounder"),
           qPrintable(report));
  QVERIFY2(report.contains(". OSLO's clock looks 0.956 s slow: 36 DEMO-B sweeps arrive 0.956 s late. "),
           qPrintable(report));
  QVERIFY2(report.contains("1 sounder not in the catalogue found in the detections: see Sounders..."),
           qPrintable(report));
  QVERIFY(LogWindow->ClockBtn->isVisible());
  QCOMPARE(ProgramSession().Log.size(), std::size_t{144});

  LogWindow->ClockBtn->click();
  QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
  // The rows of the first import gave way to the corrected ones: OSLO's too.
  QCOMPARE(ProgramSession().Log.size(), std::size_t{180});
  QVERIFY(!LogWindow->ClockBtn->isVisible());
  QVERIFY2(!LogWindow->ReportLabel->text().contains("clock looks"), qPrintable(LogWindow->ReportLabel->text()));
  QCOMPARE(ProgramSession().Clocks.size(), std::size_t{1});
  QCOMPARE(QString::fromStdString(ProgramSession().Clocks[0].Station), QString("OSLO"));
  QVERIFY(std::fabs(static_cast<double>(ProgramSession().Clocks[0].OffsetS) - 0.956) < 0.001);
  // clocks.csv kept as the night's other files are.
  StopProgram();
  const ClockFile clocks = ReadClocks(fixture_->Path("clocks.csv"));
  QCOMPARE(clocks.Rows.size(), std::size_t{1});
  QVERIFY(std::fabs(static_cast<double>(clocks.Rows[0].OffsetS) - 0.956) < 0.001);
  StartProgram();
  QCOMPARE(ProgramSession().Clocks.size(), std::size_t{1});
}

void SoundersWindowTest::foundSoundersAreAddedToTheCatalogue() {
  Import();
  QVERIFY(ProgramSession().Found);
  QCOMPARE(ProgramSession().Found->size(), std::size_t{2});
  int added = -1;
  QString known, fresh, slotText;
  QTimer::singleShot(0, [&] {
    QVERIFY(SoundersDlg);
    QTableWidget* found = SoundersDlg->FoundGrid;
    QCOMPARE(found->rowCount(), 2);
    fresh = found->item(0, 8)->text();
    known = found->item(1, 8)->text();
    slotText = found->item(0, 2)->text();
    // DEMO-B is in the catalogue as it is: nothing to add.
    found->selectRow(1);
    QVERIFY(!SoundersDlg->AddFoundBtn->isEnabled());
    found->selectRow(0);
    QVERIFY(SoundersDlg->AddFoundBtn->isEnabled());
    SoundersDlg->AddFoundBtn->click();
    added = SoundersDlg->Grid->rowCount();
    SoundersDlg->CloseBtn->click();
  });
  LogWindow->SoundersBtn->click();
  QCOMPARE(known, QString("this is DEMO-B, slots 120, 300"));
  QCOMPARE(fresh, QString("new: FOUND-100-300-17"));
  QCOMPARE(slotText, QString("17, 257"));
  QCOMPARE(added, 2);
  const std::vector<Sounder>& catalogue = ProgramSession().Sounders;
  QCOMPARE(catalogue.size(), std::size_t{2});
  QCOMPARE(QString::fromStdString(catalogue[1].Name), QString("FOUND-100-300-17"));
  QCOMPARE(static_cast<double>(catalogue[1].PeriodS), 300.0);
  QCOMPARE(static_cast<double>(catalogue[1].ChirpTimeS), 17.0);
  QCOMPARE(catalogue[1].Slots, std::vector<long double>{257});
  QVERIFY(!catalogue[1].Position);
  QVERIFY(QString::fromStdString(catalogue[1].Source).startsWith("found in the detections of LONDON, MADRID, OSLO, ROME and WARSAW"));
  // Written at the end with the new columns.
  StopProgram();
  const std::string file = fixture_->Read("sounders.csv");
  QVERIFY2(QString::fromStdString(file).contains("FOUND-100-300-17,100,300,17,,,0,257,,,\"found in the detections of "),
           file.c_str());
  StartProgram();
}

void SoundersWindowTest::theCatalogueKeepsItsFurtherColumns() {
  StopProgram();
  fixture_->Write("sounders.csv",
                  "name,chirp_rate_khz_s,period_s,chirp_time_s,lat,lon,start_offset_ms,slots,valid_from,valid_to,"
                  "source,notes,owner\n"
                  "DEMO-B,125,600,120,46,2,1.5,300,2026-01-01T00:00:00Z,,a page,two sweeps,ours\n");
  StartProgram();
  Form1->Log1->trigger();
  QString validFrom, slotsCell;
  QTimer::singleShot(0, [&] {
    QVERIFY(SoundersDlg);
    QTableWidget* grid = SoundersDlg->Grid;
    QCOMPARE(grid->rowCount(), 1);
    slotsCell = grid->item(0, 7)->text();
    validFrom = grid->item(0, 8)->text();
    grid->item(0, 11)->setText("two sweeps a period");
    // No import yet: the found list says how to fill it.
    QCOMPARE(SoundersDlg->FoundGrid->rowCount(), 0);
    QVERIFY(SoundersDlg->FoundLabel->text().startsWith("Import detections"));
    SoundersDlg->CloseBtn->click();
  });
  LogWindow->SoundersBtn->click();
  QCOMPARE(slotsCell, QString("300"));
  QCOMPARE(validFrom, QString("2026-01-01T00:00:00Z"));
  StopProgram();
  const std::string file = fixture_->Read("sounders.csv");
  QVERIFY2(QString::fromStdString(file).contains(
               "DEMO-B,125,600,120,46,2,1.5,300,2026-01-01T00:00:00Z,,a page,two sweeps a period,ours\r\n"),
           file.c_str());
  QVERIFY2(QString::fromStdString(file).startsWith(
               "name,chirp_rate_khz_s,period_s,chirp_time_s,lat,lon,start_offset_ms,slots,valid_from,valid_to,source,"
               "notes,owner\r\n"),
           file.c_str());
  StartProgram();
}

QTEST_MAIN(SoundersWindowTest)
#include "tst_sounders_window.moc"
