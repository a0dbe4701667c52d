#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/file_replacer.h"
#include "platform/io_error.h"
#include "platform/record_file.h"
#include "tests/support/failure_text.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

using testing::FailureText;
using testing::TempFolder;

std::vector<std::string> ReadLines(const std::string& path, int count, std::size_t limit) {
  TextReader reader(path);
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(reader.ReadLine(limit));
  return lines;
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::size_t limit;
  std::vector<std::string> lines;  // then empty lines past the end
};

TEST(TextReader, LineConventions) {
  const LineCase cases[] = {
      {"CR LF ends a line", "one\r\ntwo\r\n", 80, {"one", "two", ""}},
      {"CR alone ends a line", "one\rtwo", 80, {"one", "two", ""}},
      {"LF alone ends a line", "one\ntwo\n", 80, {"one", "two", ""}},
      {"LF CR is two line ends", "a\n\rb", 80, {"a", "", "b"}},
      {"CR, LF and CR LF mixed", "a\rb\nc\r\nd\n\ne", 80, {"a", "b", "c", "d", "", "e", ""}},
      {"0x1A ends the file", "one\r\ntw\x1Ao\r\nthree\r\n", 80, {"one", "tw", "", ""}},
      {"rest of a long line skipped", "abcdefgh\r\nxy\r\n", 3, {"abc", "xy", ""}},
      {"empty lines", "\r\n\r\nx", 80, {"", "", "x", ""}},
      {"8-bit bytes kept", "\xE9t\xE9\r\n", 80, {"\xE9t\xE9"}},
      {"empty file", "", 80, {"", ""}},
  };
  TempFolder folder;
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write("t.txt", c.bytes);
    EXPECT_EQ(ReadLines(folder.File("t.txt"), static_cast<int>(c.lines.size()), c.limit), c.lines);
  }
}

// 2026-12-16: a stations.ini saved by a Linux editor (LF only) read as one
// line, and was written back at the end as one station.
TEST(TextReader, LfFileReadsLineByLine) {
  TempFolder folder;
  folder.Write("t.txt", "alpha 51.5 -0.1\nbravo 40 10\n");
  TextReader reader(folder.File("t.txt"));
  EXPECT_EQ(reader.ReadLine(80), "alpha 51.5 -0.1");
  EXPECT_FALSE(reader.Eof());
  EXPECT_EQ(reader.ReadLine(80), "bravo 40 10");
  EXPECT_TRUE(reader.Eof()) << "the last LF ends the last line, not a new one";
}

// What HeldWhole says after the whole file is read with ReadLine: whether the
// lines returned hold every byte of the file's text.
TEST(TextReader, HeldWholeTellsWhetherTheLinesHoldTheFile) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t limit;
    bool whole;
  };
  const Case cases[] = {
      {"plain lines", "abc\r\nde\nf\r", 3, true},
      {"a line of exactly the limit", "abc\r\n", 3, true},
      {"a line cut at its limit", "abcd\r\nx\r\n", 3, false},
      {"a last line cut, without its end", "x\r\nabcd", 3, false},
      {"a NUL byte", std::string("a\0b\r\n", 5), 80, false},
      {"a NUL byte past the limit", std::string("abc\0\r\n", 6), 3, false},
      {"0x1A as the last byte", "abc\r\n\x1A", 80, true},
      {"bytes after 0x1A", "abc\r\n\x1Amore\r\n", 80, false},
      {"empty file", "", 80, true},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write("t.txt", c.bytes);
    TextReader reader(folder.File("t.txt"));
    while (!reader.Eof()) reader.ReadLine(c.limit);
    EXPECT_EQ(reader.HeldWhole(), c.whole);
  }
  folder.Write("t.txt", "abcd\r\n");
  TextReader reader(folder.File("t.txt"));
  std::string line;
  EXPECT_FALSE(reader.ReadWholeLine(line, 3));
  EXPECT_FALSE(reader.HeldWhole()) << "a line too long for ReadWholeLine";
}

// Bytes after 0x1A are found even when they start a new buffer.
TEST(TextReader, BytesAfterEndOfFileByteInTheNextBuffer) {
  TempFolder folder;
  std::string file(64 * 1024 - 1, 'x');
  folder.Write("t.txt", file + "\x1A" + "more");
  TextReader reader(folder.File("t.txt"));
  EXPECT_EQ(reader.ReadLine(file.size()), file);
  EXPECT_TRUE(reader.Eof());
  EXPECT_FALSE(reader.HeldWhole());
}

TEST(TextReader, EofAtEndAndAtEndOfFileByte) {
  TempFolder folder;
  folder.Write("t.txt", "a\r\n\x1A" "b");
  TextReader reader(folder.File("t.txt"));
  EXPECT_FALSE(reader.Eof());
  EXPECT_EQ(reader.ReadLine(80), "a");
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(reader.ReadLine(80), "");
}

TEST(TextReader, LongLineIsSkippedWithoutHoldingIt) {
  TempFolder folder;
  folder.Write("t.txt", std::string(3'000'000, 'x') + "\r\nnext");
  TextReader reader(folder.File("t.txt"));
  EXPECT_EQ(reader.ReadLine(40), std::string(40, 'x'));
  EXPECT_EQ(reader.ReadLine(40), "next");
}

TEST(TextReader, OpenFailures) {
  TempFolder folder;
  EXPECT_EQ(FailureText<EInOutError>([&] { TextReader r(folder.File("missing.ini")); }), "File not found");
  // The reporter's text names the file; the failure's own stays the platform's.
  try {
    TextReader r(folder.File("missing.ini"));
    ADD_FAILURE() << "opened";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.FileName, folder.File("missing.ini"));
    EXPECT_EQ(skylarcs::FailureMessage(e), "File not found: " + folder.File("missing.ini"));
  }
  EXPECT_EQ(skylarcs::FailureMessage(EInOutError(ioAccessDenied)), "File access denied");
  EXPECT_EQ(FailureText<EInOutError>([&] { TextReader r(folder.Dir()); }), "File access denied");
}

// 2026-12-15: a FIFO in place of a data file blocked the start for ever in
// open(), and a file linked to /dev/zero was read without end.
TEST(Readers, ReadOnlyRegularFiles) {
  TempFolder folder;
  ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", folder.File("zero").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", folder.File("null").c_str()), 0);
  for (const char* name : {"fifo", "zero", "null", ""}) {
    SCOPED_TRACE(name);
    const std::string path = folder.File(name);
    EXPECT_EQ(FailureText<EInOutError>([&] { TextReader r(path); }), "File access denied");
    EXPECT_EQ(FailureText<EInOutError>([&] { RecordFile r(path); }), "File access denied");
  }
  EXPECT_EQ(FailureText<EInOutError>([&] { RecordFile r(folder.File("missing")); }), "File not found");
}

TEST(TextReader, ReadWholeLineStopsAtItsLimit) {
  TempFolder folder;
  folder.Write("t.txt", "abc\r\nabcd\r\nlast");
  TextReader reader(folder.File("t.txt"));
  std::string line;
  EXPECT_TRUE(reader.ReadWholeLine(line, 3));
  EXPECT_EQ(line, "abc");
  EXPECT_FALSE(reader.ReadWholeLine(line, 3)) << "four characters";
  reader.ReadLine(80);
  EXPECT_TRUE(reader.ReadWholeLine(line, 4));
  EXPECT_EQ(line, "last");
}

TEST(TextReader, RemainingLinesUpToALimit) {
  struct Case {
    const char* name;
    std::string rest;
    std::size_t limit;
    bool whole;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"all fit", "ab\r\ncd\r\n", 8, true, {"ab", "cd"}},
      {"a last line without its end counts one", "ab\r\ncd", 8, true, {"ab", "cd"}},
      {"the next line does not fit", "ab\r\ncd\r\n", 7, false, {"ab"}},
      {"one long line", std::string(100, 'x'), 50, false, {}},
      {"nothing left", "", 0, true, {}},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write("t.txt", "first\r\n" + c.rest);
    TextReader reader(folder.File("t.txt"));
    reader.ReadLine(80);
    std::vector<std::string> lines;
    EXPECT_EQ(ReadRemainingLines(reader, lines, c.limit), c.whole);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(TextReader, ReadFaultIsAnIoError) {
  TempFolder folder;
  folder.Write("t.txt", "one\r\n");
  ReadFaultHook = [](const std::string&) { return EIO; };
  EXPECT_EQ(FailureText<EInOutError>([&] { ReadLines(folder.File("t.txt"), 1, 80); }), "I/O error 5");
  ReadFaultHook = nullptr;
}

TEST(TextWriter, WritesCrLfLines) {
  TempFolder folder;
  TextWriter writer(folder.File("out.ini"));
  writer.WriteLine("138.500");
  writer.WriteLine("");
  writer.WriteLine("full");
  writer.Commit();
  EXPECT_EQ(folder.Read("out.ini"), "138.500\r\n\r\nfull\r\n");
}

TEST(TextWriter, ReplacesOnlyOnCommit) {
  TempFolder folder;
  folder.Write("out.ini", "old\r\n");
  {
    TextWriter writer(folder.File("out.ini"));
    writer.WriteLine("new");
  }
  EXPECT_EQ(folder.Read("out.ini"), "old\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Dir()), {}), 1) << "temporary file left";
}

TEST(TextWriter, ReadOnlyFileIsRefusedAndKept) {
  TempFolder folder;
  folder.Write("out.ini", "old\r\n");
  chmod(folder.File("out.ini").c_str(), 0444);
  EXPECT_EQ(FailureText<EInOutError>([&] {
              TextWriter writer(folder.File("out.ini"));
              writer.WriteLine("new");
              writer.Commit();
            }),
            "File access denied");
  EXPECT_EQ(folder.Read("out.ini"), "old\r\n");
}

TEST(TextWriter, MissingFolderIsAnInvalidName) {
  TempFolder folder;
  EXPECT_EQ(FailureText<EInOutError>([&] { TextWriter writer(folder.File("gone/out.ini")); }), "Invalid filename");
}

TEST(TextWriter, FailedWriteLeavesThePreviousFileWhole) {
  TempFolder folder;
  folder.Write("out.ini", "previous\r\ncontent\r\n");
  WriteFaultHook = [](const std::string&) { return ENOSPC; };
  std::string text = FailureText<EInOutError>([&] {
    TextWriter writer(folder.File("out.ini"));
    writer.WriteLine("new");
    writer.Commit();
  });
  WriteFaultHook = nullptr;
  EXPECT_EQ(text, "Disk full");
  EXPECT_EQ(folder.Read("out.ini"), "previous\r\ncontent\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Dir()), {}), 1) << "temporary file left";
}

TEST(TextWriter, ReplacesOnlyRegularFiles) {
  // 2026-12-15: a settings file linked to a device was renamed over it.
  TempFolder folder;
  ASSERT_EQ(symlink("/dev/null", folder.File("out.ini").c_str()), 0);
  EXPECT_EQ(FailureText<EInOutError>([&] {
              TextWriter writer(folder.File("out.ini"));
              writer.WriteLine("new");
              writer.Commit();
            }),
            "File access denied");
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(TextWriter, FollowsALinkToARegularFile) {
  TempFolder folder;
  folder.Write("real.ini", "old\r\n");
  ASSERT_EQ(symlink(folder.File("real.ini").c_str(), folder.File("out.ini").c_str()), 0);
  TextWriter writer(folder.File("out.ini"));
  writer.WriteLine("new");
  writer.Commit();
  EXPECT_EQ(folder.Read("real.ini"), "new\r\n");
  struct stat st {};
  ASSERT_EQ(lstat(folder.File("out.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
}

TEST(TextWriter, KeepsThePermissionsOfTheFileItReplaces) {
  TempFolder folder;
  folder.Write("out.ini", "old\r\n");
  chmod(folder.File("out.ini").c_str(), 0640);
  TextWriter writer(folder.File("out.ini"));
  writer.WriteLine("new");
  writer.Commit();
  struct stat st {};
  ASSERT_EQ(stat(folder.File("out.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// ReadLineInto reads what ReadLine reads, line for line, and says the same
// of the whole: line ends of every kind, NUL bytes, a 0x1A, lines cut at
// their limit, and lines across the reader's 64 KB blocks.
TEST(TextReader, ReadLineIntoReadsAsReadLine) {
  using namespace std::string_literals;
  const std::string block(64 * 1024 - 3, 'x');
  const std::string texts[] = {
      "a\r\nb\nc\rd",       "\r\n\r\n",   "a\n\rb",        "one\0two\r\nthree"s, "end\x1A",
      "end\x1Amore",         "long line here\r\nshort", "", "x",  block + "\r\n" + block + "ab\rcd",
      block + "12\r" + "\n" + "next", block + "\x1A" + "after", std::string(200000, 'y') + "\nz",
  };
  TempFolder folder;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size() > 40 ? text.substr(0, 10) + "..." : text);
    folder.Write("t.txt", text);
    for (std::size_t limit : {std::size_t{5}, std::size_t{70000}}) {
      TextReader slow(folder.File("t.txt")), quick(folder.File("t.txt"));
      std::string line;
      while (!slow.Eof()) {
        ASSERT_FALSE(quick.Eof());
        quick.ReadLineInto(line, limit);
        ASSERT_EQ(line, slow.ReadLine(limit));
      }
      EXPECT_TRUE(quick.Eof());
      EXPECT_EQ(quick.HeldWhole(), slow.HeldWhole());
    }
  }
}

TEST(IoErrorText, KnownAndOtherCodes) {
  EXPECT_EQ(IoErrorText(ioReadBeyondEnd), "Read beyond end of file");
  EXPECT_EQ(IoErrorText(ioInvalidInput), "Invalid numeric input");
  EXPECT_STREQ(IoErrorFromErrno(EIO, false).what(), "I/O error 5");
  EXPECT_STREQ(IoErrorFromErrno(EMFILE, false).what(), "Too many open files");
}

}  // namespace
}  // namespace skylarcs
