// Any 248 bytes and any block attributes as the firmware's area. Loading, showing,
// exporting, the JSON object and building stay inside their buffers whatever the bytes
// say, and the JSON is UTF-8 without a raw control byte; an area that
// loads and whose records fit comes back unchanged from the image built of it, both in the
// codec and through the program's own write-back ("-silent -set" with no assignment).
// The same bytes as a backup file: "-restore" writes them back byte for byte (also an
// area that does not load) or refuses them without a write, and "-check -restore" on the
// machine they came from finds nothing to change.
//
// Input: the attribute byte of block 2, that of block 3, then the area bytes (missing bytes
// are zero, extra bytes are ignored).
#include <algorithm>

#include "app/test_platform.h"
#include "area/code_page.h"
#include "area/codec.h"
#include "firmware/machine_state.h"
#include "platform/memory_files.h"
#include "present/json.h"
#include "tests/fuzz/fuzz_support.h"

using namespace orvelt;
using orvelt::fuzzing::require;

namespace {

struct Finished {
  std::vector<testing::RecordedBox> shown;
  MachineState state;
};

Finished runOn(const MachineState& state, const std::vector<std::string>& arguments) {
  testing::TestRun run;
  run.machine.state = state;
  run.run(arguments);
  require(run.standardOutput.str().empty(), "a machine that answered the probe is supported");
  return {run.boxes.shown, run.machine.state};
}

constexpr const char* kBackupName = "area.bak";

// The machine's bytes as a backup, restored on a sound machine with both blocks writable.
// The backup file is kept in memory: a backup's bytes are the machine's own.
void checkRestore(const MachineState& state) {
  Area backup;
  backup.image = areaOf(state);
  const bool loaded = decodeArea(backup);
  const int length = std::max<int>(backup.image[kLengthByte], backup.areaLength);
  testing::MemoryFiles files;
  files.put(kBackupName, std::string(state.begin(), state.end()));
  testing::TestRun restore;
  restore.files = &files;
  restore.machine.setArea(testing::initializedArea());
  const MachineState target = restore.machine.state;
  restore.run({"-console", "-silent", "-verify", "-restore", kBackupName});
  if (loaded && length > kAreaSize) {
    require(restore.exitStatus == 6 && restore.machine.state == target,
            "a backup longer than the area is refused");
  } else {
    // One that does not load is written back as it was: every byte lies in the blocks.
    require(restore.exitStatus == 0, "a backup is restored and reads back");
    require(restore.machine.area() == areaOf(state), "the restore writes the backup's bytes");
    testing::TestRun check;
    check.files = &files;
    check.machine.state = restore.machine.state;
    check.run({"-check", "-restore", kBackupName});
    require(check.exitStatus == 0, "the restored area already holds the backup");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  testing::MemoryMachine machine;
  machine.setAttributes(data[0], data[1]);
  AreaImage bytes{};
  std::copy_n(data + 2, std::min(size - 2, bytes.size()), bytes.begin());
  machine.setArea(bytes);

  AreaBlocks blocks;
  if (!probeAreaBlocks(machine, blocks)) return 0;
  Area area;
  const bool loaded = readAreaBytes(machine, blocks, area.image) && decodeArea(area);
  const std::string display = fuzzing::displayAll(area.catalog);
  const std::string exported = fuzzing::exportAll(area.catalog);
  const std::string json =
      jsonOfGroups(area.catalog, GroupSelection{true, true, true, true, true, true});
  require(isValidUtf8(json), "the JSON object is UTF-8");
  require(
      std::none_of(json.begin(), json.end(), [](char c) { return static_cast<uint8_t>(c) < 0x20; }),
      "the JSON object holds no raw control byte");
  require(json.starts_with('{') && json.ends_with('}'), "the JSON is one object");
  const bool fitsArea = recordsFit(area, kAreaSize);
  const bool fitsCapacity = recordsFit(area, blocks.areaCapacity);
  buildAreaImage(area);

  if (loaded && fitsArea) {
    Area again;
    again.image = area.image;
    require(decodeArea(again), "a built image loads");
    require(fuzzing::displayAll(again.catalog) == display, "a built image shows the same text");
    require(fuzzing::exportAll(again.catalog) == exported, "a built image exports the same lines");
    const AreaImage built = again.image;
    buildAreaImage(again);
    require(again.image == built, "building a loaded built image gives it again");
  }

  // The same through the whole program.
  const Finished get = runOn(machine.state, {"-get"});
  require(get.state == machine.state, "-get writes nothing");
  if (loaded) {
    require(get.shown == std::vector<testing::RecordedBox>{{display, BoxOk}},
            "-get shows the area");
  } else {
    require(get.shown.empty(), "-get of an area that does not load shows nothing");
  }
  const Finished rewrite = runOn(machine.state, {"-silent", "-set"});
  if (!loaded) {
    require(rewrite.shown.empty() && rewrite.state == machine.state,
            "an area that does not load is kept");
  } else if (!fitsCapacity) {
    require(rewrite.shown == std::vector<testing::RecordedBox>{testing::tooSmallBox()} &&
                rewrite.state == machine.state,
            "an area whose records do not fit is never written back");
  } else if (blocks.block2Attribute != kAttributeWritable) {
    require(rewrite.shown == std::vector<testing::RecordedBox>{testing::writeFailedBox()} &&
                rewrite.state == machine.state,
            "a read-only block 2 is never written");
  } else {
    require(rewrite.shown.empty(), "a written-back area shows no box under -silent");
    require(runOn(rewrite.state, {"-get"}).shown == get.shown,
            "a written-back area shows the same text");
  }
  checkRestore(machine.state);
  return 0;
}
