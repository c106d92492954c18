// The host program: Orvelt against the simulated machine named by
// ORVELT_SIMULATED_FIRMWARE (with the faults of ORVELT_SIMULATED_FAULT), with its boxes
// on the console.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "app/run.h"
#include "firmware/stand_in/simulated_machine.h"
#include "platform/desktop.h"
#include "platform/posix/line_input.h"
#include "platform/posix/machine_lock.h"
#include "platform/posix/output_stream.h"
#include "platform/shortened_wait.h"
#include "platform/stand_in/console_message_box.h"
#include "platform/stand_in/registry_file.h"

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A terminal stands in for a console. One whose session a shell leads (someone's terminal,
// or a script's) is shared; any other terminal (none controls this process, or this
// process leads its session, as a service's launch would make it) is this process's alone.
orvelt::ConsoleInputFacts terminalFacts() {
  if (isatty(STDIN_FILENO) != 1) return {};
  const pid_t session = tcgetsid(STDIN_FILENO);
  const bool shared = session > 0 && session != getpid();
  return {true, shared ? 2u : 1u};
}

int runHost(int argc, char** argv) {
  // A closed standard input stays taken too: no file opened later is read for answers.
  if (fcntl(STDIN_FILENO, F_GETFD) == -1) {
    const int null = open("/dev/null", O_RDONLY);
    if (null > STDIN_FILENO) {
      dup2(null, STDIN_FILENO);
      close(null);
    }
  }
  orvelt::PosixOutputStream output(STDOUT_FILENO);
  orvelt::PosixOutputStream error(STDERR_FILENO);
  std::ostream standardOutput(&output);
  std::ostream standardError(&error);
  const std::string statePath = environment("ORVELT_SIMULATED_FIRMWARE");
  const int stepSeconds = orvelt::secondsWithin(environment("ORVELT_PROVIDER_WITHIN"),
                                                orvelt::kStepWaitSeconds, orvelt::kStepWaitSeconds);
  orvelt::SimulatedMachine firmware(statePath, standardError, environment("ORVELT_SIMULATED_FAULT"),
                                    std::chrono::seconds(stepSeconds));
  // A machine without the maker's provider has no firmware to keep others from.
  orvelt::FlockMachineLock machineLock(statePath);
  orvelt::ConsoleMessageBoxes boxes(standardError, std::cin);
  orvelt::SimulatedIdentity identity(environment("ORVELT_SIMULATED_SERIAL"),
                                     environment("ORVELT_SIMULATED_COMPUTERNAME"));
  // The host has no window station: its boxes are always answered, unless it is told to act
  // as a service in session 0 does. A terminal is then a console nobody types into.
  orvelt::DesktopFacts desktop;
  if (environment("ORVELT_SIMULATED_DESKTOP") == "none") desktop.stationVisible = false;
  const bool boxCanBeAnswered = orvelt::boxCanBeAnswered(desktop);
  orvelt::Platform platform{
      firmware,       boxes,         identity, orvelt::systemFiles(), orvelt::systemClock(),
      standardOutput, standardError, std::cin, boxCanBeAnswered};
  const char* answerWithin = std::getenv("ORVELT_ANSWER_WITHIN");
  platform.answerWait = orvelt::answerWait(
      boxCanBeAnswered, terminalFacts(),
      answerWithin != nullptr ? std::optional<std::string_view>(answerWithin) : std::nullopt);
  platform.readAnswerWithin = [](std::string& line, std::chrono::seconds within) {
    return orvelt::readLineWithin(STDIN_FILENO, line, within);
  };
  platform.standardOutputProblem = [&output] { return output.problem(); };
  if (!statePath.empty()) platform.machineLock = &machineLock;
  platform.machineLockWithin = std::chrono::seconds(orvelt::secondsWithin(
      environment("ORVELT_LOCK_WITHIN"), orvelt::kLockWaitSeconds, orvelt::kLockWaitSeconds));
  orvelt::StandInRegistry registry(orvelt::systemFiles(), environment("ORVELT_SIMULATED_REGISTRY"));
  platform.registry = &registry;
  const orvelt::Arguments arguments(argv, argv + argc);
  return orvelt::runOrvelt(arguments, platform);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe is a write that fails, said at the end, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  return orvelt::runGuarded([&] { return runHost(argc, argv); });
}
