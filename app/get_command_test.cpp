#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/run.h"
#include "app/test_platform.h"
#include "firmware/test_scratch.h"
#include "present/test_catalog.h"

namespace orvelt {
namespace {

namespace fs = std::filesystem;
using testing::RecordedBox;
using testing::TestRun;
using testing::usageBox;

using testing::absentDisplay;
using testing::kWorkedExport;
const std::string& kUserAssetDisplay = testing::kWorkedUserAssetDisplay;
const std::string& kNetworkDisplay = testing::kWorkedNetworkDisplay;

// The export is written in text mode: on Windows its lines end in CR LF.
std::string inTheFile(const std::string& text) {
#ifdef _WIN32
  std::string lines;
  for (char c : text) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return lines;
#else
  return text;
#endif
}

void writeBinary(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class GetCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::freshTestFolder("get");
    output_ = (folder_ / "export.txt").string();
    prepare({"-silent", "-init"});
  }

  // Brings the machine into shape through the program itself.
  void prepare(std::vector<std::string> arguments) {
    TestRun setup;
    setup.machine.state = run_.machine.state;
    setup.run(std::move(arguments));
    ASSERT_TRUE(setup.boxes.shown.empty());
    run_.machine.state = setup.machine.state;
  }

  void prepareWorkedContent() { prepare(testing::silentSet(testing::kWorkedDisplayAssignments)); }

  std::string readOutput() const {
    std::ifstream file(output_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }

  fs::path folder_;
  std::string output_;
  TestRun run_;
};

TEST_F(GetCommand, ShowsAllSixGroupsInCatalogOrder) {
  prepareWorkedContent();
  run_.run({"-get"});
  const std::string expected = absentDisplay("OWNERDATA") + absentDisplay("LEASEDATA") +
                               kUserAssetDisplay + absentDisplay("PRELOADPROFILE") +
                               absentDisplay("USERDEVICE") + kNetworkDisplay;
  EXPECT_EQ(run_.boxes.shown, (std::vector<RecordedBox>{{expected, BoxOk}}));
  // Probe and read: nothing is written.
  EXPECT_EQ(run_.machine.calls.size(), 2u + 248u);
}

TEST_F(GetCommand, ShowsAndExportsAListOfGroupsInTheOrderGiven) {
  prepareWorkedContent();
  run_.run({"-output-file", output_, "-get", "userassetdata", "UserDevice", "NETWORKCONNECTION"});
  const std::string display = kUserAssetDisplay + absentDisplay("USERDEVICE") + kNetworkDisplay;
  ASSERT_EQ(display.size(), 403u);
  EXPECT_EQ(run_.boxes.shown, (std::vector<RecordedBox>{{display, BoxOk}}));
  EXPECT_EQ(readOutput(), inTheFile(kWorkedExport));
  EXPECT_EQ(kWorkedExport.size(), 403u);
}

TEST_F(GetCommand, ExportsAllGroupsAndRepeatedGroupsOncePerMention) {
  prepareWorkedContent();
  run_.run({"-silent", "-output-file", output_, "-get"});
  EXPECT_TRUE(run_.boxes.shown.empty());
  EXPECT_EQ(readOutput(), inTheFile(kWorkedExport));

  TestRun twice;
  twice.machine.state = run_.machine.state;
  twice.run({"-output-file", output_, "-get", "networkconnection", "NetworkConnection"});
  EXPECT_EQ(twice.boxes.shown,
            (std::vector<RecordedBox>{{kNetworkDisplay + kNetworkDisplay, BoxOk}}));
  const std::string networkLines = kWorkedExport.substr(kWorkedExport.find("NETWORKCONNECTION"));
  EXPECT_EQ(readOutput(), inTheFile(networkLines + networkLines));
}

TEST_F(GetCommand, CreatesAnEmptyFileWhenNoSelectedGroupHasAValue) {
  writeBinary(output_, "old content\n");
  run_.run({"-output-file", output_, "-get", "OWNERDATA"});
  EXPECT_EQ(run_.boxes.shown, (std::vector<RecordedBox>{{absentDisplay("OWNERDATA"), BoxOk}}));
  EXPECT_TRUE(fs::exists(output_));
  EXPECT_EQ(readOutput(), "");
}

TEST_F(GetCommand, EndsInUsageForABadGroupListBeforeTouchingTheFile) {
  const std::vector<std::string> lists[] = {
      {"OWNERDATA", "OWNER"},
      {"NETWORKCONNECTIONXXXX"},  // 21 characters
      {"OWNERDATA", "ownerdata-is-no-group-name"},
      {"LEASEDATA", ""},
  };
  for (const std::vector<std::string>& list : lists) {
    writeBinary(output_, "old content\n");
    TestRun run;
    run.machine.state = run_.machine.state;
    std::vector<std::string> arguments{"-output-file", output_, "-get"};
    arguments.insert(arguments.end(), list.begin(), list.end());
    run.run(arguments);
    EXPECT_EQ(run.boxes.shown, (std::vector<RecordedBox>{usageBox()})) << list.back();
    EXPECT_EQ(readOutput(), "old content\n");
  }
}

TEST_F(GetCommand, RefusesAGroupListWhoseTextWouldReach3000Characters) {
  // An absent USERDEVICE shows 50 characters, an absent OWNERDATA 49.
  std::vector<std::string> fits{"-get", "OWNERDATA"};
  fits.insert(fits.end(), 59, "USERDEVICE");
  run_.run(fits);
  ASSERT_EQ(run_.boxes.shown.size(), 1u);
  EXPECT_EQ(run_.boxes.shown[0].text.size(), 2999u);

  TestRun tooLong;
  tooLong.machine.state = run_.machine.state;
  std::vector<std::string> arguments{"-get"};
  arguments.insert(arguments.end(), 60, "USERDEVICE");
  tooLong.run(arguments);
  EXPECT_EQ(tooLong.boxes.shown,
            (std::vector<RecordedBox>{{"Internal error, buffer too small.", BoxIconError}}));
}

TEST_F(GetCommand, ReportsAnOutputFileThatCannotBeOpenedWithItsWholeName) {
  const std::string names[] = {(folder_ / "no-such-folder" / "export.txt").string(),
                               (folder_ / std::string(5000, 'n')).string(), ""};
  for (const std::string& name : names) {
    TestRun run;
    run.machine.state = run_.machine.state;
    run.run({"-output-file", name, "-get"});
    EXPECT_EQ(run.boxes.shown,
              (std::vector<RecordedBox>{
                  {"Unable to open input file '" + name + "'\n", BoxIconError}, usageBox()}));
  }
}

TEST_F(GetCommand, ReportsAnOutputFileThatCannotBeWritten) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  prepareWorkedContent();
  run_.run({"-output-file", "/dev/full", "-get"});
  EXPECT_EQ(
      run_.boxes.shown,
      (std::vector<RecordedBox>{{"Unable to write output file '/dev/full'\n", BoxIconError}}));
}

TEST_F(GetCommand, EndsSilentlyWhenTheAreaCannotBeReadOrIsNotValid) {
  struct Case {
    const char* what;
    bool neverInitialized;
    long failAtCall;
    bool failAsStatus;
  };
  const Case cases[] = {
      {"never initialized", true, -1, true},
      {"the read fails", false, 2 + 100, true},
      {"a byte never answers", false, 2 + 247, false},
  };
  for (const Case& c : cases) {
    TestRun run;
    if (!c.neverInitialized) run.machine.state = run_.machine.state;
    run.machine.failAtCall = c.failAtCall;
    run.machine.failAsStatus = c.failAsStatus;
    run.run({"-output-file", output_, "-get"});
    EXPECT_TRUE(run.boxes.shown.empty()) << c.what;
    EXPECT_FALSE(fs::exists(output_)) << c.what;
  }
}

// The worked content's groups, as -json prints them.
const std::string kUserAssetJson =
    "\"USERASSETDATA\": {\"PURCHASE_DATE\": \"2014-11-20\", \"LAST_INVENTORIED\": "
    "\"2015-01-05\", \"WARRANTY_END\": null, \"WARRANTY_DURATION\": 36, \"AMOUNT\": \"1250\", "
    "\"ASSET_NUMBER\": \"\"}";
const std::string kNetworkJson =
    "\"NETWORKCONNECTION\": {\"NUMNICS\": 2, \"GATEWAY\": \"192.168.0.1\", \"IPADDRESS\": "
    "[\"192.168.0.10\", \"10.0.0.5\"], \"SUBNETMASK\": [\"255.255.255.0\", \"255.0.0.0\"], "
    "\"SYSTEMNAME\": \"PC042\", \"LOGINNAME\": \"\"}";

// -json: the object alone on standard output, no box, with or without -silent, and the
// console's exit status.
TEST_F(GetCommand, JsonPrintsTheGroupsAsOneObjectInPlaceOfTheBox) {
  prepareWorkedContent();
  const std::string all = "{\"OWNERDATA\": null, \"LEASEDATA\": null, " + kUserAssetJson +
                          ", \"PRELOADPROFILE\": null, \"USERDEVICE\": null, " + kNetworkJson +
                          "}\n";
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string standardOutput;
  } cases[] = {
      {"all groups", {"-json", "-get"}, all},
      {"-silent changes nothing", {"-silent", "-json", "-get"}, all},
      {"-console changes nothing", {"-json", "-console", "-get"}, all},
      {"listed groups: each once, in catalog order",
       {"-json", "-get", "networkconnection", "OwnerData", "NETWORKCONNECTION"},
       "{\"OWNERDATA\": null, " + kNetworkJson + "}\n"},
      // The display text of sixty groups would be refused; the object holds one.
      {"no display text to bound",
       [] {
         std::vector<std::string> sixty{"-json", "-get"};
         sixty.insert(sixty.end(), 60, "USERDEVICE");
         return sixty;
       }(),
       "{\"USERDEVICE\": null}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestRun run;
    run.machine.state = run_.machine.state;
    run.run(c.arguments);
    EXPECT_TRUE(run.boxes.shown.empty());
    EXPECT_EQ(run.standardOutput.str(), c.standardOutput);
    EXPECT_EQ(run.standardError.str(), "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.machine.calls.size(), 2u + 248u);
  }
}

TEST_F(GetCommand, JsonWritesTheExportFileFirst) {
  prepareWorkedContent();
  run_.run({"-json", "-output-file", output_, "-get", "userassetdata", "networkconnection"});
  EXPECT_EQ(readOutput(), inTheFile(kWorkedExport));
  EXPECT_EQ(run_.standardOutput.str(), "{" + kUserAssetJson + ", " + kNetworkJson + "}\n");

  // A file that cannot be written: its message, and no object.
  TestRun unwritable;
  unwritable.machine.state = run_.machine.state;
  unwritable.run({"-json", "-output-file", (folder_ / "missing" / "x.txt").string(), "-get"});
  EXPECT_EQ(unwritable.standardOutput.str(), "");
  EXPECT_EQ(unwritable.exitStatus, 8);
}

// Whatever goes wrong, standard output holds no object and the status says what happened;
// the rest of the run talks as with -console.
TEST_F(GetCommand, JsonTalksAsTheConsoleDoesWhereThereIsNoObject) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    bool initialized;
    std::string standardError;
    int exitStatus;
  } cases[] = {
      {"an area never initialized",
       {"-json", "-get"},
       false,
       "The user information area is not initialized or is damaged; -initialize makes it "
       "usable and clears it.\n",
       5},
      {"no such group",
       {"-json", "-get", "OWNER"},
       true,
       "orvelt: argument 3 ('OWNER'): 'OWNER' is no group\n" + std::string(kUsageText) + "\n",
       1},
      {"another command: -json applies to -get alone",
       {"-json", "-init"},
       true,
       "orvelt: argument 1 ('-json'): -json applies to -get\n" + std::string(kUsageText) + "\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestRun run;
    if (c.initialized) run.machine.state = run_.machine.state;
    run.run(c.arguments);
    EXPECT_TRUE(run.boxes.shown.empty());
    EXPECT_EQ(run.standardOutput.str(), "");
    std::string standardError = run.standardError.str();
    // The usage text reaches the console with LF line ends.
    std::string expected;
    for (char ch : c.standardError) {
      if (ch != '\r') expected += ch;
    }
    EXPECT_EQ(standardError, expected);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
  }
}

}  // namespace
}  // namespace orvelt
