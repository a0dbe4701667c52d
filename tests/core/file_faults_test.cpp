// Every file the core writes (stations.ini, plotlines.ini, map.bmp and the
// BMP files saved), under every way a write can fail: the specified message,
// and the previous file whole with no temporary file left beside it.
//
// The tests run as root in CI, and root ignores permission bits: a file or a
// folder without any write bit counts as read-only for everyone, root
// included (FileReplacer), so those cases mean the same for every user.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/bmp_file.h"
#include "platform/canvas.h"
#include "platform/file_replacer.h"
#include "platform/io_error.h"
#include "platform/program_files.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/small_disk.h"
#include "tables/line_table.h"
#include "tables/station_table.h"
#include "tests/support/failure_text.h"
#include "tests/support/program_state.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

using testing::FailureText;
using testing::SmallDisk;
using testing::SmallFileSizeLimit;
using testing::TempFolder;

// One file the core writes: its name, and a writer that gives it new content
// of at least `bytes` bytes (more than one write's buffer where asked). The
// tables report the I/O error's own text; a BMP file "Cannot create file"
// with its name, and it goes out in a single write.
struct Writer {
  const char* name;
  std::function<void(std::size_t bytes)> write;
  bool bitmap = false;
};

std::vector<std::string> Filler(std::size_t bytes) {
  std::vector<std::string> lines;
  for (std::size_t n = 0; n < bytes; n += 1000) lines.push_back(std::string(998, 'x'));
  return lines;
}

const Writer kWriters[] = {
    {"stations.ini",
     [](std::size_t bytes) {
       TextGrid grid = MakeStationGrid();
       grid.Cell(0, 0) = "NEW";
       grid.ExtraLines = Filler(bytes);
       SaveStations(grid);
     }},
    {"plotlines.ini",
     [](std::size_t bytes) {
       TextGrid cells = MakePlotGrid();
       SetDefaultPlotTable(cells);
       cells.ExtraLines = Filler(bytes);
       WritePlotLines(cells);
     }},
    {"map.bmp",
     [](std::size_t) {
       Canvas canvas;
       canvas.ConvertToFourBit();
       SaveBitmapFile(canvas, ProgramDir + "map.bmp");
     },
     true},
    {"saved.bmp", [](std::size_t) { SaveBitmapFile(Canvas(), ProgramDir + "saved.bmp"); }, true},
};

void PrintTo(const Writer& writer, std::ostream* out) { *out << writer.name; }

const std::string kOld = "previous content\r\n";

// What a writer reports for an I/O error of this text.
std::string Message(const Writer& writer, const std::string& dir, const std::string& ioText) {
  return writer.bitmap ? "Cannot create file " + dir + writer.name : ioText;
}

std::vector<std::string> FolderListing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The failing write fails with `message`; the old file stays whole and alone
// (beside `others` of the test's own).
void ExpectRefusedAndKept(const Writer& writer, const std::string& dir, std::size_t bytes, const std::string& ioText,
                          std::vector<std::string> others = {}) {
  ProgramDir = dir;
  EXPECT_EQ(FailureText([&] { writer.write(bytes); }), Message(writer, dir, ioText));
  EXPECT_TRUE(Content(dir + writer.name) == kOld) << "the previous file";
  std::vector<std::string> listing = FolderListing(dir);
  listing.erase(std::remove(listing.begin(), listing.end(), ".filler"), listing.end());
  others.push_back(writer.name);
  std::sort(others.begin(), others.end());
  EXPECT_EQ(listing, others) << "a temporary file left";
}

#define REQUIRE_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another account"

class FileFaults : public ::testing::TestWithParam<Writer> {
 protected:
  void SetUp() override {
    folder_.Write(GetParam().name, kOld);
    ProgramDir = folder_.Dir();
  }
  void TearDown() override {
    WriteFaultHook = nullptr;
    SyncFaultHook = nullptr;
  }

  const Writer& writer_ = GetParam();
  testing::ProgramStateGuard state_;
  TempFolder folder_;
};

TEST_P(FileFaults, ReadOnlyFile) {
  chmod(folder_.File(writer_.name).c_str(), 0444);
  ExpectRefusedAndKept(writer_, folder_.Dir(), 0, "File access denied");
}

TEST_P(FileFaults, ReadOnlyFolderAndFile) {
  chmod(folder_.File(writer_.name).c_str(), 0444);
  chmod(folder_.Dir().c_str(), 0555);
  ExpectRefusedAndKept(writer_, folder_.Dir(), 0, "File access denied");
  chmod(folder_.Dir().c_str(), 0755);
}

// 2026-12-15: a read-only folder with writable files refused every write;
// such a file, and one with other hard links, is now written in place.
TEST_P(FileFaults, RewrittenInPlace) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "hard-linked file" : "read-only folder");
    folder_.Write(writer_.name, kOld);
    if (linked) {
      ASSERT_EQ(link(folder_.File(writer_.name).c_str(), folder_.File("twin").c_str()), 0);
    } else {
      chmod(folder_.Dir().c_str(), 0555);
    }
    struct stat before {}, after {};
    stat(folder_.File(writer_.name).c_str(), &before);
    EXPECT_EQ(FailureText([&] { writer_.write(0); }), "");
    stat(folder_.File(writer_.name).c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(Content(folder_.File(writer_.name)) != kOld);
    if (linked) {
      EXPECT_TRUE(Content(folder_.File("twin")) == Content(folder_.File(writer_.name)));
      std::filesystem::remove(folder_.File("twin"));
    }
    chmod(folder_.Dir().c_str(), 0755);
    EXPECT_EQ(FolderListing(folder_.Dir()), std::vector<std::string>{writer_.name});
  }
}

// In place, a full disk or the file-size limit refuses the longer content
// before a byte of the file changed.
TEST_P(FileFaults, InPlaceFailuresKeepTheFile) {
  ASSERT_EQ(link(folder_.File(writer_.name).c_str(), folder_.File("twin").c_str()), 0);
  WriteFaultHook = [](const std::string&) { return ENOSPC; };
  ExpectRefusedAndKept(writer_, folder_.Dir(), 200'000, "Disk full", {"twin"});
  WriteFaultHook = nullptr;

  SmallFileSizeLimit limit(5000);
  ExpectRefusedAndKept(writer_, folder_.Dir(), 100'000, "Disk full", {"twin"});
}

// 2026-12-15: another account's link in a sticky, world-writable folder
// was followed into the user's own file. Nothing is written, the link stays.
TEST_P(FileFaults, PlantedLink) {
  REQUIRE_ROOT();
  TempFolder victim;
  victim.Write("own", kOld);
  chmod(folder_.Dir().c_str(), 01777);
  std::filesystem::remove(folder_.File(writer_.name));
  ASSERT_EQ(symlink(victim.File("own").c_str(), folder_.File(writer_.name).c_str()), 0);
  ASSERT_EQ(lchown(folder_.File(writer_.name).c_str(), 12345, -1), 0);
  ExpectRefusedAndKept(writer_, folder_.Dir(), 0, "File access denied");
  EXPECT_EQ(victim.Read("own"), kOld);
}

TEST_P(FileFaults, MissingFolder) {
  ProgramDir = folder_.Dir() + "gone/";
  EXPECT_EQ(FailureText([&] { writer_.write(0); }), Message(writer_, ProgramDir, "Invalid filename"));
  EXPECT_FALSE(std::filesystem::exists(folder_.Dir() + "gone"));
}

// Injected: every write of this one file fails; other files are written.
TEST_P(FileFaults, DiskFullForThisFile) {
  static std::string target;
  target = folder_.Dir() + writer_.name;
  WriteFaultHook = [](const std::string& path) { return path == target ? ENOSPC : 0; };
  ExpectRefusedAndKept(writer_, folder_.Dir(), 0, "Disk full");
  for (const Writer& other : kWriters) {
    if (other.name == writer_.name) continue;
    EXPECT_EQ(FailureText([&] { other.write(0); }), "") << other.name;
  }
}

// Injected: the first buffer goes out, the second write fails.
TEST_P(FileFaults, DiskFullHalfWay) {
  if (writer_.bitmap) GTEST_SKIP() << "a BMP file goes out in one write; FileSizeLimit cuts it half way";
  static int writes;
  writes = 0;
  WriteFaultHook = [](const std::string&) { return ++writes >= 2 ? ENOSPC : 0; };
  ExpectRefusedAndKept(writer_, folder_.Dir(), 200'000, "Disk full");
  EXPECT_GE(writes, 2);
}

// Injected: the sync of the new content fails, as it does when the disk
// reports the delayed writes lost. It comes while the old file still holds
// its name and the new content lies whole in a temporary (one without a name
// yet where the system gives those, else one named beside it), and it fails
// the save.
TEST_P(FileFaults, SyncBeforeTheRename) {
  static std::string target;
  static std::vector<std::string> seen;  // at each sync: the target's content, and the folder
  target = folder_.Dir() + writer_.name;
  seen.clear();
  SyncFaultHook = [](const std::string& path) {
    if (path != target) return 0;
    seen.push_back(Content(target));
    seen.push_back(std::to_string(FolderListing(std::filesystem::path(target).parent_path().string() + "/").size()));
    return ENOSPC;
  };
  ExpectRefusedAndKept(writer_, folder_.Dir(), 0, "Disk full");
  ASSERT_EQ(seen.size(), 2u) << "one sync of the target";
  EXPECT_EQ(seen[0], kOld) << "synced after the rename";
  EXPECT_TRUE(seen[1] == "1" || seen[1] == "2") << "the old file, and at most the temporary beside it: " << seen[1];
}

// A real failing write, not injected: the file-size limit cuts the write
// short and then refuses it (EFBIG), as a full disk would.
TEST_P(FileFaults, FileSizeLimit) {
  SmallFileSizeLimit limit(5000);
  ExpectRefusedAndKept(writer_, folder_.Dir(), 100'000, "Disk full");
}

// A real full disk: a small tmpfs filled to the last byte; once space is
// given back, the same write succeeds.
TEST_P(FileFaults, RealFullDisk) {
  const std::string dir = folder_.Dir() + "disk/";
  std::filesystem::create_directory(dir);
  SmallDisk disk(dir, 2 << 20);  // room for the largest file, a true-colour BMP
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  std::ofstream(dir + writer_.name, std::ios::binary) << kOld;
  ASSERT_TRUE(disk.Fill());
  ExpectRefusedAndKept(writer_, dir, 0, "Disk full");
  disk.Free();
  EXPECT_EQ(FailureText([&] { writer_.write(0); }), "");
}

INSTANTIATE_TEST_SUITE_P(EveryFile, FileFaults, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

}  // namespace
}  // namespace skylarcs
