// The command line as a whole: probe, option scan, command selection, initialization.
#include "app/run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/test_platform.h"
#include "platform/stand_in/console_message_box.h"

namespace orvelt {
namespace {

using testing::initializedArea;
using testing::RecordedBox;
using testing::TestRun;
using testing::usageBox;

const RecordedBox kInitializeQuestion{"Are you sure you want to (re-)initialize contests?",
                                      BoxYesNo};
const RecordedBox kWriteFailed = testing::writeFailedBox();

// What a run leaves: its boxes and whether the area became the initialized one.
struct CommandLineCase {
  const char* what;
  std::vector<std::string> arguments;
  std::vector<int> answers;
  std::vector<RecordedBox> boxes;
  bool initialized;
};

TEST(CommandLine, ScansOptionsSelectsTheCommandAndEndsInUsageOnEverySyntaxError) {
  const CommandLineCase cases[] = {
      {"no arguments", {}, {}, {usageBox()}, false},
      {"-initialize, Yes", {"-initialize"}, {AnswerYes}, {kInitializeQuestion}, true},
      {"-init, No", {"-init"}, {AnswerNo}, {kInitializeQuestion}, false},
      {"/INIT in any case", {"/iNiT"}, {AnswerYes}, {kInitializeQuestion}, true},
      {"arguments after init are ignored",
       {"-init", "junk", "-x"},
       {AnswerYes},
       {kInitializeQuestion},
       true},
      {"-silent -initialize asks nothing", {"-silent", "-initialize"}, {}, {}, true},
      {"-silent after the command: no command left", {"-init", "-silent"}, {}, {usageBox()}, false},
      {"-help anywhere", {"-init", "-help"}, {}, {usageBox()}, false},
      {"/HELP", {"/HELP"}, {}, {usageBox()}, false},
      {"abbreviated keyword", {"-initial"}, {}, {usageBox()}, false},
      {"no prefix", {"init"}, {}, {usageBox()}, false},
      {"prefix alone", {"-"}, {}, {usageBox()}, false},
      {"command longer than 20", {"-initialize----------"}, {}, {usageBox()}, false},
      {"unknown option before the command", {"-quiet", "-init"}, {}, {usageBox()}, false},
      {"unknown option, then -silent", {"-quiet", "-silent", "-init"}, {}, {}, true},
      {"stray word before the last option", {"word", "-silent", "-init"}, {}, {}, true},
      {"stray word after the last option", {"-silent", "word", "-init"}, {}, {usageBox()}, false},
      {"-output-file last", {"-init", "-output-file"}, {}, {usageBox()}, false},
      {"-output-file, then a name that is an option",
       {"-output-file", "-silent", "-init"},
       {},
       {},
       true},
      {"the name of -output-file is examined too",
       {"-output-file", "-help", "-init"},
       {},
       {usageBox()},
       false},
      {"-output-file with -init writes no file",
       {"-output-file", "unused.txt", "-silent", "-init"},
       {},
       {},
       true},
      {"a 21-character option is passed over",
       {"-init", "-silent--------------"},
       {AnswerYes},
       {kInitializeQuestion},
       true},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestRun run;
    run.boxes.answers.assign(c.answers.begin(), c.answers.end());
    run.run(c.arguments);
    EXPECT_EQ(run.boxes.shown, c.boxes);
    EXPECT_EQ(run.machine.area() == initializedArea(), c.initialized);
    EXPECT_EQ(run.standardOutput.str(), "");
    if (!c.initialized) {
      for (const auto& call : run.machine.calls) EXPECT_NE(call.method, FirmwareMethod::WriteByte);
    }
  }
}

TEST(CommandLine, RefusesAMachineWithoutTheAreaBeforeLookingAtTheArguments) {
  struct Case {
    const char* what;
    bool classesMissing;
    uint8_t block2;
  };
  const Case cases[] = {
      {"no provider", true, 3}, {"block 2 unusable", false, 1}, {"block 2 attribute 0", false, 0}};
  for (const Case& c : cases) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"-help"}, {"-silent", "-init"}}) {
      TestRun run;
      run.machine.classesMissing = c.classesMissing;
      run.machine.setAttributes(c.block2, 3);
      run.run(arguments);
      EXPECT_EQ(run.standardOutput.str(), "Does not support this system.") << c.what;
      EXPECT_TRUE(run.boxes.shown.empty()) << c.what;
    }
  }
}

// -version and -console -help need nothing of the machine: no firmware call at all, on a
// machine without the provider too.
TEST(CommandLine, AnswersVersionAndConsoleHelpWithoutTheMachine) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-version"},
                                                    {"-console", "-version"},
                                                    {"-console", "-help"},
                                                    {"-silent", "-version"}}) {
    SCOPED_TRACE(arguments.back());
    TestRun run;
    run.machine.classesMissing = true;
    run.run(arguments);
    EXPECT_TRUE(run.machine.calls.empty());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput.str().find("Does not support"), std::string::npos);
    EXPECT_EQ(run.standardError.str(), "");
  }
}

// An empty variable in "-backup %B% -silent -set ..." must not turn the next option into a
// file name: the line is refused, nothing is read, written or logged under that name.
TEST(CommandLine, RefusesANameAfterLogOrBackupThatSpellsAWord) {
  const std::string log = ::testing::TempDir() + "orvelt-word-as-value.log";
  std::remove(log.c_str());
  const struct {
    std::vector<std::string> arguments;
    std::string reason;
  } cases[] = {
      {{"-console", "-backup", "-silent", "-set", "OWNERDATA.OWNERNAME=Ann"},
       "orvelt: argument 3 ('-silent'): -backup takes a file name, and this is a word of "
       "Orvelt"},
      {{"-console", "-log", "-Get", "-get"},
       "orvelt: argument 3 ('-Get'): -log takes a file name, and this is a word of Orvelt"},
      {{"-console", "-log", log, "-backup", "/init", "-init"},
       "orvelt: argument 5 ('/init'): -backup takes a file name, and this is a word of Orvelt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[2]);
    TestRun run;
    run.machine.setArea(initializedArea());
    run.run(c.arguments);
    EXPECT_EQ(run.exitStatus, 1);
    const std::string error = run.standardError.str();
    EXPECT_TRUE(error.starts_with(c.reason + "\n")) << error;
    EXPECT_NE(error.find("Usage:"), std::string::npos);
    for (const auto& call : run.machine.calls) {
      EXPECT_EQ(call.method, FirmwareMethod::GetBlockAttribute);
    }
  }
  // The log that was named properly records the refusal.
  std::ifstream file(log);
  const std::string logged((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("reason: orvelt: argument 5 ('/init')"), std::string::npos) << logged;
  EXPECT_NE(logged.find("outcome: 1 usage"), std::string::npos) << logged;
}

TEST(Initialize, WritesTheHeaderAloneOverAnyAreaInOneInvocation) {
  TestRun run;
  AreaImage junk;
  junk.fill(0xA5);
  run.machine.setArea(junk);
  run.run({"-silent", "-initialize"});
  EXPECT_EQ(run.machine.area(), initializedArea());
  // Probe, then the write: nothing is read.
  ASSERT_EQ(run.machine.calls.size(), 2u + 248u);
  EXPECT_EQ(run.machine.calls[2].method, FirmwareMethod::WriteByte);
  EXPECT_EQ(run.machine.calls[2].parameter, 0x55000002u);
}

TEST(Initialize, ReportsAWriteThatFailsOrIsRefused) {
  struct Case {
    const char* what;
    uint8_t block2, block3;
    long failAtCall;
  };
  const Case cases[] = {
      {"block 2 read-only", 2, 3, -1},
      {"failure at the first byte", 3, 3, 2},
      {"failure at the last byte", 3, 3, 2 + 247},
  };
  for (const Case& c : cases) {
    TestRun run;
    run.machine.setAttributes(c.block2, c.block3);
    run.machine.failAtCall = c.failAtCall;
    run.boxes.answers = {AnswerYes};
    run.run({"-init"});
    EXPECT_EQ(run.boxes.shown, (std::vector<RecordedBox>{kInitializeQuestion, kWriteFailed}))
        << c.what;
  }
}

TEST(StatusOf, NamesAFailedInvocationByWhatTheRunAskedOfTheFirmware) {
  using Kind = FirmwareFailure::Kind;
  using enum RunStatus;
  const struct {
    Kind kind;
    RunStatus probe, read, write;
  } cases[] = {
      {Kind::None, FirmwareFailed, FirmwareFailed, WriteFailed},  // a write refused before any call
      {Kind::ClassesMissing, NotSupported, FirmwareFailed, WriteFailed},
      {Kind::NoInstance, NotSupported, FirmwareFailed, WriteFailed},
      {Kind::AccessDenied, AccessDenied, AccessDenied, AccessDenied},
      {Kind::BadReturn, FirmwareFailed, FirmwareFailed, WriteFailed},
      {Kind::StepFailed, FirmwareFailed, FirmwareFailed, WriteFailed},
      {Kind::AlreadyReported, FirmwareFailed, FirmwareFailed, WriteFailed},
  };
  for (const auto& c : cases) {
    const FirmwareFailure failure{c.kind, "", 0, {}};
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(statusOf(failure, FirmwareStep::Probe), c.probe);
    EXPECT_EQ(statusOf(failure, FirmwareStep::Read), c.read);
    EXPECT_EQ(statusOf(failure, FirmwareStep::Write), c.write);
  }
}

TEST(UsageText, HasItsThirtyTwoLinesEachEndingInCrLf) {
  const std::string text = kUsageText;
  EXPECT_EQ(text.size(), 776u);
  size_t lines = 0;
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 32u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_NE(text.find("\tAMOUNT      \tASSET_NUMBER\r\n"), std::string::npos);
  EXPECT_NE(text.find("\tNUMNICS   \tGATEWAY \tIPADDRESS[n]\r\n"), std::string::npos);
}

TEST(ConsoleBoxes, NameEveryStyleAsItsFlags) {
  EXPECT_EQ(boxStyleName(BoxOk), "MB_OK");
  EXPECT_EQ(boxStyleName(BoxIconError), "MB_ICONERROR");
  EXPECT_EQ(boxStyleName(BoxYesNo), "MB_YESNO");
  EXPECT_EQ(boxStyleName(BoxIconQuestion | BoxYesNo), "MB_ICONQUESTION|MB_YESNO");
}

TEST(ConsoleBoxes, WriteEachBoxAndReadYesOrNoFromALine) {
  struct Case {
    unsigned style;
    const char* input;
    int answer;
    const char* written;
  };
  const Case cases[] = {
      {BoxOk, "y\n", AnswerOk, "== Orvelt: MB_OK ==\nText\r\n\n== end ==\n"},
      {BoxIconError, "", AnswerOk, "== Orvelt: MB_ICONERROR ==\nText\r\n\n== end ==\n"},
      {BoxYesNo, "y\n", AnswerYes, "== Orvelt: MB_YESNO ==\nText\r\n\n== end ==\nYes/No? "},
      {BoxYesNo, "YeS\n", AnswerYes, "== Orvelt: MB_YESNO ==\nText\r\n\n== end ==\nYes/No? "},
      {BoxIconQuestion | BoxYesNo, "yes", AnswerYes,
       "== Orvelt: MB_ICONQUESTION|MB_YESNO ==\nText\r\n\n== end ==\nYes/No? "},
      {BoxYesNo, "n\n", AnswerNo, nullptr},
      {BoxYesNo, "\n", AnswerNo, nullptr},
      {BoxYesNo, "", AnswerNo, nullptr},
      {BoxYesNo, "yess\n", AnswerNo, nullptr},
      {BoxYesNo, " y\n", AnswerNo, nullptr},
      // As the console dialogue reads an answer: blanks and a CR after it do not count.
      {BoxYesNo, "y \n", AnswerYes, nullptr},
      {BoxYesNo, "Yes\r\n", AnswerYes, nullptr},
      {BoxIconQuestion | BoxYesNo, "y\t \r\n", AnswerYes, nullptr},
      {BoxYesNo, "y y\n", AnswerNo, nullptr},
  };
  for (const Case& c : cases) {
    std::ostringstream output;
    std::istringstream input(c.input);
    ConsoleMessageBoxes boxes(output, input);
    EXPECT_EQ(boxes.showMessageBox("Text\r\n", c.style), c.answer) << c.input;
    if (c.written != nullptr) {
      EXPECT_EQ(output.str(), c.written);
    }
  }
}

}  // namespace
}  // namespace orvelt
