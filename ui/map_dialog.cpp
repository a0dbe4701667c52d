#include "ui/map_dialog.h"

#include <QApplication>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <cmath>

#include "platform/number_text.h"
#include "platform/qt/components.h"
#include "platform/qt/message_dlg.h"
#include "session/session.h"

namespace skylarcs {

TMapDlg* MapDlg = nullptr;

namespace {

// A value counts as changed beyond this (radians, or ZoomScale units).
constexpr long double kChangeTolerance = 1e-6L;
// Entries are multiplied once by pi / 180 rounded to extended precision;
// DegToRad (multiply, then divide) can differ from it in the last bit.
constexpr long double kDegree = 0.017453292519943295769L;

std::string Text(const QLineEdit* edit) { return edit->text().toLatin1().toStdString(); }

}  // namespace

TMapDlg::TMapDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Set Map Position and Size");
  ApplyWindowFont(this);
  resize(255, 182);  // a 263 x 209 window with its frame, or wider for the caption (below)

  // Each label stands left of its edit, ending just before it whatever the
  // width of its text in the font at hand.
  Label1 = new QLabel("Centre Longitude", this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(2, 14, 98, 17);
  Label2 = new QLabel("Centre Latitude", this);
  Label2->setObjectName("Label2");
  Label2->setGeometry(2, 47, 98, 17);
  Label3 = new QLabel("Zoom factor", this);
  Label3->setObjectName("Label3");
  Label3->setGeometry(2, 77, 98, 17);
  for (QLabel* label : {Label1, Label2, Label3}) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Edit1 = new QLineEdit("0.0", this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(104, 12, 121, 21);
  Edit2 = new QLineEdit("0.0", this);
  Edit2->setObjectName("Edit2");
  Edit2->setGeometry(104, 45, 121, 21);
  Edit3 = new QLineEdit("1.0", this);
  Edit3->setObjectName("Edit3");
  Edit3->setGeometry(104, 75, 121, 21);
  RadioButton1 = new QRadioButton("Full World", this);
  RadioButton1->setObjectName("RadioButton1");
  RadioButton1->setGeometry(80, 101, 90, 17);
  RadioButton1->setChecked(true);
  RadioButton2 = new QRadioButton("Zoomed Disc", this);
  RadioButton2->setObjectName("RadioButton2");
  RadioButton2->setGeometry(80, 122, 100, 17);
  OKBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setGeometry(39, 146, 77, 27);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
  CancelBtn->setObjectName("CancelBtn");
  CancelBtn->setGeometry(144, 145, 77, 27);
  // Cancel stays an auto-default button, so that Enter on it cancels; Enter
  // anywhere else gives OK.
  // Wide enough for the whole caption in the frame, the controls centred.
  const int width = std::max(255, CaptionWidth(this));
  resize(width, 182);
  const QList<QWidget*> controls = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  QRect all;
  for (const QWidget* control : controls) all |= control->geometry();
  const int shift = width > 255 ? (width - all.width()) / 2 - all.left() : 0;
  for (QWidget* control : controls) control->move(control->pos() + QPoint(shift, 0));
  setTabOrder(Edit1, Edit2);
  setTabOrder(Edit2, Edit3);
  setTabOrder(Edit3, RadioButton1);
  setTabOrder(RadioButton1, RadioButton2);
  setTabOrder(RadioButton2, OKBtn);
  setTabOrder(OKBtn, CancelBtn);

  connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton1Click();
  });
  connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RadioButton2Click();
  });
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TMapDlg::showEvent(QShowEvent* event) {
  // Centred on the screen at each opening.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    move(screen->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
  }
  if (!event->spontaneous()) {
    FormActivate();
    // The focus opens on the first enabled control: the longitude, or in the
    // Full World view (edits disabled) the checked radio button.
    QWidget* first = Edit1->isEnabled() ? static_cast<QWidget*>(Edit1)
                                        : (RadioButton2->isChecked() ? RadioButton2 : RadioButton1);
    first->setFocus(Qt::TabFocusReason);
  }
  QDialog::showEvent(event);
}

void TMapDlg::EnableEdits(bool enabled) {
  Edit1->setEnabled(enabled);
  Edit2->setEnabled(enabled);
  Edit3->setEnabled(enabled);
}

void TMapDlg::FormActivate() {
  const MapViewSettings& view = ProgramSession().View;
  Edit1->setText(QString::fromLatin1(FloatToStrF(RadToDeg(view.CentreLon), 2)));
  Edit2->setText(QString::fromLatin1(FloatToStrF(RadToDeg(view.CentreLat), 2)));
  Edit3->setText(QString::fromLatin1(FloatToStrF(view.ZoomScale / 180, 2)));
  Pending = view;
  (view.Zoomed ? RadioButton2 : RadioButton1)->setChecked(true);
  EnableEdits(view.Zoomed);
}

void TMapDlg::RadioButton1Click() {
  EnableEdits(false);
  Pending.Zoomed = false;
}

void TMapDlg::RadioButton2Click() {
  EnableEdits(true);
  Pending.Zoomed = true;
}

bool TMapDlg::FormCloseQuery(int result) {
  Changed = false;
  if (result != QDialog::Accepted) return true;
  MapViewSettings& view = ProgramSession().View;

  std::string error;
  auto note = [&](const char* message) {
    if (error.empty()) error = message;
  };
  // Converts one entry and scales it into its field of Pending, where it is
  // stored before its check; outside [low, high], or not a number, notes the
  // message; otherwise a difference from the view in force is a change.
  auto check = [&](const QLineEdit* edit, long double scale, long double MapViewSettings::*field, long double low,
                   long double high, const char* message) {
    long double value = 0;
    const bool ok = TryStrToFloat(Text(edit), value);
    if (ok) Pending.*field = value * scale;
    if (!ok || !(Pending.*field >= low && Pending.*field <= high)) {
      note(message);
    } else if (std::fabs(Pending.*field - view.*field) > kChangeTolerance) {
      Changed = true;
    }
  };
  // Every entry is checked, whatever an earlier one found.
  check(Edit1, kDegree, &MapViewSettings::CentreLon, -Pi, Pi, "Bad Longitude");
  check(Edit2, kDegree, &MapViewSettings::CentreLat, -kMaxCentreLat, kMaxCentreLat, "Bad Latitude");
  check(Edit3, 180, &MapViewSettings::ZoomScale, 180, 18000, "Bad Zoom-factor");

  if (!error.empty()) {
    MessageDlg(error, TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    return false;
  }
  Pending.Zoomed = RadioButton2->isChecked();
  if (Pending.Zoomed != view.Zoomed) Changed = true;
  if (Changed) view = Pending;
  return true;
}

void TMapDlg::done(int result) {
  if (!FormCloseQuery(result)) return;
  QDialog::done(result);
}

}  // namespace skylarcs
