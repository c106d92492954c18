// The host program: Orvelt against the simulated machine named by
// ORVELT_SIMULATED_FIRMWARE (with the faults of ORVELT_SIMULATED_FAULT), with its boxes
// on the console.
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/console_message_box.h"
#include "app/run.h"
#include "firmware/simulated_machine.h"

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  orvelt::SimulatedMachine firmware(environment("ORVELT_SIMULATED_FIRMWARE"), std::cerr,
                                    environment("ORVELT_SIMULATED_FAULT"));
  orvelt::ConsoleMessageBoxes boxes(std::cerr, std::cin);
  orvelt::SimulatedIdentity identity(environment("ORVELT_SIMULATED_SERIAL"),
                                     environment("ORVELT_SIMULATED_COMPUTERNAME"));
  // The host has no window station: without "-console" its boxes are always answered.
  orvelt::Platform platform{firmware, boxes, identity, std::cout, std::cerr, std::cin, true};
  const orvelt::Arguments arguments(argv, argv + argc);
  return orvelt::runOrvelt(arguments, platform);
}
