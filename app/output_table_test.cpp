// -get -output-table in-process: this machine's row of a fleet table, which reads back on
// this machine as what it holds and on another as its export would, and which is written
// whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/run.h"
#include "app/test_platform.h"
#include "area/test_images.h"
#include "firmware/test_scratch.h"

namespace orvelt {
namespace {

namespace fs = std::filesystem;
using testing::RecordedBox;
using testing::TestRun;

// Every group, a quote and a comma in texts, two adapters, two pairs.
const std::vector<std::string> kContent{"OWNERDATA.OWNERNAME=Smith, Ann",
                                        "OWNERDATA.LOCATION=Building \"4\"",
                                        "LEASEDATA.LEASE_START_DATE=20141120",
                                        "LEASEDATA.LEASE_TERM=36",
                                        "USERASSETDATA.ASSET_NUMBER=00042",
                                        "PRELOADPROFILE.IMAGEDATE=20241101",
                                        "PRELOADPROFILE.IMAGE=Win11",
                                        "USERDEVICE.Room=4.12",
                                        "USERDEVICE.Desk=",
                                        "USERDEVICE.Phone=+49 30 1234",
                                        "NETWORKCONNECTION.NUMNICS=2",
                                        "NETWORKCONNECTION.IPADDRESS1=10.0.0.5",
                                        "NETWORKCONNECTION.SUBNETMASK2=255.0.0.0"};

const char* const kRow =
    "\xEF\xBB\xBF"
    "SERIAL,OWNERDATA.OWNERNAME,OWNERDATA.LOCATION,LEASEDATA.LEASE_START_DATE,"
    "LEASEDATA.LEASE_TERM,USERASSETDATA.ASSET_NUMBER,PRELOADPROFILE.IMAGEDATE,"
    "PRELOADPROFILE.IMAGE,USERDEVICE.Room,USERDEVICE.Phone,NETWORKCONNECTION.NUMNICS,"
    "NETWORKCONNECTION.IPADDRESS1,NETWORKCONNECTION.IPADDRESS2,NETWORKCONNECTION.SUBNETMASK1,"
    "NETWORKCONNECTION.SUBNETMASK2\r\n"
    "5CG1234XYZ,\"Smith, Ann\",\"Building \"\"4\"\"\",20141120,36,00042,20241101,Win11,4.12,"
    "+49 30 1234,2,10.0.0.5,0.0.0.0,0.0.0.0,255.0.0.0\r\n";

class OutputTable : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::freshTestFolder("output-table");
    table_ = (folder_ / "row.csv").string();
    exported_ = (folder_ / "export.txt").string();
    machine_ = withContent(kContent);
  }
  static MachineState withContent(const std::vector<std::string>& assignments) {
    TestRun setup;
    setup.machine.setArea(testing::initializedArea());
    setup.run(testing::silentSet(assignments));
    EXPECT_TRUE(setup.boxes.shown.empty());
    return setup.machine.state;
  }
  TestRun get(std::vector<std::string> arguments, const char* serial = "5CG1234XYZ") {
    TestRun run;
    run.machine.state = machine_;
    if (serial != nullptr) run.identity.serial = serial;
    run.run(std::move(arguments));
    return run;
  }

  fs::path folder_;
  std::string table_;
  std::string exported_;
  MachineState machine_;
};

TEST_F(OutputTable, TheRowReadsBackHereAndStoresTheExportElsewhere) {
  const TestRun written =
      get({"-console", "-silent", "-output-file", exported_, "-output-table", table_, "-get"});
  ASSERT_EQ(written.exitStatus, 0) << written.standardError.str();
  EXPECT_EQ(written.standardOutput.str(), "");
  EXPECT_EQ(testing::fileBytes(table_), kRow);

  TestRun check;
  check.machine.state = machine_;
  check.identity.serial = "5cg1234xyz";
  check.run({"-check", "-set-from-table", table_});
  EXPECT_EQ(check.exitStatus, 0) << check.standardError.str();

  // A machine never set, and one holding other values in every group.
  const MachineState others[] = {
      withContent({}),
      withContent({"OWNERDATA.DEPARTMENT=IT", "OWNERDATA.OWNERNAME=Bob", "LEASEDATA.LESSOR=Bank",
                   "USERDEVICE.Desk=7", "USERDEVICE.Phone=1", "NETWORKCONNECTION.NUMNICS=3",
                   "NETWORKCONNECTION.IPADDRESS3=10.9.9.9", "NETWORKCONNECTION.GATEWAY=10.0.0.1"}),
  };
  for (const MachineState& other : others) {
    TestRun fromTable;
    fromTable.machine.state = other;
    fromTable.identity.serial = "5CG1234XYZ";
    fromTable.run({"-console", "-silent", "-set-from-table", table_});
    EXPECT_EQ(fromTable.exitStatus, 0) << fromTable.standardError.str();
    TestRun fromFile;
    fromFile.machine.state = other;
    fromFile.run({"-console", "-silent", "-set-from-file", exported_});
    EXPECT_EQ(fromFile.exitStatus, 0) << fromFile.standardError.str();
    EXPECT_EQ(fromTable.machine.state, fromFile.machine.state);
  }
}

// The export is written first, then the table, then the box is shown.
TEST_F(OutputTable, ComesAfterTheExportAndBeforeTheBox) {
  const TestRun run =
      get({"-output-file", exported_, "-output-table", table_, "-get", "leasedata"});
  ASSERT_EQ(run.boxes.shown.size(), 1u);
  EXPECT_EQ(run.boxes.shown[0].style, BoxOk);
  EXPECT_TRUE(run.boxes.shown[0].text.starts_with("LEASEDATA:\n"));
  EXPECT_EQ(testing::fileBytes(table_),
            "\xEF\xBB\xBFSERIAL,LEASEDATA.LEASE_START_DATE,LEASEDATA.LEASE_TERM\r\n"
            "5CG1234XYZ,20141120,36\r\n");

  // A table that cannot be written: the export is there, the box is not.
  testing::putFileBytes(folder_ / "blocker", "a file where a folder would be");
  const std::string unwritable = (folder_ / "blocker" / "row.csv").string();
  fs::remove(exported_);
  const TestRun failed = get({"-output-file", exported_, "-output-table", unwritable, "-get"});
  EXPECT_EQ(failed.boxes.shown,
            (std::vector<RecordedBox>{
                {"Unable to write table file '" + unwritable + "'", BoxIconError}}));
  EXPECT_TRUE(fs::exists(exported_));
  EXPECT_EQ(failed.standardError.str(), "");

  const TestRun console = get({"-console", "-output-table", unwritable, "-get"});
  EXPECT_EQ(console.exitStatus, 8);
  EXPECT_EQ(console.standardOutput.str(), "");
  EXPECT_EQ(console.standardError.str(),
            "Unable to write table file '" + unwritable +
                "'\norvelt: Nothing was written: cannot create the folder of '" + unwritable +
                "': a file that is not a folder stands in its place\n");
}

// As -log and -backup do, -output-table makes the folders its name needs.
TEST_F(OutputTable, MakesTheMissingFoldersOfItsName) {
  const fs::path deep = folder_ / "new" / "deeper" / "row.csv";
  const TestRun run = get({"-console", "-silent", "-output-table", deep.string(), "-get"});
  EXPECT_EQ(run.exitStatus, 0) << run.standardError.str();
  EXPECT_TRUE(testing::fileBytes(deep.string()).starts_with("\xEF\xBB\xBFSERIAL,"));
}

TEST_F(OutputTable, AGroupListedTwiceGivesItsColumnsOnceInCatalogOrder) {
  const TestRun run = get({"-console", "-silent", "-output-table", table_, "-get",
                           "networkconnection", "OWNERDATA", "NetworkConnection", "leasedata"});
  ASSERT_EQ(run.exitStatus, 0) << run.standardError.str();
  EXPECT_EQ(testing::fileBytes(table_),
            "\xEF\xBB\xBF"
            "SERIAL,OWNERDATA.OWNERNAME,OWNERDATA.LOCATION,LEASEDATA.LEASE_START_DATE,"
            "LEASEDATA.LEASE_TERM,NETWORKCONNECTION.NUMNICS,NETWORKCONNECTION.IPADDRESS1,"
            "NETWORKCONNECTION.IPADDRESS2,NETWORKCONNECTION.SUBNETMASK1,"
            "NETWORKCONNECTION.SUBNETMASK2\r\n"
            "5CG1234XYZ,\"Smith, Ann\",\"Building \"\"4\"\"\",20141120,36,2,10.0.0.5,0.0.0.0,"
            "0.0.0.0,255.0.0.0\r\n");
}

TEST_F(OutputTable, TheComputerNameKeyWritesTheNetBiosName) {
  for (const char* key : {"COMPUTERNAME", "ComputerName"}) {
    TestRun run;
    run.machine.state = machine_;
    run.identity.names = {"PC042", "pc042.example.com"};
    run.run(
        {"-console", "-silent", "-key", key, "-output-table", table_, "-get", "preloadprofile"});
    ASSERT_EQ(run.exitStatus, 0) << run.standardError.str();
    EXPECT_EQ(testing::fileBytes(table_),
              "\xEF\xBB\xBF"
              "COMPUTERNAME,PRELOADPROFILE.IMAGEDATE,PRELOADPROFILE.IMAGE\r\n"
              "PC042,20241101,Win11\r\n");
  }
  const TestRun serial =
      get({"-console", "-silent", "-key", "serial", "-output-table", table_, "-get", "leasedata"});
  EXPECT_EQ(serial.exitStatus, 0);
  EXPECT_TRUE(testing::fileBytes(table_).starts_with("\xEF\xBB\xBFSERIAL,"));
}

// The key is read first, as -set-from-table reads it: a machine that cannot say who it is
// costs the probe alone, and no file is written.
TEST_F(OutputTable, AKeyThatCannotBeReadEndsTheRunBeforeTheArea) {
  const TestRun serial =
      get({"-console", "-output-file", exported_, "-output-table", table_, "-get"}, nullptr);
  EXPECT_EQ(serial.exitStatus, 4);
  EXPECT_EQ(serial.standardError.str(),
            "The serial number of this machine could not be read.\n"
            "orvelt: the test machine has no serial number\n");
  EXPECT_EQ(serial.machine.calls.size(), 2u);

  TestRun name;
  name.machine.state = machine_;
  name.run({"-console", "-key", "computername", "-output-table", table_, "-get"});
  EXPECT_EQ(name.exitStatus, 4);
  EXPECT_TRUE(name.standardError.str().starts_with(
      "The computer name of this machine could not be read.\norvelt: "));
  EXPECT_FALSE(fs::exists(table_));
  EXPECT_FALSE(fs::exists(exported_));
}

TEST_F(OutputTable, AValueThatCannotBeACellWritesNothing) {
  const struct {
    std::string assignment;
    std::string refusal;
  } cases[] = {
      {"OWNERDATA.LOCATION=a\tb",
       "This machine's OWNERDATA.LOCATION holds a TAB; it cannot be written into a table."},
      {"LEASEDATA.LESSOR=two\nlines",
       "This machine's LEASEDATA.LESSOR holds a line break; it cannot be written into a table."},
      {"USERDEVICE.Room=\x7F",
       "This machine's USERDEVICE.Room holds a control character; it cannot be written into a "
       "table."},
      {"OWNERDATA.OWNERNAME=<KEEP>",
       "This machine's OWNERDATA.OWNERNAME holds \"<keep>\", which a table reads as \"leave this "
       "field alone\"; it cannot be written into a table."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    std::vector<std::string> content = kContent;
    content.push_back(c.assignment);
    machine_ = withContent(content);
    const TestRun console =
        get({"-console", "-output-file", exported_, "-output-table", table_, "-get"});
    EXPECT_EQ(console.exitStatus, 1);
    EXPECT_EQ(console.standardOutput.str(), "");
    EXPECT_EQ(console.standardError.str(), c.refusal + "\n");
    EXPECT_FALSE(fs::exists(table_));
    EXPECT_FALSE(fs::exists(exported_));

    const TestRun boxed = get({"-output-table", table_, "-get"});
    EXPECT_EQ(boxed.boxes.shown, (std::vector<RecordedBox>{{c.refusal, BoxIconError}}));
  }
}

// A damaged area can hold what no table carries back: the row is read back by the table
// reader, checked as -validate checks it and as -check -set-from-table would take it here,
// and not written when it would be refused or would not give this area back.
TEST_F(OutputTable, ARowThatWouldNotReadBackIsNotWritten) {
  const struct {
    const char* what;
    std::vector<uint8_t> records;
    std::string refusal;
  } cases[] = {
      {"one USERDEVICE name twice",
       {0xFB, 0x0E, 'R', 'o', 'o', 'm', 0, '1', 0, 'R', 'o', 'o', 'm', 0, '2', 0},
       "This machine's USERDEVICE holds the name 'Room' twice; a table cannot hold it."},
      {"a date of digits that are not decimal",
       {0xFE, 0x0D, 0x0A, 0xBC, 0x1D, 0x2F, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "This machine's LEASEDATA.LEASE_START_DATE holds '2f1dbc0a', which is not a date; a "
       "table cannot carry it."},
      // NUMNICS 252: 62 entries in each list, a row of 2041 bytes.
      {"records that do not add up",
       {0xFA, 0x11, 252, 10, 0, 0, 1, 10, 0, 0, 5, 255, 255, 255, 0, 0, 0},
       "This machine's area is damaged (its records need 2041 bytes); -backup keeps it, a "
       "table cannot."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestRun setup;
    setup.machine.setArea(
        testing::areaWith(static_cast<uint8_t>(16 + c.records.size()), c.records));
    machine_ = setup.machine.state;
    const TestRun console = get({"-console", "-output-table", table_, "-get"});
    EXPECT_EQ(console.exitStatus, 1);
    EXPECT_EQ(console.standardOutput.str(), "");
    EXPECT_EQ(console.standardError.str(), c.refusal + "\n");
    EXPECT_FALSE(fs::exists(table_));
  }
}

TEST_F(OutputTable, AKeyOtherThanTheTwoIsAUsageError) {
  const struct {
    std::vector<std::string> arguments;
    std::string reason;
  } cases[] = {
      {{"-console", "-key", "ASSET", "-output-table", table_, "-get"}, "argument 3 ('ASSET')"},
      {{"-console", "-key", "", "-get"}, "argument 3 ('')"},
      {{"-console", "-key", "serial", "-key", "MAC", "-get"}, "argument 5 ('MAC')"},
      {{"-console", "-key", "MAC", "-set", "OWNERDATA.OWNERNAME=x"}, "argument 3 ('MAC')"},
      {{"-console", "-key"}, "argument 2 ('-key')"},
  };
  for (const auto& [arguments, reason] : cases) {
    const TestRun run = get(arguments);
    EXPECT_EQ(run.exitStatus, 1) << reason;
    EXPECT_TRUE(run.standardError.str().starts_with("orvelt: " + reason +
                                                    ": -key takes SERIAL or COMPUTERNAME\nUsage:"))
        << run.standardError.str();
    EXPECT_EQ(testing::writeCallsAmong(run.machine.calls, run.machine.calls.size()), 0u);
  }
  EXPECT_FALSE(fs::exists(table_));
}

}  // namespace
}  // namespace orvelt
