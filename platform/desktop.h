// Where the run can be answered: whether a box shown here could be seen and answered, and
// whether a question typed at the console could. The platform gathers the facts (main_*.cpp);
// these decide, the same on every platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
  bool console = false;  // GetConsoleMode succeeds on it; the host: isatty
  // GetConsoleProcessList's count; the host: 2 for a terminal whose session a shell leads
  std::optional<uint32_t> processes;
};

// How a question at the console is answered.
struct AnswerWait {
  enum class Kind {
    Read,        // its answer is waited for, as long as it takes
    NoAtOnce,    // nobody can answer: No without reading
    ReadWithin,  // read, but No when no answer came within `within`
  };
  Kind kind = Kind::Read;
  std::chrono::seconds within{0};
};

// The longest wait for an answer where nobody may be there to give it.
inline constexpr std::chrono::seconds kAnswerWithin{300};

// Where a box can be answered, someone is there: the question waits for its answer. Where
// none can, a console that this process has to itself (one a service's launch created:
// nobody types into it) is answered No at once. Any other input (a console shared with a
// script or a shell, a pipe, a file) is read for at most 5 minutes, or the seconds
// `answerWithin` names (1 to 300: a test's shorter wait; anything else is ignored): a
// script may hold a console or a pipe open that nobody writes, and the count of a
// console's processes cannot tell a shell from a script.
AnswerWait answerWait(bool boxCanBeAnswered, const ConsoleInputFacts& input,
                      std::optional<std::string_view> answerWithin);

// The wait as the reason names it: "5 minutes", "1 minute", "30 seconds", "1 second".
std::string waitText(std::chrono::seconds wait);

}  // namespace orvelt
