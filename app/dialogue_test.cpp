// How a run talks where boxes are not wanted or cannot be answered, and what it logs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "app/run.h"
#include "app/test_platform.h"

namespace orvelt {
namespace {

namespace fs = std::filesystem;
using testing::initializedArea;
using testing::TestRun;

// Runs whole command lines against a simulated machine, with scripted boxes and string streams,
// and compares what was shown, logged and sent to the firmware. Logs go to files from scratchFile,
// which deletes an earlier file of the same name; since a log is appended to, lines of a previous
// test run would otherwise be read as this one's. withoutTimes then turns a log into text that can
// be compared exactly, and phaseLines and callsOf take the firmware events out of that text. The
// last tests check the small text functions and RunLog directly.
std::string scratchFile(const std::string& name) {
  const fs::path folder = fs::path(ORVELT_TEST_SCRATCH) / "dialogue";
  fs::create_directories(folder);
  const fs::path path = folder / name;
  fs::remove(path);
  return path.string();
}

// Binary mode, so that the bytes are compared as they are in the file, with no line end
// translated.
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A log is a text file: on Windows its lines end in CR LF, which text mode reads as LF.
std::string readLog(const std::string& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The log's lines without their time stamps, which must be there, and with the
// milliseconds of each firmware phase, which vary from run to run, as N.
std::string withoutTimes(const std::string& log) {
  // Date, time, zone offset such as +0100, and the blank that parts the stamp from the event. The
  // blank goes too, so that the event name starts the line.
  static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4} )");
  static const std::regex milliseconds(R"(^(firmware [a-z-]+: \d+ method calls? in )\d+ ms$)");
  std::string result;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // Indented lines continue the text of the event above and carry no stamp, so they are neither
    // checked nor changed.
    if (line.starts_with("    ")) {
      result += line + "\n";
      continue;
    }
    EXPECT_TRUE(std::regex_search(line, stamp)) << line;
    // The stamp has to go first: the pattern for milliseconds is anchored at "firmware" and would
    // not match behind it. "firmware read: 248 method calls in 17 ms" ends up as "firmware read:
    // 248 method calls in N ms".
    line = std::regex_replace(line, stamp, "");
    result += std::regex_replace(line, milliseconds, "$1N ms") + "\n";
  }
  return result;
}

// Without a visible window station a box could never be answered: the console instead,
// and the exit status stays 0 without -console.
TEST(Dialogue, WithoutAVisibleDesktopNoBoxIsShown) {
  // In the expected standard error the question ends its line but the prompt does not, so "Nothing
  // was written." follows "Yes/No? " directly. The same No gives exit status 0 in the third case
  // and 10 in the fourth, where -console is given. The line end added to the usage text is the one
  // print writes.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string input;
    std::string standardOutput;
    std::string standardError;
    bool initialized;
    int exitStatus;
  } cases[] = {
      // clang-format off
      {"a question reads standard input", {"-init"}, "y\n",
       "The user information area was written.\n",
       "Are you sure you want to (re-)initialize contests?\nYes/No? ", true, 0},
      {"blanks and a CR after the answer do not count", {"-init"}, "YES \t\r\n",
       "The user information area was written.\n",
       "Are you sure you want to (re-)initialize contests?\nYes/No? ", true, 0},
      {"the end of input is No", {"-init"}, "",
       "", "Are you sure you want to (re-)initialize contests?\nYes/No? Nothing was written.\n",
       false, 0},
      {"-console gives the status", {"-console", "-init"}, "", "",
       "Are you sure you want to (re-)initialize contests?\nYes/No? Nothing was written.\n", false,
       10},
      {"the usage text after a syntax error", {"-x"}, "", "",
       std::string(readFile(ORVELT_SOURCE "/tests/host/usage.txt")) + "\n", false, 0},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestRun run;
    run.desktopVisible = false;
    run.standardInput.str(c.input);
    run.run(c.arguments);
    EXPECT_TRUE(run.boxes.shown.empty());
    EXPECT_EQ(run.standardOutput.str(), c.standardOutput);
    EXPECT_EQ(run.standardError.str(), c.standardError);
    // Compares both ways: where false is expected, the area must differ from an initialized one,
    // which shows that a No or a syntax error did not initialize it.
    EXPECT_EQ(run.machine.area() == initializedArea(), c.initialized);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
  }
}

// No CR reaches the console, whatever line ends the text was built with.
TEST(Dialogue, PrintsTheUsageTextWithLineFeedsAlone) {
  TestRun run;
  run.run({"-console", "-help"});
  // Help that was asked for goes to standard output; after a syntax error the usage text would be
  // on standard error.
  const std::string printed = run.standardOutput.str();
  EXPECT_EQ(printed.find('\r'), std::string::npos);
  EXPECT_TRUE(printed.starts_with("Usage:  [option] -get [group [group [...]]]\n OR\n"));
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(Dialogue, ALogThatCannotBeOpenedEndsTheRunBeforeAnyFirmwareCall) {
  // A folder that exists cannot be opened as a file, which makes the log fail. scratchFile creates
  // the folder, and only its parent path is used.
  const std::string folder = fs::path(scratchFile("x")).parent_path().string();
  for (bool console : {false, true}) {
    TestRun run;
    // -silent -init would write without a question, so an empty call list shows that the log is
    // opened even before the firmware is probed.
    std::vector<std::string> arguments{"-log", folder, "-silent", "-init"};
    if (console) arguments.insert(arguments.begin(), "-console");
    run.run(arguments);
    EXPECT_TRUE(run.machine.calls.empty());
    const std::string message = "Unable to open log file '" + folder + "'";
    if (console) {
      EXPECT_EQ(run.standardError.str(), message + "\n");
      EXPECT_EQ(run.exitStatus, 8);
    } else {
      EXPECT_EQ(run.boxes.shown, (std::vector<testing::RecordedBox>{{message, BoxIconError}}));
      EXPECT_EQ(run.exitStatus, 0);
    }
  }
}

// Boxes are logged as boxes, with their text indented below, and the answer.
TEST(Dialogue, LogsEveryBoxAnswerAndTheOutcome) {
  const std::string path = scratchFile("boxes.log");
  TestRun run;
  run.machine.setArea(initializedArea());
  // One scripted answer for the one question that -set asks.
  run.boxes.answers = {AnswerNo};
  run.run({"-log", path, "-set", "OWNERDATA.OWNERNAME=Ann"});
  const std::string log = withoutTimes(readLog(path));
  // The text of the box has several lines, so the event name ends in a colon and the text follows,
  // indented by four blanks. Its empty line is therefore logged as four blanks, not as an empty
  // line.
  EXPECT_TRUE(log.starts_with("command line: orvelt -log " + path +
                              " -set OWNERDATA.OWNERNAME=Ann\n"
                              "firmware probe: 2 method calls in N ms\n"
                              "firmware read: 248 method calls in N ms\n"
                              "box MB_ICONQUESTION|MB_YESNO:\n"
                              "    The updated contents of the user information area are:\n"
                              "    \n"
                              "    OWNERDATA:\n"
                              "     OWNERNAME\t= Ann\n"))
      << log;
  // No firmware write event stands between the answer and the outcome.
  EXPECT_TRUE(
      log.ends_with("    Are you sure you want to write the updated contents?\n"
                    "answer: No\n"
                    "outcome: 10 declined: nothing was written\n"))
      << log;
  // The log names outcome 10, but without -console the process status stays 0.
  EXPECT_EQ(run.exitStatus, 0);

  // A second run appends.
  TestRun again;
  again.run({"-log", path, "-silent", "-init"});
  const std::string both = withoutTimes(readLog(path));
  // The text of the first run must still stand unchanged at the start. The second run adds a write
  // but no read, since -init does not need the old contents here.
  EXPECT_TRUE(both.starts_with(log)) << both;
  EXPECT_TRUE(
      both.ends_with("-silent -init\n"
                     "firmware probe: 2 method calls in N ms\n"
                     "firmware write: 248 method calls in N ms\n"
                     "outcome: 0 done\n"))
      << both;
}

// Warnings go to the console and the log, never into a box.
TEST(Dialogue, WarnsOnTheConsoleAndInTheLogOnly) {
  const std::string path = scratchFile("warnings.log");
  // Ten more than the 50 characters the field takes, so the warning must count 60 given and 10
  // dropped.
  const std::string sixty(60, 'x');
  TestRun run;
  run.machine.setArea(initializedArea());
  run.run({"-log", path, "-silent", "-set", "OWNERDATA.OWNERNAME=" + sixty});
  EXPECT_TRUE(run.boxes.shown.empty());
  EXPECT_EQ(run.standardError.str(), "");
  const std::string warning =
      "orvelt: warning: OWNERDATA.OWNERNAME: the value has 60 characters; the 10 after the 50th "
      "were dropped";
  // The event name is followed by the whole console line, so the log has "warning: orvelt:
  // warning: ...".
  EXPECT_NE(withoutTimes(readLog(path)).find("warning: " + warning + "\n"), std::string::npos);

  TestRun console;
  console.machine.setArea(initializedArea());
  console.run({"-console", "-silent", "-set", "OWNERDATA.OWNERNAME=" + sixty});
  // Compared as a whole: with -silent the warning is the only text on standard error.
  EXPECT_EQ(console.standardError.str(), warning + "\n");
}

// The reason of a refused assignment: in the log always, on standard error only with the
// console; a box shows the usage text alone.
TEST(Dialogue, SaysWhyAnAssignmentIsRefusedOnTheConsoleAndInTheLog) {
  // Arguments count from 1 after the program name: -log, its path, -console or -silent, -set, then
  // the assignment as the fifth. Both passes put one word in third place, so the number holds for
  // both.
  const std::string reason =
      "orvelt: argument 5 ('OWNERDATA.OWNER=x'): no field 'OWNER' in OWNERDATA";
  for (bool console : {false, true}) {
    SCOPED_TRACE(console ? "-console" : "boxes");
    const std::string path = scratchFile(console ? "refused-console.log" : "refused-box.log");
    TestRun run;
    run.machine.setArea(initializedArea());
    run.run({"-log", path, console ? "-console" : "-silent", "-set", "OWNERDATA.OWNER=x"});
    EXPECT_NE(withoutTimes(readLog(path)).find("reason: " + reason + "\n"), std::string::npos);
    if (console) {
      EXPECT_TRUE(run.boxes.shown.empty());
      // The reason has to come before the usage text.
      EXPECT_TRUE(run.standardError.str().starts_with(reason + "\nUsage:"));
    } else {
      EXPECT_EQ(run.boxes.shown, (std::vector<testing::RecordedBox>{testing::usageBox()}));
      EXPECT_EQ(run.standardError.str(), "");
    }
  }
}

// The log's events of the firmware phases, in order.
std::vector<std::string> phaseLines(const std::string& log) {
  // Needs a log that has been through withoutTimes: with the stamp still there, no line would
  // start with "firmware ".
  std::vector<std::string> phases;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("firmware ")) phases.push_back(line);
  }
  return phases;
}

// The method calls of a phase's event line, as the log says them.
uint64_t callsOf(const std::string& phaseLine) {
  const size_t colon = phaseLine.find(": ");
  // stoull stops at the blank after the digits: "firmware write: 15 method calls in N ms" gives
  // 15.
  return std::stoull(phaseLine.substr(colon + 2));
}

// One event per phase, whose calls are those the firmware answered: every attempt of a
// word, and only the blocks this machine reads and writes.
TEST(FirmwarePhases, EachPhaseLogsTheMethodCallsTheFirmwareWasAsked) {
  const std::string backup = scratchFile("phases.bak");
  // Calls count from 0: 0 and 1 are the probe, 2 to 249 read the 248 bytes, and 250 is the first
  // write.
  constexpr long kFirstWriteCall = 2 + 248;
  // Each byte takes one call if it succeeds: 248 for both blocks, 128 for block 2 alone. When the
  // sixth byte of the write is refused, five calls have succeeded and ten attempts follow, hence
  // 15. A failAtCall of -1 lets no call fail; 2 hits the first read, which as a failing status is
  // not tried again, so that phase logs one call.
  const struct {
    const char* what;
    uint8_t block2, block3;
    std::vector<std::string> arguments;
    long failAtCall;
    bool failAsStatus;
    bool denyAccess;
    std::vector<std::string> phases;
  } cases[] = {
      // clang-format off
      {"a get", 3, 3, {"-get"}, -1, false, false,
       {"probe: 2 method calls", "read: 248 method calls"}},
      {"a set", 3, 3, {"-silent", "-set", "OWNERDATA.OWNERNAME=Ann"}, -1, false, false,
       {"probe: 2 method calls", "read: 248 method calls", "write: 248 method calls"}},
      {"-verify reads back", 3, 3, {"-silent", "-verify", "-set", "OWNERDATA.OWNERNAME=Ann"}, -1,
       false, false,
       {"probe: 2 method calls", "read: 248 method calls", "write: 248 method calls",
        "read-back: 248 method calls"}},
      {"block 3 unusable", 3, 0, {"-silent", "-set", "OWNERDATA.OWNERNAME=Ann"}, -1, false, false,
       {"probe: 2 method calls", "read: 128 method calls", "write: 128 method calls"}},
      {"block 3 read-only", 3, 2, {"-silent", "-set", "OWNERDATA.OWNERNAME=Ann"}, -1, false, false,
       {"probe: 2 method calls", "read: 248 method calls", "write: 128 method calls"}},
      {"a read-only area: the write makes no call", 2, 2, {"-silent", "-init"}, -1, false, false,
       {"probe: 2 method calls", "write: 0 method calls"}},
      {"-check writes nothing", 3, 3, {"-check", "-set", "OWNERDATA.OWNERNAME=Ann"}, -1, false,
       false, {"probe: 2 method calls", "read: 248 method calls"}},
      {"-initialize reads only for its backup", 3, 3, {"-silent", "-backup", backup, "-init"}, -1,
       false, false,
       {"probe: 2 method calls", "read: 248 method calls", "write: 248 method calls"}},
      {"-initialize", 3, 3, {"-silent", "-init"}, -1, false, false,
       {"probe: 2 method calls", "write: 248 method calls"}},
      {"the sixth byte of the write refused ten times", 3, 3,
       {"-silent", "-set", "OWNERDATA.OWNERNAME=Ann"}, kFirstWriteCall + 5, false, false,
       {"probe: 2 method calls", "read: 248 method calls", "write: 15 method calls"}},
      {"an ExecMethod that fails is a call", 3, 3, {"-get"}, 2, true, false,
       {"probe: 2 method calls", "read: 1 method call"}},
      {"access denied before any call", 3, 3, {"-get"}, -1, false, true,
       {"probe: 0 method calls"}},
      {"no such command", 3, 3, {"-frobnicate"}, -1, false, false, {"probe: 2 method calls"}},
      {"an assignment refused after the read", 3, 3, {"-set", "BOGUS"}, -1, false, false,
       {"probe: 2 method calls", "read: 248 method calls"}},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One name serves all cases, because scratchFile removes the log of the case before.
    const std::string path = scratchFile("phases.log");
    TestRun run;
    run.machine.setArea(initializedArea());
    run.machine.setAttributes(c.block2, c.block3);
    run.machine.failAtCall = c.failAtCall;
    run.machine.failAsStatus = c.failAsStatus;
    run.machine.denyAccess = c.denyAccess;
    std::vector<std::string> arguments{"-log", path};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    run.run(arguments);
    const std::vector<std::string> logged = phaseLines(withoutTimes(readLog(path)));
    std::vector<std::string> expected;
    for (const std::string& phase : c.phases) expected.push_back("firmware " + phase + " in N ms");
    EXPECT_EQ(logged, expected);
    uint64_t calls = 0;
    for (const std::string& line : logged) calls += callsOf(line);
    // The phases together must account for each call the machine recorded; a call made outside a
    // logged phase would show here.
    EXPECT_EQ(calls, run.machine.calls.size());
  }
}

// A firmware that takes its time, as a real one does: about a millisecond per call.
class SlowFirmware : public Firmware {
 public:
  testing::MemoryMachine machine;
  std::chrono::milliseconds delay{0};

  AccessResult invokeFirmwareMethod(FirmwareMethod method, uint32_t* words, size_t count) override {
    // The wait comes before the call is passed on, so it falls within the phase that makes the
    // call.
    std::this_thread::sleep_for(delay);
    return machine.invokeFirmwareMethod(method, words, count);
  }
  // The count comes from the wrapped machine, which sees each call once.
  uint64_t methodCalls() const override { return machine.methodCalls(); }
};

// The duration is the phase's own, read from a steady clock: a phase that takes 30 ms
// cannot be logged as less.
TEST(FirmwarePhases, APhaseLogsTheTimeItTook) {
  const std::string path = scratchFile("slow.log");
  SlowFirmware firmware;
  firmware.machine.setArea(initializedArea());
  firmware.delay = std::chrono::milliseconds(30);
  testing::ScriptedBoxes boxes;
  testing::TestIdentity identity;
  std::ostringstream out, err;
  std::istringstream in;
  Platform platform{firmware, boxes, identity, systemFiles(), systemClock(), out, err, in, true};
  runOrvelt({"orvelt", "-log", path, "-silent", "-get"}, platform);
  std::vector<std::string> phases;
  std::istringstream lines(readLog(path));
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(" firmware ");
    if (at != std::string::npos) phases.push_back(line.substr(at + 1));
  }
  ASSERT_EQ(phases.size(), 2u);
  for (const std::string& phase : phases) {
    const size_t took = phase.rfind(" in ");
    ASSERT_NE(took, std::string::npos) << phase;
    EXPECT_GE(std::stol(phase.substr(took + 4)), 30) << phase;
  }
}

TEST(FirmwarePhases, TextCountsCallsAndWholeMilliseconds) {
  using std::chrono::microseconds;
  // Only a count of 1 takes the singular, and parts of a millisecond are cut off, not rounded: 999
  // microseconds give 0 ms and 263'900 give 263 ms.
  EXPECT_EQ(firmwarePhaseText(0, microseconds(0)), "0 method calls in 0 ms");
  EXPECT_EQ(firmwarePhaseText(1, microseconds(999)), "1 method call in 0 ms");
  EXPECT_EQ(firmwarePhaseText(2, microseconds(1000)), "2 method calls in 1 ms");
  EXPECT_EQ(firmwarePhaseText(248, microseconds(263'900)), "248 method calls in 263 ms");
}

TEST(IsYes, IsYOrYesInAnyCaseWithBlanksAndACrAfterIt) {
  for (const char* yes : {"y", "Y", "yes", "YeS", "y ", "yes\r", "Y \t \r", "yes\t"}) {
    EXPECT_TRUE(isYes(yes)) << yes;
  }
  // Blanks count only after the word, so " y" is No. "y\n" is No as well; ask never passes a line
  // end, since getline takes it off.
  for (const char* no :
       {"", " ", "\r", "n", "no", " y", "\ty", "ye", "yess", "y y", "y\n", "yes.", "oui"}) {
    EXPECT_FALSE(isYes(no)) << no;
  }
}

TEST(RunLog, IndentsTheLinesOfATextOfSeveralLines) {
  EXPECT_EQ(linesOf("a\r\nb\n\n"), "a\nb");
  EXPECT_EQ(linesOf("one"), "one");
  EXPECT_EQ(linesOf("a\rb"), "a\nb");
  const std::string path = scratchFile("lines.log");
  {
    RunLog log;
    std::string problem;
    ASSERT_EQ(log.open(systemFiles(), systemClock(), {path, path}, problem), LogFile::Open::Opened);
    log.event("box MB_OK", "first\r\n\r\nthird\r\n");
    log.event("answer", "Yes");
  }
  EXPECT_EQ(withoutTimes(readLog(path)), "box MB_OK:\n    first\n    \n    third\nanswer: Yes\n");
}

}  // namespace
}  // namespace orvelt
