/*
 * Puts a message to the user and returns the answer as a modal result. MessageDlg adds the caption
 * for its type and passes the request to ShowMessageBox, which picks one of three ways: standard
 * error once termination is requested, the hook if one is set, or a real box that blocks until
 * answered.
 */
#include "platform/qt/message_dlg.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <cstdio>

#include "platform/qt/termination_signals.h"

namespace skylarcs {

std::function<int(const MessageBoxRequest&)> MessageBoxHook;

namespace {

const char* CaptionOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning: return "Warning";
    case TMsgDlgType::mtError: return "Error";
    case TMsgDlgType::mtInformation: return "Information";
    case TMsgDlgType::mtConfirmation: return "Confirm";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

// Set by ShowMessageBox and never cleared, so one error is remembered until the program ends.
bool errorsToStandardError = false;

}  // namespace

bool ErrorsWentToStandardError() { return errorsToStandardError; }

int ShowMessageBox(const MessageBoxRequest& request) {
  // Tested before the hook, so a set hook is not called after a termination signal.
  if (TerminationRequested()) {
    // Caption and text are Latin-1 and are converted to the terminal's encoding, as in "Error:
    // Disk full".
    const QByteArray line = QString::fromLatin1(request.Caption + ": " + request.Text + "\n").toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
    if (request.Type == TMsgDlgType::mtError) errorsToStandardError = true;
    return request.Buttons == TMsgDlgButtons::mbOK ? mrOk : mrCancel;
  }
  if (MessageBoxHook) return MessageBoxHook(request);
  QMessageBox box(IconOf(request.Type), QString::fromLatin1(request.Caption), QString::fromLatin1(request.Text),
                  QMessageBox::NoButton, QApplication::activeWindow());
  QPushButton* ok = nullptr;
  QPushButton* yes = nullptr;
  QPushButton* no = nullptr;
  if (request.Buttons == TMsgDlgButtons::mbOK) {
    ok = box.addButton(QMessageBox::Ok);
    // Lets Esc and the window's close button answer an OK box.
    box.setEscapeButton(ok);
  } else {
    yes = box.addButton(QMessageBox::Yes);
    no = box.addButton(QMessageBox::No);
    box.setDefaultButton(yes);
  }
  // Centred on the screen, not on the window behind it.
  box.adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    // move takes the top left corner, hence half the size off the centre: a 300 by 150 box on a
    // free area of 1920 by 1080 goes to (809, 464).
    box.move(area.center() - QPoint(box.width() / 2, box.height() / 2));
  }
  box.exec();
  QAbstractButton* pressed = box.clickedButton();
  // An OK box has one result, however it was closed.
  if (ok) return mrOk;
  if (pressed == yes) return mrYes;
  if (pressed == no) return mrNo;
  return mrCancel;
}

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  return ShowMessageBox({CaptionOf(type), text, type, buttons});
}

}  // namespace skylarcs
