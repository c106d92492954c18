// -verify, -backup, -restore and -check in-process: what reaches the firmware, in which
// order, and what a run says about it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/run.h"
#include "app/test_platform.h"
#include "area/test_images.h"
#include "firmware/machine_state.h"
#include "firmware/test_scratch.h"
#include "platform/stand_in/machine_file.h"

namespace orvelt {
namespace {

namespace fs = std::filesystem;
using testing::initializedArea;
using testing::RecordedBox;
using testing::TestRun;
using testing::writeCallsAmong;

// The tests put a state into a simulated machine, run a command line against it, and then compare
// the firmware calls made, the boxes or console text shown, and the state left behind. Expected
// call totals are sums by phase: 2 calls before any area byte moves, then 248 for a full read,
// write or read-back, or 128 where only block 2 takes part. A read or write too many, or one in
// the wrong phase, therefore shows as a wrong total. Backup files go into a folder that SetUp
// prepares before each test.
class TrustedWrites : public ::testing::Test {
 protected:
  // Tests reuse file names such as pc042.bak, and one expects check.bak to be absent, so files
  // left by an earlier test must not be seen here.
  void SetUp() override { folder_ = testing::freshTestFolder("trusted"); }
  std::string file(const std::string& name) const { return (folder_ / name).string(); }

  // A machine holding the worked image's content.
  static MachineState workedMachine() {
    // The two numbers are the attributes of block 2 and block 3; with 3 for both, a run can write
    // all 248 bytes.
    return machineStateOf(3, 3, testing::imageOf(testing::kWorkedImage));
  }

  // A failed read is recorded with EXPECT, because ASSERT cannot be used in a function that
  // returns a value. The caller still gets a state and goes on, so its own comparison may fail as
  // well.
  static MachineState readBackup(const std::string& path) {
    MachineState state{};
    std::string problem;
    EXPECT_EQ(readMachineFile(path, state, problem), MachineFileRead::Read) << problem;
    return state;
  }

  fs::path folder_;
};

// Three runs cover a matching read-back, one wrong byte, and a write that reaches block 2 alone.
TEST_F(TrustedWrites, VerifyReadsBackEveryWrittenByteAndNamesTheFirstThatDiffers) {
  TestRun good;
  good.machine.state = workedMachine();
  good.run({"-silent", "-verify", "-set", "OWNERDATA.OWNERNAME=Bob"});
  EXPECT_TRUE(good.boxes.shown.empty());
  // Load, write and read-back take 248 calls each, which makes 746 with the first two. Without
  // -verify the last 248 would be absent.
  EXPECT_EQ(good.machine.calls.size(), 2u + 248 + 248 + 248);

  TestRun bad;
  bad.machine.state = workedMachine();
  // Calls are numbered from zero: 0 and 1 come first, 2 to 249 read the area, and 250 writes byte
  // 0, so call 270 writes byte 20.
  bad.machine.misstoreAtCall = 2 + 248 + 20;  // the write of byte 20
  bad.run({"-silent", "-verify", "-set", "OWNERDATA.OWNERNAME=Bob"});
  // Byte 20 of the new image is 'b' of "Bob".
  EXPECT_EQ(bad.boxes.shown,
            (std::vector<RecordedBox>{{"The user information area did not read back as written: "
                                       "byte 20 holds 0x9D, 0x62 was written.",
                                       BoxIconError}}));
  // The total equals that of the good run, because the whole area is read back before the first
  // byte is compared; a mismatch does not shorten the read.
  EXPECT_EQ(bad.machine.calls.size(), 2u + 248 + 248 + 248);

  // Block 3 not writable: only block 2 was written, so only block 2 is compared.
  TestRun partial;
  partial.machine.state = workedMachine();
  partial.machine.setAttributes(3, 2);
  // This is byte 133 of the area, counting 128 bytes for block 2. A comparison over all 248 bytes
  // would stop here and end the run with a verify failure instead of 0.
  partial.machine.state[kBlock3StateOffset + 5] = 0x77;  // not what the image holds there
  partial.run({"-console", "-silent", "-verify", "-set", "OWNERDATA.OWNERNAME=Bob"});
  EXPECT_EQ(partial.exitStatus, 0);
  // The write shrinks to 128 calls, but the read-back still takes 248: block 3 can be read
  // although it cannot be written.
  EXPECT_EQ(partial.machine.calls.size(), 2u + 248 + 128 + 248);
}

TEST_F(TrustedWrites, TheBackupIsTheAreaBeforeTheWriteAndOutlivesAFailedOne) {
  const MachineState before = workedMachine();
  for (const char* command : {"-set", "-initialize"}) {
    SCOPED_TRACE(command);
    const std::string backup = file(std::string("pc") + command + ".bak");
    TestRun run;
    run.machine.state = before;
    // Both commands reach their writes at the same call: -set has read the area to load it,
    // -initialize to back it up. Call 350 is thus the write of byte 100 in either case, after
    // bytes 0 to 99 have gone through.
    run.machine.failAtCall = 2 + 248 + 100;  // a write fails in the middle
    run.boxes.answers = {AnswerYes};
    std::vector<std::string> arguments{"-backup", backup, command};
    if (std::string(command) == "-set") arguments.push_back("OWNERDATA.OWNERNAME=Bob");
    run.run(arguments);
    EXPECT_EQ(readBackup(backup), before);
    // An ASSERT, since the lines below index into the boxes: the question first, then the write
    // error.
    ASSERT_EQ(run.boxes.shown.size(), 2u);
    // The backup is there before the question; nothing was written before it.
    EXPECT_EQ(writeCallsAmong(run.machine.calls, run.boxes.callsBefore[0]), 0u);
    EXPECT_EQ(run.boxes.shown[1], testing::writeFailedBox());
    // The failed write leaves the area half changed, which is what makes the backup the remaining
    // copy of the old contents.
    EXPECT_NE(run.machine.state, before);
  }
}

// -initialize does not read the area, unless the backup needs it.
TEST_F(TrustedWrites, ReadsForTheBackupOnlyWhereTheCommandDoesNotRead) {
  // The totals follow from areaAsRead, which reads only if no image was kept yet. -initialize
  // alone just writes (250 calls); a backup adds a read (498). -set has kept the image from its
  // load, so its backup costs no second read and the total is 498 too. With -check there is a read
  // and no write, and the last row stays at 250 because the check ends the run before the backup
  // is reached.
  const struct {
    std::vector<std::string> arguments;
    size_t calls;
  } cases[] = {
      {{"-silent", "-initialize"}, 2 + 248},
      {{"-silent", "-backup", "init.bak", "-initialize"}, 2 + 248 + 248},
      {{"-silent", "-backup", "set.bak", "-set", "OWNERDATA.OWNERNAME=Bob"}, 2 + 248 + 248},
      {{"-check", "-initialize"}, 2 + 248},
      {{"-check", "-set", "OWNERDATA.OWNERNAME=Bob"}, 2 + 248},
      {{"-silent", "-backup", "check.bak", "-check", "-initialize"}, 2 + 248},
  };
  for (const auto& c : cases) {
    TestRun run;
    run.machine.state = workedMachine();
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
      // The table holds bare names, as a mark for which arguments are paths; here they are moved
      // into the test's folder.
      if (argument.ends_with(".bak")) argument = file(argument);
    }
    run.run(arguments);
    EXPECT_EQ(run.machine.calls.size(), c.calls) << arguments.back();
  }
  // -check writes no backup: it writes nothing at all.
  EXPECT_FALSE(fs::exists(file("check.bak")));
}

// A file stands where the backup's folder would be.
TEST_F(TrustedWrites, ABackupThatCannotBeWrittenEndsTheRunBeforeTheQuestion) {
  TestRun run;
  run.machine.state = workedMachine();
  std::ofstream(file("taken")) << "a file";
  const std::string backup = file("taken/pc.bak");
  // -silent is left out on purpose of the case: the question would be asked if the run got past
  // the backup.
  run.run({"-console", "-backup", backup, "-set", "OWNERDATA.OWNERNAME=Bob"});
  EXPECT_EQ(run.exitStatus, 8);
  EXPECT_EQ(writeCallsAmong(run.machine.calls, run.machine.calls.size()), 0u);
  // Only the start is compared, since the reason printed after it comes from the failed file
  // operation.
  EXPECT_TRUE(
      run.standardError.str().starts_with("Unable to write backup file '" + backup + "'\n"));
  EXPECT_EQ(run.machine.state, workedMachine());
}

// The guide's folders need not exist: every missing level is made.
TEST_F(TrustedWrites, ABackupIntoMissingFoldersMakesThem) {
  TestRun run;
  run.machine.state = workedMachine();
  const std::string backup = file("ProgramData/Orvelt/pc.bak");
  run.run({"-console", "-silent", "-backup", backup, "-set", "OWNERDATA.OWNERNAME=Bob"});
  EXPECT_EQ(run.exitStatus, 0) << run.standardError.str();
  // The backup must show the worked contents and not Bob, although the run goes on to write Bob
  // after saving it.
  EXPECT_EQ(readBackup(backup), workedMachine());
}

// A backup made on one machine, restored on another, shows there what it showed here.
TEST_F(TrustedWrites, ARestoreReproducesTheGetOfTheBackup) {
  const std::string backup = file("pc042.bak");
  TestRun source;
  source.machine.state = workedMachine();
  // The -set only serves to get a backup made; the file holds the area as it was before this
  // write.
  source.run({"-silent", "-backup", backup, "-set", "OWNERDATA.OWNERNAME=Ann"});
  TestRun shownThere;
  shownThere.machine.state = readBackup(backup);
  shownThere.run({"-get"});

  TestRun restore;
  // The target differs from the source in both respects that matter: it has no block 3, and its
  // area holds other contents.
  restore.machine.setAttributes(3, 0);
  restore.machine.setArea(initializedArea());
  restore.boxes.answers = {AnswerYes};
  restore.run({"-verify", "-restore", backup});
  ASSERT_EQ(restore.boxes.shown.size(), 1u);
  EXPECT_EQ(restore.boxes.shown[0].style, BoxIconQuestion | BoxYesNo);
  EXPECT_TRUE(restore.boxes.shown[0].text.starts_with(
      "The updated contents of the user information area are:\n\nOWNERDATA:\n OWNERNAME\t= Ann\n"));
  // No read before the question: restore does not read the area.
  EXPECT_EQ(restore.boxes.callsBefore[0], 2u);
  // That is 258 calls: 128 writes and 128 reads for -verify, with no load of the old area.
  EXPECT_EQ(restore.machine.calls.size(), 2u + 128 + 128);  // block 3 missing

  TestRun shownHere;
  shownHere.machine.state = restore.machine.state;
  shownHere.run({"-get"});
  // What -get shows is compared, not the states, because these differ in the attribute of block 3.
  EXPECT_EQ(shownHere.boxes.shown, shownThere.boxes.shown);
}

TEST_F(TrustedWrites, ARestoreRefusesWhatIsNoBackupOrDoesNotFit) {
  const MachineState worked = workedMachine();
  // This area does not decode, so it could only go back byte for byte, and the byte in block 3 has
  // nowhere to go on a machine without that block.
  MachineState beyond = newMachineState();  // never initialized, a byte in block 3
  beyond[kBlock3StateOffset + 7] = 0x41;
  MachineState large = worked;
  large[kBlock2StateOffset + kLengthByte] = 200;  // and the header checksum to match
  // The length rises from 0x38 (56) to 200, so the checksum is lowered by the same 144, wrapping
  // within a byte. The header stays consistent, and the refusal is then for size and not for
  // damage.
  large[kBlock2StateOffset + kHeaderChecksumByte] =
      static_cast<uint8_t>(large[kBlock2StateOffset + kHeaderChecksumByte] - (200 - 0x38));
  std::string image(worked.begin(), worked.end());
  // A message is given for status 1 only; it begins with the quote that closes the path. Status 6
  // has one fixed text, chosen below.
  const struct {
    const char* what;
    std::string bytes;
    int status;
    std::string message;
  } cases[] = {
      {"too short", image.substr(0, 255), 1, "' is not an Orvelt area backup."},
      {"foreign", "PNG" + image.substr(3), 1, "' is not an Orvelt area backup."},
      {"not initialized, a byte beyond block 2", std::string(beyond.begin(), beyond.end()), 6, ""},
      {"longer than block 2", std::string(large.begin(), large.end()), 6, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = file("restore.bak");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    TestRun run;
    run.machine.setAttributes(3, 0);
    run.machine.setArea(initializedArea());
    const MachineState before = run.machine.state;
    run.run({"-console", "-silent", "-restore", path});
    EXPECT_EQ(run.exitStatus, c.status);
    const std::string expected =
        c.status == 6 ? "User information area is too small to contain the requested information.\n"
                      : "'" + path + c.message + "\n";
    EXPECT_EQ(run.standardError.str(), expected);
    EXPECT_EQ(run.machine.state, before);
    // The refusal comes before any area byte is read or written.
    EXPECT_EQ(run.machine.calls.size(), 2u);
  }
}

TEST_F(TrustedWrites, CheckAnswersWhetherTheAreaAlreadyHoldsTheContents) {
  // One assignment sets a field and the other clears one. The answer lists a cleared field as its
  // key with nothing after the equals sign.
  const std::vector<std::string> set{"-check", "-set", "OWNERDATA.OWNERNAME=Bob",
                                     "LEASEDATA.LEASE_TERM="};
  TestRun before;
  before.machine.state = workedMachine();
  before.run(set);
  EXPECT_EQ(before.exitStatus, 13);  // also without -console
  EXPECT_EQ(before.boxes.shown,
            (std::vector<RecordedBox>{{"The user information area differs from these contents:\n"
                                       "OWNERDATA.OWNERNAME=Bob\nLEASEDATA.LEASE_TERM=",
                                       BoxOk}}));
  EXPECT_EQ(before.machine.state, workedMachine());

  // The same assignments are now really written, so that the check after them should find nothing
  // left to do.
  TestRun apply;
  apply.machine.state = workedMachine();
  apply.run({"-silent", "-set", "OWNERDATA.OWNERNAME=Bob", "LEASEDATA.LEASE_TERM="});
  TestRun after;
  after.machine.state = apply.machine.state;
  after.run(set);
  EXPECT_EQ(after.exitStatus, 0);
  // The bare sentence, without the remark on layout, shows that the bytes match too and not just
  // the contents.
  EXPECT_EQ(after.boxes.shown,
            (std::vector<RecordedBox>{
                {"The user information area already holds these contents.", BoxOk}}));
}

// What -backup saved of a damaged or never initialized area goes back as it was, when none
// of its bytes lies beyond the blocks this machine can write.
TEST_F(TrustedWrites, ARestoreWritesADamagedOrUninitializedAreaBackAsItWas) {
  MachineState damaged = workedMachine();
  // With this byte changed the area no longer decodes, so the restore has no contents to display
  // and asks with the note instead.
  damaged[kBlock2StateOffset + kZeroByte] = 1;
  damaged[kBlock2StateOffset + 100] = 0x77;  // past its length: kept too
  const std::string note =
      "The backup's area is not initialized or is damaged; it is written back as it was.";
  for (const MachineState& image : {newMachineState(), damaged}) {
    const std::string path = file("as-it-was.bak");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << std::string(image.begin(), image.end());
    TestRun run;
    run.machine.state = workedMachine();
    run.machine.setAttributes(3, 0);
    run.boxes.answers = {AnswerYes};
    run.run({"-verify", "-restore", path});
    EXPECT_EQ(run.boxes.shown,
              (std::vector<RecordedBox>{
                  {note + "\n\nAre you sure you want to write the updated contents?",
                   BoxIconQuestion | BoxYesNo}}));
    EXPECT_EQ(run.machine.area(), areaOf(image));
    EXPECT_EQ(run.machine.calls.size(), 2u + 128 + 128);  // block 3 missing: not written

    // With -silent there is no question to carry the note, so it goes to standard error as a
    // warning, and the run still succeeds.
    TestRun console;
    console.machine.state = workedMachine();
    console.run({"-console", "-silent", "-restore", path});
    EXPECT_EQ(console.exitStatus, 0);
    EXPECT_EQ(console.standardError.str(), "orvelt: warning: " + note + "\n");
    EXPECT_EQ(console.machine.area(), areaOf(image));
  }
}

// One file under two names is one file: its only good copy is never overwritten.
TEST_F(TrustedWrites, ABackupIntoTheFileBeingRestoredIsRefused) {
  const std::string path = file("pc042.bak");
  const MachineState worked = workedMachine();
  std::ofstream(path, std::ios::binary) << std::string(worked.begin(), worked.end());
  // The second name reaches the same file through a "." component, so comparing the names as text
  // would not find the conflict.
  std::vector<std::string> names{path, (folder_ / "." / "pc042.bak").string()};
#ifndef _WIN32
  fs::create_symlink(path, file("link.bak"));
  names.push_back(file("link.bak"));
#endif
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TestRun run;
    run.machine.setArea(initializedArea());
    const MachineState before = run.machine.state;
    run.run({"-silent", "-backup", name, "-restore", path});
    EXPECT_EQ(run.boxes.shown,
              (std::vector<RecordedBox>{
                  {"The backup would overwrite the file being restored.", BoxIconError}}));
    EXPECT_EQ(run.machine.state, before);
    // The run stops before the read that the backup would need, so neither the file nor the area
    // has been touched.
    EXPECT_EQ(run.machine.calls.size(), 2u);
    EXPECT_EQ(readBackup(path), workedMachine());
  }
  // Another file, or one that does not exist yet, is no conflict.
  TestRun other;
  other.machine.setArea(initializedArea());
  other.run({"-console", "-silent", "-backup", file("new.bak"), "-restore", path});
  EXPECT_EQ(other.exitStatus, 0);
  // The new backup holds the area from before the restore, not the contents that were restored.
  EXPECT_EQ(readBackup(file("new.bak")), machineStateOf(3, 3, initializedArea()));
}

// -check compares what the fields hold; what the write would drop is a difference.
TEST_F(TrustedWrites, CheckComparesContentsAndNamesWhatCannotBeStored) {
  const std::string fifty(50, 'x');
  const std::string sixty(60, 'x');
  MachineState strayByte = workedMachine();
  strayByte[kBlock2StateOffset + 120] = 0x5A;  // past the area's length
  // A text that -set stored with a line end in it, which no export line may split.
  TestRun lineEnd;
  lineEnd.machine.setArea(initializedArea());
  lineEnd.run({"-silent", "-set", "OWNERDATA.OWNERNAME=Ann\nLEASEDATA.LESSOR=x"});
  MachineState lineEndStray = lineEnd.machine.state;
  // The stray byte is needed for these cases: with equal bytes checkWrite skips the export lines,
  // and the handling of the line end would not be exercised.
  lineEndStray[kBlock2StateOffset + 120] = 0x5A;
  TestRun fiveNames;
  fiveNames.machine.setArea(initializedArea());
  // All five names are taken and the owner name is exactly 50 long, so a sixth name or a longer
  // text cannot be stored.
  fiveNames.run({"-silent", "-set", "USERDEVICE.A=1", "USERDEVICE.B=2", "USERDEVICE.C=3",
                 "USERDEVICE.D=4", "USERDEVICE.E=5", "OWNERDATA.OWNERNAME=" + fifty});
  const std::string same = "The user information area already holds these contents.";
  const std::string differs = "The user information area differs from these contents:\n";
  // In the rows that cannot store something, the resulting bytes may equal the old ones: 60
  // characters cut to 50 give the text already there. The answer is still 13, because the unstored
  // fields are added after the changed lines. A later assignment to the same field, in any letter
  // case, replaces that record, so the last row and the removal of F give 0. In the changed
  // line-end row the whole value must appear; split at the line end, it would show only the LESSOR
  // part.
  const struct {
    const char* what;
    MachineState machine;
    std::vector<std::string> assignments;
    int status;
    std::string answer;
  } cases[] = {
      {"a stray byte past the length",
       strayByte,
       {"OWNERDATA.OWNERNAME=Ann"},
       0,
       same + "\nThe bytes differ in layout only; a write would rearrange them."},
      {"a text with a line end, a stray byte",
       lineEndStray,
       {"OWNERDATA.OWNERNAME=Ann\nLEASEDATA.LESSOR=x"},
       0,
       same + "\nThe bytes differ in layout only; a write would rearrange them."},
      {"a text with a line end, changed",
       lineEndStray,
       {"OWNERDATA.OWNERNAME=Ann\nLEASEDATA.LESSOR=y"},
       13,
       differs + "OWNERDATA.OWNERNAME=Ann\nLEASEDATA.LESSOR=y"},
      {"a sixth name",
       fiveNames.machine.state,
       {"USERDEVICE.F=6"},
       13,
       differs + "USERDEVICE.F: cannot be stored (five names are in use)"},
      {"a sixth name beside a change",
       fiveNames.machine.state,
       {"USERDEVICE.F=6", "USERDEVICE.A=9"},
       13,
       differs + "USERDEVICE.A=9\nUSERDEVICE.F: cannot be stored (five names are in use)"},
      {"a sixth name, then its removal",
       fiveNames.machine.state,
       {"USERDEVICE.F=6", "USERDEVICE.F="},
       0,
       same},
      {"a text cut to the 50 it holds",
       fiveNames.machine.state,
       {"OWNERDATA.OWNERNAME=" + sixty},
       13,
       differs +
           "OWNERDATA.OWNERNAME: cannot be stored (the value has 60 characters; a text holds 50)"},
      {"a cut text, then one that fits",
       fiveNames.machine.state,
       {"OWNERDATA.OWNERNAME=" + sixty, "ownerdata.ownername=" + fifty},
       0,
       same},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestRun run;
    run.machine.state = c.machine;
    std::vector<std::string> arguments{"-check", "-set"};
    arguments.insert(arguments.end(), c.assignments.begin(), c.assignments.end());
    run.run(arguments);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.boxes.shown, (std::vector<RecordedBox>{{c.answer, BoxOk}}));
    // Whatever the answer, -check must leave the machine as it found it.
    EXPECT_EQ(run.machine.state, c.machine);
  }
}

// USERDEVICE pairs in another order are the same contents.
TEST_F(TrustedWrites, CheckTakesPairsInAnotherOrderForTheSameContents) {
  TestRun ab;
  ab.machine.setArea(initializedArea());
  ab.run({"-silent", "-set", "USERDEVICE.A=1", "USERDEVICE.B=2"});
  TestRun ba;
  ba.machine.setArea(initializedArea());
  ba.run({"-silent", "-set", "USERDEVICE.B=2", "USERDEVICE.A=1"});
  // If both orders gave the same bytes, the check below would no longer test anything about order.
  ASSERT_NE(ab.machine.area(), ba.machine.area());
  const std::string backup = file("ba-now.bak");
  std::ofstream(backup, std::ios::binary)
      << std::string(ba.machine.state.begin(), ba.machine.state.end());
  TestRun check;
  check.machine.state = ab.machine.state;
  // Restoring a saved image hands the check the pairs exactly in the order B, A. The comparison
  // looks lines up by key within a group, so order does not count, and only the layout remark
  // remains.
  check.run({"-console", "-check", "-restore", backup});
  EXPECT_EQ(check.exitStatus, 0);
  EXPECT_EQ(check.standardOutput.str(),
            "The user information area already holds these contents.\nThe bytes differ in "
            "layout only; a write would rearrange them.\n");
}

}  // namespace
}  // namespace orvelt
