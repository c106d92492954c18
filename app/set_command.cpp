// The set commands: apply assignments from the command line or a file, confirm, write.
#include <string_view>

#include "app/commands.h"
#include "app/run.h"
#include "edit/assignment.h"
#include "edit/assignment_file.h"
#include "platform/files.h"

namespace orvelt {

// What one assignment did, taken into the run: a refusal names the assignment by its place
// and says why; the capacity is checked after every assignment, so an intermediate area
// that does not fit ends the run.
void applyAssignment(Run& run, const Assignment& assignment, const AssignmentPlace& place,
                     const std::string& refusal) {
  if (!refusal.empty()) run.refuseAssignment(place, refusal);
  if (!assignment.taken) run.refuseAssignment(place, assignment.refusal);
  run.warn(assignment.warnings);
  noteUnstored(run.unstored, assignment);
  run.area.areaLength = sumAreaLength(run.area.catalog);
  if (run.blocks.areaCapacity < run.area.areaLength) run.fail(kAreaTooSmall, RunStatus::TooSmall);
}

void applyAssignment(Run& run, std::string_view text, const AssignmentPlace& place) {
  applyAssignment(run, assignText(run.area.catalog, text), place);
}

namespace {

// The file is read whole first: a partly read file is never written as if it were whole.
void readAssignmentFile(Run& run, const FileName& name) {
  const FileBytes file =
      run.readInputFile(name, {"Unable to open input file '" + name.shown + "'\n", "", true});
  forEachAssignmentLine(file.view(), [&](const AssignmentLine& line) {
    const AssignmentPlace place{AssignmentPlace::Kind::FileLine, line.number, name.shown, {}};
    if (line.tooLong) run.refuseAssignment(place, "the line is longer than 407 characters");
    const std::string dropped = line.droppedWarning(name.shown);
    if (!dropped.empty()) run.warn({{{}, dropped, {}}});
    if (!line.text.empty()) applyAssignment(run, line.text, place);
    return true;
  });
}

}  // namespace

// A loaded area whose records do not add up is never written back: a rebuilt image would
// be cut or overlap. The image is built before the question, also with -silent.
void confirmAndWrite(Run& run) {
  if (!recordsFit(run.area, run.blocks.areaCapacity)) run.fail(kAreaTooSmall, RunStatus::TooSmall);
  buildAreaImage(run.area);
  run.completeWrite(confirmationText(run.area.catalog), BoxIconQuestion | BoxYesNo);
}

void runSet(Run& run, const Arguments& arguments, size_t first) {
  run.loadArea();
  for (size_t k = first; k < arguments.size(); ++k) {
    applyAssignment(run, arguments[k],
                    {AssignmentPlace::Kind::Argument, static_cast<int>(k), arguments[k], {}});
  }
  confirmAndWrite(run);
}

void runSetFromFile(Run& run, const Arguments& arguments, size_t first) {
  run.loadArea();
  if (first >= arguments.size()) run.showUsage();
  readAssignmentFile(run, run.fileName(first));
  confirmAndWrite(run);
}

}  // namespace orvelt
