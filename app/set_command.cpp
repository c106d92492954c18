// The set commands: apply assignments from the command line or a file, confirm, write.
#include <cstdio>
#include <string_view>

#include "app/commands.h"
#include "app/run.h"
#include "edit/assignment.h"
#include "firmware/stdio_file.h"

namespace orvelt {
namespace {

// No valid assignment is this long (50 + 1 + 50 + 1 + 249 = 351 characters).
constexpr size_t kMaxLineLength = 407;
constexpr int kLineEnd = 0x0A;
constexpr int kLineEndToo = 0xFF;

}  // namespace

// One "group.field=value"; a refusal names the assignment by its place and says why.
void applyAssignment(Run& run, std::string_view text, const AssignmentPlace& place) {
  Catalog& catalog = run.area.catalog;
  Warnings warnings;
  std::string refusal;
  if (!assignText(catalog, text, &warnings, &refusal)) run.refuseAssignment(place, refusal);
  run.warn(warnings);
  // Checked after every assignment: an intermediate area that does not fit ends the run.
  run.area.areaLength = sumAreaLength(catalog);
  if (run.blocks.areaCapacity < run.area.areaLength) run.fail(kAreaTooSmall, RunStatus::TooSmall);
}

void applyAssignment(Run& run, std::string_view text) {
  Catalog& catalog = run.area.catalog;
  Warnings warnings;
  if (!assignText(catalog, text, &warnings, nullptr)) run.showUsage();
  run.warn(warnings);
  run.area.areaLength = sumAreaLength(catalog);
  if (run.blocks.areaCapacity < run.area.areaLength) run.fail(kAreaTooSmall, RunStatus::TooSmall);
}

namespace {

// The TAB and non-ASCII bytes a line lost, which an administrator may not expect to.
struct DroppedBytes {
  int tabs = 0;
  int nonAscii = 0;

  void count(int byte) {
    if (byte == '\t') ++tabs;
    if (byte >= 0x80) ++nonAscii;
  }
  std::string warning(int lineNumber, const std::string& fileName) const {
    auto counted = [](int n, const char* one, const char* many) {
      return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string what;
    if (tabs > 0) what = counted(tabs, "TAB", "TABs");
    if (nonAscii > 0) {
      what +=
          (what.empty() ? "" : " and ") + counted(nonAscii, "non-ASCII byte", "non-ASCII bytes");
    }
    return "line " + std::to_string(lineNumber) + " of '" + fileName + "': " + what +
           (tabs + nonAscii == 1 ? " was" : " were") + " dropped";
  }
};

// Bytes: LF and 0xFF end a line, printable ASCII is kept, everything else is dropped. The
// end of the file ends the last line. A read error ends the run: a partly read file is
// never written as if it were whole.
void readAssignmentFile(Run& run, const std::string& fileName) {
  StdioFile file(std::fopen(fileName.c_str(), "rb"));
  if (!file) run.failToOpen(fileName, RunStatus::InputFile);
  std::string line;
  DroppedBytes dropped;
  int lineNumber = 1;
  for (bool atEnd = false; !atEnd;) {
    int byte = std::fgetc(file.get());
    if (byte == EOF) {
      if (std::ferror(file.get())) run.showUsage(RunStatus::InputFile);
      atEnd = true;
      byte = kLineEndToo;
    }
    if (byte == kLineEnd || byte == kLineEndToo) {
      if (dropped.tabs + dropped.nonAscii > 0) {
        run.warn({{{}, dropped.warning(lineNumber, fileName), {}}});
      }
      if (!line.empty()) {
        applyAssignment(run, line, {AssignmentPlace::Kind::FileLine, lineNumber, fileName, {}});
      }
      line.clear();
      dropped = {};
      ++lineNumber;
    } else if (byte >= 0x20 && byte <= 0x7E) {
      if (line.size() == kMaxLineLength) {
        run.refuseAssignment({AssignmentPlace::Kind::FileLine, lineNumber, fileName, {}},
                             "the line is longer than 407 characters");
      }
      line.push_back(static_cast<char>(byte));
    } else {
      dropped.count(byte);
    }
  }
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
  readAssignmentFile(run, arguments[first]);
  confirmAndWrite(run);
}

}  // namespace orvelt
