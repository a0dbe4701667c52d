// A fresh folder for fixture files, removed with everything in it when the
// object goes; writers for text files and for earth.dat's pairs.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace skylarcs::testing {

// Pairs of earth.dat values, longitude then latitude in 1e-4 rad (or the end
// marker), as the file holds them: signed 16 bits, low byte first. Values
// outside 16 bits keep their low 16 bits.
std::string EarthPairs(const std::vector<std::pair<int, int>>& pairs);

class TempFolder {
 public:
  // A new folder below `base`, by default the system's temporary folder.
  explicit TempFolder(const std::filesystem::path& base = std::filesystem::temp_directory_path());
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder with a trailing separator, as ProgramDir holds it.
  std::string Dir() const { return path_.string() + "/"; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

  // Creates or empties the file and writes the bytes; throws std::runtime_error
  // where it cannot.
  void Write(const std::string& name, std::string_view bytes) const;
  // The lines, each ended by CR LF.
  void WriteLines(const std::string& name, const std::vector<std::string>& lines) const;
  // earth.dat made of `pairs`.
  void WriteEarth(const std::vector<std::pair<int, int>>& pairs) const;
  // The file's bytes; empty where it cannot be read.
  std::string Read(const std::string& name) const;
  void Remove(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace skylarcs::testing
