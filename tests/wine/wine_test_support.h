// What the two Wine suites share: scratch folders, the provider's environment, and the
// readers of the provider's call log and box log.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firmware/stand_in/simulated_machine.h"

namespace orvelt::winetest {

// A fresh, empty folder for one test case, below the build's Wine scratch folder (and
// below ORVELT_TEST_SCRATCH_NAME in it, when that is set).
std::string freshScratchFolder(const std::string& name);

void setEnvironment(const char* name, const std::string& value);

std::string readFile(const std::string& path);
// The same for a name in UTF-8, opened wide: any name.
std::wstring wide(const std::string& utf8);
std::string readNamedFile(const std::string& utf8Path);
bool namedFileExists(const std::string& utf8Path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

// A machine with these attributes and area bytes (bytes past the given ones are zero).
MachineState machineWith(uint8_t block2Attribute, uint8_t block3Attribute,
                         const std::vector<uint8_t>& areaBytes = {});
void storeMachine(const std::string& path, const MachineState& state);
MachineState loadMachine(const std::string& path);

// One "call" line of the provider's log.
struct ProviderCall {
  uint32_t number = 0;
  std::string method;
  int instance = -1;
  std::string parameter;
  std::optional<uint32_t> returned;  // empty when the call failed or was rejected
  std::string line;
};

std::vector<std::string> logLines(const std::string& path);
std::vector<ProviderCall> providerCalls(const std::string& path);
// The log lines that start with `word` and a space.
std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines,
                                           const std::string& word);

// One record of the box log.
struct CapturedBox {
  bool ownerless = false;
  unsigned style = 0;
  int answer = 0;
  bool scripted = true;
  std::string caption;
  std::string text;
};

// False, with `problem` set, when the log is not a sequence of well-formed records.
bool readBoxes(const std::string& path, std::vector<CapturedBox>& boxes, std::string& problem);

// Parameter texts as the client must send them.
std::string decimal(uint32_t word);

// Slashes as Windows writes them.
std::string windowsPath(std::string path);

// The command-line quoting that a program's C runtime undoes.
std::string quoted(const std::string& argument);

// One program started with its own standard handles, waited for (two minutes at most).
// Its arguments are UTF-8, and reach it wide.
struct ProcessOptions {
  std::string input;    // standard input's bytes
  std::string desktop;  // "station\\desktop" to start it on, or the caller's
  // A console of its own for all three handles, as a service's launch gives it: then no
  // input, and standard output and error are the console's, not captured.
  bool newConsole = false;
};
struct ProcessRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string standardOutput;
  std::string standardError;
};
// Files for the handles go to `folder`, which is also the program's working folder.
ProcessRun runProcess(const std::string& exe, const std::vector<std::string>& arguments,
                      const std::string& folder, const ProcessOptions& options = {});

}  // namespace orvelt::winetest
