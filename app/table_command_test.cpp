// -set-from-table in-process: each machine of a fleet applies its own row, exactly as
// "-set" with that row's cells would, and a table or a machine that is not right writes
// nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/run.h"
#include "app/test_platform.h"
#include "firmware/test_scratch.h"

namespace orvelt {
namespace {

namespace fs = std::filesystem;
using testing::initializedArea;
using testing::RecordedBox;
using testing::TestRun;
using testing::writeCallsAmong;

class TableCommand : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = testing::freshTestFolder("table"); }
  std::string table(const std::string& bytes) {
    const std::string path = (folder_ / "fleet.csv").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }
  static void initialized(TestRun& run) { run.machine.setArea(initializedArea()); }

  fs::path folder_;
};

// Semicolons, a byte-order mark, CR LF, a quoted cell with a separator and a quote, a
// blank row, a cell left empty (cleared) and one not given at all (kept).
const char* const kFleet =
    "\xEF\xBB\xBFSERIAL;OWNERDATA.OWNERNAME;NETWORKCONNECTION.NUMNICS;"
    "networkconnection.ipaddress2;USERDEVICE.Room;LEASEDATA.LEASE_TERM\r\n"
    "PC1;\"Smith; Ann \"\"A\"\"\";2;10.0.0.2;12;36\r\n"
    "\r\n"
    " pc2 ;Bob;1;;;\r\n"
    "PC3;Carl\r\n";

TEST_F(TableCommand, EveryMachineAppliesItsOwnRowAsSetWould) {
  const struct {
    const char* serial;
    std::vector<std::string> assignments;  // what -set with the row's cells does
  } machines[] = {
      {"PC1",
       {"OWNERDATA.OWNERNAME=Smith; Ann \"A\"", "NETWORKCONNECTION.NUMNICS=2",
        "networkconnection.ipaddress2=10.0.0.2", "USERDEVICE.Room=12", "LEASEDATA.LEASE_TERM=36"}},
      // IPADDRESS2 is no field with one adapter: its empty cell has nothing to clear.
      {"Pc2",
       {"OWNERDATA.OWNERNAME=Bob", "NETWORKCONNECTION.NUMNICS=1",
        "USERDEVICE.Room=", "LEASEDATA.LEASE_TERM="}},
      {"  PC3\t", {"OWNERDATA.OWNERNAME=Carl"}},
  };
  const std::string path = table(kFleet);
  for (const auto& m : machines) {
    SCOPED_TRACE(m.serial);
    // A machine that holds data already: the row changes only what it names.
    TestRun start;
    initialized(start);
    start.run({"-silent", "-set", "OWNERDATA.LOCATION=HQ", "LEASEDATA.LEASE_TERM=12"});
    TestRun fromTable;
    fromTable.machine.state = start.machine.state;
    fromTable.identity.serial = m.serial;
    fromTable.run({"-console", "-silent", "-set-from-table", path});
    EXPECT_EQ(fromTable.exitStatus, 0) << fromTable.standardError.str();

    TestRun bySet;
    bySet.machine.state = start.machine.state;
    std::vector<std::string> arguments{"-silent", "-set"};
    arguments.insert(arguments.end(), m.assignments.begin(), m.assignments.end());
    bySet.run(arguments);
    EXPECT_EQ(fromTable.machine.state, bySet.machine.state);

    TestRun check;
    check.machine.state = fromTable.machine.state;
    check.identity.serial = m.serial;
    check.run({"-check", "-set-from-table", path});
    EXPECT_EQ(check.exitStatus, 0);
  }
}

TEST_F(TableCommand, AComputerNameMatchesEitherName) {
  const std::string path = table("ComputerName,OWNERDATA.OWNERNAME\npc042.example.com,Ann\n");
  TestRun run;
  initialized(run);
  run.identity.names = {"PC042", "pc042.EXAMPLE.com"};
  run.run({"-console", "-silent", "-set-from-table", path});
  EXPECT_EQ(run.exitStatus, 0);

  TestRun other;
  initialized(other);
  other.identity.names = {"PC043", "pc043.example.com"};
  other.run({"-console", "-silent", "-set-from-table", path});
  EXPECT_EQ(other.exitStatus, 14);
  EXPECT_EQ(other.standardError.str(),
            "This machine (computer name 'PC043') has no row in '" + path + "'.\n");
}

// The probe, then the 128 bytes of block 2: what a run costs that reads the area.
constexpr size_t kProbeCalls = 2;
constexpr size_t kReadingCalls = kProbeCalls + 128;

TEST_F(TableCommand, RefusesWithoutWritingAnything) {
  const std::string fleet = "SERIAL,OWNERDATA.OWNERNAME,LEASEDATA.LEASE_TERM\nPC1,Ann,36\n";
  const std::string fifty(50, 'x');
  const struct {
    const char* what;
    std::string bytes;
    std::optional<std::string> serial;
    int status;
    std::string standardError;  // @ stands for the table's path; @usage for the usage text
    // The table, and this machine's row in it, come before the area: a machine without a
    // row, or a table that is not valid, costs the probe alone.
    size_t calls;
  } cases[] = {
      {"no row", fleet, "PC9", 14, "This machine (serial 'PC9') has no row in '@'.\n", kProbeCalls},
      {"no serial", fleet, std::nullopt, 4,
       "The serial number of this machine could not be read.\n"
       "orvelt: the test machine has no serial number\n",
       kProbeCalls},
      {"a key twice", fleet + "pc1 ,Bob,1\n", "PC1", 1,
       "Line 3 of '@' is not valid: the key 'pc1' also stands on line 2.\n", kProbeCalls},
      {"not a field name", "SERIAL,OWNERDATA.OWNER\nPC1,Ann\n", "PC1", 1,
       "Line 1 of '@' is not valid: 'OWNERDATA.OWNER' is not a field name (field 2 of the "
       "header).\n",
       kProbeCalls},
      {"an entry beyond 62", "SERIAL,NETWORKCONNECTION.IPADDRESS63\nPC1,1.2.3.4\n", "PC1", 1,
       "Line 1 of '@' is not valid: 'NETWORKCONNECTION.IPADDRESS63' is not a field name (field 2 "
       "of the header).\n",
       kProbeCalls},
      {"a quote left open", fleet + "PC2,\"Bob,1\n", "PC1", 1,
       "Line 3 of '@' is not valid: field 2 leaves a quote open.\n", kProbeCalls},
      {"a cell the parser refuses", "SERIAL,LEASEDATA.LEASE_TERM\nPC1,300\n", "PC1", 1,
       "orvelt: line 2 of '@', LEASEDATA.LEASE_TERM: '300' is not a number from 0 to 255\n@usage",
       kReadingCalls},
      {"an address beyond NUMNICS", "SERIAL,NETWORKCONNECTION.IPADDRESS2\nPC1,10.0.0.2\n", "PC1", 1,
       "orvelt: line 2 of '@', NETWORKCONNECTION.IPADDRESS2: NUMNICS is 0, so there is no entry "
       "2\n@usage",
       kReadingCalls},
      {"a cell with a line break", "SERIAL,OWNERDATA.LOCATION\nPC1,\"Hall 2\r\nRoom 4\"\n", "PC1",
       1,
       "orvelt: line 2 of '@', OWNERDATA.LOCATION: 'Hall 2\\x0D\\x0ARoom 4' holds a line "
       "break\n@usage",
       kReadingCalls},
      {"a row that does not fit",
       "SERIAL,OWNERDATA.OWNERNAME,OWNERDATA.DEPARTMENT,"
       "OWNERDATA.LOCATION\nPC1," +
           fifty + "," + fifty + "," + fifty + "\n",
       "PC1", 6, "User information area is too small to contain the requested information.\n",
       kReadingCalls},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = table(c.bytes);
    TestRun run;
    initialized(run);
    run.machine.setAttributes(3, 0);  // 128 bytes
    run.identity.serial = c.serial;
    const MachineState before = run.machine.state;
    run.run({"-console", "-silent", "-set-from-table", path});
    EXPECT_EQ(run.exitStatus, c.status);
    std::string expected = c.standardError;
    const size_t usage = expected.find("@usage");
    if (usage != std::string::npos) expected.replace(usage, 6, testing::consoleUsage() + "\n");
    for (size_t at; (at = expected.find('@')) != std::string::npos;) expected.replace(at, 1, path);
    EXPECT_EQ(run.standardError.str(), expected);
    EXPECT_EQ(run.machine.state, before);
    EXPECT_EQ(run.machine.calls.size(), c.calls);
    EXPECT_EQ(writeCallsAmong(run.machine.calls, run.machine.calls.size()), 0u);
  }
}

// Whatever the area holds, even nothing that loads, a machine that the table does not name
// is left alone: it is probed and never read.
TEST_F(TableCommand, AMachineWithoutARowIsNeverRead) {
  const std::string path = table("SERIAL,OWNERDATA.OWNERNAME\nPC1,Ann\n");
  const struct {
    const char* what;
    bool initialized;
  } areas[] = {{"an initialized area", true}, {"an area never initialized", false}};
  for (const auto& a : areas) {
    SCOPED_TRACE(a.what);
    TestRun run;
    if (a.initialized) initialized(run);
    run.identity.serial = "PC2";
    run.run({"-console", "-set-from-table", path});
    EXPECT_EQ(run.exitStatus, 14);
    EXPECT_EQ(run.standardError.str(),
              "This machine (serial 'PC2') has no row in '" + path + "'.\n");
    EXPECT_EQ(run.machine.calls.size(), kProbeCalls);
  }
  // The machine with its row reads the area, and finds it not initialized.
  TestRun named;
  named.identity.serial = "PC1";
  named.run({"-console", "-set-from-table", path});
  EXPECT_EQ(named.exitStatus, 5);
}

// The table's structure is checked whole, but a value only in the row that is applied: a
// bad cell in another machine's row stops that machine alone.
TEST_F(TableCommand, ChecksTheValuesOfThisMachinesRowOnly) {
  const std::string path = table("SERIAL,LEASEDATA.LEASE_TERM\nPC1,36\nPC2,abc\n");
  TestRun good;
  initialized(good);
  const MachineState before = good.machine.state;
  good.identity.serial = "PC1";
  good.run({"-console", "-silent", "-set-from-table", path});
  EXPECT_EQ(good.exitStatus, 0) << good.standardError.str();
  EXPECT_NE(good.machine.state, before);

  TestRun bad;
  initialized(bad);
  bad.identity.serial = "PC2";
  bad.run({"-console", "-silent", "-set-from-table", path});
  EXPECT_EQ(bad.exitStatus, 1);
  EXPECT_EQ(bad.standardError.str(), "orvelt: line 3 of '" + path +
                                         "', LEASEDATA.LEASE_TERM: 'abc' is not a number from 0 "
                                         "to 255\n" +
                                         testing::consoleUsage() + "\n");
  EXPECT_EQ(bad.machine.state, before);
}

TEST_F(TableCommand, ATableThatCannotBeOpenedIsTheInputFileMessage) {
  TestRun run;
  initialized(run);
  run.identity.serial = "PC1";
  const std::string path = (folder_ / "missing.csv").string();
  run.run({"-set-from-table", path});
  ASSERT_EQ(run.boxes.shown.size(), 2u);
  EXPECT_EQ(run.boxes.shown[0],
            (RecordedBox{"Unable to open input file '" + path + "'\n", BoxIconError}));
  EXPECT_EQ(run.boxes.shown[1], testing::usageBox());
  EXPECT_EQ(run.machine.calls.size(), kProbeCalls);
}

// A table saved as "CSV UTF-8" and the same table saved in the ANSI code page store the
// bytes that -set stores for the same text (on the host, Windows-1252: ü is FC).
TEST_F(TableCommand, StoresWhatSetStoresWhetherTheTableIsUtf8OrAnsi) {
  TestRun set;
  initialized(set);
  set.run({"-silent", "-set", "OWNERDATA.OWNERNAME=M\xFCller \x80",
           "USERDEVICE.K\xFC"
           "che=4"});
  for (const std::string& bytes :
       {std::string("SERIAL;OWNERDATA.OWNERNAME;USERDEVICE.K\xC3\xBC"
                    "che\r\n"
                    "PC1;M\xC3\xBCller \xE2\x82\xAC;4\r\n"),
        std::string("\xEF\xBB\xBFSERIAL;OWNERDATA.OWNERNAME;USERDEVICE.K\xC3\xBC"
                    "che\r\n"
                    "PC1;M\xC3\xBCller \xE2\x82\xAC;4\r\n"),
        std::string("SERIAL;OWNERDATA.OWNERNAME;USERDEVICE.K\xFC"
                    "che\r\nPC1;M\xFCller \x80;4\r\n")}) {
    TestRun run;
    initialized(run);
    run.identity.serial = "pc1";
    run.run({"-console", "-silent", "-set-from-table", table(bytes)});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError.str();
    EXPECT_EQ(run.machine.area(), set.machine.area()) << bytes;
  }
}

// The key is compared as Unicode, whichever the table's encoding: a serial of "Bär"
// finds the row "BÄR".
TEST_F(TableCommand, FindsAKeyInAnyCaseOfItsLetters) {
  for (const std::string& bytes : {std::string("SERIAL,OWNERDATA.OWNERNAME\nB\xC3\x84R,Ann\n"),
                                   std::string("SERIAL,OWNERDATA.OWNERNAME\nB\xC4R,Ann\n")}) {
    TestRun run;
    initialized(run);
    run.identity.serial = "b\xC3\xA4r";
    run.run({"-console", "-silent", "-set-from-table", table(bytes)});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError.str();
  }
}

// Only the row applied is judged by this machine's code page: another row's character that
// 1252 cannot hold is that row's business.
TEST_F(TableCommand, JudgesTheCellsOfThisMachinesRowOnlyByItsCodePage) {
  const std::string path =
      table("SERIAL,OWNERDATA.OWNERNAME\nPC1,Ann\nPC2,\xE4\xB8\xAD\xE6\x96\x87\n");  // 中文
  TestRun good;
  initialized(good);
  good.identity.serial = "PC1";
  good.run({"-console", "-silent", "-set-from-table", path});
  EXPECT_EQ(good.exitStatus, 0) << good.standardError.str();
  TestRun bad;
  initialized(bad);
  bad.identity.serial = "PC2";
  bad.run({"-console", "-silent", "-set-from-table", path});
  EXPECT_EQ(bad.exitStatus, 1);
  EXPECT_TRUE(bad.standardError.str().starts_with(
      "orvelt: line 3 of '" + path +
      "', OWNERDATA.OWNERNAME: 'U+4E2DU+6587' holds a character that code page 1252 cannot "
      "hold\nUsage:"))
      << bad.standardError.str();
}

}  // namespace
}  // namespace orvelt
