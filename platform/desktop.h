// Where the run can be answered: whether a box shown here could be seen and answered, and
// whether a question typed at the console could. The platform gathers the facts (main_*.cpp);
// these decide, the same on every platform.
#pragma once

#include <cstdint>
#include <optional>

namespace orvelt {

// What the platform could find out about the desktop; a fact it could not read is empty.
struct DesktopFacts {
  std::optional<bool> stationVisible;  // the window station's WSF_VISIBLE
  std::optional<uint32_t> session;     // ProcessIdToSessionId
  bool winPe = false;                  // HKLM\SYSTEM\CurrentControlSet\Control\MiniNT exists
  std::optional<bool> sessionActive;   // WTSConnectState is WTSActive
};

// False on a window station nobody sees; in session 0, where services run, except in WinPE,
// whose task sequence shows its boxes on the desktop of session 0; and in a session that is
// not connected (a disconnected remote session). WinPE has no other sessions, so only the
// station counts there. A fact that cannot be read does not count against the box.
bool boxCanBeAnswered(const DesktopFacts& facts);

// What the platform found out about standard input.
struct ConsoleInputFacts {
  bool console = false;               // GetConsoleMode succeeds on it; the host: isatty
  std::optional<uint32_t> processes;  // GetConsoleProcessList's count
};

// Where no box can be answered and standard input is a console that this process has to
// itself (one a service's launch created: nobody types into it), a question would wait for
// ever: it is answered No without reading. A console shared with a shell (SSH, a remote
// shell) is read, as are files and pipes.
bool answersNoWithoutReading(bool boxCanBeAnswered, const ConsoleInputFacts& input);

}  // namespace orvelt
