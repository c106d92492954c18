// Everything a run needs of the operating system, in one list. A new port provides each of
// these: the firmware method (firmware/firmware_method.h), the message box, the machine's
// identity, the files, the clock, the three standard streams, and the facts of where it
// runs; the core decides everything else. The entry points (platform/windows/main.cpp,
// platform/posix/main.cpp) gather them; the tests give doubles.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/firmware_method.h"
#include "firmware/machine_identity.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/message_box.h"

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
  // Where nobody can answer at the console either (a console of this process alone, where
  // no box can be answered): a question is answered No without reading.
  bool answerNoWithoutReading = false;
  // What each argument opens as a file name, when that is not the argument's text itself
  // (on Windows the UTF-8 of the wide argument); empty: the arguments themselves.
  std::vector<std::string> nativeArguments{};
  // Why standard output could not be written, once its stream has failed.
  std::function<std::string()> standardOutputProblem{};
  // Says that standard output carries UTF-8 (JSON) from now on; empty: bytes are bytes.
  std::function<void()> standardOutputIsUtf8{};
};

}  // namespace orvelt
