// -merge-tables in-process: the rows that machines wrote with -output-table, in a folder,
// made one table without a firmware call; what it refuses leaves the output as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/run.h"
#include "app/test_platform.h"
#include "firmware/test_scratch.h"
#include "platform/files.h"

namespace orvelt {
namespace {

namespace fs = std::filesystem;
using testing::RecordedBox;
using testing::TestRun;

// Three machines with different groups, USERDEVICE names and NUMNICS.
struct Machine {
  const char* serial;
  std::vector<std::string> assignments;
  std::vector<std::string> groups;  // what its -get lists; all when empty
};
const Machine kMachines[] = {
    {"PC1",
     {"OWNERDATA.OWNERNAME=Smith, Ann", "USERDEVICE.Room=4.12", "NETWORKCONNECTION.NUMNICS=1",
      "NETWORKCONNECTION.IPADDRESS1=10.0.0.5"},
     {}},
    {"PC2",
     {"LEASEDATA.LEASE_TERM=36", "USERDEVICE.Desk=7", "USERDEVICE.Room=1.01",
      "NETWORKCONNECTION.NUMNICS=2", "NETWORKCONNECTION.IPADDRESS2=10.0.1.2"},
     {}},
    {"PC3",
     {"OWNERDATA.LOCATION=Lab", "PRELOADPROFILE.IMAGE=Win11", "USERDEVICE.Phone=+49 30 1"},
     {"preloadprofile", "ownerdata"}},
};

const char* const kMerged =
    "\xEF\xBB\xBF"
    "SERIAL,OWNERDATA.OWNERNAME,OWNERDATA.LOCATION,LEASEDATA.LEASE_TERM,PRELOADPROFILE.IMAGE,"
    "USERDEVICE.Desk,USERDEVICE.Room,NETWORKCONNECTION.NUMNICS,NETWORKCONNECTION.IPADDRESS1,"
    "NETWORKCONNECTION.IPADDRESS2,NETWORKCONNECTION.SUBNETMASK1,NETWORKCONNECTION.SUBNETMASK2\r\n"
    "PC1,\"Smith, Ann\",<keep>,<keep>,<keep>,<keep>,4.12,1,10.0.0.5,<keep>,0.0.0.0,<keep>\r\n"
    "PC2,<keep>,<keep>,36,<keep>,7,1.01,2,0.0.0.0,10.0.1.2,0.0.0.0,0.0.0.0\r\n"
    "PC3,<keep>,Lab,<keep>,Win11,<keep>,<keep>,<keep>,<keep>,<keep>,<keep>,<keep>\r\n";

class MergeCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::freshTestFolder("merge");
    rows_ = folder_ / "rows";
    fs::create_directories(rows_);
    output_ = (folder_ / "fleet.csv").string();
  }

  // The machine's row as it writes it, named as the collection package names it.
  void writeRow(const Machine& machine, const fs::path& file) {
    TestRun setup;
    setup.machine.setArea(testing::initializedArea());
    setup.run(testing::silentSet(machine.assignments));
    TestRun get;
    get.machine.state = setup.machine.state;
    get.identity.serial = machine.serial;
    std::vector<std::string> arguments{"-console", "-silent", "-output-table", file.string(),
                                       "-get"};
    arguments.insert(arguments.end(), machine.groups.begin(), machine.groups.end());
    get.run(arguments);
    ASSERT_EQ(get.exitStatus, 0) << get.standardError.str();
  }
  void writeRows() {
    for (const Machine& machine : kMachines) {
      writeRow(machine, rows_ / (std::string(machine.serial) + ".csv"));
    }
  }

  static TestRun merge(std::vector<std::string> arguments) {
    TestRun run;
    run.machine.classesMissing = true;  // no provider at all: none is asked
    run.run(std::move(arguments));
    EXPECT_TRUE(run.machine.calls.empty());
    return run;
  }

  fs::path folder_;
  fs::path rows_;
  std::string output_;
};

TEST_F(MergeCommand, AFolderOfRowsFromThreeMachinesIsOneTable) {
  writeRows();
  // Neither another kind of file, nor a folder, nor the output itself is an input.
  testing::putFileBytes(rows_ / "notes.txt", "not a table");
  fs::create_directories(rows_ / "old.csv");
  testing::putFileBytes(rows_ / "old.csv" / "PC9.csv", "SERIAL,OWNERDATA.OWNERNAME\r\nPC9,Old\r\n");
  const std::string inside = (rows_ / "all.csv").string();
  testing::putFileBytes(inside, "SERIAL,OWNERDATA.OWNERNAME\r\nPC1,Someone else\r\n");

  const TestRun run = merge({"-console", "-merge-tables", inside, rows_.string()});
  ASSERT_EQ(run.exitStatus, 0) << run.standardError.str();
  EXPECT_EQ(run.standardOutput.str(), "'" + inside + "' holds the 3 rows of 3 tables.\n");
  EXPECT_EQ(run.standardError.str(), "");
  EXPECT_EQ(testing::fileBytes(inside), kMerged);

  // Again, now that the output is a table like the rows: the same.
  const TestRun again = merge({"-silent", "-merge-tables", inside, rows_.string()});
  EXPECT_TRUE(again.boxes.shown.empty());
  EXPECT_EQ(testing::fileBytes(inside), kMerged);

  // The output named as an input is read like any other: the rows merge with themselves.
  const TestRun itself = merge({"-merge-tables", inside, inside, rows_.string()});
  EXPECT_EQ(itself.boxes.shown,
            (std::vector<RecordedBox>{{"'" + inside + "' holds the 3 rows of 4 tables.", BoxOk}}));
  EXPECT_EQ(testing::fileBytes(inside), kMerged);
}

// The rule the merged table keeps: on any machine, it does what the machine's own row does,
// though its rows now hold columns that the machine's row did not.
TEST_F(MergeCommand, TheMergedTableDoesOnEachMachineWhatItsOwnRowDoes) {
  writeRows();
  ASSERT_EQ(merge({"-silent", "-merge-tables", output_, rows_.string()}).exitStatus, 0);

  const auto areaAfter = [](const std::vector<std::string>& assignments) {
    TestRun setup;
    setup.machine.setArea(testing::initializedArea());
    if (!assignments.empty()) setup.run(testing::silentSet(assignments));
    EXPECT_EQ(setup.exitStatus, assignments.empty() ? -1 : 0) << setup.standardError.str();
    return setup.machine.area();
  };
  struct Target {
    const char* what;
    AreaImage area;
  };
  const std::vector<Target> targets{
      {"an empty area", areaAfter({})},
      {"a busy area: other values and USERDEVICE names in another order, three entries",
       areaAfter({"OWNERDATA.OWNERNAME=Zed", "OWNERDATA.LOCATION=Old", "LEASEDATA.LEASE_TERM=12",
                  "PRELOADPROFILE.IMAGE=Old", "USERDEVICE.Phone=1", "USERDEVICE.Room=9",
                  "USERDEVICE.Desk=2", "NETWORKCONNECTION.NUMNICS=3",
                  "NETWORKCONNECTION.IPADDRESS3=10.9.9.9"})},
      {"PC1's area", areaAfter(kMachines[0].assignments)},
      {"PC2's area", areaAfter(kMachines[1].assignments)},
  };
  const auto apply = [&](const Machine& machine, const AreaImage& area, const std::string& table) {
    TestRun run;
    run.machine.setArea(area);
    run.identity.serial = machine.serial;
    run.run({"-console", "-silent", "-set-from-table", table});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError.str();
    return run.machine.area();
  };
  for (const Machine& machine : kMachines) {
    const std::string ownRow = (rows_ / (std::string(machine.serial) + ".csv")).string();
    for (const Target& target : targets) {
      SCOPED_TRACE(std::string(machine.serial) + " on " + target.what);
      const AreaImage own = apply(machine, target.area, ownRow);
      EXPECT_EQ(apply(machine, target.area, output_), own);
      // Where all of its groups were written, its row on an empty area gives its area back.
      if (machine.groups.empty() && target.area == targets[0].area) {
        EXPECT_EQ(own, areaAfter(machine.assignments));
      }
    }
  }
}

TEST_F(MergeCommand, TheSameRowTwiceIsOneAndAFileNamedTwiceIsReadOnce) {
  writeRows();
  fs::copy_file(rows_ / "PC2.csv", folder_ / "copy of PC2.csv");
  const std::string pc1 = (rows_ / "PC1.csv").string();
  const TestRun run = merge({"-console", "-merge-tables", output_, pc1, rows_.string(),
                             (folder_ / "copy of PC2.csv").string(), pc1});
  ASSERT_EQ(run.exitStatus, 0) << run.standardError.str();
  EXPECT_EQ(run.standardOutput.str(), "'" + output_ + "' holds the 3 rows of 4 tables.\n");
  EXPECT_EQ(testing::fileBytes(output_), kMerged);
}

TEST_F(MergeCommand, DifferentCellsAreRefusedUnlessTheNewerFileWins) {
  writeRows();
  const fs::path older = rows_ / "PC2.csv";
  const fs::path newer = rows_ / "PC2_new.csv";
  testing::putFileBytes(newer,
                        "\xEF\xBB\xBFSERIAL,LEASEDATA.LEASE_TERM,USERDEVICE.Desk\r\nPC2,48,7\r\n");
  testing::putFileBytes(output_, "the old table");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(older, now - std::chrono::hours(2));
  fs::last_write_time(newer, now - std::chrono::hours(1));

  const TestRun refused = merge({"-console", "-merge-tables", output_, rows_.string()});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.standardError.str(),
            "'" + older.string() + "' and '" + newer.string() +
                "' hold different rows for SERIAL 'PC2' (column LEASEDATA.LEASE_TERM).\n");
  EXPECT_EQ(testing::fileBytes(output_), "the old table");

  const TestRun newest = merge({"-console", "-newest", "-log", (folder_ / "run.log").string(),
                                "-merge-tables", output_, rows_.string()});
  ASSERT_EQ(newest.exitStatus, 0) << newest.standardError.str();
  const std::string choice = "SERIAL 'PC2': '" + newer.string() + "' was written after '" +
                             older.string() +
                             "', so its row wins (column LEASEDATA.LEASE_TERM is the first "
                             "that differs).";
  EXPECT_EQ(newest.standardError.str(), "orvelt: warning: " + choice + "\n");
  EXPECT_NE(testing::fileBytes(folder_ / "run.log").find(choice), std::string::npos);
  std::string expected = kMerged;
  // The newer row wins whole: what only the older one gave is left alone.
  const size_t pc2 = expected.find("PC2,");
  expected.replace(pc2, expected.find("\r\n", pc2) - pc2,
                   "PC2,<keep>,<keep>,48,<keep>,7,<keep>,<keep>,<keep>,<keep>,<keep>,<keep>");
  EXPECT_EQ(testing::fileBytes(output_), expected);

  // The other way round: the older file's cell stays.
  fs::last_write_time(newer, now - std::chrono::hours(3));
  const TestRun kept = merge({"-console", "-newest", "-merge-tables", output_, rows_.string()});
  ASSERT_EQ(kept.exitStatus, 0) << kept.standardError.str();
  EXPECT_EQ(testing::fileBytes(output_), kMerged);
}

TEST_F(MergeCommand, RefusesAnInputAndWritesNothing) {
  writeRows();
  const fs::path big = folder_ / "big.csv";
  testing::putFileBytes(big, "x");
  fs::resize_file(big, kMaxInputFileSize + 1);
  const struct {
    const char* what;
    std::string file;  // written beside the rows, then named after them
    std::string bytes;
    int status;
    std::string standardError;  // @ stands for the file's path
  } cases[] = {
      {"a row with more fields than its header", "bad.csv",
       "SERIAL,OWNERDATA.OWNERNAME\r\nPC4,Ann\r\nPC5,a,b\r\n", 1,
       "Line 3 of '@' is not valid: row has 3 fields, the header has 2.\n"},
      {"a header cell that names no field", "bad.csv", "SERIAL,OWNERDATA.NAME\r\n", 1,
       "Line 1 of '@' is not valid: 'OWNERDATA.NAME' is not a field name (field 2 of the "
       "header).\n"},
      {"an assignment file", "bad.csv", "OWNERDATA.OWNERNAME=Ann\r\n", 1,
       "Line 1 of '@' is not valid: the first column must be SERIAL or COMPUTERNAME.\n"},
      // Checked as -validate checks a table: the first problem ends the run.
      {"a cell that is not a number", "bad.csv",
       "SERIAL,OWNERDATA.OWNERNAME,LEASEDATA.LEASE_TERM\r\nPC4,Ann,36\r\nPC5,Bob,300\r\n", 1,
       "Line 3 of '@', LEASEDATA.LEASE_TERM: '300' is not a number from 0 to 255.\n"},
      {"a row the area cannot hold", "bad.csv",
       "SERIAL,USERDEVICE.A,USERDEVICE.B,USERDEVICE.C,USERDEVICE.D,USERDEVICE.E\r\n"
       "PC4," +
           std::string(50, 'a') + "," + std::string(50, 'b') + "," + std::string(50, 'c') + "," +
           std::string(50, 'd') + "," + std::string(50, 'e') + "\r\n",
       1, "Line 2 of '@': the row needs 283 bytes; no machine holds more than 248.\n"},
      // Each row fine alone, PC1's two rows together give six USERDEVICE names.
      {"rows that are fine alone but not together", "more.csv",
       "SERIAL,USERDEVICE.A,USERDEVICE.B,USERDEVICE.C,USERDEVICE.D,USERDEVICE.E\r\n"
       "PC1,1,2,3,4,5\r\n",
       1,
       "The rows for SERIAL 'PC1' merge into one that no machine takes (line 2 of '" + output_ +
           "', USERDEVICE.E: cannot be stored (five names are in use)); nothing is written.\n"},
      {"another key", "names.csv", "COMPUTERNAME,OWNERDATA.OWNERNAME\r\nPC042,Ann\r\n", 1,
       "'@' has the key column COMPUTERNAME, '" + (rows_ / "PC1.csv").string() +
           "' has SERIAL: the tables to merge must have the same key column.\n"},
      {"a file that is not there", "", "", 7,
       "Unable to open input file '@'\norvelt: cannot open '@': " + testing::noSuchFileText() +
           "\n"},
      {"a file too large", "big.csv", "", 7, "'@' is too large (more than 256 MiB).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = folder_ / (c.file.empty() ? "missing.csv" : c.file);
    if (!c.bytes.empty()) testing::putFileBytes(file, c.bytes);
    testing::putFileBytes(output_, "the old table");
    const TestRun run =
        merge({"-console", "-merge-tables", output_, rows_.string(), file.string()});
    EXPECT_EQ(run.exitStatus, c.status);
    std::string expected = c.standardError;
    for (size_t at; (at = expected.find('@')) != std::string::npos;) {
      expected.replace(at, 1, file.string());
    }
    EXPECT_EQ(run.standardError.str(), expected);
    EXPECT_EQ(run.standardOutput.str(), "");
    EXPECT_EQ(testing::fileBytes(output_), "the old table");
  }
}

TEST_F(MergeCommand, SaysWhatItCannotDo) {
  writeRows();
  const fs::path empty = folder_ / "empty";
  fs::create_directories(empty);
  const std::string unwritable = (folder_ / "missing" / "fleet.csv").string();
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string standardError;
  } cases[] = {
      {"no input", {"-console", "-merge-tables", output_}, 1, "Usage:"},
      {"nothing at all", {"-console", "-merge-tables"}, 1, "Usage:"},
      {"a folder without tables",
       {"-console", "-merge-tables", output_, empty.string()},
       1,
       "There is no table to merge: the folders hold no file ending in .csv.\n"},
      {"an output that cannot be written",
       {"-console", "-merge-tables", unwritable, rows_.string()},
       8,
       "Unable to write table file '" + unwritable + "'\norvelt: cannot create a file beside '" +
           unwritable + "': " + testing::noSuchFolderText() + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TestRun run = merge(c.arguments);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_TRUE(run.standardError.str().starts_with(c.standardError)) << run.standardError.str();
  }
  EXPECT_FALSE(fs::exists(output_));
  const TestRun boxed = merge({"-merge-tables", unwritable, rows_.string()});
  EXPECT_EQ(boxed.boxes.shown,
            (std::vector<RecordedBox>{
                {"Unable to write table file '" + unwritable + "'", BoxIconError}}));
  EXPECT_EQ(boxed.standardError.str(), "");
}

}  // namespace
}  // namespace orvelt
