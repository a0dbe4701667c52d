// Writing fails: at the end of the run (the three data files), and for
// map.bmp and the BMP files saved. Each failure is reported with its message,
// the other files are still written, and a file that could not be written
// keeps its previous content whole, with no temporary file beside it.
//
// Root ignores permission bits; the program treats a file or folder without
// any write bit as read-only for every user, so these cases hold under root
// (CI) as for anyone else.

#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/program.h"
#include "platform/file_replacer.h"
#include "platform/qt/dialogs.h"
#include "ui/main_window.h"
#include "tests/support/small_disk.h"
#include "geometry/projection.h"
#include "platform/text_file.h"
#include "tables/line_table.h"
#include "ui/plot_window.h"
#include "ui/program_fixture.h"
#include "ui/station_window.h"

using namespace skylarcs;
using skylarcs::testing::ProgramFixture;
using skylarcs::testing::SmallDisk;

namespace {

const std::string kSettings = "138.500\r\n0.000\r\n0.000\r\n1.000\r\nfull\r\n";
const std::string kStations = "ALPHA  51.5  -0.1\r\n";
const char* const kFiles[] = {"plotlines.ini", "stations.ini", "skylarcs.ini"};  // the order of writing

std::string PlotLines() {
  std::string file = "ALPHA\r\n300\r\n\r\n000\r\n2.5\r\n0.2\r\nRED\r\n";
  for (int i = 7; i < 42; ++i) file += "\r\n";
  return file;
}

// Every file as the run found it.
std::map<std::string, std::string> OldFiles() {
  return {{"plotlines.ini", PlotLines()}, {"stations.ini", kStations}, {"skylarcs.ini", kSettings}};
}

// Changes each table and the settings, so that each file's new content differs.
void EditEverything() {
  PlotBox->Cells.Cell(colDelay, 0) = "9.75";
  StnDBDlg->Cells.Cell(1, 0) = "52";
  MapView.Zoomed = true;
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string FileOf(const std::string& dir, const std::string& name) {
  std::ifstream in(dir + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string faultyFile;  // the one file whose writes the hook fails
std::string diskDir;     // ProgramDir on the small disk

}  // namespace

class FileFaultsTest : public QObject {
  Q_OBJECT

 private slots:
  void oneFileFails_data();
  void oneFileFails();
  void everyFileFails_data();
  void everyFileFails();
  void realFullDisk();
  void bitmapFails_data();
  void bitmapFails();
  void readOnlyFolderIsWrittenInPlace();
  void unreadableFilesGoToBackups();
  void filesThatAreNotFiles();
  void staleTemporariesGoAtStart();
  void settingsThatGaveTheWarningGoToABackup_data();
  void settingsThatGaveTheWarningGoToABackup();
};

void FileFaultsTest::oneFileFails_data() {
  QTest::addColumn<QString>("file");
  // Each fault's own message is the core's (file_faults_test); here one fault
  // per file shows the report and the other files still written.
  for (const char* file : kFiles) QTest::addRow("disk full for %s", file) << file;
}

void FileFaultsTest::oneFileFails() {
  QFETCH(QString, file);
  const std::string name = file.toStdString();
  ProgramFixture f;
  for (const auto& [n, bytes] : OldFiles()) f.Write(n, bytes);
  StartProgram();
  QCOMPARE(f.boxes, std::vector<std::string>{});
  EditEverything();
  faultyFile = f.Path(name);
  WriteFaultHook = [](const std::string& path) { return path == faultyFile ? ENOSPC : 0; };
  StopProgram();
  WriteFaultHook = nullptr;
  QCOMPARE(f.boxes, std::vector<std::string>{"Skylarcs: Disk full."});
  for (const auto& [n, bytes] : OldFiles()) {
    if (n == name) {
      QCOMPARE(f.Read(n), bytes);
    } else {
      QVERIFY2(f.Read(n) != bytes, (n + " was not written").c_str());
    }
  }
  const std::string dir = f.Path("");
  QCOMPARE(Listing(dir), (std::vector<std::string>{"earth.dat", "plotlines.ini", "skylarcs.ini", "stations.ini"}));
}

void FileFaultsTest::everyFileFails_data() {
  QTest::addColumn<QString>("fault");
  QTest::addColumn<QString>("box");
  QTest::newRow("read-only folder and files") << "read-only folder and files" << "Skylarcs: File access denied.";
  QTest::newRow("missing folder") << "missing folder" << "Skylarcs: Invalid filename.";
}

void FileFaultsTest::everyFileFails() {
  QFETCH(QString, fault);
  QFETCH(QString, box);
  ProgramFixture f;
  for (const auto& [n, bytes] : OldFiles()) f.Write(n, bytes);
  StartProgram();
  EditEverything();
  const std::string dir = f.Path("");
  if (fault == "read-only folder and files") {
    for (const char* file : kFiles) chmod(f.Path(file).c_str(), 0444);
    chmod(dir.c_str(), 0555);
  } else {
    std::filesystem::remove_all(dir);
  }
  StopProgram();
  // Each of the three is reported, in the order of writing.
  QCOMPARE(f.boxes, std::vector<std::string>(3, box.toStdString()));
  if (fault == "read-only folder and files") {
    chmod(dir.c_str(), 0755);
    for (const auto& [n, bytes] : OldFiles()) QCOMPARE(f.Read(n), bytes);
    QCOMPARE(Listing(dir).size(), std::size_t{4});
  } else {
    QVERIFY(!std::filesystem::exists(dir));
  }
}

// A real full disk: every file fails with "Disk full" and stays whole; the
// next run, with space again, writes them all.
void FileFaultsTest::realFullDisk() {
  ProgramFixture f;
  diskDir = f.Path("disk/");
  std::filesystem::create_directory(diskDir);
  SmallDisk disk(diskDir, 256 * 1024);
  if (!disk.Mounted()) QSKIP(disk.Why().c_str());
  ProgramDirLocator = [] { return diskDir; };
  for (const auto& [n, bytes] : OldFiles()) std::ofstream(diskDir + n, std::ios::binary) << bytes;
  std::ofstream(diskDir + "earth.dat", std::ios::binary);
  StartProgram();
  EditEverything();
  QVERIFY(disk.Fill());
  StopProgram();
  QCOMPARE(f.boxes, std::vector<std::string>(3, "Skylarcs: Disk full."));
  for (const auto& [n, bytes] : OldFiles()) QCOMPARE(FileOf(diskDir, n), bytes);
  QCOMPARE(Listing(diskDir).size(), std::size_t{5});  // the four files and the filler
  disk.Free();
  f.boxes.clear();
  StartProgram();
  EditEverything();
  StopProgram();
  QCOMPARE(f.boxes, std::vector<std::string>{});
  QCOMPARE(FileOf(diskDir, "skylarcs.ini"), std::string("138.500\r\n0.000\r\n0.000\r\n1.000\r\nzoom\r\n"));
}

void FileFaultsTest::bitmapFails_data() {
  QTest::addColumn<QString>("fault");
  QTest::addColumn<bool>("save");  // File, Save rather than map.bmp after a view change
  // A read-only file or folder is refused as in the core (file_faults_test);
  // a vanished working folder and the name as the program gives it are the
  // window's own.
  for (const char* fault : {"missing folder", "disk full"}) {
    QTest::addRow("map.bmp, %s", fault) << fault << false;
    QTest::addRow("File Save, %s", fault) << fault << true;
  }
}

// map.bmp goes to the working folder after a view change, File, Save to the
// file chosen. Either failure is reported as "Cannot create file" with the
// name; the previous file stays whole, the image as it was, and the data
// files are still written at the end.
void FileFaultsTest::bitmapFails() {
  QFETCH(QString, fault);
  QFETCH(bool, save);
  ProgramFixture f;
  for (const auto& [n, bytes] : OldFiles()) f.Write(n, bytes);
  struct WorkingFolder {
    QString previous = QDir::currentPath();
    ~WorkingFolder() { QDir::setCurrent(previous); }
  } restore;
  const std::string work = f.Path("work/");
  std::filesystem::create_directory(work);
  QDir::setCurrent(QString::fromStdString(work));
  StartProgram();
  const std::string name = save ? work + "saved.bmp" : "map.bmp";
  std::ofstream(work + (save ? "saved.bmp" : "map.bmp"), std::ios::binary) << "old";
  if (fault == "missing folder") std::filesystem::remove_all(work);
  if (fault == "disk full") {
    faultyFile = name;  // as the program names it: map.bmp without a folder
    WriteFaultHook = [](const std::string& path) { return path == faultyFile ? ENOSPC : 0; };
  }
  if (save) {
    SaveDialogHook = [name](TSaveDialog& dialog) {
      dialog.FileName = name;
      return true;
    };
    const std::vector<TColor> image = Form1->MapBitmap.Pixels();
    Form1->Save1->trigger();
    QVERIFY(Form1->MapBitmap.Pixels() == image);
  } else {
    f.answer = mrYes;
    Form1->Image1MouseMove(360, 180);
    Form1->Image1Click();
    QVERIFY(MapView.Zoomed);
  }
  WriteFaultHook = nullptr;
  SaveDialogHook = nullptr;
  std::vector<std::string> expected = {"Skylarcs: Cannot create file " + name + "."};
  if (!save) expected.insert(expected.begin(), "Confirm: Centre Map on this point?");
  QCOMPARE(f.boxes, expected);
  if (fault != "missing folder") {
    chmod(work.c_str(), 0755);
    QCOMPARE(Listing(work), std::vector<std::string>{save ? "saved.bmp" : "map.bmp"});
    QCOMPARE(FileOf(work, save ? "saved.bmp" : "map.bmp"), std::string("old"));
  }
  EditEverything();
  StopProgram();
  QCOMPARE(f.boxes.size(), expected.size());
  for (const auto& [n, bytes] : OldFiles()) QVERIFY2(f.Read(n) != bytes, (n + " was not written").c_str());
}

// 2026-12-15: a read-only folder with writable files refused all three.
void FileFaultsTest::readOnlyFolderIsWrittenInPlace() {
  ProgramFixture f;
  for (const auto& [n, bytes] : OldFiles()) f.Write(n, bytes);
  StartProgram();
  EditEverything();
  const std::string dir = f.Path("");
  chmod(dir.c_str(), 0555);
  StopProgram();
  chmod(dir.c_str(), 0755);
  QCOMPARE(f.boxes, std::vector<std::string>{});
  for (const auto& [n, bytes] : OldFiles()) QVERIFY2(f.Read(n) != bytes, (n + " was not written").c_str());
  QCOMPARE(Listing(dir).size(), std::size_t{4});
}

// 2026-12-15: an I/O error while reading a file gave the warning and the
// defaults, and the file was overwritten at the end. Each of the three is
// now copied to <name>.bak first.
void FileFaultsTest::unreadableFilesGoToBackups() {
  ProgramFixture f;
  for (const auto& [n, bytes] : OldFiles()) f.Write(n, bytes);
  ReadFaultHook = [](const std::string&) { return EIO; };
  StartProgram();
  ReadFaultHook = nullptr;
  QCOMPARE(f.boxes, (std::vector<std::string>{"Warning: Bad or missing skylarcs.ini file",
                                              "Warning: Bad or missing stations.ini file",
                                              "Warning: Bad or missing plotlines.ini file"}));
  EditEverything();
  StopProgram();
  QCOMPARE(f.boxes.size(), std::size_t{3});
  for (const auto& [n, bytes] : OldFiles()) {
    QCOMPARE(f.Read(n + ".bak"), bytes);
    QVERIFY2(f.Read(n) != bytes, (n + " was not written").c_str());
  }
}

// 2026-12-15: a FIFO in place of a data file blocked the start for ever, and
// a file linked to /dev/zero was read without end. Each is unreadable, with
// the usual warning or error, and is not replaced at the end.
void FileFaultsTest::filesThatAreNotFiles() {
  ProgramFixture f;
  for (const char* name : {"skylarcs.ini", "plotlines.ini", "earth.dat"}) {
    f.Remove(name);
    QCOMPARE(mkfifo(f.Path(name).c_str(), 0644), 0);
  }
  f.Remove("stations.ini");
  QCOMPARE(symlink("/dev/zero", f.Path("stations.ini").c_str()), 0);
  StartProgram();
  QCOMPARE(f.boxes, (std::vector<std::string>{"Warning: Bad or missing skylarcs.ini file",
                                              "Skylarcs: File access denied.",
                                              "Warning: Bad or missing stations.ini file",
                                              "Warning: Bad or missing plotlines.ini file"}));
  f.boxes.clear();
  StopProgram();
  QCOMPARE(f.boxes, std::vector<std::string>(3, "Skylarcs: File access denied."));
  struct stat st {};
  for (const char* name : {"skylarcs.ini", "plotlines.ini", "earth.dat"}) {
    QCOMPARE(lstat(f.Path(name).c_str(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
  }
  QCOMPARE(lstat(f.Path("stations.ini").c_str(), &st), 0);
  QVERIFY(S_ISLNK(st.st_mode));
  QCOMPARE(Listing(f.Path("")).size(), std::size_t{4});
}

// A run killed while writing left its temporary file; the next start
// removes it once it is a minute old, and nothing else.
void FileFaultsTest::staleTemporariesGoAtStart() {
  ProgramFixture f;
  f.Write(".~skylarcs-Ab12Cd.tmp", "half a table");
  f.Write(".~skylarcs-Ef34Gh.tmp", "another run's, at work");
  f.Write("notes.tmp", "the user's");
  const timespec minuteAgo[2] = {{::time(nullptr) - 61, 0}, {::time(nullptr) - 61, 0}};
  QCOMPARE(::utimensat(AT_FDCWD, f.Path(".~skylarcs-Ab12Cd.tmp").c_str(), minuteAgo, 0), 0);
  StartProgram();
  QCOMPARE(Listing(f.Path("")), (std::vector<std::string>{".~skylarcs-Ef34Gh.tmp", "earth.dat", "notes.tmp",
                                                          "plotlines.ini", "stations.ini"}));
  StopProgram();
}

void FileFaultsTest::settingsThatGaveTheWarningGoToABackup_data() {
  QTest::addColumn<QString>("content");
  QTest::addColumn<bool>("backup");
  QTest::newRow("a line that does not convert") << "139.0\r\nwest\r\n" << true;
  QTest::newRow("an empty file") << "" << false;
  QTest::newRow("no file") << "missing" << false;
}

void FileFaultsTest::settingsThatGaveTheWarningGoToABackup() {
  QFETCH(QString, content);
  QFETCH(bool, backup);
  ProgramFixture f;
  if (content != "missing") f.Write("skylarcs.ini", content.toStdString());
  StartProgram();
  QCOMPARE(f.boxes, std::vector<std::string>{"Warning: Bad or missing skylarcs.ini file"});
  StopProgram();
  QCOMPARE(f.Read("skylarcs.ini"), kSettings);
  QCOMPARE(std::filesystem::exists(f.Path("skylarcs.ini.bak")), backup);
  if (backup) QCOMPARE(f.Read("skylarcs.ini.bak"), content.toStdString());
}

QTEST_MAIN(FileFaultsTest)
#include "tst_file_faults.moc"
