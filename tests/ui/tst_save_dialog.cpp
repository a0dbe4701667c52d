// The save dialog's file list: icons and type names come from the names
// alone, so that an entry whose reading blocks (/proc/kmsg) cannot freeze it.

#include <QtTest>

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include "platform/qt/dialogs.h"

using namespace skylarcs;

namespace {

// A file without a suffix whose first bytes say PNG: only reading it tells.
void WritePngLookalike(const QString& path) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
}

}  // namespace

class SaveDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void typesComeFromTheNameAlone();
  void theDialogUsesTheProvider();
};

// 2026-12-15: the dialog read file contents for their type and hung on /proc/kmsg.
void SaveDialogTest::typesComeFromTheNameAlone() {
  QTemporaryDir dir;
  WritePngLookalike(dir.filePath("picture"));
  WritePngLookalike(dir.filePath("map.bmp"));
  QDir(dir.path()).mkdir("folder");
  // The platform's own provider reads the first file, which is what froze
  // (where the system's type database knows PNG).
  if (QMimeDatabase().mimeTypeForFile(dir.filePath("picture")).name() == "image/png")
    QVERIFY(QFileIconProvider().type(QFileInfo(dir.filePath("picture"))).contains("PNG"));

  const NameOnlyIconProvider icons;
  QCOMPARE(icons.type(QFileInfo(dir.filePath("picture"))), QString("File"));
  QCOMPARE(icons.type(QFileInfo(dir.filePath("map.bmp"))), QString("BMP File"));
  QCOMPARE(icons.type(QFileInfo(dir.filePath("folder"))), QString("Folder"));
  QCOMPARE(icons.type(QFileInfo("/")), QString("Drive"));
  const auto image = [](const QIcon& icon) { return icon.pixmap(16).toImage(); };
  QCOMPARE(image(icons.icon(QFileInfo(dir.filePath("picture")))), image(icons.icon(QAbstractFileIconProvider::File)));
  QCOMPARE(image(icons.icon(QFileInfo(dir.filePath("folder")))), image(icons.icon(QAbstractFileIconProvider::Folder)));
}

void SaveDialogTest::theDialogUsesTheProvider() {
  QTemporaryDir dir;
  WritePngLookalike(dir.filePath("picture"));
  TSaveDialog save;
  save.FileName = dir.filePath("map.bmp").toStdString();
  QString seen;
  bool provided = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    provided = dynamic_cast<NameOnlyIconProvider*>(dialog->iconProvider()) != nullptr;
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (model) {
      const QModelIndex index = model->index(dir.filePath("picture"));
      QTRY_VERIFY(model->type(index) != "");
      seen = model->type(index);
    }
    dialog->reject();
  });
  QVERIFY(!save.Execute(nullptr));
  QVERIFY(provided);
  QCOMPARE(seen, QString("File"));
}

QTEST_MAIN(SaveDialogTest)
#include "tst_save_dialog.moc"
