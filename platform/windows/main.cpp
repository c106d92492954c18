// The product, orvelt.exe: Orvelt against the maker's WMI provider, with MessageBoxA. It
// gathers what the run needs to know about where it runs; the core decides.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/run.h"
#include "firmware/windows/wmi_client.h"
#include "platform/desktop.h"
#include "platform/line_input.h"
#include "platform/shortened_wait.h"
#include "platform/windows/machine_lock.h"
#include "platform/windows/message_box.h"
#include "platform/windows/output_stream.h"
#include "platform/windows/process_facts.h"
#include "platform/windows/registry.h"

namespace {

// A test's shortening of a wait; nothing else in the environment is Orvelt's own.
int waitSeconds(const char* variable, int limit) {
  const char* text = std::getenv(variable);
  return orvelt::secondsWithin(text != nullptr ? text : "", limit, limit);
}

int runWindows(int argc, char** argv) {
  orvelt::Arguments arguments;
  orvelt::Arguments native;
  orvelt::readCommandLine(argc, argv, arguments, native);
  orvelt::WindowsOutputStream output(STD_OUTPUT_HANDLE);
  orvelt::WindowsOutputStream error(STD_ERROR_HANDLE);
  std::ostream standardOutput(&output);
  std::ostream standardError(&error);
  const std::chrono::seconds stepLimit(
      waitSeconds("ORVELT_PROVIDER_WITHIN", orvelt::kStepWaitSeconds));
  orvelt::WmiFirmware firmware(stepLimit);
  orvelt::WindowsMessageBoxes boxes;
  orvelt::WmiIdentity identity(stepLimit);
  const bool boxCanBeAnswered = orvelt::boxCanBeAnswered(orvelt::desktopFacts());
  orvelt::Platform platform{
      firmware,       boxes,         identity, orvelt::systemFiles(), orvelt::systemClock(),
      standardOutput, standardError, std::cin, boxCanBeAnswered};
  platform.answerWait =
      orvelt::answerWait(boxCanBeAnswered, orvelt::inputFacts(), orvelt::answerWithinSetting());
  // Neither a pipe nor a console is peeked or cancelled: a read that never returns stays
  // behind on its thread.
  orvelt::LineReaderThread answers([input = GetStdHandle(STD_INPUT_HANDLE)](char& byte) {
    DWORD read = 0;
    return ReadFile(input, &byte, 1, &read, nullptr) && read == 1;
  });
  platform.readAnswerWithin = [&answers](std::string& line, std::chrono::seconds within) {
    const orvelt::LineRead read = answers.readLine(line, within);
    // CR LF ends the line, as the runtime's text mode reads it.
    if (read == orvelt::LineRead::Line && line.ends_with('\r')) line.pop_back();
    return read;
  };
  platform.nativeArguments = std::move(native);
  platform.standardOutputProblem = [&output] { return output.problem(); };
  platform.standardOutputIsUtf8 = [&output] { output.setUtf8(); };
  orvelt::MutexMachineLock machineLock;
  platform.machineLock = &machineLock;
  platform.machineLockWithin =
      std::chrono::seconds(waitSeconds("ORVELT_LOCK_WITHIN", orvelt::kLockWaitSeconds));
  orvelt::WindowsRegistry registry;
  platform.registry = &registry;
  return orvelt::runOrvelt(arguments, platform);
}

}  // namespace

int main(int argc, char** argv) {
  return orvelt::runGuarded([&] { return runWindows(argc, argv); });
}
