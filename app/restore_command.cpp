// The restore command: the area of a backup (a machine image file) written back.
#include <algorithm>

#include "app/commands.h"
#include "app/files.h"
#include "app/run.h"
#include "firmware/machine_state.h"

namespace orvelt {
namespace {

// A file that is no machine image, or whose area does not decode.
[[noreturn]] void failNotABackup(Run& run, const std::string& path) {
  run.fail("'" + path + "' is not an Orvelt area backup.", RunStatus::Usage);
}

}  // namespace

// The file is read and checked whole before anything else; the area is not read (unless
// -backup or -check needs it), and its bytes are written back as they stand.
void runRestore(Run& run, const Arguments& arguments, size_t first) {
  if (first >= arguments.size()) run.showUsage();
  const FileName name = run.fileName(first);
  const std::string& path = name.shown;
  FileBytes bytes;
  switch (readWholeFile(name, bytes)) {
    case FileRead::Read: break;
    case FileRead::TooLarge: run.fail(tooLargeText(name), RunStatus::InputFile);
    case FileRead::CannotOpen:
    case FileRead::Failed:
      run.fail("Unable to read backup file '" + path + "'", RunStatus::InputFile);
  }
  MachineState backup{};
  std::string problem;
  if (!machineStateFromBytes(bytes.view(), path, backup, problem)) failNotABackup(run, path);
  run.area.image = areaOf(backup);
  if (!decodeArea(run.area)) failNotABackup(run, path);
  // Its bytes in use must all lie in the blocks this machine can write.
  const int length = std::max<int>(run.area.image[kLengthByte], run.area.areaLength);
  if (length > run.blocks.areaCapacity) run.fail(kAreaTooSmall, RunStatus::TooSmall);
  run.completeWrite(confirmationText(run.area.catalog), BoxIconQuestion | BoxYesNo);
}

}  // namespace orvelt
