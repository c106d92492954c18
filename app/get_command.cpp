// The get command: show the area, or the listed groups, and export them to a file.
#include "app/commands.h"
#include "app/files.h"
#include "app/run.h"
#include "present/display.h"
#include "present/export.h"

namespace orvelt {
namespace {

constexpr size_t kMaxGroupArgument = 20;
// A group list is refused once either text would reach this size.
constexpr size_t kGroupListTextLimit = 3000;

// On Windows every line ends in CR LF in the file. A failed write leaves the old file whole
// (a device, written directly, as far as it took the text).
void writeOutputFile(Run& run, const std::string& text) {
  const FileName name = run.fileName(run.optionArguments.outputFile);
  std::string problem;
  switch (writeWholeFile(name, withNativeLineEnds(text), false, problem)) {
    case FileWrite::Written: return;
    case FileWrite::CannotOpen: run.failToOpen(name.shown, RunStatus::OutputFile);
    case FileWrite::Failed: break;
  }
  run.fail("Unable to write output file '" + name.shown + "'\n", RunStatus::OutputFile);
}

}  // namespace

void runGet(Run& run, const Arguments& arguments, size_t first) {
  Catalog& catalog = run.area.catalog;
  run.loadArea();
  const bool exporting = run.options.outputFileGiven;
  std::string display;
  std::string exported;
  if (first >= arguments.size()) {
    for (const GroupDescriptor& group : catalog.groups) appendGroupDisplay(display, catalog, group);
    if (exporting) {
      for (const GroupDescriptor& group : catalog.groups) {
        appendGroupExport(exported, catalog, group);
      }
    }
  } else {
    for (size_t k = first; k < arguments.size(); ++k) {
      const std::string& argument = arguments[k];
      if (argument.size() > kMaxGroupArgument) run.showUsage();
      const uint8_t index = findGroupIndex(argument);
      if (index == kNotFound) run.showUsage();
      const GroupDescriptor& group = catalog.group(index);
      std::string groupDisplay;
      std::string groupExport;
      appendGroupDisplay(groupDisplay, catalog, group);
      if (exporting) appendGroupExport(groupExport, catalog, group);
      if (display.size() + groupDisplay.size() >= kGroupListTextLimit ||
          exported.size() + groupExport.size() >= kGroupListTextLimit) {
        run.fail("Internal error, buffer too small.", RunStatus::InternalError);
      }
      display += groupDisplay;
      exported += groupExport;
    }
  }
  if (exporting) writeOutputFile(run, exported);
  if (!run.options.silent) run.inform(display);
}

}  // namespace orvelt
