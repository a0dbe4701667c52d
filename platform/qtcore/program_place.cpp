/*
 * Asks Qt Core for the program's folder and the system's decimal mark, as plain C++ values.
 */
#include "platform/qtcore/program_place.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QString>

namespace skylarcs {

std::string ProgramFileDir() {
  QByteArray dir = QFile::encodeName(QCoreApplication::applicationDirPath());
  if (!dir.endsWith('/')) dir.append('/');
  return dir.toStdString();
}

char LocaleDecimalSeparator() {
  QString mark = QLocale::system().decimalPoint();
  // The Arabic decimal mark, U+066B, lies above 0xFF and so gives '.'.
  if (mark.size() == 1 && mark[0].unicode() < 0x100 && mark[0].unicode() >= 0x20) return static_cast<char>(mark[0].unicode());
  return '.';
}

}  // namespace skylarcs
