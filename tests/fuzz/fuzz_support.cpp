#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "present/display.h"
#include "present/export.h"

namespace orvelt::fuzzing {

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "orvelt fuzz: property broken: %s\n", property);
  std::abort();
}

std::vector<std::string> splitAtZeros(const uint8_t* data, size_t size) {
  // Each argument made whole from its bytes, in a vector of its final size.
  const uint8_t* end = data + size;
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(std::count(data, end, 0)) + 1);
  for (const uint8_t* start = data;; ++start) {
    const uint8_t* zero = std::find(start, end, 0);
    arguments.emplace_back(reinterpret_cast<const char*>(start), static_cast<size_t>(zero - start));
    if (zero == end) break;
    start = zero;
  }
  return arguments;
}

std::string displayAll(const Catalog& catalog) {
  std::string text;
  for (const GroupDescriptor& group : catalog.groups) appendGroupDisplay(text, catalog, group);
  return text;
}

std::string exportAll(const Catalog& catalog) {
  std::string text;
  for (const GroupDescriptor& group : catalog.groups) appendGroupExport(text, catalog, group);
  return text;
}

namespace {

MachineState writtenBy(const std::vector<std::string>& assignments) {
  testing::TestRun run;
  run.machine.setArea(testing::initializedArea());
  run.run(testing::silentSet(assignments));
  require(run.boxes.shown.empty(), "a starting area is written without a box");
  return run.machine.state;
}

std::vector<std::string> withDisplayExample(const std::vector<std::string>& more) {
  std::vector<std::string> assignments = testing::kWorkedDisplayAssignments;
  assignments.insert(assignments.end(), more.begin(), more.end());
  return assignments;
}

std::array<MachineState, kStartingAreas> makeStartingMachines() {
  const std::string x50(50, 'x');
  return {{
      writtenBy({}),
      writtenBy(testing::kWorkedImageAssignments),
      writtenBy(
          withDisplayExample({"USERDEVICE.Room=12", "USERDEVICE.Serial=XY-1",
                              "PRELOADPROFILE.IMAGEDATE=20140101", "PRELOADPROFILE.IMAGE=img"})),
      writtenBy({"OWNERDATA.OWNERNAME=" + x50, "OWNERDATA.DEPARTMENT=" + x50,
                 "OWNERDATA.LOCATION=" + x50, "OWNERDATA.PHONE_NUMBER=" + x50,
                 "LEASEDATA.LESSOR=" + std::string(12, 'l')}),
  }};
}

}  // namespace

MachineState startingMachine(int choice, uint8_t block2, uint8_t block3) {
  static const std::array<MachineState, kStartingAreas> machines = makeStartingMachines();
  testing::MemoryMachine machine;
  machine.state = machines[static_cast<size_t>(choice % kStartingAreas)];
  machine.setAttributes(block2, block3);
  return machine.state;
}

}  // namespace orvelt::fuzzing
