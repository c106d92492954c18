// -validate in-process: a table or an assignment file judged whole without the machine,
// line by line as -set-from-table and -set-from-file would take it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/run.h"
#include "app/test_platform.h"
#include "firmware/test_scratch.h"

namespace orvelt {
namespace {

namespace fs = std::filesystem;
using testing::RecordedBox;
using testing::TestRun;

class ValidateCommand : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = testing::freshTestFolder("validate"); }
  std::string file(const std::string& name, const std::string& bytes) const {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }
  // -console -validate on a machine without the provider: no firmware call at all.
  TestRun validate(const std::string& path) const {
    TestRun run;
    run.machine.classesMissing = true;
    run.run({"-console", "-validate", path});
    EXPECT_TRUE(run.machine.calls.empty());
    EXPECT_EQ(run.standardError.str(), "");
    EXPECT_TRUE(run.boxes.shown.empty());
    return run;
  }
  // The lines of a report, each of them with @ for the file's path.
  static std::string report(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (std::string line : lines) {
      for (size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, path);
      text += line + "\n";
    }
    return text;
  }
  fs::path folder_;
};

// The guide's example table, on a machine Orvelt does not support.
TEST_F(ValidateCommand, TakesTheGuidesTableWithoutTheMachine) {
  const std::string path =
      file("fleet.csv",
           "SERIAL;OWNERDATA.OWNERNAME;OWNERDATA.LOCATION;NETWORKCONNECTION.NUMNICS;"
           "NETWORKCONNECTION.IPADDRESS1\r\n"
           "5CG1234XYZ;Ann Smith;\"Building 4; room 12\";1;10.0.0.5\r\n"
           "5CG1234XZZ;Bob Jones;Building 2;0;\r\n");
  const TestRun run = validate(path);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.standardOutput.str(),
            report(path, {"'@': 2 rows, 0 problems, 0 warnings (code page 1252)."}));
}

// One fault of each kind, each reported in file order, with the texts of -set-from-table
// (and of its reader for the table's structure), then the summary.
TEST_F(ValidateCommand, ReportsEveryProblemOfATableInFileOrder) {
  const std::string x50(50, 'x'), x60(60, 'x'), v250(250, 'v');
  const std::string path =
      file("faults.csv",
           "SERIAL,OWNERDATA.OWNERNAME,OWNERDATA.LOCATION,LEASEDATA.LEASE_TERM,"
           "LEASEDATA.LEASE_START_DATE,NETWORKCONNECTION.NUMNICS,NETWORKCONNECTION.IPADDRESS2,"
           "USERDEVICE.A,USERDEVICE.B,USERDEVICE.C,USERDEVICE.D,USERDEVICE.E,USERDEVICE.F\n"
           "PC01,Ann\n"                      // 2: fine
           "PC02,Ann,,,,,,,,,,,,extra\n"     // 3: too many fields
           ",Ann\n"                          // 4: no key
           "PC03,\"Ann\"x\n"                 // 5: text after a quote
           "pc01,Bob\n"                      // 6: a key again
           "PC04,Ann,Hall,300,2014-11-20\n"  // 7: a number, a date
           "PC05,,,,,2,10.0.0.2.9\n"         // 8: an address
           "PC06,,,,,1,10.0.0.2\n"           // 9: beyond NUMNICS
           "PC07," +
               v250 +
               "\n"                        // 10: longer than 249
               "PC08,,,,,,,1,2,3,4,5,6\n"  // 11: a sixth name
               "PC09," +
               x60 +
               "\n"                            // 12: cut to 50 (warning)
               "PC10,\"Hall\n2\",a\tb\n"       // 13-14: line break, TAB
               "PC11,bell\x07,\xE4\xB8\xAD\n"  // 15: control, not in 1252
               "PC12,,,,20141301\n"            // 16: a month out of range
               "PC13," +
               x50 + "," + x50 + ",,,,,," + x50 +
               "\n"               // 17: 16 + 107 + 63 bytes
               "PC14,,,,,62\n"    // 18: 16 + 9 + 8 x 62 bytes
               "PC15,\"open\n");  // 19: a quote left open
  const TestRun run = validate(path);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(
      run.standardOutput.str(),
      report(path,
             {
                 "Line 3 of '@' is not valid: row has 14 fields, the header has 13.",
                 "Line 4 of '@' is not valid: the key is empty.",
                 "Line 5 of '@' is not valid: field 2 has text after its closing quote.",
                 "Line 6 of '@' is not valid: the key 'pc01' also stands on line 2.",
                 "line 7 of '@', LEASEDATA.LEASE_TERM: '300' is not a number from 0 to 255",
                 "line 7 of '@', LEASEDATA.LEASE_START_DATE: '2014-11-20' is not a date of eight "
                 "digits",
                 "line 8 of '@', NETWORKCONNECTION.IPADDRESS2: '10.0.0.2.9' is not an address: up "
                 "to four numbers of 0 to 255 joined by dots",
                 "line 9 of '@', NETWORKCONNECTION.IPADDRESS2: NUMNICS is 1, so there is no "
                 "entry 2",
                 "line 10 of '@', OWNERDATA.OWNERNAME: the value is longer than 249 characters",
                 "line 11 of '@', USERDEVICE.F: cannot be stored (five names are in use)",
                 "warning: line 12 of '@', OWNERDATA.OWNERNAME: the value has 60 characters; the "
                 "10 after the 50th were dropped",
                 "line 13 of '@', OWNERDATA.OWNERNAME: 'Hall\\n2' holds a line break",
                 "line 13 of '@', OWNERDATA.LOCATION: 'a\\tb' holds a TAB",
                 "line 15 of '@', OWNERDATA.OWNERNAME: 'bell\\x07' holds a control character",
                 "line 15 of '@', OWNERDATA.LOCATION: 'U+4E2D' holds a character that code page "
                 "1252 cannot hold",
                 "warning: line 16 of '@', LEASEDATA.LEASE_START_DATE: 20141301 was stored as "
                 "typed, though its month 13 is out of range",
                 "warning: line 17 of '@': the row needs 186 bytes; a machine with 128 bytes "
                 "cannot hold it",
                 "line 18 of '@': the row needs 521 bytes; no machine holds more than 248",
                 "Line 19 of '@' is not valid: field 2 leaves a quote open.",
                 "'@': 17 rows, 16 problems, 3 warnings (code page 1252).",
             }));
}

// An assignment file: its lines on one area, as -set-from-file applies them.
TEST_F(ValidateCommand, ReportsEveryProblemOfAnAssignmentFile) {
  const std::string x50(50, 'x');
  std::string bytes = "OWNERDATA.OWNERNAME=Ann\r\n";                // 1
  bytes += "OWNERDATA.OWNER=x\r\n";                                 // 2
  bytes += "\r\n";                                                  // 3
  bytes += "OWNERDATA.LOCATION=a\tb\xC3\xA9\r\n";                   // 4: dropped bytes
  bytes += "OWNERDATA.DEPARTMENT=" + std::string(400, 'v') + "\n";  // 5: too long
  for (const char* name : {"A", "B", "C", "D", "E", "F"}) {         // 6-11: a sixth name
    bytes += std::string("USERDEVICE.") + name + "=1\n";
  }
  bytes += "OWNERDATA.PHONE_NUMBER=" + x50 + "\n";   // 12
  bytes += "OWNERDATA.OWNERPOSITION=" + x50 + "\n";  // 13: 16 + 112 + 22 bytes
  bytes += "LEASEDATA.LEASE_TERM";                   // 14
  const std::string path = file("changes.txt", bytes);
  const TestRun run = validate(path);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(
      run.standardOutput.str(),
      report(path, {
                       "line 2 of '@': no field 'OWNER' in OWNERDATA",
                       "warning: line 4 of '@': 1 TAB and 2 non-ASCII bytes were dropped",
                       "line 5 of '@': the line is longer than 407 characters",
                       "line 11 of '@': USERDEVICE.F: cannot be stored (five names are in use)",
                       "warning: line 13 of '@': the file needs 150 bytes; a machine with 128 "
                       "bytes cannot hold it",
                       "line 14 of '@': no '=' after the field name",
                       "'@': 13 lines, 4 problems, 2 warnings (code page 1252).",
                   }));
}

TEST_F(ValidateCommand, CountsInTheSingularForOne) {
  const std::string table = file("one.csv", "\xEF\xBB\xBFSerial,OWNERDATA.OWNERNAME\nPC1,Ann\n");
  EXPECT_EQ(validate(table).standardOutput.str(),
            report(table, {"'@': 1 row, 0 problems, 0 warnings (code page 1252)."}));
  const std::string changes = file("one.txt", "OWNERDATA.OWNERNAME=" + std::string(51, 'x'));
  const TestRun one = validate(changes);
  EXPECT_EQ(one.exitStatus, 0);  // a warning is no problem
  EXPECT_TRUE(one.standardOutput.str().ends_with(
      "'" + changes + "': 1 line, 0 problems, 1 warning (code page 1252).\n"));
  const std::string bad = file("bad.txt", "X=1\n");
  EXPECT_TRUE(validate(bad).standardOutput.str().ends_with(
      "'" + bad + "': 1 line, 1 problem, 0 warnings (code page 1252).\n"));
}

// A table in UTF-8 or in the ANSI code page holds the same text: both are taken, with the
// same report; UTF-16 is refused as -set-from-table refuses it.
TEST_F(ValidateCommand, ReadsATableInUtf8OrInTheAnsiCodePage) {
  const std::string utf8 = file("utf8.csv", "SERIAL;OWNERDATA.OWNERNAME\r\nPC1;M\xC3\xBCller\r\n");
  const std::string ansi = file("ansi.csv", "SERIAL;OWNERDATA.OWNERNAME\r\nPC1;M\xFCller\r\n");
  for (const std::string& path : {utf8, ansi}) {
    const TestRun run = validate(path);
    EXPECT_EQ(run.exitStatus, 0) << run.standardOutput.str();
  }
  std::string wide = "\xFF\xFE";
  for (char c : std::string("SERIAL,OWNERDATA.OWNERNAME\r\n")) wide += std::string{c, '\0'};
  const std::string utf16 = file("utf16.csv", wide);
  EXPECT_EQ(validate(utf16).standardOutput.str(),
            report(utf16, {"Line 1 of '@' is not valid: the table is UTF-16 text, not UTF-8 or "
                           "ASCII.",
                           "'@': 0 rows, 1 problem, 0 warnings (code page 1252)."}));
}

TEST_F(ValidateCommand, SaysWhenTheFileCannotBeOpened) {
  const std::string missing = (folder_ / "missing.csv").string();
  TestRun run;
  run.run({"-console", "-validate", missing});
  EXPECT_EQ(run.exitStatus, 7);
  EXPECT_EQ(run.standardError.str(),
            "Unable to open input file '" + missing + "'\norvelt: '" + missing +
                "' could not be read: " + testing::noSuchFileText() + "\n");
  EXPECT_TRUE(run.machine.calls.empty());
  TestRun none;
  none.run({"-console", "-validate"});
  EXPECT_EQ(none.exitStatus, 1);
  EXPECT_TRUE(none.machine.calls.empty());
}

// Without -console the report is one box, and the exit status still tells, as for -check.
TEST_F(ValidateCommand, ShowsTheReportInOneBoxWithoutTheConsole) {
  const std::string path = file("bad.txt", "X=1\n");
  TestRun run;
  run.run({"-validate", path});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.boxes.shown,
            (std::vector<RecordedBox>{
                {report(path, {"line 1 of '@': no '.' between the group and the field"}) + "'" +
                     path + "': 1 line, 1 problem, 0 warnings (code page 1252).",
                 BoxOk}}));
  EXPECT_TRUE(run.machine.calls.empty());
}

}  // namespace
}  // namespace orvelt
