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

void TApplication::ShowException(const std::exception& failure) {
  ShowMessageBox({Title, ErrorReportText(FailureMessage(failure)), TMsgDlgType::mtError, TMsgDlgButtons::mbOK});
}

}  // namespace skylarcs
