// Everything a run needs of the operating system, in one list. A new port provides each of
// these: the firmware method (firmware/firmware_method.h), the message box, the machine's
// identity, the files, the clock, the three standard streams, and the facts of where it
// runs; the core decides everything else. The entry points (platform/windows/main.cpp,
// platform/posix/main.cpp) gather them; the tests give doubles.
#pragma once

#include <chrono>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/firmware_method.h"
#include "firmware/machine_identity.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/line_input.h"
#include "platform/machine_lock.h"
#include "platform/message_box.h"
#include "platform/registry.h"

namespace orvelt {

struct Platform {
  Firmware& firmware;
  MessageBoxes& boxes;
  MachineIdentity& identity;
  Files& files;
  Clock& clock;
  std::ostream& standardOutput;
  std::ostream& standardError;
  std::istream& standardInput;
  // False where no box could ever be answered (a window station nobody sees, session 0, a
  // disconnected session): the console dialogue then (platform/desktop.h decides).
  bool boxCanBeAnswered = true;
  // How a question at the console is answered (platform/desktop.h decides).
  AnswerWait answerWait{};
  // One line of standard input within `within`, for AnswerWait::Kind::ReadWithin: the
  // platform's, because a read that never returns must be left behind at the deadline.
  std::function<LineRead(std::string& line, std::chrono::seconds within)> readAnswerWithin{};
  // What each argument opens as a file name, when that is not the argument's text itself
  // (on Windows the UTF-8 of the wide argument); empty: the arguments themselves.
  std::vector<std::string> nativeArguments{};
  // Why standard output could not be written, once its stream has failed.
  std::function<std::string()> standardOutputProblem{};
  // Says that standard output carries UTF-8 (JSON) from now on; empty: bytes are bytes.
  std::function<void()> standardOutputIsUtf8{};
  // The machine's lock, taken before the first firmware access; none: nothing to lock (a
  // machine without firmware, a test).
  MachineLock* machineLock = nullptr;
  std::chrono::milliseconds machineLockWithin = std::chrono::seconds(kLockWaitSeconds);
  // The key that -output-registry writes; null: this platform has none.
  Registry* registry = nullptr;
};

}  // namespace orvelt
