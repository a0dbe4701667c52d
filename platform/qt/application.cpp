#include "platform/qt/application.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "platform/number_text.h"
#include "platform/qt/message_dlg.h"

namespace skylarcs {

TApplication Application;

namespace {

// Reads the decimal mark again whenever the regional settings change.
class LocaleWatcher : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance())
      DecimalSeparator = LocaleDecimalSeparator();
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

char LocaleDecimalSeparator() {
  QString mark = QLocale::system().decimalPoint();
  if (mark.size() == 1 && mark[0].unicode() < 0x100 && mark[0].unicode() >= 0x20) return static_cast<char>(mark[0].unicode());
  return '.';
}

void TApplication::Initialize() {
  QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  if (!name.isEmpty()) {
    name = name.left(1).toUpper() + name.mid(1).toLower();
    Title = name.toStdString();
  }
  QLocale::setDefault(QLocale::system());
  DecimalSeparator = LocaleDecimalSeparator();
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(new LocaleWatcher(app));
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::Terminate() {
  terminated_ = true;
  // exit, not quit: quit would first ask every window to close, and the main
  // window answers a close by asking for the end.
  QCoreApplication::exit(0);
}

std::string ErrorReportText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

void TApplication::ShowException(const std::exception& failure) {
  ShowMessageBox({Title, ErrorReportText(failure.what()), TMsgDlgType::mtError, TMsgDlgButtons::mbOK});
}

std::string ProgramFileDir() {
  QByteArray dir = QFile::encodeName(QCoreApplication::applicationDirPath());
  if (!dir.endsWith('/')) dir.append('/');
  return dir.toStdString();
}

}  // namespace skylarcs
