// The text-file reader against a plain model of the conventions, and the
// writer's round trip.
//
// Input: one byte that picks the line limit, then the file's bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/io_error.h"
#include "platform/text_file.h"

namespace skylarcs::fuzzing {
namespace {

// Reads the file as the program does: lines up to the end, then two more,
// which must be empty.
void CheckReader(const std::string& path, std::size_t limit, const std::vector<std::string>& expected) {
  TextReader reader(path);
  for (std::size_t k = 0; k < expected.size(); ++k) {
    Check(!reader.Eof(), "end of file before line " + std::to_string(k + 1));
    Check(reader.ReadLine(limit) == expected[k], "line " + std::to_string(k + 1) + " differs");
  }
  Check(reader.Eof(), "no end of file after the last line");
  Check(reader.ReadLine(limit).empty() && reader.ReadLine(limit).empty(), "text past the end");
  reader.Close();
  Check(reader.Eof() && reader.ReadLine(limit).empty(), "text after closing");
}

}  // namespace
}  // namespace skylarcs::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skylarcs;
  using namespace skylarcs::fuzzing;
  InputReader input(data, size);
  static constexpr std::size_t kLimits[] = {40, 80, 255, 0, 1, 3};
  const std::size_t limit = kLimits[input.Byte() % std::size(kLimits)];
  const std::string_view file = input.Rest();

  const std::string path = FuzzFile("t.txt");
  WriteFuzzFile("t.txt", file);
  const std::vector<std::string> cut = ModelLines(file, limit);
  {
    TextReader reader(path);
    for (std::size_t k = 0; k < cut.size(); ++k) reader.ReadLine(limit);
    Check(reader.Eof(), "no end of file after the last line");
    Check(reader.HeldWhole() == ModelHeldWhole(file, cut.size(), limit, 0), "HeldWhole differs");
  }
  CheckReader(path, limit, cut);

  // Whole lines written back read back the same.
  const std::vector<std::string> lines = ModelLines(file, kWhole);
  {
    TextWriter writer(path);
    for (const std::string& line : lines) writer.WriteLine(line);
    writer.Commit();
  }
  CheckReader(path, kWhole, lines);
  {
    // The file written has no 0x1A byte and no cut line: read whole unless
    // it holds a NUL byte.
    TextReader reader(path);
    while (!reader.Eof()) reader.ReadLine(kWhole);
    const bool nul = file.substr(0, file.find('\x1A')).find('\0') != std::string_view::npos;
    Check(reader.HeldWhole() == !nul, "HeldWhole of the file written");
  }
  return 0;
}
