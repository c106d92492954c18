// The run's reads and writes of the area, and what makes a write trustworthy: the check
// that writes nothing, the backup before it, and the read-back after it.
#include <cstdio>
#include <map>

#include "app/commands.h"
#include "app/run.h"
#include "edit/safe_text.h"
#include "firmware/machine_state.h"
#include "present/display.h"
#include "present/export.h"

namespace orvelt {
namespace {

// The export lines of an image's groups, by group, or none when it does not decode.
using ExportLines = std::vector<std::vector<std::string>>;

ExportLines exportLinesOf(const AreaImage& image) {
  Area area;
  area.image = image;
  ExportLines lines(kGroupCount);
  if (!decodeArea(area)) return lines;
  // Field by field: a text that holds a line end (which -set may have stored) stays one
  // line; only an address list has several.
  for (int g = 0; g < kGroupCount; ++g) {
    const GroupDescriptor& group = area.catalog.group(g);
    for (int f = 0; f < group.fieldCount; ++f) {
      const FieldDescriptor& field = group.fields[static_cast<size_t>(f)];
      std::string text;
      appendFieldExport(text, area.catalog, group, field);
      if (text.empty()) continue;
      text.pop_back();
      std::vector<std::string>& groupLines = lines[static_cast<size_t>(g)];
      if (field.type != FieldType::AddressList) {
        groupLines.push_back(text);
        continue;
      }
      size_t start = 0;
      for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1) {
        groupLines.push_back(text.substr(start, at - start));
      }
      groupLines.push_back(text.substr(start));
    }
  }
  return lines;
}

bool decodes(const AreaImage& image) {
  Area area;
  area.image = image;
  return decodeArea(area);
}

std::string keyOf(const std::string& line) { return line.substr(0, line.find('=') + 1); }

// One line per field the write would change, each after a line end: what it would set,
// then what it would clear, group by group.
std::string differingLines(const AreaImage& before, const AreaImage& after) {
  const ExportLines old = exportLinesOf(before);
  const ExportLines now = exportLinesOf(after);
  std::string text;
  for (size_t g = 0; g < old.size(); ++g) {
    std::map<std::string, std::string> oldValues;
    for (const std::string& line : old[g]) oldValues[keyOf(line)] = line;
    std::map<std::string, bool> kept;
    for (const std::string& line : now[g]) {
      const auto found = oldValues.find(keyOf(line));
      kept[keyOf(line)] = true;
      if (found == oldValues.end() || found->second != line) text += "\n" + line;
    }
    for (const std::string& line : old[g]) {
      if (!kept.contains(keyOf(line))) text += "\n" + keyOf(line);
    }
  }
  return text;
}

}  // namespace

std::string confirmationText(const Catalog& catalog) {
  std::string text;
  text.reserve(kCommonDisplaySize);
  text += "The updated contents of the user information area are:\n\n";
  for (const GroupDescriptor& group : catalog.groups) appendGroupDisplay(text, catalog, group);
  text += "Are you sure you want to write the updated contents?";
  return text;
}

void Run::failToRead() {
  const FirmwareFailure failure = platform.firmware.lastFailure();
  const RunStatus status = statusOf(failure, FirmwareStep::Read);
  tell("Unable to read the user information area.", status);
  if (onConsole) sayFailure(failure);
  end(status);
}

void Run::loadArea() {
  const auto read = [&] { return readAreaBytes(platform.firmware, blocks, area.image); };
  if (!firmwarePhase("read", read)) failToRead();
  areaAsRead_ = area.image;
  if (!decodeArea(area)) {
    tell(
        "The user information area is not initialized or is damaged; -initialize makes it "
        "usable and clears it.",
        RunStatus::NotInitialized);
    end(RunStatus::NotInitialized);
  }
}

const AreaImage& Run::areaAsRead() {
  if (!areaAsRead_) {
    AreaImage image{};
    const auto read = [&] { return readAreaBytes(platform.firmware, blocks, image); };
    if (!firmwarePhase("read", read)) failToRead();
    areaAsRead_ = image;
  }
  return *areaAsRead_;
}

void Run::completeWrite(const std::string& question, unsigned style) {
  if (options.check) checkWrite();
  if (options.backupGiven) writeBackup();
  if (!options.silent && !ask(question, style)) decline();
  writeArea();
  end(RunStatus::Done);
}

// Is it already so? The contents are compared, as the export lines give them, so bytes that
// differ in layout alone (pair order, a stray byte past the length) change nothing that
// matters; what the write would not store is a difference. An area that does not decode,
// on either side, has no contents: its bytes are compared, those a write would send.
void Run::checkWrite() {
  const AreaImage& before = areaAsRead();
  const size_t bytes = writtenByteCount(blocks);
  const bool sameBytes =
      std::equal(area.image.begin(), area.image.begin() + static_cast<long>(bytes), before.begin());
  const std::string same = "The user information area already holds these contents.";
  const std::string differs = "The user information area differs from these contents:";
  if (!decodes(before) || !decodes(area.image)) {
    if (!sameBytes) {
      inform(differs + "\nThe bytes differ.");
      end(RunStatus::Differs);
    }
    inform(same);
    end(RunStatus::Done);
  }
  std::string lines = sameBytes ? std::string() : differingLines(before, area.image);
  for (const Unstored& field : unstored) lines += "\n" + field.line();
  if (lines.empty()) {
    inform(sameBytes ? same
                     : same + "\nThe bytes differ in layout only; a write would rearrange them.");
    end(RunStatus::Done);
  }
  inform(differs + lines);
  end(RunStatus::Differs);
}

std::string backupLeaf(std::string_view computerName, int64_t seconds, int number) {
  std::string leaf;
  for (char c : computerName) {
    const bool forbidden = static_cast<unsigned char>(c) < 0x20 ||
                           std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
    leaf += forbidden ? '_' : c;
  }
  const std::tm t = utcCalendar(seconds);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  leaf += stamp;
  if (number > 1) leaf += "-" + std::to_string(number);
  return leaf + ".bak";
}

// Before any question and any write call; never half a file, never through a link. A folder
// gets a new file each run, so every generation is kept; a file is replaced.
void Run::writeBackup() {
  const MachineState state =
      machineStateOf(blocks.block2Attribute, blocks.block3Attribute, areaAsRead());
  const FileName name = fileName(optionArguments.backup);
  const std::string_view bytes(reinterpret_cast<const char*>(state.data()), state.size());
  std::string problem;
  FileWrite written = FileWrite::Written;
  if (namesFolder(name.native, platform.files.examine(name).kind)) {
    const std::string computer = computerNamesOf(*this).front();
    const int64_t seconds = platform.clock.secondsSince1970();
    FileName file;
    written = writeNewFile(
        platform.files,
        [&](int number) {
          return platform.files.inFolder(name, backupLeaf(computer, seconds, number));
        },
        bytes, file, problem);
    if (written == FileWrite::Written) log.event("backup", file.shown);
  } else {
    written = writeWholeFile(platform.files, name, bytes, true, problem, platform.clock);
  }
  if (written != FileWrite::Written) {
    showError("Unable to write backup file " + quoted(name.shown));
    if (onConsole) sayReason(outputFailure(problem));
    end(RunStatus::OutputFile);
  }
}

void Run::writeArea() {
  const auto write = [&] { return writeAreaBytes(platform.firmware, blocks, area.image); };
  if (!firmwarePhase("write", write)) {
    // A block 2 that is not writable is refused before any call.
    const bool refused = blocks.block2Attribute != kAttributeWritable;
    const FirmwareFailure failure = refused ? FirmwareFailure{} : platform.firmware.lastFailure();
    showError("Unable to write the user information area.");
    if (onConsole && refused) {
      sayReason("block 2 of the user information area is not writable (attribute " +
                std::to_string(blocks.block2Attribute) + "): nothing was written");
    } else if (onConsole) {
      sayFailure(failure);
    }
    end(statusOf(failure, FirmwareStep::Write));
  }
  areaWritten = true;
  if (options.verify) verifyWrite();
  tell("The user information area was written.", RunStatus::Done);
}

// The same read as the load; the bytes of every written block must be the bytes sent.
void Run::verifyWrite() {
  AreaImage readBack{};
  const auto read = [&] { return readAreaBytes(platform.firmware, blocks, readBack); };
  if (!firmwarePhase("read-back", read)) {
    const FirmwareFailure failure = platform.firmware.lastFailure();
    showError("The user information area was written, but it could not be read back.");
    if (onConsole) sayFailure(failure);
    // Whatever the failure: the write itself went through.
    end(RunStatus::VerifyFailed);
  }
  const size_t bytes = writtenByteCount(blocks);
  for (size_t i = 0; i < bytes; ++i) {
    if (readBack[i] == area.image[i]) continue;
    char message[160];
    std::snprintf(message, sizeof message,
                  "The user information area did not read back as written: byte %d holds "
                  "0x%02X, 0x%02X was written.",
                  static_cast<int>(i), readBack[i], area.image[i]);
    fail(message, RunStatus::VerifyFailed);
  }
}

}  // namespace orvelt
