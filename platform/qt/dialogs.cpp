#include "platform/qt/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>


namespace skylarcs {

std::function<bool(TSaveDialog&)> SaveDialogHook;

QIcon NameOnlyIconProvider::icon(IconType type) const {
  QStyle::StandardPixmap pixmap = QStyle::SP_FileIcon;
  switch (type) {
    case Computer: pixmap = QStyle::SP_ComputerIcon; break;
    case Desktop: pixmap = QStyle::SP_DesktopIcon; break;
    case Trashcan: pixmap = QStyle::SP_TrashIcon; break;
    case Network: pixmap = QStyle::SP_DriveNetIcon; break;
    case Drive: pixmap = QStyle::SP_DriveHDIcon; break;
    case Folder: pixmap = QStyle::SP_DirIcon; break;
    case File: pixmap = QStyle::SP_FileIcon; break;
  }
  return QApplication::style()->standardIcon(pixmap);
}

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const {
  if (info.isRoot()) return icon(Drive);
  return icon(info.isDir() ? Folder : File);
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const {
  if (info.isRoot()) return "Drive";
  if (info.isDir()) return "Folder";
  const QString suffix = info.suffix();
  return suffix.isEmpty() ? QString("File") : suffix.toUpper() + " File";
}

SaveFileDialog::SaveFileDialog(QWidget* parent, const QString& caption)
    : empty_(QDir::tempPath() + "/skylarcs-empty-XXXXXX"),
      dialog_(parent, caption, empty_.isValid() ? empty_.path() : QDir::rootPath()) {
  dialog_.setOption(QFileDialog::DontUseNativeDialog, true);  // before the provider: it builds the list
  dialog_.setIconProvider(&icons_);
  dialog_.setDirectory(QDir::currentPath());
  dialog_.setAcceptMode(QFileDialog::AcceptSave);
  dialog_.setFileMode(QFileDialog::AnyFile);
  // Nothing to go back to yet: the empty folder is no place of the user's.
  if (auto* back = dialog_.findChild<QToolButton*>("backButton")) back->setEnabled(false);
}

bool TSaveDialog::Execute(QWidget* parent) {
  if (SaveDialogHook) return SaveDialogHook(*this);
  SaveFileDialog safe(parent, "Save As");
  QFileDialog& dialog = safe.Dialog();
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setNameFilter(QString::fromStdString(FilterName + " (" + FilterPattern + ")"));
  dialog.setDefaultSuffix(QString::fromStdString(DefaultExt));
  const QString shown = QFile::decodeName(FileName.c_str());
  const QFileInfo info(shown);
  if (info.path() != ".") dialog.setDirectory(info.absolutePath());
  dialog.selectFile(info.fileName());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
  return true;
}

namespace {

// The help viewer's own window; Esc closes it.
class HelpViewer : public QTextBrowser {
 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      close();
      return;
    }
    QTextBrowser::keyPressEvent(event);
  }
};

constexpr QSize kViewerSize(620, 560);

QTextBrowser* viewer = nullptr;

bool HasAnchor(const QString& html, const QString& topic) {
  const QString name = QRegularExpression::escape(topic);
  return html.contains(QRegularExpression("<a\\s[^>]*name\\s*=\\s*\"" + name + "\"", QRegularExpression::CaseInsensitiveOption)) ||
         html.contains(QRegularExpression("\\sid\\s*=\\s*\"" + name + "\"", QRegularExpression::CaseInsensitiveOption));
}

}  // namespace

bool ShowHelpTopic(const std::string& helpFile, const std::string& topic) {
  QFile file(QFile::decodeName(helpFile.c_str()));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QString html = QString::fromUtf8(file.readAll());
  if (!HasAnchor(html, QString::fromStdString(topic))) return false;
  HelpViewerWindow();
  viewer->setSearchPaths({QFileInfo(file).absolutePath()});
  viewer->setHtml(html);
  viewer->setWindowTitle(viewer->documentTitle().isEmpty() ? "Help" : viewer->documentTitle());
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
  viewer->scrollToAnchor(QString::fromStdString(topic));
  return true;
}

QWidget* HelpViewerWindow() {
  if (!viewer) {
    viewer = new HelpViewer;
    viewer->setAttribute(Qt::WA_DeleteOnClose, false);
    viewer->setOpenExternalLinks(false);
    viewer->resize(kViewerSize);
  }
  return viewer;
}

}  // namespace skylarcs
