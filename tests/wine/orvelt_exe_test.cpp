// The unmodified orvelt.exe under Wine, against the simulated maker provider: the calls
// the provider sees, the boxes the user sees (captured through the exe's own import of
// MessageBoxA), standard output, the exit status and the machine's state afterwards.
#include <windows.h>
// After windows.h.
#include <sddl.h>

#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "area/test_images.h"
#include "firmware/blocks.h"
#include "firmware/machine_state.h"
#include "platform/windows/elevation.h"
#include "platform/windows/holders.h"
#include "platform/windows/test_folders.h"
#include "present/test_catalog.h"
#include "wine_test_support.h"

namespace orvelt {
namespace {

using winetest::CapturedBox;
using winetest::decimal;
using winetest::ProviderCall;

constexpr const char* kRefusal = "Does not support this system.";
constexpr const char* kTooSmall =
    "User information area is too small to contain the requested information.";
constexpr const char* kWriteFailed = "Unable to write the user information area.";
constexpr const char* kInitializeQuestion = "Are you sure you want to (re-)initialize contests?";

constexpr unsigned kStyleOk = 0x00;
constexpr unsigned kStyleYesNo = 0x04;
constexpr unsigned kStyleError = 0x10;
constexpr unsigned kStyleQuestion = 0x24;  // MB_ICONQUESTION | MB_YESNO

// The area of a machine that holds the header alone.
const std::vector<uint8_t>& kEmptyArea = testing::kHeaderAlone;

using winetest::windowsPath;

struct ExeRun {
  DWORD exitCode = 0xFFFFFFFF;
  DWORD milliseconds = 0;
  std::string standardOutput;
  std::string standardError;
  std::vector<ProviderCall> calls;
  std::vector<std::string> log;
  std::vector<CapturedBox> boxes;
};

std::vector<std::string> parametersOf(const std::vector<ProviderCall>& calls,
                                      const std::string& method) {
  std::vector<std::string> parameters;
  for (const ProviderCall& call : calls) {
    if (call.method == method) parameters.push_back(call.parameter);
  }
  return parameters;
}

// The parameter texts of reading the first `count` image bytes, or of writing them.
std::vector<std::string> readParameters(int count) {
  std::vector<std::string> parameters;
  for (int i = 0; i < count; ++i) parameters.push_back(decimal(imageByteWord(i)));
  return parameters;
}

std::vector<std::string> writeParameters(const std::vector<uint8_t>& image, int count) {
  std::vector<std::string> parameters;
  for (int i = 0; i < count; ++i) {
    const uint8_t data = static_cast<size_t>(i) < image.size() ? image[static_cast<size_t>(i)] : 0;
    parameters.push_back(decimal(imageByteWord(i, data)));
  }
  return parameters;
}

std::vector<uint8_t> areaOf(const MachineState& state) {
  return std::vector<uint8_t>(state.begin() + kBlock2StateOffset, state.end());
}

std::vector<uint8_t> padded(std::vector<uint8_t> bytes) {
  bytes.resize(kAreaSize);
  return bytes;
}

class OrveltExeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '.';
    }
    folder_ = windowsPath(winetest::freshScratchFolder("orvelt_exe/" + name));
    useMachine("machine.osim");
    scenario("");
  }

  // A machine file in the test's folder; it need not exist yet.
  void useMachine(const std::string& fileName) { statePath_ = folder_ + "\\" + fileName; }
  void machine(uint8_t block2, uint8_t block3, const std::vector<uint8_t>& area = kEmptyArea) {
    winetest::storeMachine(statePath_, winetest::machineWith(block2, block3, area));
  }
  MachineState machineState() const { return winetest::loadMachine(statePath_); }
  void scenario(const std::string& text) { scenario_ = text; }
  std::string inFolder(const std::string& fileName) const { return folder_ + "\\" + fileName; }

  // Runs orvelt.exe in the test's folder, the Yes/No boxes answered in order. Whatever
  // the command, the exit status is 0, every box is an ownerless "Orvelt" box, and the
  // provider has no object left alive when the process ends.
  ExeRun run(const std::vector<std::string>& arguments, const std::string& answers = "") {
    ExeRun result = runWith(arguments, answers, {});
    EXPECT_EQ(result.exitCode, 0u);
    return result;
  }

  // The same with standard input and a desktop of the caller's choice, any exit status.
  ExeRun runWith(const std::vector<std::string>& arguments, const std::string& answers,
                 const winetest::ProcessOptions& options) {
    const std::string logPath = inFolder("provider.log");
    const std::string boxPath = inFolder("boxes.log");
    DeleteFileA(logPath.c_str());
    DeleteFileA(boxPath.c_str());
    winetest::setEnvironment("ORVELT_TEST_STATE", statePath_);
    winetest::setEnvironment("ORVELT_TEST_LOG", logPath);
    winetest::setEnvironment("ORVELT_TEST_SCENARIO", scenario_);
    winetest::setEnvironment("ORVELT_TEST_BOX_LOG", boxPath);
    winetest::setEnvironment("ORVELT_TEST_BOX_ANSWERS", answers);

    ExeRun result;
    const winetest::ProcessRun process =
        winetest::runProcess(windowsPath(ORVELT_EXE), arguments, folder_, options);
    result.exitCode = process.exitCode;
    result.milliseconds = process.milliseconds;
    result.standardOutput = process.standardOutput;
    result.standardError = process.standardError;
    result.log = winetest::logLines(logPath);
    result.calls = winetest::providerCalls(logPath);
    keepJsonOutput(arguments, result);
    std::string problem;
    EXPECT_TRUE(winetest::readBoxes(boxPath, result.boxes, problem)) << problem;
    for (const CapturedBox& box : result.boxes) {
      EXPECT_TRUE(box.ownerless) << box.text;
      EXPECT_EQ(box.caption, "Orvelt") << box.text;
      EXPECT_TRUE(box.scripted) << "a Yes/No box without a scripted answer: " << box.text;
    }
    EXPECT_EQ(result.log.empty(), !providerExpected_) << "whether the provider was loaded";
    if (!result.log.empty() && !callLeftBehind_) {
      EXPECT_EQ(result.log.back(), "exit live=0");
    }
    return result;
  }

  // Every object -json printed, kept for the check against the schema that follows the suite.
  static void keepJsonOutput(const std::vector<std::string>& arguments, const ExeRun& result) {
    const bool json = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
      return _stricmp(a.c_str(), "-json") == 0;
    });
    if (!json || result.exitCode != 0 || result.standardOutput.empty()) return;
    static const std::string folder = winetest::freshScratchFolder("json-outputs");
    static int kept = 0;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    winetest::writeFile(folder + "\\" + test->name() + "-" + std::to_string(++kept) + ".json",
                        result.standardOutput);
  }

  std::string folder_;
  std::string statePath_;
  std::string scenario_;
  bool providerExpected_ = true;  // false for a run that ends before the probe
  bool callLeftBehind_ = false;   // a call that never returned holds the provider's objects
};

TEST_F(OrveltExeTest, AGetProbesBothBlocksThenReadsTheWholeArea) {
  const ExeRun get = run({"-get"});  // a machine never used: no valid header, no box
  ASSERT_EQ(get.calls.size(), 2u + 248u);
  EXPECT_EQ(parametersOf(get.calls, "AssetIdBlockAttrGet"), (std::vector<std::string>{"2", "3"}));
  const std::vector<std::string> reads = parametersOf(get.calls, "AssetIdByteRead");
  EXPECT_EQ(reads, readParameters(248));
  EXPECT_EQ(reads.back(), "30467");
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(get.calls[i].method, "AssetIdBlockAttrGet");
  // Two invocations, each connecting anew.
  EXPECT_EQ(winetest::linesStartingWith(get.log, "connect").size(), 2u);
  EXPECT_TRUE(get.boxes.empty());
  EXPECT_EQ(get.standardOutput, "");
}

TEST_F(OrveltExeTest, AnInitializationWritesBlockTwoThenBlockThree) {
  const ExeRun init = run({"-silent", "-initialize"});
  ASSERT_EQ(init.calls.size(), 2u + 248u);
  const std::vector<std::string> writes = parametersOf(init.calls, "AssetIdByteWrite");
  EXPECT_EQ(writes, writeParameters(kEmptyArea, 248));
  EXPECT_EQ(writes.front(), "1426063362");  // 0x55000002: 'U' at block 2, offset 0
  EXPECT_EQ(writes.back(), "30467");
  EXPECT_EQ(areaOf(machineState()), padded(kEmptyArea));
  EXPECT_TRUE(init.boxes.empty());
}

TEST_F(OrveltExeTest, ABusyAnswerIsAskedAgainWithTheSameParameter) {
  machine(3, 3);
  scenario("busy=2@3");  // the first byte of the read
  const ExeRun get = run({"-get", "ownerdata"});
  ASSERT_GE(get.calls.size(), 6u);
  for (size_t i = 2; i < 5; ++i) EXPECT_EQ(get.calls[i].parameter, "2") << get.calls[i].line;
  EXPECT_EQ(get.calls[2].returned, 0x100u);
  EXPECT_EQ(get.calls[3].returned, 0x100u);
  EXPECT_EQ(get.calls[4].returned, uint32_t{'U'});
  EXPECT_EQ(get.calls[5].parameter, "258");
  EXPECT_EQ(get.calls.size(), 2u + 2u + 248u);
  ASSERT_EQ(get.boxes.size(), 1u);
  EXPECT_EQ(get.boxes[0].text, "OWNERDATA:\nNot present in user information area\n\n");
}

TEST_F(OrveltExeTest, AnAnswerThatStaysRefusedEndsAfterTenCalls) {
  machine(3, 3);
  scenario("refuse");
  const ExeRun get = run({"-get"});
  EXPECT_EQ(parametersOf(get.calls, "AssetIdBlockAttrGet"),
            std::vector<std::string>(10, "2"));  // and none for block 3
  EXPECT_EQ(get.calls.size(), 10u);
  EXPECT_EQ(get.standardOutput, kRefusal);
  EXPECT_TRUE(get.boxes.empty());
}

struct ProviderCase {
  const char* name;
  const char* scenario;
  std::vector<std::string> arguments;
  const char* standardOutput;
  size_t calls;
};

class OrveltExeProvider : public OrveltExeTest,
                          public ::testing::WithParamInterface<ProviderCase> {};

// Without the maker's classes the exe refuses before it looks at its arguments.
TEST_P(OrveltExeProvider, TheProviderDecidesWhetherTheMachineIsSupported) {
  const ProviderCase& c = GetParam();
  machine(3, 3);
  scenario(c.scenario);
  const ExeRun result = run(c.arguments);
  EXPECT_EQ(result.standardOutput, c.standardOutput);
  EXPECT_EQ(result.calls.size(), c.calls);
  EXPECT_TRUE(result.boxes.empty());
  for (const ProviderCall& call : result.calls) EXPECT_EQ(call.instance, 0) << call.line;
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, OrveltExeProvider,
    ::testing::Values(ProviderCase{"ClassesMissing", "classes-missing", {"-get"}, kRefusal, 0},
                      ProviderCase{"ClassesMissingHelp", "classes-missing", {"-help"}, kRefusal, 0},
                      ProviderCase{"NoInstance", "no-instance", {"-get"}, kRefusal, 0},
                      ProviderCase{"NoInstanceNoArguments", "no-instance", {}, kRefusal, 0},
                      ProviderCase{"ProbeCallFails", "exec-fail@2", {"-get"}, kRefusal, 2},
                      // Only the first instance is served, so nothing is called twice.
                      ProviderCase{
                          "TwoInstances", "two-instances", {"-silent", "-initialize"}, "", 250}),
    [](const ::testing::TestParamInfo<ProviderCase>& tested) { return tested.param.name; });

// The area lengths of three assignments: 26, 123 and 223 bytes.
const std::vector<std::string> kSmallSet{"-silent", "-set", "OWNERDATA.OWNERNAME=Ann"};
const std::vector<std::string> kMediumSet{"-silent", "-set",
                                          "OWNERDATA.OWNERNAME=" + std::string(50, 'a'),
                                          "OWNERDATA.DEPARTMENT=" + std::string(50, 'b')};
const std::vector<std::string> kLargeSet{"-silent",
                                         "-set",
                                         "OWNERDATA.OWNERNAME=" + std::string(50, 'a'),
                                         "OWNERDATA.DEPARTMENT=" + std::string(50, 'b'),
                                         "OWNERDATA.LOCATION=" + std::string(50, 'c'),
                                         "OWNERDATA.PHONE_NUMBER=" + std::string(50, 'd')};

struct CapacityCase {
  const char* name;
  uint8_t block2;
  uint8_t block3;
  bool supported;
  size_t reads;
  int capacity;
  size_t writes;  // of a set that fits
};

class OrveltExeCapacity : public OrveltExeTest,
                          public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(OrveltExeCapacity, TheBlockAttributesDecideWhatIsReadAndWritten) {
  const CapacityCase& c = GetParam();
  machine(c.block2, c.block3);
  if (!c.supported) {
    const ExeRun result = run(kSmallSet);
    EXPECT_EQ(result.standardOutput, kRefusal);
    EXPECT_EQ(result.calls.size(), 2u);
    EXPECT_TRUE(result.boxes.empty());
    return;
  }
  struct Assignment {
    const std::vector<std::string>& arguments;
    int areaLength;
  };
  for (const Assignment& set :
       {Assignment{kSmallSet, 26}, Assignment{kMediumSet, 123}, Assignment{kLargeSet, 223}}) {
    SCOPED_TRACE("area length " + std::to_string(set.areaLength));
    machine(c.block2, c.block3);
    const ExeRun result = run(set.arguments);
    EXPECT_EQ(parametersOf(result.calls, "AssetIdByteRead"),
              readParameters(static_cast<int>(c.reads)));
    const std::vector<std::string> writes = parametersOf(result.calls, "AssetIdByteWrite");
    if (set.areaLength > c.capacity) {
      ASSERT_EQ(result.boxes.size(), 1u);
      EXPECT_EQ(result.boxes[0].text, kTooSmall);
      EXPECT_EQ(result.boxes[0].style, kStyleError);
      EXPECT_TRUE(writes.empty());
    } else if (c.writes == 0) {
      // Block 2 is not writable: the write is refused before any call.
      ASSERT_EQ(result.boxes.size(), 1u);
      EXPECT_EQ(result.boxes[0].text, kWriteFailed);
      EXPECT_TRUE(writes.empty());
    } else {
      EXPECT_TRUE(result.boxes.empty());
      EXPECT_EQ(writes, writeParameters(areaOf(machineState()), static_cast<int>(c.writes)));
      EXPECT_NE(areaOf(machineState()), padded(kEmptyArea)) << "nothing reached the machine";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, OrveltExeCapacity,
    ::testing::Values(CapacityCase{"Unusable0", 0, 3, false, 0, 0, 0},
                      CapacityCase{"Unusable1", 1, 3, false, 0, 0, 0},
                      CapacityCase{"ReadOnlyBlock2", 2, 0, true, 128, 0, 0},
                      CapacityCase{"ReadOnlyBlock2WritableBlock3", 2, 3, true, 248, 120, 0},
                      CapacityCase{"Block2Only", 3, 0, true, 128, 128, 128},
                      CapacityCase{"Block3Unreadable", 3, 1, true, 128, 128, 128},
                      CapacityCase{"Block3ReadOnly", 3, 2, true, 248, 128, 128},
                      CapacityCase{"BothWritable", 3, 3, true, 248, 248, 248},
                      // Only the low two bits of an attribute count.
                      CapacityCase{"HighBitsIgnored", 0x0B, 0x07, true, 248, 248, 248}),
    [](const ::testing::TestParamInfo<CapacityCase>& tested) { return tested.param.name; });

TEST_F(OrveltExeTest, AWriteThatFailsPartWayKeepsTheBytesBeforeIt) {
  std::vector<uint8_t> old(kAreaSize, 0x77);
  machine(3, 3, old);
  scenario("exec-fail@13");  // the eleventh byte of the write
  const ExeRun init = run({"-silent", "-initialize"});
  EXPECT_EQ(parametersOf(init.calls, "AssetIdByteWrite").size(), 11u);
  std::vector<uint8_t> expected = old;
  for (size_t i = 0; i < 10; ++i) expected[i] = i < kEmptyArea.size() ? kEmptyArea[i] : 0;
  EXPECT_EQ(areaOf(machineState()), expected);
  ASSERT_EQ(init.boxes.size(), 1u);
  EXPECT_EQ(init.boxes[0].text, kWriteFailed);
  EXPECT_EQ(init.boxes[0].style, kStyleError);
}

// On Windows the read and the write of a run find the process security set by the probe,
// and CoInitializeSecurity answers RPC_E_TOO_LATE: the run must be the one Wine sees.
TEST_F(OrveltExeTest, LaterInvocationsTakeTheSecurityThatTheProbeSet) {
  machine(3, 3);
  const ExeRun onWine = run(kSmallSet);
  const MachineState written = machineState();

  useMachine("too-late.osim");
  machine(3, 3);
  scenario("security=too-late");
  const ExeRun tooLate = run(kSmallSet);
  const std::vector<std::string> security = winetest::linesStartingWith(tooLate.log, "security");
  ASSERT_EQ(security.size(), 2u) << "the read and the write";
  for (const std::string& line : security) {
    EXPECT_NE(line.find(" answer=0x80010119"), std::string::npos) << line;
  }
  EXPECT_TRUE(winetest::linesStartingWith(onWine.log, "security").empty());
  EXPECT_EQ(parametersOf(tooLate.calls, "AssetIdBlockAttrGet"),
            parametersOf(onWine.calls, "AssetIdBlockAttrGet"));
  EXPECT_EQ(parametersOf(tooLate.calls, "AssetIdByteRead"),
            parametersOf(onWine.calls, "AssetIdByteRead"));
  EXPECT_EQ(parametersOf(tooLate.calls, "AssetIdByteWrite"),
            parametersOf(onWine.calls, "AssetIdByteWrite"));
  EXPECT_EQ(tooLate.calls.size(), 2u + 248u + 248u);
  EXPECT_EQ(machineState(), written);
  EXPECT_TRUE(tooLate.boxes.empty());
  EXPECT_EQ(tooLate.standardOutput, "");
}

// Any other failure of the later call is a failed invocation: here the write's.
TEST_F(OrveltExeTest, ALaterSecurityFailureFailsThatInvocation) {
  std::vector<uint8_t> old(kAreaSize, 0x77);
  machine(3, 3, old);
  scenario("security=denied");
  const ExeRun init = run({"-silent", "-initialize"});
  EXPECT_EQ(winetest::linesStartingWith(init.log, "security").size(), 1u);
  EXPECT_TRUE(parametersOf(init.calls, "AssetIdByteWrite").empty());
  EXPECT_EQ(areaOf(machineState()), old);
  ASSERT_EQ(init.boxes.size(), 1u);
  EXPECT_EQ(init.boxes[0].text, kWriteFailed);
}

TEST_F(OrveltExeTest, NoArgumentsShowTheUsageBox) {
  machine(3, 3);
  const ExeRun usage = run({});
  ASSERT_EQ(usage.boxes.size(), 1u);
  EXPECT_EQ(usage.boxes[0].style, kStyleOk);
  EXPECT_EQ(usage.boxes[0].text.size(), 776u);
  EXPECT_EQ(usage.boxes[0].text.rfind("Usage:  [option] -get [group [group [...]]]\r\n OR\r\n", 0),
            0u);
  EXPECT_EQ(usage.calls.size(), 2u);
}

using testing::absentDisplay;

// Initialize, set, get with an export file, and the export read back on a fresh machine,
// every box as the user meets it.
TEST_F(OrveltExeTest, AWholeWorkingCycle) {
  const std::string display =
      "OWNERDATA:\n OWNERNAME\t= Ann Smith\n DEPARTMENT\t= \n LOCATION\t= \n"
      " PHONE_NUMBER\t= \n OWNERPOSITION\t= \n\n" +
      absentDisplay("LEASEDATA") + absentDisplay("USERASSETDATA") +
      absentDisplay("PRELOADPROFILE") + absentDisplay("USERDEVICE") +
      "NETWORKCONNECTION:\n NUMNICS\t= 1\n GATEWAY\t= 0.0.0.0\n IPADDRESS1\t= 10.0.0.5\n"
      " SUBNETMASK1\t= 0.0.0.0\n SYSTEMNAME\t= \n LOGINNAME\t= \n\n";
  const std::string confirmation = "The updated contents of the user information area are:\n\n" +
                                   display + "Are you sure you want to write the updated contents?";
  const std::vector<std::string> set{"-set", "OWNERDATA.OWNERNAME=Ann Smith",
                                     "networkconnection.numnics=1",
                                     "NETWORKCONNECTION.IPADDRESS1=10.0.0.5"};

  const ExeRun declinedInit = run({"-initialize"}, "no");
  ASSERT_EQ(declinedInit.boxes.size(), 1u);
  EXPECT_EQ(declinedInit.boxes[0].answer, IDNO);
  EXPECT_FALSE(winetest::fileExists(statePath_)) << "a declined initialization wrote";

  const ExeRun init = run({"-initialize"}, "yes");
  ASSERT_EQ(init.boxes.size(), 1u);
  EXPECT_EQ(init.boxes[0].text, kInitializeQuestion);
  EXPECT_EQ(init.boxes[0].style, kStyleYesNo);
  EXPECT_EQ(init.boxes[0].answer, IDYES);
  EXPECT_EQ(areaOf(machineState()), padded(kEmptyArea));

  const ExeRun declinedSet = run(set, "no");
  ASSERT_EQ(declinedSet.boxes.size(), 1u);
  EXPECT_EQ(declinedSet.boxes[0].text, confirmation);
  EXPECT_TRUE(parametersOf(declinedSet.calls, "AssetIdByteWrite").empty());
  EXPECT_EQ(areaOf(machineState()), padded(kEmptyArea));

  const ExeRun confirmedSet = run(set, "yes");
  ASSERT_EQ(confirmedSet.boxes.size(), 1u);
  EXPECT_EQ(confirmedSet.boxes[0].text, confirmation);
  EXPECT_EQ(confirmedSet.boxes[0].style, kStyleQuestion);
  EXPECT_EQ(parametersOf(confirmedSet.calls, "AssetIdByteWrite").size(), 248u);
  const std::vector<uint8_t> written = areaOf(machineState());

  const ExeRun get = run({"-output-file", "export.txt", "-get"});
  ASSERT_EQ(get.boxes.size(), 1u);
  EXPECT_EQ(get.boxes[0].text, display);
  EXPECT_EQ(get.boxes[0].style, kStyleOk);
  // Written in text mode: every line ends in CR LF on Windows.
  EXPECT_EQ(winetest::readFile(inFolder("export.txt")),
            "OWNERDATA.OWNERNAME=Ann Smith\r\nNETWORKCONNECTION.NUMNICS=1\r\n"
            "NETWORKCONNECTION.IPADDRESS1=10.0.0.5\r\nNETWORKCONNECTION.SUBNETMASK1=0.0.0.0\r\n");

  useMachine("fresh.osim");
  EXPECT_TRUE(run({"-silent", "-initialize"}).boxes.empty());
  const ExeRun fromFile = run({"-set-from-file", "export.txt"}, "yes");
  ASSERT_EQ(fromFile.boxes.size(), 1u);
  EXPECT_EQ(fromFile.boxes[0].text, confirmation);
  EXPECT_EQ(areaOf(machineState()), written);

  const ExeRun again = run({"-get"});
  ASSERT_EQ(again.boxes.size(), 1u);
  EXPECT_EQ(again.boxes[0].text, display);
}

}  // namespace
}  // namespace orvelt

namespace orvelt {
namespace {

// CR LF as the Windows console writes every line end, and never CR CR LF.
std::string crlf(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

const std::string kUsageCrlf =
    "Usage:  [option] -get [group [group [...]]]\r\n OR\r\n     [option] -set-from-file <filename>";

struct ConsoleCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string input;
  std::vector<uint8_t> area;  // blocks 3 and 3
  DWORD exitCode;
  std::string standardOutput;  // the start of it, LF line ends
  std::string standardError;   // the start of it
  bool probes = true;          // -console -help answers before the probe
};

class ConsoleExe : public OrveltExeTest, public ::testing::WithParamInterface<ConsoleCase> {};

// No box is ever shown with -console, and the exit status tells the outcome.
TEST_P(ConsoleExe, TalksOnTheConsoleAndEndsWithTheOutcome) {
  const ConsoleCase& c = GetParam();
  machine(3, 3, c.area);
  providerExpected_ = c.probes;
  const ExeRun result = runWith(c.arguments, "", {c.input, ""});
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_TRUE(result.boxes.empty());
  EXPECT_TRUE(result.standardOutput.starts_with(crlf(c.standardOutput))) << result.standardOutput;
  EXPECT_TRUE(result.standardError.starts_with(crlf(c.standardError))) << result.standardError;
  EXPECT_EQ(result.standardOutput.find("\r\r"), std::string::npos);
  EXPECT_EQ(result.standardError.find("\r\r"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ConsoleExe,
    ::testing::Values(
        ConsoleCase{"Help",
                    {"-console", "-help"},
                    "",
                    kEmptyArea,
                    0,
                    "Usage:  [option] -get [group [group [...]]]\n OR\n",
                    "",
                    false},
        ConsoleCase{"Usage",
                    {"-console", "-frobnicate"},
                    "",
                    kEmptyArea,
                    1,
                    "",
                    "orvelt: argument 2 ('-frobnicate'): '-frobnicate' is no command or option of "
                    "Orvelt\nUsage:  [option] -get [group [group [...]]]\n OR\n"},
        ConsoleCase{"NotInitialized",
                    {"-console", "-get"},
                    "",
                    {},
                    5,
                    "",
                    "The user information area is not initialized or is damaged; -initialize "
                    "makes it usable and clears it.\n"},
        ConsoleCase{"Written",
                    {"-console", "-silent", "-init"},
                    "",
                    kEmptyArea,
                    0,
                    "The user information area was written.\n",
                    ""},
        ConsoleCase{"Declined",
                    {"-console", "-init"},
                    "n\r\n",
                    kEmptyArea,
                    10,
                    "",
                    "Are you sure you want to (re-)initialize contests?\nYes/No? Nothing was "
                    "written.\n"},
        ConsoleCase{"Confirmed",
                    {"-console", "-init"},
                    "Yes\r\n",
                    kEmptyArea,
                    0,
                    "The user information area was written.\n",
                    "Are you sure you want to (re-)initialize contests?\nYes/No? "},
        ConsoleCase{"Shown",
                    {"-console", "-get", "ownerdata"},
                    "",
                    kEmptyArea,
                    0,
                    "OWNERDATA:\nNot present in user information area\n\n\n",
                    ""}),
    [](const ::testing::TestParamInfo<ConsoleCase>& tested) { return tested.param.name; });

struct DenialCase {
  const char* name;
  const char* scenario;
  const char* step;
};

class AccessDenial : public OrveltExeTest, public ::testing::WithParamInterface<DenialCase> {};

// The refusal names the step; an elevated process is told to look at the security of the
// provider's objects, since more rights it cannot get. With -console the status is 3,
// without it 0, and the reason line is there either way.
TEST_P(AccessDenial, SaysWhereAccessWasDenied) {
  // The exe inherits this process's token; the text for a process that is not elevated is
  // the host's (DescribeFailure).
  ASSERT_TRUE(processIsElevated().value_or(false)) << "Wine starts programs elevated";
  const DenialCase& c = GetParam();
  machine(3, 3);
  scenario(c.scenario);
  const std::string reason = std::string("orvelt: access was denied at ") + c.step +
                             " (0x80041003) although this process is elevated: check the "
                             "security of the root\\wmi namespace and of the maker's WMI "
                             "objects\r\n";
  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "-console" : "boxes");
    std::vector<std::string> arguments{"-get"};
    if (console) arguments.insert(arguments.begin(), "-console");
    const ExeRun result = runWith(arguments, "", {});
    EXPECT_EQ(result.exitCode, console ? 3u : 0u);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ(result.standardOutput, std::string(kRefusal) + (console ? "\r\n" : ""));
    EXPECT_EQ(result.standardError, reason);
  }
}

// -output-registry creates its key in the 64-bit view with a DACL for SYSTEM and the
// Administrators alone, whichever exe writes it.
TEST_F(OrveltExeTest, TheRegistryKeyIsInTheSixtyFourBitViewAndProtected) {
  constexpr const wchar_t* kKey = L"SOFTWARE\\Orvelt\\UserInformationArea";
  machine(3, 3);
  run({"-silent", "-set", "OWNERDATA.OWNERNAME=Ann", "OWNERDATA.LOCATION=Room 5"});
  const LSTATUS deleted = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_64KEY, 0);
  ASSERT_TRUE(deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND) << deleted;

  const ExeRun get = runWith({"-console", "-silent", "-output-registry", "-get"}, "", {});
  ASSERT_EQ(get.exitCode, 0u) << get.standardError;
  RegistryKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0,
                          KEY_QUERY_VALUE | READ_CONTROL | KEY_WOW64_64KEY, key.put()),
            ERROR_SUCCESS);
  wchar_t text[64] = {};
  DWORD size = sizeof text;
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExW(key.get(), L"OWNERDATA.OWNERNAME", nullptr, &type,
                             reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::wstring(text), L"Ann");
  DWORD status = 99;
  size = sizeof status;
  ASSERT_EQ(RegQueryValueExW(key.get(), L"Status", nullptr, &type, reinterpret_cast<BYTE*>(&status),
                             &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(status, 0u);

  DWORD length = 0;
  ASSERT_EQ(RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, nullptr, &length),
            ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> descriptor(length);
  ASSERT_EQ(RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, descriptor.data(), &length),
            ERROR_SUCCESS);
  LocalMemory sddl;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
      descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
      reinterpret_cast<wchar_t**>(sddl.put()), nullptr));
  EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(sddl.get())),
            L"D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)");

  // On 64-bit Windows the 32-bit view is another key, which stays without it.
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  if (sizeof(void*) == 8 || wow64) {
    RegistryKey other;
    EXPECT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, other.put()),
        ERROR_FILE_NOT_FOUND);
  }

  // A field cleared: its value goes, the key keeps its descriptor.
  run({"-silent", "-set", "OWNERDATA.LOCATION="});
  const ExeRun again = runWith({"-console", "-silent", "-output-registry", "-get"}, "", {});
  ASSERT_EQ(again.exitCode, 0u) << again.standardError;
  RegistryKey after;
  ASSERT_EQ(
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, after.put()),
      ERROR_SUCCESS);
  EXPECT_EQ(
      RegQueryValueExW(after.get(), L"OWNERDATA.LOCATION", nullptr, nullptr, nullptr, nullptr),
      ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(
      RegQueryValueExW(after.get(), L"OWNERDATA.OWNERNAME", nullptr, nullptr, nullptr, nullptr),
      ERROR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, AccessDenial,
    ::testing::Values(DenialCase{"ConnectServer", "deny=connect", "ConnectServer"},
                      DenialCase{"ExecQuery", "deny=query", "ExecQuery"},
                      DenialCase{"ExecMethod", "deny=exec", "ExecMethod AssetIdBlockAttrGet"}),
    [](const ::testing::TestParamInfo<DenialCase>& tested) { return tested.param.name; });

// Denied after the probe: the read fails and says why.
TEST_F(OrveltExeTest, ARefusedReadSaysWhyOnTheConsole) {
  machine(3, 3);
  scenario("deny=exec@3");
  const ExeRun result = runWith({"-console", "-get"}, "", {});
  EXPECT_EQ(result.exitCode, 3u);
  EXPECT_TRUE(result.standardError.starts_with(
      "Unable to read the user information area.\r\n"
      "orvelt: access was denied at ExecMethod AssetIdByteRead (0x80041003)"))
      << result.standardError;
}

// The enumeration's Next waits a finite time: a provider that never answers ends the run
// with the firmware's status and names the step, instead of hanging it.
TEST_F(OrveltExeTest, AProviderThatNeverAnswersEndsTheRun) {
  machine(3, 3);
  scenario("no-answer");
  const ExeRun result = runWith({"-console", "-get"}, "", {});
  EXPECT_EQ(result.exitCode, 4u);
  EXPECT_EQ(result.standardOutput, std::string(kRefusal) + "\r\n");
  EXPECT_EQ(result.standardError,
            "orvelt: the WMI provider gave no answer to Next within 60 s (0x00040004)\r\n");
  EXPECT_TRUE(result.calls.empty());
}

// A window station of our own, which is not the visible one: a box there could never be
// answered, so the exe must talk on the console without being told to.
class HiddenWindowStation {
 public:
  HiddenWindowStation() {
    station_ = CreateWindowStationA("OrveltHidden", 0, WINSTA_ALL_ACCESS, nullptr);
    if (station_ == nullptr) return;
    HWINSTA own = GetProcessWindowStation();
    SetProcessWindowStation(station_);
    desktop_ = CreateDesktopA("Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    SetProcessWindowStation(own);
  }
  ~HiddenWindowStation() {
    if (desktop_ != nullptr) CloseDesktop(desktop_);
    if (station_ != nullptr) CloseWindowStation(station_);
  }
  bool ready() const { return desktop_ != nullptr; }
  bool visible() const {
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    return GetUserObjectInformationA(station_, UOI_FLAGS, &flags, sizeof flags, &needed) &&
           (flags.dwFlags & WSF_VISIBLE) != 0;
  }

 private:
  HWINSTA station_ = nullptr;
  HDESK desktop_ = nullptr;
};

TEST_F(OrveltExeTest, OnAWindowStationNobodySeesNoBoxIsShown) {
  HiddenWindowStation station;
  ASSERT_TRUE(station.ready()) << "error " << GetLastError();
  ASSERT_FALSE(station.visible());
  machine(3, 3);
  const winetest::ProcessOptions hidden{"", "OrveltHidden\\Default"};

  // Without -console the status stays 0; the end of input answers No.
  ExeRun declined = runWith({"-init"}, "", hidden);
  EXPECT_EQ(declined.exitCode, 0u);
  EXPECT_TRUE(declined.boxes.empty());
  EXPECT_EQ(
      declined.standardError,
      "Are you sure you want to (re-)initialize contests?\r\nYes/No? Nothing was written.\r\n");
  EXPECT_EQ(areaOf(machineState()), padded(kEmptyArea));

  ExeRun shown = runWith({"-get", "preloadprofile"}, "", {"", "OrveltHidden\\Default"});
  EXPECT_EQ(shown.exitCode, 0u);
  EXPECT_TRUE(shown.boxes.empty());
  EXPECT_EQ(shown.standardOutput,
            "PRELOADPROFILE:\r\nNot present in user information area\r\n\r\n\r\n");

  ExeRun error = runWith({"-set", "OWNERDATA.X=1"}, "", hidden);
  EXPECT_EQ(error.exitCode, 0u);
  EXPECT_TRUE(error.boxes.empty());
  EXPECT_TRUE(error.standardError.starts_with(
      "orvelt: argument 2 ('OWNERDATA.X=1'): no field 'X' in OWNERDATA\r\n" + kUsageCrlf))
      << error.standardError;

  // On the caller's visible station the boxes are as they always were.
  ExeRun boxed = run({"-get", "preloadprofile"});
  ASSERT_EQ(boxed.boxes.size(), 1u);
  EXPECT_EQ(boxed.standardOutput, "");
}

TEST_F(OrveltExeTest, AppendsTheRunToTheLogWithWindowsLineEnds) {
  machine(3, 3);
  const std::string log = inFolder("run.log");
  const ExeRun first = run({"-log", log, "-silent", "-initialize"});
  EXPECT_TRUE(first.boxes.empty());
  const ExeRun second = runWith({"-console", "-log", log, "-get", "bogus"}, "", {});
  EXPECT_EQ(second.exitCode, 1u);
  const std::string text = winetest::readFile(log);
  EXPECT_NE(text.find(" command line: "), std::string::npos) << text;
  EXPECT_NE(text.find(" outcome: 0 done\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" standard error:\r\n    Usage:  [option] -get"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(" outcome: 1 usage: the command line or the input is not valid\r\n"))
      << text;
  EXPECT_EQ(text.find("\r\r"), std::string::npos);
}

}  // namespace
}  // namespace orvelt

namespace orvelt {
namespace {

// Calls are numbered over the whole process: the probe 1-2, the read 3-250, a write
// 251-498, its read-back 499-746.
constexpr int kFirstWriteCall = 251;

TEST_F(OrveltExeTest, VerifyCatchesAByteTheFirmwareDidNotKeep) {
  machine(3, 3);
  scenario("misstore@" + std::to_string(kFirstWriteCall + 5));  // image byte 5, a zero
  const ExeRun result = run({"-silent", "-verify", "-set", "OWNERDATA.OWNERNAME=Ann"});
  ASSERT_EQ(result.boxes.size(), 1u);
  EXPECT_EQ(result.boxes[0].text,
            "The user information area did not read back as written: byte 5 holds 0xFF, 0x00 "
            "was written.");
  EXPECT_EQ(result.boxes[0].style, kStyleError);
  EXPECT_EQ(result.calls.size(), 2u + 248 + 248 + 248);

  // -initialize reads nothing first: its read-back starts where a set's write does.
  scenario("refuse@" + std::to_string(kFirstWriteCall));
  const ExeRun unread = runWith({"-console", "-silent", "-verify", "-initialize"}, "", {});
  EXPECT_EQ(unread.exitCode, 12u);
  EXPECT_TRUE(unread.standardError.starts_with(
      "The user information area was written, but it could not be read back.\r\n"))
      << unread.standardError;
}

TEST_F(OrveltExeTest, TheBackupHoldsTheAreaBeforeTheWriteAndRestoresOnAnotherMachine) {
  machine(3, 3);
  ASSERT_TRUE(run({"-silent", "-set", "OWNERDATA.OWNERNAME=Ann", "NETWORKCONNECTION.NUMNICS=1"})
                  .boxes.empty());
  const MachineState before = machineState();
  const ExeRun shownBefore = run({"-get"});
  const std::string backup = inFolder("pc042.bak");

  // The write fails half-way; the backup is whole and is the area as it was.
  scenario("exec-fail@" + std::to_string(kFirstWriteCall + 60));
  const ExeRun failed = run({"-silent", "-backup", backup, "-set", "OWNERDATA.OWNERNAME=Bob"});
  ASSERT_EQ(failed.boxes.size(), 1u);
  EXPECT_EQ(failed.boxes[0].text, kWriteFailed);
  EXPECT_EQ(winetest::loadMachine(backup), before);
  EXPECT_NE(machineState(), before);

  // Restored on a machine without block 3, it shows what it showed here.
  scenario("");
  useMachine("other.osim");
  machine(3, 0);
  const ExeRun restored = run({"-restore", backup}, "yes");
  ASSERT_EQ(restored.boxes.size(), 1u);
  EXPECT_EQ(restored.boxes[0].style, kStyleQuestion);
  EXPECT_EQ(parametersOf(restored.calls, "AssetIdByteWrite").size(), 128u);
  const ExeRun shownAfter = run({"-get"});
  ASSERT_EQ(shownAfter.boxes.size(), 1u);
  EXPECT_EQ(shownAfter.boxes[0].text, shownBefore.boxes[0].text);
}

// This machine's NetBIOS name, as Windows gives it.
std::string netbiosName() {
  wchar_t wide[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(wide, &size)) return {};
  char text[4 * (MAX_COMPUTERNAME_LENGTH + 1)];
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(size), text,
                                         sizeof text, nullptr, nullptr);
  return std::string(text, static_cast<size_t>(std::max(length, 0)));
}

// The names of the files that a pattern ("folder\*.bak") matches, in name order.
std::vector<std::string> filesMatching(const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// The batch lines of the guide's recipes that follow `marker`, with CR LF line ends.
std::string guideBatch(const std::string& marker) {
  const std::string guide = winetest::readFile(ORVELT_RECIPES);
  const size_t at = guide.find(marker);
  if (at == std::string::npos) return {};
  const size_t start = guide.find("```bat\n", at) + 7;
  const std::string lines = guide.substr(start, guide.find("```", start) - start);
  std::string batch;
  for (char c : lines) batch += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return batch;
}

// A folder keeps every run's backup, named by the computer and the second; none replaces
// another. Then the guide's rollback recipe, run by cmd as it stands, keeps the newest ten.
TEST_F(OrveltExeTest, ABackupFolderKeepsEveryRunAndTheGuidesRecipeKeepsTheNewestTen) {
  const std::string name = netbiosName();
  ASSERT_FALSE(name.empty());
  const std::string backups = inFolder("Orvelt\\backups");
  machine(3, 3);
  const MachineState before = machineState();
  // A name that ends in a separator: the missing folders are made.
  const ExeRun first =
      runWith({"-console", "-silent", "-backup", backups + "\\", "-set", "OWNERDATA.OWNERNAME=One"},
              "", {});
  EXPECT_EQ(first.exitCode, 0u) << first.standardError;
  const MachineState afterFirst = machineState();
  const ExeRun second = runWith(
      {"-console", "-silent", "-backup", backups, "-set", "OWNERDATA.OWNERNAME=Two"}, "", {});
  EXPECT_EQ(second.exitCode, 0u) << second.standardError;
  std::vector<std::string> made = filesMatching(backups + "\\*");
  ASSERT_EQ(made.size(), 2u);
  std::vector<MachineState> kept;
  for (const std::string& leaf : made) {
    SCOPED_TRACE(leaf);
    EXPECT_TRUE(leaf.starts_with(name + "-20")) << leaf;
    EXPECT_TRUE(leaf.ends_with(".bak"));
    EXPECT_GE(leaf.size(), name.size() + 20);  // "-YYYYMMDD-HHMMSS.bak"
    kept.push_back(winetest::loadMachine(backups + "\\" + leaf));
  }
  EXPECT_TRUE(std::ranges::count(kept, before) == 1 && std::ranges::count(kept, afterFirst) == 1);

  // Ten older backups of this computer, an hour apart in 2020, and one of another.
  constexpr uint64_t k2020 = 132223104000000000u;  // 2020-01-01 as a FILETIME
  for (int k = 1; k <= 10; ++k) {
    const std::string old = backups + "\\" + name + "-2020010" + std::to_string(k % 10) + ".bak";
    winetest::writeFile(old, "old " + std::to_string(k));
    const HANDLE file = CreateFileA(old.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const uint64_t time = k2020 + static_cast<uint64_t>(k) * 36000000000u;
    const FILETIME written{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
  }
  winetest::writeFile(backups + "\\OTHERPC-20200101-000000.bak", "another computer's");

  const std::string batch = guideBatch("## Rollback at scale");
  ASSERT_NE(batch.find("skip=10"), std::string::npos) << batch;
  winetest::writeFile(inFolder("apply.cmd"), "@echo off\r\n" + batch);
  // The folder recipe it calls cannot run here: Wine's dir knows no /a:l and prints
  // "Invalid parameter." where the recipe looks for links, so the recipe stops. A stand-in
  // that answers as the recipe does on a safe folder takes its place.
  ASSERT_NE(batch.find("call \"%~dp0orvelt-folder.cmd\"\r\nif errorlevel 1 exit /b 8"),
            std::string::npos)
      << batch;
  winetest::writeFile(inFolder("orvelt-folder.cmd"), "@exit /b 0\r\n");
  winetest::writeFile(inFolder("pc-data.txt"), "OWNERDATA.OWNERNAME=Three\r\n");
  ASSERT_TRUE(CopyFileA(windowsPath(ORVELT_EXE).c_str(), inFolder("orvelt.exe").c_str(), FALSE));
  winetest::setEnvironment("ProgramData", folder_);
  const winetest::ProcessRun applied = winetest::runProcess("C:\\windows\\system32\\cmd.exe",
                                                            {"/c", inFolder("apply.cmd")}, folder_);
  winetest::setEnvironment("ProgramData", "C:\\ProgramData");
  EXPECT_EQ(applied.exitCode, 0u) << applied.standardOutput << applied.standardError;
  const std::vector<std::string> left = filesMatching(backups + "\\" + name + "-*.bak");
  EXPECT_EQ(left.size(), 10u);
  // The three oldest went; the three of today and the seven newest of 2020 stay.
  for (int k = 1; k <= 10; ++k) {
    const std::string old = name + "-2020010" + std::to_string(k % 10) + ".bak";
    EXPECT_EQ(std::ranges::count(left, old), k <= 3 ? 0 : 1) << old;
  }
  EXPECT_TRUE(winetest::fileExists(backups + "\\OTHERPC-20200101-000000.bak"));
  const ExeRun shown = runWith({"-console", "-get", "ownerdata"}, "", {});
  EXPECT_NE(shown.standardOutput.find("OWNERNAME\t= Three\r\n"), std::string::npos)
      << shown.standardOutput;
}

TEST_F(OrveltExeTest, ARestoreRefusesWhatIsNoBackupOrDoesNotFit) {
  const std::string foreign = inFolder("foreign.bak");
  winetest::writeFile(foreign, std::string(256, 'x'));
  const std::string oversized = inFolder("oversized.bak");
  {
    // The worked image with its length raised to 200, the header sum kept.
    std::vector<uint8_t> area(testing::kWorkedImage);
    area[4] = 200;
    area[7] = static_cast<uint8_t>(area[7] - (200 - 0x38));
    winetest::storeMachine(oversized, winetest::machineWith(3, 3, area));
  }
  const struct {
    std::string path;
    unsigned block3;
    std::string message;
  } cases[] = {
      {foreign, 3, "'" + foreign + "' is not an Orvelt area backup."},
      {inFolder("missing.bak"), 3, "Unable to read backup file '" + inFolder("missing.bak") + "'"},
      {oversized, 0, kTooSmall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    machine(3, static_cast<uint8_t>(c.block3));
    const ExeRun result = run({"-silent", "-restore", c.path});
    ASSERT_EQ(result.boxes.size(), 1u);
    EXPECT_EQ(result.boxes[0].text, c.message);
    EXPECT_EQ(result.boxes[0].style, kStyleError);
    EXPECT_TRUE(parametersOf(result.calls, "AssetIdByteWrite").empty());
  }
}

TEST_F(OrveltExeTest, CheckSaysWhetherTheAreaAlreadyHoldsTheContents) {
  machine(3, 3);
  const std::vector<std::string> check{"-console", "-check", "-set", "OWNERDATA.OWNERNAME=Ann",
                                       "USERDEVICE.Room=12"};
  const ExeRun before = runWith(check, "", {});
  EXPECT_EQ(before.exitCode, 13u);
  EXPECT_EQ(before.standardOutput,
            "The user information area differs from these contents:\r\n"
            "OWNERDATA.OWNERNAME=Ann\r\nUSERDEVICE.Room=12\r\n");
  EXPECT_TRUE(parametersOf(before.calls, "AssetIdByteWrite").empty());
  run({"-silent", "-set", "OWNERDATA.OWNERNAME=Ann", "USERDEVICE.Room=12"});
  const ExeRun after = runWith(check, "", {});
  EXPECT_EQ(after.exitCode, 0u);
  EXPECT_EQ(after.standardOutput, "The user information area already holds these contents.\r\n");
  // Without -console the answer is a box, and still the exit status.
  const ExeRun boxed = runWith({"-check", "-initialize"}, "", {});
  EXPECT_EQ(boxed.exitCode, 13u);
  ASSERT_EQ(boxed.boxes.size(), 1u);
  EXPECT_EQ(boxed.boxes[0].style, kStyleOk);
}

}  // namespace
}  // namespace orvelt

#include "orvelt_version.h"

namespace orvelt {
namespace {

TEST_F(OrveltExeTest, VersionNamesItselfInABoxOrOnTheConsole) {
  machine(3, 3);
  providerExpected_ = false;  // it needs nothing of the machine: the provider is never loaded
  const std::string first = std::string("Orvelt ") + kOrveltVersion;
  // Its box could be captured only by a loaded provider; the host's tests show the box.
  run({"-version"});
  const ExeRun console = runWith({"-console", "-version"}, "", {});
  EXPECT_EQ(console.exitCode, 0u);
  EXPECT_TRUE(console.standardOutput.starts_with(first + "\r\n")) << console.standardOutput;
}

}  // namespace
}  // namespace orvelt

namespace orvelt {
namespace {

class FleetTable : public OrveltExeTest {
 protected:
  std::string table(const std::string& name, const std::string& bytes) {
    const std::string path = inFolder(name);
    winetest::writeFile(path, bytes);
    return path;
  }
};

// Each machine of three takes its own row: what -get shows afterwards is what -set with
// that row's cells gives, and -check then finds nothing to change.
TEST_F(FleetTable, EveryMachineTakesItsOwnRow) {
  const std::string fleet =
      table("fleet.csv",
            "Serial;OWNERDATA.OWNERNAME;NETWORKCONNECTION.NUMNICS;NETWORKCONNECTION.IPADDRESS1\r\n"
            "PC1;\"Smith; Ann\";1;10.0.0.1\r\nPC2;Bob;;\r\nPC3;Carl\r\n");
  const struct {
    const char* serial;
    std::vector<std::string> assignments;
  } machines[] = {
      {"PC1",
       {"OWNERDATA.OWNERNAME=Smith; Ann", "NETWORKCONNECTION.NUMNICS=1",
        "NETWORKCONNECTION.IPADDRESS1=10.0.0.1"}},
      // NUMNICS empty: no adapter, so IPADDRESS1 is no field and its empty cell is passed.
      {"pc2", {"OWNERDATA.OWNERNAME=Bob", "NETWORKCONNECTION.NUMNICS="}},
      {"PC3", {"OWNERDATA.OWNERNAME=Carl"}},
  };
  for (const auto& m : machines) {
    SCOPED_TRACE(m.serial);
    useMachine(std::string(m.serial) + "-by-set.osim");
    machine(3, 3);
    std::vector<std::string> set{"-silent", "-set"};
    set.insert(set.end(), m.assignments.begin(), m.assignments.end());
    run(set);
    const ExeRun expected = run({"-get"});

    useMachine(std::string(m.serial) + ".osim");
    machine(3, 3);
    scenario(std::string("serial=") + m.serial);
    const ExeRun applied = runWith({"-console", "-silent", "-set-from-table", fleet}, "", {});
    EXPECT_EQ(applied.exitCode, 0u) << applied.standardError;
    const ExeRun shown = run({"-get"});
    ASSERT_EQ(shown.boxes.size(), 1u);
    ASSERT_EQ(expected.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0].text, expected.boxes[0].text);
    EXPECT_EQ(runWith({"-console", "-check", "-set-from-table", fleet}, "", {}).exitCode, 0u);
  }
}

TEST_F(FleetTable, RefusesWithoutWritingAndSaysWhy) {
  const std::string fleet = table("fleet.csv", "SERIAL,OWNERDATA.OWNERNAME\nPC1,Ann\n");
  const std::string fifty(50, 'x');
  const struct {
    const char* what;
    std::string scenario;
    std::string bytes;  // the table, or empty for fleet.csv
    uint8_t block3;
    DWORD exitCode;
    std::string standardError;  // its start; @ stands for the table's path
  } cases[] = {
      {"no row", "serial=PC9", "", 3, 14, "This machine (serial 'PC9') has no row in '@'.\r\n"},
      {"no instance", "bios=none", "", 3, 4,
       "The serial number of this machine could not be read.\r\n"
       "orvelt: Win32_BIOS in root\\cimv2 has no instance\r\n"},
      {"a failing query", "bios=fail", "", 3, 4,
       "The serial number of this machine could not be read.\r\n"
       "orvelt: reading Win32_BIOS in root\\cimv2: ExecQuery failed with 0x80041001\r\n"},
      {"a serial without a value", "bios=null", "", 3, 4,
       "The serial number of this machine could not be read.\r\n"
       "orvelt: the SerialNumber of Win32_BIOS has no value; a table keyed by COMPUTERNAME "
       "serves such machines\r\n"},
      {"a maker's placeholder", "serial=Default string", "", 3, 4,
       "The serial number of this machine could not be read.\r\n"
       "orvelt: the SerialNumber of Win32_BIOS is 'Default string', a maker's placeholder and no "
       "machine's own; a table keyed by COMPUTERNAME serves such machines\r\n"},
      {"a serial query that never answers", "bios=no-answer", "", 3, 4,
       "The serial number of this machine could not be read.\r\n"
       "orvelt: reading Win32_BIOS in root\\cimv2: the WMI provider gave no answer to Next "
       "within 60 s (0x00040004)\r\n"},
      {"a key twice", "serial=PC1", "SERIAL,OWNERDATA.OWNERNAME\nPC1,Ann\nPC1,Bob\n", 3, 1,
       "Line 3 of '@' is not valid: the key 'PC1' also stands on line 2.\r\n"},
      {"a cell the parser refuses", "serial=PC1", "SERIAL,LEASEDATA.LEASE_TERM\nPC1,x\n", 3, 1,
       "orvelt: line 2 of '@', LEASEDATA.LEASE_TERM: 'x' is not a number from 0 to 255\r\n" +
           kUsageCrlf},
      {"a row that does not fit", "serial=PC1",
       "SERIAL,OWNERDATA.OWNERNAME,OWNERDATA.DEPARTMENT,OWNERDATA.LOCATION\nPC1," + fifty + "," +
           fifty + "," + fifty + "\n",
       0, 6, std::string(kTooSmall) + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    machine(3, c.block3);
    const MachineState before = machineState();
    const std::string path = c.bytes.empty() ? fleet : table("case.csv", c.bytes);
    scenario(c.scenario);
    const ExeRun result = runWith({"-console", "-silent", "-set-from-table", path}, "", {});
    EXPECT_EQ(result.exitCode, c.exitCode);
    std::string expected = c.standardError;
    for (size_t at; (at = expected.find('@')) != std::string::npos;) expected.replace(at, 1, path);
    EXPECT_TRUE(result.standardError.starts_with(expected)) << result.standardError;
    EXPECT_TRUE(parametersOf(result.calls, "AssetIdByteWrite").empty());
    EXPECT_EQ(machineState(), before);
  }
}

// root\cimv2 handed on to Wine's own WMI: the serial query runs against a WMI service that
// nobody here wrote. Wine reports the serial of the firmware's tables where it can read
// them and the placeholder "0" where it cannot (as in a container): a placeholder is
// refused by the rule of real machines, any other serial finds its row.
TEST_F(FleetTable, TheSerialComesFromWinesOwnWmi) {
  machine(3, 3);
  scenario("bios=wine");
  const ExeRun probe = runWith(
      {"-console", "-silent", "-set-from-table", table("none.csv", "SERIAL,OWNERDATA.OWNERNAME\n")},
      "", {});
  EXPECT_NE(
      winetest::readFile(inFolder("provider.log")).find("cimv2 from Wine's wbemprox status=0"),
      std::string::npos);
  if (probe.exitCode == 4) {
    const std::string refused =
        "The serial number of this machine could not be read.\r\n"
        "orvelt: the SerialNumber of Win32_BIOS is '";
    EXPECT_TRUE(probe.standardError.starts_with(refused)) << probe.standardError;
    EXPECT_TRUE(probe.standardError.ends_with(
        "', a maker's placeholder and no machine's own; a table keyed by COMPUTERNAME serves "
        "such machines\r\n"))
        << probe.standardError;
    return;
  }
  const std::string prefix = "This machine (serial '";
  ASSERT_EQ(probe.exitCode, 14u) << probe.standardError;
  ASSERT_TRUE(probe.standardError.starts_with(prefix)) << probe.standardError;
  const std::string serial = probe.standardError.substr(
      prefix.size(), probe.standardError.find("') has no row") - prefix.size());
  ASSERT_FALSE(serial.empty());
  const std::string fleet =
      table("fleet.csv", "SERIAL,OWNERDATA.OWNERNAME\n\"" + serial + "\",Wine\n");
  const ExeRun applied = runWith({"-console", "-silent", "-set-from-table", fleet}, "", {});
  EXPECT_EQ(applied.exitCode, 0u) << applied.standardError;
}

// The names come from Windows: a row of this machine's NetBIOS name is taken, and a
// machine without a row is named by it.
TEST_F(FleetTable, TheComputerNameComesFromWindows) {
  wchar_t wide[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(wide, &size));
  char text[4 * (MAX_COMPUTERNAME_LENGTH + 1)];
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(size), text,
                                         sizeof text, nullptr, nullptr);
  ASSERT_GT(length, 0);
  const std::string netbios(text, static_cast<size_t>(length));
  machine(3, 3);

  const std::string none = table("none.csv", "COMPUTERNAME,OWNERDATA.OWNERNAME\nnobody,x\n");
  const ExeRun missing = runWith({"-console", "-silent", "-set-from-table", none}, "", {});
  EXPECT_EQ(missing.exitCode, 14u);
  EXPECT_EQ(missing.standardError,
            "This machine (computer name '" + netbios + "') has no row in '" + none + "'.\r\n");

  const std::string fleet =
      table("fleet.csv", "COMPUTERNAME,OWNERDATA.OWNERNAME\nnobody,x\n" + netbios + ",Wine\n");
  const ExeRun applied = runWith({"-console", "-silent", "-set-from-table", fleet}, "", {});
  EXPECT_EQ(applied.exitCode, 0u) << applied.standardError;
  const ExeRun shown = runWith({"-console", "-get", "ownerdata"}, "", {});
  EXPECT_NE(shown.standardOutput.find("OWNERNAME\t= Wine\r\n"), std::string::npos)
      << shown.standardOutput;
}

}  // namespace
}  // namespace orvelt

namespace orvelt {
namespace {

// -json: one line of UTF-8 on standard output, Windows' line end after it.
TEST_F(OrveltExeTest, JsonPrintsTheAreaAsOneObject) {
  machine(3, 3, testing::kWorkedImage);
  const std::string worked =
      "{\"OWNERDATA\": {\"OWNERNAME\": \"Ann\", \"DEPARTMENT\": \"\", \"LOCATION\": \"\", "
      "\"PHONE_NUMBER\": \"\", \"OWNERPOSITION\": \"\"}, \"LEASEDATA\": {\"LEASE_START_DATE\": "
      "\"2014-11-20\", \"LEASE_END_DATE\": null, \"LEASE_TERM\": 36, \"LEASE_AMOUNT\": \"\", "
      "\"LESSOR\": \"\"}, \"USERASSETDATA\": null, \"PRELOADPROFILE\": null, \"USERDEVICE\": null, "
      "\"NETWORKCONNECTION\": {\"NUMNICS\": 1, \"GATEWAY\": \"10.0.0.1\", \"IPADDRESS\": "
      "[\"10.0.0.5\"], \"SUBNETMASK\": [\"255.255.255.0\"], \"SYSTEMNAME\": \"\", \"LOGINNAME\": "
      "\"\"}}\r\n";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-json", "-get"}, {"-silent", "-json", "-get"}}) {
    const ExeRun all = run(arguments);
    EXPECT_TRUE(all.boxes.empty());
    EXPECT_EQ(all.standardOutput, worked);
    EXPECT_EQ(all.standardError, "");
  }
  const ExeRun listed = run({"-json", "-get", "networkconnection", "leasedata", "LEASEDATA"});
  EXPECT_EQ(listed.standardOutput,
            "{\"LEASEDATA\": {\"LEASE_START_DATE\": \"2014-11-20\", "
            "\"LEASE_END_DATE\": null, \"LEASE_TERM\": 36, \"LEASE_AMOUNT\": "
            "\"\", \"LESSOR\": \"\"}, \"NETWORKCONNECTION\": {\"NUMNICS\": 1, "
            "\"GATEWAY\": \"10.0.0.1\", \"IPADDRESS\": [\"10.0.0.5\"], "
            "\"SUBNETMASK\": [\"255.255.255.0\"], \"SYSTEMNAME\": \"\", "
            "\"LOGINNAME\": \"\"}}\r\n");
}

// The area's bytes are the ANSI code page's (1252 in the test prefix); the object is UTF-8,
// its dates the stored digits, its control characters escaped.
TEST_F(OrveltExeTest, JsonConvertsTextsToUtf8AndKeepsOddDates) {
  // OWNERDATA with OWNERNAME "M\xFC" "ller" and LOCATION "a\tb"; PRELOADPROFILE with the date
  // bytes 0A BC 1D 2F and IMAGE "\x80"; USERDEVICE with Room=1 and room=2.
  // clang-format off
  const std::vector<uint8_t> records{
      0xFF, 0x10, 'M', 0xFC, 'l', 'l', 'e', 'r', 0, 0, 'a', '\t', 'b', 0, 0, 0,
      0xFC, 0x08, 0x0A, 0xBC, 0x1D, 0x2F, 0x80, 0,
      0xFB, 0x16, 'R', 'o', 'o', 'm', 0, '1', 0, 'r', 'o', 'o', 'm', 0, '2', 0, 0, 0, 0, 0, 0, 0};
  // clang-format on
  machine(3, 3, testing::withRecords(static_cast<uint8_t>(16 + records.size()), records));
  const ExeRun result =
      runWith({"-json", "-get", "ownerdata", "preloadprofile", "userdevice"}, "", {});
  EXPECT_EQ(result.exitCode, 0u) << result.standardError;
  EXPECT_EQ(result.standardOutput,
            "{\"OWNERDATA\": {\"OWNERNAME\": \"M\xC3\xBCller\", \"DEPARTMENT\": \"\", "
            "\"LOCATION\": \"a\\tb\", \"PHONE_NUMBER\": \"\", \"OWNERPOSITION\": \"\"}, "
            "\"PRELOADPROFILE\": {\"IMAGEDATE\": \"2f1d-bc-0a\", \"IMAGE\": \"\xE2\x82\xAC\"}, "
            "\"USERDEVICE\": [{\"name\": \"Room\", \"value\": \"1\"}, {\"name\": \"room\", "
            "\"value\": \"2\"}]}\r\n");
}

TEST_F(OrveltExeTest, JsonOfAnAreaNeverInitializedIsNoObjectAndStatus5) {
  const ExeRun result = runWith({"-json", "-get"}, "", {});
  EXPECT_EQ(result.exitCode, 5u);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError,
            "The user information area is not initialized or is damaged; -initialize makes it "
            "usable and clears it.\r\n");
  EXPECT_TRUE(result.boxes.empty());
}

// Each phase's event counts the provider's calls, the busy answers that were repeated too.
TEST_F(OrveltExeTest, TheLogCountsTheMethodCallsOfEachFirmwarePhase) {
  machine(3, 3);
  scenario("busy=3@5");  // calls 5 to 7, of the read, answer 0x100 and are repeated
  const std::string log = inFolder("phases.log");
  const ExeRun result = run({"-silent", "-verify", "-log", log, "-set", "OWNERDATA.OWNERNAME=Ann"});
  ASSERT_EQ(result.calls.size(), 2u + 251 + 248 + 248);
  std::vector<std::string> phases;
  const std::string text = winetest::readFile(log);
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    const std::string line = text.substr(start, end - start);
    const size_t at = line.find(" firmware ");
    if (at == std::string::npos) continue;
    // Without the milliseconds, which vary.
    const std::string phase = line.substr(at + 1);
    phases.push_back(phase.substr(0, phase.rfind(" in ")));
    EXPECT_TRUE(phase.ends_with(" ms")) << phase;
  }
  EXPECT_EQ(phases,
            (std::vector<std::string>{
                "firmware probe: 2 method calls", "firmware read: 251 method calls",
                "firmware write: 248 method calls", "firmware read-back: 248 method calls"}));
}

}  // namespace
}  // namespace orvelt

namespace orvelt {
namespace {

// Names beyond ASCII open the files they spell, through every option and command that
// names a file; the messages show the name in the ANSI code page, as they always did.
class AnyName : public OrveltExeTest {
 protected:
  MachineState loadNamedMachine(const std::string& path) {
    MachineState state{};
    std::string problem;
    EXPECT_TRUE(machineStateFromBytes(winetest::readNamedFile(path), path, state, problem))
        << problem;
    return state;
  }

  // Every file word in turn, in folders that the backup and the log make.
  void roundTrip(const std::string& folder, const std::string& backupName,
                 const std::string& logName, const std::string& exportName) {
    const std::string backup = folder + "\\" + backupName;
    const std::string log = folder + "\\" + logName;
    const std::string exported = folder + "\\" + exportName;
    machine(3, 3);
    const MachineState before = machineState();
    const ExeRun set = runWith({"-console", "-silent", "-backup", backup, "-log", log, "-set",
                                "OWNERDATA.OWNERNAME=Ann", "USERDEVICE.Room=4.12"},
                               "", {});
    EXPECT_EQ(set.exitCode, 0u) << set.standardError;
    EXPECT_EQ(loadNamedMachine(backup), before);
    const std::string logged = winetest::readNamedFile(log);
    EXPECT_NE(logged.find(" outcome: 0 done\r\n"), std::string::npos) << logged;
    const MachineState written = machineState();

    const ExeRun get = runWith({"-console", "-log", log, "-output-file", exported, "-get"}, "", {});
    EXPECT_EQ(get.exitCode, 0u) << get.standardError;
    EXPECT_EQ(winetest::readNamedFile(exported),
              "OWNERDATA.OWNERNAME=Ann\r\nUSERDEVICE.Room=4.12\r\n");
    // The log was appended to, not replaced.
    const std::string both = winetest::readNamedFile(log);
    EXPECT_TRUE(both.starts_with(logged)) << both;

    useMachine("from-file.osim");
    machine(3, 3);
    const ExeRun fromFile = runWith({"-console", "-silent", "-set-from-file", exported}, "", {});
    EXPECT_EQ(fromFile.exitCode, 0u) << fromFile.standardError;
    EXPECT_EQ(machineState(), written);

    useMachine("restored.osim");
    machine(3, 3, testing::kWorkedImage);
    const ExeRun restore = runWith({"-console", "-silent", "-restore", backup}, "", {});
    EXPECT_EQ(restore.exitCode, 0u) << restore.standardError;
    EXPECT_EQ(machineState(), before);
  }
};

TEST_F(AnyName, AccentsAndTheEuroSign) {
  roundTrip(inFolder("Ablage \xC3\xA9 \xC3\xBC \xE2\x82\xAC"), "b\xC3\xA9.bak",  // é ü €
            "Journal \xE2\x82\xAC.log", "Export \xC3\xBC.txt");
  EXPECT_TRUE(
      winetest::namedFileExists(inFolder("Ablage \xC3\xA9 \xC3\xBC \xE2\x82\xAC\\b\xC3\xA9.bak")));
}

// Omega has no byte in Windows-1252: no ANSI name could open this file.
TEST_F(AnyName, ACharacterTheAnsiCodePageLacks) {
  roundTrip(inFolder("\xCE\xA9mega"), "\xCE\xA9.bak", "\xCE\xA9.log", "\xCE\xA9.txt");
}

TEST_F(AnyName, APathOfThreeHundredCharacters) {
  std::string folder = inFolder("long");
  while (folder.size() < 300) folder += "\\" + std::string(60, 'd');
  roundTrip(folder, "pc042.bak", "run.log", "export.txt");
  EXPECT_GT(folder.size() + std::string("\\pc042.bak").size(), 300u);
}

// A last component of 255 characters, as long as a name may be, in a path past 300: every
// command that writes a file writes it, and leaves no fresh file beside it.
TEST_F(AnyName, ALastComponentOf255CharactersThroughEveryWritingCommand) {
  std::string folder = inFolder("longest");
  while (folder.size() < 300) folder += "\\" + std::string(60, 'd');
  const auto longest = [](char letter, const std::string& ending) {
    return std::string(255 - ending.size(), letter) + ending;
  };
  roundTrip(folder, longest('b', ".bak"), longest('l', ".log"), longest('e', ".txt"));

  const std::string rows = folder + "\\rows";
  ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + winetest::wide(rows)).c_str(), nullptr));
  const std::string row = rows + "\\" + longest('r', ".csv");
  const std::string merged = folder + "\\" + longest('m', ".csv");
  useMachine("table.osim");
  machine(3, 3);
  run({"-silent", "-set", "OWNERDATA.OWNERNAME=Ann"});
  scenario("serial=PC1");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const ExeRun table = runWith({"-console", "-output-table", row, "-get"}, "", {});
    EXPECT_EQ(table.exitCode, 0u) << table.standardError;
    providerExpected_ = false;
    const ExeRun merge = runWith({"-console", "-merge-tables", merged, rows}, "", {});
    providerExpected_ = true;
    EXPECT_EQ(merge.exitCode, 0u) << merge.standardError;
    EXPECT_NE(winetest::readNamedFile(merged).find("PC1,Ann\r\n"), std::string::npos);
  }
  const auto leaf = [](const std::string& path) {
    return winetest::wide(path.substr(path.rfind('\\') + 1));
  };
  std::vector<std::wstring> names = testing::namesIn(winetest::wide(folder));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{
                       winetest::wide(longest('b', ".bak")), winetest::wide(longest('e', ".txt")),
                       winetest::wide(longest('l', ".log")), leaf(merged), L"rows"}));
  EXPECT_EQ(testing::namesIn(winetest::wide(rows)), std::vector<std::wstring>{leaf(row)});
}

TEST_F(AnyName, MessagesShowTheNameInTheAnsiCodePage) {
  machine(3, 3);
  const ExeRun missing =
      runWith({"-console", "-silent", "-restore", inFolder("fehlt \xC3\xA9.bak")}, "", {});
  EXPECT_EQ(missing.exitCode, 7u);
  // Windows-1252: é is the byte 0xE9; the lines themselves, as the console's text mode
  // writes them, the reason in the system's own words.
  const std::string shown = inFolder("fehlt \xE9.bak");
  EXPECT_EQ(missing.standardError, "Unable to read backup file '" + shown + "'\r\norvelt: '" +
                                       shown + "' could not be read: File not found (error 2)\r\n");
}

// Wine keeps the hard links of its Unix files: a log with a second name is refused before
// the provider is even loaded.
TEST_F(OrveltExeTest, ALogWithASecondNameIsRefused) {
  const std::string log = inFolder("run.log");
  winetest::writeFile(log, "");
  ASSERT_TRUE(CreateHardLinkA(inFolder("second.log").c_str(), log.c_str(), nullptr));
  providerExpected_ = false;
  const ExeRun refused = runWith({"-console", "-log", log, "-get"}, "", {});
  EXPECT_EQ(refused.exitCode, 8u);
  EXPECT_EQ(refused.standardError,
            "Unable to open log file '" + log + "'\r\norvelt: Nothing was written: '" + log +
                "' is a link or has other names (hard links); Orvelt does not write through "
                "them\r\n");
  EXPECT_EQ(winetest::readFile(log), "");
}

// A console of its own on a station nobody sees, as a service's launch gives it: the
// question must not wait. Wine's headless console is no console to GetConsoleMode and ends
// its input at once, so here the answer is the end of input; the rule that answers No
// without reading is proven on the host, with a terminal (HostProgramOnATerminal).
TEST_F(OrveltExeTest, AConsoleOfItsOwnWhereNobodySeesDoesNotWait) {
  HiddenWindowStation station;
  ASSERT_TRUE(station.ready());
  machine(3, 3);
  const std::string log = inFolder("service.log");
  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "-console" : "without -console");
    std::vector<std::string> arguments{"-log", log, "-init"};
    if (console) arguments.insert(arguments.begin(), "-console");
    const ExeRun run = runWith(arguments, "", {"", "OrveltHidden\\Default", true});
    EXPECT_EQ(run.exitCode, console ? 10u : 0u);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(areaOf(machineState()), padded(kEmptyArea));
  }
  const std::string logged = winetest::readFile(log);
  EXPECT_NE(logged.find(" answer: No "), std::string::npos) << logged;
  EXPECT_NE(logged.find(" outcome: 10 declined: nothing was written\r\n"), std::string::npos)
      << logged;
}

// An agent that holds standard input open and never writes it, on a station nobody sees:
// the question ends at the (shortened) deadline. The read is left behind on its thread,
// for Wine can neither peek nor cancel it.
TEST_F(OrveltExeTest, APipeHeldOpenAndNeverWrittenEndsAtTheDeadline) {
  HiddenWindowStation station;
  ASSERT_TRUE(station.ready());
  machine(3, 3, {});  // never initialized: an initialization shows
  const std::string log = inFolder("agent.log");
  winetest::setEnvironment("ORVELT_ANSWER_WITHIN", "2");
  winetest::ProcessOptions held{"", "OrveltHidden\\Default"};
  held.heldPipe = true;
  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "-console" : "without -console");
    std::vector<std::string> arguments{"-log", log, "-init"};
    if (console) arguments.insert(arguments.begin(), "-console");
    const ExeRun run = runWith(arguments, "", held);
    EXPECT_EQ(run.exitCode, console ? 10u : 0u);
    EXPECT_GE(run.milliseconds, 2000u);
    EXPECT_LT(run.milliseconds, 60000u);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(run.standardError, std::string(kInitializeQuestion) +
                                     "\r\nYes/No? \r\norvelt: no answer within 2 seconds: the "
                                     "answer is No; -silent writes without asking\r\n"
                                     "Nothing was written.\r\n");
    EXPECT_EQ(areaOf(machineState()), padded({}));
  }
  const std::string logged = winetest::readFile(log);
  EXPECT_NE(logged.find(" answer: No (no answer within 2 seconds)\r\n"), std::string::npos)
      << logged;

  // A pipe that answers before the deadline, and is then held open: Yes.
  winetest::setEnvironment("ORVELT_ANSWER_WITHIN", "60");
  held.input = "y\r\n";
  const std::string answeredLog = inFolder("answered.log");
  const ExeRun answered = runWith({"-console", "-log", answeredLog, "-init"}, "", held);
  winetest::setEnvironment("ORVELT_ANSWER_WITHIN", "");
  EXPECT_EQ(answered.exitCode, 0u) << answered.standardError;
  EXPECT_LT(answered.milliseconds, 30000u);
  EXPECT_EQ(answered.standardOutput, "The user information area was written.\r\n");
  // CR LF ends the answer, as the runtime's text mode took it.
  const std::string answeredLogged = winetest::readFile(answeredLog);
  EXPECT_NE(answeredLogged.find(" answer: Yes: y\r\n"), std::string::npos) << answeredLogged;
  EXPECT_EQ(areaOf(machineState()), padded(kEmptyArea));
}

// The same with a pipe of the host that is held open and never written, which Wine shows
// as a handle that can be neither peeked nor cancelled: host_pipe_test.py runs this with
// such a pipe as standard input and ORVELT_TEST_HOST_PIPE set.
TEST_F(OrveltExeTest, AHostPipeHeldOpenEndsAtTheDeadline) {
  if (GetEnvironmentVariableA("ORVELT_TEST_HOST_PIPE", nullptr, 0) == 0) {
    GTEST_SKIP() << "run by host_pipe_test.py, with a held pipe of the host as input";
  }
  HiddenWindowStation station;
  ASSERT_TRUE(station.ready());
  machine(3, 3, {});
  winetest::setEnvironment("ORVELT_ANSWER_WITHIN", "2");
  winetest::ProcessOptions own{"", "OrveltHidden\\Default"};
  own.ownInput = true;
  const ExeRun run = runWith({"-console", "-init"}, "", own);
  winetest::setEnvironment("ORVELT_ANSWER_WITHIN", "");
  EXPECT_EQ(run.exitCode, 10u);
  EXPECT_GE(run.milliseconds, 2000u);
  EXPECT_LT(run.milliseconds, 60000u);
  EXPECT_TRUE(run.standardError.ends_with(
      "orvelt: no answer within 2 seconds: the answer is No; -silent writes without asking\r\n"
      "Nothing was written.\r\n"))
      << run.standardError;
  EXPECT_EQ(areaOf(machineState()), padded({}));
}

// A caller that gives no standard output (a detached process, a service) wants none: the
// write is done and the status says so. One that is given and fails is still status 8.
TEST_F(OrveltExeTest, NoStandardOutputIsNoFailure) {
  using Stream = winetest::ProcessOptions::Stream;
  const struct {
    const char* what;
    Stream output;
    Stream error;
    DWORD status;
  } cases[] = {
      {"standard output NULL", Stream::Null, Stream::File, 0},
      {"standard output INVALID_HANDLE_VALUE", Stream::Invalid, Stream::File, 0},
      {"neither output nor error", Stream::Null, Stream::Null, 0},
      {"standard error NULL", Stream::File, Stream::Null, 0},
      {"standard output a pipe nobody reads", Stream::ClosedPipe, Stream::File, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    machine(3, 3, {});
    winetest::ProcessOptions options;
    options.detached = true;
    options.output = c.output;
    options.error = c.error;
    const ExeRun run = runWith({"-console", "-silent", "-init"}, "", options);
    EXPECT_EQ(run.exitCode, c.status) << run.standardError;
    EXPECT_EQ(areaOf(machineState()), padded(kEmptyArea));
    if (c.output == Stream::File) {
      EXPECT_EQ(run.standardOutput, "The user information area was written.\r\n");
    }
    if (c.error == Stream::File && c.status == 0) {
      EXPECT_EQ(run.standardError, "");
    }
    if (c.error == Stream::File && c.status != 0) {
      // Wine's text of error 232 is its own. The area was written before the output failed.
      EXPECT_TRUE(run.standardError.starts_with(
          "orvelt: The area was written; then standard output could not be written: "))
          << run.standardError;
      EXPECT_NE(run.standardError.find("(error 232)"), std::string::npos) << run.standardError;
    }
  }
  // A console of its own, which Wine's headless console gives handles that write nowhere.
  machine(3, 3, {});
  const std::string log = inFolder("new-console.log");
  const ExeRun console = runWith({"-console", "-silent", "-log", log, "-init"}, "", {"", "", true});
  EXPECT_EQ(console.exitCode, 0u) << winetest::readFile(log);
  EXPECT_EQ(areaOf(machineState()), padded(kEmptyArea));
}

}  // namespace
}  // namespace orvelt

namespace orvelt {
namespace {

// -validate, -version and -console -help need nothing of the machine: the provider is
// never even loaded, so its log stays empty.
TEST_F(OrveltExeTest, ValidateVersionAndConsoleHelpNeverReachTheProvider) {
  providerExpected_ = false;
  const std::string fleet = inFolder("fleet.csv");
  winetest::writeFile(fleet,
                      "SERIAL;OWNERDATA.OWNERNAME;NETWORKCONNECTION.NUMNICS;"
                      "NETWORKCONNECTION.IPADDRESS1\r\n"
                      "5CG1234XYZ;Ann Smith;1;10.0.0.5\r\n"
                      "5CG1234XZZ;\"Bob\r\nJones\";0;\r\n"
                      "5CG1234XYY;Carl;x\r\n");
  const ExeRun table = runWith({"-console", "-validate", fleet}, "", {});
  EXPECT_EQ(table.exitCode, 1u);
  EXPECT_EQ(table.standardOutput,
            "line 3 of '" + fleet +
                "', OWNERDATA.OWNERNAME: 'Bob\\x0D\\x0AJones' holds a line break\r\n"
                "line 5 of '" +
                fleet + "', NETWORKCONNECTION.NUMNICS: 'x' is not a number from 0 to 255\r\n'" +
                fleet + "': 3 rows, 2 problems, 0 warnings (UTF-8, code page 1252).\r\n");
  EXPECT_TRUE(table.calls.empty());

  // Without -console the report is a box, which only a loaded provider could capture here:
  // the host's tests show it; here, the status without a provider.
  const std::string changes = inFolder("changes.txt");
  winetest::writeFile(changes, "OWNERDATA.OWNERNAME=Ann\r\nLEASEDATA.LEASE_TERM=36\r\n");
  EXPECT_EQ(runWith({"-validate", changes}, "", {}).exitCode, 0u);
  winetest::writeFile(changes, "OWNERDATA.OWNER=Ann\r\n");
  EXPECT_EQ(runWith({"-validate", changes}, "", {}).exitCode, 1u);

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-console", "-version"}, {"-console", "-help"}}) {
    const ExeRun answered = runWith(arguments, "", {});
    EXPECT_EQ(answered.exitCode, 0u) << arguments.back();
    EXPECT_TRUE(answered.calls.empty()) << arguments.back();
  }
}

// A table that a spreadsheet saved with its columns "Standard" (LibreOffice Calc's bytes):
// -validate and -merge-tables warn of each cell it converted and take the table.
TEST_F(OrveltExeTest, CellsASpreadsheetConvertedAreWarnings) {
  providerExpected_ = false;
  const std::string saved = inFolder("saved.csv");
  winetest::writeFile(saved,
                      "\"SERIAL\",\"OWNERDATA.LOCATION\"\n1.23456789012346E+016,03:04:00 AM\n");
  const std::string advice = "; import every column as Text";
  const std::string serial =
      "line 2 of '" + saved +
      "', SERIAL: '1.23456789012346E+016' is a number in a spreadsheet's scientific notation: "
      "the cell probably held 12345678901234600, or a longer number whose digits after the 15th "
      "(and leading zeros) are lost" +
      advice;
  const std::string time = "line 2 of '" + saved +
                           "', OWNERDATA.LOCATION: '03:04:00 AM' is a spreadsheet's time: the "
                           "cell probably held 3:4" +
                           advice;
  const ExeRun validated = runWith({"-console", "-validate", saved}, "", {});
  EXPECT_EQ(validated.exitCode, 0u);
  EXPECT_EQ(validated.standardOutput, "warning: " + serial + "\r\nwarning: " + time + "\r\n'" +
                                          saved +
                                          "': 1 row, 0 problems, 2 warnings (UTF-8, code page "
                                          "1252).\r\n");
  const std::string merged = inFolder("merged.csv");
  const ExeRun merge = runWith({"-console", "-merge-tables", merged, saved}, "", {});
  EXPECT_EQ(merge.exitCode, 0u);
  EXPECT_EQ(merge.standardError,
            "orvelt: warning: " + serial + "\r\norvelt: warning: " + time + "\r\n");
  EXPECT_TRUE(merge.calls.empty());
}

// A refused assignment names itself and says why before the usage text, in CR LF lines.
TEST_F(OrveltExeTest, ARefusedAssignmentSaysWhyOnTheConsole) {
  machine(3, 3);
  const ExeRun refused = runWith(
      {"-console", "-set", "OWNERDATA.OWNERNAME=Ann", "NETWORKCONNECTION.IPADDRESS2=1.2.3.4"}, "",
      {});
  EXPECT_EQ(refused.exitCode, 1u);
  EXPECT_TRUE(refused.standardError.starts_with(
      "orvelt: argument 4 ('NETWORKCONNECTION.IPADDRESS2=1.2.3.4'): NUMNICS is 0, so there is no "
      "entry 2\r\n" +
      kUsageCrlf))
      << refused.standardError;
  EXPECT_TRUE(parametersOf(refused.calls, "AssetIdByteWrite").empty());
  // A name after -backup that spells a word is refused: no backup named "-silent".
  const ExeRun word = runWith({"-console", "-backup", "-silent", "-init"}, "", {});
  EXPECT_EQ(word.exitCode, 1u);
  EXPECT_TRUE(
      word.standardError.starts_with("orvelt: argument 3 ('-silent'): -backup takes a file name, "
                                     "and this is a word of Orvelt\r\n"))
      << word.standardError;
  EXPECT_FALSE(winetest::fileExists(inFolder("-silent")));
  EXPECT_TRUE(parametersOf(word.calls, "AssetIdByteWrite").empty());
}

// One file under two spellings of its name is one file (Windows names ignore case): the
// only good copy is never overwritten.
TEST_F(OrveltExeTest, ABackupIntoTheFileBeingRestoredIsRefused) {
  const std::string backup = inFolder("pc042.bak");
  winetest::storeMachine(backup, winetest::machineWith(3, 3, testing::kWorkedImage));
  const std::string before = winetest::readFile(backup);
  machine(3, 3);
  const ExeRun refused = runWith(
      {"-console", "-silent", "-backup", inFolder("PC042.BAK"), "-restore", backup}, "", {});
  EXPECT_EQ(refused.exitCode, 1u);
  EXPECT_EQ(refused.standardError, "The backup would overwrite the file being restored.\r\n");
  EXPECT_TRUE(parametersOf(refused.calls, "AssetIdByteWrite").empty());
  EXPECT_EQ(winetest::readFile(backup), before);
  EXPECT_EQ(areaOf(machineState()), padded(kEmptyArea));
}

// What -backup saved of a machine never initialized goes back as it was.
TEST_F(OrveltExeTest, ARestoreWritesAnAreaThatDoesNotLoadBackAsItWas) {
  std::vector<uint8_t> damaged(testing::kWorkedImage);
  damaged[5] = 1;  // the header's zero byte
  const std::string backup = inFolder("damaged.bak");
  winetest::storeMachine(backup, winetest::machineWith(3, 3, damaged));
  machine(3, 3);
  const ExeRun restored = runWith({"-console", "-silent", "-verify", "-restore", backup}, "", {});
  EXPECT_EQ(restored.exitCode, 0u) << restored.standardError;
  EXPECT_EQ(restored.standardError,
            "orvelt: warning: The backup's area is not initialized or is damaged; it is written "
            "back as it was.\r\n");
  EXPECT_EQ(areaOf(machineState()), padded(damaged));
  const ExeRun check = runWith({"-console", "-check", "-restore", backup}, "", {});
  EXPECT_EQ(check.exitCode, 0u);
}

}  // namespace
}  // namespace orvelt

namespace orvelt {
namespace {

// "CSV UTF-8" and a table saved in the ANSI code page store the bytes -set stores for the
// same text: Windows' own conversion of the command line, here 1252 (ü is FC, € is 80).
TEST_F(FleetTable, AUtf8TableAndAnAnsiTableStoreWhatSetStores) {
  useMachine("by-set.osim");
  machine(3, 3);
  run({"-silent", "-set", "OWNERDATA.OWNERNAME=M\xC3\xBCller \xE2\x82\xAC"});
  const std::vector<uint8_t> bySet = areaOf(machineState());
  const std::vector<uint8_t> stored{'M', 0xFC, 'l', 'l', 'e', 'r', ' ', 0x80};
  ASSERT_NE(std::search(bySet.begin(), bySet.end(), stored.begin(), stored.end()), bySet.end());
  scenario("serial=PC1");
  const struct {
    const char* what;
    std::string bytes;
  } tables[] = {
      {"UTF-8", "SERIAL;OWNERDATA.OWNERNAME\r\nPC1;M\xC3\xBCller \xE2\x82\xAC\r\n"},
      {"UTF-8 with a byte order mark",
       "\xEF\xBB\xBFSERIAL;OWNERDATA.OWNERNAME\r\nPC1;M\xC3\xBCller \xE2\x82\xAC\r\n"},
      {"Windows-1252", "SERIAL;OWNERDATA.OWNERNAME\r\nPC1;M\xFCller \x80\r\n"},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.what);
    useMachine(std::string("by-table-") + std::to_string(&t - tables) + ".osim");
    machine(3, 3);
    const ExeRun applied =
        runWith({"-console", "-silent", "-set-from-table", table("fleet.csv", t.bytes)}, "", {});
    EXPECT_EQ(applied.exitCode, 0u) << applied.standardError;
    EXPECT_EQ(areaOf(machineState()), bySet);
    EXPECT_EQ(
        runWith({"-console", "-check", "-set-from-table", table("fleet.csv", t.bytes)}, "", {})
            .exitCode,
        0u);
  }
}

}  // namespace
}  // namespace orvelt

namespace orvelt {
namespace {

// The machine's lock as another holder leaves it: these cases run in a prefix of their own
// (tests/wine/CMakeLists.txt), since a lock held or squatted here holds up every run of
// orvelt.exe that shares the prefix's wineserver.
class MachineLock : public OrveltExeTest {
 protected:
  void SetUp() override {
    OrveltExeTest::SetUp();
    machine(3, 3, kEmptyArea);
    winetest::setEnvironment("ORVELT_LOCK_WITHIN", "1");
  }
  void TearDown() override { SetEnvironmentVariableA("ORVELT_LOCK_WITHIN", nullptr); }

  // The lock made as orvelt.exe makes it, or with another security descriptor.
  HANDLE makeLock(const wchar_t* security, bool owned) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        security, SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr));
    HANDLE lock = CreateMutexW(&attributes, owned, L"Global\\Orvelt.Firmware");
    EXPECT_NE(lock, nullptr);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "a lock left behind";
    LocalFree(attributes.lpSecurityDescriptor);
    return lock;
  }

  std::string logOf(const std::string& path) { return winetest::readFile(path); }
};

constexpr const wchar_t* kLockSecurity = L"O:BAD:(A;;GA;;;BA)(A;;GA;;;SY)";

DWORD WINAPI takeAndEnd(void* mutex) { return WaitForSingleObject(static_cast<HANDLE>(mutex), 0); }

TEST_F(MachineLock, ALockHeldForTheWholeWaitEndsTheRunAsAFailedRead) {
  providerExpected_ = false;  // nothing reaches the firmware
  HANDLE lock = makeLock(kLockSecurity, true);
  const std::string log = inFolder("run.log");
  const ExeRun held =
      runWith({"-console", "-log", log, "-silent", "-set", "OWNERDATA.OWNERNAME=Ann"}, "", {});
  EXPECT_EQ(held.exitCode, 4u);
  EXPECT_EQ(held.standardError,
            "Unable to read the user information area.\r\n"
            "orvelt: another Orvelt run is using the firmware\r\n");
  EXPECT_NE(logOf(log).find("machine lock: held by another run for the whole wait after "),
            std::string::npos)
      << logOf(log);
  EXPECT_EQ(areaOf(machineState()), padded(kEmptyArea));
  // A line without -console ends as its failed read does: no box, exit status 0.
  EXPECT_EQ(runWith({"-get"}, "", {}).exitCode, 0u);
  ReleaseMutex(lock);
  // Let go, the next run has it at once.
  providerExpected_ = true;
  const ExeRun free = runWith({"-console", "-silent", "-set", "OWNERDATA.OWNERNAME=Ann"}, "", {});
  EXPECT_EQ(free.exitCode, 0u) << free.standardError;
  EXPECT_EQ(free.standardError, "");
  CloseHandle(lock);
}

TEST_F(MachineLock, ALockOfARunThatDiedIsTakenOverWithAWarning) {
  HANDLE lock = makeLock(kLockSecurity, false);
  // A thread that ends holding it, as a run that was killed mid-write leaves it.
  HANDLE thread = CreateThread(nullptr, 0, takeAndEnd, lock, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  const ExeRun taken = runWith({"-console", "-silent", "-set", "OWNERDATA.OWNERNAME=Ann"}, "", {});
  EXPECT_EQ(taken.exitCode, 0u);
  EXPECT_TRUE(taken.standardError.starts_with(
      "orvelt: warning: the machine's lock was taken over from an Orvelt run that ended"))
      << taken.standardError;
  EXPECT_NE(areaOf(machineState()), padded(kEmptyArea));
  CloseHandle(lock);
}

TEST_F(MachineLock, ALockOfTheSameNameThatSomeoneElseOwnsIsRefused) {
  providerExpected_ = false;
  // Everyone (S-1-1-0) as the owner: what a standard user's mutex has in its place.
  HANDLE lock = makeLock(L"O:WDD:(A;;GA;;;WD)", false);
  const ExeRun refused = runWith({"-console", "-get"}, "", {});
  EXPECT_EQ(refused.exitCode, 4u);
  EXPECT_TRUE(
      refused.standardError.starts_with("Unable to read the user information area.\r\n"
                                        "orvelt: the machine's lock is owned by "))
      << refused.standardError;
  EXPECT_NE(refused.standardError.find("(S-1-1-0), not by SYSTEM or the Administrators"),
            std::string::npos)
      << refused.standardError;
  CloseHandle(lock);
}

}  // namespace
}  // namespace orvelt

namespace orvelt {
namespace {

// A provider that never returns from a step: the run waits for it (one second here, through
// ORVELT_PROVIDER_WITHIN), names it, and ends as that step's failure does; the call is left
// behind, never resumed, and the process ends with it.
struct HungCase {
  const char* scenario;
  std::vector<std::string> arguments;
  DWORD exitCode;
  const char* standardOutput;
  const char* standardError;
};

class HungProvider : public OrveltExeTest, public ::testing::WithParamInterface<HungCase> {
 protected:
  void SetUp() override {
    OrveltExeTest::SetUp();
    winetest::setEnvironment("ORVELT_PROVIDER_WITHIN", "1");
    callLeftBehind_ = true;
  }
  void TearDown() override { SetEnvironmentVariableA("ORVELT_PROVIDER_WITHIN", nullptr); }
};

// clang-format off
const HungCase kHungCases[] = {
    {"hang=connect", {"-console", "-get"}, 4, "Does not support this system.\r\n",
     "orvelt: the WMI provider gave no answer to ConnectServer within 1 s\r\n"},
    {"hang=query@2", {"-console", "-get"}, 4, "",
     "Unable to read the user information area.\r\n"
     "orvelt: the WMI provider gave no answer to ExecQuery within 1 s\r\n"},
    {"hang=next@2", {"-console", "-get"}, 4, "",
     "Unable to read the user information area.\r\n"
     "orvelt: the WMI provider gave no answer to Next within 1 s\r\n"},
    {"hang=exec@5", {"-console", "-get"}, 4, "",
     "Unable to read the user information area.\r\n"
     "orvelt: the WMI provider gave no answer to ExecMethod AssetIdByteRead within 1 s\r\n"},
    // Part way through the write: the bytes before the hung call are stored.
    {"hang=exec@300", {"-console", "-silent", "-set", "OWNERDATA.OWNERNAME=Ann"}, 9, "",
     "Unable to write the user information area.\r\n"
     "orvelt: the WMI provider gave no answer to ExecMethod AssetIdByteWrite within 1 s\r\n"},
    // Every byte written and answered: the silence after it changes nothing.
    {"hang=end@3", {"-console", "-silent", "-set", "OWNERDATA.OWNERNAME=Ann"}, 0,
     "The user information area was written.\r\n",
     "orvelt: warning: the WMI provider gave no answer to Next within 1 s after it had "
     "answered every call of AssetIdByteWrite: that counts as done\r\n"},
    // Without -console: no box for a failed read, as ever; the run ends all the same.
    {"hang=exec@5", {"-get"}, 0, "", ""},
};
// clang-format on

TEST_P(HungProvider, EndsTheRunAsTheStepsFailureDoesAndLeavesTheCallBehind) {
  const HungCase& c = GetParam();
  machine(3, 3, kEmptyArea);
  scenario(c.scenario);
  const ExeRun result = runWith(c.arguments, "", {});
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_EQ(result.standardOutput, c.standardOutput);
  EXPECT_EQ(result.standardError, c.standardError);
  // Nothing after the hung step: it was not resumed, and no other call followed.
  ASSERT_GE(result.log.size(), 2u);
  EXPECT_EQ(result.log[result.log.size() - 2].rfind("hang ", 0), 0u) << result.log.back();
  EXPECT_EQ(result.log.back().rfind("exit live=", 0), 0u);
  if (std::string(c.scenario) == "hang=exec@300") {
    // Calls 1-2 probe, 3-250 read, 251-299 the write's first 49 bytes; 300 never returned.
    EXPECT_EQ(result.calls.size(), 299u);
  }
  if (c.exitCode == 0 && !c.arguments.empty() && c.arguments.back() != "-get") {
    EXPECT_NE(areaOf(machineState()), padded(kEmptyArea));
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, HungProvider, ::testing::ValuesIn(kHungCases));

}  // namespace
}  // namespace orvelt
