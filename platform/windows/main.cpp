// The product, orvelt.exe: Orvelt against the maker's WMI provider, with MessageBoxA. It
// gathers what the run needs to know about where it runs; the core decides.
#include <iostream>
#include <string>

#include "app/run.h"
#include "firmware/windows/wmi_client.h"
#include "platform/desktop.h"
#include "platform/windows/message_box.h"
#include "platform/windows/output_stream.h"
#include "platform/windows/process_facts.h"

namespace {

// Keeps the firmware, the boxes and the streams as locals, so that they outlive runOrvelt, whose
// result it returns.
int runWindows(int argc, char** argv) {
  orvelt::Arguments arguments;
  orvelt::Arguments native;
  orvelt::readCommandLine(argc, argv, arguments, native);
  orvelt::WindowsOutputStream output(STD_OUTPUT_HANDLE);
  orvelt::WindowsOutputStream error(STD_ERROR_HANDLE);
  // The streams write through the buffers above, which are declared first and so are destroyed
  // last.
  std::ostream standardOutput(&output);
  std::ostream standardError(&error);
  orvelt::WmiFirmware firmware;
  orvelt::WindowsMessageBoxes boxes;
  orvelt::WmiIdentity identity;
  // Worked out once, since both the platform and the rule for answering without reading depend on
  // it.
  const bool boxCanBeAnswered = orvelt::boxCanBeAnswered(orvelt::desktopFacts());
  orvelt::Platform platform{
      firmware,       boxes,         identity, orvelt::systemFiles(), orvelt::systemClock(),
      standardOutput, standardError, std::cin, boxCanBeAnswered};
  platform.answerNoWithoutReading =
      orvelt::answersNoWithoutReading(boxCanBeAnswered, orvelt::inputFacts());
  platform.nativeArguments = std::move(native);
  // Both callbacks hold output by reference, so they may be called only while this function runs.
  platform.standardOutputProblem = [&output] { return output.problem(); };
  platform.standardOutputIsUtf8 = [&output] { output.setUtf8(); };
  return orvelt::runOrvelt(arguments, platform);
}

}  // namespace

int main(int argc, char** argv) {
  // What runGuarded returns becomes the exit code of the process.
  return orvelt::runGuarded([&] { return runWindows(argc, argv); });
}
