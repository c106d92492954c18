// Firmware calls per command against their minimum, and the program's own work per
// command with a firmware that costs nothing.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/test_platform.h"
#include "firmware/machine_state.h"
#include "platform/stand_in/machine_file.h"

namespace {

using orvelt::testing::TestRun;

struct Command {
  const char* name;
  std::vector<std::string> arguments;
  size_t minimumCalls;  // probe 2, read 248, write 248 (attributes 3 and 3)
};

// A machine with the worked content, so that get and set have something to do.
orvelt::MachineState preparedMachine() {
  TestRun setup;
  setup.run({"-silent", "-init"});
  setup.run(orvelt::testing::silentSet(orvelt::testing::kWorkedImageAssignments));
  return setup.machine.state;
}

}  // namespace

int main() {
  // A backup made once, for -restore; the -backup runs replace it.
  const std::string backup =
      (std::filesystem::temp_directory_path() / "orvelt-bench-commands.bak").string();
  const std::string set = "OWNERDATA.DEPARTMENT=Finance";
  const std::vector<Command> commands{
      {"probe (no arguments)", {}, 2},
      {"-get", {"-silent", "-get"}, 2 + 248},
      {"-set", {"-silent", "-set", set}, 2 + 248 + 248},
      {"-initialize", {"-silent", "-initialize"}, 2 + 248},
      {"-verify -set", {"-silent", "-verify", "-set", set}, 2 + 248 + 248 + 248},
      {"-backup -set", {"-silent", "-backup", backup, "-set", set}, 2 + 248 + 248},
      {"-backup -initialize", {"-silent", "-backup", backup, "-initialize"}, 2 + 248 + 248},
      {"-check -set", {"-check", "-set", set}, 2 + 248},
      {"-check -initialize", {"-check", "-initialize"}, 2 + 248},
      {"-restore", {"-silent", "-restore", backup}, 2 + 248},
      {"-verify -restore", {"-silent", "-verify", "-restore", backup}, 2 + 248 + 248},
      {"-console -get", {"-console", "-get"}, 2 + 248},
      {"-json -get", {"-json", "-get"}, 2 + 248},
  };
  const orvelt::MachineState machine = preparedMachine();
  constexpr int kRepetitions = 2000;
  bool allMinimal = true;
  std::printf("%-22s %8s %8s %6s %14s\n", "command", "calls", "minimum", "equal", "own work (us)");
  std::string problem;
  orvelt::writeMachineFile(backup, machine, problem);
  for (const Command& command : commands) {
    TestRun counted;
    counted.machine.state = machine;
    counted.run(command.arguments);
    const size_t calls = counted.machine.calls.size();
    const bool equal = calls == command.minimumCalls;
    allMinimal = allMinimal && equal;

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRepetitions; ++i) {
      TestRun run;
      run.machine.state = machine;
      run.machine.calls.reserve(command.minimumCalls);
      run.run(command.arguments);
    }
    const double microseconds =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count() /
        kRepetitions;
    std::printf("%-22s %8zu %8zu %6s %14.1f\n", command.name, calls, command.minimumCalls,
                equal ? "yes" : "NO", microseconds);
  }
  std::filesystem::remove(backup);
  return allMinimal ? 0 : 1;
}
