// The map position dialog: its limits, its messages and its Changed rule.

#include <QFontDatabase>
#include <QStyle>
#include <QtTest>

#include "geometry/projection.h"
#include "platform/number_text.h"
#include "platform/qt/message_dlg.h"
#include "ui/map_dialog.h"

using namespace skylarcs;

class MapDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void limits_data();
  void limits();
  void onlyTheFirstErrorIsShown();
  void okAtOnceWithExactSettingsChangesNothing();
  void roundedCentreAfterClickToCentreCountsAsChanged();
  void switchingOnlyTheViewIsAChange();
  void cancelLeavesTheViewAlone();
  void enterGivesTheFocusedButton_data();
  void enterGivesTheFocusedButton();
  void cancelAfterARefusedOkClearsChanged();
  void storedZoomOutsideTheLimitsInFullWorld();
  void openingFillsTheEdits();
  void focusOpensOnTheFirstEnabledControl_data();
  void focusOpensOnTheFirstEnabledControl();
  void theTitleFitsItsFrame();

 private:
  // Opens the dialog, types the entries, presses OK; returns the boxes shown.
  std::vector<std::string> PressOk(const QString& lon, const QString& lat, const QString& zoom);

  TMapDlg* dialog_ = nullptr;
  std::vector<std::string> boxes_;
};

void MapDialogTest::init() {
  MapView = {0, 0, 180, false};
  dialog_ = new TMapDlg;
  MessageBoxHook = [this](const MessageBoxRequest& box) {
    boxes_.push_back(box.Text);
    return static_cast<int>(mrOk);
  };
  boxes_.clear();
}

void MapDialogTest::cleanup() {
  MessageBoxHook = nullptr;
  delete dialog_;
  DecimalSeparator = '.';
}

std::vector<std::string> MapDialogTest::PressOk(const QString& lon, const QString& lat, const QString& zoom) {
  boxes_.clear();
  if (!dialog_->isVisible()) dialog_->show();
  dialog_->Edit1->setText(lon);
  dialog_->Edit2->setText(lat);
  dialog_->Edit3->setText(zoom);
  dialog_->OKBtn->click();
  return boxes_;
}

void MapDialogTest::limits_data() {
  QTest::addColumn<QString>("lon");
  QTest::addColumn<QString>("lat");
  QTest::addColumn<QString>("zoom");
  QTest::addColumn<QString>("error");

  QTest::newRow("east limit") << "180.00" << "0" << "1" << "";
  QTest::newRow("west limit") << "-180.00" << "0" << "1" << "";
  QTest::newRow("past east") << "180.01" << "0" << "1" << "Bad Longitude";
  QTest::newRow("north limit") << "0" << "89.00" << "1" << "";
  QTest::newRow("south limit") << "0" << "-89.00" << "1" << "";
  QTest::newRow("past north") << "0" << "89.01" << "1" << "Bad Latitude";
  QTest::newRow("zoom 1") << "0" << "0" << "1.00" << "";
  QTest::newRow("zoom 100") << "0" << "0" << "100.00" << "";
  QTest::newRow("zoom 0.99") << "0" << "0" << "0.99" << "Bad Zoom-factor";
  QTest::newRow("zoom 100.01") << "0" << "0" << "100.01" << "Bad Zoom-factor";
  QTest::newRow("empty longitude") << "" << "0" << "1" << "Bad Longitude";
  QTest::newRow("letters in latitude") << "0" << "north" << "1" << "Bad Latitude";
  QTest::newRow("comma under a full stop") << "12,5" << "0" << "1" << "Bad Longitude";
}

void MapDialogTest::limits() {
  QFETCH(QString, lon);
  QFETCH(QString, lat);
  QFETCH(QString, zoom);
  QFETCH(QString, error);
  const MapViewSettings before = MapView;
  auto boxes = PressOk(lon, lat, zoom);
  if (error.isEmpty()) {
    QCOMPARE(boxes, std::vector<std::string>{});
    QVERIFY(dialog_->isHidden());
  } else {
    QCOMPARE(boxes, std::vector<std::string>{error.toStdString()});
    QVERIFY(dialog_->isVisible());
    QCOMPARE(dialog_->Edit1->text(), lon);  // the user's texts stay
    QVERIFY(MapView.CentreLon == before.CentreLon && MapView.CentreLat == before.CentreLat &&
            MapView.ZoomScale == before.ZoomScale);
  }
}

void MapDialogTest::onlyTheFirstErrorIsShown() {
  QCOMPARE(PressOk("200", "0", "0.5"), std::vector<std::string>{"Bad Longitude"});
  QCOMPARE(PressOk("0", "95", "0.5"), std::vector<std::string>{"Bad Latitude"});
}

void MapDialogTest::okAtOnceWithExactSettingsChangesNothing() {
  dialog_->show();
  dialog_->OKBtn->click();
  QVERIFY(dialog_->isHidden());
  QCOMPARE(dialog_->result(), int(QDialog::Accepted));
  QVERIFY(!dialog_->Changed);
}

void MapDialogTest::roundedCentreAfterClickToCentreCountsAsChanged() {
  MapView = {DegToRad(10.123456L), DegToRad(50.004L), 360, true};
  dialog_->show();
  QCOMPARE(dialog_->Edit1->text(), QString("10.12"));
  QCOMPARE(dialog_->Edit2->text(), QString("50.00"));
  dialog_->OKBtn->click();
  QVERIFY(dialog_->Changed);
  QCOMPARE(static_cast<double>(MapView.CentreLon), static_cast<double>(10.12L * 0.017453292519943295769L));
  QCOMPARE(static_cast<double>(MapView.CentreLat), 50 * static_cast<double>(0.017453292519943295769L));
}

void MapDialogTest::switchingOnlyTheViewIsAChange() {
  MapView = {DegToRad(10), DegToRad(20), 360, false};
  dialog_->show();
  dialog_->RadioButton2->click();
  QVERIFY(dialog_->Edit1->isEnabled());
  dialog_->OKBtn->click();
  QVERIFY(dialog_->Changed);
  QVERIFY(MapView.Zoomed);
  QCOMPARE(static_cast<double>(MapView.ZoomScale), 360.0);

  dialog_->show();
  dialog_->RadioButton1->click();
  QVERIFY(!dialog_->Edit1->isEnabled());
  dialog_->OKBtn->click();
  QVERIFY(dialog_->Changed);
  QVERIFY(!MapView.Zoomed);
}

void MapDialogTest::cancelLeavesTheViewAlone() {
  dialog_->show();
  dialog_->RadioButton2->click();
  dialog_->Edit3->setText("5");
  dialog_->CancelBtn->click();
  QVERIFY(dialog_->isHidden());
  QVERIFY(!dialog_->Changed);
  QVERIFY(!MapView.Zoomed);
  QCOMPARE(static_cast<double>(MapView.ZoomScale), 180.0);

  dialog_->show();
  dialog_->Edit3->setText("5");
  QTest::keyClick(dialog_, Qt::Key_Escape);
  QVERIFY(dialog_->isHidden());
  QCOMPARE(static_cast<double>(MapView.ZoomScale), 180.0);
}

// 2026-12-15: Enter on a focused Cancel applied the edits.
void MapDialogTest::enterGivesTheFocusedButton_data() {
  QTest::addColumn<QString>("focus");
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("applied");
  QTest::newRow("Return on Cancel") << "Cancel" << int(Qt::Key_Return) << false;
  QTest::newRow("Enter on Cancel") << "Cancel" << int(Qt::Key_Enter) << false;
  QTest::newRow("Return on OK") << "OK" << int(Qt::Key_Return) << true;
  QTest::newRow("Return in the zoom entry") << "Zoom" << int(Qt::Key_Return) << true;
}

void MapDialogTest::enterGivesTheFocusedButton() {
  QFETCH(QString, focus);
  QFETCH(int, key);
  QFETCH(bool, applied);
  dialog_->show();
  QApplication::setActiveWindow(dialog_);
  QVERIFY(QTest::qWaitForWindowActive(dialog_));
  dialog_->RadioButton2->click();
  dialog_->Edit3->setText("5");
  QWidget* target = focus == "Cancel" ? static_cast<QWidget*>(dialog_->CancelBtn)
                    : focus == "OK"   ? static_cast<QWidget*>(dialog_->OKBtn)
                                      : static_cast<QWidget*>(dialog_->Edit3);
  target->setFocus(Qt::TabFocusReason);
  QCOMPARE(QApplication::focusWidget(), target);
  QTest::keyClick(target, Qt::Key(key));
  QVERIFY(dialog_->isHidden());
  QCOMPARE(dialog_->result(), int(applied ? QDialog::Accepted : QDialog::Rejected));
  QCOMPARE(MapView.Zoomed, applied);
  QCOMPARE(static_cast<double>(MapView.ZoomScale), applied ? 900.0 : 180.0);
}

void MapDialogTest::cancelAfterARefusedOkClearsChanged() {
  dialog_->show();
  dialog_->RadioButton2->click();
  PressOk("30", "95", "2");  // the longitude counts as changed before the latitude fails
  QVERIFY(dialog_->isVisible());
  dialog_->CancelBtn->click();
  QVERIFY(!dialog_->Changed);
  QVERIFY(!MapView.Zoomed);
}

void MapDialogTest::storedZoomOutsideTheLimitsInFullWorld() {
  MapView = {0, 0, 0, false};  // zoom factor 0 from an edited settings file
  dialog_->show();
  QVERIFY(!dialog_->Edit3->isEnabled());
  dialog_->OKBtn->click();
  QCOMPARE(boxes_, std::vector<std::string>{"Bad Zoom-factor"});
  dialog_->RadioButton2->click();
  QVERIFY(dialog_->Edit3->isEnabled());
  dialog_->Edit3->setText("2");
  dialog_->OKBtn->click();
  QVERIFY(dialog_->isHidden());
  QCOMPARE(static_cast<double>(MapView.ZoomScale), 360.0);
}

void MapDialogTest::openingFillsTheEdits() {
  DecimalSeparator = ',';
  MapView = {DegToRad(-0.125L), DegToRad(51.5), 450, true};
  dialog_->show();
  QCOMPARE(dialog_->Edit1->text(), QString("-0,13"));
  QCOMPARE(dialog_->Edit2->text(), QString("51,50"));
  QCOMPARE(dialog_->Edit3->text(), QString("2,50"));
  QVERIFY(dialog_->RadioButton2->isChecked());
  QVERIFY(dialog_->Edit1->isEnabled());
  dialog_->CancelBtn->click();
}

void MapDialogTest::focusOpensOnTheFirstEnabledControl_data() {
  QTest::addColumn<bool>("zoomed");
  QTest::addColumn<QString>("first");
  QTest::newRow("Zoomed Disc") << true << "Edit1";
  QTest::newRow("Full World") << false << "RadioButton1";
}

// At every opening, wherever the focus was left the time before.
void MapDialogTest::focusOpensOnTheFirstEnabledControl() {
  QFETCH(bool, zoomed);
  QFETCH(QString, first);
  QWidget* expected = first == "Edit1" ? static_cast<QWidget*>(dialog_->Edit1) : dialog_->RadioButton1;
  for (int opening = 0; opening < 2; ++opening) {
    MapView = {0, 0, 180, zoomed};
    dialog_->show();
    dialog_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog_));
    QCOMPARE(QApplication::focusWidget(), expected);
    dialog_->CancelBtn->setFocus();
    QTest::keyClick(dialog_->CancelBtn, Qt::Key_Escape);
    QVERIFY(dialog_->isHidden());
  }
}

// The frame has room for the whole caption: its width in the title bar's font,
// in bold as window managers mostly draw it (this platform's window-title
// font, or the window's own where that is wider), beside an icon and three
// buttons as wide as a title bar is high. The controls stay whole and
// centred in the wider window.
void MapDialogTest::theTitleFitsItsFrame() {
  dialog_->show();
  QVERIFY(QTest::qWaitForWindowExposed(dialog_));
  QCOMPARE(dialog_->windowTitle(), QString("Set Map Position and Size"));
  int caption = 0;
  for (QFont font : {QFontDatabase::systemFont(QFontDatabase::TitleFont), dialog_->font()}) {
    font.setBold(true);
    caption = std::max(caption, QFontMetrics(font).horizontalAdvance(dialog_->windowTitle()));
  }
  const int buttons = 4 * dialog_->style()->pixelMetric(QStyle::PM_TitleBarHeight);
  QVERIFY2(dialog_->width() >= caption + buttons,
           qPrintable(QString("%1 wide for %2 + %3").arg(dialog_->width()).arg(caption).arg(buttons)));
  QRect controls;
  for (QWidget* w : dialog_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) controls |= w->geometry();
  QVERIFY(dialog_->rect().contains(controls));
  if (dialog_->width() > 255) QVERIFY(std::abs(controls.left() - (dialog_->width() - 1 - controls.right())) <= 1);
  dialog_->CancelBtn->click();
}

QTEST_MAIN(MapDialogTest)
#include "tst_map_dialog.moc"
