// The set commands: apply assignments from the command line or a file, confirm, write.
#include <string_view>

#include "app/commands.h"
#include "app/files.h"
#include "app/run.h"
#include "edit/assignment.h"

namespace orvelt {
namespace {

constexpr size_t kMaxValueLength = 249;
// No valid assignment is this long (50 + 1 + 50 + 1 + 249 = 351 characters).
constexpr size_t kMaxLineLength = 407;
constexpr int kLineEnd = 0x0A;
constexpr int kLineEndToo = 0xFF;

}  // namespace

// One "group.field=value": only the first "=" and the first "." before it divide it.
void applyAssignment(Run& run, std::string_view text) {
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) run.showUsage();
  const std::optional<FieldName> name = splitFieldName(text.substr(0, equals));
  const std::string_view value = text.substr(equals + 1);
  if (!name || value.size() > kMaxValueLength) run.showUsage();
  const uint8_t index = findGroupIndex(name->group);
  if (index == kNotFound) run.showUsage();
  Catalog& catalog = run.area.catalog;
  Warnings warnings;
  if (!assignField(catalog, catalog.group(index), name->field, value, &warnings)) run.showUsage();
  run.warn(warnings);
  // Checked after every assignment: an intermediate area that does not fit ends the run.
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
// end of the file ends the last line. The file is read whole first: a partly read file is
// never written as if it were whole.
void readAssignmentFile(Run& run, const FileName& name) {
  FileBytes file;
  switch (readWholeFile(name, file)) {
    case FileRead::Read: break;
    case FileRead::CannotOpen: run.failToOpen(name.shown, RunStatus::InputFile);
    case FileRead::TooLarge: run.fail(tooLargeText(name), RunStatus::InputFile);
    case FileRead::Failed: run.showUsage(RunStatus::InputFile);
  }
  const std::string_view bytes = file.view();
  std::string line;
  DroppedBytes dropped;
  int lineNumber = 1;
  for (size_t position = 0; position <= bytes.size(); ++position) {
    const int byte =
        position < bytes.size() ? static_cast<unsigned char>(bytes[position]) : kLineEndToo;
    if (byte == kLineEnd || byte == kLineEndToo) {
      if (dropped.tabs + dropped.nonAscii > 0) run.warn({dropped.warning(lineNumber, name.shown)});
      if (!line.empty()) applyAssignment(run, line);
      line.clear();
      dropped = {};
      ++lineNumber;
    } else if (byte >= 0x20 && byte <= 0x7E) {
      if (line.size() == kMaxLineLength) run.showUsage();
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
  for (size_t k = first; k < arguments.size(); ++k) applyAssignment(run, arguments[k]);
  confirmAndWrite(run);
}

void runSetFromFile(Run& run, const Arguments& arguments, size_t first) {
  run.loadArea();
  if (first >= arguments.size()) run.showUsage();
  readAssignmentFile(run, run.fileName(first));
  confirmAndWrite(run);
}

}  // namespace orvelt
