// Replacing a file on a shared machine: links planted by others, the owner
// and mode kept, files rewritten in place where they cannot be replaced,
// short temporary names and their clean-up, and whole backup copies.
//
// Several cases need root (CI runs as root): they change the owner of a file
// or a link to an account that does not exist.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/file_replacer.h"
#include "platform/io_error.h"
#include "platform/text_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

using testing::SmallDisk;
using testing::SmallFileSizeLimit;
using testing::TempFolder;

constexpr uid_t kOther = 12345;  // an account that is not the runner's
constexpr gid_t kOtherGroup = 23456;

std::string WriteText(const std::string& path, const std::string& line) {
  try {
    TextWriter writer(path);
    writer.WriteLine(line);
    writer.Commit();
  } catch (const EInOutError& e) {
    return e.what();
  }
  return "";
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

#define REQUIRE_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another account"

// 2026-12-15: another account's link named map.bmp in /tmp made the program
// overwrite the user's own 0600 file. A link is followed only where the
// system's protected-links rule would follow it.
TEST(FileReplacer, FollowsLinksOnlyAsTheProtectedLinksRuleWould) {
  REQUIRE_ROOT();
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
  };
  const uid_t me = ::geteuid();
  const Case cases[] = {
      {"another's link in a sticky world-writable folder", 01777, me, kOther, false},
      {"the user's own link there", 01777, me, me, true},
      {"a link of the folder's owner", 01777, kOther, kOther, true},
      {"a folder that is sticky only", 01755, me, kOther, true},
      {"a folder that is world-writable only", 0777, me, kOther, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder victim, shared;
    victim.Write("own.ini", "mine\r\n");
    chmod(victim.File("own.ini").c_str(), 0600);
    ASSERT_EQ(chmod(shared.Dir().c_str(), c.folderMode), 0);
    ASSERT_EQ(chown(shared.Dir().c_str(), c.folderOwner, -1), 0);
    const std::string link = shared.File("map.bmp");
    ASSERT_EQ(symlink(victim.File("own.ini").c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, -1), 0);
    EXPECT_EQ(WriteText(link, "new"), c.followed ? "" : "File access denied");
    EXPECT_EQ(victim.Read("own.ini"), c.followed ? "new\r\n" : "mine\r\n");
    EXPECT_EQ(Listing(shared.Dir()), std::vector<std::string>{"map.bmp"}) << "the link stays, nothing else";
    EXPECT_EQ(Listing(victim.Dir()), std::vector<std::string>{"own.ini"});
  }
}

TEST(FileReplacer, EveryLinkOfAChainIsChecked) {
  REQUIRE_ROOT();
  TempFolder victim, shared;
  victim.Write("own.ini", "mine\r\n");
  chmod(shared.Dir().c_str(), 01777);
  // Ours, pointing at another's link beside it.
  ASSERT_EQ(symlink(victim.File("own.ini").c_str(), shared.File("planted").c_str()), 0);
  ASSERT_EQ(lchown(shared.File("planted").c_str(), kOther, -1), 0);
  ASSERT_EQ(symlink("planted", shared.File("out.ini").c_str()), 0);
  EXPECT_EQ(WriteText(shared.File("out.ini"), "new"), "File access denied");
  EXPECT_EQ(victim.Read("own.ini"), "mine\r\n");
}

// 2026-12-16: another account's link `exports` in /tmp, pointing at the
// user's home folder, was followed for /tmp/exports/map.kml: the rule holds
// for every link of the path, its folders' as well as its last.
TEST(FileReplacer, FolderLinksAreFollowedOnlyAsTheProtectedLinksRuleWould) {
  REQUIRE_ROOT();
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t linkOwner;
    const char* path;  // below the shared folder
    bool followed;
  };
  const uid_t me = ::geteuid();
  const Case cases[] = {
      {"another's folder link in a sticky world-writable folder", 01777, kOther, "exports/map.kml", false},
      {"reached through the user's own link", 01777, kOther, "mine/exports/map.kml", false},
      {"and back out of it with ..", 01777, kOther, "exports/../shared.kml", false},
      {"the user's own folder link", 01777, me, "exports/map.kml", true},
      {"another's link in a folder that is sticky only", 01755, kOther, "exports/map.kml", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder home, shared;
    home.Write("map.kml", "mine\r\n");
    ASSERT_EQ(chmod(shared.Dir().c_str(), c.folderMode), 0);
    ASSERT_EQ(symlink(std::filesystem::path(home.File("map.kml")).parent_path().c_str(), shared.File("exports").c_str()), 0);
    ASSERT_EQ(lchown(shared.File("exports").c_str(), c.linkOwner, -1), 0);
    ASSERT_EQ(symlink(".", shared.File("mine").c_str()), 0);
    const std::vector<std::string> homeBefore = Listing(home.Dir());
    const std::vector<std::string> sharedBefore = Listing(shared.Dir());
    EXPECT_EQ(WriteText(shared.File(c.path), "new"), c.followed ? "" : "File access denied");
    if (!c.followed) {
      EXPECT_EQ(home.Read("map.kml"), "mine\r\n");
      EXPECT_EQ(Listing(home.Dir()), homeBefore);
      EXPECT_EQ(Listing(shared.Dir()), sharedBefore);
    } else {
      EXPECT_EQ(home.Read("map.kml"), "new\r\n");
    }
  }
}

// Links inside a path lead where the system takes them, ".." after a link
// included.
TEST(FileReplacer, FolderLinksLeadWhereTheSystemTakesThem) {
  TempFolder folder;
  std::filesystem::create_directories(folder.File("a/b/c"));
  ASSERT_EQ(symlink("b/c", folder.File("a/link").c_str()), 0);
  ASSERT_EQ(symlink("../link", folder.File("a/b/up").c_str()), 0);
  EXPECT_EQ(WriteText(folder.File("a/link/../x.ini"), "x"), "");
  EXPECT_EQ(folder.Read("a/b/x.ini"), "x\r\n");
  EXPECT_EQ(WriteText(folder.File("a/b/up/./y.ini"), "y"), "");
  EXPECT_EQ(folder.Read("a/b/c/y.ini"), "y\r\n");
  EXPECT_EQ(WriteText(folder.File("a/missing/../z.ini"), "z"), "Invalid filename");
}

// 2026-12-16: another account's leak.kml, mode 0666, in /tmp was written
// into. A file in a sticky, world-writable folder that neither the user nor
// the folder's owner owns is not written, as the system's protected-regular
// rule would refuse it.
TEST(FileReplacer, AnotherAccountsFileInASharedFolderIsNotWritten) {
  REQUIRE_ROOT();
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t fileOwner;
    bool written;
  };
  const uid_t me = ::geteuid();
  const Case cases[] = {
      {"another's file in a sticky world-writable folder", 01777, me, kOther, false},
      {"the user's own file there", 01777, me, me, true},
      {"a file of the folder's owner", 01777, kOther, kOther, true},
      {"a folder that is sticky only", 01755, me, kOther, true},
      {"a folder that is world-writable only", 0777, me, kOther, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder shared;
    ASSERT_EQ(chmod(shared.Dir().c_str(), c.folderMode), 0);
    ASSERT_EQ(chown(shared.Dir().c_str(), c.folderOwner, -1), 0);
    for (const char* name : {"leak.kml", "twin.kml"}) {
      if (std::string(name) == "twin.kml") ASSERT_EQ(link(shared.File("leak.kml").c_str(), shared.File(name).c_str()), 0);
      else shared.Write(name, "planted\r\n");
      ASSERT_EQ(chown(shared.File("leak.kml").c_str(), c.fileOwner, -1), 0);
      ASSERT_EQ(chmod(shared.File("leak.kml").c_str(), 0666), 0);
      SCOPED_TRACE(name);  // replaced, then rewritten in place through its second link
      EXPECT_EQ(WriteText(shared.File(name), "secret"), c.written ? "" : "File access denied");
      EXPECT_EQ(shared.Read(name), c.written ? "secret\r\n" : "planted\r\n");
      if (c.written) shared.Write(name, "planted\r\n");
    }
  }
}

TEST(FileReplacer, ALinkLoopIsAnInvalidName) {
  TempFolder folder;
  ASSERT_EQ(symlink("b", folder.File("a").c_str()), 0);
  ASSERT_EQ(symlink("a", folder.File("b").c_str()), 0);
  EXPECT_EQ(WriteText(folder.File("a"), "x"), "Invalid filename");
}

// 2026-12-15: root replacing a user's file made it root's, and the user's
// next start could not write it.
TEST(FileReplacer, KeepsOwnerGroupAndModeWithoutSetId) {
  REQUIRE_ROOT();
  TempFolder folder;
  folder.Write("out.ini", "old\r\n");
  const std::string path = folder.File("out.ini");
  ASSERT_EQ(chown(path.c_str(), kOther, kOtherGroup), 0);
  ASSERT_EQ(chmod(path.c_str(), 06751), 0);
  const ino_t before = StatOf(path).st_ino;
  EXPECT_EQ(WriteText(path, "new"), "");
  const struct stat st = StatOf(path);
  EXPECT_NE(st.st_ino, before) << "replaced, not rewritten";
  EXPECT_EQ(st.st_uid, kOther);
  EXPECT_EQ(st.st_gid, kOtherGroup);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(folder.Read("out.ini"), "new\r\n");
}

// Where replacing is not possible or would cut a link, the file is written
// in place: the same file, its other names and its owner kept, and, as when
// it is replaced, set-user-ID and set-group-ID dropped (root's writes keep
// them otherwise).
TEST(FileReplacer, RewritesInPlace) {
  const auto readOnlyFolder = [](const TempFolder& f) { chmod(f.Dir().c_str(), 0555); };
  const auto hardLink = [](const TempFolder& f) {
    ASSERT_EQ(link(f.File("out.ini").c_str(), f.File("twin").c_str()), 0);
  };
  struct Case {
    const char* name;
    std::function<void(const TempFolder&)> setUp;
    mode_t mode;
    mode_t expected;
  };
  const Case cases[] = {
      {"a read-only folder", readOnlyFolder, 0640, 0640},
      {"a file with another hard link", hardLink, 0640, 0640},
      {"a set-user-ID file with another hard link", hardLink, 04755, 0755},
      {"a set-group-ID file in a read-only folder", readOnlyFolder, 02755, 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write("out.ini", "a much longer previous content\r\n");
    chmod(folder.File("out.ini").c_str(), c.mode);
    c.setUp(folder);
    const ino_t before = StatOf(folder.File("out.ini")).st_ino;
    EXPECT_EQ(WriteText(folder.File("out.ini"), "new"), "");
    EXPECT_EQ(folder.Read("out.ini"), "new\r\n") << "emptied first";
    const struct stat st = StatOf(folder.File("out.ini"));
    EXPECT_EQ(st.st_ino, before);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    if (st.st_nlink > 1) {
      EXPECT_EQ(folder.Read("twin"), "new\r\n");
      EXPECT_EQ(StatOf(folder.File("twin")).st_mode & 07777, c.expected);
    }
    chmod(folder.Dir().c_str(), 0755);
    EXPECT_EQ(Listing(folder.Dir()).size(), st.st_nlink) << "no temporary file";
  }
}

TEST(FileReplacer, InPlaceRefusals) {
  TempFolder folder;
  folder.Write("ro.ini", "old\r\n");
  chmod(folder.File("ro.ini").c_str(), 0444);
  chmod(folder.Dir().c_str(), 0555);
  EXPECT_EQ(WriteText(folder.File("ro.ini"), "new"), "File access denied") << "a read-only file there";
  EXPECT_EQ(WriteText(folder.File("new.ini"), "new"), "File access denied") << "no file to rewrite";
  chmod(folder.Dir().c_str(), 0755);
  EXPECT_EQ(folder.Read("ro.ini"), "old\r\n");
  EXPECT_EQ(Listing(folder.Dir()), std::vector<std::string>{"ro.ini"});
}

// Room for the longer content is taken before a byte changes: a full disk
// refuses the write and leaves the file whole, also in place.
TEST(FileReplacer, InPlaceOnAFullDiskKeepsTheFile) {
  TempFolder folder;
  const std::string dir = folder.Dir() + "disk/";
  std::filesystem::create_directory(dir);
  SmallDisk disk(dir, 256 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  std::ofstream(dir + "out.ini", std::ios::binary) << "old\r\n";
  ASSERT_EQ(link((dir + "out.ini").c_str(), (dir + "twin").c_str()), 0);
  ASSERT_TRUE(disk.Fill());
  EXPECT_EQ(WriteText(dir + "out.ini", std::string(100'000, 'n')), "Disk full");
  std::ifstream in(dir + "out.ini", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old\r\n");
  disk.Free();
  EXPECT_EQ(WriteText(dir + "out.ini", std::string(100'000, 'n')), "");
  EXPECT_EQ(StatOf(dir + "twin").st_size, 100'002);
}

// The whole of a file, holes read as zeros.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `content` as the whole of `path` through FileReplacer: "" or the
// failure's text.
std::string Replace(const std::string& path, const std::string& content) {
  try {
    FileReplacer file(path);
    file.Write(content.data(), content.size());
    file.Commit();
  } catch (const EInOutError& e) {
    return e.what();
  }
  return "";
}

// 2026-12-16: in place, room was taken only for a longer content, so a
// content no longer than the old one ran out of disk half way and left the
// file part new, part old. A sparse old file takes almost no room, its new
// content all of it: the whole new length is reserved before a byte changes.
TEST(FileReplacer, InPlaceReservesTheWholeNewLength) {
  constexpr std::size_t kOldSize = 1 << 20;
  struct Case {
    std::size_t newSize;
    const char* expected;
  };
  const Case cases[] = {
      {kOldSize, "Disk full"},       // as long as the old file
      {kOldSize / 2, "Disk full"},   // shorter, still more than the disk has
      {kOldSize * 2, "Disk full"},   // longer
      {100'000, ""},                 // fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newSize);
    TempFolder folder;
    const std::string dir = folder.Dir() + "disk/";
    std::filesystem::create_directory(dir);
    SmallDisk disk(dir, 200 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    {
      // Old bytes at both ends, a hole between.
      std::ofstream out(dir + "out.dat", std::ios::binary);
      out << "old head";
      out.seekp(kOldSize - 8);
      out << "old tail";
    }
    ASSERT_EQ(StatOf(dir + "out.dat").st_size, static_cast<off_t>(kOldSize));
    ASSERT_EQ(link((dir + "out.dat").c_str(), (dir + "twin").c_str()), 0);
    const std::string before = Bytes(dir + "out.dat");
    const std::string content(c.newSize, 'n');
    EXPECT_EQ(Replace(dir + "out.dat", content), c.expected);
    const std::string after = Bytes(dir + "out.dat");
    EXPECT_TRUE(after == (*c.expected ? before : content)) << "the file whole, old or new";
    EXPECT_TRUE(Bytes(dir + "twin") == after);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"out.dat", "twin"})) << "nothing left beside it";
  }
}

// The file-size limit (`ulimit -f`) below the new length refuses an in-place
// rewrite before a byte changes, whatever the old length.
TEST(FileReplacer, InPlaceChecksTheFileSizeLimitFirst) {
  constexpr std::size_t kLimit = 1000 * 1024;  // ulimit -f 1000
  struct Case {
    std::size_t oldSize;
    std::size_t newSize;
  };
  const Case cases[] = {
      {3 << 20, 3 << 20},  // as long as the old file
      {3 << 20, 2 << 20},  // shorter
      {3 << 20, 4 << 20},  // longer
      {1000, kLimit + 1},  // a small file, one byte too many
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.oldSize) + " -> " + std::to_string(c.newSize));
    TempFolder folder;
    std::string old(c.oldSize, '\0');
    for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>('a' + i % 26);
    folder.Write("out.dat", old);
    ASSERT_EQ(link(folder.File("out.dat").c_str(), folder.File("twin").c_str()), 0);
    const std::string content(c.newSize, 'n');
    {
      SmallFileSizeLimit limit(kLimit);
      EXPECT_EQ(Replace(folder.File("out.dat"), content), "Disk full");
    }
    EXPECT_TRUE(folder.Read("out.dat") == old) << "the file as it was";
    EXPECT_TRUE(folder.Read("twin") == old);
    EXPECT_EQ(Listing(folder.Dir()), (std::vector<std::string>{"out.dat", "twin"}));
  }
}

// A file system that reserves no room (ramfs) cannot promise a rewrite in
// place: the old content goes to <name>.bak first, and where no backup can
// be made beside it the rewrite is refused with the file as it was.
TEST(FileReplacer, InPlaceWithoutReservedRoomKeepsABackup) {
  const auto hardLink = [](const std::string& dir) {
    ASSERT_EQ(link((dir + "out.dat").c_str(), (dir + "twin").c_str()), 0);
  };
  const auto readOnlyFolder = [](const std::string& dir) { chmod(dir.c_str(), 0555); };
  struct Case {
    const char* name;
    std::function<void(const std::string&)> setUp;
    const char* expected;
  };
  const Case cases[] = {
      {"a file with another hard link", hardLink, ""},
      {"a read-only folder", readOnlyFolder, "File access denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string dir = folder.Dir() + "ram/";
    std::filesystem::create_directory(dir);
    if (::mount("ramfs", dir.c_str(), "ramfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
      GTEST_SKIP() << "cannot mount a ramfs (needs root with the right to mount): " << std::strerror(errno);
    struct Unmount {
      std::string dir;
      ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
    } unmount{dir};
    const std::string old = "old content\r\n";
    std::ofstream(dir + "out.dat", std::ios::binary) << old;
    c.setUp(dir);
    const std::string content(100'000, 'n');
    EXPECT_EQ(Replace(dir + "out.dat", content), c.expected);
    chmod(dir.c_str(), 0755);
    if (*c.expected) {
      EXPECT_EQ(Bytes(dir + "out.dat"), old);
      EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.dat"});
    } else {
      EXPECT_TRUE(Bytes(dir + "out.dat") == content);
      EXPECT_TRUE(Bytes(dir + "twin") == content);
      EXPECT_EQ(Bytes(dir + "out.dat.bak"), old);
    }
  }
}

// 2026-12-15: a File, Save name of 249 to 255 bytes failed, as the temporary
// file's name was the target's and seven characters more.
TEST(FileReplacer, NamesOfEveryAllowedLength) {
  TempFolder folder;
  for (std::size_t length : {1u, 200u, 249u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    EXPECT_EQ(WriteText(folder.File(name), "x"), "");
    EXPECT_EQ(folder.Read(name), "x\r\n");
    EXPECT_EQ(WriteText(folder.File(name), "y"), "") << "replacing it";
    std::filesystem::remove(folder.File(name));
  }
  EXPECT_EQ(WriteText(folder.File(std::string(256, 'n')), "x"), "Invalid filename");
  EXPECT_TRUE(Listing(folder.Dir()).empty());
}

// Dates a file `seconds` back, as a run killed that long ago left it.
void Age(const std::string& path, int seconds) {
  const timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// What a killed run left behind goes at the next start; a writer at work, a
// temporary younger than a minute and every other file stay.
TEST(FileReplacer, RemovesOnlyStaleTemporariesOfItsOwn) {
  TempFolder folder;
  const std::vector<std::string> stale = {".~skylarcs-a1B2c3.tmp", ".~skylarcs-XXXXXX.tmp"};
  const std::vector<std::string> others = {".~skylarcs-abc.tmp", "~skylarcs-a1B2c3.tmp", ".~skylarcs-a1B2c3.tmpx",
                                           ".~skylarcs-a1_2c3.tmp", ".skylarcs-notes1.tmp", "plotlines.ini",
                                           "map.bmp.a1B2c3"};
  for (const std::string& name : stale) folder.Write(name, "half");
  for (const std::string& name : others) folder.Write(name, "keep");
  std::filesystem::create_directory(folder.File(".~skylarcs-folder.tmp"));
  ASSERT_EQ(symlink("plotlines.ini", folder.File(".~skylarcs-linked.tmp").c_str()), 0);
  if (::geteuid() == 0) {
    folder.Write(".~skylarcs-others.tmp", "theirs");
    ASSERT_EQ(chown(folder.File(".~skylarcs-others.tmp").c_str(), kOther, -1), 0);
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder.Dir())) Age(entry.path(), 61);
  folder.Write(".~skylarcs-young1.tmp", "being written");  // by a writer between creating and locking it
  Age(folder.File(".~skylarcs-young1.tmp"), 50);
  FileReplacer busy(folder.File("busy.ini"));  // its temporary file is at work
  busy.Write("x", 1);
  const std::vector<std::string> before = Listing(folder.Dir());

  RemoveStaleTemporaries(folder.Dir());

  std::vector<std::string> expected;
  for (const std::string& name : before)
    if (std::find(stale.begin(), stale.end(), name) == stale.end()) expected.push_back(name);
  EXPECT_EQ(Listing(folder.Dir()), expected);
  EXPECT_EQ(expected.size(), before.size() - stale.size());
  busy.Commit();
  EXPECT_EQ(folder.Read("busy.ini"), "x");
}

// Saves a file `count` times while another process runs a clean-up that
// ignores the temporaries' age in a loop beside it; the number of saves that
// failed.
int SavesFailedBesideACleanUp(const TempFolder& folder, int count) {
  const pid_t cleaner = ::fork();
  if (cleaner < 0) return count;
  if (cleaner == 0) {
    for (;;) RemoveStaleTemporaries(folder.Dir(), std::chrono::seconds(0));
  }
  int failed = 0;
  for (int save = 0; save < count; ++save) {
    try {
      SaveWholeFile(folder.File("stations.ini"), "ALPHA  51.5  -0.1\r\n");
    } catch (const Exception&) {
      ++failed;
    }
  }
  ::kill(cleaner, SIGKILL);
  ::waitpid(cleaner, nullptr, 0);
  return failed;
}

// 2026-12-16: one instance's start-up clean-up removed another's temporary
// between its creation and its lock, or between the lock's release and the
// rename: 54 of 19,449 saves failed. The lock is held from before the
// temporary has its name until it has the target's.
TEST(FileReplacer, CleanUpBesideAWriterTakesNoLiveTemporary) {
  TempFolder folder;
  EXPECT_EQ(SavesFailedBesideACleanUp(folder, 300), 0);
  EXPECT_EQ(Listing(folder.Dir()), std::vector<std::string>{"stations.ini"});
}

// Runs `body` in a child process with /proc hidden (so that temporaries
// have names) and returns its wait status; -1 where /proc cannot be hidden.
int StatusOfChildWithoutProc(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0)
      ::_exit(200);
    body();
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 200 ? -1 : status;
}

// Without a nameless temporary (no /proc to name it through, or a file
// system without O_TMPFILE) the temporary has a name from the start: one of
// the clean-up's pattern, locked while the writer is at work. (The moment
// between its creation and its lock is left to the clean-up's minute.)
TEST(FileReplacer, NamedTemporariesAreLockedToo) {
  REQUIRE_ROOT();
  TempFolder folder;
  const int status = StatusOfChildWithoutProc([&] {
    FileReplacer busy(folder.File("busy.ini"));
    busy.Write("x", 1);
    const std::vector<std::string> names = Listing(folder.Dir());
    if (names.size() != 1 || !names[0].starts_with(".~skylarcs-") || !names[0].ends_with(".tmp") ||
        names[0].size() != 21)
      ::_exit(201);
    RemoveStaleTemporaries(folder.Dir(), std::chrono::seconds(0));
    if (Listing(folder.Dir()) != names) ::_exit(202);
    busy.Commit();
  });
  if (status == -1) GTEST_SKIP() << "cannot hide /proc in a mount namespace of its own";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 201) << "no temporary of the clean-up's pattern while writing";
  EXPECT_NE(WEXITSTATUS(status), 202) << "a clean-up removed the temporary of a writer at work";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Listing(folder.Dir()), std::vector<std::string>{"busy.ini"});
}

// 2026-12-16: skylarcs-batch ended by a termination signal while writing
// left its temporary files behind. They go, and the run ends with 128 + the
// signal's number.
TEST(EndAtOnceOnTerminationSignals, RemoveTheTemporariesAtWork) {
  REQUIRE_ROOT();
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempFolder folder;
    folder.Write("map.kml", "old");
    const int status = StatusOfChildWithoutProc([&] {
      EndAtOnceOnTerminationSignals();
      FileReplacer kml(folder.File("map.kml")), geojson(folder.File("map.geojson"));
      kml.Write("new", 3);
      geojson.Write("new", 3);
      if (Listing(folder.Dir()).size() != 3) ::_exit(201);
      ::raise(signal);
    });
    if (status == -1) GTEST_SKIP() << "cannot hide /proc in a mount namespace of its own";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_EQ(Listing(folder.Dir()), std::vector<std::string>{"map.kml"});
    EXPECT_EQ(folder.Read("map.kml"), "old");
  }
}

// 2026-12-16: skylarcs-batch was killed by SIGXFSZ (status 153) with its
// temporary left. Past the limit a write fails instead, and is reported.
TEST(EndAtOnceOnTerminationSignals, AWritePastTheFileSizeLimitFails) {
  TempFolder folder;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    EndAtOnceOnTerminationSignals();
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      SaveWholeFile(folder.File("map.geojson"), std::string(100'000, 'x'));
    } catch (const ECreateError&) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the write past the limit did not fail";
  EXPECT_TRUE(Listing(folder.Dir()).empty());
}

TEST(CopyToBackup, CopiesWholeAndKeepsHoles) {
  TempFolder folder;
  const std::string path = folder.File("big.ini");
  {
    std::ofstream out(path, std::ios::binary);
    out << "head\r\n";
    out.seekp(1LL << 30);  // a gigabyte of hole
    out << "tail\r\n";
  }
  truncate(path.c_str(), (1LL << 30) + (64 << 20));  // and a hole at the end
  folder.Write("big.ini.bak", "an older backup");
  CopyToBackup(path);
  const struct stat original = StatOf(path), copy = StatOf(path + ".bak");
  EXPECT_EQ(copy.st_size, original.st_size);
  EXPECT_LT(copy.st_blocks, 1024) << "holes written as data";
  std::ifstream in(path + ".bak", std::ios::binary);
  std::string head(6, '\0'), tail(6, '\0');
  in.read(head.data(), 6);
  in.seekg(1LL << 30);
  in.read(tail.data(), 6);
  EXPECT_EQ(head, "head\r\n");
  EXPECT_EQ(tail, "tail\r\n");
}

TEST(CopyToBackup, NothingToCopyAndFailures) {
  TempFolder folder;
  CopyToBackup(folder.File("missing.ini"));
  folder.Write("empty.ini", "");
  CopyToBackup(folder.File("empty.ini"));
  EXPECT_EQ(Listing(folder.Dir()), std::vector<std::string>{"empty.ini"});

  ASSERT_EQ(mkfifo(folder.File("fifo.ini").c_str(), 0644), 0);
  EXPECT_THROW(CopyToBackup(folder.File("fifo.ini")), EInOutError);
  folder.Write("data.ini", "data");
  chmod(folder.Dir().c_str(), 0555);
  try {
    CopyToBackup(folder.File("data.ini"));
    ADD_FAILURE() << "a backup into a read-only folder";
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "File access denied");
  }
  chmod(folder.Dir().c_str(), 0755);
  EXPECT_EQ(Listing(folder.Dir()), (std::vector<std::string>{"data.ini", "empty.ini", "fifo.ini"}));
}

TEST(FileReplacer, NewFileModeIsMaskedByTheUmask) {
  TempFolder folder;
  const struct {
    mode_t umask, mode;
  } cases[] = {{022, 0644}, {0, 0666}, {077, 0600}};
  for (const auto& c : cases) {
    const std::string path = folder.File("new" + std::to_string(c.umask) + ".ini");
    const mode_t old = ::umask(c.umask);
    const std::string failure = WriteText(path, "x");
    ::umask(old);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(StatOf(path).st_mode & 07777, c.mode) << "umask " << std::oct << c.umask;
  }
}

TEST(CopyToBackup, AnotherLinkToTheBackupKeepsTheOldBackup) {
  TempFolder folder;
  folder.Write("data.ini", "new data");
  folder.Write("data.ini.bak", "old backup");
  ASSERT_EQ(link(folder.File("data.ini.bak").c_str(), folder.File("twin").c_str()), 0);
  CopyToBackup(folder.File("data.ini"));
  EXPECT_EQ(folder.Read("data.ini.bak"), "new data");
  EXPECT_EQ(folder.Read("twin"), "old backup");
}

TEST(IoErrorFromErrno, ReadOnlyFileSystemAndQuota) {
  const struct {
    int err;
    const char* text;
  } cases[] = {{EROFS, "File access denied"}, {EDQUOT, "Disk full"}};
  for (const auto& c : cases) {
    for (const bool writing : {false, true}) {
      EXPECT_STREQ(IoErrorFromErrno(c.err, writing).what(), c.text) << c.err << " writing " << writing;
    }
  }
}

}  // namespace
}  // namespace skylarcs
