// The get command: show the area, or the listed groups, and export them to a file; or,
// with -json, print them as one JSON object for scripts.
#include "app/commands.h"
#include "app/run.h"
#include "app/table_check.h"
#include "edit/safe_text.h"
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
  const FileWrite written = writeWholeFile(run.platform.files, name, withNativeLineEnds(text),
                                           false, problem, run.platform.clock);
  if (written == FileWrite::Written) return;
  run.showError(written == FileWrite::CannotOpen
                    ? "Unable to open input file '" + name.shown + "'\n"
                    : "Unable to write output file " + quoted(name.shown) + "\n");
  // The reason is the console's and the log's; the boxes stay as they were.
  const std::string reason = "orvelt: " + run.outputFailure(problem);
  run.log.event("reason", reason);
  if (run.options.console) run.platform.standardError << reason << "\n" << std::flush;
  if (written == FileWrite::CannotOpen) run.showUsage(RunStatus::OutputFile);
  run.end(RunStatus::OutputFile);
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
  // Never a row that Orvelt itself would refuse, or that would not give this area back.
  std::string text = machineRowTable(row);
  const std::string readBack = machineRowReadBack(run.area.image, run.blocks.areaCapacity, text);
  if (!readBack.empty()) run.fail(readBack, RunStatus::Usage);
  return text;
}

void writeTableFile(Run& run, const std::string& text) {
  const FileName name = run.fileName(run.optionArguments.outputTable);
  std::string problem;
  // Its missing folders are made, as those of -log and -backup are.
  if (writeWholeFile(run.platform.files, name, text, true, problem, run.platform.clock) ==
      FileWrite::Written)
    return;
  run.showError("Unable to write table file " + quoted(name.shown));
  if (run.onConsole) run.sayReason(run.outputFailure(problem));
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
  if (run.publishesRegistry) run.readAt = run.platform.clock.secondsSince1970();
  const bool exporting = run.options.outputFileGiven;
  // JSON takes the place of the display text, which is then neither composed nor bounded.
  const bool displaying = !run.options.json;
  std::string display;
  std::string exported;
  GroupSelection selected{};
  if (first >= arguments.size()) {
    selected.fill(true);
    if (displaying) {
      display.reserve(kCommonDisplaySize);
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
      const uint8_t index =
          argument.size() > kMaxGroupArgument ? kNotFound : findGroupIndex(argument);
      if (index == kNotFound) {
        run.refuseArgument(static_cast<int>(k), argument, "'" + argument + "' is no group");
      }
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
  if (run.publishesRegistry) {
    std::vector<ExportAssignment> fields;
    for (size_t index = 0; index < catalog.groups.size(); ++index) {
      if (selected[index]) appendExportAssignments(fields, catalog, catalog.groups[index]);
    }
    run.registryFields = std::move(fields);
  }
  const std::string table = tabling ? machineRowText(run, selected, key, keyValue) : "";
  if (exporting) writeOutputFile(run, exported);
  if (tabling) writeTableFile(run, table);
  if (run.options.json) {
    run.printUtf8(jsonOfGroups(catalog, selected, addressEntriesInImage(run.area)));
  } else if (!run.options.silent) {
    run.inform(display);
  }
}

}  // namespace orvelt
