// The catalogue and station table that come with a night's detector files:
// a folder of detections often holds the sounders.csv and stations.ini they
// were made with (the example night in data/examples/ does). Before an
// import, what of them the session lacks is found, to be offered to the
// user; nothing the session holds is changed or replaced.
#pragma once

#include <string>
#include <vector>

#include "night/night_files.h"
#include "session/session.h"

namespace skylarcs {

struct NightAdditions {
  // The folders they came from, each ending with the path separator.
  std::vector<std::string> Folders;
  // Of the folders' sounders.csv, the sounders no sounder of the session's
  // catalogue names (letter case ignored), each name once.
  std::vector<Sounder> Sounders;
  // Of the folders' stations.ini, the stations no row of the session's
  // table names, as the table's cells hold them (name, latitude, longitude:
  // Latin-1, in the user's decimal mark).
  struct Station {
    std::string Name, Lat, Lon;
  };
  std::vector<Station> Stations;
  bool Empty() const { return Sounders.empty() && Stations.empty(); }
};

// What the folders of `files` hold that the session lacks; the session's own
// folder is passed over. Rows that do not read, and files that cannot be
// read, are passed over too: they are the user's own files, and the import
// goes on without them.
NightAdditions FindNightAdditions(const Session& session, const std::vector<std::string>& files);

// The question put to the user, ending "Add them?".
std::string NightAdditionsQuestion(const NightAdditions& additions);

// Adds them: the sounders at the end of the catalogue, the stations in the
// first empty rows of the table. Returns the names of the stations that
// found no row free.
std::vector<std::string> AddNightAdditions(Session& session, const NightAdditions& additions);

}  // namespace skylarcs
