#include "session/night_additions.h"

#include <filesystem>

#include "platform/text_encoding.h"
#include "tables/station_table.h"

namespace skylarcs {

namespace {

std::string FolderOf(const std::string& file) {
  std::string folder = std::filesystem::path(file).parent_path().string();
  if (folder.empty()) folder = ".";
  return folder.back() == '/' ? folder : folder + "/";
}

bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

// "a", "a and b", "a, b and c".
std::string List(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

}  // namespace

NightAdditions FindNightAdditions(const Session& session, const std::vector<std::string>& files) {
  NightAdditions additions;
  for (const std::string& file : files) {
    const std::string folder = FolderOf(file);
    bool seen = SameFolder(folder, session.ProgramDir);
    for (const std::string& done : additions.Folders) seen = seen || SameFolder(folder, done);
    if (seen) continue;
    bool found = false;
    try {
      for (Sounder& s : ReadSounders(folder + "sounders.csv").Sounders)
        if (!FindSounder(session.Sounders, s.Name) && !FindSounder(additions.Sounders, s.Name)) {
          additions.Sounders.push_back(std::move(s));
          found = true;
        }
    } catch (const std::exception&) {
      // No catalogue there, or none that reads.
    }
    TextGrid stations = MakeStationGrid();
    if (LoadStations(folder, stations))
      for (int row = 0; row < stations.RowCount(); ++row) {
        const std::string& name = stations.Cell(0, row);
        if (name.empty() || HasStation(session.Stations, name)) continue;
        bool twice = false;
        for (const NightAdditions::Station& s : additions.Stations) twice = twice || SameTextIgnoringCase(s.Name, name);
        if (twice) continue;
        additions.Stations.push_back({name, stations.Cell(1, row), stations.Cell(2, row)});
        found = true;
      }
    if (found) additions.Folders.push_back(folder);
  }
  return additions;
}

std::string NightAdditionsQuestion(const NightAdditions& additions) {
  std::vector<std::string> sounders, stations;
  for (const Sounder& s : additions.Sounders) sounders.push_back(s.Name);
  // The table's names are Latin-1, the question (like the night's files) UTF-8.
  for (const NightAdditions::Station& s : additions.Stations) stations.push_back(Latin1ToUtf8(s.Name));
  std::vector<std::string> what;
  if (!sounders.empty())
    what.push_back(std::string(sounders.size() == 1 ? "the sounder " : "the sounders ") + List(sounders) +
                   " of its sounders.csv");
  if (!stations.empty())
    what.push_back(std::string(stations.size() == 1 ? "the station " : "the stations ") + List(stations) +
                   " of its stations.ini");
  const std::string lacking = sounders.empty()   ? "which the station table lacks"
                              : stations.empty() ? "which the catalogue lacks"
                                                 : "which the catalogue and the station table lack";
  return std::string(additions.Folders.size() == 1 ? "The folder of these files, " : "The folders of these files, ") +
         List(additions.Folders) + ", " + (additions.Folders.size() == 1 ? "holds " : "hold ") + List(what) + ", " +
         lacking + ". Add them before the import?";
}

std::vector<std::string> AddNightAdditions(Session& session, const NightAdditions& additions) {
  session.Sounders.insert(session.Sounders.end(), additions.Sounders.begin(), additions.Sounders.end());
  std::vector<std::string> noRoom;
  TextGrid& table = session.Stations;
  int row = 0;
  for (const NightAdditions::Station& s : additions.Stations) {
    while (row < table.RowCount() && !table.Cell(0, row).empty()) ++row;
    if (row == table.RowCount()) {
      noRoom.push_back(s.Name);
      continue;
    }
    table.Cell(0, row) = s.Name;
    table.Cell(1, row) = s.Lat;
    table.Cell(2, row) = s.Lon;
  }
  return noRoom;
}

}  // namespace skylarcs
