// The desk: the windows opened as a user opens them on the example night,
// each where it covers neither the main window (the map and its buttons) nor
// the others, as far as the screen allows. CTest runs this on a 1280 x 800
// and a 1920 x 1080 screen whose windows have frames; every pair of windows
// is checked and its overlap written to the test's output.

#include <QScreen>
#include <QtTest>
#include <functional>
#include <map>

#include "app/program.h"
#include "platform/qt/application.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/screen_fit.h"
#include "ui/calibration_window.h"
#include "ui/desk.h"
#include "ui/fix_window.h"
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/program_fixture.h"

using namespace skylarcs;
using skylarcs::testing::ProgramFixture;

namespace {

// The windows of the checks, in this order.
const char* const kWindows[] = {"main", "Measurements", "Position Fix", "Calibrate", "Help"};

QWidget* Window(const QString& name) {
  if (name == "main") return Form1;
  if (name == "Measurements") return LogWindow;
  if (name == "Position Fix") return FixBox;
  if (name == "Calibrate") return Desk->Calibration();
  return HelpViewerWindow();
}

}  // namespace

class DeskTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void windowsOpenApart_data();
  void windowsOpenApart();
  void reopenedWindowKeepsItsPlace();

 private:
  // The user's steps: the menu's Fix and Log, the example imported, a sweep
  // used in lines, Calibrate..., F1.
  void Step(const QString& step);
  ProgramFixture* fixture_ = nullptr;
  QString oldFolder_;
};

void DeskTest::init() {
  fixture_ = new ProgramFixture;
  testing::WriteExampleNight(*fixture_);
  fixture_->Write("help.html", "<html><body><h1><a name=\"contents\"></a>Help</h1></body></html>");
  oldFolder_ = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(fixture_->Path("")));
  StartProgram();
  Application.HelpFile = fixture_->Path("help.html");
  Form1->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
  QVERIFY(fixture_->boxes.empty());
}

void DeskTest::cleanup() {
  // The help viewer outlives the program's windows: back to its own size.
  HelpViewerWindow()->hide();
  HelpViewerWindow()->resize(620, 560);
  StopProgram();
  QDir::setCurrent(oldFolder_);
  delete fixture_;
}

void DeskTest::Step(const QString& step) {
  if (step == "Fix") {
    Form1->Fix1->trigger();
  } else if (step == "Log") {
    Form1->Log1->trigger();
  } else if (step == "Import") {
    LogWindow->ImportFiles(testing::ExampleDetectionFiles(), "");
    QTRY_VERIFY_WITH_TIMEOUT(!LogWindow->Busy(), 20000);
  } else if (step == "Use in lines") {
    LogWindow->SweepView->selectRow(0);
    LogWindow->UseBtn->click();
    QVERIFY(FixBox && FixBox->isVisible());
  } else if (step == "Calibrate") {
    LogWindow->CalibrateBtn->click();
  } else if (step == "Help") {
    Form1->Help1->trigger();
  }
  QVERIFY2(fixture_->boxes.empty(), fixture_->boxes.empty() ? "" : fixture_->boxes.back().c_str());
}

void DeskTest::windowsOpenApart_data() {
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<bool>("apartOnWide");  // no two windows meet on the 1920 x 1080 screen
  // Use in lines opened the fix window over the Plot now button, and
  // Calibrate went over both.
  QTest::newRow("Use in lines first") << QStringList{"Log", "Import", "Use in lines", "Calibrate", "Help"} << true;
  // The Measurements window opened over the fix window. The fix window
  // takes the room right of the main window and the Measurements window
  // that below it; at its least the Calibrate window fits in neither part
  // left, and covers the fix window's corner.
  QTest::newRow("Fix first") << QStringList{"Fix", "Log", "Import", "Use in lines", "Calibrate", "Help"} << false;
  // So the fix window, the last, with the help, the Measurements and the
  // Calibrate windows round the main window: it covers the help's foot.
  QTest::newRow("Help first") << QStringList{"Help", "Log", "Import", "Calibrate", "Use in lines"} << false;
}

// 2026-12-17: on a 1280 x 800 screen the fix window opened over the
// Measurements window, and the Calibrate window and the help over both.
void DeskTest::windowsOpenApart() {
  QFETCH(QStringList, steps);
  QFETCH(bool, apartOnWide);
  // The windows in the order they came to the front, the last on top.
  const std::map<QString, QString> raises{
      {"Fix", "Position Fix"}, {"Log", "Measurements"}, {"Use in lines", "Position Fix"}, {"Calibrate", "Calibrate"},
      {"Help", "Help"}};
  QStringList stack;
  for (const QString& step : steps) {
    Step(step);
    if (QTest::currentTestFailed()) return;
    if (raises.count(step)) {
      stack.removeAll(raises.at(step));
      stack.append(raises.at(step));
    }
  }
  const QRect available = Form1->screen()->availableGeometry();
  const bool apart = available.width() >= 1920 && apartOnWide;
  std::map<QString, QRect> frames;
  for (const char* name : kWindows) {
    QWidget* w = Window(name);
    QVERIFY2(w && w->isVisible(), name);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    frames[name] = w->frameGeometry();
    QVERIFY2(available.contains(frames[name]), qPrintable(QString(name) + " off the screen"));
  }
  // Every pair; and how much of each window the others leave in sight.
  QString table = QString("%1 x %2, overlaps in square pixels:").arg(available.width()).arg(available.height());
  for (std::size_t a = 0; a < std::size(kWindows); ++a)
    for (std::size_t b = a + 1; b < std::size(kWindows); ++b) {
      const long long covered = CoveredArea(frames[kWindows[a]], frames[kWindows[b]]);
      table += QString("\n  %1 / %2: %3").arg(kWindows[a], kWindows[b]).arg(covered);
      if (a == 0 || apart)
        QVERIFY2(covered == 0, qPrintable(QString("%1 covers %2").arg(kWindows[b], kWindows[a])));
    }
  qInfo().noquote() << table;
  if (apart) return;
  // Where the screen leaves no room for all, no window lies wholly under
  // those in front of it: each keeps in sight a piece a click can raise it
  // by.
  for (qsizetype a = 0; a < stack.size(); ++a) {
    QRegion seen(frames[stack[a]]);
    for (qsizetype b = a + 1; b < stack.size(); ++b) seen -= frames[stack[b]];
    QVERIFY2(std::any_of(seen.begin(), seen.end(), [](const QRect& r) { return r.width() >= 80 && r.height() >= 24; }),
             qPrintable(stack[a]));
  }
}

// A window the user closes and opens again comes back where it was, where
// that covers nothing.
void DeskTest::reopenedWindowKeepsItsPlace() {
  Step("Fix");
  QVERIFY(QTest::qWaitForWindowExposed(FixBox));
  const QRect place = FixBox->frameGeometry();
  FixBox->close();
  Step("Fix");
  QCOMPARE(FixBox->frameGeometry(), place);
  // Moved over the map, it is placed anew.
  FixBox->close();
  FixBox->move(Form1->frameGeometry().topLeft());
  Step("Fix");
  QVERIFY(!FixBox->frameGeometry().intersects(Form1->frameGeometry()));
}

QTEST_MAIN(DeskTest)
#include "tst_desk.moc"
