// The host program: Orvelt against the simulated machine named by
// ORVELT_SIMULATED_FIRMWARE (with the faults of ORVELT_SIMULATED_FAULT), with its boxes
// on the console.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/run.h"
#include "firmware/stand_in/simulated_machine.h"
#include "platform/desktop.h"
#include "platform/posix/output_stream.h"
#include "platform/stand_in/console_message_box.h"

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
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
  orvelt::SimulatedMachine firmware(environment("ORVELT_SIMULATED_FIRMWARE"), standardError,
                                    environment("ORVELT_SIMULATED_FAULT"));
  orvelt::ConsoleMessageBoxes boxes(standardError, std::cin);
  orvelt::SimulatedIdentity identity(environment("ORVELT_SIMULATED_SERIAL"),
                                     environment("ORVELT_SIMULATED_COMPUTERNAME"));
  // The host has no window station: its boxes are always answered, unless it is told to act
  // as a service in session 0 does. A terminal is then a console nobody types into.
  orvelt::DesktopFacts desktop;
  if (environment("ORVELT_SIMULATED_DESKTOP") == "none") desktop.stationVisible = false;
  const bool boxCanBeAnswered = orvelt::boxCanBeAnswered(desktop);
  const orvelt::ConsoleInputFacts input{isatty(STDIN_FILENO) == 1, 1};
  orvelt::Platform platform{
      firmware,       boxes,         identity, orvelt::systemFiles(), orvelt::systemClock(),
      standardOutput, standardError, std::cin, boxCanBeAnswered};
  platform.answerNoWithoutReading = orvelt::answersNoWithoutReading(boxCanBeAnswered, input);
  platform.standardOutputProblem = [&output] { return output.problem(); };
  const orvelt::Arguments arguments(argv, argv + argc);
  return orvelt::runOrvelt(arguments, platform);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe is a write that fails, said at the end, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  return orvelt::runGuarded([&] { return runHost(argc, argv); });
}
