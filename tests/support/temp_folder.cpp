/*
 * Gives a test a directory of its own on disk, filled with fixture files, and clears it away
 * afterwards. The constructor makes the directory and keeps its path, from which the methods build
 * their file names. The text and earth.dat writers both assemble a byte string and hand it to
 * Write, so errors are caught in one place.
 */
#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace skylarcs::testing {

std::string EarthPairs(const std::vector<std::pair<int, int>>& pairs) {
  std::string bytes;
  bytes.reserve(pairs.size() * 4);
  for (const auto& [lon, lat] : pairs) {
    for (int v : {lon, lat}) {
      // The conversion wraps modulo 65536: -31416 becomes 34120, 0x8548, and is stored as 48 85.
      const auto u = static_cast<std::uint16_t>(v);
      bytes.push_back(static_cast<char>(u & 0xFF));
      bytes.push_back(static_cast<char>(u >> 8));
    }
  }
  return bytes;
}

TempFolder::TempFolder(const std::filesystem::path& base) {
  std::string pattern = (base / "skylarcs-test-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so the pattern is the folder's real name only
  // after this call.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder below " + base.string());
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // A test may have taken the rights away; give them back to be able to remove it.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempFolder::Write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then is still seen by the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + File(name));
}

void TempFolder::WriteLines(const std::string& name, const std::vector<std::string>& lines) const {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  Write(name, bytes);
}

void TempFolder::WriteEarth(const std::vector<std::pair<int, int>>& pairs) const {
  Write("earth.dat", EarthPairs(pairs));
}

std::string TempFolder::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void TempFolder::Remove(const std::string& name) const {
  std::error_code ignored;
  std::filesystem::remove(File(name), ignored);
}

}  // namespace skylarcs::testing
