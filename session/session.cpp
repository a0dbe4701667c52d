#include "session/session.h"

#include "geometry/path_delay.h"
#include "platform/program_files.h"

namespace skylarcs {

Session::Session(std::string& programDir, MapViewSettings& view, long double& rtwTime, LineArray& lines)
    : ProgramDir(programDir), View(view), RtwTime(rtwTime), Lines(lines) {}

Session& ProgramSession() {
  static Session session(ProgramDir, MapView, RtwTime, Lines);
  return session;
}

}  // namespace skylarcs
