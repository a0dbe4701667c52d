// The help file as the build installs it: the topic "contents", an anchor for
// every link within the file, and every picture found beside it.

#include <QFile>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QtTest>

#include "platform/qt/dialogs.h"

using namespace skylarcs;

class HelpFileTest : public QObject {
  Q_OBJECT

 private slots:
  void linksAndPicturesResolve();
};

void HelpFileTest::linksAndPicturesResolve() {
  QFile file(SKYLARCS_HELP_FILE);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(file.readAll());
  QVERIFY(ShowHelpTopic(SKYLARCS_HELP_FILE, "contents"));
  auto* viewer = qobject_cast<QTextBrowser*>(HelpViewerWindow());
  QVERIFY(viewer);

  int links = 0;
  for (const QRegularExpressionMatch& m : QRegularExpression("href=\"#([^\"]+)\"").globalMatch(html)) {
    ++links;
    QVERIFY2(html.contains("name=\"" + m.captured(1) + "\""), qPrintable(m.captured(1)));
  }
  QVERIFY(links > 0);
  int pictures = 0;
  for (const QRegularExpressionMatch& m : QRegularExpression("<img src=\"([^\"]+)\"").globalMatch(html)) {
    ++pictures;
    const QVariant image = viewer->loadResource(QTextDocument::ImageResource, QUrl(m.captured(1)));
    QVERIFY2(image.isValid() && !image.toByteArray().isEmpty(), qPrintable(m.captured(1)));
  }
  QVERIFY(pictures > 0);
  viewer->close();
}

QTEST_MAIN(HelpFileTest)
#include "tst_help_file.moc"
