#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/run.h"
#include "app/test_platform.h"
#include "area/test_images.h"
#include "firmware/test_scratch.h"
#include "platform/files.h"
#include "present/test_catalog.h"

namespace orvelt {
namespace {

namespace fs = std::filesystem;
using testing::initializedArea;
using testing::RecordedBox;
using testing::TestRun;
using testing::usageBox;

const std::string kHeading = "The updated contents of the user information area are:\n\n";
const std::string kQuestion = "Are you sure you want to write the updated contents?";
const RecordedBox kTooSmall = testing::tooSmallBox();
const RecordedBox kWriteFailed = testing::writeFailedBox();

using testing::absentDisplay;

using testing::areaWith;
using testing::imageOf;

class SetCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::freshTestFolder("set");
    input_ = (folder_ / "input.txt").string();
    run_.machine.setArea(initializedArea());
  }

  void writeInput(const std::string& bytes) const {
    std::ofstream(input_, std::ios::binary) << bytes;
  }

  // Runs `arguments` on a machine in the state of `run_` and expects only `boxes`, with the
  // area unchanged.
  void expectRefused(const std::vector<std::string>& arguments,
                     const std::vector<RecordedBox>& boxes) {
    TestRun run;
    run.machine.state = run_.machine.state;
    run.run(arguments);
    EXPECT_EQ(run.boxes.shown, boxes) << arguments.back();
    EXPECT_EQ(run.machine.state, run_.machine.state) << arguments.back();
  }

  fs::path folder_;
  std::string input_;
  TestRun run_;
};

TEST_F(SetCommand, ConfirmsWithTheUpdatedContentsAndWritesOnYes) {
  run_.boxes.answers = {AnswerYes};
  run_.run({"-set", "ownerdata.OwnerName=Ann"});
  const std::string owner =
      "OWNERDATA:\n OWNERNAME\t= Ann\n DEPARTMENT\t= \n LOCATION\t= \n PHONE_NUMBER\t= \n"
      " OWNERPOSITION\t= \n\n";
  const std::string text = kHeading + owner + absentDisplay("LEASEDATA") +
                           absentDisplay("USERASSETDATA") + absentDisplay("PRELOADPROFILE") +
                           absentDisplay("USERDEVICE") + absentDisplay("NETWORKCONNECTION") +
                           kQuestion;
  EXPECT_EQ(run_.boxes.shown, (std::vector<RecordedBox>{{text, BoxIconQuestion | BoxYesNo}}));
  const AreaImage expected = areaWith(26, {0xFF, 0x0A, 'A', 'n', 'n', 0, 0, 0, 0, 0});
  AreaImage written = run_.machine.area();
  int sum = 0;
  for (int i = 0; i < 26; ++i) sum += written[static_cast<size_t>(i)];
  EXPECT_EQ(sum % 256, 0);
  written[8] = 0;
  EXPECT_EQ(written, expected);
  // Probe, read, write: one invocation each.
  EXPECT_EQ(run_.machine.calls.size(), 2u + 248u + 248u);
}

TEST_F(SetCommand, LeavesTheAreaAloneWhenTheAnswerIsNo) {
  expectRefused({"-set", "OWNERDATA.OWNERNAME=Ann"},
                {{kHeading +
                      "OWNERDATA:\n OWNERNAME\t= Ann\n DEPARTMENT\t= \n LOCATION\t= \n"
                      " PHONE_NUMBER\t= \n OWNERPOSITION\t= \n\n" +
                      absentDisplay("LEASEDATA") + absentDisplay("USERASSETDATA") +
                      absentDisplay("PRELOADPROFILE") + absentDisplay("USERDEVICE") +
                      absentDisplay("NETWORKCONNECTION") + kQuestion,
                  BoxIconQuestion | BoxYesNo}});
}

TEST_F(SetCommand, WritesTheWorkedContentAsTheWorkedImage) {
  run_.run(testing::silentSet(testing::kWorkedImageAssignments));
  EXPECT_TRUE(run_.boxes.shown.empty());
  EXPECT_EQ(run_.machine.area(), imageOf(testing::kWorkedImage));
}

TEST_F(SetCommand, EndsInUsageForEveryMalformedAssignment) {
  const std::string name50(50, 'N'), name51(51, 'N');
  const std::string cases[] = {
      "OWNERDATA.OWNERNAME",
      "OWNERDATAOWNERNAME=Bob",
      ".OWNERNAME=Bob",
      name51 + ".OWNERNAME=Bob",
      "OWNERDATA.=Bob",
      "USERDEVICE." + name51 + "=v",
      "OWNERDATA.OWNERNAME=" + std::string(250, 'v'),
      "NETWORKCONNECTION=10.0.0.1",  // the first "=" before the first "."
      "a=b.c",
      "NOGROUP.FIELD=1",
      name50 + ".OWNERNAME=Bob",
      "OWNER DATA.OWNERNAME=Bob",
      "OWNERDATA.OWNER=Bob",
      "LEASEDATA.LEASE_TERM=abc",
      "LEASEDATA.LEASE_TERM=256",
      "LEASEDATA.LEASE_START_DATE=2014-11-20",
      "NETWORKCONNECTION.IPADDRESS1=10.0.0.1",  // no NUMNICS yet
      "NETWORKCONNECTION.GATEWAY=1.2.3.4.5",
  };
  for (const std::string& assignment : cases) {
    expectRefused({"-set", "OWNERDATA.OWNERNAME=Ann", assignment}, {usageBox()});
  }
}

// With -console the refusal's place and reason come first on standard error, then the
// usage text; the box of a run without -console is the usage box alone, as ever.
TEST_F(SetCommand, SaysWhichAssignmentIsRefusedAndWhy) {
  const std::string name51(51, 'N');
  const struct {
    std::string assignment;
    std::string reason;
  } cases[] = {
      {"OWNERDATAOWNERNAME=Bob", "no '.' between the group and the field"},
      {"NETWORKCONNECTION=10.0.0.1", "no '.' between the group and the field"},
      {"a=b.c", "no '.' between the group and the field"},
      {".OWNERNAME=Bob", "no group ''"},
      {"NOGROUP.FIELD=1", "no group 'NOGROUP'"},
      {name51 + ".OWNERNAME=Bob", "no group '" + name51 + "'"},
      {"OWNERDATA.OWNER=Bob", "no field 'OWNER' in OWNERDATA"},
      {"ownerdata.=Bob", "no field '' in OWNERDATA"},
      {"USERDEVICE." + name51 + "=v", "the name has 51 characters; a USERDEVICE name holds 50"},
      {"NETWORKCONNECTION.IPADDRESS63=1.2.3.4", "no field 'IPADDRESS63' in NETWORKCONNECTION"},
      {"OWNERDATA.OWNERNAME", "no '=' after the field name"},
      {"USERDEVICE.Room", "no '=' after the field name"},
      {"LEASEDATA.LEASE_TERM=abc", "'abc' is not a number from 0 to 255"},
      {"LEASEDATA.LEASE_TERM=256", "'256' is not a number from 0 to 255"},
      {"NETWORKCONNECTION.NUMNICS=-1", "'-1' is not a number from 0 to 255"},
      {"LEASEDATA.LEASE_START_DATE=2014-11-20", "'2014-11-20' is not a date of eight digits"},
      {"PRELOADPROFILE.IMAGEDATE=2014112", "'2014112' is not a date of eight digits"},
      {"NETWORKCONNECTION.GATEWAY=1.2.3.4.5",
       "'1.2.3.4.5' is not an address: up to four numbers of 0 to 255 joined by dots"},
      {"NETWORKCONNECTION.IPADDRESS1=10.0.0.1", "NUMNICS is 0, so there is no entry 1"},
      {"NETWORKCONNECTION.subnetmask=10.0.0.1", "NUMNICS is 0, so there is no entry 1"},
      {"NETWORKCONNECTION.IPADDRESS62=10.0.0.1", "NUMNICS is 0, so there is no entry 62"},
      {"OWNERDATA.OWNERNAME=" + std::string(250, 'v'), "the value is longer than 249 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    TestRun run;
    run.machine.state = run_.machine.state;
    run.run({"-console", "-set", "OWNERDATA.OWNERNAME=Ann", c.assignment});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardError.str(), "orvelt: argument 4 ('" + c.assignment + "'): " + c.reason +
                                           "\n" + testing::consoleUsage() + "\n");
    EXPECT_EQ(run.machine.state, run_.machine.state);
  }
  // An entry beyond the NUMNICS set before it names the NUMNICS in force.
  TestRun beyond;
  beyond.machine.state = run_.machine.state;
  beyond.run(
      {"-console", "-set", "NETWORKCONNECTION.NUMNICS=2", "NETWORKCONNECTION.IPADDRESS3=1.2.3.4"});
  EXPECT_TRUE(beyond.standardError.str().starts_with(
      "orvelt: argument 4 ('NETWORKCONNECTION.IPADDRESS3=1.2.3.4'): NUMNICS is 2, so there is no "
      "entry 3\n"))
      << beyond.standardError.str();
}

// A control byte typed or stored never reaches the terminal or the log as it is: every
// quoted text of a reason, a warning and the log's copy of them shows it as \xNN.
TEST_F(SetCommand, ShowsControlBytesOfQuotedTextsAsTheirCodes) {
  const std::string log = (folder_ / "run.log").string();
  const struct {
    std::vector<std::string> assignments;
    std::string line;  // on standard error, and in the log
  } cases[] = {
      {{"LEASEDATA.LEASE_TERM=\x1b[2J"},
       "orvelt: argument 6 ('LEASEDATA.LEASE_TERM=\\x1B[2J'): '\\x1B[2J' is not a number from 0 "
       "to 255"},
      {{"OWNERDATA.\x07=1"},
       "orvelt: argument 6 ('OWNERDATA.\\x07=1'): no field '\\x07' in OWNERDATA"},
      {{"USERDEVICE.a=1", "USERDEVICE.b=1", "USERDEVICE.c=1", "USERDEVICE.d=1", "USERDEVICE.e=1",
        "USERDEVICE.\x1b]0;x\x07=1"},
       "orvelt: warning: USERDEVICE.\\x1B]0;x\\x07: five names are in use; this sixth name was "
       "ignored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fs::remove(log);
    TestRun run;
    run.machine.state = run_.machine.state;
    std::vector<std::string> arguments{"-console", "-log", log, "-silent", "-set"};
    arguments.insert(arguments.end(), c.assignments.begin(), c.assignments.end());
    run.run(arguments);
    const std::string error = run.standardError.str();
    EXPECT_TRUE(error.starts_with(c.line + "\n")) << error;
    std::ifstream file(log, std::ios::binary);
    const std::string logged{std::istreambuf_iterator<char>(file), {}};
    // The log's own "warning:" stands for the console's "orvelt: warning:".
    const std::string warning = "orvelt: warning: ";
    const std::string inLog =
        c.line.starts_with(warning) ? "warning: " + c.line.substr(warning.size()) : c.line;
    EXPECT_NE(logged.find(withNativeLineEnds(inLog + "\n")), std::string::npos) << logged;
    for (const std::string& text : {error, logged}) {
      EXPECT_EQ(text.find_first_of("\x07\x1b"), std::string::npos) << text;
    }
  }
}

// A line of -set-from-file is named by its number (blank lines counted) and its file.
TEST_F(SetCommand, SaysWhichLineOfTheFileIsRefusedAndWhy) {
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"a field that is none", "OWNERDATA.OWNERNAME=Ann\n\nOWNERDATA.OWNER=x\n",
       "line 3 of '@': no field 'OWNER' in OWNERDATA"},
      {"CR LF and 0xFF end lines alike", "OWNERDATA.OWNERNAME=Ann\r\n\xFFLEASEDATA.LEASE_TERM=x",
       "line 3 of '@': 'x' is not a number from 0 to 255"},
      {"a line of 408 characters", "\nOWNERDATA.OWNERNAME=" + std::string(388, 'v') + "\n",
       "line 2 of '@': the line is longer than 407 characters"},
      {"a line of blanks", "OWNERDATA.OWNERNAME=Ann\n   \n",
       "line 2 of '@': no '.' between the group and the field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeInput(c.bytes);
    TestRun run;
    run.machine.state = run_.machine.state;
    run.run({"-console", "-silent", "-set-from-file", input_});
    std::string reason = c.reason;
    reason.replace(reason.find('@'), 1, input_);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardError.str(), "orvelt: " + reason + "\n" + testing::consoleUsage() + "\n");
    EXPECT_EQ(run.machine.state, run_.machine.state);
  }
}

TEST_F(SetCommand, AcceptsNamesAndValuesUpToTheirLimits) {
  run_.run({"-silent", "-set", "USERDEVICE." + std::string(50, 'N') + "=v",
            "OWNERDATA.OWNERNAME=" + std::string(249, 'v'), "owner data.x=ignored"});
  // The last one names no group: nothing is written.
  EXPECT_EQ(run_.boxes.shown, (std::vector<RecordedBox>{usageBox()}));
  run_.boxes.shown.clear();
  run_.run({"-silent", "-set", "USERDEVICE." + std::string(50, 'N') + "=v",
            "OWNERDATA.OWNERNAME=" + std::string(249, 'v')});
  EXPECT_TRUE(run_.boxes.shown.empty());
  TestRun get;
  get.machine.state = run_.machine.state;
  get.run({"-get", "OWNERDATA", "USERDEVICE"});
  ASSERT_EQ(get.boxes.shown.size(), 1u);
  EXPECT_NE(get.boxes.shown[0].text.find(" OWNERNAME\t= " + std::string(50, 'v') + "\n"),
            std::string::npos);
  EXPECT_NE(get.boxes.shown[0].text.find(" " + std::string(50, 'N') + " = v\n"), std::string::npos);
}

TEST_F(SetCommand, ChecksTheCapacityAfterEveryAssignment) {
  const std::string x50(50, 'x');
  struct Case {
    const char* what;
    uint8_t block2, block3;
    std::vector<std::string> assignments;
    std::vector<RecordedBox> boxes;
  };
  const Case cases[] = {
      {"capacity 0 refuses any assignment", 2, 2, {"OWNERDATA.OWNERNAME="}, {kTooSmall}},
      {"capacity 0, no assignment: nothing fits", 2, 2, {}, {kTooSmall}},
      {"an intermediate area over 128 ends the run",
       3,
       0,
       {"OWNERDATA.OWNERNAME=" + x50, "OWNERDATA.DEPARTMENT=" + x50, "OWNERDATA.LOCATION=0123456",
        "OWNERDATA.LOCATION="},
       {kTooSmall}},
      {"capacity 120: fits, but block 2 cannot be written",
       2,
       3,
       {"OWNERDATA.OWNERNAME=Ann"},
       {kWriteFailed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run_.machine.setAttributes(c.block2, c.block3);
    std::vector<std::string> arguments{"-silent", "-set"};
    arguments.insert(arguments.end(), c.assignments.begin(), c.assignments.end());
    expectRefused(arguments, c.boxes);
  }
}

TEST_F(SetCommand, FillsTheAreaToExactlyItsCapacity) {
  const std::string x50(50, 'x');
  // 16 + OWNERDATA (2 + 51 * 4 + 1 = 207) = 223; 25 more in LEASEDATA's LESSOR (13 + 12 = 25).
  const std::vector<std::string> full{
      "-silent",
      "-set",
      "OWNERDATA.OWNERNAME=" + x50,
      "OWNERDATA.DEPARTMENT=" + x50,
      "OWNERDATA.LOCATION=" + x50,
      "OWNERDATA.PHONE_NUMBER=" + x50,
      "LEASEDATA.LESSOR=" + std::string(12, 'l'),
  };
  run_.run(full);
  EXPECT_TRUE(run_.boxes.shown.empty());
  EXPECT_EQ(run_.machine.area()[4], 248);

  std::vector<std::string> over = full;
  over.back() += "l";
  run_.machine.setArea(initializedArea());
  expectRefused(over, {kTooSmall});
}

TEST_F(SetCommand, ReadsAssignmentsFromAFileByteByByte) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string ownerName;  // what the display shows after "OWNERNAME\t= "
  };
  const Case cases[] = {
      {"LF", "OWNERDATA.OWNERNAME=Ann\nOWNERDATA.LOCATION=HQ\n", "Ann"},
      {"CR LF", "OWNERDATA.OWNERNAME=Ann\r\nOWNERDATA.LOCATION=HQ\r\n", "Ann"},
      {"no final LF", "OWNERDATA.LOCATION=HQ\nOWNERDATA.OWNERNAME=Ann", "Ann"},
      {"empty lines", "\n\nOWNERDATA.OWNERNAME=Ann\n\n\n", "Ann"},
      {"TAB vanishes", "OWNERDATA.OWNERNAME=A\tnn\n", "Ann"},
      {"spaces stay", "OWNERDATA.OWNERNAME= Ann B \n", " Ann B "},
      {"0xFF ends a line", std::string("OWNERDATA.OWNERNAME=Ann\xFFOWNERDATA.LOCATION=HQ"), "Ann"},
      {"bytes above 0x7E and controls are dropped",
       std::string("OWNERDATA.OWNER\x80NAME=A\x01nn\xFE"), "Ann"},
      {"later lines win", "OWNERDATA.OWNERNAME=Bob\nOWNERDATA.OWNERNAME=Ann\n", "Ann"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeInput(c.bytes);
    TestRun run;
    run.machine.state = run_.machine.state;
    run.run({"-set-from-file", input_});
    ASSERT_EQ(run.boxes.shown.size(), 1u);
    EXPECT_NE(run.boxes.shown[0].text.find(" OWNERNAME\t= " + c.ownerName + "\n"),
              std::string::npos)
        << run.boxes.shown[0].text;
  }
}

TEST_F(SetCommand, ReadsAUtf16FileOfAsciiAsThatAscii) {
  std::string bytes = "\xFF\xFE";
  for (char c : std::string("OWNERDATA.OWNERNAME=Ann\r\nNETWORKCONNECTION.NUMNICS=1\r\n")) {
    bytes += c;
    bytes += '\0';
  }
  writeInput(bytes);
  run_.run({"-silent", "-set-from-file", input_});
  TestRun get;
  get.machine.state = run_.machine.state;
  get.run({"-get", "OWNERDATA", "NETWORKCONNECTION"});
  ASSERT_EQ(get.boxes.shown.size(), 1u);
  EXPECT_NE(get.boxes.shown[0].text.find(" OWNERNAME\t= Ann\n"), std::string::npos);
  EXPECT_NE(get.boxes.shown[0].text.find(" NUMNICS\t= 1\n"), std::string::npos);
}

// The byte order mark is no line: the warnings of a UTF-16 file name the lines an editor
// shows, in either byte order.
TEST_F(SetCommand, NamesTheLinesOfAUtf16FileAsAnEditorCountsThem) {
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : std::string("OWNERDATA.OWNERNAME=A\tnn\r\nOWNERDATA.LOCATION=H\xFCQ\r\n")) {
      if (bigEndian) bytes += '\0';
      bytes += c;
      if (!bigEndian) bytes += '\0';
    }
    writeInput(bytes);
    TestRun run;
    run.machine.state = run_.machine.state;
    run.run({"-console", "-silent", "-set-from-file", input_});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardError.str(), "orvelt: warning: line 1 of '" + input_ +
                                           "': 1 TAB was dropped\norvelt: warning: line 2 of '" +
                                           input_ + "': 1 non-ASCII byte was dropped\n");
  }
}

TEST_F(SetCommand, EndsInUsageForABadFileWithoutWriting) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"a malformed line after good ones", "OWNERDATA.OWNERNAME=Ann\nOWNERDATA.OWNER=x\n"},
      {"a line of 408 characters", "OWNERDATA.OWNERNAME=" + std::string(388, 'v') + "\n"},
      {"a line of blanks", "OWNERDATA.OWNERNAME=Ann\n   \n"},
  };
  for (const Case& c : cases) {
    writeInput(c.bytes);
    expectRefused({"-silent", "-set-from-file", input_}, {usageBox()});
  }
#ifndef _WIN32
  // A directory opens here but cannot be read: never taken as an empty file.
  expectRefused({"-silent", "-set-from-file", folder_.string()}, {usageBox()});
#endif
}

TEST_F(SetCommand, ReportsAnInputFileThatCannotBeOpened) {
  const std::string names[] = {(folder_ / "missing.txt").string(),
                               (folder_ / std::string(4000, 'm')).string()};
  for (const std::string& name : names) {
    expectRefused({"-set-from-file", name},
                  {{"Unable to open input file '" + name + "'\n", BoxIconError}, usageBox()});
  }
  expectRefused({"-set-from-file"}, {usageBox()});
  TestRun unreadable;  // a machine that was never initialized
  unreadable.run({"-set-from-file"});
  EXPECT_TRUE(unreadable.boxes.shown.empty());
}

TEST_F(SetCommand, WritesTheAreaBackUnchangedWithoutAssignments) {
  run_.run({"-silent", "-set", "OWNERDATA.OWNERNAME=Ann", "NETWORKCONNECTION.NUMNICS=2"});
  const MachineState before = run_.machine.state;
  writeInput("");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-silent", "-set"}, {"-silent", "-set-from-file", input_}}) {
    TestRun run;
    run.machine.state = before;
    run.run(arguments);
    EXPECT_TRUE(run.boxes.shown.empty());
    EXPECT_EQ(run.machine.state, before);
    EXPECT_EQ(run.machine.calls.size(), 2u + 248u + 248u);
  }
}

TEST_F(SetCommand, RefusesToWriteBackALoadedAreaWhoseRecordsDoNotFit) {
  // OWNERDATA claims 200 bytes and LEASEDATA 100: 316 in all.
  std::vector<uint8_t> records{0xFF, 200};
  records.resize(200, 0);
  records.insert(records.end(), {0xFE, 100});
  run_.machine.setArea(areaWith(248, records));
  expectRefused({"-silent", "-set"}, {kTooSmall});
  // A record shorter than its own fields would be overwritten by the next one.
  run_.machine.setArea(areaWith(40, {0xFF, 0x03, 'A', 'n', 'n', 0, 0, 0, 0, 0, 0xFE, 13}));
  expectRefused({"-silent", "-set"}, {kTooSmall});
}

TEST_F(SetCommand, ReportsAWriteThatFailsAfterTheConfirmation) {
  for (bool asStatus : {true, false}) {
    TestRun run;
    run.machine.state = run_.machine.state;
    run.machine.failAtCall = 2 + 248 + 130;
    run.machine.failAsStatus = asStatus;
    run.boxes.answers = {AnswerYes};
    run.run({"-set", "OWNERDATA.OWNERNAME=Ann"});
    ASSERT_EQ(run.boxes.shown.size(), 2u);
    EXPECT_EQ(run.boxes.shown[1], kWriteFailed);
  }
}

TEST_F(SetCommand, AddsANewUserDeviceNameAfterALoadedRecordWithGaps) {
  // Names in entries 0 and 2 only.
  run_.machine.setArea(
      areaWith(16 + 17, {0xFB, 17, 'A', 0, '1', 0, 0, 0, 'C', 0, '3', 0, 0, 0, 0, 0, 0}));
  run_.run({"-silent", "-set", "USERDEVICE.New=9"});
  TestRun get;
  get.machine.state = run_.machine.state;
  get.run({"-get", "USERDEVICE"});
  EXPECT_EQ(
      get.boxes.shown,
      (std::vector<RecordedBox>{{"USERDEVICE:\n A\t\t= 1\n C\t\t= 3\n New\t\t= 9\n\n", BoxOk}}));
}

TEST_F(SetCommand, ReadsBackAnExportOnAFreshMachine) {
  run_.run({"-silent", "-set", "OWNERDATA.OWNERNAME= a=b.c ", "LEASEDATA.LEASE_START_DATE=20141101",
            "LEASEDATA.LEASE_TERM=7", "USERASSETDATA.AMOUNT=1250", "PRELOADPROFILE.IMAGE=img",
            "USERDEVICE.Room=12", "USERDEVICE.Serial.No=XY-1", "NETWORKCONNECTION.NUMNICS=3",
            "NETWORKCONNECTION.IPADDRESS1=10.0.0.5", "NETWORKCONNECTION.SUBNETMASK3=255.0.0.0",
            "NETWORKCONNECTION.GATEWAY=0.0.0.1", "NETWORKCONNECTION.LOGINNAME=admin"});
  ASSERT_TRUE(run_.boxes.shown.empty());
  const std::string exported = (folder_ / "export.txt").string();
  TestRun source;
  source.machine.state = run_.machine.state;
  source.run({"-output-file", exported, "-get"});

  TestRun target;
  target.machine.setArea(initializedArea());
  target.run({"-silent", "-set-from-file", exported});
  ASSERT_TRUE(target.boxes.shown.empty());
  TestRun check;
  check.machine.state = target.machine.state;
  check.run({"-get"});
  EXPECT_EQ(check.boxes.shown, source.boxes.shown);
}

// An export has no line for an empty field, so the target keeps that field; but it has every
// address entry up to NUMNICS, zeros included, and those clear the target's entries.
TEST_F(SetCommand, AnExportAppliedToAMachineThatHoldsDataClearsOnlyTheEntriesItCarries) {
  const auto ownerNamed = [](const std::string& name) {
    return "OWNERDATA:\n OWNERNAME\t= " + name +
           "\n DEPARTMENT\t= \n LOCATION\t= B4\n PHONE_NUMBER\t= \n OWNERPOSITION\t= \n\n";
  };
  const std::string userDevice = "USERDEVICE:\n Room\t\t= 1\n\n";
  const struct {
    const char* what;
    std::vector<std::string> source;
    std::string target;  // the three groups' display afterwards
  } cases[] = {
      {"two adapters, one address",
       {"OWNERDATA.OWNERNAME=Ann", "NETWORKCONNECTION.NUMNICS=2",
        "NETWORKCONNECTION.IPADDRESS1=10.0.0.5"},
       ownerNamed("Ann") + userDevice +
           "NETWORKCONNECTION:\n NUMNICS\t= 2\n GATEWAY\t= 9.9.9.9\n IPADDRESS1\t= 10.0.0.5\n"
           " IPADDRESS2\t= 0.0.0.0\n SUBNETMASK1\t= 0.0.0.0\n SUBNETMASK2\t= 0.0.0.0\n"
           " SYSTEMNAME\t= \n LOGINNAME\t= \n\n"},
      // NUMNICS 0 is an empty number: no line, so the target keeps its adapters.
      {"no adapters",
       {"NETWORKCONNECTION.SYSTEMNAME=PC042"},
       ownerNamed("Bob") + userDevice +
           "NETWORKCONNECTION:\n NUMNICS\t= 3\n GATEWAY\t= 9.9.9.9\n IPADDRESS1\t= 1.1.1.1\n"
           " IPADDRESS2\t= 2.2.2.2\n IPADDRESS3\t= 3.3.3.3\n SUBNETMASK1\t= 255.0.0.0\n"
           " SUBNETMASK2\t= 0.0.0.0\n SUBNETMASK3\t= 0.0.0.0\n SYSTEMNAME\t= PC042\n"
           " LOGINNAME\t= \n\n"},
  };
  const std::string exported = (folder_ / "export.txt").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestRun source;
    source.machine.setArea(initializedArea());
    source.run(testing::silentSet(c.source));
    source.run({"-silent", "-output-file", exported, "-get"});

    TestRun target;
    target.machine.setArea(initializedArea());
    target.run(testing::silentSet(
        {"OWNERDATA.OWNERNAME=Bob", "OWNERDATA.LOCATION=B4", "USERDEVICE.Room=1",
         "NETWORKCONNECTION.NUMNICS=3", "NETWORKCONNECTION.GATEWAY=9.9.9.9",
         "NETWORKCONNECTION.IPADDRESS1=1.1.1.1", "NETWORKCONNECTION.IPADDRESS2=2.2.2.2",
         "NETWORKCONNECTION.IPADDRESS3=3.3.3.3", "NETWORKCONNECTION.SUBNETMASK1=255.0.0.0"}));
    target.run({"-silent", "-set-from-file", exported});
    ASSERT_TRUE(source.boxes.shown.empty() && target.boxes.shown.empty());

    TestRun check;
    check.machine.state = target.machine.state;
    check.run({"-get", "OWNERDATA", "USERDEVICE", "NETWORKCONNECTION"});
    EXPECT_EQ(check.boxes.shown, (std::vector<RecordedBox>{{c.target, BoxOk}}));
  }
}

}  // namespace
}  // namespace orvelt
