// The host program: Orvelt against the simulated machine named by
// ORVELT_SIMULATED_FIRMWARE, with its boxes on the console.
#include <cstdlib>
#include <iostream>

#include "app/console_message_box.h"
#include "app/run.h"
#include "firmware/simulated_machine.h"

int main(int argc, char** argv) {
  const char* statePath = std::getenv("ORVELT_SIMULATED_FIRMWARE");
  orvelt::SimulatedMachine firmware(statePath != nullptr ? statePath : "", std::cerr);
  orvelt::ConsoleMessageBoxes boxes(std::cerr, std::cin);
  orvelt::Platform platform{firmware, boxes, std::cout};
  const orvelt::Arguments arguments(argv, argv + argc);
  return orvelt::runOrvelt(arguments, platform);
}
