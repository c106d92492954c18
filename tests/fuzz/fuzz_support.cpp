#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "present/display.h"
#include "present/export.h"

namespace orvelt::fuzzing {

std::string temporaryFile(const std::string& name, const std::string& extension) {
  return (std::filesystem::temp_directory_path() /
          ("orvelt-" + name + "-" + std::to_string(getpid()) + extension))
      .string();
}

void writeTemporaryFile(const std::string& path, std::string_view bytes) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  require(file >= 0, "the fuzzer's own file opens");
  while (!bytes.empty()) {
    const ssize_t written = ::write(file, bytes.data(), bytes.size());
    require(written > 0, "the fuzzer's own file takes its bytes");
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  require(::close(file) == 0, "the fuzzer's own file is written");
}

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "orvelt fuzz: property broken: %s\n", property);
  std::abort();
}

std::vector<std::string> splitAtZeros(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back().push_back(static_cast<char>(data[i]));
    }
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
