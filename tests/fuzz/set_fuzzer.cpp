// Arbitrary bytes as a "-set-from-file" file or as "-set" arguments, applied through the
// whole program to an area that loads; a file is also tried as a "-set-from-table" table,
// read as a table both by blocks and field by field, and checked by "-validate", whose
// verdict must be what -set-from-table (each row) or -set-from-file makes of it on an
// initialized, empty machine of 248 bytes. Every run ends in one of: the area
// written, the usage box, the capacity message, a declined write, or (block 2 read-only)
// the write failure; the firmware is unchanged unless the write was confirmed, and what
// was confirmed is what a later "-get" shows.
//
// Input: one byte of choices, then the file or the arguments (a zero byte ends each).
//   bits 0-1  the starting area (fuzz_support.h)
//   bits 2-3  the block attributes: 3/3, 3/0 (block 3 missing), 2/2 (read-only), 2/3
//   bit 4     the bytes are a file for -set-from-file, else -set arguments
//   bit 5     -silent
//   bit 6     the confirmation is answered Yes
//   bit 7     -verify: a confirmed write is read back
// Arguments that spell an option are not this target's: such inputs are rejected.
#include <algorithm>
#include <string_view>

#include "app/test_platform.h"
#include "edit/table.h"
#include "edit/table_row.h"
#include "platform/memory_files.h"
#include "tests/fuzz/fuzz_support.h"

using namespace orvelt;
using orvelt::fuzzing::require;
using orvelt::testing::RecordedBox;
using orvelt::testing::TestRun;

namespace {

struct Attributes {
  uint8_t block2, block3;
};
constexpr Attributes kAttributeChoices[] = {{3, 3}, {3, 0}, {2, 2}, {2, 3}};

// The files of an input's runs, kept in memory: the input file, when there is one, which
// every run of the input reads.
constexpr const char* kInputName = "input.txt";
testing::MemoryFiles* inputFiles = nullptr;

struct InputRun : TestRun {
  InputRun() { files = inputFiles; }
};

std::vector<std::string> commandLine(uint8_t choices, const uint8_t* data, size_t size) {
  std::vector<std::string> arguments;
  if (choices & 0x20) arguments.push_back("-silent");
  if (choices & 0x80) arguments.push_back("-verify");
  if (choices & 0x10) {
    inputFiles->put(kInputName, std::string(reinterpret_cast<const char*>(data), size));
    arguments.insert(arguments.end(), {"-set-from-file", kInputName});
  } else {
    arguments.push_back("-set");
    if (size > 0) {
      const std::vector<std::string> assignments = fuzzing::splitAtZeros(data, size);
      arguments.insert(arguments.end(), assignments.begin(), assignments.end());
    }
  }
  return arguments;
}

// An option among the drawn arguments moves the command or turns on silence, as the
// program rightly does wherever it stands; the command-line target covers that, this
// oracle models a set command alone.
bool spellsAnOption(const std::string& argument) {
  if (argument.size() < 2 || argument.size() > 20 || (argument[0] != '-' && argument[0] != '/')) {
    return false;
  }
  const std::string_view keyword = std::string_view(argument).substr(1);
  for (std::string_view option :
       {"HELP", "SILENT", "OUTPUT-FILE", "CONSOLE", "LOG", "VERIFY", "BACKUP", "CHECK"}) {
    if (sameNameInAnyCase(keyword, option)) return true;
  }
  return false;
}

bool isConfirmation(const RecordedBox& box) {
  const std::string& text = box.text;
  return box.style == (BoxIconQuestion | BoxYesNo) &&
         text.starts_with(fuzzing::kConfirmationHeading) &&
         text.ends_with(fuzzing::kConfirmationQuestion);
}

// The display part of a confirmation.
std::string confirmedDisplay(const std::string& text) {
  const size_t heading = std::string(fuzzing::kConfirmationHeading).size();
  const size_t question = std::string(fuzzing::kConfirmationQuestion).size();
  return text.substr(heading, text.size() - heading - question);
}

}  // namespace

namespace {

// The same bytes as the fleet table of a machine whose serial and name are PC1, on the
// console: the
// run ends in one of the outcomes a table can have, and nothing is written but by a run
// that ends in 0.
void checkTable(const MachineState& before, uint8_t choices) {
  InputRun run;
  run.machine.state = before;
  run.identity.serial = "PC1";
  run.identity.names = {"PC1"};
  run.standardInput.str((choices & 0x40) != 0 ? "y\n" : "n\n");
  std::vector<std::string> arguments{"-console"};
  if (choices & 0x20) arguments.push_back("-silent");
  if (choices & 0x80) arguments.push_back("-verify");
  arguments.insert(arguments.end(), {"-set-from-table", kInputName});
  run.run(arguments);
  const int status = run.exitStatus;
  // done, usage (the table or a cell), too small, write refused (read-only), declined, no row
  require(status == 0 || status == 1 || status == 6 || status == 9 || status == 10 || status == 14,
          "a table run ends in one of its outcomes");
  const size_t writes = testing::writeCallsAmong(run.machine.calls, run.machine.calls.size());
  if (status != 0 && status != 9) {
    require(writes == 0 && run.machine.state == before, "a refused table writes nothing");
  }
  if (status == 0) {
    TestRun get;
    get.machine.state = run.machine.state;
    get.run({"-get"});
    require(get.boxes.shown.size() == 1, "an area written from a table loads");
  }
}

// The reader takes rows 64 bytes at a time where their bytes allow it: it reads the same
// rows as field by field, and refuses a table with the same words. The reading by blocks
// is what the commands have of the bytes: false when they are no table.
bool checkReadings(std::string_view bytes, Table& byBlocks) {
  Table byFields;
  TableProblem blocksProblem, fieldsProblem;
  const bool blocksRead = readTable(bytes, byBlocks, blocksProblem);
  const bool fieldsRead = readTable(bytes, byFields, fieldsProblem, {}, TableScan::Fields);
  require(blocksRead == fieldsRead, "a table read by blocks is read field by field");
  if (!blocksRead) {
    require(blocksProblem.line == fieldsProblem.line && blocksProblem.what == fieldsProblem.what,
            "a table refused by blocks is refused so field by field");
    return false;
  }
  require(byBlocks.rowCount() == byFields.rowCount(),
          "a table holds the same rows by blocks as field by field");
  for (const char* key : {"PC1", "PC2", "pc1", ""}) {
    TableRow blocksRow, fieldsRow;
    require(byBlocks.findRow(key, blocksRow) == byFields.findRow(key, fieldsRow) &&
                blocksRow.line == fieldsRow.line && blocksRow.cells == fieldsRow.cells,
            "a row read by blocks is the row read field by field");
  }
  return true;
}

// -validate touches no firmware, and says a file is taken exactly when the command it
// stands for takes it: -set-from-file for an assignment file, -set-from-table for each row
// of a table (by its key as the machine's serial and name). A sixth USERDEVICE name is a
// warning to those, a problem to -validate: the area cannot hold what was asked.
constexpr size_t kMostRowsCompared = 8;

// The warning's own line: a name may hold these words, but never a line break, and it
// stands before them on its line.
bool droppedAName(const std::string& standardError) {
  constexpr std::string_view kWarning = "orvelt: warning: ";
  constexpr std::string_view kSixthName = ": five names are in use; this sixth name was ignored";
  size_t start = 0;
  while (start < standardError.size()) {
    size_t end = standardError.find('\n', start);
    if (end == std::string::npos) end = standardError.size();
    const std::string_view line = std::string_view(standardError).substr(start, end - start);
    if (line.starts_with(kWarning) && line.ends_with(kSixthName)) return true;
    start = end + 1;
  }
  return false;
}

// An empty, initialized area of 248 bytes; the command's outcome on it, and whether it
// dropped a name.
bool takenOnAnEmptyMachine(const std::vector<std::string>& arguments, const std::string& key,
                           bool& known) {
  InputRun run;
  run.machine.setArea(testing::initializedArea());
  if (!key.empty()) {
    run.identity.serial = key;
    run.identity.names = {key};
  }
  run.run(arguments);
  const int status = run.exitStatus;
  require(status == 0 || status == 1 || status == 4 || status == 6,
          "an empty machine takes the file, or refuses its content or its key");
  known = status != 4;  // a placeholder of a serial is no key this machine can have
  return status == 0 && !droppedAName(run.standardError.str());
}

// `read` and `table`: the bytes as checkReadings read them, whose header passes the
// commands' check exactly when they read the file as a table.
void checkValidate(std::string_view bytes, bool read, const Table& table) {
  InputRun validate;
  validate.machine.classesMissing = true;
  validate.run({"-console", "-validate", kInputName});
  require(validate.machine.calls.empty(), "-validate makes no firmware call");
  require(validate.exitStatus == 0 || validate.exitStatus == 1, "-validate says 0 or 1");
  require(validate.standardOutput.str().ends_with("code page 1252).\n"),
          "-validate ends with its summary");
  const bool valid = validate.exitStatus == 0;
  bool known = true;
  if (!startsWithTableHeader(bytes)) {
    // A file without one assignment is a mistake -validate names, though -set-from-file
    // has nothing to refuse in it.
    const std::string said = validate.standardOutput.str() + validate.standardError.str();
    if (said.find(": the file holds no assignment\n") != std::string::npos) {
      require(!valid, "-validate refuses a file that holds no assignment");
      return;
    }
    const bool taken =
        takenOnAnEmptyMachine({"-console", "-silent", "-set-from-file", kInputName}, "", known);
    require(valid == taken, "-validate of a file says what -set-from-file does with it");
    return;
  }
  if (!read || !headerProblem(table.header()).empty()) {
    require(!valid, "-validate refuses a table that -set-from-table refuses");
    return;
  }
  std::vector<std::string> keys;
  FileBytes copy(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.data());
  bool rowsValid = true;
  checkEveryRow(
      std::move(copy), headerProblem,
      [&keys](const std::vector<std::string>&, const TableRow& row) {
        keys.push_back(*row.cells[0]);
      },
      [&rowsValid](const TableProblem&) { rowsValid = false; });
  require(rowsValid && keys.size() == table.rowCount(),
          "a table that is read is checked row by row without a fault");
  if (keys.size() > kMostRowsCompared) return;
  bool taken = true;
  for (const std::string& key : keys) {
    bool rowKnown = true;
    taken = takenOnAnEmptyMachine({"-console", "-silent", "-set-from-table", kInputName}, key,
                                  rowKnown) &&
            taken;
    known = known && rowKnown;
  }
  if (known) require(valid == taken, "-validate of a table says what each row's machine does");
}

int checkAssignments(const uint8_t* data, size_t size) {
  const uint8_t choices = data[0];
  const Attributes attributes = kAttributeChoices[(choices >> 2) & 3];
  const MachineState before =
      fuzzing::startingMachine(choices & 3, attributes.block2, attributes.block3);
  const bool silent = (choices & 0x20) != 0;
  const bool yes = (choices & 0x40) != 0;

  if ((choices & 0x10) == 0 && size > 1) {
    const std::vector<std::string> drawn = fuzzing::splitAtZeros(data + 1, size - 1);
    if (std::any_of(drawn.begin(), drawn.end(), spellsAnOption)) return -1;  // not kept
  }
  const std::vector<std::string> arguments = commandLine(choices, data + 1, size - 1);
  InputRun run;
  run.machine.state = before;
  run.boxes.answers = {yes ? AnswerYes : AnswerNo};
  run.run(arguments);

  const std::vector<RecordedBox>& shown = run.boxes.shown;
  const size_t writes = testing::writeCallsAmong(run.machine.calls, run.machine.calls.size());
  const bool unchanged = run.machine.state == before && writes == 0;
  require(run.standardOutput.str().empty(), "the machine is supported");
  const bool asked = !shown.empty() && isConfirmation(shown[0]);
  if (asked) {
    require(testing::writeCallsAmong(run.machine.calls, run.boxes.callsBefore[0]) == 0,
            "nothing is written before the confirmation");
  }
  const bool confirmed = silent || (asked && yes);
  const bool writeExpected = shown.size() == (silent ? 0u : 1u) && (silent || asked) && confirmed;
  const bool blockedWrite = attributes.block2 != kAttributeWritable;

  if (writeExpected && !blockedWrite) {
    const size_t bytes = attributes.block3 == kAttributeWritable ? kAreaSize : kBlock2Size;
    require(writes == bytes, "a confirmed write sends every byte of the writable blocks");
    TestRun get;
    get.machine.state = run.machine.state;
    get.run({"-get"});
    require(get.boxes.shown.size() == 1, "a written area loads");
    if (asked) {
      require(get.boxes.shown[0].text == confirmedDisplay(shown[0].text),
              "the written area shows what was confirmed");
    }
    return 0;
  }
  require(unchanged, "the firmware is unchanged unless the write was confirmed");
  if (confirmed && blockedWrite && shown.size() == (silent ? 1u : 2u) &&
      shown.back() == testing::writeFailedBox()) {
    return 0;
  }
  const bool declined = asked && !yes && shown.size() == 1;
  const bool usage = shown == std::vector<RecordedBox>{testing::usageBox()};
  const bool tooSmall = shown == std::vector<RecordedBox>{testing::tooSmallBox()};
  require(declined || usage || tooSmall,
          "a run ends in a write, the usage box, the capacity message or a declined write");
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Freed with the input: what an input leaves allocated makes libFuzzer look for a leak
  // through the whole heap, at every input that reached new code.
  testing::MemoryFiles files;
  inputFiles = &files;
  const int kept = checkAssignments(data, size);
  const uint8_t choices = data[0];
  if ((choices & 0x10) != 0) {
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    Table table;
    const bool read = checkReadings(bytes, table);
    checkValidate(bytes, read, table);
  }
  if (kept == 0 && (choices & 0x10) != 0) {
    const Attributes attributes = kAttributeChoices[(choices >> 2) & 3];
    checkTable(fuzzing::startingMachine(choices & 3, attributes.block2, attributes.block3),
               choices);
  }
  inputFiles = nullptr;
  return kept;
}
