// The get command: show the area, or the listed groups, and export them to a file; or,
// with -json, print them as one JSON object for scripts.
#include "app/commands.h"
#include "app/run.h"
#include "platform/files.h"
#include "present/display.h"
#include "present/export.h"
#include "present/json.h"
#include "present/machine_row.h"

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
  switch (writeWholeFile(run.platform.files, name, withNativeLineEnds(text), false, problem)) {
    case FileWrite::Written: return;
    case FileWrite::CannotOpen: run.failToOpen(name.shown, RunStatus::OutputFile);
    case FileWrite::Failed: break;
  }
  run.fail("Unable to write output file '" + name.shown + "'\n", RunStatus::OutputFile);
}

// The key as -set-from-table reads it, before the area: a machine that cannot say who it is
// costs no read, and nothing is written.
std::string tableKeyValue(Run& run, TableKey key) {
  return key == TableKey::Serial ? serialNumberOf(run) : computerNamesOf(run).front();
}

// This machine's row; nothing is written yet when a value cannot be a cell.
std::string machineRowText(Run& run, const GroupSelection& selected, TableKey key,
                           const std::string& keyValue) {
  MachineRow row;
  std::string refusal;
  if (!composeMachineRow(run.area.catalog, selected, key, keyValue, row, refusal)) {
    run.fail(refusal, RunStatus::Usage);
  }
  return machineRowTable(row);
}

void writeTableFile(Run& run, const std::string& text) {
  const FileName name = run.fileName(run.optionArguments.outputTable);
  std::string problem;
  if (writeWholeFile(run.platform.files, name, text, false, problem) == FileWrite::Written) return;
  run.showError("Unable to write table file '" + name.shown + "'");
  if (run.onConsole) run.sayReason(problem);
  run.end(RunStatus::OutputFile);
}

}  // namespace

void runGet(Run& run, const Arguments& arguments, size_t first) {
  Catalog& catalog = run.area.catalog;
  const bool tabling = run.options.outputTableGiven;
  const TableKey key = run.options.keyGiven && keyOptionIsComputerName(run.options.keyName)
                           ? TableKey::ComputerName
                           : TableKey::Serial;
  const std::string keyValue = tabling ? tableKeyValue(run, key) : "";
  run.loadArea();
  const bool exporting = run.options.outputFileGiven;
  // JSON takes the place of the display text, which is then neither composed nor bounded.
  const bool displaying = !run.options.json;
  std::string display;
  std::string exported;
  GroupSelection selected{};
  if (first >= arguments.size()) {
    selected.fill(true);
    if (displaying) {
      for (const GroupDescriptor& group : catalog.groups) {
        appendGroupDisplay(display, catalog, group);
      }
    }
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
      selected[index] = true;
      std::string groupDisplay;
      std::string groupExport;
      if (displaying) appendGroupDisplay(groupDisplay, catalog, group);
      if (exporting) appendGroupExport(groupExport, catalog, group);
      if (display.size() + groupDisplay.size() >= kGroupListTextLimit ||
          exported.size() + groupExport.size() >= kGroupListTextLimit) {
        run.fail("Internal error, buffer too small.", RunStatus::InternalError);
      }
      display += groupDisplay;
      exported += groupExport;
    }
  }
  const std::string table = tabling ? machineRowText(run, selected, key, keyValue) : "";
  if (exporting) writeOutputFile(run, exported);
  if (tabling) writeTableFile(run, table);
  if (run.options.json) {
    run.printUtf8(jsonOfGroups(catalog, selected));
  } else if (!run.options.silent) {
    run.inform(display);
  }
}

}  // namespace orvelt
