// Window placement on a small screen. CTest runs this on a 1280 x 1024
// offscreen screen twice: at scale factor 1, and at 2, where the screen holds
// 640 x 512 device-independent pixels and the main window cannot fit at its
// own place and size.

#include <QScreen>
#include <QtTest>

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

bool Scaled() { return qEnvironmentVariable("QT_SCALE_FACTOR") == "2"; }

// A widget's rectangle on the screen.
QRect OnScreen(const QWidget* w) { return {w->mapToGlobal(QPoint(0, 0)), w->size()}; }

}  // namespace

class ScreenFitTest : public QObject {
  Q_OBJECT

 private slots:
  void fitOnScreen_data();
  void fitOnScreen();
  void placeClearOfOne_data();
  void placeClearOfOne();
  void placeClearOfMany_data();
  void placeClearOfMany();
  void mainWindowAndItsControlsAreOnScreen();
  void helpViewerOpensBesideAndClosesOnEsc();
  void fixWindowOpensOffTheMap();
  void calibrateWindowOpensBelowTheMainWindow();
  void frameGeometryBeforeTheWindowSystemTellsTheBorders();
};

void ScreenFitTest::fitOnScreen_data() {
  QTest::addColumn<QRect>("frame");
  QTest::addColumn<QRect>("available");
  QTest::addColumn<QRect>("fitted");
  const QRect screen(0, 0, 1280, 1000);
  QTest::newRow("fits: stays") << QRect(30, 106, 728, 469) << screen << QRect(30, 106, 728, 469);
  QTest::newRow("off the bottom: up") << QRect(30, 600, 728, 469) << screen << QRect(30, 531, 728, 469);
  QTest::newRow("off the right: left") << QRect(900, 106, 728, 469) << screen << QRect(552, 106, 728, 469);
  QTest::newRow("above and left: in") << QRect(-50, -20, 100, 100) << screen << QRect(0, 0, 100, 100);
  QTest::newRow("scale 2: moved up, cut to the width")
      << QRect(30, 106, 728, 469) << QRect(0, 0, 640, 490) << QRect(0, 21, 640, 469);
  QTest::newRow("taller than the screen") << QRect(10, 10, 100, 600) << QRect(0, 0, 640, 490) << QRect(10, 0, 100, 490);
  QTest::newRow("second screen to the right")
      << QRect(30, 106, 728, 469) << QRect(1280, 0, 1024, 768) << QRect(1280, 106, 728, 469);
  QTest::newRow("no screen: unchanged") << QRect(30, 106, 728, 469) << QRect() << QRect(30, 106, 728, 469);
}

void ScreenFitTest::fitOnScreen() {
  QFETCH(QRect, frame);
  QFETCH(QRect, available);
  QFETCH(QRect, fitted);
  QCOMPARE(FitOnScreen(frame, available), fitted);
}

void ScreenFitTest::placeClearOfOne_data() {
  QTest::addColumn<QRect>("owner");
  QTest::addColumn<QRect>("available");
  QTest::addColumn<QRect>("placed");
  // The help viewer's 620 x 560 beside the main window's frame.
  QTest::newRow("room on the right") << QRect(30, 106, 728, 469) << QRect(0, 0, 1920, 1080) << QRect(758, 106, 620, 560);
  QTest::newRow("right narrowed to the room") << QRect(30, 106, 728, 469) << QRect(0, 0, 1280, 1024)
                                              << QRect(758, 106, 522, 560);
  QTest::newRow("only the left") << QRect(1000, 100, 728, 469) << QRect(0, 0, 1728, 1024) << QRect(380, 100, 620, 560);
  QTest::newRow("below") << QRect(0, 0, 1000, 400) << QRect(0, 0, 1100, 1000) << QRect(0, 400, 620, 560);
  // No room beside it: half the size, where it covers the least of it.
  QTest::newRow("no room: over it the least") << QRect(0, 0, 640, 490) << QRect(0, 0, 640, 512)
                                              << QRect(0, 232, 310, 280);
}

void ScreenFitTest::placeClearOfOne() {
  QFETCH(QRect, owner);
  QFETCH(QRect, available);
  QFETCH(QRect, placed);
  QCOMPARE(PlaceClear(QSize(620, 560), QSize(310, 280), {owner}, {owner}, available), placed);
}

// The desk's way: beside and clear of the main window's frame and the
// windows open, 8 pixels off them, no smaller than `least`.
void ScreenFitTest::placeClearOfMany_data() {
  QTest::addColumn<QRect>("available");
  QTest::addColumn<QList<QRect>>("open");  // the main window's frame first
  QTest::addColumn<QSize>("least");
  QTest::addColumn<QRect>("placed");
  const QRect main(30, 106, 724, 445), wide(0, 0, 1920, 1080), small(0, 0, 1280, 800);
  const QSize size(564, 604);
  QTest::newRow("right of the main window, 8 off") << wide << QList<QRect>{main} << QSize(282, 302)
                                                   << QRect(762, 106, 564, 604);
  // The main window's sides come first: below it, lowered to the screen.
  QTest::newRow("below, the right taken") << wide << QList<QRect>{main, QRect(762, 106, 624, 604)} << QSize(282, 302)
                                          << QRect(30, 559, 564, 521);
  QTest::newRow("beside the window open") << wide << QList<QRect>{main, QRect(762, 106, 624, 604), QRect(30, 559, 724, 521)}
                                          << QSize(501, 474) << QRect(1394, 106, 526, 604);
  // Narrowed to the room right of the main window, as far as its least.
  QTest::newRow("narrowed") << small << QList<QRect>{main} << QSize(501, 474) << QRect(762, 106, 518, 604);
  QTest::newRow("too narrow there: below, lowered") << small << QList<QRect>{main} << QSize(530, 200)
                                                    << QRect(30, 559, 564, 241);
  // No room clear of all: over the window open, never the main window, at
  // the least size and where it covers the least of it.
  QTest::newRow("no room: over the other the least") << small << QList<QRect>{main, QRect(762, 106, 518, 604)}
                                                     << QSize(400, 300) << QRect(762, 0, 400, 300);
  // Two windows open below a wide main window: over both a little rather
  // than over one alone.
  QTest::newRow("no room: none buried") << QRect(0, 0, 1000, 1000)
                                        << QList<QRect>{QRect(0, 0, 1000, 400), QRect(0, 408, 492, 592),
                                                        QRect(500, 408, 500, 592)}
                                        << QSize(400, 400) << QRect(300, 408, 400, 400);
}

void ScreenFitTest::placeClearOfMany() {
  QFETCH(QRect, available);
  QFETCH(QList<QRect>, open);
  QFETCH(QSize, least);
  QFETCH(QRect, placed);
  const std::vector<QRect> frames(open.begin(), open.end());
  QCOMPARE(PlaceClear(QSize(564, 604), least, frames, frames, available, 8), placed);
}

// 2026-12-15: at scale 2 on a 1280 x 1024 screen the buttons and the status
// bar ran off the bottom of the screen.
void ScreenFitTest::mainWindowAndItsControlsAreOnScreen() {
  ProgramFixture f;
  StartProgram();
  Form1->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
  const QRect available = Form1->screen()->availableGeometry();
  QCOMPARE(available.size(), Scaled() ? QSize(640, 512) : QSize(1280, 1024));
  QVERIFY2(available.contains(Form1->frameGeometry()), qPrintable(QDebug::toString(Form1->frameGeometry())));
  if (Scaled()) {
    QCOMPARE(Form1->frameGeometry().x(), 0);  // moved the least
    QCOMPARE(Form1->frameGeometry().bottom(), available.bottom());
  } else {
    QCOMPARE(Form1->frameGeometry().topLeft(), QPoint(30, 106));  // the window's own place
  }
  for (QWidget* w : {static_cast<QWidget*>(Form1->Button1), static_cast<QWidget*>(Form1->Button2),
                     static_cast<QWidget*>(Form1->StatusBar1)})
    QVERIFY2(available.contains(OnScreen(w)), qPrintable(QDebug::toString(OnScreen(w))));
  Form1->hide();
  StopProgram();
}

void ScreenFitTest::helpViewerOpensBesideAndClosesOnEsc() {
  ProgramFixture f;
  f.Write("help.html", "<html><body><h1><a name=\"contents\"></a>Help</h1></body></html>");
  StartProgram();
  Form1->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
  f.boxes.clear();  // the start-up warnings of the missing files
  Application.HelpFile = f.Path("help.html");
  Form1->Help1Click();
  QVERIFY(f.boxes.empty());
  QWidget* viewer = HelpViewerWindow();
  QVERIFY(QTest::qWaitForWindowExposed(viewer));
  const QRect available = viewer->screen()->availableGeometry();
  QVERIFY(available.contains(viewer->frameGeometry()));
  // At scale 1 there is room right of the main window; at 2 there is none.
  QCOMPARE(viewer->frameGeometry().intersects(Form1->frameGeometry()), Scaled());

  viewer->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(viewer));
  QTest::keyClick(viewer, Qt::Key_Escape);
  QVERIFY(viewer->isHidden());
  Form1->hide();
  StopProgram();
}

void ScreenFitTest::fixWindowOpensOffTheMap() {
  ProgramFixture f;
  StartProgram();
  Form1->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
  Form1->Fix1->trigger();
  QVERIFY(QTest::qWaitForWindowExposed(FixBox));
  QVERIFY(FixBox->screen()->availableGeometry().contains(FixBox->frameGeometry()));
  // At scale 2 the map fills the screen and nothing can stay off it.
  if (!Scaled()) QVERIFY(!FixBox->frameGeometry().intersects(OnScreen(Form1->Image1)));
  Form1->hide();
  StopProgram();
}

// 2026-12-16: the room below the main window went to the client area, so the
// frame's borders ran off the bottom of the screen (a window manager then
// pushed the window up over the main window's status bar).
void ScreenFitTest::calibrateWindowOpensBelowTheMainWindow() {
  if (Scaled()) QSKIP("no room below the main window at scale 2");
  ProgramFixture f;
  StartProgram();
  Form1->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
  Form1->move(30, 0);  // room below it for the window, if not for its 600 pixels
  Form1->Log1->trigger();
  QVERIFY(LogWindow);
  LogWindow->CalibrateBtnClick();
  TCalibrationWindow* calibration = Desk->Calibration();
  QVERIFY(QTest::qWaitForWindowExposed(calibration));
  const QRect frame = calibration->frameGeometry(), main = Form1->frameGeometry();
  QVERIFY2(frame.size() != calibration->size(), "the test screen gives windows no frame");
  QVERIFY2(calibration->screen()->availableGeometry().contains(frame), qPrintable(QDebug::toString(frame)));
  QCOMPARE(frame.topLeft(), QPoint(main.left(), main.bottom() + 1 + 8));
  calibration->hide();
  LogWindow->hide();
  Form1->hide();
  StopProgram();
}

// A frame given before the window is first shown is where it lands. (This
// screen tells the borders before; X11 does not, and there those of the shown
// window stand in.)
void ScreenFitTest::frameGeometryBeforeTheWindowSystemTellsTheBorders() {
  QWidget shown, fresh;
  shown.show();
  QVERIFY(QTest::qWaitForWindowExposed(&shown));
  const QMargins borders = FrameBorders(&shown, nullptr);
  QVERIFY(!borders.isNull());
  QCOMPARE(FrameBorders(&fresh, &shown), borders);
  const QRect frame(40, 60, 300, 200);
  SetFrameGeometry(&fresh, frame, &shown);
  fresh.show();
  QVERIFY(QTest::qWaitForWindowExposed(&fresh));
  QCOMPARE(fresh.frameGeometry(), frame);
}

QTEST_MAIN(ScreenFitTest)
#include "tst_screen_fit.moc"
