// -output-registry: which values a publication writes and removes, when the key may be
// written, and whole runs against the key's test double.
#include "app/registry_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/run.h"
#include "app/run_log.h"
#include "app/test_platform.h"
#include "firmware/test_scratch.h"
#include "orvelt_version.h"
#include "platform/memory_registry.h"

namespace orvelt {
namespace {

using testing::MemoryRegistry;
using testing::TestRun;

// A string value leaves the third member empty. The dword helper below does the reverse, with an
// empty text and the number set, so an expected value states its kind as well as its content.
RegistryValue text(std::string name, std::string value) {
  return {std::move(name), std::move(value), std::nullopt};
}
RegistryValue dword(std::string name, uint32_t value) { return {std::move(name), "", value}; }

// A missing registry is judged before elevation: the case {false, false} expects NoRegistry, not
// NotElevated. An elevation of nullopt, one that could not be told, expects None like a known
// true.
TEST(RegistryRefusal, NeedsARegistryAndAnElevatedOrUntoldProcess) {
  struct Case {
    bool available;
    std::optional<bool> elevated;
    RegistryRefusal refusal;
  } const cases[] = {
      {true, true, RegistryRefusal::None},         {true, std::nullopt, RegistryRefusal::None},
      {true, false, RegistryRefusal::NotElevated}, {false, true, RegistryRefusal::NoRegistry},
      {false, false, RegistryRefusal::NoRegistry},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(registryRefusal(c.available, c.elevated), c.refusal)
        << c.available << " " << c.elevated.value_or(2);
  }
}

// Checks the whole list in order: the fields as given, then ReadAt, Status and Version. An empty
// vector and nullopt differ here: the empty one, an area that was read but has no lines, still
// carries Version, while nullopt drops it.
TEST(RegistryValues, FieldsInUtf8ThenTheRunsFactsAndNoValueTwiceInAnyCase) {
  constexpr int64_t kAt = 1798761600;  // 2027-01-01 00:00:00 UTC
  struct Case {
    const char* what;
    std::optional<std::vector<ExportAssignment>> fields;
    int status;
    std::vector<RegistryValue> values;
    std::vector<std::string> clashes;
  } const cases[] = {
      {"the area read",
       std::vector<ExportAssignment>{{"OWNERDATA.OWNERNAME", "M\xFCller"},
                                     {"USERDEVICE.Pr\xE9", "\x80 5", true}},
       0,
       {text("OWNERDATA.OWNERNAME", "M\u00FCller"), text("USERDEVICE.Pr\u00E9", "\u20AC 5"),
        text("ReadAt", "2027-01-01T00:00:00Z"), dword("Status", 0), text("Version", "9.8.7")},
       {}},
      {"an empty area",
       std::vector<ExportAssignment>{},
       0,
       {text("ReadAt", "2027-01-01T00:00:00Z"), dword("Status", 0), text("Version", "9.8.7")},
       {}},
      {"not read",
       std::nullopt,
       5,
       {text("ReadAt", "2027-01-01T00:00:00Z"), dword("Status", 5)},
       {}},
      {"two pairs whose names differ in case",
       std::vector<ExportAssignment>{{"USERDEVICE.Room", "4.12", true},
                                     {"USERDEVICE.room", "x", true},
                                     {"USERDEVICE.\xC4rea", "1", true},
                                     {"USERDEVICE.\xE4REA", "2", true}},
       8,
       {text("USERDEVICE.Room", "4.12"), text("USERDEVICE.\u00C4rea", "1"),
        text("ReadAt", "2027-01-01T00:00:00Z"), dword("Status", 8), text("Version", "9.8.7")},
       {"USERDEVICE.room", "USERDEVICE.\u00E4REA"}},
  };
  // The last case, traced: 0xC4 and 0xE4 become U+00C4 and U+00E4, the two cases of one letter, so
  // the fourth name clashes with the third and case folding must reach beyond ASCII. In the first
  // case 0x80 becomes U+20AC, the euro sign of code page 1252; Latin-1 would give a control
  // character there.
  for (const Case& c : cases) {
    // Declared inside the loop, so the names reported for one case cannot show up in the
    // comparison of the next.
    std::vector<std::string> clashes;
    EXPECT_EQ(registryValues(c.fields, kAt, c.status, "9.8.7", &clashes), c.values) << c.what;
    EXPECT_EQ(clashes, c.clashes) << c.what;
  }
}

TEST(RegistryValuesToRemove, OrveltsNamesThatThisPublicationLacksAndNoOthers) {
  // The publication that the held names are compared with. It has no Version and one field, so a
  // held Version or USERDEVICE.Room is stale, while a held OWNERDATA.OWNERNAME is current in any
  // spelling.
  const std::vector<RegistryValue> written{text("OWNERDATA.OWNERNAME", "Ann"), text("ReadAt", "t"),
                                           dword("Status", 0)};
  // The removed names are expected in the spelling in which the key holds them:
  // networkconnection.GATEWAY comes back with its lower-case group, although the group is
  // recognized in any case.
  struct Case {
    std::vector<std::string> held;
    std::vector<std::string> removed;
  } const cases[] = {
      {{}, {}},
      {{"OWNERDATA.OWNERNAME", "ReadAt", "Status"}, {}},
      // Written again in another case: the same value.
      {{"ownerdata.ownername", "READAT"}, {}},
      {{"OWNERDATA.LOCATION", "USERDEVICE.Room", "Version", "networkconnection.GATEWAY"},
       {"OWNERDATA.LOCATION", "USERDEVICE.Room", "Version", "networkconnection.GATEWAY"}},
      // Someone else's: no group of the area before the dot, or no dot.
      {{"Inventory.Tag", "Note", "OWNERDATA", "OWNER.NAME", ".X"}, {}},
  };
  for (const Case& c : cases) {
    // The count of held names labels a failure. The cases hold 0, 3, 2, 4 and 5 names, so the
    // number tells which one failed; a new case needs another count to stay recognizable.
    EXPECT_EQ(registryValuesToRemove(c.held, written), c.removed) << c.held.size();
  }
}

TEST(IsoUtcTime, IsUtcWithTheLetterTAndZ) {
  EXPECT_EQ(isoUtcTime(0), "1970-01-01T00:00:00Z");
  // One second before the instant used in the rest of the file: day, month and year must all roll
  // back together.
  EXPECT_EQ(isoUtcTime(1798761599), "2026-12-31T23:59:59Z");
  // A leap day in a century year: 2000 is divisible by 400, so it has a February 29, unlike 1900
  // or 2100.
  EXPECT_EQ(isoUtcTime(951782400), "2000-02-29T00:00:00Z");
  // The first second after 9999-12-31T23:59:59Z: the year grows to five digits and is neither cut
  // nor refused.
  EXPECT_EQ(isoUtcTime(253402300800), "10000-01-01T00:00:00Z");
}

// ---- Whole runs ----

constexpr int64_t kNow = 1798761600;
// The text of kNow as ReadAt holds it. The two must be changed together, since the fixture sets
// the clock from the number and the expected key uses the text.
const char* const kNowText = "2027-01-01T00:00:00Z";

// Runs against one area and one registry key. The area is copied into a run and not copied back,
// so each run of a test starts from machine_ as the test left it. The key is shared by pointer, so
// a later run meets what an earlier one wrote. GoogleTest builds a new fixture for each test, so
// nothing carries over between tests.
class OutputRegistry : public ::testing::Test {
 protected:
  void SetUp() override { machine_ = withContent(testing::kWorkedDisplayAssignments); }
  // Gets its state by running a real set on an initialized area, so the bytes are those that
  // Orvelt itself writes. A box shown by that run counts as a failed set. The check is an EXPECT
  // because GoogleTest's ASSERT macros need a function that returns void; after a failure the
  // state is still returned.
  static MachineState withContent(const std::vector<std::string>& assignments) {
    TestRun setup;
    setup.machine.setArea(testing::initializedArea());
    setup.run(testing::silentSet(assignments));
    EXPECT_TRUE(setup.boxes.shown.empty()) << setup.standardError.str();
    return setup.machine.state;
  }
  // Everything the run depends on is set before it starts, and the finished TestRun is returned
  // for its exit status, streams, boxes and firmware calls. What was published is read from
  // registry_ instead.
  TestRun run(std::vector<std::string> arguments) {
    TestRun run;
    run.machine.state = machine_;
    run.registry = &registry_;
    // A fixed clock makes ReadAt predictable: it is kNowText in each run started here.
    run.clock.seconds = kNow;
    run.identity.serial = "5CG1234XYZ";
    run.run(std::move(arguments));
    return run;
  }

  MachineState machine_;
  MemoryRegistry registry_;
};

// The worked example's export, and the run's facts.
const std::vector<RegistryValue> kWorkedKey{text("USERASSETDATA.PURCHASE_DATE", "20141120"),
                                            text("USERASSETDATA.LAST_INVENTORIED", "20150105"),
                                            text("USERASSETDATA.WARRANTY_DURATION", "36"),
                                            text("USERASSETDATA.AMOUNT", "1250"),
                                            text("NETWORKCONNECTION.NUMNICS", "2"),
                                            text("NETWORKCONNECTION.GATEWAY", "192.168.0.1"),
                                            text("NETWORKCONNECTION.IPADDRESS1", "192.168.0.10"),
                                            text("NETWORKCONNECTION.IPADDRESS2", "10.0.0.5"),
                                            text("NETWORKCONNECTION.SUBNETMASK1", "255.255.255.0"),
                                            text("NETWORKCONNECTION.SUBNETMASK2", "255.0.0.0"),
                                            text("NETWORKCONNECTION.SYSTEMNAME", "PC042"),
                                            text("ReadAt", kNowText),
                                            dword("Status", 0),
                                            text("Version", kOrveltVersion)};

// The full comparison covers order as well as content: eleven fields, then ReadAt, Status and
// Version. The export goes to the key and not to standard output, and one open and one write are
// enough for all fourteen values.
TEST_F(OutputRegistry, TheWorkedExampleIsTheExportAndTheRunsFacts) {
  const TestRun get = run({"-console", "-silent", "-output-registry", "-get"});
  ASSERT_EQ(get.exitStatus, 0) << get.standardError.str();
  EXPECT_EQ(get.standardOutput.str(), "");
  EXPECT_EQ(get.standardError.str(), "");
  EXPECT_EQ(registry_.key, kWorkedKey);
  EXPECT_EQ(registry_.opens, 1);
  EXPECT_EQ(registry_.writes, 1);
}

TEST_F(OutputRegistry, AClearedFieldsValueGoesAndSomeoneElsesStays) {
  // Three kinds of held value: one that is not Orvelt's, one of a field the area does not hold,
  // and one of a field that is about to be cleared.
  registry_.key = {text("Note", "asset tag 7"), text("OWNERDATA.OWNERNAME", "Old"),
                   text("NETWORKCONNECTION.SYSTEMNAME", "OLD")};
  std::vector<std::string> cleared = testing::kWorkedDisplayAssignments;
  // Appended after the worked example, which already sets this field to PC042: the later, empty
  // assignment has to win for the value to leave the key.
  cleared.push_back("NETWORKCONNECTION.SYSTEMNAME=");
  cleared.push_back("NETWORKCONNECTION.NUMNICS=1");
  machine_ = withContent(cleared);
  const TestRun get = run({"-console", "-silent", "-output-registry", "-get"});
  ASSERT_EQ(get.exitStatus, 0) << get.standardError.str();
  EXPECT_EQ(registry_.value("Note"), text("Note", "asset tag 7"));
  EXPECT_FALSE(registry_.value("OWNERDATA.OWNERNAME"));
  EXPECT_FALSE(registry_.value("NETWORKCONNECTION.SYSTEMNAME"));
  // The key was not seeded with this value, so its absence shows that it was not published: with
  // NUMNICS at 1 the second address is no longer exported, while IPADDRESS1 below still is.
  EXPECT_FALSE(registry_.value("NETWORKCONNECTION.IPADDRESS2"));
  EXPECT_EQ(registry_.value("NETWORKCONNECTION.IPADDRESS1"),
            text("NETWORKCONNECTION.IPADDRESS1", "192.168.0.10"));
  // Removed after the new values were written: one write, both in it.
  EXPECT_EQ(registry_.writes, 1);
  // The removed names follow the order of the key, and Note is not among them.
  EXPECT_EQ(registry_.lastRemoved,
            (std::vector<std::string>{"OWNERDATA.OWNERNAME", "NETWORKCONNECTION.SYSTEMNAME"}));
}

TEST_F(OutputRegistry, AnAreaThatCannotBeReadLeavesStatusAndReadAtOnly) {
  // A successful run first, to show that the key really fills for this machine before the failures
  // below empty it.
  run({"-console", "-silent", "-output-registry", "-get"});
  ASSERT_EQ(registry_.key.size(), kWorkedKey.size());
  struct Case {
    const char* what;
    // Applied after the good state is copied in and before the run, which the fixture's run()
    // leaves no room for; that is why the loop sets up its own TestRun.
    std::function<void(TestRun&)> spoil;
    int status;
  } const cases[] = {
      {"never initialized", [](TestRun& r) { r.machine.state = newMachineState(); }, 5},
      {"the firmware fails at the read", [](TestRun& r) { r.machine.failAtCall = 20; }, 4},
      {"no maker's classes: the probe refuses", [](TestRun& r) { r.machine.classesMissing = true; },
       2},
      {"access denied", [](TestRun& r) { r.machine.denyAccess = true; }, 3},
  };
  for (const Case& c : cases) {
    // Refilled for each case, because the one before has stripped it. Of the fifteen values now
    // held, the eleven fields and Version must go, and ReadAt, Status and Note remain.
    registry_.key = kWorkedKey;
    registry_.key.push_back(text("Note", "kept"));
    TestRun failed;
    failed.machine.state = machine_;
    c.spoil(failed);
    failed.registry = &registry_;
    // A minute later than the ReadAt already in the key, so a value left over from the earlier
    // publication cannot pass for a new one.
    failed.clock.seconds = kNow + 60;
    failed.run({"-console", "-silent", "-output-registry", "-get"});
    EXPECT_EQ(failed.exitStatus, c.status) << c.what << failed.standardError.str();
    // Even a refused probe gets here: the run is armed for publication before the probe, and
    // runOrvelt catches RunEnded before it calls publishRegistry. The Status value equals the exit
    // status of the run.
    EXPECT_EQ(registry_.key,
              (std::vector<RegistryValue>{text("ReadAt", "2027-01-01T00:01:00Z"),
                                          dword("Status", static_cast<uint32_t>(c.status)),
                                          text("Note", "kept")}))
        << c.what;
  }
}

TEST_F(OutputRegistry, TextsAreConvertedFromTheAnsiCodePage) {
  // A hex escape takes in all hex digits that follow it, so the character after each one here must
  // not be a digit or a letter from a to f; otherwise the text has to be split into two literals.
  machine_ = withContent({"OWNERDATA.OWNERNAME=M\xFCller \x80", "USERDEVICE.B\xFCro=3\xB2"});
  const TestRun get = run({"-console", "-silent", "-output-registry", "-get"});
  ASSERT_EQ(get.exitStatus, 0) << get.standardError.str();
  EXPECT_EQ(registry_.value("OWNERDATA.OWNERNAME"),
            text("OWNERDATA.OWNERNAME", "M\u00FCller \u20AC"));
  // The name is converted as well as the value, so the lookup uses the UTF-8 spelling.
  EXPECT_EQ(registry_.value("USERDEVICE.B\u00FCro"), text("USERDEVICE.B\u00FCro", "3\u00B2"));
}

TEST_F(OutputRegistry, PairsWhoseNamesDifferInCaseKeepTheFirstAndSaySo) {
  machine_ = withContent({"USERDEVICE.Room=4.12", "USERDEVICE.room=x"});
  const TestRun get = run({"-console", "-silent", "-output-registry", "-get"});
  ASSERT_EQ(get.exitStatus, 0);
  // Asked for in a third spelling: the test double finds names in any case and returns the one
  // that was stored, Room, with the first field's value. The clash is a warning and leaves the
  // exit status at 0.
  EXPECT_EQ(registry_.value("USERDEVICE.ROOM"), text("USERDEVICE.Room", "4.12"));
  EXPECT_EQ(get.standardError.str(),
            "orvelt: warning: USERDEVICE.room is not written to the registry: registry value "
            "names ignore case, and an earlier field has this name\n");
}

TEST_F(OutputRegistry, AGroupListPublishesThoseGroupsOnly) {
  // Starts from a full key, so the values of the groups not asked for must be removed, not merely
  // left unwritten. The group is also accepted in lower case.
  registry_.key = kWorkedKey;
  const TestRun get = run({"-console", "-silent", "-output-registry", "-get", "networkconnection"});
  ASSERT_EQ(get.exitStatus, 0) << get.standardError.str();
  EXPECT_FALSE(registry_.value("USERASSETDATA.AMOUNT"));
  EXPECT_TRUE(registry_.value("NETWORKCONNECTION.GATEWAY"));
}

TEST_F(OutputRegistry, CombinesWithTheTableAndJsonInOneRead) {
  const auto folder = testing::freshTestFolder("output-registry");
  const std::string table = (folder / "row.csv").string();
  // The baseline: the same read without further outputs. Equal numbers of firmware calls below
  // mean that the JSON, the table and the key are all served from one read.
  TestRun alone = run({"-console", "-silent", "-get"});
  const TestRun all = run({"-json", "-output-registry", "-output-table", table, "-get"});
  ASSERT_EQ(all.exitStatus, 0) << all.standardError.str();
  EXPECT_EQ(all.machine.calls.size(), alone.machine.calls.size());
  EXPECT_EQ(all.standardOutput.str().front(), '{');
  EXPECT_NE(testing::fileBytes(table).find("5CG1234XYZ,"), std::string::npos);
  EXPECT_EQ(registry_.key, kWorkedKey);
}

TEST_F(OutputRegistry, AnOutputThatFailsIsTheStatusPublishedWithTheFields) {
  // A file where the table's folder would be: no folder can be made there.
  const auto folder = testing::freshTestFolder("output-registry-fails");
  const std::string blocker = (folder / "blocker").string();
  // The temporary stream is closed at the end of this statement, so the file exists on disk before
  // the run tries to use its path as a folder.
  std::ofstream(blocker) << "a file";
  const TestRun get = run(
      {"-console", "-silent", "-output-registry", "-output-table", blocker + "/row.csv", "-get"});
  EXPECT_EQ(get.exitStatus, 8);
  // The key is written last, after the table has failed, so it can carry status 8. The area had
  // been read by then, and its fields are published all the same.
  EXPECT_EQ(registry_.value("Status"), dword("Status", 8u));
  EXPECT_TRUE(registry_.value("USERASSETDATA.AMOUNT"));
}

TEST_F(OutputRegistry, IsRefusedBeforeTheProbeWhenTheKeyCannotBeWritten) {
  struct Case {
    const char* what;
    std::string unavailable;
    std::optional<bool> elevated;
    int status;
    const char* reason;
  } const cases[] = {
      {"not elevated", "", false, 3,
       "orvelt: this process is not elevated: writing the key in HKEY_LOCAL_MACHINE needs a run "
       "as an administrator\n"},
      {"no registry", "ORVELT_SIMULATED_REGISTRY is not set: this machine has no registry", true, 8,
       "orvelt: ORVELT_SIMULATED_REGISTRY is not set: this machine has no registry\n"},
  };
  for (const Case& c : cases) {
    // A fresh double for each case also sets the count of opens back to zero, which the last check
    // of the loop relies on.
    registry_ = MemoryRegistry{};
    registry_.why = c.unavailable;
    registry_.isElevated = c.elevated;
    const TestRun get = run({"-console", "-silent", "-output-registry", "-get"});
    EXPECT_EQ(get.exitStatus, c.status) << c.what;
    EXPECT_EQ(get.standardError.str(),
              std::string("Unable to write registry key "
                          "'HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelt\\UserInformationArea'\n") +
                  c.reason)
        << c.what;
    // The refusal comes from arming the output, which happens before the machine lock and the
    // probe, so no firmware call has been made. A run refused there does not try to publish at its
    // end either.
    EXPECT_TRUE(get.machine.calls.empty()) << c.what;
    EXPECT_EQ(registry_.opens, 0) << c.what;
  }
}

TEST_F(OutputRegistry, AFailedWriteEndsTheRunWithItsStatus) {
  struct Case {
    // Chooses which of the double's two answers fails, the open or the write. Both lead to the
    // same statuses: 3 for denied access, 8 for any other failure.
    bool atOpen;
    RegistryStep step;
    int status;
  } const cases[] = {
      {true, RegistryStep::AccessDenied, 3},
      {true, RegistryStep::Failed, 8},
      {false, RegistryStep::AccessDenied, 3},
      {false, RegistryStep::Failed, 8},
  };
  for (const Case& c : cases) {
    registry_ = MemoryRegistry{};
    (c.atOpen ? registry_.openAnswer : registry_.writeAnswer) = c.step;
    const TestRun get = run({"-console", "-silent", "-output-registry", "-get"});
    // The read itself succeeds, so this status comes from publishRegistry, whose result replaces
    // the outcome of the run.
    EXPECT_EQ(get.exitStatus, c.status);
    EXPECT_NE(get.standardError.str().find("Unable to write registry key"), std::string::npos);
    EXPECT_TRUE(registry_.key.empty());
  }
}

TEST_F(OutputRegistry, WithoutConsoleTheStatusIsPublishedAndAFailureIsABox) {
  // An area that was never initialized: the get ends with status 5. Without -console the process
  // still returns 0, so the Status value in the key is where a caller can see the 5.
  machine_ = MachineState{newMachineState()};
  const TestRun get = run({"-silent", "-output-registry", "-get"});
  EXPECT_EQ(get.exitStatus, 0);
  EXPECT_EQ(registry_.value("Status"), dword("Status", 5));

  registry_.isElevated = false;
  const TestRun refused = run({"-silent", "-output-registry", "-get"});
  // Stops the test if there is no box, since the next line reads the first one. The box holds the
  // refusal without the reason that a console run adds on standard error.
  ASSERT_EQ(refused.boxes.shown.size(), 1u);
  EXPECT_EQ(refused.boxes.shown[0].text,
            "Unable to write registry key "
            "'HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelt\\UserInformationArea'");
}

TEST_F(OutputRegistry, AppliesToGetOnly) {
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"-console", "-output-registry", "-set", "OWNERDATA.LOCATION=x"},
        std::vector<std::string>{"-console", "-output-registry", "-version"},
        std::vector<std::string>{"-console", "-output-registry", "-initialize"}}) {
    // These commands are not -get, so the output is never armed and the line is refused as a
    // misapplied word with status 1, even though the key could be written.
    const TestRun refused = run(line);
    EXPECT_EQ(refused.exitStatus, 1) << line[2];
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix;
    // the usage text that follows is left unchecked.
    EXPECT_EQ(refused.standardError.str().rfind(
                  "orvelt: argument 2 ('-output-registry'): -output-registry applies to -get\n"
                  "Usage:",
                  0),
              0u)
        << refused.standardError.str();
    EXPECT_EQ(registry_.opens, 0);
  }
}

// A line without the word never touches the key, whatever the key's state.
TEST_F(OutputRegistry, ALineWithoutTheWordLeavesTheKeyAlone) {
  // With the word on the line this would end the run with status 3; without it, elevation must not
  // matter.
  registry_.isElevated = false;
  const TestRun get = run({"-console", "-silent", "-get"});
  EXPECT_EQ(get.exitStatus, 0);
  EXPECT_EQ(registry_.opens, 0);
}

}  // namespace
}  // namespace orvelt
