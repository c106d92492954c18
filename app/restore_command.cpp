// The restore command: the area of a backup (a machine image file) written back.
#include <algorithm>

#include "app/commands.h"
#include "app/run.h"
#include "firmware/machine_state.h"
#include "platform/files.h"

namespace orvelt {
namespace {

constexpr const char* kAsItWas =
    "The backup's area is not initialized or is damaged; it is written back as it was.";

// A file that is no machine image.
[[noreturn]] void failNotABackup(Run& run, const std::string& path) {
  run.fail("'" + path + "' is not an Orvelt area backup.", RunStatus::Usage);
}

}  // namespace

// The file is read and checked whole before anything else; the area is not read (unless
// -backup or -check needs it), and its bytes are written back as they stand: an area that
// is damaged or was never initialized too, which is what -backup saved of such a machine,
// as long as no byte of it lies beyond the blocks this machine can write.
void runRestore(Run& run, const Arguments& arguments, size_t first) {
  if (first >= arguments.size()) run.showUsage();
  const FileName name = run.fileName(first);
  const std::string& path = name.shown;
  if (run.options.backupGiven &&
      sameFile(run.platform.files.identity(run.fileName(run.optionArguments.backup)),
               run.platform.files.identity(name))) {
    run.fail("The backup would overwrite the file being restored.", RunStatus::Usage);
  }
  const std::string unreadable = "Unable to read backup file '" + path + "'";
  const FileBytes bytes = run.readInputFile(name, {unreadable, unreadable, false});
  MachineState backup{};
  std::string problem;
  if (!machineStateFromBytes(bytes.view(), path, backup, problem)) failNotABackup(run, path);
  run.area.image = areaOf(backup);
  if (!decodeArea(run.area)) {
    const auto beyond = run.area.image.begin() + std::clamp(run.blocks.areaCapacity, 0, kAreaSize);
    if (std::any_of(beyond, run.area.image.end(), [](uint8_t b) { return b != 0; })) {
      run.fail(kAreaTooSmall, RunStatus::TooSmall);
    }
    run.warn({{{}, kAsItWas, {}}});
    run.completeWrite(
        std::string(kAsItWas) + "\n\nAre you sure you want to write the updated contents?",
        BoxIconQuestion | BoxYesNo);
  }
  // Its bytes in use must all lie in the blocks this machine can write.
  const int length = std::max<int>(run.area.image[kLengthByte], run.area.areaLength);
  if (length > run.blocks.areaCapacity) run.fail(kAreaTooSmall, RunStatus::TooSmall);
  run.completeWrite(confirmationText(run.area.catalog), BoxIconQuestion | BoxYesNo);
}

}  // namespace orvelt
