// The state of one run and the one way a run ends early: an ending path shows its box and
// throws RunEnded, which only the entry point catches (exit status 0).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "app/message_box.h"
#include "area/codec.h"
#include "firmware/blocks.h"
#include "firmware/firmware_method.h"

namespace orvelt {

struct Platform {
  Firmware& firmware;
  MessageBoxes& boxes;
  std::ostream& standardOutput;
};

struct RunOptions {
  bool silent = false;
  bool outputFileGiven = false;
  std::string outputFilePath;
};

struct RunEnded {};

using Arguments = std::vector<std::string>;

struct Run {
  explicit Run(Platform& p) : platform(p) {}

  Platform& platform;
  RunOptions options;
  AreaBlocks blocks;
  Area area;

  int showBox(const std::string& text, unsigned style) {
    return platform.boxes.showMessageBox(text, style);
  }
  [[noreturn]] void end() { throw RunEnded{}; }
  [[noreturn]] void showUsage();
  [[noreturn]] void failWith(const std::string& message);  // MB_ICONERROR, then end
  // "Unable to open input file '<name>'\n", then the usage box.
  [[noreturn]] void failToOpen(const std::string& fileName);
  // After a confirmed write: the box when the firmware did not take every byte.
  void writeArea();
};

// The whole program: argument 0 is the program's name. Always returns 0.
int runOrvelt(const Arguments& arguments, Platform& platform);

void runGet(Run& run, const Arguments& arguments, size_t first);
void runSet(Run& run, const Arguments& arguments, size_t first);
void runSetFromFile(Run& run, const Arguments& arguments, size_t first);

extern const char* const kUsageText;

}  // namespace orvelt
